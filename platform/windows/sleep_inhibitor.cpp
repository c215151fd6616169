#include "platform/sleep_inhibitor.h"

#include "platform/codepage.h"
#include "platform/windows/wide.h"

namespace kr::platform {
namespace {

// A power request keeps the system (and so the USB devices) awake while its handle is set,
// whichever thread made it or ends it.
class PowerRequest final : public SleepInhibitor {
 public:
  explicit PowerRequest(windows::Handle request) : request_(std::move(request)) {}
  ~PowerRequest() override { PowerClearRequest(request_.get(), PowerRequestSystemRequired); }
  PowerRequest(const PowerRequest&) = delete;
  PowerRequest& operator=(const PowerRequest&) = delete;

 private:
  windows::Handle request_;
};

}  // namespace

std::unique_ptr<SleepInhibitor> inhibitSleep(std::string_view who, std::string_view why,
                                             std::string* failure) {
  // The system shows the reason text beside the program's name.
  std::wstring reason = windows::wide(utf8ToUtf16(who));
  reason += L": ";
  reason += windows::wide(utf8ToUtf16(why));
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = reason.data();
  windows::Handle request(PowerCreateRequest(&context));
  if (!request.valid()) {
    if (failure != nullptr) *failure = "no power request: " + windows::errorText(GetLastError());
    return nullptr;
  }
  if (!PowerSetRequest(request.get(), PowerRequestSystemRequired)) {
    if (failure != nullptr) *failure = "the power request was refused: " + windows::errorText(GetLastError());
    return nullptr;
  }
  return std::make_unique<PowerRequest>(std::move(request));
}

}  // namespace kr::platform

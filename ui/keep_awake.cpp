/*
 * Holds a sleep inhibitor for the object's lifetime; if the platform returns none, construction
 * still succeeds and the failure text is logged.
 */
#include "ui/keep_awake.h"

#include <string>

#include "foundation/log.h"
#include "platform/sleep_inhibitor.h"

namespace kr::ui {
namespace {

constexpr char kProgramName[] = "veltrix";
constexpr char kReason[] = "writing an update into the device";

}  // namespace

KeepAwake::KeepAwake() {
  std::string failure;
  inhibitor_ = platform::inhibitSleep(kProgramName, kReason, &failure);
  if (inhibitor_ == nullptr) KR_LOG("the computer may sleep during the update (%s)", failure.c_str());
}

// Defaulted here because the header only forward-declares SleepInhibitor, and unique_ptr needs the
// complete type to delete it.
KeepAwake::~KeepAwake() = default;

}  // namespace kr::ui

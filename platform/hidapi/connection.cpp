#include "platform/hidapi/connection.h"

#include <hidapi.h>

namespace kr::platform::hidapi {
namespace {

class HidapiConnection final : public HidConnection {
 public:
  explicit HidapiConnection(hid_device* device) : device_(device) {}
  ~HidapiConnection() override { hid_close(device_); }
  HidapiConnection(const HidapiConnection&) = delete;
  HidapiConnection& operator=(const HidapiConnection&) = delete;

  bool writeReport(const HidReport& report, std::size_t& transferred) override {
    transferred = 0;
    const int n = hid_write(device_, report.data(), report.size());
    if (n < 0) return false;
    transferred = static_cast<std::size_t>(n);
    return true;
  }

  bool readReport(HidReport& report, std::size_t& transferred, int timeoutMs) override {
    transferred = 0;
    const int n = hid_read_timeout(device_, report.data() + 1, report.size() - 1, timeoutMs);
    if (n <= 0) return false;  // 0 is the time-out
    report[0] = 0;
    transferred = static_cast<std::size_t>(n) + 1;
    return true;
  }

 private:
  hid_device* device_;
};

}  // namespace

std::unique_ptr<HidConnection> connectionOf(hid_device_* device) {
  if (device == nullptr) return nullptr;
  return std::make_unique<HidapiConnection>(device);
}

}  // namespace kr::platform::hidapi

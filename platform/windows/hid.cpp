#include "platform/hid.h"

#include <hidapi.h>

#include <atomic>

#include "platform/codepage.h"
#include "platform/hidapi/connection.h"
#include "platform/windows/hid_interfaces.h"
#include "platform/windows/wide.h"

namespace kr::platform {
namespace windows {

HidInterface hidInterfaceOf(std::u16string path, std::uint16_t vendorId, std::uint16_t productId) {
  HidInterface found{std::move(path), vendorId, productId};
  if (vendorId == 0 && productId == 0) {
    if (const std::optional<UsbIds> named = usbIdsInPath(found.path)) {
      found.vendorId = named->vendorId;
      found.productId = named->productId;
    }
  }
  return found;
}

}  // namespace windows

namespace {

class WindowsHidBackend final : public HidBackend {
 public:
  WindowsHidBackend() { hid_init(); }
  ~WindowsHidBackend() override { hid_exit(); }
  WindowsHidBackend(const WindowsHidBackend&) = delete;
  WindowsHidBackend& operator=(const WindowsHidBackend&) = delete;

  std::vector<HidInterface> listInterfaces() override {
    std::vector<HidInterface> interfaces;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr) continue;
      interfaces.push_back(windows::hidInterfaceOf(utf8ToUtf16(d->path), d->vendor_id, d->product_id));
    }
    hid_free_enumeration(list);
    return interfaces;
  }

  std::unique_ptr<HidConnection> open(std::u16string_view path) override {
    if (path.empty()) return nullptr;
    hid_device* device = hid_open_path(utf16ToUtf8(path).c_str());
    if (device == nullptr) return nullptr;
    return hidapi::connectionOf(device);
  }
};

HidBackend& systemBackend() {
  static WindowsHidBackend backend;
  return backend;
}

std::atomic<HidBackend*> installed{nullptr};

}  // namespace

std::optional<std::string> hidNodeProblem(std::u16string_view path) {
  if (path.empty()) return std::string("no device path");
  const std::wstring native = windows::wide(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  // A file or a folder on a disk is no HID interface, whatever its name.
  if (attributes != INVALID_FILE_ATTRIBUTES) return std::string("not a HID device node");
  HANDLE device = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return windows::errorText(GetLastError());
  CloseHandle(device);
  return std::nullopt;
}

HidBackend& hidBackend() {
  HidBackend* b = installed.load();
  return b != nullptr ? *b : systemBackend();
}

HidBackend* replaceHidBackend(HidBackend* backend) {
  return installed.exchange(backend);
}

}  // namespace kr::platform

#include "platform/device_events.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/windows/wide.h"

// After windows.h.
#include <dbt.h>

namespace kr::platform {
namespace {

GUID guidOf(const ClassGuid& bytes) {
  GUID guid{};
  guid.Data1 = static_cast<unsigned long>(bytes[0]) | static_cast<unsigned long>(bytes[1]) << 8 |
               static_cast<unsigned long>(bytes[2]) << 16 | static_cast<unsigned long>(bytes[3]) << 24;
  guid.Data2 = static_cast<unsigned short>(bytes[4] | bytes[5] << 8);
  guid.Data3 = static_cast<unsigned short>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

ClassGuid bytesOf(const GUID& guid) {
  ClassGuid bytes{};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(guid.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<std::uint8_t>(guid.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<std::uint8_t>(guid.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
  return bytes;
}

constexpr ClassGuid kWatched[] = {kGuidUsbDevice, kGuidVolume, kGuidDisk, kGuidHid, kGuidNetwork};
constexpr wchar_t kWindowClass[] = L"VeltrixDeviceEvents";

// A message-only window on a thread of its own receives the system's WM_DEVICECHANGE for the
// registered interface classes; the destructor ends its message loop.
class MessageWindowWatcher final : public DeviceEventWatcher {
 public:
  explicit MessageWindowWatcher(Handler handler) : handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }

  ~MessageWindowWatcher() override {
    if (threadId_ != 0) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }

  bool running() const { return window_ != nullptr; }

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
      auto* self = reinterpret_cast<MessageWindowWatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (self != nullptr) self->deliver(wParam == DBT_DEVICEARRIVAL, lParam);
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void deliver(bool arrived, LPARAM lParam) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    handler_(DeviceEvent{arrived, bytesOf(device->dbcc_classguid), windows::fromWide(device->dbcc_name)});
  }

  void run() {
    MSG message{};
    // The thread's message queue exists before anyone may post WM_QUIT to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    std::vector<HDEVNOTIFY> registrations;
    if (window_ != nullptr) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      for (const ClassGuid& watched : kWatched) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = guidOf(watched);
        if (HDEVNOTIFY r = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE))
          registrations.push_back(r);
      }
    }
    {
      std::lock_guard lock(mutex_);
      threadId_ = window_ != nullptr ? GetCurrentThreadId() : 0;
      started_ = true;
    }
    ready_.notify_all();
    if (window_ == nullptr) return;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    for (HDEVNOTIFY r : registrations) UnregisterDeviceNotification(r);
    DestroyWindow(window_);
  }

  Handler handler_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceEventWatcher> watchDeviceEvents(DeviceEventWatcher::Handler handler) {
  auto watcher = std::make_unique<MessageWindowWatcher>(std::move(handler));
  if (!watcher->running()) return nullptr;
  return watcher;
}

}  // namespace kr::platform

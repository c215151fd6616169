#include "platform/device_events.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/windows/device_broadcast.h"
#include "platform/windows/device_classes.h"
#include "platform/windows/wide.h"

// After windows.h.
#include <dbt.h>

namespace kr::platform {
namespace {

using windows::ClassGuid;

GUID guidOf(const ClassGuid& bytes) {
  GUID guid{};
  guid.Data1 = static_cast<unsigned long>(bytes[0]) | static_cast<unsigned long>(bytes[1]) << 8 |
               static_cast<unsigned long>(bytes[2]) << 16 | static_cast<unsigned long>(bytes[3]) << 24;
  guid.Data2 = static_cast<unsigned short>(bytes[4] | bytes[5] << 8);
  guid.Data3 = static_cast<unsigned short>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

// The announcement as the bytes its header says it has, bounded: the system hands over a pointer
// to a structure of its own size.
std::span<const std::uint8_t> broadcastBytes(LPARAM lParam) {
  const auto* start = reinterpret_cast<const std::uint8_t*>(lParam);
  if (start == nullptr) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, start, sizeof size);
  if (size < sizeof size || size > windows::kBroadcastMaxSize) return {};
  return {start, size};
}

constexpr wchar_t kWindowClass[] = L"VeltrixDeviceEvents";

// A message-only window on a thread of its own receives the system's WM_DEVICECHANGE for the
// interface classes of device_classes.h; the destructor ends its message loop.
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

  MessageWindowWatcher(const MessageWindowWatcher&) = delete;
  MessageWindowWatcher& operator=(const MessageWindowWatcher&) = delete;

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
    if (const auto event = windows::decodeInterfaceBroadcast(arrived, broadcastBytes(lParam)))
      handler_(*event);
  }

  bool makeWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second watcher of the process finds the class registered already.
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window_ == nullptr) return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

  std::vector<HDEVNOTIFY> registerClasses() {
    std::vector<HDEVNOTIFY> registrations;
    for (const windows::DeviceClass& watched : windows::kDeviceClasses) {
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = guidOf(watched.guid);
      if (HDEVNOTIFY r = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE))
        registrations.push_back(r);
    }
    return registrations;
  }

  void announceStart(bool made) {
    {
      std::lock_guard lock(mutex_);
      threadId_ = made ? GetCurrentThreadId() : 0;
      started_ = true;
    }
    ready_.notify_all();
  }

  void run() {
    MSG message{};
    // The thread's message queue exists before anyone may post WM_QUIT to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const bool made = makeWindow();
    const std::vector<HDEVNOTIFY> registrations = made ? registerClasses() : std::vector<HDEVNOTIFY>{};
    announceStart(made);
    if (!made) return;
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

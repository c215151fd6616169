// Arrival and removal of devices, as the system announces them, in this program's own small
// vocabulary: what kind of device it is, the USB ids where the system tells them, and the
// system's opaque path of the device. Each backend maps its own device classes onto these kinds
// (the udev backend its subsystems, a Windows backend its interface class GUIDs,
// platform/windows/device_classes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kr::platform {

enum class DeviceEventKind : std::uint8_t {
  hidInterface,  // a HID interface: the path is one HidBackend::open takes
  volume,        // a mountable volume (a partition)
  disk,          // a whole disk
  usbDevice,     // a USB device as a whole
  network,       // a network interface
};

struct DeviceEvent {
  bool arrived;  // false: removed
  DeviceEventKind kind;
  // The system's path of the device; for HID interfaces in the form that
  // HidBackend::listInterfaces gives.
  std::u16string path;
  // The USB ids of HID interfaces and USB devices; 0 where the system tells none.
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// Watches the five kinds above. The handler runs on the watcher's own thread; it must hand the
// event over to the thread that acts on it.
class DeviceEventWatcher {
 public:
  using Handler = std::function<void(const DeviceEvent&)>;
  virtual ~DeviceEventWatcher() = default;  // stops the thread; no handler call after return
};

// Null when the system's event source cannot be opened.
std::unique_ptr<DeviceEventWatcher> watchDeviceEvents(DeviceEventWatcher::Handler handler);

}  // namespace kr::platform

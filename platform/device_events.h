// Arrival and removal of device interfaces, as the system announces them.
//
// Interfaces are named by the class GUIDs under which Windows announces them (16 bytes in
// their in-memory form); other systems map their own device classes onto these five.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kr::platform {

using ClassGuid = std::array<std::uint8_t, 16>;

inline constexpr ClassGuid kGuidUsbDevice = {0x10, 0xBF, 0xDC, 0xA5, 0x30, 0x65, 0xD2, 0x11,
                                             0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED};
inline constexpr ClassGuid kGuidVolume = {0x0D, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11,
                                          0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B};
inline constexpr ClassGuid kGuidDisk = {0x07, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11,
                                        0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B};
inline constexpr ClassGuid kGuidHid = {0xB2, 0x55, 0x1E, 0x4D, 0x6F, 0xF1, 0xCF, 0x11,
                                       0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
inline constexpr ClassGuid kGuidNetwork = {0x44, 0x89, 0x49, 0xAD, 0x2F, 0x76, 0xD0, 0x11,
                                           0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C};

struct DeviceEvent {
  bool arrived;  // false: removed
  ClassGuid interfaceClass;
  // The interface path; for HID interfaces in the form that HidBackend::listInterfaces gives.
  std::u16string path;
};

// Watches the five interface classes above. The handler runs on the watcher's own thread;
// it must hand the event over to the thread that acts on it.
class DeviceEventWatcher {
 public:
  using Handler = std::function<void(const DeviceEvent&)>;
  virtual ~DeviceEventWatcher() = default;  // stops the thread; no handler call after return
};

// Null when the system's event source cannot be opened.
std::unique_ptr<DeviceEventWatcher> watchDeviceEvents(DeviceEventWatcher::Handler handler);

}  // namespace kr::platform

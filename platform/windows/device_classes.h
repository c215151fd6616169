// The interface class GUIDs under which Windows announces device arrivals and removals (16 bytes
// in their in-memory form), and the event kind each stands for. Only a Windows backend of
// platform/device_events.h needs them: it registers for these classes and gives its events the
// kinds of the table. Nothing else of the program speaks in class GUIDs.
#pragma once

#include <array>
#include <cstdint>

#include "platform/device_events.h"

namespace kr::platform::windows {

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

struct DeviceClass {
  ClassGuid guid;
  DeviceEventKind kind;
};

inline constexpr DeviceClass kDeviceClasses[] = {
    {kGuidUsbDevice, DeviceEventKind::usbDevice}, {kGuidVolume, DeviceEventKind::volume},
    {kGuidDisk, DeviceEventKind::disk},           {kGuidHid, DeviceEventKind::hidInterface},
    {kGuidNetwork, DeviceEventKind::network},
};

// The kind of an announced class. A class outside the table counts as a volume: the window then
// scans the removable disks again, which does no harm.
constexpr DeviceEventKind eventKindOfClass(const ClassGuid& guid) {
  for (const DeviceClass& c : kDeviceClasses) {
    if (c.guid == guid) return c.kind;
  }
  return DeviceEventKind::volume;
}

}  // namespace kr::platform::windows

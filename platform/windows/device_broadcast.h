// What a WM_DEVICECHANGE announcement of a device interface says, read from its bytes without a
// system call, so that the reading is tested on made-up announcements: the class, the device's
// path, and the USB ids that such a path names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/device_events.h"
#include "platform/windows/device_classes.h"

namespace kr::platform::windows {

// DEV_BROADCAST_HDR's dbch_devicetype of an interface announcement (DBT_DEVTYP_DEVICEINTERFACE).
inline constexpr std::uint32_t kBroadcastDeviceInterface = 5;
// The fixed part of DEV_BROADCAST_DEVICEINTERFACE_W before its name: size, device type, reserved
// (4 bytes each), the class GUID (16).
inline constexpr std::size_t kBroadcastNameAt = 28;
// The longest announcement read: a header that claims more is a damaged one.
inline constexpr std::size_t kBroadcastMaxSize = 4096;

// The event of an interface of class `guid` at `path`: the kind of the class table, and for HID
// interfaces and USB devices the ids the path names (Windows names them in every such path).
DeviceEvent interfaceEvent(bool arrived, const ClassGuid& guid, std::u16string path);

// The event of a DEV_BROADCAST_DEVICEINTERFACE_W's bytes (as many as its dbcc_size says);
// nothing for an announcement of another device type or one too short for its fixed part. The
// name ends at its first zero or at the end of the bytes.
std::optional<DeviceEvent> decodeInterfaceBroadcast(bool arrived, std::span<const std::uint8_t> bytes);

}  // namespace kr::platform::windows

// How the udev backend of the device events names what udev announces: the event kind of a
// subsystem and device type, and the USB ids of udev's hexadecimal id properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/device_events.h"

namespace kr::platform::linux_udev {

// The kind of a udev device by its subsystem and device type; none for the devices that are not
// watched.
std::optional<DeviceEventKind> eventKindOf(std::string_view subsystem, std::string_view deviceType);
// A udev id property such as ID_VENDOR_ID ("0416"); 0 for an empty or malformed one.
std::uint16_t hexId(std::string_view text);

}  // namespace kr::platform::linux_udev

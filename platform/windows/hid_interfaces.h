// How an entry of hidapi's enumeration becomes one of this program's HID interfaces, without a
// system call, so that it is tested on made-up entries (wine has no HID devices).
#pragma once

#include <cstdint>
#include <string>

#include "platform/hid.h"

namespace kr::platform::windows {

// The interface at `path` (the system's "\\?\hid#vid_xxxx&pid_xxxx#..." path) with the ids the
// device's attributes gave. A device whose attributes could not be read (another program holds
// it, it is still being set up) is given as ids 0; it keeps the ids its path names.
HidInterface hidInterfaceOf(std::u16string path, std::uint16_t vendorId, std::uint16_t productId);

}  // namespace kr::platform::windows

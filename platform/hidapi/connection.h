// The report exchange over an opened hidapi device, shared by the backends that reach HID through
// hidapi (hidraw on Linux, SetupAPI and hid.dll on Windows). The devices of this tool use
// unnumbered reports: a read gives the payload alone, and a write takes report ID 0 in front.
#pragma once

#include <memory>

#include "platform/hid.h"

struct hid_device_;

namespace kr::platform::hidapi {

// Takes over the device (closed with the connection); null for a null device.
std::unique_ptr<HidConnection> connectionOf(hid_device_* device);

}  // namespace kr::platform::hidapi

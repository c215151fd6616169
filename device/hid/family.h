// The HID family's entry of the device-family table: the HID session's operations behind the
// kind-independent ones of the Machine (kind 1, layout kinds 0 and 1), the search among the
// system's HID interfaces, a device named by its path, and the switch of the maker's disk-mode
// device. Its devices keep settings, offer the GPS-only run, and lay out by flash map.
#pragma once

#include "device/device_family.h"

const DeviceFamily* KR_Hid_family();

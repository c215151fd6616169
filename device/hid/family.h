// The HID family's entry of the device-family table: the HID session's operations behind the
// kind-independent ones of the Machine.
#pragma once

#include "device/device_family.h"

const DeviceFamily* KR_Hid_family();

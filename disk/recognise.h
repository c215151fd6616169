// Telling the JieLi family's devices by what their disks call themselves: "JL  DEVI" (or a text
// containing "qarn") an AC690X device, a text beginning with "BR25" a BR25 device, one beginning
// with "WL82" a WL82 device (letters in either case).
#pragma once

#include "device/device_family.h"

// The disk kind (KR_DISK_KIND_JIELI, _BR25, _WL82) of a vendor text, or KR_DISK_KIND_NONE.
int KR_MachineDisk_kindOfVendor(const char* vendor);
// The family's recognition of a removable volume (DeviceFamily::recogniseVolume): by its vendor
// text alone, with no side effects.
int KR_MachineDisk_recogniseVolume(const char* vendor, const char16_t* root, int claim, VolumeMatch* out);
// Whether the removable volume at `root` is a JieLi device's now.
bool KR_MachineDisk_isJieliVolume(const char16_t* root);

// Telling the AIT family's devices: an AIT SD card carries "info.bin" in its root, beginning with
// the record magic. Its disk's vendor text says nothing, so the card is recognised by the file.
#pragma once

#include "device/device_family.h"

// Whether the root holds the marker file.
bool KR_Ait_holdsMarker(const char16_t* root);
// The family's recognition of a removable volume (DeviceFamily::recogniseVolume): by the marker
// file, whatever the vendor text, with no side effects.
int KR_Ait_recogniseVolume(const char* vendor, const char16_t* root, int claim, VolumeMatch* out);

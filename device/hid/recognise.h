// Telling the HID family's devices apart from everything else the system shows:
// - a HID interface is the device's when its USB ids are the device's vendor and product;
// - a removable volume whose disk calls itself "koraltg" is the maker's disk-mode device. Told to
//   switch, it leaves as a disk and comes back as a HID device a while later.
// Discovery only finds; the caller connects what it found.
#pragma once

#include <cstdint>

#include "device/device_family.h"

// The caller's connect operation for a found interface path.
using KR_HidConnectFunction = void (*)(void* user, const char16_t* devicePath);

// Hands the first present interface with the device's ids to `connect`; the count (0 or 1) says
// whether one was found, whether or not the connect then worked.
int KR_Hid_findDevice(KR_HidConnectFunction connect, void* user);
// 1 when the ids are the device's.
int KR_Hid_matchIds(std::uint16_t vendorId, std::uint16_t productId);
// 1 when a path names the device's ids ("vid_0416&pid_b500", letters in either case), as paths
// given on the command line or by the system's HID layer may.
int KR_Hid_matchPath(const char16_t* devicePath);

// The family's recognition of a removable volume (DeviceFamily::recogniseVolume): the disk-mode
// device, switched to HID mode when `claim` is non-zero.
int KR_Hid_recogniseVolume(const char* vendor, const char16_t* root, int claim, VolumeMatch* out);
// Ejects the medium, then writes the mode-switch trigger into "1.txt" in the root: the device's
// signal to come back as a HID device. Whether either worked is not looked at: the window looks
// for the HID device a while later.
void KR_Hid_switchToHid(const char16_t* root);

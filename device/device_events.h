// The interface classes of the system's device notifications, as the window tells arrivals and
// removals apart: a HID interface is looked for again, a volume rescans the disks, a disk checks
// whether the disk device is still there.
#pragma once

#include <cstdint>

inline constexpr int KR_HID_CLASS_USB_DEVICE = 1;
inline constexpr int KR_HID_CLASS_VOLUME = 2;
inline constexpr int KR_HID_CLASS_DISK = 3;
inline constexpr int KR_HID_CLASS_HID = 4;
inline constexpr int KR_HID_CLASS_NETWORK = 5;

// 1 to 5 (the KR_HID_CLASS_ values); an unknown class counts as a volume.
int KR_Hid_interfaceClass(const std::uint8_t* classGuid16);

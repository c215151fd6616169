// The mass-storage path: finding the removable disks that are devices of ours, telling their
// kinds apart by the disk's vendor identification and the AIT marker file, and switching the
// maker's disk-mode device into HID mode. The disk session itself lives in disk/.
#pragma once

#include <cstddef>
#include <cstdint>

// Disk kinds, tried in this order.
inline constexpr int KR_DISK_KIND_NONE = 0;
inline constexpr int KR_DISK_KIND_HID_MODE = 1;  // the maker's disk-mode device: switched to HID
inline constexpr int KR_DISK_KIND_JIELI = 2;     // "JL  DEVI", or a vendor containing "qarn"
inline constexpr int KR_DISK_KIND_BR25 = 3;
inline constexpr int KR_DISK_KIND_WL82 = 4;
inline constexpr int KR_DISK_KIND_AIT = 5;  // "info.bin" in the root begins with the record magic

// The longest vendor text kept, terminator excluded.
inline constexpr std::size_t KR_DISK_VENDOR_MAX = 255;

// The window's disk-found handler: a recognised disk, its root and its vendor text.
using KR_DiskFoundFunction = void (*)(void* user, int diskKind, const char16_t* root, const char16_t* vendor);

// Examines every removable volume in a stable order and reports each recognised one; switches a
// disk-mode device to HID mode on the way. The number reported.
int KR_Disk_scan(KR_DiskFoundFunction found, void* user);
// The kind of the removable volume mounted at `root`, without side effects; 0 for a root that is
// not a removable volume's.
int KR_Disk_classify(const char16_t* root);
// The kind of a disk with the given vendor text (as KR_Disk_vendorString gives it) and root.
int KR_Disk_kindOf(const char* vendor, const char16_t* root);
// The vendor text of a disk's raw identification bytes: hex-encoded or plain, trimmed; a
// non-printable plain text gives "". Returns the text's length (0 for none).
std::size_t KR_Disk_vendorString(const char* raw, std::size_t rawLength, char* out, std::size_t capacity);
// Ejects the medium, then writes the mode-switch trigger into "1.txt" in the root: the device's
// signal to come back as a HID device. Whether either worked is not looked at: the window looks
// for the HID device a while later.
void KR_Disk_switchToHid(const char16_t* root);

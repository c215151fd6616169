// The mass-storage path: the removable volumes and what their disks tell, each volume offered to
// the device families' recognition (device/family_list.h) in their order. What a family makes of
// a volume is its own (each family's `recognise` file); here are the kinds that the disk listing
// shows and the rules by which a disk's vendor identification becomes text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/family_list.h"

// Disk kinds, as the families' recognition reports them, in the order of the families.
inline constexpr int KR_DISK_KIND_NONE = 0;
inline constexpr int KR_DISK_KIND_HID_MODE = 1;  // the maker's disk-mode device: switched to HID
inline constexpr int KR_DISK_KIND_JIELI = 2;     // "JL  DEVI", or a vendor containing "qarn"
inline constexpr int KR_DISK_KIND_BR25 = 3;
inline constexpr int KR_DISK_KIND_WL82 = 4;
inline constexpr int KR_DISK_KIND_AIT = 5;  // "info.bin" in the root begins with the record magic

// The longest vendor text kept, terminator excluded.
inline constexpr std::size_t KR_DISK_VENDOR_MAX = 255;

// A recognised removable volume: the family it belongs to, what that family made of it, its root
// and its vendor text.
struct FoundVolume {
  const DeviceFamily* family;
  VolumeMatch match;
  std::u16string root;
  std::u16string vendor;
};

// The window's disk-found handler.
using KR_DiskFoundFunction = void (*)(void* user, const FoundVolume& found);

// Offers every removable volume, in a stable order, to the families for use (a device that must
// change its mode first is told to) and reports each recognised one. The number reported.
int KR_Disk_scan(FamilyList families, KR_DiskFoundFunction found, void* user);
// What the families make of the removable volume mounted at `root`, without side effects; no
// family for a root that is not a removable volume's.
VolumeRecognition KR_Disk_classify(FamilyList families, const char16_t* root);
// The disk kind of a volume whose disk tells `vendor` (as KR_Disk_vendorString gives it), rooted
// at `root` (may be null), without side effects.
int KR_Disk_kindOf(FamilyList families, const char* vendor, const char16_t* root);
// The disk listing's name of a kind: "none", "HID mode", "JieLi AC690X", "BR25", "WL82", "AIT";
// "unknown" for any other value.
const char* KR_Disk_kindName(int kind);
// Whether `root` is the root of a removable volume now.
bool KR_Disk_isRemovableRoot(const char16_t* root);
// The vendor text of the removable volume at `root`, after the rules below; empty when its disk
// tells none.
std::string KR_Disk_vendorOf(const char16_t* root);
// The vendor text of a disk's raw identification bytes: hex-encoded or plain, trimmed; a
// non-printable plain text gives "". Returns the text's length (0 for none).
std::size_t KR_Disk_vendorString(const char* raw, std::size_t rawLength, char* out, std::size_t capacity);

namespace kr::device {

// `name` inside the volume root `root`, with one separator between them.
std::u16string inVolumeRoot(std::u16string_view root, std::u16string_view name);
// Whether the vendor text equals `word` or begins with `prefix`, letters in either case.
bool vendorIs(std::string_view vendor, std::string_view word);
bool vendorBegins(std::string_view vendor, std::string_view prefix);

}  // namespace kr::device

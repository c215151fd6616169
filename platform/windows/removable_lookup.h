// The pieces of the removable-drive lookup that need no system call, so that they are tested on
// made-up answers: the drive strings, the storage descriptor's bytes, and which drives count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::platform::windows_removable {

// The roots in a GetLogicalDriveStringsW answer ("C:\\\0E:\\\0\0"), in its order.
std::vector<std::u16string> splitDriveStrings(std::u16string_view answer);

// The drive letter's root ("E:\\") that a path names when it is a drive's root ("E:", "e:\\",
// "E:/"); nothing for any other path.
std::optional<std::u16string> driveRootOf(std::u16string_view path);

// What IOCTL_STORAGE_QUERY_PROPERTY tells of a disk (StorageDeviceProperty), from the bytes of
// its STORAGE_DEVICE_DESCRIPTOR.
struct StorageFacts {
  bool removableMedia = false;
  std::uint32_t busType = 0;  // STORAGE_BUS_TYPE: 7 is USB
  // The vendor identification as the disk reports it: the bytes before the terminating zero, at
  // most 8; nothing when the descriptor gives no vendor.
  std::optional<std::string> vendor;
};
std::optional<StorageFacts> decodeStorageDescriptor(std::span<const std::uint8_t> bytes);

inline constexpr std::uint32_t kBusTypeUsb = 7;
inline constexpr unsigned kDriveRemovable = 2;  // GetDriveTypeW
inline constexpr unsigned kDriveFixed = 3;

// A drive of removable media, or a fixed one whose disk sits on USB (a card reader, a device
// that reports itself as a fixed disk).
bool countsAsRemovable(unsigned driveType, const std::optional<StorageFacts>& facts);

}  // namespace kr::platform::windows_removable

// How the Linux backend finds removable volumes: the block devices that udev knows, the mount
// table, and the sysfs attributes of the disks. The parsing and matching take their inputs (the
// mount table's text, the disks' sysfs folders), so that they run on a fake tree as well; only
// listBlockDevices(), readMountTable() and ejectDisk() touch the running system.
#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::platform::linux_removable {

struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
  auto operator<=>(const DeviceNumber&) const = default;
};

// One line of /proc/self/mountinfo, with the octal escapes (\040 for a blank) decoded.
struct MountEntry {
  unsigned id = 0;
  unsigned parentId = 0;
  DeviceNumber device;
  std::string fsRoot;      // the folder of the file system that is mounted: "/" for all of it
  std::string mountPoint;  // where it is mounted
  std::string fsType;
  std::string source;  // the mount source, for most file systems the device node
};

std::string decodeMountEscapes(std::string_view field);
// Lines that do not have the mountinfo form are left out.
std::vector<MountEntry> parseMountTable(std::string_view text);

// A block device (partition or whole disk) as the enumeration reports it.
struct BlockDevice {
  DeviceNumber device;
  std::string node;         // "/dev/sdb1"
  std::string diskNode;     // the whole disk's node: "/dev/sdb" (the same for a whole disk)
  std::string diskSysPath;  // the whole disk's sysfs folder
  bool onUsb = false;       // the disk sits on USB
};

// A mounted removable volume: its mount root and the block device mounted there.
struct Volume {
  std::string root;
  BlockDevice device;
};

// The content of the sysfs attribute `name` in `folder`; nullopt when it cannot be read.
std::optional<std::string> readAttribute(std::string_view folder, std::string_view name);
// The disk's SCSI vendor identification (`device/vendor`): the INQUIRY field's bytes, at most 8,
// with the padding blanks kept; nullopt when the disk has no such attribute.
std::optional<std::string> readVendor(std::string_view diskSysPath);
// The disk has removable media, sits on USB or is an SD card in a reader on the MMC bus.
bool isRemovableDisk(const BlockDevice& device);

// The removable devices among `devices` that are mounted as a whole, each at its first mount
// point, sorted by root.
std::vector<Volume> matchVolumes(std::span<const BlockDevice> devices, std::span<const MountEntry> mounts);
// Every root where a removable device is mounted as a whole, in table order (a volume may have
// more than one: a whole bind mount is another root of the same volume).
std::vector<Volume> volumeRoots(std::span<const BlockDevice> devices, std::span<const MountEntry> mounts);
// The path in the form the mount table writes it: '/' separators, no doubled or trailing ones.
std::string normalisedPath(std::string_view path);
// The volume whose root is `root` (normalised before comparing); null when there is none.
const Volume* findVolume(std::span<const Volume> volumes, std::string_view root);

// The running system: every block device udev knows, and this process's mount table.
std::vector<BlockDevice> listBlockDevices();
std::string readMountTable();
// Asks the disk behind `diskNode` to eject its medium; false when no request was taken.
bool ejectDisk(const std::string& diskNode);

}  // namespace kr::platform::linux_removable

// The running system's side of the removable-volume lookups: udev's block devices, this
// process's mount table, and the eject request on a disk's node.
#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/linux/removable_lookup.h"

namespace kr::platform::linux_removable {
namespace {

struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

std::string text(const char* s) {
  return s != nullptr ? s : "";
}

// udev's database says so where udevd runs; the sysfs ancestry says so everywhere.
bool sitsOnUsb(udev_device* disk) {
  if (text(udev_device_get_property_value(disk, "ID_BUS")) == "usb") return true;
  return udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device") != nullptr;
}

std::optional<BlockDevice> blockDeviceOf(udev_device* dev) {
  const std::string type = text(udev_device_get_devtype(dev));
  // A partition's parent is its disk; the parent belongs to `dev` and is not released here.
  udev_device* disk =
      type == "partition" ? udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk") : dev;
  if (disk == nullptr || (type != "partition" && type != "disk")) return std::nullopt;
  BlockDevice device;
  const dev_t number = udev_device_get_devnum(dev);
  device.device = {::major(number), ::minor(number)};
  device.node = text(udev_device_get_devnode(dev));
  device.diskNode = text(udev_device_get_devnode(disk));
  device.diskSysPath = text(udev_device_get_syspath(disk));
  if (device.node.empty() || device.diskNode.empty() || device.diskSysPath.empty()) return std::nullopt;
  device.onUsb = sitsOnUsb(disk);
  return device;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// START STOP UNIT and PREVENT ALLOW MEDIUM REMOVAL are 6-byte commands without data.
using Command6 = std::array<unsigned char, 6>;
constexpr Command6 kAllowMediumRemoval = {0x1E, 0, 0, 0, 0, 0};
constexpr Command6 kStopAndEject = {0x1B, 0, 0, 0, 0x02, 0};  // LoEj set, Start clear
constexpr unsigned kCommandTimeoutMs = 10000;

bool sendCommand(int fd, const Command6& command) {
  Command6 cdb = command;
  std::array<unsigned char, 32> sense{};
  sg_io_hdr_t request{};
  request.interface_id = 'S';
  request.dxfer_direction = SG_DXFER_NONE;
  request.cmd_len = static_cast<unsigned char>(cdb.size());
  request.cmdp = cdb.data();
  request.mx_sb_len = static_cast<unsigned char>(sense.size());
  request.sbp = sense.data();
  request.timeout = kCommandTimeoutMs;
  if (ioctl(fd, SG_IO, &request) != 0) return false;
  return (request.info & SG_INFO_OK_MASK) == SG_INFO_OK;
}

// Permission to write the node lets the request lift a medium lock first; reading is enough for
// the eject itself.
int openForEject(const std::string& node) {
  const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0 ? fd : open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

std::vector<BlockDevice> listBlockDevices() {
  std::vector<BlockDevice> devices;
  UdevPtr<udev> context(udev_new());
  if (context == nullptr) return devices;
  UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
  if (enumeration == nullptr || udev_enumerate_add_match_subsystem(enumeration.get(), "block") < 0 ||
      udev_enumerate_scan_devices(enumeration.get()) < 0) {
    return devices;
  }
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
    UdevPtr<udev_device> dev(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (dev == nullptr) continue;
    if (auto device = blockDeviceOf(dev.get())) devices.push_back(std::move(*device));
  }
  return devices;
}

std::string readMountTable() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The SCSI way first, lifting the lock that the kernel puts on a mounted removable medium; then
// the CD-ROM request, which other drivers take.
bool ejectDisk(const std::string& diskNode) {
  if (diskNode.empty()) return false;
  const FileDescriptor fd(openForEject(diskNode));
  if (fd.get() < 0) return false;
  sendCommand(fd.get(), kAllowMediumRemoval);
  if (sendCommand(fd.get(), kStopAndEject)) return true;
  return ioctl(fd.get(), CDROMEJECT, 0) == 0;
}

}  // namespace kr::platform::linux_removable

// The system backend on the running machine: a loop-device file system is a block device that
// udev lists and the mount table shows, yet no removable volume; asking it to eject fails and
// leaves it mounted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "file_tree.h"
#include "loop_volume.h"
#include "platform/linux/removable_lookup.h"
#include "platform/removable.h"
#include "scratch_dir.h"

namespace {

namespace lookup = kr::platform::linux_removable;

class SystemRemovable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!volume_.ready()) GTEST_SKIP() << volume_.skipReason();
  }

  // The loop device's number as its sysfs `dev` attribute gives it.
  lookup::DeviceNumber loopNumber() const {
    const auto text = lookup::readAttribute("/sys/class/block/" + volume_.deviceName(), "dev");
    lookup::DeviceNumber number;
    if (text) std::sscanf(text->c_str(), "%u:%u", &number.major, &number.minor);
    return number;
  }

  std::u16string root() const { return volume_.root().u16string(); }

  std::optional<lookup::MountEntry> mountAtRoot() const {
    for (const lookup::MountEntry& m : lookup::parseMountTable(lookup::readMountTable())) {
      if (m.mountPoint == volume_.root().string()) return m;
    }
    return std::nullopt;
  }

  kr::test::ScratchDir dir_;
  kr::test::LoopVolume volume_{dir_, "mount point"};  // a blank, escaped in the mount table
};

TEST_F(SystemRemovable, LoopVolumeIsListedAndMountedButNotRemovable) {
  const lookup::DeviceNumber number = loopNumber();
  ASSERT_NE(number, lookup::DeviceNumber{});

  const std::vector<lookup::BlockDevice> devices = lookup::listBlockDevices();
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const lookup::BlockDevice& d) { return d.node == volume_.node(); });
  ASSERT_NE(device, devices.end()) << "udev does not list " << volume_.node();
  EXPECT_EQ(device->device, number);
  EXPECT_EQ(device->diskNode, volume_.node());
  EXPECT_FALSE(device->onUsb);
  EXPECT_FALSE(lookup::isRemovableDisk(*device));
  EXPECT_EQ(lookup::readVendor(device->diskSysPath), std::nullopt);

  const std::optional<lookup::MountEntry> mount = mountAtRoot();
  ASSERT_TRUE(mount.has_value()) << "the mount table does not show " << volume_.root();
  EXPECT_EQ(mount->device, number);
  EXPECT_EQ(mount->fsRoot, "/");

  kr::platform::RemovableBackend& system = kr::platform::removableBackend();
  for (const kr::platform::RemovableVolume& v : system.listVolumes()) EXPECT_NE(v.root, root());
  EXPECT_FALSE(system.isRemovableRoot(root()));
  EXPECT_FALSE(system.isRemovableRoot(root() + u"/"));
  EXPECT_EQ(system.vendorText(root()), std::nullopt);
}

TEST_F(SystemRemovable, EjectOfANonRemovableDiskFailsAndLeavesItMounted) {
  EXPECT_FALSE(kr::platform::removableBackend().eject(root()));
  // Asked directly, the loop device takes neither the SCSI nor the CD-ROM request.
  EXPECT_FALSE(lookup::ejectDisk(volume_.node()));
  ASSERT_TRUE(mountAtRoot().has_value());
  kr::test::writeTree(volume_.root() / "still-there.txt", "written");
  EXPECT_EQ(kr::test::readWhole(volume_.root() / "still-there.txt"), "written");
}

TEST(SystemEject, NodesThatCannotBeOpenedFail) {
  EXPECT_FALSE(lookup::ejectDisk(""));
  EXPECT_FALSE(lookup::ejectDisk("/dev/no-such-disk"));
}

}  // namespace

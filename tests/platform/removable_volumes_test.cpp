// Which mounted volumes count as removable and at which root, over a fake sysfs tree in a scratch
// folder: the disks' `removable` and `device/vendor` attributes, matched against mount tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_tree.h"
#include "platform/linux/removable_lookup.h"
#include "scratch_dir.h"

namespace {

namespace lookup = kr::platform::linux_removable;

// Disks as sysfs shows them: a folder per disk with its attributes.
class FakeSysfs {
 public:
  // The fixture fills these fields by position, so their order matters. Contents are written to
  // the attribute files as given, line feed included.
  struct Disk {
    std::string name;
    std::optional<std::string> removable;  // the attribute's content; none: no such attribute
    std::optional<std::string> vendor;
    bool onUsb = false;
    std::optional<std::string> cardType = std::nullopt;  // MMC-bus disks: the card's `device/type`
  };

  // The block device `node` (a partition of `disk`, or the disk itself) with the given number.
  lookup::BlockDevice add(const Disk& disk, const std::string& node, lookup::DeviceNumber number) {
    // The folder is named after the disk, not the node, so every partition of a disk shares one
    // set of attributes.
    const auto folder = dir_.path() / "devices" / "pci0000:00" / "block" / disk.name;
    std::filesystem::create_directories(folder);
    // An unset optional leaves the file out altogether, which is a different case from a file
    // saying "0".
    if (disk.removable) kr::test::writeTree(folder / "removable", *disk.removable);
    if (disk.vendor) kr::test::writeTree(folder / "device" / "vendor", *disk.vendor);
    if (disk.cardType) kr::test::writeTree(folder / "device" / "type", *disk.cardType);
    // The USB flag travels only in the returned device; nothing in the fake tree records it.
    return {number, "/dev/" + node, "/dev/" + disk.name, folder.string(), disk.onUsb};
  }

 private:
  // Returned devices hold path strings into this folder, so it has to exist for as long as their
  // attributes are read.
  kr::test::ScratchDir dir_;
};

// Keeps the order of the volumes, so comparing the result also checks sorting and which mount was
// chosen.
std::vector<std::string> rootsOf(const std::vector<lookup::Volume>& volumes) {
  std::vector<std::string> roots;
  for (const lookup::Volume& v : volumes) roots.push_back(v.root);
  return roots;
}

class RemovableVolumes : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order, and the devices
  // below call add() on it.
  FakeSysfs sys_;
  // The fixed disk: not flagged removable and not on USB.
  const lookup::BlockDevice system_ = sys_.add({"sda", "0\n", "ATA     \n"}, "sda2", {8, 2});
  const lookup::BlockDevice card_ = sys_.add({"sdb", "1\n", "Generic \n"}, "sdb1", {8, 17});
  // Says "0" for removable, as the fixed disk does, so only its USB flag can make it count.
  const lookup::BlockDevice stick_ = sys_.add({"sdc", "0\n", "JL  DEVI\n", true}, "sdc", {8, 32});
  const lookup::BlockDevice loop_ = sys_.add({"loop0", "0\n", std::nullopt}, "loop0", {7, 0});
  const lookup::BlockDevice noAttribute_ = sys_.add({"sdd", std::nullopt, std::nullopt}, "sdd1", {8, 49});
  // Both MMC-bus disks say "0" for removable and differ only in card type: "SD" counts as
  // removable, "MMC" does not.
  const lookup::BlockDevice sdCard_ =
      sys_.add({"mmcblk0", "0\n", std::nullopt, false, "SD\n"}, "mmcblk0p1", {179, 1});
  const lookup::BlockDevice emmc_ =
      sys_.add({"mmcblk1", "0\n", std::nullopt, false, "MMC\n"}, "mmcblk1p2", {179, 34});
  // Copies the devices above, so it has to be declared after them.
  const std::vector<lookup::BlockDevice> devices_{system_,      card_,   stick_, loop_,
                                                  noAttribute_, sdCard_, emmc_};

  // Runs the text through the real parser and matcher, which judge the disks by the attributes in
  // the fake tree.
  std::vector<lookup::Volume> volumes(const std::string& table) const {
    return lookup::matchVolumes(devices_, lookup::parseMountTable(table));
  }
};

// Three of the eight mounts qualify: the card by its attribute, the stick by USB, the SD card by
// its type. The table has them as Z CARD, A, SDCARD, so the expected order can only come from
// sorting.
TEST_F(RemovableVolumes, RemovableMediaAndUsbDisksOnlySortedByRoot) {
  const std::vector<lookup::Volume> found = volumes(
      "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "40 28 8:17 / /media/user/Z\\040CARD rw - vfat /dev/sdb1 rw\n"
      "41 28 8:32 / /media/user/A rw - vfat /dev/sdc rw\n"
      "42 28 7:0 / /mnt/loop rw - fuseblk /dev/loop0 rw\n"
      "43 28 8:49 / /mnt/other rw - vfat /dev/sdd1 rw\n"
      "44 28 0:30 / /tmp rw - tmpfs tmpfs rw\n"
      "45 28 179:1 / /media/user/SDCARD rw - vfat /dev/mmcblk0p1 rw\n"
      "46 28 179:34 / /home rw - ext4 /dev/mmcblk1p2 rw\n");
  ASSERT_EQ(rootsOf(found),
            (std::vector<std::string>{"/media/user/A", "/media/user/SDCARD", "/media/user/Z CARD"}));
  EXPECT_EQ(found[0].device.node, "/dev/sdc");
  EXPECT_EQ(found[0].device.diskSysPath, stick_.diskSysPath);
  EXPECT_EQ(found[1].device.node, "/dev/mmcblk0p1");
  EXPECT_EQ(found[2].device.node, "/dev/sdb1");
  // The partition is what is mounted, but the volume also names the whole disk, here sdb for sdb1.
  EXPECT_EQ(found[2].device.diskNode, "/dev/sdb");
}

// The first line of the table wins, not the first name: /media/z is listed although /media/a sorts
// before it.
TEST_F(RemovableVolumes, VolumeMountedTwiceIsListedAtItsFirstMountPoint) {
  const std::string table =
      "40 28 8:17 / /media/z rw - vfat /dev/sdb1 rw\n"
      "41 28 8:17 / /media/a rw - vfat /dev/sdb1 rw\n";  // a bind mount of the whole volume
  EXPECT_EQ(rootsOf(volumes(table)), (std::vector<std::string>{"/media/z"}));
  // Both are roots of the volume.
  const std::vector<lookup::Volume> roots = lookup::volumeRoots(devices_, lookup::parseMountTable(table));
  // Asserted rather than expected because the next line dereferences the result.
  ASSERT_NE(lookup::findVolume(roots, "/media/a"), nullptr);
  EXPECT_EQ(lookup::findVolume(roots, "/media/a")->device.node, "/dev/sdb1");
  EXPECT_NE(lookup::findVolume(roots, "/media/z"), nullptr);
}

// The fourth field is the folder inside the file system that is mounted. Here it is /DCIM instead
// of /, so the mount point is not the volume's root even though the device is a removable card.
TEST_F(RemovableVolumes, BindMountOfAFolderIsNoRootOfTheVolume) {
  const std::string table = "41 28 8:17 /DCIM /mnt/photos rw - vfat /dev/sdb1 rw\n";
  EXPECT_TRUE(volumes(table).empty());
  const std::vector<lookup::Volume> roots = lookup::volumeRoots(devices_, lookup::parseMountTable(table));
  EXPECT_EQ(lookup::findVolume(roots, "/mnt/photos"), nullptr);
}

// Mount 45 has mount 40 as its parent in both tables. At the same mount point it covers the card,
// so nothing is listed; at /media/x/inner the card's root stays reachable.
TEST_F(RemovableVolumes, MountOnTopHidesTheVolumeButOneBelowItDoesNot) {
  EXPECT_TRUE(volumes("40 28 8:17 / /media/x rw - vfat /dev/sdb1 rw\n"
                      "45 40 0:31 / /media/x rw - tmpfs tmpfs rw\n")
                  .empty());
  EXPECT_EQ(rootsOf(volumes("40 28 8:17 / /media/x rw - vfat /dev/sdb1 rw\n"
                            "45 40 0:31 / /media/x/inner rw - tmpfs tmpfs rw\n")),
            (std::vector<std::string>{"/media/x"}));
}

// Major number 0 marks a mount without a block device of its own, and only then is the source
// looked up among the devices. With 8:99 the number decides, so the source /dev/sdb1 does not
// count. A device found by its source must still be removable, which rules out sda2.
TEST_F(RemovableVolumes, FuseMountWithoutTheDeviceNumberIsKnownByItsSource) {
  const struct {
    std::string line;
    bool listed;
  } cases[] = {
      {"50 28 0:55 / /media/f rw - fuse /dev/sdb1 rw", true},
      {"50 28 0:55 / /media/f rw - fuse /dev/sdq1 rw", false},  // no such device
      {"50 28 8:99 / /media/f rw - vfat /dev/sdb1 rw", false},  // another real device, whatever it says
      {"50 28 0:55 / /media/f rw - fuse /dev/sda2 rw", false},  // the fixed disk
  };
  for (const auto& c : cases) EXPECT_EQ(volumes(c.line + "\n").size(), c.listed ? 1u : 0u) << c.line;
}

// Backslashes count as slashes, runs of separators as one, and trailing ones are ignored. What
// remains must equal the whole root, so a parent folder, a longer name or a folder inside the
// volume does not match.
TEST_F(RemovableVolumes, RootIsFoundWhateverItsSeparators) {
  const std::vector<lookup::Volume> found = volumes("40 28 8:17 / /media/u/A rw - vfat /dev/sdb1 rw\n");
  const struct {
    std::string root;
    bool found;
  } cases[] = {
      {"/media/u/A", true},
      {"/media/u/A/", true},
      {"/media/u/A//", true},
      {"//media//u/A", true},
      {"\\media\\u\\A\\", true},
      {"/media/u", false},
      {"/media/u/AB", false},
      {"/media/u/A/x", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup::findVolume(found, c.root) != nullptr, c.found) << c.root;
}

// At most 8 bytes are kept and one closing line feed is dropped: "ABCDEFGHIJ" is cut after H, and
// "qarn" with two line feeds keeps one.
TEST(DiskVendorAttribute, InquiryBytesWithTheirPaddingWithoutTheLineFeed) {
  kr::test::ScratchDir dir;
  const struct {
    std::string content;
    std::string vendor;
  } cases[] = {
      {"JL  DEVI\n", "JL  DEVI"},
      {"BR25    \n", "BR25    "},  // padding blanks kept: the vendor rules trim
      {"koraltg \n", "koraltg "},
      {"WL82", "WL82"},              // no line feed to strip
      {"qarn\n\n", "qarn\n"},        // only the kernel's own line feed goes
      {"ABCDEFGHIJ\n", "ABCDEFGH"},  // never more than the field's 8 bytes
      {"\n", ""},
      {"", ""},
  };
  int serial = 0;
  for (const auto& c : cases) {
    // Each case gets its own disk folder, sd0 to sd7, so no content is left over from the case
    // before.
    const auto disk = dir.path() / ("sd" + std::to_string(serial++));
    kr::test::writeTree(disk / "device" / "vendor", c.content);
    // An empty attribute yields an empty string, not nullopt; nullopt is kept for a missing one.
    EXPECT_EQ(lookup::readVendor(disk.string()), std::optional<std::string>(c.vendor)) << c.content;
  }
  // A disk with a device folder but no vendor file, then a disk with no folder at all: both yield
  // nullopt.
  std::filesystem::create_directories(dir.path() / "nvme0n1" / "device");
  EXPECT_EQ(lookup::readVendor((dir.path() / "nvme0n1").string()), std::nullopt);
  EXPECT_EQ(lookup::readVendor((dir.path() / "missing").string()), std::nullopt);
}

}  // namespace

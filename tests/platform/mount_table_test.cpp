// Reading the mount table's text: the fields of each line, the octal escapes of names, and lines
// that are not of the table's form.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/removable_lookup.h"

namespace {

namespace lookup = kr::platform::linux_removable;

TEST(MountEscapes, OctalEscapesAreDecodedAndOtherBackslashesKept) {
  const struct {
    std::string field;
    std::string decoded;
  } cases[] = {
      {"/media/user/MY\\040DISK", "/media/user/MY DISK"},
      {"tab\\011here", "tab\there"},
      {"line\\012feed", "line\nfeed"},
      {"back\\134slash", "back\\slash"},
      {"\\0401", " 1"},            // exactly three digits belong to the escape
      {"\\303\\244", "\xc3\xa4"},  // the bytes of a UTF-8 name
      {"short\\04", "short\\04"},  // too few digits
      {"not\\089octal", "not\\089octal"},
      {"too\\400big", "too\\400big"},  // past one byte
      {"trailing\\", "trailing\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup::decodeMountEscapes(c.field), c.decoded) << c.field;
}

TEST(MountTable, FieldsAroundTheOptionalOnes) {
  const std::string text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "36 28 8:17 / /media/user/CARD\\040A rw,nosuid shared:7 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
      "41 36 8:17 /sub /mnt/bind rw - vfat /dev/sdb1 rw\n"
      "50 28 0:55 / /media/fuse rw - fuseblk /dev/sdc rw,user_id=0";  // no line feed at the end
  const std::vector<lookup::MountEntry> mounts = lookup::parseMountTable(text);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].mountPoint, "/proc");
  EXPECT_EQ(mounts[0].fsType, "proc");

  const lookup::MountEntry& card = mounts[1];
  EXPECT_EQ(card.id, 36u);
  EXPECT_EQ(card.parentId, 28u);
  EXPECT_EQ(card.device, (lookup::DeviceNumber{8, 17}));
  EXPECT_EQ(card.fsRoot, "/");
  EXPECT_EQ(card.mountPoint, "/media/user/CARD A");
  EXPECT_EQ(card.fsType, "vfat");
  EXPECT_EQ(card.source, "/dev/sdb1");

  EXPECT_EQ(mounts[2].fsRoot, "/sub");
  EXPECT_EQ(mounts[2].parentId, 36u);
  EXPECT_EQ(mounts[3].device, (lookup::DeviceNumber{0, 55}));
  EXPECT_EQ(mounts[3].source, "/dev/sdc");
}

TEST(MountTable, LinesOfAnotherFormAreLeftOut) {
  const std::string good = "36 28 8:17 / /media/a rw - vfat /dev/sdb1 rw";
  const std::string damaged[] = {
      "",
      "36 28 8:17 / /media/a rw vfat /dev/sdb1 rw",             // no separator
      "36 28 8:17 / /media/a rw - vfat",                        // type but no source
      "36 28 8:17 / /media/a - vfat /dev/sdb1 rw",              // separator where the options belong
      "x6 28 8:17 / /media/a rw - vfat /dev/sdb1 rw",           // identifier not a number
      "36 28 8-17 / /media/a rw - vfat /dev/sdb1 rw",           // device number without its colon
      "36 28 8:17x / /media/a rw - vfat /dev/sdb1 rw",          // trailing garbage in a number
      "36 28 :17 / /media/a rw - vfat /dev/sdb1 rw",            // major missing
      "99999999999 28 8:17 / /media/a rw - vfat /dev/sdb1 rw",  // out of range
  };
  for (const std::string& line : damaged) {
    EXPECT_TRUE(lookup::parseMountTable(line).empty()) << line;
    // A damaged line does not take its neighbours with it.
    EXPECT_EQ(lookup::parseMountTable(good + "\n" + line + "\n" + good + "\n").size(), 2u) << line;
  }
}

}  // namespace

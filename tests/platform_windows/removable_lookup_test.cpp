// The removable-drive lookup's own logic, on made-up system answers: what wine cannot show (a
// disk's bus and vendor bytes) is decided here.
#include "platform/windows/removable_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace lookup = kr::platform::windows_removable;

void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A STORAGE_DEVICE_DESCRIPTOR as a disk's driver fills it: the fixed part, then the texts.
std::vector<std::uint8_t> descriptor(bool removable, std::uint32_t bus, const std::string& vendor) {
  std::vector<std::uint8_t> bytes(40, 0);
  bytes[10] = removable ? 1 : 0;
  putLe32(bytes, 28, bus);
  if (!vendor.empty()) {
    putLe32(bytes, 12, static_cast<std::uint32_t>(bytes.size()));
    for (const char c : vendor) bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  putLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

TEST(WindowsRemovableLookup, DriveStringsSplitIntoRootsInOrder) {
  EXPECT_EQ(lookup::splitDriveStrings(std::u16string(u"C:\\\0E:\\\0Z:\\\0\0", 14)),
            (std::vector<std::u16string>{u"C:\\", u"E:\\", u"Z:\\"}));
  EXPECT_TRUE(lookup::splitDriveStrings(std::u16string(u"\0", 1)).empty());
  EXPECT_EQ(lookup::splitDriveStrings(u"D:\\"), (std::vector<std::u16string>{u"D:\\"})) << "no final zero";
}

TEST(WindowsRemovableLookup, OnlyADriveRootNamesADrive) {
  struct Case {
    std::u16string path;
    std::optional<std::u16string> root;
  };
  const Case cases[] = {
      {u"E:", u"E:\\"},
      {u"e:\\", u"E:\\"},
      {u"E:/", u"E:\\"},
      {u"E:\\x", std::nullopt},
      {u"E", std::nullopt},
      {u"1:\\", std::nullopt},
      {u"\\\\server\\share", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(lookup::driveRootOf(c.path), c.root);
  }
}

TEST(WindowsRemovableLookup, DescriptorGivesBusRemovableMediaAndTheVendorBytesUnchanged) {
  const auto facts = lookup::decodeStorageDescriptor(descriptor(true, lookup::kBusTypeUsb, "JL  DEVI"));
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->removableMedia);
  EXPECT_EQ(facts->busType, lookup::kBusTypeUsb);
  EXPECT_EQ(facts->vendor, "JL  DEVI");
  // A longer text is the product's too: only the vendor field's 8 bytes are the vendor's.
  EXPECT_EQ(lookup::decodeStorageDescriptor(descriptor(false, 11, "BR25ABCDEFGH"))->vendor, "BR25ABCD");
  EXPECT_EQ(lookup::decodeStorageDescriptor(descriptor(false, 11, ""))->vendor, std::nullopt);
}

TEST(WindowsRemovableLookup, DamagedDescriptorsGiveNothingOrNoVendor) {
  EXPECT_FALSE(lookup::decodeStorageDescriptor(std::vector<std::uint8_t>(31, 0)))
      << "shorter than its fixed part";
  auto lying = descriptor(true, 7, "koraltg");
  putLe32(lying, 12, 5000);
  EXPECT_EQ(lookup::decodeStorageDescriptor(lying)->vendor, std::nullopt) << "a vendor offset past the end";
  auto claimsMore = descriptor(true, 7, "koraltg");
  putLe32(claimsMore, 4, 100000);
  claimsMore.pop_back();  // the terminating zero did not arrive
  EXPECT_EQ(lookup::decodeStorageDescriptor(claimsMore)->vendor, "koraltg") << "cut to what arrived";
}

TEST(WindowsRemovableLookup, RemovableDrivesAndFixedDisksOnUsbCount) {
  const lookup::StorageFacts usbFixed{false, lookup::kBusTypeUsb, std::nullopt};
  const lookup::StorageFacts sataFixed{false, 11, std::nullopt};
  EXPECT_TRUE(lookup::countsAsRemovable(lookup::kDriveRemovable, std::nullopt));
  EXPECT_TRUE(lookup::countsAsRemovable(lookup::kDriveFixed, usbFixed));
  EXPECT_FALSE(lookup::countsAsRemovable(lookup::kDriveFixed, sataFixed));
  EXPECT_FALSE(lookup::countsAsRemovable(lookup::kDriveFixed, std::nullopt));
  EXPECT_FALSE(lookup::countsAsRemovable(4, usbFixed)) << "a network drive";
}

}  // namespace

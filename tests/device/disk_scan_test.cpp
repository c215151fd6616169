// The vendor texts of disks and the names of the disk kinds. What the families make of volumes is
// tested with the program's families (tests/ui/device_families_test.cpp).
#include "device/disk_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string vendorString(std::string_view raw) {
  char out[KR_DISK_VENDOR_MAX + 1];
  KR_Disk_vendorString(raw.data(), raw.size(), out, sizeof out);
  return out;
}

TEST(DiskVendor, HexPlainAndDamagedTexts) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"4a4c202044455649", "JL  DEVI"},  // hex-encoded
      {"4A4C202044455649", "JL  DEVI"},
      {"4a4c2 2 4445", "JL  DE"},  // a blank inside the hex counts as a zero digit
      {"4a4c002044", "JL"},        // the decoded text ends at its first zero byte
      {"4a4c3", "JL"},             // an odd final digit is dropped
      {"BR25A101", "BR25A101"},    // not hex: taken as it is
      {"0102", "0102"},            // hex that decodes to control bytes is plain text
      {"  WL82x  ", "WL82x"},      // trimmed
      {"JL  DEVI", "JL  DEVI"},
      {std::string("JL\x01"
                   "DEVI"),
       ""},  // a control character: no vendor at all
      {std::string("ab\xff", 3), ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vendorString(c.raw), c.text) << c.raw;
  char small[4];
  EXPECT_EQ(KR_Disk_vendorString("BR25A101", 8, small, sizeof small), 3u);
  EXPECT_STREQ(small, "BR2");
  EXPECT_EQ(KR_Disk_vendorString(nullptr, 3, small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
}

TEST(DiskKind, TheListingNamesEveryKindAndUnknownValues) {
  const struct {
    int kind;
    const char* name;
  } cases[] = {
      {KR_DISK_KIND_NONE, "none"},
      {KR_DISK_KIND_HID_MODE, "HID mode"},
      {KR_DISK_KIND_JIELI, "JieLi AC690X"},
      {KR_DISK_KIND_BR25, "BR25"},
      {KR_DISK_KIND_WL82, "WL82"},
      {KR_DISK_KIND_AIT, "AIT"},
      {6, "unknown"},
      {-1, "unknown"},
  };
  for (const auto& c : cases) EXPECT_STREQ(KR_Disk_kindName(c.kind), c.name) << c.kind;
}

}  // namespace

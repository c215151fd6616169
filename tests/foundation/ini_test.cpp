#include "foundation/ini.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.h"

namespace {

TEST(IniPartSize, SectionsKeysAndValues) {
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::int32_t value;
  };
  const Case cases[] = {
      {"hex", "[Part_0]\nSize=0x8000\n", KR_INI_OK, 32768},
      {"case and CRLF", "[part_0]\r\nsize=0X0400\r\n", KR_INI_OK, 1024},
      {"comments and other sections first", "; c\n[Other]\nSize=1\n\n[Part_0]\n;Size=5\nName=x\nSize=4096\n",
       KR_INI_OK, 4096},
      {"no line feed at the end", "[Part_0]\nSize=0x1000", KR_INI_OK, 4096},
      {"odd number of hex digits", "[Part_0]\nSize=0x161", KR_INI_OK, 353},
      {"one hex digit", "[Part_0]\nSize=0xa\n", KR_INI_OK, 10},
      {"leading zero", "[Part_0]\nSize=0x0161", KR_INI_OK, 353},
      {"more zeros than four bytes hold", "[Part_0]\nSize=0x00000000161", KR_INI_OK, 353},
      {"hex ends at the first other character", "[Part_0]\nSize=0x161 blocks", KR_INI_OK, 353},
      {"all 32 bits", "[Part_0]\nSize=0xFFFFFFFF", KR_INI_OK, -1},
      {"more than 32 bits of hex", "[Part_0]\nSize=0x123456789A", KR_INI_BAD_VALUE, 0},
      {"33 bits of hex", "[Part_0]\nSize=0x100000000", KR_INI_BAD_VALUE, 0},
      {"decimal", "[Part_0]\nSize=  2048 blocks", KR_INI_OK, 2048},
      {"next section first", "[Part_0]\n[Part_1]\nSize=1\n", KR_INI_NO_KEY, 0},
      {"end of file first", "[Part_0]\nName=x\n", KR_INI_NO_KEY, 0},
      {"key needs '=' right after it", "[Part_0]\nSizes=1\nSize =2\n", KR_INI_NO_KEY, 0},
      {"no such section", "[Part_1]\nSize=1\n", KR_INI_NO_SECTION, 0},
      {"']' right after the name", "[Part_0 ]\nSize=1\n[Part_00]\nSize=1\n", KR_INI_NO_SECTION, 0},
      {"empty file", "", KR_INI_NO_SECTION, 0},
      {"empty value", "[Part_0]\nSize=\n", KR_INI_EMPTY_VALUE, 0},
      {"overlong lines", std::string(600, '[') + "\n[Part_0]\n" + std::string(300, 'S') + "\nSize=7\n",
       KR_INI_OK, 7},
  };
  kr::test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = dir.put("DiskInfo.ini", c.text);
    std::int32_t value = -99;
    EXPECT_EQ(KR_Ini_readPartSize(path.c_str(), &value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

TEST(IniPartSize, BadArguments) {
  kr::test::ScratchDir dir;
  std::int32_t value = -99;
  EXPECT_EQ(KR_Ini_readPartSize(dir.wide("DiskInfo.ini").c_str(), &value), KR_INI_CANNOT_OPEN);
  EXPECT_EQ(value, 0);
  value = -99;
  EXPECT_EQ(KR_Ini_readPartSize(nullptr, &value), KR_INI_BAD_ARGUMENT);
  EXPECT_EQ(value, 0);
  // The file does not exist either, so this result shows that the arguments are checked before the
  // file is opened.
  EXPECT_EQ(KR_Ini_readPartSize(dir.wide("x.ini").c_str(), nullptr), KR_INI_BAD_ARGUMENT);
}

}  // namespace

// Byte layouts and checks of the device records.
#include "device/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "foundation/memory.h"

namespace {

// Checks the record code against raw bytes: a pattern or a hand-built block goes in, and fields,
// checksums and fill bytes are compared at fixed offsets. le32 and put32 handle little-endian
// words without the code under test, so a byte-order mistake there cannot cancel itself out. The
// tests go from single records to the main sector that joins them, then to the settings block,
// whose format is told by which checksum length fits, and last to the version words.
std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened to unsigned before its shift, because a value of 128 or more shifted
  // by 24 would not fit a signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}
void put32(std::uint8_t* p, std::uint32_t v) {
  // Lowest byte first: 5000, which is 0x1388, becomes 88 13 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(MainSetting, FieldsSitAtTheirOffsets) {
  std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> bytes{};
  // A step of 7 gives neighbouring bytes different values, 29 at offset 4 and 85 at offset 12 for
  // example, so a field read from a shifted offset shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const MainSetting r = KR_MainSetting_decode(bytes);
  EXPECT_EQ(r.modelCode, le32(&bytes[4]));
  EXPECT_EQ(r.reserved12, bytes[12]);
  // Words may start at odd offsets such as 13 and 31; the record is packed without padding.
  EXPECT_EQ(r.reserved13, le32(&bytes[13]));
  EXPECT_EQ(r.regionFlagOff, bytes[25]);
  EXPECT_EQ(r.layoutKind, bytes[27]);
  EXPECT_EQ(r.noVoice, bytes[30]);
  EXPECT_EQ(r.modelNumber, le32(&bytes[31]));
  EXPECT_EQ(r.diskDataStart, le32(&bytes[35]));
  EXPECT_EQ(r.flashSize, le32(&bytes[59]));
  EXPECT_EQ(r.gpsSize, le32(&bytes[99]));
  EXPECT_EQ(r.gpsVersion, le32(&bytes[143]));
  EXPECT_EQ(r.settingsSize, le32(&bytes[167]));
  EXPECT_EQ(r.resourceAddress, le32(&bytes[191]));
  EXPECT_EQ(r.resourceSize, le32(&bytes[195]));
  EXPECT_EQ(r.magic, le32(&bytes[227]));
  std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> again{};
  KR_MainSetting_encode(r, again);
  EXPECT_EQ(again, bytes) << "unused and reserved bytes are carried through";
}

TEST(ModemSetting, RoundTripsWithTextAndMagicInPlace) {
  std::array<std::uint8_t, KR_MODEM_SETTING_SIZE> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
  // Six bytes, so the terminating zero goes in too; without it the string would run on into the
  // pattern.
  std::memcpy(&bytes[100], "cmnet", 6);
  const ModemSetting r = KR_ModemSetting_decode(bytes);
  EXPECT_STREQ(r.accessPoint.data(), "cmnet");
  // The pattern leaves 41, 40, 39, 38 here, so decode must return 0x26272829 as it stands, without
  // judging it.
  EXPECT_EQ(r.magic, le32(&bytes[214]));
  std::array<std::uint8_t, KR_MODEM_SETTING_SIZE> again{};
  KR_ModemSetting_encode(r, again);
  EXPECT_EQ(again, bytes);
}

std::array<std::uint8_t, KR_AUX_AREA_SIZE> auxPattern() {
  std::array<std::uint8_t, KR_AUX_AREA_SIZE> aux;
  // The cast wraps at 256, so the values start again at 0 in a longer area.
  for (std::size_t i = 0; i < aux.size(); ++i) aux[i] = static_cast<std::uint8_t>(i);
  return aux;
}

TEST(MainSector, HoldsBothRecordsWithTheirSumsAndTheAuxiliaryArea) {
  MainSetting r{};
  r.modelCode = 0x37504443;
  r.magic = KR_RECORD_MAGIC;
  ModemSetting m{};
  std::memcpy(m.companyName.data(), "Carrier", 7);
  m.magic = KR_RECORD_MAGIC;
  const auto aux = auxPattern();
  const auto s = KR_Record_buildMainSector(r, &m, aux);
  // Each record follows its own four-byte sum. The main record takes 231 bytes from offset 4, so
  // its magic, at 227 within the record, lands at 231 of the sector.
  EXPECT_EQ(le32(&s[0]), KR_Mem_byteSum(&s[4], 231));
  EXPECT_EQ(le32(&s[231]), KR_RECORD_MAGIC);
  EXPECT_TRUE(std::all_of(&s[235], &s[256], [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(le32(&s[256]), KR_Mem_byteSum(&s[260], 218));
  EXPECT_EQ(le32(&s[474]), KR_RECORD_MAGIC);
  // The modem record starts at 260, after its sum, which puts the company name at 70 within the
  // record.
  EXPECT_EQ(std::memcmp(&s[330], "Carrier", 7), 0);
  EXPECT_TRUE(std::all_of(&s[478], &s[512], [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(aux.begin(), aux.end(), &s[512]));
  // The end is formed from data() and size(), since indexing one past the last element is not
  // allowed.
  EXPECT_TRUE(std::all_of(&s[1024], s.data() + s.size(), [](std::uint8_t b) { return b == 0xFF; }));

  MainSetting back{};
  ASSERT_EQ(KR_Record_readMainSetting(std::span(s).first(256), &back), 1);
  EXPECT_EQ(back.modelCode, r.modelCode);
  ModemSetting modemBack{};
  // Each reader gets its own 256-byte part, beginning at the sum and not at the record.
  ASSERT_EQ(KR_Record_readModemSetting(std::span(s).subspan(256, 256), &modemBack), 1);
  EXPECT_EQ(std::memcmp(modemBack.companyName.data(), "Carrier", 7), 0);
}

TEST(MainSector, ModemPartStaysBlankWithoutAValidModemRecord) {
  MainSetting r{};
  r.magic = KR_RECORD_MAGIC;
  ModemSetting wrongMagic{};
  wrongMagic.magic = 0x12345679;
  const auto aux = auxPattern();
  // No record and a record with the wrong magic must give the same result: the whole part is 0xFF,
  // its checksum field included.
  const ModemSetting* const candidates[] = {nullptr, &wrongMagic};
  for (const ModemSetting* m : candidates) {
    const auto s = KR_Record_buildMainSector(r, m, aux);
    EXPECT_TRUE(std::all_of(&s[256], &s[512], [](std::uint8_t b) { return b == 0xFF; }));
  }
}

TEST(MainSector, RejectsWrongMagicAndWrongChecksum) {
  MainSetting r{};
  r.modelCode = 0x31323334;
  r.magic = KR_RECORD_MAGIC;
  const auto aux = auxPattern();
  auto s = KR_Record_buildMainSector(r, nullptr, aux);
  auto wrongSum = s;
  // Changes only the stored sum of a copy; the record and its magic stay right, and s itself stays
  // valid for the length check at the end.
  wrongSum[0] ^= 1;
  EXPECT_EQ(KR_Record_readMainSetting(std::span(wrongSum).first(256), nullptr), 0);
  r.magic = 0x12345677;
  auto wrongMagic = KR_Record_buildMainSector(r, nullptr, aux);  // sum right, magic wrong
  EXPECT_EQ(KR_Record_readMainSetting(std::span(wrongMagic).first(256), nullptr), 0);
  // 200 bytes end before the magic at 231, so the length has to be checked before the record is
  // read.
  EXPECT_EQ(KR_Record_readMainSetting(std::span(s).first(200), nullptr), 0) << "too short";
}

// A settings block whose checksum covers `covered` data bytes, optionally with the magic at
// the end of them.
std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> settingsBlock(std::size_t covered, bool magic) {
  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> b{};
  std::uint8_t* data = b.data() + 4;
  // Non-zero bytes throughout, so that no other rule's sum fits by accident.
  for (std::size_t i = 0; i < b.size() - 4; ++i) data[i] = static_cast<std::uint8_t>(i % 13 + 1);
  // The magic goes in before the sum is taken, because the sum covers it. With 64 covered bytes it
  // occupies data bytes 60 to 63.
  if (magic) put32(data + covered - 4, KR_RECORD_MAGIC);
  put32(b.data(), KR_Mem_byteSum(data, covered));
  return b;
}

TEST(SettingsFormat, RecognisedInOrder) {
  const std::array<std::uint8_t, 256> blankArea = [] {
    std::array<std::uint8_t, 256> a;
    a.fill(0xFF);
    return a;
  }();
  std::array<std::uint8_t, 256> amiArea = blankArea;
  std::memcpy(amiArea.data(), "AMI", 3);
  struct Case {
    std::size_t covered;
    bool magic;
    bool ami;
    int expected;
  };
  // Formats 5, 4 and 3 need the magic as well as a fitting sum: 265 bytes without it give -1. The
  // AMI mark counts only when no sum fits, so 24 bytes with the mark stay format 1, while 100
  // bytes with it give 0.
  const Case cases[] = {
      {265, true, false, 5}, {64, true, false, 4},    {170, true, false, 3},
      {72, false, false, 2}, {24, false, false, 1},   {24, false, true, 1},
      {100, false, true, 0}, {100, false, false, -1}, {265, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.covered);
    EXPECT_EQ(KR_Record_settingsFormat(settingsBlock(c.covered, c.magic), c.ami ? amiArea : blankArea),
              c.expected);
  }
}

TEST(SettingsFormat, SumFittingBoth64And24IsFormat1WithoutTheMagic) {
  // Data bytes 24..63 are zero, so the 64-byte and the 24-byte sums agree; byte 64 keeps the
  // 72-byte rule from fitting as well.
  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> b{};
  std::uint8_t* data = b.data() + 4;
  for (int i = 0; i < 24; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  // Bytes 1 to 24 add up to 300 over both 24 and 64 bytes; this one makes it 309 over 72.
  data[64] = 9;
  put32(b.data(), KR_Mem_byteSum(data, 24));
  ASSERT_EQ(KR_Mem_byteSum(data, 64), KR_Mem_byteSum(data, 24));
  // An empty area is accepted and simply holds no AMI mark.
  EXPECT_EQ(KR_Record_settingsFormat(b, std::span<const std::uint8_t>()), 1);
  put32(data + 60, KR_RECORD_MAGIC);
  // Summed again because the magic changed bytes 60 to 63; now the 64-byte rule has both its sum
  // and its magic.
  put32(b.data(), KR_Mem_byteSum(data, 64));
  EXPECT_EQ(KR_Record_settingsFormat(b, std::span<const std::uint8_t>()), 4);
}

TEST(SettingsFormat, CoveredBytesForWriting) {
  // An unrecognised block and format 0 are written with the 24 bytes of format 1; a number above 5
  // covers nothing.
  EXPECT_EQ(KR_Record_settingsCovered(-1), 24u);
  EXPECT_EQ(KR_Record_settingsCovered(0), 24u);
  EXPECT_EQ(KR_Record_settingsCovered(1), 24u);
  EXPECT_EQ(KR_Record_settingsCovered(2), 72u);
  EXPECT_EQ(KR_Record_settingsCovered(3), 170u);
  EXPECT_EQ(KR_Record_settingsCovered(4), 64u);
  EXPECT_EQ(KR_Record_settingsCovered(5), 265u);
  EXPECT_EQ(KR_Record_settingsCovered(6), 0u);
}

TEST(VersionWords, PickedByRegionKind) {
  std::array<std::uint8_t, 256> head{};
  put32(&head[0], 5000);
  put32(&head[4], 3000);
  // No expected result is 2000, so a read of the third word would be noticed.
  put32(&head[8], 2000);
  EXPECT_EQ(KR_Record_voiceVersion(head, 0), 3000u);
  EXPECT_EQ(KR_Record_voiceVersion(head, 1), 5000u);
  EXPECT_EQ(KR_Record_gpsVersion(head), 5000u);
  EXPECT_EQ(KR_Record_firstWord(head), 5000u);
  // With 5000 in the first word the GPS version comes from there; with 1 it comes from the second
  // word.
  put32(&head[0], 1);
  EXPECT_EQ(KR_Record_gpsVersion(head), 3000u);
}

}  // namespace

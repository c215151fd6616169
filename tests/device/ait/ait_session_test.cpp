// The AIT session's reading of the card: "info.bin" into the Machine's records, the regional
// model codes, the dates as version words, short and unmarked files, the root, the presence
// check, and the flash size that "DiskInfo.ini"'s block count gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "device/ait/session.h"
#include "package/program_entry.h"
#include "platform/path.h"
#include "scratch_dir.h"
#include "sim/ait_card.h"

namespace {

namespace fs = std::filesystem;

// The version word of a day, worked out by the standard library's calendar.
std::uint32_t dayInSeconds(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  // sys_days counts whole days from 1970-01-01, so the cast to seconds gives that day's midnight
  // in UTC: 1970-01-02 is 86400. The result fits 32 bits only up to 2106-02-07.
  const sys_days d = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  return static_cast<std::uint32_t>(duration_cast<seconds>(d.time_since_epoch()).count());
}

// Packs the first four characters with the first one in the lowest byte, so "RDX7" is 0x37584452.
// The text must have at least four characters, and they must be plain ASCII, as a negative char
// would spread its sign over the higher bytes.
std::uint32_t code(const char* text) {
  return static_cast<std::uint32_t>(text[0]) | static_cast<std::uint32_t>(text[1]) << 8 |
         static_cast<std::uint32_t>(text[2]) << 16 | static_cast<std::uint32_t>(text[3]) << 24;
}

// Every date and size differs from the others, so a field read from the wrong place shows up as a
// wrong value. The radar date is a leap day. Tests below repeat these values as literals, so a
// change here must be made there too.
kr::sim::AitInfo sampleInfo() {
  kr::sim::AitInfo info;
  info.modelCode = "RDX7";
  info.modelVariant = 3;
  info.displayDate = 20240115;
  info.displaySize = 0x1234;
  info.voiceDate = 20231231;
  info.voiceSize = 0x56789;
  info.radarDate = 20200229;
  info.radarSize = 0x800;
  info.gpsDate = 20250601;
  info.gpsSize = 0x9ABCDE;
  info.clientName = "Someone";
  return info;
}

// The session points at machine_, which is declared first and so outlives it. Each test gets a new
// fixture, but the loops inside a test reuse one machine_ for all their cases.
class AitSession : public testing::Test {
 protected:
  AitSession() {
    session_.owner = &machine_;
    session_.timings.presenceSettleMs = 0;
  }
  Machine machine_{};
  MachineAit session_;
  kr::test::ScratchDir card_;
};

TEST_F(AitSession, OpenReadsEveryFieldOfInfoBin) {
  ASSERT_TRUE(kr::sim::writeAitCard(card_.path(), sampleInfo()));
  // With every byte set beforehand, a zero found later can only have been written by the open.
  std::memset(machine_.clientAreas, 0xFF, sizeof machine_.clientAreas);
  ASSERT_EQ(KR_Ait_open(card_.path().u16string().c_str(), &session_), 1);
  const MainSetting& s = machine_.mainSetting;
  // The layout kind does not depend on info.bin: a card without that file gets 3 as well.
  EXPECT_EQ(s.layoutKind, 3u);
  EXPECT_EQ(s.flashSize, 0x1000000u);
  EXPECT_EQ(s.modelCode, code("RDX7"));
  EXPECT_EQ(s.modelVariant, 3u);
  EXPECT_EQ(s.displayVersion, dayInSeconds(2024, 1, 15));
  EXPECT_EQ(s.displaySize, 0x1234u);
  EXPECT_EQ(s.voiceVersion, dayInSeconds(2023, 12, 31));
  EXPECT_EQ(s.voiceSize, 0x56789u);
  EXPECT_EQ(s.radarVersion, dayInSeconds(2020, 2, 29));
  EXPECT_EQ(s.radarSize, 0x800u);
  EXPECT_EQ(s.gpsVersion, dayInSeconds(2025, 6, 1));
  EXPECT_EQ(s.gpsSize, 0x9ABCDEu);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine_.clientAreas)), "Someone");
  EXPECT_EQ(machine_.clientAreas[49], 0) << "the rest of the 50-byte name area";
  EXPECT_EQ(machine_.clientAreas[50], 0) << "client area 1 is cleared before the name goes in";
  EXPECT_EQ(machine_.clientAreas[KR_CLIENT_AREA_SIZE], 0xFF) << "client area 2 is not the card's";
  EXPECT_EQ(session_.connected, 1);
  EXPECT_EQ(session_.root, card_.path().u16string() + kr::platform::kPathSeparator);
}

TEST_F(AitSession, RegionalModelsBecomeTheCommonOne) {
  struct Case {
    const char* stored;
    const char* read;
  };
  // The first eight codes are replaced. The last three must come through unchanged: a near miss,
  // the common code itself, and a lower-case spelling, which shows that case matters.
  const Case cases[] = {{"RDJ1", "RGGP"}, {"RDJA", "RGGP"}, {"RDSC", "RGGP"}, {"RDCH", "RGGP"},
                        {"RDUK", "RGGP"}, {"RDJP", "RGGP"}, {"RDAS", "RGGP"}, {"RDUS", "RGGP"},
                        {"RDJ2", "RDJ2"}, {"RGGP", "RGGP"}, {"rduk", "rduk"}};
  for (const Case& c : cases) {
    kr::sim::AitInfo info = sampleInfo();
    info.modelCode = c.stored;
    KR_Ait_readInfo(kr::sim::encodeAitInfo(info), &machine_);
    EXPECT_EQ(kr::package::modelCodeText(machine_.mainSetting.modelCode), c.read) << c.stored;
  }
}

TEST_F(AitSession, DatesBecomeTheDaysAtMidnight) {
  struct Case {
    std::uint32_t date;
    std::uint32_t version;
  };
  // Dates are decimal year, month and day digits. 2106-02-07 is day 49710, and 49710 * 86400 =
  // 4294944000 still fits 32 bits, while the next midnight would not. Date 0 gives version 0, the
  // same as 1970-01-01.
  const Case cases[] = {
      {19700101, 0},
      {19700102, 86400},
      {20000229, dayInSeconds(2000, 2, 29)},
      {21060207, dayInSeconds(2106, 2, 7)},
      {20241231, dayInSeconds(2024, 12, 31)},
      {0, 0},
  };
  for (const Case& c : cases) {
    kr::sim::AitInfo info = sampleInfo();
    info.gpsDate = c.date;
    KR_Ait_readInfo(kr::sim::encodeAitInfo(info), &machine_);
    EXPECT_EQ(machine_.mainSetting.gpsVersion, c.version) << c.date;
  }
}

TEST_F(AitSession, ShortOrUnmarkedFileLeavesWhatItDoesNotHold) {
  const std::vector<std::uint8_t> whole = kr::sim::encodeAitInfo(sampleInfo());
  struct Case {
    const char* name;
    std::size_t length;
    bool marked;
    bool modelRead, gpsSizeRead, nameRead;
  };
  // The GPS size ends at byte 44, where the name starts. With 42 bytes only part of the size is
  // there, and the old value must stay whole instead of taking the bytes that arrived.
  const Case cases[] = {
      {"whole", whole.size(), true, true, true, true},
      {"cut inside the GPS size", 42, true, true, false, false},
      {"cut after the GPS size", 44, true, true, true, false},
      {"magic only", 4, true, false, false, false},
      {"cut inside the magic", 3, true, false, false, false},
      {"empty", 0, true, false, false, false},
      {"unmarked", whole.size(), false, false, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length));
    // Flipping one bit of the first byte spoils the magic and keeps the full length, so the
    // refusal cannot come from the size.
    if (!c.marked) bytes[0] ^= 1;
    // Set again for each case, since machine_ still holds what the previous case read.
    machine_.mainSetting.modelCode = code("OLD1");
    machine_.mainSetting.gpsSize = 77;
    std::memset(machine_.clientAreas, 0, KR_CLIENT_AREA_SIZE);
    KR_Ait_readInfo(bytes, &machine_);
    EXPECT_EQ(machine_.mainSetting.modelCode, c.modelRead ? code("RDX7") : code("OLD1")) << c.name;
    EXPECT_EQ(machine_.mainSetting.gpsSize, c.gpsSizeRead ? 0x9ABCDEu : 77u) << c.name;
    EXPECT_EQ(machine_.clientAreas[0], c.nameRead ? 'S' : 0) << c.name;
  }
}

TEST_F(AitSession, NameCutShortKeepsTheBytesThatArrived) {
  std::vector<std::uint8_t> bytes = kr::sim::encodeAitInfo(sampleInfo());
  // 44 bytes come before the name, so three of its letters remain: "Som".
  bytes.resize(44 + 3);
  std::memset(machine_.clientAreas, 0x55, KR_CLIENT_AREA_SIZE);
  KR_Ait_readInfo(bytes, &machine_);
  // The length is given because no terminator follows the cut name; the fourth byte must still be
  // the 0x55 filler.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine_.clientAreas), 4), "Som\x55");
}

TEST_F(AitSession, CardWithoutInfoStillOpensAndKeepsTheRecord) {
  machine_.mainSetting.gpsVersion = 1234;
  machine_.clientAreas[0] = 'X';
  ASSERT_EQ(KR_Ait_open(card_.path().u16string().c_str(), &session_), 1);
  EXPECT_EQ(machine_.mainSetting.gpsVersion, 1234u);
  EXPECT_EQ(machine_.mainSetting.layoutKind, 3u);
  // The name is cleared even when there is no info.bin to replace it, unlike the GPS version,
  // which keeps its old value.
  EXPECT_EQ(machine_.clientAreas[0], 0);
}

TEST_F(AitSession, RootKeepsOneSeparatorAndALongOneIsRefused) {
  ASSERT_EQ(KR_Ait_open((card_.path().u16string() + u"/").c_str(), &session_), 1);
  EXPECT_EQ(session_.root, card_.path().u16string() + u"/");
  // The leading slash, KR_AIT_ROOT_MAX - 2 letters and the separator that the open adds make
  // exactly KR_AIT_ROOT_MAX characters; one more letter is refused.
  const std::u16string longest(KR_AIT_ROOT_MAX - 2, u'a');  // with "/" before and after: the most
  EXPECT_EQ(KR_Ait_open((u"/" + longest).c_str(), &session_), 1);
  EXPECT_EQ(KR_Ait_open((u"/" + longest + u"b").c_str(), &session_), 0) << "a cut root names another folder";
  EXPECT_EQ(KR_Ait_open(u"", &session_), 0);
  EXPECT_EQ(KR_Ait_open(nullptr, &session_), 0);
}

TEST_F(AitSession, PresentWhileInfoBinLiesInTheRoot) {
  ASSERT_TRUE(kr::sim::writeAitCard(card_.path(), sampleInfo()));
  ASSERT_EQ(KR_Ait_open(card_.path().u16string().c_str(), &session_), 1);
  EXPECT_EQ(KR_Ait_checkPresence(&session_), 1);
  fs::remove(card_.file("info.bin"));
  EXPECT_EQ(KR_Ait_checkPresence(&session_), 0);
  fs::create_directory(card_.file("info.bin"));
  EXPECT_EQ(KR_Ait_checkPresence(&session_), 0) << "a folder of that name is no card";
}

TEST(AitFlashSize, BlockCountsGiveTheCardLessItsReserve) {
  struct Case {
    std::int64_t blocks;
    std::optional<std::uint32_t> flashSize;
  };
  // The size is blocks * 512 - 0x20000, the reserve being 0x100 blocks. So 0x100 blocks give a
  // valid size of 0, but 0xFF give none. 0x8000FF blocks give 0xFFFFFE00, the largest result, and
  // 0x800100 would give 0x100000000, just past 32 bits. INT64_MAX would overflow in the
  // multiplication itself, so the range has to be checked before it.
  const Case cases[] = {
      {0x100000, 0x1FFE0000u},   {0x100, 0u},
      {0xFF, std::nullopt},      {0, std::nullopt},
      {-1, std::nullopt},        {INT32_MIN, std::nullopt},
      {0x8000FF, 0xFFFFFE00u},   {0x800100, std::nullopt},
      {INT32_MAX, std::nullopt}, {INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kr::ait::flashSizeOfBlocks(c.blocks), c.flashSize) << c.blocks;
}

}  // namespace

// The HID update run's order, erases, log lines and progress, with plans made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "device/hid/link.h"
#include "device/hid/update.h"
#include "foundation/log.h"
#include "memory_package.h"
#include "sim_hid_fixture.h"

namespace {

using kr::test::MemoryPackage;

// The log sink is a plain function pointer with no test object behind it, so the running test's
// vector is reached through this global. It is null between tests, and collect() then drops the
// line.
std::vector<std::string>* gLines = nullptr;

// Joins file, function and text with single spaces and leaves the numeric arguments out, so the
// expected log lines don't depend on source positions.
void collect(void*, const char* file, int, const char* function, int, int, const char* text) {
  if (gLines != nullptr) gLines->push_back(std::string(file) + " " + function + " " + text);
}

class WriteDkr : public SimHidTest {
 protected:
  void SetUp() override {
    placeMainSetting(KR_HID_SECOND_MAP, sampleRecord(kr::package::modelCodeWord("V701")));
    session_ = connect();
    ASSERT_NE(session_, nullptr);
    ProgramEntry& e = package_.addEntry("V701", 1, 0x1100);
    (void)e;
    MemoryPackage::fill(package_->bootImage, 0x300, 9, 0);
    block(voice_, 0x1234, 1);
    block(gps_, 0x2100, 2);
    block(radar_, 0x80, 3);
    block(tool_, 0x400, 4);
    block(display_, 0x200, 5);
    block(resources_, 0x1001, 6);
    plan_.writeBoot = 1;
    plan_.writeProgram = 1;
    plan_.resetSettings = 1;
    MainSetting& r = plan_.newSetting;
    r = machine_->mainSetting;
    r.layoutKind = 1;
    plan_.fixedLayout = 0;
    r.settingsAddress = 0x19000;
    r.settingsSize = 0x1000;
    r.serverAddress = 0x21000;
    r.serverSize = 0x2000;
    r.resourceAddress = 0x23000;
    r.voiceAddress = 0x25000;
    r.toolAddress = 0x27000;
    r.displayAddress = 0x28000;
    r.trackAddress = 0x29000;
    r.trackSize = 0x1000;
    r.radarAddress = 0x2A000;
    r.gpsAddress = 0x2B000;
    plan_.boot = package_->bootImage;
    plan_.program = DataBlob{entry().image, entry().imageSize, 0};
    plan_.voice = blob(voice_);
    plan_.gps = blob(gps_);
    plan_.radarMute = blob(radar_);
    plan_.tool = blob(tool_);
    plan_.display = blob(display_);
    plan_.resources = blob(resources_);
    gLines = &lines_;
    previous_ = KR_Log_sink.exchange(collect);
  }
  void TearDown() override {
    KR_Log_sink.store(previous_);
    gLines = nullptr;
  }

  // Byte i is seed * 31 + i, cut to 8 bits: seed 3 starts with 93, 94, 95. Different seeds give
  // the blocks different contents.
  static void block(std::vector<std::uint8_t>& b, std::size_t size, std::uint8_t seed) {
    b.resize(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i);
  }
  // The blob borrows the vector's memory. After a block is resized, its blob has to be made again,
  // as the radar-mute test does.
  static DataBlob blob(std::vector<std::uint8_t>& b) {
    return DataBlob{b.data(), static_cast<std::uint32_t>(b.size()), 0};
  }
  ProgramEntry& entry() { return *static_cast<ProgramEntry*>(KR_List_get(package_->programEntries, 0)); }

  // Writes and erases after the connect, as "write 1E000" / "erase 19000".
  std::vector<std::string> transfers(std::size_t from) const {
    // Takes the command list from index `from` onwards, so a test that notes the list's length
    // first sees just its own run.
    std::vector<std::string> out;
    const auto& commands = device_.commands();
    for (std::size_t i = from; i < commands.size(); ++i) {
      char text[32];
      if (commands[i].code == HID_CMD_WRITE) {
        // A write command counts its address in 256-byte pages, an erase command in 4096-byte
        // sectors. Thus w1 = 0x1E0 is printed as "write 1E000" and w1 = 0x19 as "erase 19000".
        std::snprintf(text, sizeof text, "write %X", commands[i].w1 * 256);
      } else if (commands[i].code == HID_CMD_ERASE) {
        std::snprintf(text, sizeof text, "erase %X", commands[i].w1 * 4096);
      } else if (commands[i].code == HID_CMD_FINISH) {
        std::snprintf(text, sizeof text, "finish");
      } else {
        // Other commands are left out, so the lists compare only what changes the flash and the
        // closing finish.
        continue;
      }
      out.push_back(text);
    }
    return out;
  }

  // Client areas as the information read left them.
  std::vector<std::uint8_t> nameTheDevice() {
    // Gives the start of the client areas and the area after it different contents, and returns a
    // copy of the whole. The run re-reads machine_->clientAreas, so the copy is what the result
    // can be compared with.
    std::memcpy(machine_->clientAreas, "Owner", 5);
    std::memset(machine_->clientAreas + KR_CLIENT_AREA_SIZE, 0x44, KR_CLIENT_AREA_SIZE);
    return {machine_->clientAreas, machine_->clientAreas + KR_CLIENT_AREAS_SIZE};
  }

  // A run into a map whose client sector holds what an earlier program left there.
  std::vector<std::string> runIntoTheMap(const FlashMapPlaces& map) {
    // With 0x5A all over the target sector, the areas read back after the run can match only if
    // this run wrote them there.
    std::fill_n(device_.flash().begin() + map.clientId, 0x1000, 0x5A);
    const std::size_t from = device_.commands().size();
    EXPECT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
    return transfers(from);
  }

  MachineHid* session_ = nullptr;
  MemoryPackage package_;
  UpdatePlan plan_{};
  std::vector<std::uint8_t> voice_, gps_, radar_, tool_, display_, resources_;
  std::vector<std::string> lines_;
  KR_LogSink previous_ = nullptr;
};

// The record and the data regions come first, then the program flag and program, and the boot
// block at 0 last of the writes. The settings sector is erased twice: at the start, and again
// because resetSettings is set. No client-name write to 0x1F000 appears, as the device already
// uses the target map.
TEST_F(WriteDkr, FullRunOnTheSecondMapKeepsTheFixedOrder) {
  const std::size_t from = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
  // One erase packet per region: settings, server data, track; the settings reset at the end.
  const std::vector<std::string> expected = {"erase 19000", "write 1E000", "erase 21000", "erase 29000",
                                             "write 23000", "write 2B000", "write 25000", "write 2A000",
                                             "write 27000", "write 28000", "write 8000",  "write 9000",
                                             "write 0",     "erase 19000", "finish"};
  EXPECT_EQ(transfers(from), expected);
  const std::vector<std::string> logs = {
      "KR_MachineHid KR_MachineHid_writeDkr write main setting[0x1E000]",
      "KR_MachineHid KR_MachineHid_writeDkr reset server data[0x21000][0x2000]",
      "KR_MachineHid KR_MachineHid_writeDkr reset track data[0x29000][0x1000]",
      "KR_MachineHid KR_MachineHid_writeDkr write gps data[0x2B000][0x2100]",
      "KR_MachineHid KR_MachineHid_writeDkr write voice data[0x25000][0x1234]",
      "KR_MachineHid KR_MachineHid_writeDkr write radar mute data[0x2A000][0x80]",
      "KR_MachineHid KR_MachineHid_writeDkr write update tool data[0x27000][0x400]",
      "KR_MachineHid KR_MachineHid_writeDkr write display data data[0x28000][0x200]",
      "KR_MachineHid KR_MachineHid_writeProgram write app flag data[0x8000][0xC]",
      "KR_MachineHid KR_MachineHid_writeProgram write app data[0x9000][0x1100]",
      "KR_MachineHid KR_MachineHid_writeBoot write boot data[0x0][0x300]",
      "KR_MachineHid KR_MachineHid_writeDkr reset setting data[0x19000][0x1000]",
  };
  // The log doesn't mirror the transfers one for one: the first settings erase and the resource
  // write at 0x23000 leave no line here.
  EXPECT_EQ(lines_, logs);
  // Every block but the resources in 256-byte units (0x1234 -> 0x1300), the resources (0x1001) in
  // 4096-byte ones.
  EXPECT_EQ(machine_->progress.total, 0x300u + 0x1100 + 0x1300 + 0x100 + 0x400 + 0x2100 + 0x200 + 0x2000);
  EXPECT_EQ(machine_->progress.mode, KR_PROGRESS_MODE_RUN);
  EXPECT_EQ(machine_->progress.lastValue, KR_PROGRESS_FULL);
}

TEST_F(WriteDkr, FixedLayoutErasesBothMainSettingSectorsAndWritesNoRecord) {
  plan_.fixedLayout = 1;
  plan_.resources = DataBlob{};
  const std::size_t from = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
  const auto got = transfers(from);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "erase 16000");
  EXPECT_EQ(got[1], "erase 1E000");
  EXPECT_EQ(got[2], "write 2B000");  // straight to the GPS data
  for (const std::string& line : lines_) EXPECT_EQ(line.find("main setting"), std::string::npos) << line;
}

TEST_F(WriteDkr, FixedLayoutResetsTheOldMapsSettingsAndKeepsTheRadarMuteData) {
  // A second-map entry planned with the fixed map: the radar-mute region covers 0x19000.
  plan_.fixedLayout = 1;
  plan_.resources = plan_.tool = plan_.display = DataBlob{};
  MainSetting& r = plan_.newSetting;
  r.settingsAddress = KR_OLD_MAP_SETTINGS;
  r.radarAddress = KR_OLD_MAP_RADAR;
  r.voiceAddress = KR_OLD_MAP_VOICE;
  r.gpsAddress = KR_OLD_MAP_GPS;
  block(radar_, 0x4000, 3);
  plan_.radarMute = blob(radar_);
  const std::size_t from = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
  const auto got = transfers(from);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.end()[-2], "erase 11000");
  EXPECT_EQ(std::count(got.begin(), got.end(), "erase 19000"), 0);
  EXPECT_TRUE(std::equal(radar_.begin(), radar_.end(), device_.flash().begin() + KR_OLD_MAP_RADAR));
  EXPECT_EQ(lines_.back(), "KR_MachineHid KR_MachineHid_writeDkr reset setting data[0x11000][0x1000]");
}

TEST_F(WriteDkr, MovingToTheFirstMapTakesTheClientNameAlongAndDropsTheOldRecord) {
  MainSetting& r = plan_.newSetting;
  r.layoutKind = 0;
  plan_.fixedLayout = 0;
  r.settingsAddress = KR_HID_FIRST_MAP.settings;
  plan_.resetSettings = 0;
  const std::vector<std::uint8_t> areas = nameTheDevice();
  const auto got = runIntoTheMap(KR_HID_FIRST_MAP);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[1], "write 18000") << "the name is in the new map before a record there names it";
  EXPECT_EQ(got[2], "write 16000");
  EXPECT_EQ(got[3], "erase 1E000") << "the old record goes only after the new one is written";
  // The re-read at the end of the run finds the new record and the device's name.
  EXPECT_EQ(session_->currentMap, FlashMap::kFirst);
  EXPECT_EQ(machine_->mainSetting.layoutKind, 0);
  EXPECT_EQ(machine_->mainSetting.settingsAddress, KR_HID_FIRST_MAP.settings);
  EXPECT_TRUE(std::equal(areas.begin(), areas.end(), machine_->clientAreas));

  // A device already on the first map keeps whatever lies at 0x1E000: its own data regions.
  const std::size_t again = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
  const auto second = transfers(again);
  EXPECT_EQ(std::count(second.begin(), second.end(), "erase 1E000"), 0);
  EXPECT_EQ(std::count(second.begin(), second.end(), "write 18000"), 0);
}

TEST_F(WriteDkr, MovingToTheSecondMapTakesTheClientNameAlong) {
  // A device without a record is read in the first map's places and planned into the second.
  session_->currentMap = FlashMap::kFixed;
  const std::vector<std::uint8_t> areas = nameTheDevice();
  const auto got = runIntoTheMap(KR_HID_SECOND_MAP);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1], "write 1F000") << "the name is in the new map before a record there names it";
  EXPECT_EQ(got[2], "write 1E000");
  // 0x1E000 is where the new record has just been written, so the removal step for an old record
  // must not run here.
  EXPECT_EQ(std::count(got.begin(), got.end(), "erase 1E000"), 0);
  EXPECT_TRUE(std::equal(areas.begin(), areas.end(), machine_->clientAreas));
}

// Setting currentMap to the first map while the plan names the second forces a client-name move.
// The refused write is still in the command list, so "write 1F000" is the last entry, and the
// record write to 0x1E000 that would follow is missing.
TEST_F(WriteDkr, FailedClientNameMoveEndsTheRunAsAFailedMainSetting) {
  session_->currentMap = FlashMap::kFirst;
  const std::size_t from = device_.commands().size();
  // Erase of the settings, then the client-name write, which fails: no record names the new map.
  device_.injectFault(kr::sim::HidFault::badStatus, 1);
  EXPECT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), KR_WRITE_MAIN_SETTING_FAILED);
  EXPECT_EQ(transfers(from), (std::vector<std::string>{"erase 19000", "write 1F000"}))
      << "nothing after the failed step";
}

TEST_F(WriteDkr, ModemPartIsWrittenOnlyWithItsMagic) {
  for (std::uint32_t magic : {0u, KR_RECORD_MAGIC}) {
    plan_.modem = ModemSetting{};
    plan_.modem.magic = magic;
    // The name is filled in for both turns, so the magic alone decides whether the part is
    // written.
    plan_.modem.companyName[0] = 'K';
    ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
    ModemSetting read{};
    const int found =
        KR_Record_readModemSetting(std::span(device_.flash()).subspan(KR_HID_SECOND_MAP.modem, 256), &read);
    if (magic == KR_RECORD_MAGIC) {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(read.companyName[0], 'K');
    } else {
      // 0xFF is what erased flash reads as: the sector was erased for the record and this part of
      // it left alone.
      EXPECT_TRUE(std::all_of(device_.flash().begin() + KR_HID_SECOND_MAP.modem,
                              device_.flash().begin() + KR_HID_SECOND_MAP.modem + KR_MODEM_SETTING_SIZE,
                              [](std::uint8_t b) { return b == 0xFF; }));
    }
  }
}

// Erases work on whole 4096-byte sectors. Starting at 0x21000 for a region at 0x21100 would also
// wipe the 0x100 bytes before it, so the erase is skipped and the run still succeeds.
TEST_F(WriteDkr, UnalignedServerRegionIsLoggedButNotErased) {
  plan_.newSetting.serverAddress = 0x21100;
  const std::size_t from = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
  const auto got = transfers(from);
  EXPECT_EQ(std::count(got.begin(), got.end(), "erase 21000"), 0);
  EXPECT_NE(std::find(lines_.begin(), lines_.end(),
                      "KR_MachineHid KR_MachineHid_writeDkr reset server data[0x21100][0x2000]"),
            lines_.end());
}

TEST_F(WriteDkr, ProgramHeldButNotChosenStillCountsAndTheBarEndsFull) {
  plan_.writeProgram = 0;
  std::vector<std::uint32_t> values;
  machine_->progress.callbackUser = &values;
  // A lambda without captures is needed for the plain function pointer, so the vector travels
  // through callbackUser.
  machine_->progress.callback = [](void* user, UpdateProgress*, int event, std::uint32_t value,
                                   std::uint64_t) {
    if (event == KR_PROGRESS_EVENT_STEP) static_cast<std::vector<std::uint32_t>*>(user)->push_back(value);
  };
  const std::size_t from = device_.commands().size();
  ASSERT_EQ(KR_MachineHid_writeDkr(session_, package_.get(), &plan_), 0);
  // The sum is 0x6F00, the same as in the full run, although the 0x1100 bytes of the program are
  // never sent. The steps alone therefore stay short of full, and the end of the run has to bring
  // the bar there.
  EXPECT_EQ(machine_->progress.total, 0x300u + 0x1100 + 0x1300 + 0x100 + 0x400 + 0x2100 + 0x200 + 0x2000);
  const auto got = transfers(from);
  EXPECT_EQ(std::count(got.begin(), got.end(), "write 9000"), 0);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back(), KR_PROGRESS_FULL);
  EXPECT_LT(values.end()[-2], KR_PROGRESS_FULL);
}

}  // namespace

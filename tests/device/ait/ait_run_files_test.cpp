// The AIT run's data files and the tool's start-up sizes, on real files in a private temporary
// folder: which file each block goes to, plain bytes from scrambled blocks, the progress they
// move, the codes of the files that cannot be made, and "DiskInfo.ini" with "CodeRes" read into
// the record. The DownloadTool itself is not started here (ait_tool_test.cpp starts it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "device/ait/firmware.h"
#include "device/ait/update.h"
#include "device/plan.h"
#include "loopback_server.h"
#include "own_temp_folder.h"
#include "package/cipher.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
  return b;
}

Bytes scrambled(Bytes plain) {
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(plain.data(), plain.size());
  return plain;
}

DataBlob blob(Bytes& bytes, bool isScrambled = false) {
  return DataBlob{bytes.data(), static_cast<std::uint32_t>(bytes.size()), isScrambled ? 1u : 0u};
}

Bytes readBytes(const fs::path& file) {
  const std::string s = kr::test::readFile(file);
  return Bytes(s.begin(), s.end());
}

std::uint32_t lastProgressValue = 0;
void recordProgress(void*, UpdateProgress*, int, std::uint32_t value, std::uint64_t) {
  lastProgressValue = value;
}

class AitRunFiles : public testing::Test {
 protected:
  AitRunFiles() {
    machine_.progress.owner = &machine_;
    machine_.progress.callback = recordProgress;
    session_.owner = &machine_;
    session_.root = card_.path().u16string() + u"/";
    tool_ = temp_.file("AITTool");
    fs::create_directories(tool_ / "CodeRes");
    session_.toolFolder = tool_.u16string() + u"/";
    plan_ = UpdatePlan{};
    plan_.resources = blob(resources_);
    plan_.writeDisplay = 1;
    plan_.display = blob(displayScrambled_, true);
    plan_.writeVoice = 1;
    plan_.voice = blob(voice_);
    plan_.writeGps = 1;
    plan_.gps = blob(gpsScrambled_, true);
  }

  fs::path code(const char* name) const { return tool_ / "CodeRes" / name; }

  kr::test::OwnTempFolder temp_;
  kr::test::ScratchDir card_;
  fs::path tool_;
  Machine machine_{};
  MachineAit session_;
  Bytes resources_ = pattern(0x2800, 1);
  Bytes display_ = pattern(0x1789, 2);
  Bytes displayScrambled_ = scrambled(display_);
  Bytes voice_ = pattern(0x3001, 3);
  Bytes gps_ = pattern(0x4444, 4);
  Bytes gpsScrambled_ = scrambled(gps_);
  UpdatePlan plan_;
};

// Without the tool's window the card cannot be written: the files are there, the run ends -3.
TEST_F(AitRunFiles, EveryBlockGoesPlainIntoItsFile) {
  EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), KR_AIT_RUN_TOOL_DID_NOT_WRITE);
  EXPECT_EQ(readBytes(code("RadarUpdate.dat")), resources_);
  EXPECT_EQ(readBytes(code("Photo.dat")), display_) << "scrambled data is descrambled first";
  EXPECT_EQ(readBytes(code("Voice.dat")), voice_);
  EXPECT_EQ(readBytes(code("ComPort.dat")), gps_);
  EXPECT_EQ(plan_.display.data, displayScrambled_.data());
  EXPECT_EQ(Bytes(plan_.display.data, plan_.display.data + plan_.display.size), scrambled(display_))
      << "the plan's block is left as it was";
  EXPECT_EQ(machine_.progress.position, resources_.size() + display_.size() + voice_.size() + gps_.size());
}

TEST_F(AitRunFiles, OptionsAndEmptyBlocksChooseTheFiles) {
  struct Case {
    const char* name;
    void (*edit)(UpdatePlan&);
    bool resources, display, voice, gps;
  };
  const Case cases[] = {
      {"all", [](UpdatePlan&) {}, true, true, true, true},
      {"no display option", [](UpdatePlan& p) { p.writeDisplay = 0; }, true, false, true, true},
      {"no voice option", [](UpdatePlan& p) { p.writeVoice = 0; }, true, true, false, true},
      {"no GPS option", [](UpdatePlan& p) { p.writeGps = 0; }, true, true, true, false},
      {"no resources", [](UpdatePlan& p) { p.resources = DataBlob{}; }, false, true, true, true},
      {"empty voice", [](UpdatePlan& p) { p.voice.size = 0; }, true, true, false, true},
  };
  for (const Case& c : cases) {
    for (const char* name : {"RadarUpdate.dat", "Photo.dat", "Voice.dat", "ComPort.dat"})
      fs::remove(code(name));
    UpdatePlan plan = plan_;
    c.edit(plan);
    EXPECT_EQ(KR_Ait_runUpdate(&plan, &session_), KR_AIT_RUN_TOOL_DID_NOT_WRITE) << c.name;
    EXPECT_EQ(fs::exists(code("RadarUpdate.dat")), c.resources) << c.name;
    EXPECT_EQ(fs::exists(code("Photo.dat")), c.display) << c.name;
    EXPECT_EQ(fs::exists(code("Voice.dat")), c.voice) << c.name;
    EXPECT_EQ(fs::exists(code("ComPort.dat")), c.gps) << c.name;
  }
}

// A file that cannot be made ends the run with its step's code, and nothing after it is written.
TEST_F(AitRunFiles, FileThatCannotBeMadeGivesItsCode) {
  struct Case {
    const char* blocked;
    int result;
    const char* notWritten;
  };
  const Case cases[] = {
      {"RadarUpdate.dat", KR_AIT_RUN_NO_PLAN_OR_DATA_FILE, "Photo.dat"},
      {"Photo.dat", KR_AIT_RUN_NO_PLAN_OR_DATA_FILE, "Voice.dat"},
      {"Voice.dat", KR_AIT_RUN_VOICE_OR_GPS_FILE, "ComPort.dat"},
      {"ComPort.dat", KR_AIT_RUN_VOICE_OR_GPS_FILE, nullptr},
  };
  for (const Case& c : cases) {
    fs::remove_all(tool_ / "CodeRes");
    fs::create_directories(code(c.blocked));  // a folder where the file should go
    EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), c.result) << c.blocked;
    if (c.notWritten != nullptr) {
      EXPECT_FALSE(fs::exists(code(c.notWritten))) << c.blocked;
    }
  }
}

// A link in the place of a data file, or of the card's old output, never carries a write or a
// removal out of its folder: a data file's step fails with its code, the old output goes itself.
TEST_F(AitRunFiles, LinksAreNeverWrittenThrough) {
  kr::test::ScratchDir elsewhere;
  struct Case {
    const char* linked;
    int result;
  };
  const Case cases[] = {
      {"RadarUpdate.dat", KR_AIT_RUN_NO_PLAN_OR_DATA_FILE},
      {"Photo.dat", KR_AIT_RUN_NO_PLAN_OR_DATA_FILE},
      {"Voice.dat", KR_AIT_RUN_VOICE_OR_GPS_FILE},
      {"ComPort.dat", KR_AIT_RUN_VOICE_OR_GPS_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linked);
    fs::remove_all(tool_ / "CodeRes");
    fs::create_directories(tool_ / "CodeRes");
    kr::test::writeFile(elsewhere.file(c.linked), "outside");
    fs::create_symlink(elsewhere.file(c.linked), code(c.linked));
    EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), c.result);
    EXPECT_EQ(kr::test::readFile(elsewhere.file(c.linked)), "outside");
  }
  fs::remove_all(tool_ / "CodeRes");
  fs::create_directories(tool_ / "CodeRes");
  kr::test::writeFile(elsewhere.file("output.bin"), "outside");
  fs::create_symlink(elsewhere.file("output.bin"), card_.file("SD_UpdateDV.bin"));
  EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), KR_AIT_RUN_TOOL_DID_NOT_WRITE);
  EXPECT_FALSE(fs::is_symlink(card_.file("SD_UpdateDV.bin")));
  EXPECT_EQ(kr::test::readFile(elsewhere.file("output.bin")), "outside");
}

TEST_F(AitRunFiles, NoPlanOrNoToolFolderIsMinusOne) {
  EXPECT_EQ(KR_Ait_runUpdate(nullptr, &session_), KR_AIT_RUN_NO_PLAN_OR_DATA_FILE);
  session_.toolFolder.clear();
  EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), KR_AIT_RUN_NO_PLAN_OR_DATA_FILE)
      << "no tool folder: nothing may land in the current folder";
}

// An old output file must not pass for the tool's work: it is removed before the tool is asked.
TEST_F(AitRunFiles, OldOutputIsRemovedFirst) {
  kr::test::writeFile(card_.file("SD_UpdateDV.bin"), "old");
  EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), KR_AIT_RUN_TOOL_DID_NOT_WRITE);
  EXPECT_FALSE(fs::exists(card_.file("SD_UpdateDV.bin")));
  fs::create_directory(card_.file("SD_UpdateDV.bin"));
  kr::test::writeFile(card_.file("SD_UpdateDV.bin") / "inside", "x");
  EXPECT_EQ(KR_Ait_runUpdate(&plan_, &session_), KR_AIT_RUN_TOOL_DID_NOT_WRITE);
}

class AitToolSizes : public testing::Test {
 protected:
  AitToolSizes() {
    session_.owner = &machine_;
    tool_ = temp_.file("AITTool");
    fs::create_directories(tool_ / "CodeRes" / "sub");
    kr::test::writeFile(tool_ / "CodeRes" / "a.bin", std::string(300, 'a'));
    kr::test::writeFile(tool_ / "CodeRes" / "b.bin", std::string(5000, 'b'));
    kr::test::writeFile(tool_ / "CodeRes" / "sub" / "c.bin", std::string(77, 'c'));
    // The tool counts as running already, so that only the sizes are read.
    session_.toolWindow = 1;
  }
  ~AitToolSizes() override { session_.toolWindow = 0; }

  int start(const std::string& ini) {
    kr::test::writeFile(tool_ / "DiskInfo.ini", ini);
    return KR_Ait_startTool(tool_.u16string().c_str(), &session_);
  }

  kr::test::OwnTempFolder temp_;
  fs::path tool_;
  Machine machine_{};
  MachineAit session_;
};

TEST_F(AitToolSizes, FlashSizeFromTheIniAndDataStartFromTheCodeFiles) {
  struct Case {
    const char* ini;
    int started;
    std::uint32_t flashSize;
  };
  const Case cases[] = {
      {"[Part_0]\nSize=0x100000\n", 1, 0x1FFE0000},
      {"[part_0]\r\nsize=2097152\r\n", 1, 0x3FFE0000},
      {"[Part_0]\nSize=256\n", 1, 0},
      // One block count however it is spelt: 353 blocks are 49664 bytes past the reserve.
      {"[Part_0]\nSize=353\n", 1, 49664},
      {"[Part_0]\nSize=0x161\n", 1, 49664},
      {"[Part_0]\nSize=0x0161\n", 1, 49664},
      {"[Part_0]\nSize=0x000000161\n", 1, 49664},
      {"[Part_0]\nSize=0x1000000000\n", 0, 0},  // past 32 bits of blocks
      {"[Part_0]\nSize=0xFFFFFFFF\n", 0, 0},    // negative
      {"[Part_0]\nSize=0xFF\n", 0, 0},          // less than the reserve
      {"[Part_0]\nSize=0x00800100\n", 0, 0},    // past 32 bits
      {"[Part_1]\nSize=0x100000\n", 0, 0},
      {"[Part_0]\nLength=0x100000\n", 0, 0},
  };
  for (const Case& c : cases) {
    machine_.mainSetting = MainSetting{};
    EXPECT_EQ(start(c.ini), c.started) << c.ini;
    EXPECT_EQ(machine_.mainSetting.flashSize, c.flashSize) << c.ini;
    EXPECT_EQ(machine_.mainSetting.dataStart, c.started != 0 ? 5300u : 0u)
        << "only the files directly in CodeRes";
    EXPECT_EQ(machine_.mainSetting.usedEnd, machine_.mainSetting.dataStart);
  }
}

TEST_F(AitToolSizes, OnlyAnUnpackedToolInThePrivateFolderIsTaken) {
  kr::test::writeFile(tool_ / "DiskInfo.ini", "[Part_0]\nSize=0x100000\n");
  kr::test::ScratchDir elsewhere;
  fs::copy(tool_, elsewhere.path(), fs::copy_options::recursive);
  const std::u16string privateRoot = temp_.file("").u16string();
  const std::u16string cases[] = {
      u"",
      elsewhere.path().u16string(),
      privateRoot,
      privateRoot + u"AITTool/../AITTool",
      privateRoot + u"missing",
  };
  for (const std::u16string& folder : cases) {
    EXPECT_EQ(KR_Ait_startTool(folder.c_str(), &session_), 0) << fs::path(folder);
  }
  fs::remove_all(tool_ / "CodeRes");
  EXPECT_EQ(KR_Ait_startTool(tool_.u16string().c_str(), &session_), 0) << "a tool without its CodeRes folder";
}

// The folders taken are deleted at exit with what is in them, and nothing else is.
TEST_F(AitToolSizes, TakenFoldersAreRemovedAtExit) {
  ASSERT_EQ(start("[Part_0]\nSize=0x100000\n"), 1);
  kr::test::writeFile(temp_.file("other.txt"), "stays");
  KR_Ait_removeToolFolders();
  EXPECT_FALSE(fs::exists(tool_));
  EXPECT_TRUE(fs::exists(temp_.file("other.txt")));
}

// The start's and exit's housekeeping only looks: with no Windows program running it starts no
// runner, so that no prefix is made for it.
TEST(AitHousekeeping, ClosingToolWindowsStartsNoRunner) {
  kr::test::ScratchDir home;
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  KR_Ait_closeToolWindows();
  EXPECT_TRUE(fs::is_empty(home.path()));
  if (before != nullptr) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace

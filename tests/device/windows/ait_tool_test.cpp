// The DownloadTool stand-in run under the Windows runner: started only when trusted or consented,
// its window found and hidden, the data files handed over and the card written within the three
// clicks, and the housekeeping that closes its windows. One tool per test, in turn with the other
// test programs (ToolWindowTurn); the clicks wait briefly here, the product's 2000 ms in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/ait/firmware.h"
#include "device/ait/update.h"
#include "device/plan.h"
#include "device/program_trust.h"
#include "foundation/digest.h"
#include "loopback_server.h"
#include "own_temp_folder.h"
#include "platform/foreign_windows.h"
#include "platform/windows_programs.h"
#include "scratch_dir.h"
#include "sim/ait_card.h"
#include "tool_window_turn.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kShortClickWaitMs = 400;

struct Consent {
  std::string allowed;  // the digest to allow; empty: refuse all
  std::vector<ProgramFacts> asked;
};

int answer(void* user, const ProgramFacts* facts, int* remember) {
  auto* consent = static_cast<Consent*>(user);
  consent->asked.push_back(*facts);
  *remember = 0;
  return !consent->allowed.empty() && facts->sha256 == consent->allowed ? 1 : 0;
}

std::string digestOf(const fs::path& file) {
  const auto digest = KR_Sha256_ofFile(file.u16string().c_str());
  return digest ? KR_Sha256_hex(*digest) : std::string();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  return out;
}

bool noToolWindow() {
  return kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE).empty();
}

class AitToolRun : public testing::Test {
 protected:
  void SetUp() override {
    // What another test program left is gone, as at the window's start.
    KR_Ait_closeToolWindows();
    ASSERT_TRUE(kr::test::waitUntil(noToolWindow));
    tool_ = temp_.file("AITTool");
    fs::create_directories(tool_ / "CodeRes");
    fs::copy_file(kr::sim::standInDownloadTool(), tool_ / "DownloadTool.exe");
    kr::test::writeFile(tool_ / "DiskInfo.ini", "[Part_0]\nSize=0x100000\n");
    kr::test::writeFile(tool_ / "CodeRes" / "Base.bin", "base");
    kr::sim::AitInfo info;
    info.modelCode = "RGGP";
    ASSERT_TRUE(kr::sim::writeAitCard(card_.path(), info));
    machine_ = KR_Machine_new();
    session_ = KR_Ait_new(machine_);
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(KR_Ait_open(card_.path().u16string().c_str(), session_), 1);
    session_->timings.clickWaitMs = kShortClickWaitMs;
    KR_Machine_setProgramConsent(machine_, answer, &consent_);
  }
  void TearDown() override {
    KR_Ait_free(session_);
    KR_Machine_free(machine_);
  }

  bool start() { return KR_Ait_startTool(tool_.u16string().c_str(), session_) == 1; }
  void scenario(int ignoredClicks) {
    kr::test::writeFile(tool_ / "standin.txt", "ignore-clicks=" + std::to_string(ignoredClicks) + "\n");
  }
  std::vector<std::string> clicks() const { return lines(kr::test::readFile(tool_ / "clicks.log")); }

  kr::test::ToolWindowTurn turn_;
  kr::test::OwnTempFolder temp_;
  kr::test::ScratchDir card_;
  fs::path tool_;
  Machine* machine_ = nullptr;
  MachineAit* session_ = nullptr;
  Consent consent_;
};

TEST_F(AitToolRun, UnlistedToolIsRefusedThenRunsWithConsent) {
  EXPECT_FALSE(start());
  EXPECT_EQ(KR_Ait_toolReady(session_), 0);
  ASSERT_EQ(consent_.asked.size(), 1u);
  EXPECT_EQ(consent_.asked[0].name, u"DownloadTool.exe");
  EXPECT_EQ(consent_.asked[0].size, fs::file_size(tool_ / "DownloadTool.exe"));
  EXPECT_TRUE(noToolWindow()) << "a refused tool never runs";

  consent_.allowed = digestOf(tool_ / "DownloadTool.exe");
  ASSERT_TRUE(start());
  EXPECT_EQ(KR_Ait_toolReady(session_), 1);
  EXPECT_EQ(kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE).size(), 1u);
  EXPECT_EQ(machine_->mainSetting.flashSize, 0x1FFE0000u);
  EXPECT_EQ(machine_->mainSetting.dataStart, 4u);
  // A tool that runs already is not started again.
  ASSERT_TRUE(start());
  EXPECT_EQ(consent_.asked.size(), 2u);
  EXPECT_EQ(kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE).size(), 1u);
}

// Up to three clicks: a tool that takes the third one has written the card; one that ignores all
// three has not. Every click is the whole posted sequence.
TEST_F(AitToolRun, CardIsWrittenWithinThreeClicks) {
  consent_.allowed = digestOf(tool_ / "DownloadTool.exe");
  ASSERT_TRUE(start());
  Bytes voice(3000, 0x5A);
  UpdatePlan plan{};
  plan.writeVoice = 1;
  plan.voice = DataBlob{voice.data(), static_cast<std::uint32_t>(voice.size()), 0};
  struct Case {
    int ignored;
    int result;
    std::size_t clicks;
  };
  const Case cases[] = {
      {0, KR_AIT_RUN_OK, 1},
      {2, KR_AIT_RUN_OK, 3},
      {3, KR_AIT_RUN_TOOL_DID_NOT_WRITE, 3},
  };
  for (const Case& c : cases) {
    fs::remove(tool_ / "clicks.log");
    scenario(c.ignored);
    EXPECT_EQ(KR_Ait_runUpdate(&plan, session_), c.result) << c.ignored;
    const std::vector<std::string> noted = clicks();
    EXPECT_EQ(noted.size(), c.clicks) << c.ignored;
    for (const std::string& line : noted) EXPECT_NE(line.find(" CMDU "), std::string::npos) << line;
    const auto files = kr::sim::readStandInOutput(card_.file("SD_UpdateDV.bin"));
    ASSERT_EQ(files.has_value(), c.result == KR_AIT_RUN_OK) << c.ignored;
    if (files) {
      EXPECT_EQ(files->at("Voice.dat"), voice);
      EXPECT_EQ(files->at("Base.bin"), Bytes({'b', 'a', 's', 'e'}));
    }
  }
}

// A DownloadTool that was running before (another run's, with other data files) is not taken for
// the one just started.
TEST_F(AitToolRun, ToolRunningBeforeTheStartIsNotDriven) {
  const fs::path stray = temp_.file("Stray");
  fs::create_directories(stray / "CodeRes");
  fs::copy_file(tool_ / "DownloadTool.exe", stray / "DownloadTool.exe");
  kr::test::writeFile(stray / "CodeRes" / "Base.bin", "stray");
  kr::platform::WindowsProgramStart other;
  other.program = (stray / "DownloadTool.exe").u16string();
  other.workingFolder = stray.u16string() + u"/";
  ASSERT_EQ(kr::platform::startWindowsProgram(other).failure, kr::platform::StartFailure::None);
  ASSERT_TRUE(kr::test::waitUntil([] { return !noToolWindow(); }));

  consent_.allowed = digestOf(tool_ / "DownloadTool.exe");
  ASSERT_TRUE(start());
  UpdatePlan plan{};
  EXPECT_EQ(KR_Ait_runUpdate(&plan, session_), KR_AIT_RUN_OK);
  const auto files = kr::sim::readStandInOutput(card_.file("SD_UpdateDV.bin"));
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->at("Base.bin"), Bytes({'b', 'a', 's', 'e'}));
  EXPECT_FALSE(fs::exists(stray / "clicks.log")) << "the other tool got no click";
}

TEST_F(AitToolRun, HousekeepingClosesTheToolsWindows) {
  consent_.allowed = digestOf(tool_ / "DownloadTool.exe");
  ASSERT_TRUE(start());
  ASSERT_FALSE(kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE).empty());
  KR_Ait_closeToolWindows();
  EXPECT_TRUE(
      kr::test::waitUntil([] { return kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE).empty(); }));
  // The session's tool is gone: the next run finds no window and the tool is not ready any more.
  UpdatePlan plan{};
  EXPECT_EQ(KR_Ait_runUpdate(&plan, session_), KR_AIT_RUN_TOOL_DID_NOT_WRITE);
  EXPECT_EQ(KR_Ait_toolReady(session_), 0);
}

}  // namespace

// The update run's paths that end before or beside the HID writer: no package, a download, a
// package of another edition, an AIT device whose flashing program is missing, and the write
// progress caption.
#include <gtest/gtest.h>

#include "ui/ui_state.h"
#include "update_fixture.h"

namespace {

using kr::test::SampleOptions;
using kr::test::UpdateRunFixture;

// Runs the update on a connected simulated device through endings where the HID writer plays
// little or no part, and checks the shown message, the result code and the button states. The
// set-up puts a record and a client stamp in flash before connecting, so the Machine meets a known
// device. The announced package and the run environment are shared state: a test sets them first
// and then starts the run, and the announcement is cleared after each test so that it can't reach
// the next one. The AIT case swaps in its own Machine, and the caption test needs no device.
class UpdateRunPaths : public UpdateRunFixture {
 protected:
  void SetUp() override {
    placeRecord(KR_HID_SECOND_MAP, "V701");
    stampClient(KR_HID_SECOND_MAP);
    ASSERT_TRUE(connect());
  }
  void TearDown() override { kr::ui::uiState().clearAnnouncement(); }
};

TEST_F(UpdateRunPaths, NoPathAndNoAnnouncedPackageOpensNothing) {
  kr::ui::uiState().clearAnnouncement();
  const auto outcome = run(u"");
  EXPECT_EQ(boxText(), kr::ui::kNoPackageMessage);  // no number: the code is 0
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(kr::ui::updating().load(), 0);
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);
  // The device is still there, so the buttons come back.
  EXPECT_TRUE(view_.enabled().at(kr::ui::kUpdateButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kConfigureButton));
}

TEST_F(UpdateRunPaths, AnnouncedPackageIsDownloadedAndAFailedDownloadSaysSo) {
  kr::ui::uiState().setAnnouncement(240301, "http://127.0.0.1/p.dkr");
  const std::u16string path = writePackage(kr::test::samplePackage({}));
  std::string asked;
  run(u"");  // the environment of this build has no downloader: the download fails
  EXPECT_EQ(boxText(), kr::ui::kDownloadFailedMessage);

  // The current environment is copied and only its downloader replaced, so its other members stay
  // as they were. It has to be set before the run starts. The downloader returns the path of a
  // finished local file and notes which address it was asked for.
  kr::ui::UpdateRunEnvironment env = kr::ui::updateRunEnvironment();
  env.downloadPackage = [&](const std::string& url) {
    asked = url;
    return path;
  };
  kr::ui::setUpdateRunEnvironment(env);
  KR_Ui_updateRun(nullptr);
  EXPECT_EQ(asked, "http://127.0.0.1/p.dkr");
  EXPECT_EQ(view_.messageBoxes().back().text, kr::ui::kUpdateSucceededMessage);
}

TEST_F(UpdateRunPaths, PackageOfAnotherEditionOrDamagedIsRefusedWithoutNumber) {
  auto content = kr::test::samplePackage({});
  // Clearing the whole id first matters: the seven characters of "Another" are copied without a
  // terminator, and the zeros behind them end the text.
  content.clientId.fill(0);
  std::memcpy(content.clientId.data(), "Another", 7);
  run(writePackage(content, "other.dkr"));
  EXPECT_EQ(boxText(), kr::ui::kWrongPackageMessage);
  EXPECT_EQ(kr::ui::updating().load(), 0);

  // The first refusal's box is still in the list, so the newest one is read from the back.
  const auto damaged = run(dir_.put("damaged.dkr", "not a package at all"));
  EXPECT_EQ(view_.messageBoxes().back().text, kr::ui::kWrongPackageMessage);
  EXPECT_EQ(damaged.resultCode, 0);
  // The count spans both runs, so neither refusal may have written.
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);
}

// An AIT device: its session belongs to the AIT module; here only its presence is answered.
struct AitStandIn {
  static int isConnected(void*) { return 1; }
  // The session is the address of a static int, so there is nothing to free.
  static void release(void*) {}
  static constexpr MachineKindOps kOps = {nullptr, nullptr, release, isConnected, nullptr, nullptr, nullptr};
};

TEST_F(UpdateRunPaths, AitPlanWithoutFlashingProgramShows512AndAsksForTheToolPackageOnlyWithAUrl) {
  // Both passes must end in 512; the address only decides whether the tool package is asked for: 0
  // downloads for the empty one, 1 for the other.
  for (const char* url : {"", "http://127.0.0.1/PackTool.zip"}) {
    KR_Machine_free(machine_);
    machine_ = KR_Machine_new();
    static int session = 0;
    KR_Machine_setKindOps(machine_, KR_MACHINE_KIND_AIT, &AitStandIn::kOps);
    machine_->kind = KR_MACHINE_KIND_AIT;
    machine_->session = &session;
    machine_->mainSetting.modelCode = kr::package::modelCodeWord("A100");
    machine_->mainSetting.layoutKind = 3;
    machine_->mainSetting.flashSize = 0x1000000;
    SampleOptions options;
    options.model = "A100";
    options.layoutKind = 3;
    const std::string toolUrl = url;
    options.editEntry = [toolUrl](ProgramEntry& e) {
      std::snprintf(e.toolPackageUrl, sizeof e.toolPackageUrl, "%s", toolUrl.c_str());
    };
    const std::u16string path = writePackage(kr::test::samplePackage(options));
    int toolDownloads = 0;
    view_.setText(kr::ui::kPackagePathEdit, path);
    kr::ui::UpdateRunEnvironment env;
    env.machine = machine_;
    env.view = &view_;
    env.titleBase = u"Veltrix";
    // Reporting the tool as still missing keeps the verdict at 512 after the download was tried.
    env.downloadToolPackage = [&](UpdatePlan&, UpdatePackage&) {
      ++toolDownloads;
      return KR_PLAN_AIT_TOOL_MISSING;
    };
    kr::ui::setUpdateRunEnvironment(env);
    KR_Ui_updateRun(nullptr);
    EXPECT_EQ(view_.messageBoxes().back().text, u"請選擇正確的更新文件！  512") << url;
    EXPECT_EQ(toolDownloads, toolUrl.empty() ? 0 : 1);
    EXPECT_EQ(view_.enabled().count(kr::ui::kConfigureButton), 0u) << "an AIT device has no settings";
    EXPECT_TRUE(view_.enabled().at(kr::ui::kUpdateButton));
    // The Machine is freed at the top of the next pass, so its pointer to the static session is
    // dropped first.
    machine_->session = nullptr;
  }
}

// The value counts hundredths of a percent: 1234 gives 12.34% and 5 gives 0.05%. Hours and minutes
// that are zero are left out, so 3607 seconds read as 1 hour 7 seconds, while a duration of 0
// still shows its seconds.
TEST(WriteProgressCaption, ShowsPercentAndOnlyTheTimeUnitsInUse) {
  struct Case {
    std::u16string message;
    std::uint32_t value;
    std::uint64_t seconds;
    std::u16string caption;
  } cases[] = {
      {u"", 1234, 125, u"正在更新 已更新 12.34%   時間 2分鐘5秒"},
      {u"", 5, 0, u"正在更新 已更新 0.05%   時間 0秒"},
      {u"GPS", 10000, 3600 + 7, u"正在更新 GPS已更新 100.00%   時間 1小時7秒"},
  };
  for (const Case& c : cases) EXPECT_EQ(kr::ui::writeProgressCaption(c.message, c.value, c.seconds), c.caption);
}

}  // namespace

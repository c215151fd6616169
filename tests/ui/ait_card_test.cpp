// AIT SD cards through the front object with the real AIT family: which cards it accepts, what
// the window shows for one, the plan that waits for the DownloadTool, presence and the summary.
#include "sim/ait_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "device/ait/family.h"
#include "device/ait/session.h"
#include "device/disk_scan.h"
#include "device_event.h"
#include "loopback_server.h"
#include "own_temp_folder.h"
#include "package/reader.h"
#include "tool_window_turn.h"
#include "ui/startup.h"
#include "ui/update_run.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using kr::test::SampleOptions;
using kr::test::UpdateRunFixture;

class AitCard : public UpdateRunFixture {
 protected:
  fs::path card() const { return dir_.file("card"); }
  bool found() {
    updater_.onDiskFound(kr::test::foundVolume(KR_Ait_family(), KR_DISK_KIND_AIT, card().u16string()));
    return updater_.connected();
  }
  MachineAit& session() { return *static_cast<MachineAit*>(machine_->session); }

  kr::sim::AitInfo info_ = [] {
    kr::sim::AitInfo info;
    info.modelCode = "RDJP";
    info.clientName = kr::settings::kClientName;
    return info;
  }();
};

TEST_F(AitCard, AcceptedOnlyWithThisEditionsName) {
  struct Case {
    const char* what;
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"this edition", kr::settings::kClientName, true},
      {"another edition", "Another", false},
      {"blank: an AIT card cannot be stamped", std::string(50, '\xFF'), false},
  };
  for (const Case& c : cases) {
    info_.clientName = c.name;
    ASSERT_TRUE(kr::sim::writeAitCard(card(), info_));
    EXPECT_EQ(found(), c.accepted) << c.what;
    EXPECT_EQ(machine_->session != nullptr, c.accepted) << c.what;
    KR_Machine_freeSession(machine_);
  }
}

TEST_F(AitCard, ConnectedCardShowsNoSettingsAndItsPlanWaitsForTheTool) {
  ASSERT_TRUE(kr::sim::writeAitCard(card(), info_));
  ASSERT_TRUE(found());
  EXPECT_EQ(machine_->kind, KR_MACHINE_KIND_AIT);
  EXPECT_EQ(kr::package::modelCodeText(machine_->mainSetting.modelCode), "RGGP");
  EXPECT_FALSE(view_.visible().at(kr::ui::kConfigureButton));
  const std::vector<std::string> calls = view_.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "show 108"), 0) << "a card offers no GPS-only run";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "enable 105"), 0) << "nor settings";
  EXPECT_EQ(KR_Machine_describe(machine_).location, card().u16string() + u"/");

  SampleOptions options;
  options.model = "RGGP";
  options.layoutKind = 3;
  run(writePackage(kr::test::samplePackage(options)));
  EXPECT_EQ(boxText(), u"請選擇正確的更新文件！  512") << "no tool package URL: the tool cannot be had";
  EXPECT_FALSE(fs::exists(card() / "SD_UpdateDV.bin"));
  EXPECT_EQ(view_.enabled().count(kr::ui::kConfigureButton), 0u) << "the run's end gives no configure button";
}

TEST_F(AitCard, PresentWhileItsInfoFileIsThere) {
  ASSERT_TRUE(kr::sim::writeAitCard(card(), info_));
  ASSERT_TRUE(found());
  session().timings.presenceSettleMs = 0;
  EXPECT_EQ(KR_Machine_checkPresence(machine_), 1);
  fs::remove(card() / "info.bin");
  EXPECT_EQ(KR_Machine_checkPresence(machine_), 0);
  KR_Machine_disconnect(machine_);
  EXPECT_EQ(KR_Machine_isConnected(machine_), 0);
}

// The tool package taken while its DownloadTool runs: the plan is laid out from the tool's data
// start within the card's flash size, and the window's exit deletes the folder.
TEST_F(AitCard, TakenToolFolderGivesTheLayoutAndGoesAtExit) {
  kr::test::OwnTempFolder temp;
  const fs::path tool = temp.file("AITTool");
  fs::create_directories(tool / "CodeRes");
  kr::test::writeFile(tool / "DiskInfo.ini", "[Part_0]\nSize=0x100000\n");
  kr::test::writeFile(tool / "CodeRes" / "Base.bin", std::string(0x1234, 'b'));
  ASSERT_TRUE(kr::sim::writeAitCard(card(), info_));
  ASSERT_TRUE(found());
  session().toolWindow = 1;  // the tool counts as running, so that only its folder is read
  ASSERT_EQ(KR_Machine_takeToolFolder(machine_, tool.u16string().c_str()), 1);
  EXPECT_EQ(machine_->mainSetting.flashSize, 0x1FFE0000u);

  SampleOptions options;
  options.model = "RGGP";
  options.layoutKind = 3;
  const std::u16string path = writePackage(kr::test::samplePackage(options));
  kr::package::PackagePtr package(kr::package::openPackageFile(path.c_str(), nullptr));
  ASSERT_NE(package, nullptr);
  UpdatePlan plan{};
  kr::ui::fillFullRunOptions(plan, machine_);
  EXPECT_EQ(KR_Ui_planUpdate(updater_.machine(), package.get(), &plan), 0);
  EXPECT_EQ(plan.newSetting.resourceAddress, 0x1234u) << "the regions start at the tool's data start";
  EXPECT_EQ(plan.newSetting.voiceAddress, 0x1234u + (plan.resources.size + 0xFFFu) / 0x1000u * 0x1000u);
  EXPECT_EQ(plan.newSetting.toolSize, 0u);
  KR_Plan_releaseBuilt(&plan);

  session().toolWindow = 0;
  {
    // The exit closes every DownloadTool window of the shared test prefix: in turn with the
    // tests that run the tool.
    const kr::test::ToolWindowTurn turn;
    KR_Ui_shutdown();
  }
  EXPECT_FALSE(fs::exists(tool));
}

}  // namespace

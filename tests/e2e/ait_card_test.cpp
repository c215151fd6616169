// AIT SD cards through the front object with the real AIT family: which cards it accepts, what
// the window shows for one, the plan that waits for the DownloadTool, presence and the summary.
#include "sim/ait_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "device/ait/machine_ait.h"
#include "device/disk_scan.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using kr::test::SampleOptions;
using kr::test::UpdateRunFixture;

class AitCard : public UpdateRunFixture {
 protected:
  fs::path card() const { return dir_.file("card"); }
  bool found() {
    updater_.onDiskFound(KR_DISK_KIND_AIT, card().u16string().c_str(), u"");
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
  EXPECT_EQ(KR_Machine_describe(machine_).location, card().u16string() + u"/");

  SampleOptions options;
  options.model = "RGGP";
  options.layoutKind = 3;
  run(writePackage(kr::test::samplePackage(options)));
  EXPECT_EQ(boxText(), u"請選擇正確的更新文件！  512") << "no tool package URL: the tool cannot be had";
  EXPECT_FALSE(fs::exists(card() / "SD_UpdateDV.bin"));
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

}  // namespace

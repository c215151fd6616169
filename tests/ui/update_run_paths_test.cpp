// The update run's paths that end before or beside the HID writer: no package, a download, a
// package of another edition, an AIT device whose flashing program is missing, and the write
// progress caption.
#include <gtest/gtest.h>

#include "long_path.h"
#include "loopback_server.h"
#include "make_zip.h"
#include "stand_in_family.h"
#include "update_fixture.h"

namespace {

using kr::test::SampleOptions;
using kr::test::UpdateRunFixture;

class UpdateRunPaths : public UpdateRunFixture {
 protected:
  void SetUp() override {
    placeRecord(KR_HID_SECOND_MAP, "V701");
    stampClient(KR_HID_SECOND_MAP);
    ASSERT_TRUE(connect());
  }
};

TEST_F(UpdateRunPaths, NoPathAndNoAnnouncedPackageOpensNothing) {
  updater_.setAnnouncement({});
  const auto outcome = run(u"");
  EXPECT_EQ(boxText(), kr::ui::kNoPackageMessage);  // no number: the code is 0
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(updater_.updating(), 0);
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);
  // The device is still there, so the buttons come back; the status refresh at the end leaves
  // "更新" off while control 101 names no readable package.
  EXPECT_TRUE(view_.enabled().at(kr::ui::kOpenButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kConfigureButton));
  EXPECT_FALSE(view_.enabled().at(kr::ui::kUpdateButton));
  EXPECT_EQ(view_.title(),
            u"Veltrix" + std::u16string(kr::ui::kConnectedTitle) + kr::ui::kCurrentVersionTitle + u"7001");
}

TEST_F(UpdateRunPaths, AnnouncedPackageIsDownloadedAndAFailedDownloadSaysSo) {
  kr::test::TempDir served;
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());
  updater_.setAnnouncement({240301, server.url("missing.dkr"), std::nullopt});
  run(u"");
  EXPECT_EQ(boxText(), kr::ui::kDownloadFailedMessage);
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);

  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  kr::test::writeFile(served / "p.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  updater_.setAnnouncement({240301, server.url("p.dkr"), std::nullopt});
  run(u"");
  EXPECT_EQ(view_.messageBoxes().back().text, kr::ui::kUpdateSucceededMessage);
}

TEST_F(UpdateRunPaths, PackageOfAnotherEditionOrDamagedIsRefusedWithoutNumber) {
  auto content = kr::test::samplePackage({});
  content.clientId.fill(0);
  std::memcpy(content.clientId.data(), "Another", 7);
  run(writePackage(content, "other.dkr"));
  EXPECT_EQ(boxText(), kr::ui::kWrongPackageMessage);
  EXPECT_EQ(updater_.updating(), 0);

  const auto damaged = run(dir_.put("damaged.dkr", "not a package at all"));
  EXPECT_EQ(view_.messageBoxes().back().text, kr::ui::kWrongPackageMessage);
  EXPECT_EQ(damaged.resultCode, 0);
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);
}

// Every refusal of a package shows the same box; the outcome also says which refusal it was and
// why, for the command line to print.
TEST_F(UpdateRunPaths, EachRefusalOfThePackageSaysWhichAndWhy) {
  auto other = kr::test::samplePackage({});
  other.clientId.fill(0);
  std::memcpy(other.clientId.data(), "Another", 7);
  // Its one entry is a JieLi disk device's: none for the HID device's model.
  SampleOptions otherModel;
  otherModel.model = "CBA1";
  otherModel.layoutKind = 4;
  SampleOptions noBoot;
  noBoot.boot = false;
  struct Case {
    const char* what;
    std::u16string package;
    std::vector<std::string> detail;  // texts the detail holds
  };
  const Case cases[] = {
      {"another client's",
       writePackage(other, "other.dkr"),
       {"another client's", "\"Another\"", kr::settings::kClientName}},
      {"not a package", dir_.put("damaged.dkr", "not a package at all"), {"not an update package"}},
      {"no program entry for the model",
       writePackage(kr::test::samplePackage(otherModel), "model.dkr"),
       {"no program entry", "\"V701\" (layout kind 1)"}},
      {"no boot image", writePackage(kr::test::samplePackage(noBoot), "noboot.dkr"), {"no boot image"}},
      {"a path longer than any",
       kr::test::pathOfLength(dir_.path(), 1024, ".dkr").u16string(),
       {"longer than the 1023 characters"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t boxesBefore = view_.messageBoxes().size();
    const auto outcome = run(c.package);
    ASSERT_EQ(view_.messageBoxes().size(), boxesBefore + 1);
    EXPECT_EQ(view_.messageBoxes().back().text.substr(0, 11), kr::ui::kWrongPackageMessage);
    EXPECT_EQ(outcome.end, kr::ui::UpdateEnd::kWrongPackage);
    for (const std::string& text : c.detail)
      EXPECT_NE(outcome.detail.find(text), std::string::npos) << outcome.detail;
  }
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);
  // A run that succeeds has nothing to explain.
  EXPECT_EQ(run(writePackage(kr::test::samplePackage({}))).detail, "");
}

// A path longer than the run's 1024-character buffer is refused as it stands: cut to the buffer it
// would name another file, here a good package, and the run would update from that one.
TEST_F(UpdateRunPaths, PathLongerThanTheBufferIsRefusedNotCut) {
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  const std::filesystem::path cut = kr::test::pathOfLength(dir_.path(), 1024, ".dkr");
  kr::test::writeFile(cut, std::string(built.bytes.begin(), built.bytes.end()));
  run(cut.u16string() + u"-other.dkr");
  EXPECT_EQ(boxText(), kr::ui::kWrongPackageMessage);
  EXPECT_EQ(device_.count(HID_CMD_WRITE), 0);
  // The longest path that fits is used as it stands.
  const std::filesystem::path longest = kr::test::pathOfLength(dir_.path(), 1023, ".dkr");
  kr::test::writeFile(longest, std::string(built.bytes.begin(), built.bytes.end()));
  run(longest.u16string());
  EXPECT_EQ(view_.messageBoxes().back().text, kr::ui::kUpdateSucceededMessage);
}

TEST_F(UpdateRunPaths, AitPlanWithoutFlashingProgramShows512AndAsksForTheToolPackageOnlyWithAUrl) {
  kr::test::TempDir served;
  kr::test::TempDir scratch;
  kr::test::makeZip(served / "PackTool.zip", {{"AITTool/", ""}, {"AITTool/DownloadTool.exe", "program"}},
                    scratch.path());
  kr::test::LoopbackServer server(kr::test::LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());
  // An AIT device of a stand-in family whose flashing program is missing: every plan stops at 512.
  using kr::test::StandInFamily;
  StandInFamily::reset(KR_MACHINE_KIND_AIT);
  StandInFamily::hasClientAreas = false;
  StandInFamily::stopResult = KR_PLAN_AIT_TOOL_MISSING;
  StandInFamily::record.modelCode = kr::package::modelCodeWord("A100");
  StandInFamily::record.layoutKind = 3;
  StandInFamily::record.flashSize = 0x1000000;
  const DeviceFamily ait = StandInFamily::family();
  updater_.addFamily(&ait);
  for (const std::string& url : {std::string(), server.url("PackTool.zip")}) {
    StandInFamily::toolFolders = 0;
    ASSERT_EQ(KR_Machine_connect(machine_, KR_MACHINE_KIND_AIT, nullptr, u"/media/ait", nullptr), 1);
    SampleOptions options;
    options.model = "A100";
    options.layoutKind = 3;
    options.editEntry = [url](ProgramEntry& e) {
      std::snprintf(e.toolPackageUrl, sizeof e.toolPackageUrl, "%s", url.c_str());
    };
    run(writePackage(kr::test::samplePackage(options)));
    EXPECT_EQ(view_.messageBoxes().back().text, u"請選擇正確的更新文件！  512") << url;
    EXPECT_EQ(StandInFamily::toolFolders, url.empty() ? 0 : 1) << "the unpacked tool goes to the AIT family";
    EXPECT_EQ(view_.enabled().count(kr::ui::kConfigureButton), 0u) << "an AIT device has no settings";
    EXPECT_TRUE(view_.enabled().at(kr::ui::kUpdateButton));
  }
  KR_Machine_freeSession(machine_);
}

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
  for (const Case& c : cases)
    EXPECT_EQ(kr::ui::writeProgressCaption(c.message, c.value, c.seconds), c.caption);
}

}  // namespace

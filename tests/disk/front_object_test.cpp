// The "更新" button's run on disk devices through the front object: a package from the package
// builder, the plan, the disk writer and the message the window shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "disk/layout.h"
#include "disk_fixture.h"
#include "kr_settings.h"
#include "package/authoring/builder.h"
#include "recording_main_view.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "ui/main_window.h"
#include "ui/update_run.h"
#include "ui/updater.h"

namespace {

using namespace kr::test;

class DiskButtonRun : public testing::Test {
 protected:
  void SetUp() override { updater_.setView(&view_); }

  bool connect(std::u16string_view vendor) {
    const std::u16string root = device_.path().u16string();
    const std::u16string wideVendor(vendor);
    return KR_Machine_connect(updater_.machine(), KR_MACHINE_KIND_DISK, nullptr, root.c_str(),
                              wideVendor.c_str()) == 1;
  }
  kr::ui::UpdateOutcome run(const SampleOptions& options) {
    const auto built = kr::package::buildPackage(samplePackage(options));
    EXPECT_TRUE(built.ok()) << built.error;
    const std::u16string path = files_.put("p.dkr", std::string(built.bytes.begin(), built.bytes.end()));
    view_.setText(kr::ui::kPackagePathEdit, path);
    return kr::ui::runWindowUpdate(updater_);
  }
  std::u16string boxText() const { return view_.messageBoxes().back().text; }

  ScratchDir device_;
  ScratchDir files_;
  OwnTempFolder temp_;
  RecordingMainView view_;
  // Declared last and so destroyed first, while the view it points to still exists.
  kr::ui::Updater updater_;
};

TEST_F(DiskButtonRun, Wl82FrameDeviceIsUpdatedAndTakesItsProgram) {
  MainSetting record = frameRecord();
  record.modelCode = kr::package::modelCodeWord("CBAB");
  record.flashSize = 0x1000000;
  writeFrameDevice(device_.path(), record, kr::settings::kClientName);
  ASSERT_TRUE(connect(u"WL82AB12"));
  SampleOptions options;
  options.model = "CBAB";
  options.layoutKind = 5;
  // Put in place after the device's files are written and before the run, because a frame sent
  // earlier would be missed.
  FrameRecorder recorder(device_.path());
  ASSERT_TRUE(recorder.ready());
  const auto outcome = run(options);
  const std::vector<ReadFrame> frames = framesOf(recorder.stop());
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(boxText(), kr::ui::kUpdateSucceededMessage);
  // Searched from the back, so that the last program end frame is found.
  const auto programEnd = std::find_if(frames.rbegin(), frames.rend(),
                                       [](const ReadFrame& f) { return f.command == DISK_CMD_PROGRAM_END; });
  ASSERT_NE(programEnd, frames.rend()) << "a JL_AC79 device always takes its program";
  // The entry names another variant than the device's record: the new record follows the program.
  const std::vector<ReadRegion> after = regionsOf(std::vector<ReadFrame>(programEnd.base(), frames.end()));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].address, record.mainSettingAddress);
  MainSetting written{};
  ASSERT_EQ(KR_Record_readMainSetting(std::span(after[0].data).first(256), &written), 1);
  // frameRecord() leaves dataStart at 0 and sets layoutKind to 4, so both values show that a new
  // record was written and not the old one repeated.
  EXPECT_EQ(written.dataStart, KR_DISK_WL82_DATA_START);
  EXPECT_EQ(written.layoutKind, 5);
  EXPECT_NE(written.modelVariant, record.modelVariant);
}

TEST_F(DiskButtonRun, FrameDeviceWithoutRecordIsStoppedWithItsCode) {
  writeFrameDevice(device_.path(), frameRecord(), kr::settings::kClientName);
  // Replaces the main sector that writeFrameDevice has just written, so it has to come after that
  // call.
  writeTree(device_.path() / "main.dat", std::string(KR_SECTOR_SIZE, '\0'));
  ASSERT_TRUE(connect(u"BR25XY37"));
  SampleOptions options;
  options.model = "CBXY";
  options.layoutKind = 4;
  const auto outcome = run(options);
  EXPECT_EQ(outcome.resultCode, KR_DISK_NO_RECORD);
  // The box shows the message, two blanks and the result code in decimal.
  EXPECT_EQ(boxText(), std::u16string(kr::ui::kWrongPackageMessage) + u"  1024");
  // writeFrameDevice makes no "temp.bin", so its presence would mean that the run had begun to
  // write.
  EXPECT_FALSE(fs::exists(device_.path() / "temp.bin")) << "nothing was written";
}

TEST_F(DiskButtonRun, Br25RawProgramIsRefusedByTheChipMakersProgramRun) {
  writeFrameDevice(device_.path(), frameRecord(), kr::settings::kClientName);
  ASSERT_TRUE(connect(u"BR25XY37"));
  SampleOptions options;
  options.model = "CBXY";
  options.layoutKind = 4;
  options.editEntry = [](ProgramEntry& e) { e.modelVariant = 9; };  // a changed record takes the program
  const auto outcome = run(options);
  EXPECT_EQ(outcome.resultCode, 2) << "a raw image is no container of the chip maker's program";
  EXPECT_EQ(boxText(), std::u16string(kr::ui::kUpdateFailedMessage) + u"  2");
}

TEST_F(DiskButtonRun, FileDeviceGetsItsFiles) {
  writeFileDevice(device_.path());
  ASSERT_TRUE(connect(u"JL  DEVI"));
  SampleOptions options;
  options.model = "";
  options.layoutKind = 2;
  // The same word that checkedSettings puts first into "set.dat" by default, so that the package
  // fits this device. The model text stays empty and the code is set directly.
  options.editEntry = [](ProgramEntry& e) { e.modelCode = 0x31424344; };
  const auto outcome = run(options);
  EXPECT_EQ(outcome.resultCode, 2) << "the AC690X program must come as the chip maker's container";
  EXPECT_EQ(readWhole(device_.path() / "upbuf.dat"), std::string(5, '\xFF'));
  EXPECT_TRUE(fs::exists(device_.path() / "voice.dat"));
  EXPECT_TRUE(fs::exists(device_.path() / "data.dat"));
}

}  // namespace

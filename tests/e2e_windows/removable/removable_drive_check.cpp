// An AIT card on a removable drive of wine's (a drive letter of drive type "floppy" whose folder
// is the card): the system's drive strings and drive types as the removable backend reads them,
// the disk scan's recognition of the card, and veltrix-cli.exe reading it as a removable disk.
// Run by removable_drive.cmake in a prefix of its own, which has that drive; the drive's letter
// comes in VELTRIX_TEST_REMOVABLE_DRIVE.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli_run.h"
#include "kr_settings.h"
#include "platform/removable.h"
#include "scratch_dir.h"
#include "sim/ait_card.h"

namespace {

namespace fs = std::filesystem;

std::u16string driveRoot() {
  const auto letter = kr::platform::environmentValue("VELTRIX_TEST_REMOVABLE_DRIVE");
  return letter ? *letter + u"\\" : std::u16string();
}

class WindowsRemovableDrive : public testing::Test {
 protected:
  void SetUp() override {
    root_ = driveRoot();
    ASSERT_FALSE(root_.empty()) << "VELTRIX_TEST_REMOVABLE_DRIVE names the drive";
    kr::sim::AitInfo info;
    info.modelCode = "RDUK";
    info.gpsDate = 20240517;
    info.clientName = kr::settings::kClientName;
    ASSERT_TRUE(kr::sim::writeAitCard(fs::path(root_), info));
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(root_), ignored))
      fs::remove_all(entry.path(), ignored);
  }

  std::u16string root_;
  kr::test::ScratchDir dir_;
};

TEST_F(WindowsRemovableDrive, TheCardIsAVolumeOfTheSystemAndTheCommandsFindIt) {
  kr::platform::RemovableBackend& system = kr::platform::removableBackend();
  bool listed = false;
  for (const kr::platform::RemovableVolume& volume : system.listVolumes())
    listed = listed || volume.root == root_;
  EXPECT_TRUE(listed) << "the drive is among the removable volumes";
  EXPECT_TRUE(system.isRemovableRoot(root_));
  EXPECT_FALSE(system.isRemovableRoot(u"C:\\")) << "wine's system drive is a fixed one";

  const kr::test::CliRun disks = kr::test::runWindowsCli({u"disks", u"--json"}, dir_.path());
  ASSERT_EQ(disks.status, 0) << disks.output;
  const nlohmann::json shown = nlohmann::json::parse(disks.output, nullptr, false);
  ASSERT_FALSE(shown.is_discarded()) << disks.output;
  bool card = false;
  for (const nlohmann::json& volume : shown["volumes"])
    card = card || (volume["root"] == kr::platform::utf16ToUtf8(root_) && volume["kind"] == 5);
  EXPECT_TRUE(card) << "the scan takes the drive for an AIT card:\n" << disks.output;

  // Given by its root alone, with no vendor text: the drive is asked whether it is a removable one.
  const kr::test::CliRun info = kr::test::runWindowsCli({u"info", u"--json", u"--disk", root_}, dir_.path());
  ASSERT_EQ(info.status, 0) << info.output;
  const nlohmann::json described = nlohmann::json::parse(info.output, nullptr, false);
  ASSERT_FALSE(described.is_discarded()) << info.output;
  EXPECT_EQ(described["kind"], "ait");
  EXPECT_EQ(described["path"], kr::platform::utf16ToUtf8(root_));
  EXPECT_EQ(described["versions"]["gps"], "2024-05-17");
}

}  // namespace

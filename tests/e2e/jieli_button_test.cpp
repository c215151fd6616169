// The "更新" button's run on simulated AC690X and BR25 frame devices whose record asks for a new
// program: every region through "temp.bin", then the program through the stand-in flasher under
// the Windows runner, allowed by its digest; the device keeps the new program and stays
// connected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "disk/jieli/runs.h"
#include "disk/link.h"
#include "foundation/digest.h"
#include "jieli_container.h"
#include "tests/support/disk_run_fixture.h"
#include "tests/support/jieli_run_fixture.h"
#include "ui/program_consent.h"
#include "ui/update_run.h"

namespace kr::test {
namespace {

using sim::SimDiskDevice;

class JieliButtonRun : public DiskRunFixture, public ::testing::WithParamInterface<FrameChip> {
 protected:
  ~JieliButtonRun() override {
    ::unsetenv(sim::download_port::kPortVariable);
    ::unsetenv("VELTRIX_TEXT_VIEWER");
  }
};

TEST_P(JieliButtonRun, FlashesTheProgramAfterEveryRegionAndKeepsTheDevice) {
  const FrameChip& chip = GetParam();
  const bool br25 = std::string(chip.name) == "BR25";
  const JlFamily family = br25 ? JlFamily::br25 : JlFamily::ac690x;
  PackageContent content = diskPackage(entryFor(chip));
  content.programTable->entries.front().image = flasherContainer(family);
  const std::u16string path = writePackage(content);
  SimDiskDevice::Options options = frameDevice(chip, path);
  options.record->modelVariant += 1;  // an older program's record
  SimDiskDevice* device = plugIn(options);
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  ShortWaits waits;
  ::setenv(sim::download_port::kPortVariable, (rootOf(*device) / "jl_download.port").c_str(), 1);
  ::setenv("VELTRIX_TEXT_VIEWER", "/bin/true", 1);
  kr::ui::DigestConsent consent{{KR_Sha256_hex(KR_Sha256_ofBytes(standInBytes()))}};
  KR_Machine_setProgramConsent(machine_, &kr::ui::KR_Ui_consentByDigests, &consent);
  updater_.start();  // as the window does once it is created
  ASSERT_TRUE(updater_.connected());

  const auto outcome = run(path);

  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);
  const ContainerFile program = familyFiles(family)[1];
  EXPECT_EQ(device->downloadedFiles().at(program.name), program.bytes);
  EXPECT_EQ(device->count(DISK_CMD_DOWNLOAD_MODE), br25 ? 0 : 1);
  EXPECT_TRUE(device->present());
  EXPECT_TRUE(updater_.connected()) << "the device is still there when the run's end is checked";
}

std::vector<FrameChip> chipsFlashedByTheirMaker() {
  std::vector<FrameChip> chips;
  for (const FrameChip& chip : kFrameChips) {
    if (!chip.takesProgram) chips.push_back(chip);
  }
  return chips;
}

INSTANTIATE_TEST_SUITE_P(Chips, JieliButtonRun, ::testing::ValuesIn(chipsFlashedByTheirMaker()),
                         [](const ::testing::TestParamInfo<FrameChip>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kr::test

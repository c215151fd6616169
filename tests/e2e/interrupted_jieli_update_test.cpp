// A BR25 or AC690X update whose flashing program fails, then the same update again with the
// program succeeding: the first run must not report success, the second must run the program
// again, and the device must end as one uninterrupted update of the same package leaves it: the
// flash region by region, the files the program delivered and a file device's root files. In
// between, a frame device names the data versions it held before (its record with the new ones
// follows the program), and a file device names a new version only for a data file it holds
// whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "data_versions.h"
#include "disk/jieli/runs.h"
#include "disk_run_fixture.h"
#include "flash_areas.h"
#include "foundation/digest.h"
#include "jieli_container.h"
#include "tests/support/disk_run_fixture.h"
#include "tests/support/jieli_run_fixture.h"
#include "ui/program_consent.h"
#include "ui/update_run.h"

namespace kr::test {
namespace {

using kr::test::FlashArea;

using sim::SimDiskDevice;

enum class Failure { scenario, hang, refused };

struct FailedRun {
  const char* what;
  JlFamily family;
  Failure failure;
  const char* scenario;  // the stand-in's scenario of the failing run
  int result;            // of the failing run
  bool fileDevice = false;
};

void PrintTo(const FailedRun& c, std::ostream* out) {
  *out << c.what;
}

const FailedRun kFailedRuns[] = {
    {"BR25 nonzero exit", JlFamily::br25, Failure::scenario, "exit=1", KR_JL_NOT_RUN},
    {"BR25 device offline", JlFamily::br25, Failure::scenario, "output=chatter,offline",
     KR_JL_DEVICE_OFFLINE},
    {"BR25 no marker", JlFamily::br25, Failure::scenario, "output=chatter", KR_JL_NO_MARKER},
    {"BR25 hang ended by the limit", JlFamily::br25, Failure::hang, "hang=1", KR_JL_NOT_RUN},
    {"BR25 refused by the trust rule", JlFamily::br25, Failure::refused, "", KR_JL_NOT_RUN},
    {"AC690X nonzero exit", JlFamily::ac690x, Failure::scenario, "exit=1", KR_JL_NOT_RUN},
    {"AC690X device offline", JlFamily::ac690x, Failure::scenario, "output=chatter,offline",
     KR_JL_DEVICE_OFFLINE},
    {"AC690X no marker", JlFamily::ac690x, Failure::scenario, "output=chatter", KR_JL_NO_MARKER},
    {"AC690X hang ended by the limit", JlFamily::ac690x, Failure::hang, "hang=1", KR_JL_NOT_RUN},
    {"AC690X refused by the trust rule", JlFamily::ac690x, Failure::refused, "", KR_JL_NOT_RUN},
    // The program says it succeeded but delivered nothing: the device stays away in its
    // download mode and never takes the record with the new identity.
    {"AC690X device not back after the program", JlFamily::ac690x, Failure::scenario,
     "port=\noutput=chatter,complete", KR_DISK_MAIN_SETTING_FAILED},
    {"BR25 file device nonzero exit", JlFamily::br25, Failure::scenario, "exit=1", KR_JL_NOT_RUN, true},
    {"AC690X file device device offline", JlFamily::ac690x, Failure::scenario, "output=chatter,offline",
     KR_JL_DEVICE_OFFLINE, true},
};

const FrameChip& chipOf(JlFamily family) {
  return family == JlFamily::br25 ? kFrameChips[1] : kFrameChips[0];
}

// What a run leaves: the flash, the files the flashing program delivered and, on a file device,
// the files of its root.
struct Outcome {
  Bytes flash;
  std::map<std::string, Bytes> delivered;
  std::map<std::string, Bytes> root;
};

Outcome outcomeOf(const SimDiskDevice& device) {
  Outcome outcome{device.readFlash(0, device.options().capacity), device.downloadedFiles(), {}};
  if (!device.options().files.has_value()) return outcome;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(device.root()))) {
    const std::string bytes = readWhole(entry.path());
    outcome.root[entry.path().filename().string()] = Bytes(bytes.begin(), bytes.end());
  }
  return outcome;
}

// A file device of the chip's family with a little of every data file.
SimDiskDevice::Options fileDeviceOf(const FrameChip& chip) {
  SimDiskDevice::Options o;
  o.vendorText = chip.vendor;
  const Bytes data = {1, 0, 0, 0, 2, 0, 0, 0};
  o.files = std::map<std::string, Bytes>{
      {"upbuf.dat", Bytes(5, 0xFF)}, {"set.dat", Bytes(4096, 0)}, {"oled.dat", data},
      {"voice.dat", data},           {"radar.dat", data},         {"data.dat", data}};
  return o;
}

// The file in a file device's root that holds the region's data.
std::string dataFileOf(const kr::test::VersionedRegion& region) {
  const std::map<std::string, std::string> files = {
      {"voice", "voice.dat"}, {"radar mute", "radar.dat"}, {"gps", "data.dat"}, {"display", "oled.dat"}};
  return files.at(region.name);
}

// The program's place comes first: the flashing program puts it at address 0.
std::vector<FlashArea> areasOf(const MainSetting& r) {
  std::vector<FlashArea> areas = {{"program", 0, r.settingsAddress}};
  for (FlashArea& a : kr::test::diskRecordAreas(r)) areas.push_back(std::move(a));
  return areas;
}

void expectSame(const Outcome& got, const Outcome& want, const std::vector<FlashArea>& areas) {
  kr::test::expectSameFlash(got.flash, want.flash, areas);
  EXPECT_EQ(got.delivered, want.delivered);
  EXPECT_EQ(got.root, want.root);
}

class JieliUpdate : public DiskRunFixture {
 protected:
  ~JieliUpdate() override { ::unsetenv("VELTRIX_TEXT_VIEWER"); }

  // The user allows the stand-in by its digest, or refuses every program.
  void setConsent(bool allow) {
    if (allow) {
      KR_Machine_setProgramConsent(machine_, &kr::ui::KR_Ui_consentByDigests, &consent_);
    } else {
      KR_Machine_setProgramConsent(machine_, &refuseAll, nullptr);
    }
  }

  // One update run of the device with the stand-in following `lines`; the stand-in's starts.
  std::vector<std::string> runWith(const std::string& lines, SimDiskDevice& device,
                                   const std::u16string& path, int& resultCode) {
    Scenario scenario(lines, device.root() + u"/" + sim::download_port::portName());
    ::setenv("VELTRIX_TEXT_VIEWER", "/bin/true", 1);
    resultCode = run(path).resultCode;
    return scenario.starts();
  }

  void unplugDevice(SimDiskDevice& device) {
    KR_Machine_freeSession(machine_);
    unplug(device);
  }

 private:
  static int refuseAll(void* /*user*/, const ProgramFacts* /*facts*/, int* remember) {
    *remember = 0;
    return 0;
  }

  kr::ui::DigestConsent consent_{{KR_Sha256_hex(KR_Sha256_ofBytes(standInBytes()))}};
};

class InterruptedJieliUpdate : public JieliUpdate, public ::testing::WithParamInterface<FailedRun> {};

TEST_P(InterruptedJieliUpdate, TheNextRunFlashesAgainAndLeavesTheDeviceAsOneWholeUpdate) {
  const FailedRun& c = GetParam();
  const FrameChip& chip = chipOf(c.family);
  PackageContent content = diskPackage(entryFor(chip));
  content.programTable->entries.front().image = flasherContainer(c.family);
  const std::u16string path = writePackage(content);
  SimDiskDevice::Options options = c.fileDevice ? fileDeviceOf(chip) : frameDevice(chip, path);
  // An older program's record: the update brings the program.
  if (options.record.has_value()) options.record->modelVariant += 1;
  ShortWaits waits;
  updater_.start();  // as the window does once it is created
  setConsent(true);

  // The uninterrupted update of the same package.
  SimDiskDevice* reference = plugIn(options);
  if (reference == nullptr) GTEST_SKIP() << whyNot_;
  ASSERT_TRUE(reconnect());
  int result = -1;
  ASSERT_EQ(runWith("", *reference, path, result).size(), 1u);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);
  const Outcome whole = outcomeOf(*reference);
  ASSERT_FALSE(whole.delivered.empty());
  ASSERT_EQ(whole.root.empty(), !c.fileDevice);
  ASSERT_TRUE(reconnect());
  const std::vector<FlashArea> areas = areasOf(machine_->mainSetting);
  const MainSetting after = machine_->mainSetting;
  unplugDevice(*reference);

  // The failing run.
  SimDiskDevice* device = plugIn(options);
  ASSERT_NE(device, nullptr) << whyNot_;
  ASSERT_TRUE(reconnect());
  const MainSetting before = machine_->mainSetting;
  ASSERT_GE(kr::test::changedVersions(before, after), 3);
  setConsent(c.failure != Failure::refused);
  JlTimings timings = shortTimings();
  if (c.failure == Failure::hang) timings.programLimitMs = 2000;
  KR_Jl_setTimings(&timings);
  EXPECT_EQ(runWith(c.scenario, *device, path, result).empty(), c.failure == Failure::refused);
  timings = shortTimings();
  KR_Jl_setTimings(&timings);
  EXPECT_EQ(result, c.result);
  EXPECT_NE(lastBox(), kr::ui::kUpdateSucceededMessage);

  // The device as the user finds it next: plugged in afresh (one that stayed away comes back).
  unplugDevice(*device);
  ASSERT_TRUE(device->mount(whyNot_)) << whyNot_;
  removable_.add(*device);
  ASSERT_TRUE(reconnect());
  if (c.fileDevice) {
    const Outcome left = outcomeOf(*device);
    const auto holdsWhole = [&](const kr::test::VersionedRegion& r) {
      const auto file = whole.root.find(dataFileOf(r));
      return file != whole.root.end() && left.root.count(file->first) != 0 &&
             left.root.at(file->first) == file->second;
    };
    kr::test::expectOnlyWholeDataNamesItsNewVersion(before, after, machine_->mainSetting, holdsWhole);
  } else {
    kr::test::expectEarlierVersionsOnly(before, machine_->mainSetting);
  }
  setConsent(true);
  EXPECT_EQ(runWith("", *device, path, result).size(), 1u) << "the program runs again";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);
  expectSame(outcomeOf(*device), whole, areas);
  EXPECT_TRUE(updater_.connected()) << "the device that came back is still the connected one";
  EXPECT_EQ(machine_->progress.position, machine_->progress.total);
}

// An AC690X device that appears again only a while after it was flashed still gets the record
// with the new identity: the next update finds nothing to flash.
TEST_F(JieliUpdate, AnAc690xDeviceThatComesBackLateStillTakesTheNewRecord) {
  const FrameChip& chip = chipOf(JlFamily::ac690x);
  PackageContent content = diskPackage(entryFor(chip));
  content.programTable->entries.front().image = flasherContainer(JlFamily::ac690x);
  const std::u16string path = writePackage(content);
  SimDiskDevice::Options options = frameDevice(chip, path);
  options.record->modelVariant += 1;
  ShortWaits waits;
  updater_.start();
  setConsent(true);
  SimDiskDevice* device = plugIn(options);
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  ASSERT_TRUE(reconnect());
  device->comeBackAfterLooks(30);
  int result = -1;
  ASSERT_EQ(runWith("", *device, path, result).size(), 1u);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);
  EXPECT_TRUE(device->present());
  EXPECT_TRUE(updater_.connected());

  ASSERT_TRUE(reconnect());
  EXPECT_TRUE(runWith("", *device, path, result).empty()) << "the device names the program it holds";
  EXPECT_EQ(result, 0);
}

std::string caseName(const ::testing::TestParamInfo<FailedRun>& param) {
  std::string name;
  for (const char* p = param.param.what; *p != 0; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedJieliUpdate, ::testing::ValuesIn(kFailedRuns), caseName);

}  // namespace
}  // namespace kr::test

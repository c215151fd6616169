// A full update, then a GPS-only update from a later package whose every section differs: the
// GPS-only run writes the GPS data and leaves every other region with the data, the place and
// the version the full run gave it (radar mute, voice, update tool, display data, resources, the
// boot and program images), on a simulated HID device in either map and on JieLi frame devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/hid/map.h"
#include "disk_run_fixture.h"
#include "update_fixture.h"

namespace {

using kr::test::Bytes;
using kr::test::SampleOptions;

// The later package: the same program entry, other data in every section, and camera data of a
// later date (its version on the device).
kr::package::PackageContent laterPackage(const SampleOptions& options) {
  SampleOptions later = options;
  later.records = options.records + 150;
  kr::package::PackageContent c = kr::test::samplePackage(later);
  for (auto& [section, blob] : c.blobs) {
    for (std::uint8_t& b : blob.bytes) b = static_cast<std::uint8_t>(b ^ 0x5A);
  }
  kr::camera::BlobOptions gps;
  gps.form = kr::camera::BlobForm::compact;
  gps.date = 1714521600;  // 2024-05-01
  Bytes camera;
  std::string error;
  EXPECT_TRUE(kr::camera::buildCameraBlob(kr::camera::flatten(kr::test::sampleProvinces(later.records)), gps,
                                          &camera, &error))
      << error;
  c.blobs[PackageSection::cameraDataCompact] = {camera, true};
  for (Bytes& block : *c.resourceBlocks) {
    for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(b ^ 0x5A);
  }
  return c;
}

// A data region that the GPS-only run does not write, and its version word where it has one.
struct KeptRegion {
  const char* name;
  std::uint32_t MainSetting::*address;
  std::uint32_t MainSetting::*size;
  std::uint32_t MainSetting::*version;
};

constexpr KeptRegion kRadarMute = {"radar mute", &MainSetting::radarAddress, &MainSetting::radarSize,
                                   &MainSetting::radarVersion};
constexpr KeptRegion kVoice = {"voice", &MainSetting::voiceAddress, &MainSetting::voiceSize,
                               &MainSetting::voiceVersion};
constexpr KeptRegion kDisplay = {"display", &MainSetting::displayAddress, &MainSetting::displaySize,
                                 &MainSetting::displayVersion};
constexpr KeptRegion kResources = {"resources", &MainSetting::resourceAddress, &MainSetting::resourceSize,
                                   nullptr};
constexpr KeptRegion kTool = {"update tool", &MainSetting::toolAddress, &MainSetting::toolSize, nullptr};

using ReadFlash = std::function<Bytes(std::uint32_t address, std::uint32_t size)>;

// The device after the full run (`full`, read by `before`) and after the GPS-only run.
void expectKept(const std::vector<KeptRegion>& regions, const MainSetting& full, const MainSetting& gpsOnly,
                const ReadFlash& before, const ReadFlash& after) {
  for (const KeptRegion& r : regions) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(full.*r.size, 0u) << "the full run writes the region";
    EXPECT_EQ(gpsOnly.*r.address, full.*r.address);
    EXPECT_EQ(gpsOnly.*r.size, full.*r.size);
    EXPECT_EQ(after(full.*r.address, full.*r.size), before(full.*r.address, full.*r.size)) << "its data";
    if (r.version != nullptr) {
      EXPECT_NE(full.*r.version, 0u);
      EXPECT_EQ(gpsOnly.*r.version, full.*r.version);
    }
  }
}

// The GPS data of the later package, at its new place behind the radar-mute data.
void expectNewGps(const MainSetting& full, const MainSetting& gpsOnly, const Bytes& planned,
                  const ReadFlash& after) {
  EXPECT_NE(gpsOnly.gpsVersion, full.gpsVersion);
  EXPECT_EQ(gpsOnly.gpsAddress, gpsOnly.radarAddress + gpsOnly.radarSize);
  EXPECT_EQ(after(gpsOnly.gpsAddress, static_cast<std::uint32_t>(planned.size())), planned);
}

struct HidCase {
  const char* name;
  std::uint32_t layoutKind;
};

void PrintTo(const HidCase& c, std::ostream* out) {
  *out << c.name;
}

const HidCase kHidCases[] = {{"secondMap", 1}, {"firstMap", 0}};

class GpsOnlyHidUpdate : public kr::test::UpdateRunFixture, public ::testing::WithParamInterface<HidCase> {
 protected:
  Bytes read(const Bytes& flash, std::uint32_t address, std::uint32_t size) const {
    return Bytes(flash.begin() + address, flash.begin() + address + size);
  }
};

TEST_P(GpsOnlyHidUpdate, KeepsEveryRegionButTheGps) {
  SampleOptions options;
  options.layoutKind = GetParam().layoutKind;
  options.records = 600;
  const std::u16string first = writePackage(kr::test::samplePackage(options), "first.dkr");
  const std::u16string later = writePackage(laterPackage(options), "later.dkr");

  ASSERT_TRUE(connect());
  ASSERT_EQ(run(first).resultCode, 0);
  ASSERT_TRUE(connect());
  const MainSetting full = machine_->mainSetting;
  const Bytes fullFlash = device_.flash();

  kr::test::ExpectedPlan expected;
  kr::test::planAhead(expected, later, machine_, true);
  ASSERT_EQ(expected.result, 0);
  const Bytes plannedGps = kr::test::storedForm(expected.plan.gps);
  ASSERT_EQ(run(later, true).resultCode, 0);
  ASSERT_TRUE(connect());
  const MainSetting& gpsOnly = machine_->mainSetting;
  const Bytes& gpsFlash = device_.flash();

  const ReadFlash before = [&](std::uint32_t a, std::uint32_t n) { return read(fullFlash, a, n); };
  const ReadFlash after = [&](std::uint32_t a, std::uint32_t n) { return read(gpsFlash, a, n); };
  expectKept({kRadarMute, kVoice, kDisplay, kResources, kTool}, full, gpsOnly, before, after);
  expectNewGps(full, gpsOnly, plannedGps, after);
  const std::uint32_t settings = KR_FlashMap_places(KR_FlashMap_ofLayoutKind(full.layoutKind)).settings;
  EXPECT_EQ(after(0, settings), before(0, settings)) << "the boot and program images";
}

INSTANTIATE_TEST_SUITE_P(Maps, GpsOnlyHidUpdate, ::testing::ValuesIn(kHidCases),
                         [](const auto& param) { return std::string(param.param.name); });

class GpsOnlyFrameUpdate : public kr::test::DiskRunFixture,
                           public ::testing::WithParamInterface<kr::test::FrameChip> {
 protected:
  kr::ui::UpdateOutcome runGpsOnly(const std::u16string& path) {
    view_.setChecked(kr::ui::kGpsOnlyCheck, true);
    const kr::ui::UpdateOutcome outcome = run(path);
    view_.setChecked(kr::ui::kGpsOnlyCheck, false);
    return outcome;
  }

  void planGpsOnlyAhead(kr::test::ExpectedPlan& expected, const std::u16string& path) {
    expected.package = KR_Package_open(path.c_str());
    ASSERT_NE(expected.package, nullptr);
    kr::ui::fillGpsOnlyRunOptions(expected.plan);
    expected.result = KR_Ui_planUpdate(updater_.machine(), expected.package, &expected.plan);
  }
};

TEST_P(GpsOnlyFrameUpdate, KeepsEveryRegionButTheGps) {
  const kr::test::FrameChip& chip = GetParam();
  SampleOptions options = kr::test::entryFor(chip);
  options.voiceSize = 0x6000;
  options.records = 300;
  const std::u16string first = writePackage(kr::test::diskPackage(options));
  kr::sim::SimDiskDevice* device = plugIn(kr::test::frameDevice(chip, first));
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  ASSERT_TRUE(reconnect());
  ASSERT_EQ(run(first).resultCode, 0);
  ASSERT_TRUE(reconnect());
  const MainSetting full = machine_->mainSetting;
  const Bytes fullFlash = device->readFlash(0, device->options().capacity);
  const std::optional<Bytes> fullProgram = device->program();

  const std::u16string later = files_.put("later.dkr", [&] {
    const auto built = kr::package::buildPackage(laterPackage(options));
    EXPECT_TRUE(built.ok()) << built.error;
    return std::string(built.bytes.begin(), built.bytes.end());
  }());
  kr::test::ExpectedPlan expected;
  planGpsOnlyAhead(expected, later);
  ASSERT_EQ(expected.result, 0);
  const Bytes plannedGps = kr::test::plainBytes(expected.plan.gps);
  ASSERT_EQ(runGpsOnly(later).resultCode, 0);
  ASSERT_TRUE(reconnect());
  const MainSetting& gpsOnly = machine_->mainSetting;

  const ReadFlash before = [&](std::uint32_t a, std::uint32_t n) {
    return Bytes(fullFlash.begin() + a, fullFlash.begin() + a + n);
  };
  const ReadFlash after = [&](std::uint32_t a, std::uint32_t n) { return device->readFlash(a, n); };
  // The disk layout has no update-tool region of its own.
  expectKept({kRadarMute, kVoice, kDisplay, kResources}, full, gpsOnly, before, after);
  expectNewGps(full, gpsOnly, plannedGps, after);
  EXPECT_EQ(device->program(), fullProgram);
}

INSTANTIATE_TEST_SUITE_P(Chips, GpsOnlyFrameUpdate, ::testing::ValuesIn(kr::test::kFrameChips),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

// An update cut off part way, then the same update again: the simulated HID device goes away
// after N reports, at the start, in the middle and at the end of every write step of the run
// (the steps are read off an uninterrupted run of the same update, not restated here), comes
// back, and a second run without a fault must leave the flash exactly as the uninterrupted run
// did, region by region. A run that reports success must already have done so. Between the two,
// the device's information and the window's title name a new data version only for data the
// device holds whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data_versions.h"
#include "device/hid/link.h"
#include "device/hid/map.h"
#include "flash_areas.h"
#include "tests/support/update_fixture.h"

namespace {

using kr::sim::SimHidCommand;
using kr::test::Bytes;
using kr::test::expectSameFlash;
using kr::test::FlashArea;
using kr::test::pattern;
using kr::test::SampleOptions;

constexpr std::uint32_t kCapacity = 2u << 20;

struct DeviceCase {
  const char* name;
  const FlashMapPlaces* recordMap;  // where the device's record lies; null: a blank device
  std::uint32_t entryLayoutKind;
  bool sameIdentity;  // the record agrees with the entry in all but the map
  bool gpsOnly;
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
  *out << c.name;
}

const DeviceCase kDeviceCases[] = {
    // An older program's record (another variant) in the map it stays in.
    {"programChanges", &KR_HID_SECOND_MAP, 1, false, false},
    // The record agrees with the entry but for its map: the move alone makes the program go on.
    {"mapChanges", &KR_HID_FIRST_MAP, 1, true, false},
    // The other way: the old record in the second map must go, the name must come along.
    {"leavesTheSecondMap", &KR_HID_SECOND_MAP, 0, true, false},
    // Only the GPS data and, since the record changes, the program.
    {"gpsOnly", &KR_HID_SECOND_MAP, 1, false, true},
    // A blank device, stamped with this edition's name when it connects, into either map.
    {"blankIntoTheSecondMap", nullptr, 1, false, false},
    {"blankIntoTheFirstMap", nullptr, 0, false, false},
};

void put(Bytes& flash, std::uint32_t address, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), flash.begin() + address);
}

// A device that an earlier update left: its firmware, its data in the old layout, its record
// with a modem part, its name and settings.
Bytes earlierDevice(const DeviceCase& c, const ProgramEntry& entry) {
  Bytes flash(kCapacity, 0xFF);
  if (c.recordMap == nullptr) return flash;
  const FlashMapPlaces& map = *c.recordMap;
  MainSetting r = kr::test::recordAgreeingWith(entry);
  r.magic = KR_RECORD_MAGIC;
  r.layoutKind = KR_FlashMap_layoutKind(&map == &KR_HID_SECOND_MAP ? FlashMap::kSecond : FlashMap::kFirst);
  if (!c.sameIdentity) r.modelVariant = entry.modelVariant + 1;
  r.flashSize = kCapacity;
  r.serverAddress = map.dataStart;
  r.serverSize = 0x1000;
  r.voiceAddress = map.dataStart + 0x1000;
  r.voiceSize = 0x30000;
  r.trackAddress = map.dataStart + 0x31000;
  r.trackSize = 0x1000;
  r.radarAddress = map.dataStart + 0x32000;
  r.radarSize = 0x2000;
  r.gpsAddress = map.dataStart + 0x34000;
  r.gpsSize = 0x8000;
  r.mainSettingAddress = map.mainSetting;
  r.clientIdAddress = map.clientId;
  r.settingsAddress = map.settings;
  r.mainSettingSize = r.clientIdSize = r.settingsSize = KR_SECTOR_SIZE;
  ModemSetting modem{};
  std::memcpy(modem.accessPoint.data(), "cmnet", 5);
  modem.magic = KR_RECORD_MAGIC;
  std::array<std::uint8_t, KR_AUX_AREA_SIZE> aux{};
  aux.fill(0xA5);
  const auto sector = KR_Record_buildMainSector(r, &modem, aux);
  put(flash, map.mainSetting, Bytes(sector.begin(), sector.end()));
  Bytes client = pattern(KR_CLIENT_AREAS_SIZE, 0x40);
  std::fill_n(client.begin(), KR_CLIENT_AREA_SIZE, 0xFF);
  std::memcpy(client.data(), kr::settings::kClientName, std::strlen(kr::settings::kClientName));
  put(flash, map.clientId, client);
  put(flash, map.settings, pattern(KR_SECTOR_SIZE, 0x50));
  // The old firmware and data: what a missing write would leave standing.
  put(flash, KR_HID_BOOT_ADDRESS, pattern(0x3000, 0x60));
  put(flash, KR_HID_PROGRAM_FLAG_ADDRESS, pattern(12, 0x70));
  put(flash, KR_HID_PROGRAM_ADDRESS, pattern(0x7000, 0x80));
  put(flash, r.voiceAddress, pattern(r.voiceSize, 0x90));
  put(flash, r.radarAddress, pattern(r.radarSize, 0xA0));
  put(flash, r.gpsAddress, pattern(r.gpsSize, 0xB0));
  return flash;
}

// One device with the flash given and the front object that runs the update on it, as a fresh
// start of the program does.
class PluggedDevice {
 public:
  explicit PluggedDevice(const Bytes& flash) : device_(kr::test::deviceOptions(kCapacity)) {
    device_.flash() = flash;
    backend_.add(device_);
    start();
  }

  // The program started again on the device as it is now.
  void start() {
    updater_ = std::make_unique<kr::ui::Updater>();
    view_ = std::make_unique<kr::test::RecordingMainView>();
    updater_->setView(view_.get());
    updater_->setTitleBase(u"Veltrix");
  }

  bool connect() { return updater_->connectNamed(device_.options().path.c_str()); }

  kr::ui::UpdateOutcome run(const std::u16string& path, bool gpsOnly) {
    view_->setText(kr::ui::kPackagePathEdit, path);
    view_->setChecked(kr::ui::kGpsOnlyCheck, gpsOnly);
    return kr::ui::runWindowUpdate(*updater_);
  }

  kr::sim::SimHidDevice& device() { return device_; }
  const MainSetting& record() const { return updater_->machine()->mainSetting; }

  // The main window's title for the device as it is connected now.
  std::u16string title() {
    updater_->refreshStatus();
    return view_->title();
  }

 private:
  kr::sim::SimHidDevice device_;
  kr::sim::SimHidBackend backend_;
  std::unique_ptr<kr::ui::Updater> updater_;
  std::unique_ptr<kr::test::RecordingMainView> view_;
};

// A write step of the uninterrupted run: its reports, counted from the start of the run.
struct Step {
  std::string name;
  std::uint64_t first;
  std::uint64_t end;
};

std::string nameOf(const SimHidCommand& c) {
  char text[40];
  const char* verb = c.code == HID_CMD_ERASE ? "erase" : "write";
  const std::uint32_t unit = c.code == HID_CMD_ERASE ? KR_SECTOR_SIZE : 256;
  std::snprintf(text, sizeof text, "%s 0x%X", verb, c.w1 * unit);
  return text;
}

// Every erase and write is a step; the other commands between them (reads) form steps of their
// own, the last of which is the finish: the device read again and told that the update is over.
std::vector<Step> stepsOf(const std::vector<SimHidCommand>& commands, std::uint64_t runStart,
                          std::uint64_t runEnd) {
  std::vector<Step> steps;
  bool reading = false;
  for (const SimHidCommand& c : commands) {
    if (c.atReport < runStart) continue;
    const std::uint64_t at = c.atReport - runStart;
    const bool writes = c.code == HID_CMD_WRITE || c.code == HID_CMD_ERASE;
    if (!writes && reading) continue;
    if (!steps.empty()) steps.back().end = at;
    steps.push_back({writes ? nameOf(c) : "reads", at, 0});
    reading = !writes;
  }
  if (steps.empty()) return steps;
  steps.back().end = runEnd - runStart;
  if (reading) steps.back().name = "finish";
  return steps;
}

// The start, the middle and the last report of each step.
std::vector<std::pair<std::string, std::uint64_t>> cutPoints(const std::vector<Step>& steps) {
  std::vector<std::pair<std::string, std::uint64_t>> cuts;
  for (const Step& s : steps) {
    std::set<std::uint64_t> at = {s.first, (s.first + s.end) / 2, s.end - 1};
    for (std::uint64_t n : at) cuts.emplace_back(s.name, n);
  }
  return cuts;
}

// The firmware places, both maps' system sectors and every region of the records on the device.
std::vector<FlashArea> areasOf(const MainSetting& r) {
  std::vector<FlashArea> areas = {{"boot", KR_HID_BOOT_ADDRESS, KR_HID_BOOT_MAX},
                                  {"program flag", KR_HID_PROGRAM_FLAG_ADDRESS, 12},
                                  {"program", KR_HID_PROGRAM_ADDRESS, 0x8000}};
  for (const auto& [map, places] :
       {std::pair{"first map", &KR_HID_FIRST_MAP}, std::pair{"second map", &KR_HID_SECOND_MAP}}) {
    areas.push_back({std::string(map) + " settings", places->settings, KR_SECTOR_SIZE});
    areas.push_back({std::string(map) + " main setting", places->mainSetting, KR_SECTOR_SIZE});
    areas.push_back({std::string(map) + " client", places->clientId, KR_SECTOR_SIZE});
  }
  const FlashArea regions[] = {
      {"server", r.serverAddress, r.serverSize},    {"resources", r.resourceAddress, r.resourceSize},
      {"voice", r.voiceAddress, r.voiceSize},       {"tool", r.toolAddress, r.toolSize},
      {"display", r.displayAddress, r.displaySize}, {"track", r.trackAddress, r.trackSize},
      {"radar mute", r.radarAddress, r.radarSize},  {"gps", r.gpsAddress, r.gpsSize}};
  for (const FlashArea& a : regions) {
    if (a.size != 0) areas.push_back(a);
  }
  return areas;
}

class InterruptedUpdate : public ::testing::TestWithParam<DeviceCase> {
 protected:
  kr::test::ScratchDir dir_;
};

TEST_P(InterruptedUpdate, IsMadeWholeByTheNextRun) {
  const DeviceCase& c = GetParam();
  SampleOptions options;
  options.layoutKind = c.entryLayoutKind;
  options.voiceSize = 0x12345;
  options.records = 600;
  const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
  ASSERT_TRUE(built.ok()) << built.error;
  const std::u16string path = dir_.put("sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  const Bytes initial = earlierDevice(c, kr::test::entryOf(path, c.entryLayoutKind));

  // The uninterrupted update, and where its steps lie.
  PluggedDevice reference(initial);
  ASSERT_TRUE(reference.connect());
  const MainSetting before = reference.record();
  const std::u16string titleBefore = reference.title();
  const std::uint64_t runStart = reference.device().reportsExchanged();
  ASSERT_EQ(reference.run(path, c.gpsOnly).resultCode, 0);
  const Bytes whole = reference.device().flash();
  ASSERT_NE(whole, initial);
  ASSERT_NE(std::vector<std::uint8_t>(whole.begin() + KR_HID_PROGRAM_ADDRESS, whole.begin() + 0x9100),
            std::vector<std::uint8_t>(initial.begin() + KR_HID_PROGRAM_ADDRESS, initial.begin() + 0x9100))
      << "the update writes the program";
  const std::vector<FlashArea> areas = areasOf(reference.record());
  const std::vector<Step> steps =
      stepsOf(reference.device().commands(), runStart, reference.device().reportsExchanged());
  ASSERT_GE(steps.size(), 6u);
  reference.start();
  ASSERT_TRUE(reference.connect());
  const MainSetting after = reference.record();
  const std::u16string titleAfter = reference.title();
  ASSERT_GE(kr::test::changedVersions(before, after), c.gpsOnly ? 1 : 3);
  ASSERT_NE(titleAfter, titleBefore);

  for (const auto& [step, cut] : cutPoints(steps)) {
    SCOPED_TRACE(step + ", gone after " + std::to_string(cut) + " reports of the run");
    PluggedDevice plugged(initial);
    ASSERT_TRUE(plugged.connect());
    plugged.device().disconnectAfterReports(cut);
    const auto cutOff = plugged.run(path, c.gpsOnly);
    if (cutOff.resultCode == 0) {
      // Only a run whose writes were all done may say so.
      expectSameFlash(plugged.device().flash(), whole, areas);
    }

    plugged.device().plugIn();
    plugged.start();
    ASSERT_TRUE(plugged.connect()) << "the device is accepted again";
    const Bytes& left = plugged.device().flash();
    const auto holdsWhole = [&](const kr::test::VersionedRegion& r) {
      const auto from = static_cast<std::ptrdiff_t>(after.*r.address);
      const auto to = from + static_cast<std::ptrdiff_t>(after.*r.size);
      return std::equal(whole.begin() + from, whole.begin() + to, left.begin() + from);
    };
    kr::test::expectOnlyWholeDataNamesItsNewVersion(before, after, plugged.record(), holdsWhole);
    if (!holdsWhole(kr::test::kGpsRegion)) {
      EXPECT_NE(plugged.title(), titleAfter) << "the title names the new data version of partial data";
    }
    EXPECT_EQ(plugged.run(path, c.gpsOnly).resultCode, 0);
    expectSameFlash(plugged.device().flash(), whole, areas);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, InterruptedUpdate, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

// End-to-end update runs: packages built by the package builder and written to a file, a
// simulated HID device below the HID transport, and the front object (the Updater) connecting
// it and running the update as the window does, against a recording main window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/hid/family.h"
#include "device/hid/link.h"
#include "device/hid/map.h"
#include "device/machine.h"
#include "device/plan.h"
#include "device/word_chain.h"
#include "kr_settings.h"
#include "recording_main_view.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "sim/hid_device.h"
#include "ui/main_window.h"
#include "ui/selection_view.h"
#include "ui/update_run.h"
#include "ui/updater.h"

namespace kr::test {

// Answers the selection requests from what a test queued, and counts them.
class ScriptedSelections : public kr::ui::SelectionView {
 public:
  kr::ui::SelectionOutcome selectProvinces(UpdatePlan& plan, const UpdatePackage&) override {
    requests.push_back("provinces");
    if (provinces.empty()) return kr::ui::SelectionOutcome::kCancelled;
    plan.provincesChosen = 1;
    for (int p : provinces) plan.provinceFlags[p] = 1;
    return kr::ui::SelectionOutcome::kConfirmed;
  }
  kr::ui::SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage&) override {
    requests.push_back("data");
    if (countries.empty()) return kr::ui::SelectionOutcome::kCancelled;
    plan.countries = countries.data();
    plan.countryCount = static_cast<std::uint32_t>(countries.size());
    return kr::ui::SelectionOutcome::kConfirmed;
  }

  std::vector<int> provinces;
  std::vector<const char*> countries;
  std::vector<std::string> requests;
};

inline kr::sim::SimHidDevice::Options deviceOptions(std::uint32_t capacity = 8u << 20) {
  kr::sim::SimHidDevice::Options o;
  o.capacity = capacity;
  o.unansweredWaitMs = 5;
  return o;
}

// The failure text of the run's message box: the message, two blanks and the code.
inline std::u16string failure(const char16_t* message, int code) {
  const std::string digits = std::to_string(code);
  return std::u16string(message) + u"  " + std::u16string(digits.begin(), digits.end());
}

// The plan the run will make, computed from the same inputs before the run changes them.
struct ExpectedPlan {
  UpdatePackage* package = nullptr;
  UpdatePlan plan{};
  int result = -1;
  ExpectedPlan() = default;
  ExpectedPlan(const ExpectedPlan&) = delete;
  ExpectedPlan& operator=(const ExpectedPlan&) = delete;
  ~ExpectedPlan() {
    KR_Plan_releaseBuilt(&plan);
    KR_Package_free(package);
  }
};

// For a HID device: the planner is given a Machine with the HID family and no session, so the
// HID family lays the record out as it does for the run, without touching the device.
inline void planAhead(ExpectedPlan& expected, const std::u16string& path, const Machine* machine,
                      bool gpsOnly = false) {
  expected.package = KR_Package_open(path.c_str());
  ASSERT_NE(expected.package, nullptr);
  if (gpsOnly) {
    kr::ui::fillGpsOnlyRunOptions(expected.plan);
  } else {
    kr::ui::fillFullRunOptions(expected.plan, machine);
  }
  Machine* families = KR_Machine_new();
  KR_Machine_addFamily(families, KR_Hid_family());
  expected.result = KR_Plan_build(&machine->mainSetting, KR_Machine_planDevice(machine), families,
                                  &expected.plan, expected.package, &machine->modemSetting);
  KR_Machine_free(families);
}

// A record of an earlier update that agrees with the entry in everything the program depends
// on, so that the plan writes the program only where the chip family always takes it.
inline MainSetting recordAgreeingWith(const ProgramEntry& e) {
  MainSetting r{};
  r.modelCode = e.modelCode;
  r.modelVariant = e.modelVariant;
  r.modelNumber = e.modelNumber;
  r.layoutKind = static_cast<std::uint8_t>(e.layoutKind);
  r.displayType = static_cast<std::uint8_t>(e.displayType);
  r.alternateVoice = e.alternateVoice != 0 ? 1 : 0;
  r.voiceSetC = e.voiceSetC != 0 ? 1 : 0;
  r.readyCameraData = e.readyCameraData != 0 ? 1 : 0;
  r.plainCameraData = e.plainCameraData != 0 ? 1 : 0;
  r.voiceTableForm = e.voiceTableForm != 0 ? 1 : 0;
  r.regionFlagOff = e.regionFlagOff != 0 ? 1 : 0;
  r.namedVoice = e.namedVoice != 0 ? 1 : 0;
  r.noVoice = e.noVoice != 0 ? 1 : 0;
  r.gpsVersion = 1700000000;
  return r;
}

// The one program entry of a package file.
inline ProgramEntry entryOf(const std::u16string& packagePath, std::uint32_t layoutKind) {
  UpdatePackage* package = KR_Package_open(packagePath.c_str());
  EXPECT_NE(package, nullptr);
  const ProgramEntry* found = KR_Package_findProgram(package, static_cast<int>(layoutKind), 0);
  EXPECT_NE(found, nullptr);
  const ProgramEntry entry = found != nullptr ? *found : ProgramEntry{};
  KR_Package_free(package);
  return entry;
}

// One simulated device and the Updater that connects and updates it.
class UpdateRunFixture : public ::testing::Test {
 protected:
  explicit UpdateRunFixture(kr::sim::SimHidDevice::Options options = deviceOptions()) : device_(options) {
    backend_.add(device_);
    updater_.setView(&view_);
    updater_.setSelections(&selections_);
    updater_.setTitleBase(u"Veltrix");
  }

  // A record of an earlier update in the given map, so that the device is not blank.
  void placeRecord(const FlashMapPlaces& map, std::string_view model) {
    MainSetting r{};
    r.magic = KR_RECORD_MAGIC;
    r.modelCode = kr::package::modelCodeWord(model);
    r.serverAddress = map.dataStart;
    r.serverSize = 0x1000;
    r.trackAddress = map.dataStart + 0x1000;
    r.trackSize = 0x1000;
    r.radarAddress = map.dataStart + 0x2000;
    r.gpsAddress = map.dataStart + 0x2000;
    std::uint8_t aux[KR_AUX_AREA_SIZE];
    std::memset(aux, 0xFF, sizeof aux);
    const auto sector =
        KR_Record_buildMainSector(r, nullptr, std::span<const std::uint8_t, KR_AUX_AREA_SIZE>(aux));
    std::copy(sector.begin(), sector.end(), device_.flash().begin() + map.mainSetting);
  }

  void stampClient(const FlashMapPlaces& map) {
    std::memcpy(device_.flash().data() + map.clientId, kr::settings::kClientName,
                std::strlen(kr::settings::kClientName));
  }

  bool connect() { return updater_.connectNamed(device_.options().path.c_str()); }

  std::u16string writePackage(const PackageContent& content, std::string_view name = "sample.dkr") {
    const auto built = kr::package::buildPackage(content);
    EXPECT_TRUE(built.ok()) << built.error;
    return dir_.put(name, std::string(built.bytes.begin(), built.bytes.end()));
  }

  // The run of the button with the package file in control 101.
  kr::ui::UpdateOutcome run(const std::u16string& packagePath, bool gpsOnly = false) {
    view_.setText(kr::ui::kPackagePathEdit, packagePath);
    view_.setChecked(kr::ui::kGpsOnlyCheck, gpsOnly);
    return kr::ui::runWindowUpdate(updater_);
  }

  // The only message box of the run, or empty.
  std::u16string boxText() const {
    const auto boxes = view_.messageBoxes();
    return boxes.size() == 1 ? boxes[0].text : std::u16string();
  }

  kr::sim::SimHidDevice device_;
  kr::sim::SimHidBackend backend_;
  RecordingMainView view_;
  ScriptedSelections selections_;
  ScratchDir dir_;
  kr::ui::Updater updater_;
  Machine* machine_ = updater_.machine();
};

// The bytes a region must hold after the run: the block as the device stores it (descrambled)
// padded with 0xFF to whole 256-byte units.
inline Bytes storedForm(const DataBlob& block) {
  Bytes b(block.data, block.data + block.size);
  if (block.scrambled != 0) kr::device::descrambleFresh(b.data(), block.size);
  b.resize((b.size() + 255) / 256 * 256, 0xFF);
  return b;
}

}  // namespace kr::test

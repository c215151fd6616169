#include "device/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "device/ait/layout.h"
#include "device/hid/family.h"
#include "device/hid/layout.h"
#include "device/machine.h"
#include "foundation/log.h"
#include "memory_package.h"

namespace {

using kr::package::modelCodeWord;
using kr::test::MemoryPackage;

// 8 MiB, so the flash ends at 0x800000.
constexpr std::uint32_t kFlash = 8u << 20;

// A device of the second map whose record already holds a layout from an earlier update.
MainSetting deviceRecord() {
  // The regions touch each other: the resources at 0x22000 with 0x2000 bytes end where the voice
  // starts, and so on up to the GPS data ending at 0x42000. A region that grows therefore runs
  // straight into the next one.
  MainSetting ms{};
  ms.magic = KR_RECORD_MAGIC;
  ms.modelCode = modelCodeWord("V701");
  ms.layoutKind = 1;
  ms.flashSize = kFlash;
  ms.serverAddress = 0x21000;
  ms.serverSize = 0x1000;
  ms.resourceAddress = 0x22000;
  ms.resourceSize = 0x2000;
  ms.voiceAddress = 0x24000;
  ms.voiceSize = 0x10000;
  ms.toolAddress = 0x34000;
  ms.toolSize = 0x3000;
  ms.displayAddress = 0x37000;
  ms.displaySize = 0x1000;
  ms.trackAddress = 0x38000;
  ms.trackSize = 0x8000;
  ms.radarAddress = 0x40000;
  ms.radarSize = 0x1000;
  ms.gpsAddress = 0x41000;
  ms.gpsSize = 0x1000;
  // The versions and reserved words are not zero, so that the full run can show they are cleared
  // in the new record.
  ms.gpsVersion = 2301;
  ms.voiceVersion = 2201;
  ms.reserved0 = 0xAAAAAAAA;
  ms.reserved13 = 0xBBBBBBBB;
  return ms;
}

// What the information read leaves for a device without a main setting.
MainSetting blankRecord() {
  // The magic and the layout kind are set although no region is, so neither of them proves that
  // the device holds a usable layout. All region addresses are 0, which is where the boot image
  // lies.
  MainSetting ms{};
  ms.magic = KR_RECORD_MAGIC;
  ms.layoutKind = 1;
  ms.flashSize = kFlash;
  return ms;
}

// Sets the requests only. Whether the package can meet them shows in the result bits of the plan.
void fullOptions(UpdatePlan& plan) {
  plan.writeBoot = 1;
  plan.writeProgram = KR_PLAN_PROGRAM_WHEN_CHANGED;
  plan.writeVoice = plan.writeRadarMute = plan.writeGps = plan.writeTool = 1;
  plan.writeResources = plan.writeDisplay = plan.resetSettings = 1;
}

// Steps not named here stay 0 from the plan's `{}` initialisation, so their regions are kept from
// the device or take no room.
void gpsOnlyOptions(UpdatePlan& plan) {
  plan.writeProgram = KR_PLAN_PROGRAM_WHEN_CHANGED;
  plan.writeGps = 1;
  plan.resetSettings = 1;
}

// A plan that releases what the planner built for it.
struct ScopedPlan : UpdatePlan {
  // Runs also when an ASSERT leaves the test early. Blocks borrowed from the package are not the
  // plan's to release.
  ~ScopedPlan() { KR_Plan_releaseBuilt(this); }
};

class PlanTest : public ::testing::Test {
 public:
  void SetUp() override {
    MemoryPackage::fill(package->bootImage, 0x3000, 1, 1);
    MemoryPackage::fill(package->resourceTable, 0x1800, 2);
    MemoryPackage::fill(package->voiceImage, 0x12345, 3, 1);
    MemoryPackage::fill(package->radarMute, 0x900, 4, 1);
    MemoryPackage::fill(package->toolCopyHid, 0x2100, 5);
    MemoryPackage::fill(package->displayData3, 0x800, 6, 1);
    MemoryPackage::fill(package->cameraDataReady, 0x20001, 7, 1);
    ProgramEntry& e = package.addEntry("V701", 1, 0x4000);
    e.readyCameraData = 1;
    e.displayType = 3;
    e.serverSize = 0x1800;
    e.trackSize = 0x5000;
    e.hasRadarMute = 1;
    KR_Machine_addFamily(hidMachine_, KR_Hid_family());
    machine = hidMachine_;
  }
  void TearDown() override { KR_Machine_free(hidMachine_); }

  // The first entry, looked up anew on each call. Tests that add entries append them, so this
  // stays the one from SetUp().
  ProgramEntry& entry() { return *static_cast<ProgramEntry*>(KR_List_get(package->programEntries, 0)); }

  // A HID device: where its record was found is its session's, and the target map comes from
  // the program entry alone.
  static PlanDevice hidDevice() { return PlanDevice{KR_MACHINE_KIND_HID, 0}; }

  // Returns KR_Plan_build's result: 0 for a plan that can be run, otherwise KR_PLAN_ bits that can
  // be combined.
  int plan(UpdatePlan& p, const MainSetting& current, const PlanDevice& device = hidDevice()) {
    return KR_Plan_build(&current, device, machine, &p, package.get(), &modem);
  }

  MemoryPackage package;
  ModemSetting modem{};
  // The families whose layouts the new record may name: the HID family, or what a test gives.
  Machine* machine = nullptr;
  Machine* hidMachine_ = KR_Machine_new();
};

TEST_F(PlanTest, FullRunLaysEveryRegionOutBackToBackFromTheMapsDataStart) {
  ScopedPlan p{};
  fullOptions(p);
  ASSERT_EQ(plan(p, deviceRecord()), 0);
  const MainSetting& r = p.newSetting;
  EXPECT_EQ(KR_Hid_targetMap(p), FlashMap::kSecond);
  EXPECT_EQ(r.serverAddress, 0x21000u);
  EXPECT_EQ(r.serverSize, 0x2000u);  // the entry's server size, rounded
  EXPECT_EQ(r.resourceAddress, 0x23000u);
  EXPECT_EQ(r.resourceSize, 0x2000u);
  EXPECT_EQ(r.voiceAddress, 0x25000u);
  EXPECT_EQ(r.voiceSize, 0x13000u);
  EXPECT_EQ(r.toolAddress, 0x38000u);
  EXPECT_EQ(r.toolSize, 0x3000u);
  EXPECT_EQ(r.hasToolRegion, 1);
  EXPECT_EQ(r.displayAddress, 0x3B000u);
  EXPECT_EQ(r.displaySize, 0x1000u);
  EXPECT_EQ(r.trackAddress, 0x3C000u);
  EXPECT_EQ(r.trackSize, 0x5000u);  // not rounded
  EXPECT_EQ(r.radarAddress, 0x41000u);
  EXPECT_EQ(r.radarSize, 0x1000u);
  EXPECT_EQ(r.gpsAddress, 0x42000u);
  EXPECT_EQ(r.gpsSize, 0x21000u);
  EXPECT_EQ(r.usedEnd, 0x63000u);
  EXPECT_EQ(p.usedEnd, 0x63000u);
  EXPECT_EQ(p.gpsRoom, kFlash - 0x42000u);
  EXPECT_EQ(p.gpsVoiceRoom, kFlash - 0x42000u + 0x13000u);
  EXPECT_EQ(r.mainSettingAddress, 0x1E000u);
  EXPECT_EQ(r.clientIdAddress, 0x1F000u);
  EXPECT_EQ(r.settingsAddress, 0x19000u);
  EXPECT_EQ(r.settingsSize, 0x1000u);
  EXPECT_EQ(r.gpsVersion, 0u);
  EXPECT_EQ(r.voiceVersion, 0u);
  EXPECT_EQ(r.reserved0, 0u);
  EXPECT_EQ(r.reserved13, 0u);
  // Blocks come from the package with their scrambled flags.
  EXPECT_EQ(p.voice.data, package->voiceImage.data);
  EXPECT_EQ(p.voice.scrambled, 1u);
  EXPECT_EQ(p.gps.data, package->cameraDataReady.data);
  EXPECT_EQ(p.display.data, package->displayData3.data);
  EXPECT_EQ(p.tool.data, package->toolCopyHid.data);
  EXPECT_EQ(p.resources.scrambled, 0u);
  EXPECT_EQ(p.program.size, 0x4000u);
  EXPECT_EQ(p.boot.data, package->bootImage.data);
}

TEST_F(PlanTest, FirstMapStartsItsDataAt0x19000AndUsesItsSystemSectors) {
  entry().layoutKind = 0;
  MainSetting current = deviceRecord();
  current.layoutKind = 0;
  ScopedPlan p{};
  fullOptions(p);
  ASSERT_EQ(plan(p, current, hidDevice()), 0);
  EXPECT_EQ(p.newSetting.serverAddress, 0x19000u);
  EXPECT_EQ(p.newSetting.mainSettingAddress, 0x16000u);
  EXPECT_EQ(p.newSetting.clientIdAddress, 0x18000u);
  EXPECT_EQ(p.newSetting.settingsAddress, 0x11000u);
}

// The radar-mute data is not written in this run: its region stays where its data is, and the
// GPS data goes behind it, not over it.
TEST_F(PlanTest, GpsOnlyKeepsEveryRegionItDoesNotWriteAndPutsGpsBehindTheRadarMute) {
  ScopedPlan p{};
  gpsOnlyOptions(p);
  const MainSetting current = deviceRecord();
  ASSERT_EQ(plan(p, current), 0);
  const MainSetting& r = p.newSetting;
  EXPECT_EQ(r.serverAddress, current.serverAddress);
  EXPECT_EQ(r.resourceAddress, current.resourceAddress);
  EXPECT_EQ(r.resourceSize, current.resourceSize);
  EXPECT_EQ(r.voiceAddress, current.voiceAddress);
  EXPECT_EQ(r.voiceSize, current.voiceSize);
  EXPECT_EQ(r.toolAddress, current.toolAddress);
  EXPECT_EQ(r.toolSize, current.toolSize);
  EXPECT_EQ(r.displayAddress, current.displayAddress);
  EXPECT_EQ(r.displaySize, current.displaySize);
  EXPECT_EQ(r.trackAddress, current.trackAddress);
  EXPECT_EQ(r.trackSize, current.trackSize);
  EXPECT_EQ(r.radarAddress, 0x40000u);
  EXPECT_EQ(r.radarSize, 0x1000u);
  EXPECT_EQ(r.gpsAddress, 0x41000u);
  EXPECT_EQ(r.gpsSize, 0x21000u);
  EXPECT_EQ(r.usedEnd, 0x62000u);
  EXPECT_EQ(p.gpsRoom, kFlash - 0x41000u);
  EXPECT_EQ(p.voice.size, 0u);
  EXPECT_EQ(p.radarMute.size, 0u);
  EXPECT_EQ(p.boot.size, 0u);

  // A device without radar-mute data has none to keep: the GPS data follows the track.
  MainSetting noRadar = deviceRecord();
  noRadar.radarSize = 0;
  ScopedPlan q{};
  gpsOnlyOptions(q);
  ASSERT_EQ(plan(q, noRadar), 0);
  EXPECT_EQ(q.newSetting.radarAddress, 0x40000u);
  EXPECT_EQ(q.newSetting.radarSize, 0u);
  EXPECT_EQ(q.newSetting.gpsAddress, 0x40000u);
}

// Where the data a run leaves out cannot stay where it lies, the plan does not fit: nothing is
// written and nothing the device holds is lost.
TEST_F(PlanTest, DataTheRunLeavesOutThatTheLayoutWouldMoveOrCoverDoesNotFit) {
  struct Case {
    const char* what;
    void (*edit)(MainSetting&);
    void (*options)(UpdatePlan&);
    int result;
  } const cases[] = {
      {"a kept radar-mute region behind the track", [](MainSetting&) {}, gpsOnlyOptions, 0},
      {"GPS data that fits only over the radar-mute data",
       [](MainSetting& r) { r.flashSize = 0x41000 + 0x21000 - 0x1000; }, gpsOnlyOptions, KR_PLAN_TOO_LARGE},
      {"a radar-mute region that lies on the voice", [](MainSetting& r) { r.radarAddress = r.voiceAddress; },
       gpsOnlyOptions, KR_PLAN_TOO_LARGE},
      {"a radar-mute region below the map's data start", [](MainSetting& r) { r.radarAddress = 0x1E000; },
       gpsOnlyOptions, KR_PLAN_TOO_LARGE},
      {"a radar-mute region the run writes anew", [](MainSetting& r) { r.radarAddress = r.voiceAddress; },
       [](UpdatePlan& p) {
         gpsOnlyOptions(p);
         p.writeRadarMute = 1;
       },
       0},
      {"a voice region the GPS data would cover", [](MainSetting& r) { r.voiceAddress = 0x50000; },
       gpsOnlyOptions, KR_PLAN_TOO_LARGE},
      {"a voice region a full run lays out anew", [](MainSetting& r) { r.voiceAddress = 0x50000; },
       fullOptions, 0},
      {"regions a run that lays out anew leaves out", [](MainSetting&) {},
       [](UpdatePlan& p) {
         gpsOnlyOptions(p);
         p.writeVoice = 1;
       },
       KR_PLAN_TOO_LARGE},
      {"a display region in the track", [](MainSetting& r) { r.displayAddress = r.trackAddress; },
       gpsOnlyOptions, KR_PLAN_TOO_LARGE},
      {"an update-tool region in the server data", [](MainSetting& r) { r.toolAddress = r.serverAddress; },
       gpsOnlyOptions, KR_PLAN_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainSetting current = deviceRecord();
    c.edit(current);
    ScopedPlan p{};
    c.options(p);
    EXPECT_EQ(plan(p, current), c.result);
  }
}

TEST_F(PlanTest, KeptRegionsThatCannotHoldTheRunAreLaidOutAfresh) {
  // A blank device planned with the normal layout has no regions to keep: its camera data must
  // not land on the boot image at 0.
  const MainSetting blank = blankRecord();
  ScopedPlan fresh{};
  gpsOnlyOptions(fresh);
  fresh.writeResources = 1;
  ASSERT_EQ(plan(fresh, blank, hidDevice()), 0);
  const MainSetting& f = fresh.newSetting;
  EXPECT_EQ(KR_Hid_targetMap(fresh), FlashMap::kSecond);
  EXPECT_EQ(f.serverAddress, 0x21000u);
  EXPECT_EQ(f.resourceAddress, 0x23000u);
  EXPECT_EQ(f.resourceSize, 0x2000u);
  EXPECT_EQ(f.trackAddress, 0x25000u);
  EXPECT_EQ(f.trackSize, 0x5000u);
  EXPECT_EQ(f.gpsAddress, 0x2A000u);

  // A first-map device taking a second-map program: its regions from 0x19000 on lie where the
  // second map's settings, main setting and client ID go.
  MainSetting firstMap = deviceRecord();
  firstMap.layoutKind = 0;
  for (std::uint32_t* address :
       {&firstMap.serverAddress, &firstMap.resourceAddress, &firstMap.voiceAddress, &firstMap.toolAddress,
        &firstMap.displayAddress, &firstMap.trackAddress, &firstMap.radarAddress, &firstMap.gpsAddress}) {
    *address -= 0x8000;
  }
  ScopedPlan moved{};
  fullOptions(moved);
  ASSERT_EQ(plan(moved, firstMap), 0);
  const MainSetting& m = moved.newSetting;
  EXPECT_EQ(m.layoutKind, 1);
  EXPECT_EQ(m.mainSettingAddress, 0x1E000u);
  for (std::uint32_t address : {m.serverAddress, m.resourceAddress, m.voiceAddress, m.toolAddress,
                                m.displayAddress, m.trackAddress, m.radarAddress, m.gpsAddress}) {
    EXPECT_GE(address, 0x21000u);
  }
  // A GPS-only run cannot take that device along: its voice, resources, tool, display and radar
  // mute would lose their places, and the run writes none of them again.
  ScopedPlan movedGpsOnly{};
  gpsOnlyOptions(movedGpsOnly);
  EXPECT_EQ(plan(movedGpsOnly, firstMap), KR_PLAN_TOO_LARGE);

  // A resource table larger than the device's resource region would run into its voice: the
  // regions are laid out afresh, which a run that leaves the voice out cannot do.
  MemoryPackage::fill(package->resourceTable, 0x2800, 2);
  ScopedPlan grownVoiceLeftOut{};
  gpsOnlyOptions(grownVoiceLeftOut);
  grownVoiceLeftOut.writeResources = 1;
  EXPECT_EQ(plan(grownVoiceLeftOut, deviceRecord()), KR_PLAN_TOO_LARGE);
  ScopedPlan grown{};
  fullOptions(grown);
  ASSERT_EQ(plan(grown, deviceRecord()), 0);
  const MainSetting& g = grown.newSetting;
  EXPECT_EQ(g.serverAddress, 0x21000u);
  EXPECT_EQ(g.resourceAddress, 0x23000u);
  EXPECT_EQ(g.resourceSize, 0x3000u);
  EXPECT_GE(g.voiceAddress, g.resourceAddress + g.resourceSize);
  EXPECT_GE(g.trackAddress, g.resourceAddress + g.resourceSize);
  EXPECT_GE(g.gpsAddress, g.trackAddress + g.trackSize);

  // One that fits keeps the device's regions.
  MemoryPackage::fill(package->resourceTable, 0x2000, 2);
  ScopedPlan kept{};
  gpsOnlyOptions(kept);
  kept.writeResources = 1;
  ASSERT_EQ(plan(kept, deviceRecord()), 0);
  EXPECT_EQ(kept.newSetting.resourceAddress, deviceRecord().resourceAddress);
  EXPECT_EQ(kept.newSetting.trackAddress, deviceRecord().trackAddress);
}

TEST_F(PlanTest, GpsRegionEndingExactlyAtTheFlashEndFitsAndOneByteMoreDoesNot) {
  struct Case {
    std::uint32_t gpsSize;
    int result;
  } cases[] = {
      {kFlash - 0x41000, 0}, {kFlash - 0x41000 + 1, KR_PLAN_TOO_LARGE}, {0xFFFFF001u, KR_PLAN_TOO_LARGE}};
  for (const Case& c : cases) {
    MemoryPackage::fill(package->cameraDataReady, 0, 0);
    package->cameraDataReady = DataBlob{package->voiceImage.data, c.gpsSize, 0};  // only its size is used
    ScopedPlan p{};
    gpsOnlyOptions(p);
    EXPECT_EQ(plan(p, deviceRecord()), c.result) << c.gpsSize;
    package->cameraDataReady = DataBlob{};
  }
}

// With KR_PLAN_PROGRAM_WHEN_CHANGED the planner compares the record with the entry and turns the
// request into NEVER if they agree. A request for ALWAYS passes through untouched.
TEST_F(PlanTest, ProgramIsWrittenWhenChangedOnlyIfTheRecordDiffersFromTheEntry) {
  MainSetting inLine = deviceRecord();
  inLine.readyCameraData = 1;
  inLine.displayType = 3;
  inLine.regionFlagOff = 0;
  inLine.modelVariant = entry().modelVariant;
  inLine.modelNumber = entry().modelNumber;
  // The record keeps these flags as 0 or 1 while the entry holds whole words, so the entry's value
  // is folded before it is stored.
  inLine.alternateVoice = entry().alternateVoice != 0;
  inLine.voiceSetC = entry().voiceSetC != 0;
  inLine.voiceTableForm = entry().voiceTableForm != 0;
  inLine.noVoice = entry().noVoice != 0;
  inLine.feature29 = 0;  // brought in line without counting
  struct Case {
    std::uint32_t variant;
    std::uint32_t requested;
    std::uint32_t planned;
  } cases[] = {
      {entry().modelVariant, KR_PLAN_PROGRAM_WHEN_CHANGED, KR_PLAN_PROGRAM_NEVER},
      {entry().modelVariant, KR_PLAN_PROGRAM_ALWAYS, KR_PLAN_PROGRAM_ALWAYS},
      {entry().modelVariant + 1, KR_PLAN_PROGRAM_WHEN_CHANGED, KR_PLAN_PROGRAM_WHEN_CHANGED},
  };
  // The record has 0 here, yet the first case still expects NEVER: this field is copied into the
  // new record but a difference in it is no reason to write the program.
  entry().feature29 = 1;
  for (const Case& c : cases) {
    MainSetting current = inLine;
    current.modelVariant = c.variant;
    ScopedPlan p{};
    gpsOnlyOptions(p);
    p.writeProgram = c.requested;
    ASSERT_EQ(plan(p, current), 0);
    EXPECT_EQ(p.writeProgram, c.planned) << c.variant << " " << c.requested;
    EXPECT_EQ(p.newSetting.feature29, 1);
  }
}

std::vector<std::string>* gLines = nullptr;

// Keeps the text alone, as the cut-off check searches for words and not for the place that logged
// them.
void collect(void*, const char*, int, const char*, int, int, const char* text) {
  if (gLines != nullptr) gLines->push_back(text);
}

// Counts the trace lines that tell of an earlier update cut off before its program.
class CutOffTrace {
 public:
  // lines_ is declared before previous_ and so exists before the sink is installed. A line
  // arriving before gLines is set is dropped by the null check in collect().
  CutOffTrace() : previous_(KR_Log_sink.exchange(collect)) { gLines = &lines_; }
  // The sink goes back first, and then the pointer to the dying vector is cleared.
  ~CutOffTrace() {
    KR_Log_sink.store(previous_);
    gLines = nullptr;
  }
  int count() const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [](const std::string& line) {
      return line.find("cut off") != std::string::npos;
    }));
  }

 private:
  std::vector<std::string> lines_;
  KR_LogSink previous_;
};

// The record that a run puts on the device first plans, after a cut, into the same new record and
// still asks for the program; the record a finished run left does not, and only the first tells
// of the cut in the trace.
TEST_F(PlanTest, FirstRecordOfARunCutOffStillAsksForTheProgram) {
  const MainSetting older = deviceRecord();  // another variant than the entry's program
  ScopedPlan first{};
  fullOptions(first);
  ASSERT_EQ(plan(first, older), 0);
  ASSERT_EQ(first.writeProgram, KR_PLAN_PROGRAM_WHEN_CHANGED);
  const MainSetting cutOff = KR_Plan_recordBeforeProgram(first.newSetting, older);
  EXPECT_EQ(cutOff.modelVariant, older.modelVariant);
  EXPECT_EQ(cutOff.gpsAddress, first.newSetting.gpsAddress);
  PlanDevice namesOtherMap = hidDevice();
  namesOtherMap.recordCutOff = 1;
  // A finished update of a package with the same data and another program entry: the same
  // layout and the earlier identity, and every data region with its version.
  MainSetting otherEntry = cutOff;
  for (std::uint32_t MainSetting::*version : {&MainSetting::voiceVersion, &MainSetting::radarVersion,
                                              &MainSetting::gpsVersion, &MainSetting::displayVersion}) {
    otherEntry.*version = 1714521600;
  }

  struct Case {
    const char* what;
    MainSetting record;
    PlanDevice device;
    std::uint32_t planned;
    int traces;
  } const cases[] = {
      {"the first record of a run cut off", cutOff, hidDevice(), KR_PLAN_PROGRAM_WHEN_CHANGED, 1},
      {"the record of a finished run", first.newSetting, hidDevice(), KR_PLAN_PROGRAM_NEVER, 0},
      {"a record found in another map than it names", first.newSetting, namesOtherMap,
       KR_PLAN_PROGRAM_WHEN_CHANGED, 1},
      {"the device before any run", older, hidDevice(), KR_PLAN_PROGRAM_WHEN_CHANGED, 0},
      {"a finished run of another program entry", otherEntry, hidDevice(), KR_PLAN_PROGRAM_WHEN_CHANGED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CutOffTrace trace;
    ScopedPlan again{};
    fullOptions(again);
    ASSERT_EQ(plan(again, c.record, c.device), 0);
    EXPECT_EQ(again.writeProgram, c.planned);
    EXPECT_EQ(trace.count(), c.traces);
    std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> want{}, got{};
    KR_MainSetting_encode(first.newSetting, want);
    KR_MainSetting_encode(again.newSetting, got);
    EXPECT_EQ(got, want) << "the second plan makes the same record";
  }
}

// Until the run has written a region whole, the device holds the data it held: the first record
// names that data's version where the region stays, none where it moves or where the device held
// nothing; the new record names the new data's versions.
TEST_F(PlanTest, FirstRecordNamesTheVersionsOfTheDataTheDeviceHeldBeforeTheRun) {
  struct Region {
    const char* name;
    std::uint32_t MainSetting::*address;
    std::uint32_t MainSetting::*size;
    std::uint32_t MainSetting::*version;
  } const regions[] = {
      {"voice", &MainSetting::voiceAddress, &MainSetting::voiceSize, &MainSetting::voiceVersion},
      {"radar mute", &MainSetting::radarAddress, &MainSetting::radarSize, &MainSetting::radarVersion},
      {"gps", &MainSetting::gpsAddress, &MainSetting::gpsSize, &MainSetting::gpsVersion},
      {"display", &MainSetting::displayAddress, &MainSetting::displaySize, &MainSetting::displayVersion},
  };
  struct Shape {
    const char* what;
    std::uint32_t moveBy;
    bool deviceHeldSome;
    bool keepsVersion;
  } const shapes[] = {
      {"stays in place", 0, true, true},
      {"moves", 0x1000, true, false},
      {"the device held none", 0, false, false},
  };
  for (const Region& region : regions) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(region.name) + " " + shape.what);
      MainSetting current = deviceRecord();
      current.*region.version = 0x5E000001;
      if (!shape.deviceHeldSome) current.*region.size = 0;
      MainSetting next = current;
      next.modelVariant = current.modelVariant + 1;
      next.*region.address += shape.moveBy;
      next.*region.size = 0x2000;
      next.*region.version = 0x5E000002;
      const MainSetting first = KR_Plan_recordBeforeProgram(next, current);
      EXPECT_EQ(first.*region.version, shape.keepsVersion ? 0x5E000001u : 0u);
      EXPECT_EQ(first.*region.address, next.*region.address) << "the new layout";
      EXPECT_EQ(first.modelVariant, current.modelVariant) << "the earlier identity";
      EXPECT_TRUE(KR_Plan_sameIdentity(first, current));
      EXPECT_FALSE(KR_Plan_sameIdentity(first, next));
    }
  }
}

TEST_F(PlanTest, OneByteFlagsCompareTheEntrysWholeWord) {
  MainSetting current = deviceRecord();
  current.readyCameraData = 1;
  current.displayType = 3;
  current.regionFlagOff = 0;
  current.noVoice = 0;
  // Cut to one byte, 0x100 would equal the record's 0 and the change would go unnoticed. The
  // planner has to test the word against 0 first and then store 1.
  entry().noVoice = 0x100;  // low byte 0, but the word is not 0
  ScopedPlan p{};
  gpsOnlyOptions(p);
  ASSERT_EQ(plan(p, current), 0);
  EXPECT_EQ(p.writeProgram, KR_PLAN_PROGRAM_WHEN_CHANGED);
  EXPECT_EQ(p.newSetting.noVoice, 1);
}

TEST_F(PlanTest, FixedLayoutModelsGetTheOldMapWithoutToolDisplayOrResources) {
  for (const char* model : {"CDP5", "SPN3"}) {
    entry().modelCode = modelCodeWord(model);
    ScopedPlan p{};
    fullOptions(p);
    ASSERT_EQ(plan(p, deviceRecord()), 0) << model;
    EXPECT_EQ(KR_Hid_targetMap(p), FlashMap::kFixed);
    EXPECT_EQ(p.tool.size, 0u);
    EXPECT_EQ(p.display.size, 0u);
    // The old map has no resource region: the table must not land at whatever address the
    // record happens to hold.
    EXPECT_EQ(p.resources.size, 0u);
    EXPECT_EQ(p.resources.data, nullptr);
    EXPECT_EQ(p.newSetting.resourceSize, 0u);
    EXPECT_EQ(p.newSetting.voiceAddress, 0xDE000u);
    EXPECT_EQ(p.newSetting.radarAddress, 0x16000u);
    EXPECT_EQ(p.newSetting.gpsAddress, 0x2DE000u);
    EXPECT_EQ(p.newSetting.gpsSize, kFlash - 0x2DE000u);
    EXPECT_EQ(p.newSetting.toolAddress, 0u);
    EXPECT_EQ(p.newSetting.mainSettingAddress, 0u);
    EXPECT_EQ(p.newSetting.settingsAddress, 0x11000u);
    EXPECT_EQ(p.voice.size, package->voiceImage.size);
  }
}

TEST_F(PlanTest, EntryFixedLayoutFlagChoosesTheOldMapAndANormalEntryOverridesAMissingRecord) {
  ScopedPlan fixed{};
  fullOptions(fixed);
  entry().fixedLayout = 1;
  ASSERT_EQ(plan(fixed, deviceRecord()), 0);
  EXPECT_EQ(KR_Hid_targetMap(fixed), FlashMap::kFixed);

  // A blank device (no main setting) with a normal entry is planned with the normal layout.
  entry().fixedLayout = 0;
  const MainSetting blank = blankRecord();
  ScopedPlan p{};
  fullOptions(p);
  ASSERT_EQ(plan(p, blank, hidDevice()), 0);
  EXPECT_EQ(KR_Hid_targetMap(p), FlashMap::kSecond);
  EXPECT_EQ(p.newSetting.serverAddress, 0x21000u);
  EXPECT_EQ(p.newSetting.modelCode, modelCodeWord("V701"));
  EXPECT_EQ(p.newSetting.mainSettingAddress, 0x1E000u);
}

// `prepare` is a plain function pointer, so the cases use lambdas without captures and get all
// they may change as arguments.
struct ResultCase {
  const char* what;
  void (*prepare)(PlanTest&, MainSetting&, PlanDevice& device);
  int result;
};

class PlanResultTest : public PlanTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(PlanResultTest, FullRunReportsWhatIsMissing) {
  const ResultCase& c = GetParam();
  ScopedPlan p{};
  fullOptions(p);
  MainSetting current = deviceRecord();
  PlanDevice device = hidDevice();
  // Has to run between building the inputs and planning, because it may replace the record, the
  // device or parts of the package.
  c.prepare(*this, current, device);
  EXPECT_EQ(plan(p, current, device), c.result) << c.what;
}

const ResultCase kResultCases[] = {
    {"ready", [](PlanTest&, MainSetting&, PlanDevice&) {}, 0},
    {"no boot image",
     [](PlanTest& t, MainSetting&, PlanDevice&) { MemoryPackage::fill(t.package->bootImage, 0, 0); },
     KR_PLAN_NO_BOOT},
    {"no entry for the model",
     [](PlanTest& t, MainSetting&, PlanDevice&) {
       t.package.addEntry("ZZZZ", 1, 16);  // two entries, neither for this model
       t.entry().modelCode = modelCodeWord("XXXX");
     },
     KR_PLAN_NO_PROGRAM},
    {"entry without image", [](PlanTest& t, MainSetting&, PlanDevice&) { t.entry().imageSize = 0; },
     KR_PLAN_NO_PROGRAM},
    {"AIT tool not ready",
     [](PlanTest& t, MainSetting& m, PlanDevice& device) {
       device = PlanDevice{KR_MACHINE_KIND_AIT, KR_PLAN_AIT_TOOL_MISSING};
       m.layoutKind = 3;
       t.entry().layoutKind = 3;
     },
     KR_PLAN_AIT_TOOL_MISSING},
    {"no voice",
     [](PlanTest& t, MainSetting&, PlanDevice&) { MemoryPackage::fill(t.package->voiceImage, 0, 0); },
     KR_PLAN_NO_VOICE},
    {"no gps",
     [](PlanTest& t, MainSetting&, PlanDevice&) { MemoryPackage::fill(t.package->cameraDataReady, 0, 0); },
     KR_PLAN_NO_GPS},
    {"no display",
     [](PlanTest& t, MainSetting&, PlanDevice&) { MemoryPackage::fill(t.package->displayData3, 0, 0); },
     KR_PLAN_NO_DISPLAY},
    {"too large", [](PlanTest&, MainSetting& m, PlanDevice&) { m.flashSize = 0x60000; }, KR_PLAN_TOO_LARGE},
    {"no voice, no display, too large",
     [](PlanTest& t, MainSetting& m, PlanDevice&) {
       MemoryPackage::fill(t.package->voiceImage, 0, 0);
       MemoryPackage::fill(t.package->displayData3, 0, 0);
       m.flashSize = 0x40000;
     },
     KR_PLAN_NO_VOICE | KR_PLAN_NO_DISPLAY | KR_PLAN_TOO_LARGE},
};

// Test names may hold only letters, digits and underscores, so "no gps" becomes "no_gps". Two
// texts that differ only in punctuation would clash.
std::string caseName(const ::testing::TestParamInfo<ResultCase>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != 0; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Results, PlanResultTest, ::testing::ValuesIn(kResultCases), caseName);

TEST_F(PlanTest, MissingBootStopsOnlyHidPlansAndMissingEntryClearsTheFirmwareSteps) {
  MemoryPackage::fill(package->bootImage, 0, 0);
  ScopedPlan disk{};
  fullOptions(disk);
  entry().layoutKind = 2;
  MainSetting current = deviceRecord();
  current.layoutKind = 2;
  EXPECT_EQ(plan(disk, current, PlanDevice{KR_MACHINE_KIND_DISK, 0}), 0);
  EXPECT_EQ(disk.tool.data, nullptr);  // a disk layout wants the disk copy of the tool, which is absent

  package.addEntry("OTHR", 1, 16);
  entry().modelCode = modelCodeWord("NONE");
  ScopedPlan none{};
  fullOptions(none);
  none.writeBoot = 0;
  EXPECT_EQ(plan(none, deviceRecord()), KR_PLAN_NO_PROGRAM);
  EXPECT_EQ(none.writeProgram, 0u);
  EXPECT_EQ(none.resetSettings, 0u);
}

// The AIT family's layout as its session gives it, with the flashing program ready.
int readyAitLayout(void*, MainSetting* record, UpdatePlan* plan, int, std::uint32_t,
                   std::uint32_t trackSize) {
  // The final 1 says that the flashing program is ready; the end of the next test passes 0 to get
  // the error.
  return KR_Ait_planLayout(record, plan, trackSize, 1);
}

TEST_F(PlanTest, AitLayoutPacksRegionsFromTheDevicesDataStartWhenTheToolIsReady) {
  DeviceFamily ait{};
  ait.kind = KR_MACHINE_KIND_AIT;
  ait.layoutKindMask = 1u << 3;
  ait.planLayout = readyAitLayout;
  machine = KR_Machine_new();
  KR_Machine_addFamily(machine, &ait);
  entry().layoutKind = 3;
  MainSetting current = deviceRecord();
  current.layoutKind = 3;
  current.dataStart = 0x100000;
  current.flashSize = 0x1000000;
  ScopedPlan p{};
  fullOptions(p);
  const int result = plan(p, current, PlanDevice{KR_MACHINE_KIND_AIT, 0});
  KR_Machine_free(machine);
  machine = hidMachine_;
  ASSERT_EQ(result, 0);
  const MainSetting& r = p.newSetting;
  EXPECT_EQ(r.serverAddress, 0x100000u);
  EXPECT_EQ(r.serverSize, 0u);
  EXPECT_EQ(r.resourceAddress, 0x100000u);
  EXPECT_EQ(r.voiceAddress, 0x102000u);
  EXPECT_EQ(r.displayAddress, 0x115000u);
  EXPECT_EQ(r.trackAddress, 0x116000u);
  EXPECT_EQ(r.radarAddress, 0x11B000u);
  EXPECT_EQ(r.gpsAddress, 0x11C000u);
  EXPECT_EQ(r.usedEnd, 0x13D000u);
  EXPECT_EQ(r.mainSettingAddress, 0u);  // system sectors untouched
  EXPECT_EQ(KR_Ait_planLayout(&current, &p, 0, 0), KR_PLAN_AIT_TOOL_MISSING);
}

TEST_F(PlanTest, VoiceAndDisplayChoicesFollowTheRecordsFlags) {
  MemoryPackage::fill(package->voiceImageAlt, 0x100, 8);
  MemoryPackage::fill(package->voiceImageC, 0x200, 9, 1);
  MemoryPackage::fill(package->voiceImageCAlt, 0x300, 10, 1);
  MemoryPackage::fill(package->displayData2, 0x400, 11, 1);
  struct Case {
    std::uint8_t alternate, setC;
    const DataBlob* expected;
  } voices[] = {{0, 0, &package->voiceImage},
                {1, 0, &package->voiceImageAlt},
                {0, 1, &package->voiceImageC},
                {1, 1, &package->voiceImageCAlt}};
  // Goes through all four combinations of the two flags. Calling the chooser directly leaves the
  // entry out of it, so the record's flags alone decide.
  for (const Case& c : voices) {
    ScopedPlan p{};
    p.newSetting.alternateVoice = c.alternate;
    p.newSetting.voiceSetC = c.setC;
    KR_Plan_chooseVoice(&p, package.get());
    EXPECT_EQ(p.voice.data, c.expected->data);
    EXPECT_EQ(p.voice.scrambled, c.expected->scrambled);
    // The block is borrowed from the package, so there is nothing built for the plan that would
    // have to be released.
    EXPECT_EQ(p.voiceBuilt, 0u);
  }
  ScopedPlan d{};
  d.newSetting.displayType = 2;
  KR_Plan_chooseDisplay(&d, package.get());
  EXPECT_EQ(d.display.data, package->displayData2.data);
  EXPECT_EQ(d.display.scrambled, 0u);  // type 2 is always plain
  // The plan still holds the type 2 block here. An unknown type has to clear it, or the wrong
  // display data would be written.
  d.newSetting.displayType = 5;
  KR_Plan_chooseDisplay(&d, package.get());
  EXPECT_EQ(d.display.data, nullptr);
}

}  // namespace

namespace {

// The program image sits between 0x9000 and the map's settings sector; one that reaches past
// it would overwrite the system sectors, so the plan refuses it unless it is not written.
TEST_F(PlanTest, ProgramImageMustEndBeforeTheSettingsSectorOfItsMap) {
  struct Case {
    std::uint32_t layoutKind;
    std::uint32_t imageSize;
    std::uint32_t writeProgram;
    int expected;
  };
  const Case cases[] = {
      {1, 0x10000, KR_PLAN_PROGRAM_ALWAYS, 0}, {1, 0x10001, KR_PLAN_PROGRAM_ALWAYS, KR_PLAN_NO_PROGRAM},
      {0, 0x8000, KR_PLAN_PROGRAM_ALWAYS, 0},  {0, 0x8001, KR_PLAN_PROGRAM_ALWAYS, KR_PLAN_NO_PROGRAM},
      {0, 0x8001, KR_PLAN_PROGRAM_NEVER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map " << c.layoutKind << " image 0x" << std::hex << c.imageSize);
    MemoryPackage pkg;
    MemoryPackage::fill(pkg->bootImage, 0x1000, 1, 1);
    pkg.addEntry("V701", c.layoutKind, c.imageSize);
    MainSetting current = deviceRecord();
    current.layoutKind = static_cast<std::uint8_t>(c.layoutKind);
    ScopedPlan p{};
    p.writeProgram = c.writeProgram;
    const PlanDevice device = hidDevice();
    EXPECT_EQ(KR_Plan_build(&current, device, machine, &p, pkg.get(), &modem), c.expected);
  }
}

// In the old fixed map every region has its place and size; a block larger than its region
// does not fit instead of running into the next region.
TEST_F(PlanTest, FixedLayoutBlocksMustFitTheirRegions) {
  // The limits are the distances between the fixed addresses: 0xDE000 - 0x16000 = 0xC8000 for the
  // radar mute data and 0x2DE000 - 0xDE000 = 0x200000 for the voice. The camera data may reach the
  // flash end.
  entry().modelCode = modelCodeWord("CDP5");
  struct Case {
    const char* what;
    // A pointer to member lets one loop resize whichever block the case is about.
    DataBlob UpdatePackage::*member;
    std::uint32_t size;
    int expected;
  };
  const Case cases[] = {
      {"radar mute at its limit", &UpdatePackage::radarMute, 0xC8000, 0},
      {"radar mute past it", &UpdatePackage::radarMute, 0xC8001, KR_PLAN_TOO_LARGE},
      {"voice at its limit", &UpdatePackage::voiceImage, 0x200000, 0},
      {"voice past it", &UpdatePackage::voiceImage, 0x200001, KR_PLAN_TOO_LARGE},
      {"camera data to the flash end", &UpdatePackage::cameraDataReady, kFlash - 0x2DE000, 0},
      {"camera data past it", &UpdatePackage::cameraDataReady, kFlash - 0x2DE000 + 1, KR_PLAN_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPackage::fill(package.get()->*c.member, c.size, 9, 1);
    ScopedPlan p{};
    fullOptions(p);
    EXPECT_EQ(plan(p, deviceRecord()), c.expected);
    MemoryPackage::fill(package.get()->*c.member, 0x100, 9, 1);  // small again for the next case
  }
}

TEST_F(PlanTest, FixedLayoutOnAFlashSmallerThanTheOldMapHasNoCameraRoom) {
  entry().modelCode = modelCodeWord("CDP5");
  MainSetting small = deviceRecord();
  // The camera data would start at 0x2DE000, beyond this flash's end. A plain 32-bit subtraction
  // would give 0xFFF22000 bytes of room, so the size has to be held at 0.
  small.flashSize = 0x200000;
  ScopedPlan p{};
  fullOptions(p);
  // Only this bit is tested, so other bits in the result don't matter here.
  EXPECT_EQ(plan(p, small) & KR_PLAN_TOO_LARGE, KR_PLAN_TOO_LARGE);
  EXPECT_EQ(p.newSetting.gpsSize, 0u) << "no wrapped-round region size";
}

}  // namespace

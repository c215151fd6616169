// The update run from a package file to the device's flash, over the simulated HID device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/hid/link.h"
#include "device/hid/update.h"
#include "package/voice.h"
#include "tests/support/update_fixture.h"

namespace {

using kr::test::Bytes;
using kr::test::ExpectedPlan;
using kr::test::failure;
using kr::test::planAhead;
using kr::test::SampleOptions;
using kr::test::UpdateRunFixture;

// Runs whole updates against the simulated HID device and compares its flash and its command log
// with a plan worked out beforehand. A test usually places a record and a client stamp, connects,
// writes a package file, plans ahead and only then runs, because the run replaces the Machine's
// main setting from which the plan is made. The plan supplies the region addresses and contents to
// look for, and the command log shows order, flags and what was not written. Other cases script
// the selection windows or inject a transfer fault, and check the message and code that result.
struct Region {
  const char* name;
  std::uint32_t address;
  const DataBlob* block;
};

// The entries point into the plan's own blocks, so the plan must outlive the list. Boot and
// program sit at fixed addresses; the other addresses come from the new record and are known only
// after planning.
std::vector<Region> dataRegions(const UpdatePlan& p) {
  const MainSetting& r = p.newSetting;
  return {{"resources", r.resourceAddress, &p.resources},
          {"gps", r.gpsAddress, &p.gps},
          {"voice", r.voiceAddress, &p.voice},
          {"radar mute", r.radarAddress, &p.radarMute},
          {"tool", r.toolAddress, &p.tool},
          {"display", r.displayAddress, &p.display},
          {"boot", KR_HID_BOOT_ADDRESS, &p.boot},
          {"program", KR_HID_PROGRAM_ADDRESS, &p.program}};
}

// Erased flash reads as 0xFF. The range is not checked against the flash size, so the caller must
// pass one that lies inside it.
bool allBlank(const std::vector<std::uint8_t>& flash, std::uint32_t address, std::uint32_t length) {
  return std::all_of(flash.begin() + address, flash.begin() + address + length,
                     [](std::uint8_t b) { return b == 0xFF; });
}

// A command carries its address in units of 256 bytes in w1, so 0x2400 is looked up as 0x24. Only
// a write that starts in that unit counts; a longer write that merely runs across the address does
// not.
int writesAt(const kr::sim::SimHidDevice& device, std::uint32_t address) {
  int n = 0;
  for (const auto& c : device.commands()) n += c.code == HID_CMD_WRITE && c.w1 == address / 256 ? 1 : 0;
  return n;
}

// What the device holds before the run. Both blank and fixedLayout start without a record; they
// differ only in the model the package is made for.
enum class DeviceForm { secondMap, firstMap, blank, fixedLayout };

struct MapCase {
  const char* name;
  DeviceForm form;
};

class FullUpdate : public UpdateRunFixture, public ::testing::WithParamInterface<MapCase> {};

TEST_P(FullUpdate, FlashHoldsEveryPlannedRegionAndTheNewRecord) {
  const DeviceForm form = GetParam().form;
  SampleOptions options;
  if (form == DeviceForm::secondMap) {
    placeRecord(KR_HID_SECOND_MAP, "V701");
    stampClient(KR_HID_SECOND_MAP);
  } else if (form == DeviceForm::firstMap) {
    placeRecord(KR_HID_FIRST_MAP, "V701");
    stampClient(KR_HID_FIRST_MAP);
    // The package entry has to name the layout of the map the device already uses.
    options.layoutKind = 0;
  } else if (form == DeviceForm::fixedLayout) {
    options.model = "CDP5";  // a blank device whose model only knows the old fixed map
  }
  ASSERT_TRUE(connect());
  const std::u16string path = writePackage(kr::test::samplePackage(options));
  ExpectedPlan expected;
  // A fatal assertion inside a helper only leaves the helper, so this wrapper is needed to stop
  // the test too. Planning has to come before the run, while machine_ still holds the old setting.
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path, machine_));
  ASSERT_EQ(expected.result, 0);
  const UpdatePlan& plan = expected.plan;
  ASSERT_EQ(plan.fixedLayout != 0, form == DeviceForm::fixedLayout);

  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(boxText(), kr::ui::kUpdateSucceededMessage);
  EXPECT_EQ(view_.messageBoxes().at(0).caption, kr::ui::kSuccessCaption);
  EXPECT_EQ(view_.text(kr::ui::kProgressGroup), kr::ui::kUpdateSucceededMessage);
  // Progress counts hundredths of a percent, so 10000 is 100.00%.
  EXPECT_EQ(view_.progressRange(), std::make_pair(0, 10000));
  ASSERT_FALSE(view_.progressPositions().empty());
  EXPECT_EQ(view_.progressPositions().back(), 10000);
  // No command may follow the finish command, so every write has to be done by then.
  EXPECT_EQ(device_.commands().back().code, HID_CMD_FINISH);

  const auto& flash = device_.flash();
  for (const Region& region : dataRegions(plan)) {
    // An empty block is not written, so its address says nothing. In the fixed layout this skips
    // resources, tool and display.
    if (region.block->size == 0) continue;
    // Flash is compared with the stored form of the block, not with the block's plain bytes.
    const Bytes stored = kr::test::storedForm(*region.block);
    // The bounds check must be fatal: the comparison below would otherwise read past the end of
    // the flash.
    ASSERT_LE(region.address + stored.size(), flash.size()) << region.name;
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), flash.begin() + region.address)) << region.name;
  }
  EXPECT_EQ(writesAt(device_, 0), 1) << "only the boot image is written at address 0";
  const MainSetting& r = plan.newSetting;
  if (form == DeviceForm::fixedLayout) {
    EXPECT_EQ(plan.resources.size, 0u);
    EXPECT_EQ(plan.tool.size, 0u);
    EXPECT_EQ(plan.display.size, 0u);
    // The old fixed map has no record, so the sector where the second map keeps it must stay
    // erased.
    EXPECT_TRUE(allBlank(flash, KR_HID_SECOND_MAP.mainSetting, 4096));
    EXPECT_EQ(r.gpsAddress, 0x2DE000u);
    EXPECT_EQ(r.voiceAddress, 0xDE000u);
    // Beyond the boot image up to the program flag nothing was written.
    EXPECT_TRUE(allBlank(flash, 0x2400, KR_HID_PROGRAM_FLAG_ADDRESS - 0x2400));
  } else {
    // A blank device takes the entry's map.
    const FlashMapPlaces& map = form == DeviceForm::firstMap ? KR_HID_FIRST_MAP : KR_HID_SECOND_MAP;
    MainSetting written{};
    ASSERT_TRUE(KR_Record_readMainSetting(std::span(flash).subspan(map.mainSetting, 256), &written));
    // Both records are compared in their encoded form, which covers just the bytes that reach the
    // flash and leaves out struct padding.
    std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> want{}, got{};
    KR_MainSetting_encode(r, want);
    KR_MainSetting_encode(written, got);
    EXPECT_EQ(want, got);
    // The settings sector must be erased after the run, whatever map is used.
    EXPECT_TRUE(allBlank(flash, map.settings, 4096));
    // The new layout places the server address right at the start of the map's data area.
    EXPECT_EQ(r.serverAddress, map.dataStart);
    // The Machine reads the new record back after the run.
    EXPECT_EQ(machine_->mainSetting.gpsAddress, r.gpsAddress);
    EXPECT_EQ(machine_->mainSetting.modelVariant, 7u);
  }
  // The program flag record describes the plain image.
  const std::uint8_t* flag = flash.data() + KR_HID_PROGRAM_FLAG_ADDRESS;
  // The magic is stored low byte first: bytes 78 56 34 12 would read as 0x12345678. The top byte
  // is widened to unsigned before the shift, because shifting a value of 0x80 or more by 24 would
  // not fit a signed int.
  EXPECT_EQ(flag[0] | flag[1] << 8 | flag[2] << 16 | static_cast<std::uint32_t>(flag[3]) << 24,
            KR_RECORD_MAGIC);
}

// The case name becomes the end of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Maps, FullUpdate,
                         ::testing::Values(MapCase{"secondMap", DeviceForm::secondMap},
                                           MapCase{"firstMap", DeviceForm::firstMap},
                                           MapCase{"blank", DeviceForm::blank},
                                           MapCase{"fixedLayout", DeviceForm::fixedLayout}),
                         [](const auto& param) { return std::string(param.param.name); });

// The packet flag of every transfer of a full run: while the new record's regionFlagOff is 0 the
// data regions (resources among them) are written and read with the flag, the update tool and
// the system sectors never are, the program always is and the boot image never.
class PacketFlags : public UpdateRunFixture, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(PacketFlags, FollowTheRecordForEveryDataRegion) {
  const std::uint32_t regionFlagOff = GetParam();
  // The record's field is inverted: 0 means the packets carry flag 1, and 1 means they carry flag
  // 0.
  const std::uint8_t regionFlag = regionFlagOff == 0 ? 1 : 0;
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  ASSERT_TRUE(connect());
  SampleOptions options;
  options.editEntry = [regionFlagOff](ProgramEntry& e) { e.regionFlagOff = regionFlagOff; };
  const std::u16string path = writePackage(kr::test::samplePackage(options));
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path, machine_));
  ASSERT_EQ(expected.result, 0);
  const MainSetting& r = expected.plan.newSetting;
  // Connecting has already sent commands. The log is searched from here on, so that their reads
  // are not counted as the run's.
  const std::size_t from = device_.commands().size();
  ASSERT_EQ(run(path).resultCode, 0);

  struct Expected {
    const char* name;
    std::uint32_t address;
    std::uint8_t flag;
    bool read;  // the information read after the run reads its version word with the same flag
    // Each region is expected to start with one write in its first 256-byte unit; the main setting
    // overrides this with 2.
    int writes = 1;
  } const regions[] = {
      {"resources", r.resourceAddress, regionFlag, false},
      {"gps", r.gpsAddress, regionFlag, true},
      {"voice", r.voiceAddress, regionFlag, true},
      {"radar mute", r.radarAddress, regionFlag, true},
      {"display", r.displayAddress, regionFlag, true},
      {"tool", r.toolAddress, 0, false},
      // The device's record names another variant than the entry: first the new layout with the
      // earlier identity, then the new record once the program is on the device.
      {"main setting", KR_HID_SECOND_MAP.mainSetting, 0, false, 2},
      {"program", KR_HID_PROGRAM_ADDRESS, 1, false},
      {"boot", KR_HID_BOOT_ADDRESS, 0, false},
  };
  for (const Expected& region : regions) {
    SCOPED_TRACE(region.name);
    // Without resources in the plan, the row for their address would prove nothing.
    ASSERT_NE(r.resourceSize, 0u);
    int writes = 0;
    int reads = 0;
    for (std::size_t i = from; i < device_.commands().size(); ++i) {
      const auto& c = device_.commands()[i];
      // Only transfers that start in the region's first unit are looked at, so later chunks of a
      // long region are passed over.
      if (c.w1 != region.address / 256) continue;
      if (c.code == HID_CMD_WRITE) {
        ++writes;
        EXPECT_EQ(c.flag, region.flag);
      } else if (c.code == HID_CMD_READ && region.read) {
        // Reads are counted only for rows that expect one; for the others the count stays 0.
        ++reads;
        EXPECT_EQ(c.flag, region.flag);
      }
    }
    EXPECT_EQ(writes, region.writes);
    EXPECT_EQ(reads, region.read ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RegionFlagOff, PacketFlags, ::testing::Values(0u, 1u),
                         [](const auto& param) { return "regionFlagOff" + std::to_string(param.param); });

class GpsOnlyUpdate : public UpdateRunFixture {};

// The extra true asks for the GPS-only form and has to be given to both the planner and the run,
// or the expected plan would describe a full update. Address 0 stands for the firmware here, since
// the boot image is written there.
TEST_F(GpsOnlyUpdate, WritesTheGpsRegionAndLeavesVoiceAndFirmwareAlone) {
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  ASSERT_TRUE(connect());
  const std::u16string path = writePackage(kr::test::samplePackage({}));
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path, machine_, true));
  ASSERT_EQ(expected.result, 0);
  EXPECT_EQ(run(path, true).resultCode, 0);
  const Bytes gps = kr::test::storedForm(expected.plan.gps);
  EXPECT_TRUE(
      std::equal(gps.begin(), gps.end(), device_.flash().begin() + expected.plan.newSetting.gpsAddress));
  EXPECT_EQ(writesAt(device_, 0), 0);
  EXPECT_EQ(writesAt(device_, expected.plan.newSetting.voiceAddress), 0);
  EXPECT_EQ(expected.plan.newSetting.trackAddress, KR_HID_SECOND_MAP.dataStart + 0x1000u);  // kept
}

// Every planner verdict reached from a package, with the run's message and code.
struct VerdictCase {
  // One package and device size with the outcome they must lead to. The requests list names the
  // selection windows in the order they opened, and is checked for cancelled runs as well.
  const char* name;
  SampleOptions package;
  std::uint32_t capacity;
  std::vector<int> provinces;  // the province window's answer; empty: cancelled
  std::u16string message;      // empty: success box
  int code;
  std::vector<std::string> requests;
  bool cancelled = false;
};

// Starts from the default options and applies one edit, so that a table row can state just what
// differs from the usual package.
SampleOptions with(std::function<void(SampleOptions&)> edit) {
  SampleOptions o;
  edit(o);
  return o;
}

class PlanVerdict : public UpdateRunFixture, public ::testing::WithParamInterface<VerdictCase> {
 protected:
  // The flash size must be known when the base fixture builds its device. GetParam is static, so
  // it can be used here although the parameter interface is constructed after that base.
  PlanVerdict() : UpdateRunFixture(kr::test::deviceOptions(GetParam().capacity)) {}
};

TEST_P(PlanVerdict, RunShowsTheMessageAndCode) {
  const VerdictCase& c = GetParam();
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  ASSERT_TRUE(connect());
  selections_.provinces = c.provinces;
  // Set for every case, but it only has an effect where the data selection opens; the request list
  // shows whether it did.
  selections_.countries = {"Vietnam", "Singapore"};
  const auto outcome = run(writePackage(kr::test::samplePackage(c.package)));
  EXPECT_EQ(selections_.requests, c.requests);
  // A cancelled selection ends the run without a box, so the code and message checks below don't
  // apply.
  if (c.cancelled) {
    EXPECT_TRUE(outcome.selectionCancelled);
    EXPECT_TRUE(view_.messageBoxes().empty());
    return;
  }
  EXPECT_EQ(outcome.resultCode, c.code);
  // An empty message marks a run that must succeed, so its row carries code 0.
  if (c.message.empty()) {
    EXPECT_EQ(boxText(), kr::ui::kUpdateSucceededMessage);
  } else {
    EXPECT_EQ(boxText(), failure(c.message.c_str(), c.code));
    EXPECT_EQ(view_.messageBoxes().at(0).caption, u"Veltrix");
    EXPECT_EQ(view_.text(kr::ui::kProgressGroup), kr::ui::kUpdateFailedMessage);
    EXPECT_EQ(writesAt(device_, 0), 0) << "nothing is written after a refused plan";
  }
}

constexpr std::uint32_t k8MiB = 8u << 20;
// 0x58000 is 360448 bytes, or 352 KiB. The same size refuses the full package with code 1 and
// accepts it once provinces 0 and 1 are chosen.
constexpr std::uint32_t kSmall = 0x58000;  // holds everything but the whole camera data

// The codes for missing parts add up: without voice the code is 2, without display 8, and without
// both 10. The message for 10 is the voice one, so a missing voice takes precedence. Rows that
// don't set the last field are not cancelled.
const VerdictCase kVerdicts[] = {
    {"noProgram",
     with([](SampleOptions& o) { o.layoutKind = 2; }),
     k8MiB,
     {},
     kr::ui::kWrongPackageMessage,
     32,
     {}},
    {"noBoot",
     with([](SampleOptions& o) { o.boot = false; }),
     k8MiB,
     {},
     kr::ui::kWrongPackageMessage,
     64,
     {}},
    {"tooLarge", {}, kSmall, {}, kr::ui::kTooLargeMessage, 1, {}},
    {"noVoice", with([](SampleOptions& o) { o.voice = false; }), k8MiB, {}, kr::ui::kNoVoiceMessage, 2, {}},
    {"noGps", with([](SampleOptions& o) { o.gps = false; }), k8MiB, {}, kr::ui::kWrongPackageMessage, 4, {}},
    {"noDisplay",
     with([](SampleOptions& o) { o.display = false; }),
     k8MiB,
     {},
     kr::ui::kWrongPackageMessage,
     8,
     {}},
    {"noVoiceNoDisplay",
     with([](SampleOptions& o) { o.voice = o.display = false; }),
     k8MiB,
     {},
     kr::ui::kNoVoiceMessage,
     10,
     {}},
    {"tooLargeThenProvinces",
     with([](SampleOptions& o) { o.provincePacks = true; }),
     kSmall,
     {0, 1},
     u"",
     0,
     {"provinces"}},
    {"tooLargeProvincesCancelled",
     with([](SampleOptions& o) { o.provincePacks = true; }),
     kSmall,
     {},
     u"",
     0,
     {"provinces"},
     true},
    {"stillTooLargeAfterProvinces",
     with([](SampleOptions& o) { o.provincePacks = true; }),
     0x40000,
     {0},
     kr::ui::kTooLargeMessage,
     1,
     {"provinces"}},
    {"noGpsThenCountries",
     with([](SampleOptions& o) {
       // Missing GPS data alone is refused with code 4. With country packs in the package the data
       // selection opens instead, and the run succeeds from its answer.
       o.gps = false;
       o.countryPacks = true;
     }),
     k8MiB,
     {},
     u"",
     0,
     {"data"}},
    {"noGpsThenProvinces",
     with([](SampleOptions& o) {
       // With province packs the same gap opens the province window, where a single chosen
       // province is enough.
       o.gps = false;
       o.provincePacks = true;
     }),
     k8MiB,
     {3},
     u"",
     0,
     {"provinces"}},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, PlanVerdict, ::testing::ValuesIn(kVerdicts),
                         [](const auto& param) { return std::string(param.param.name); });

// A fault at the first transfer of each write step ends the run with that step's code.
struct StepCase {
  const char* name;
  // A function rather than a number, because several addresses exist only once the plan has been
  // made.
  std::uint32_t (*address)(const UpdatePlan&);
  int code;
};

class WriteStepFault : public UpdateRunFixture, public ::testing::WithParamInterface<StepCase> {};

// The run is done twice on equal flash contents. The run on the twin shows at which command the
// step writes; the second run gets a fault at that same command. This holds only while both
// devices receive the same sequence of commands.
TEST_P(WriteStepFault, EndsTheRunWithTheStepsCodeAndWritesNothingAfter) {
  const StepCase& c = GetParam();
  // A twin device takes the run first to show where the step's transfer lies.
  auto twinOptions = kr::test::deviceOptions();
  // The twin needs a path of its own, since both devices are on the same backend and are connected
  // by name.
  twinOptions.path = u"sim:hid#vid_0416&pid_b500#twin";
  kr::sim::SimHidDevice twin(twinOptions);
  backend_.add(twin);
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  // The copy has to follow the record and the client stamp, or the twin would start from a
  // different state.
  std::copy(device_.flash().begin(), device_.flash().end(), twin.flash().begin());
  const std::u16string path = writePackage(kr::test::samplePackage({}));

  ASSERT_TRUE(updater_.connectNamed(twinOptions.path.c_str()));
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path, machine_));
  const std::size_t connectCommands = twin.commands().size();
  ASSERT_EQ(run(path).resultCode, 0);
  const std::uint32_t unit = c.address(expected.plan) / 256;
  // Zero means not found, which works because the search starts after the commands of the
  // connection.
  std::size_t stepAt = 0;
  // The search stops at the first match. The main setting is written twice in a run whose variant
  // changes, and it is the earlier write that gets the fault.
  for (std::size_t i = connectCommands; i < twin.commands().size() && stepAt == 0; ++i) {
    if (twin.commands()[i].code == HID_CMD_WRITE && twin.commands()[i].w1 == unit) stepAt = i;
  }
  ASSERT_NE(stepAt, 0u) << "the step writes nothing";

  ASSERT_TRUE(connect());
  // Equal counts after connecting let the twin's command index be used for this device.
  ASSERT_EQ(device_.commands().size(), connectCommands);
  // The fault position is counted from the next command on. If connecting took 12 commands and the
  // step was found at index 30, the fault is set 18 commands ahead.
  device_.injectFault(kr::sim::HidFault::badStatus, stepAt - connectCommands);
  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, c.code);
  // The view keeps the success box of the twin's run, so the failure is the second one.
  ASSERT_EQ(view_.messageBoxes().size(), 2u);
  EXPECT_EQ(view_.messageBoxes().back().text, failure(kr::ui::kUpdateFailedMessage, c.code));
  EXPECT_EQ(view_.text(kr::ui::kProgressGroup), kr::ui::kUpdateFailedMessage);
  // The log must reach the failed command itself, otherwise the loop below would have nothing to
  // check and pass.
  ASSERT_GE(device_.commands().size(), stepAt + 1);
  // Other commands, such as reads, may still follow; writing, erasing and finishing may not.
  for (std::size_t i = stepAt + 1; i < device_.commands().size(); ++i) {
    const std::uint8_t code = device_.commands()[i].code;
    EXPECT_TRUE(code != HID_CMD_WRITE && code != HID_CMD_ERASE && code != HID_CMD_FINISH)
        << "command " << int{code} << " after the failed step";
  }
}

// Tool and display share the code of the resources, so the code alone does not tell these three
// steps apart. The program step is found by the write of its flag record, not by that of the
// image.
const StepCase kSteps[] = {
    {"mainSetting", [](const UpdatePlan&) { return KR_HID_SECOND_MAP.mainSetting; },
     KR_WRITE_MAIN_SETTING_FAILED},
    {"resources", [](const UpdatePlan& p) { return p.newSetting.resourceAddress; },
     KR_WRITE_RESOURCES_FAILED},
    {"gps", [](const UpdatePlan& p) { return p.newSetting.gpsAddress; }, KR_WRITE_GPS_FAILED},
    {"voice", [](const UpdatePlan& p) { return p.newSetting.voiceAddress; }, KR_WRITE_VOICE_FAILED},
    {"radarMute", [](const UpdatePlan& p) { return p.newSetting.radarAddress; }, KR_WRITE_RADAR_FAILED},
    {"tool", [](const UpdatePlan& p) { return p.newSetting.toolAddress; }, KR_WRITE_RESOURCES_FAILED},
    {"display", [](const UpdatePlan& p) { return p.newSetting.displayAddress; }, KR_WRITE_RESOURCES_FAILED},
    {"program", [](const UpdatePlan&) { return KR_HID_PROGRAM_FLAG_ADDRESS; }, KR_WRITE_PROGRAM_FAILED},
    {"boot", [](const UpdatePlan&) { return KR_HID_BOOT_ADDRESS; }, KR_WRITE_BOOT_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Steps, WriteStepFault, ::testing::ValuesIn(kSteps),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// Voice tables and named voices reach the device as the voice region; a masked entry gets the
// table without the prompts it does not allow.
struct VoiceCase {
  // The two switches are copied into the package entry. A null voice name means that the selection
  // leaves the plan's name untouched.
  const char* name;
  bool namedVoice;
  bool voiceTable;
  const char* voiceName;  // the data selection's answer when asked
  std::u16string message;
  int code;
};

class VoiceChoice : public UpdateRunFixture, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceChoice, TheChosenTableIsWrittenAsTheVoice) {
  const VoiceCase& c = GetParam();
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  ASSERT_TRUE(connect());
  // Each table has its own prompt numbers, sizes and fill bytes, so the flash contents show which
  // one was used: 3 and 200 for Mandarin, 5 for Cantonese.
  const Bytes mandarin =
      kr::voice::buildTableBytes(1700000000, 1, 0, {{3, Bytes(100, 0x33)}, {200, Bytes(50, 0x44)}});
  const Bytes cantonese = kr::voice::buildTableBytes(1700000000, 1, 0, {{5, Bytes(70, 0x55)}});
  SampleOptions options;
  options.voice = false;
  options.countryPacks = true;  // a missing voice opens the data selection
  options.editEntry = [&c](ProgramEntry& e) {
    e.namedVoice = c.namedVoice ? 1 : 0;
    e.voiceTableForm = c.voiceTable ? 1 : 0;
    // 0xF7 is 1111 0111 in binary, with bit 3 clear. Prompt 3 is dropped, while prompt 5 in the
    // same byte stays allowed; prompt 200 lies outside this byte.
    e.typeMask[0] = 0xF7;  // prompt 3 is not for this model
  };
  auto content = kr::test::samplePackage(options);
  content.namedVoices = kr::package::NamedVoicesContent{
      false, {{"普通话", "Mandarin", 3, mandarin}, {"粤语", "Cantonese", 3, cantonese}}};
  if (c.voiceTable) content.blobs[PackageSection::voiceTable] = {mandarin};
  const std::u16string path = writePackage(content);
  selections_.countries = {"Vietnam"};
  // The data selection names the voice.
  struct NamingSelections : kr::test::ScriptedSelections {
    const char* voice = nullptr;
    // The scripted selection runs first and the name is written afterwards, so that the name set
    // here is the one that stands. A name too long for the field is cut by snprintf.
    kr::ui::SelectionOutcome selectData(UpdatePlan& plan, const UpdatePackage& package) override {
      const auto outcome = ScriptedSelections::selectData(plan, package);
      if (voice != nullptr) std::snprintf(plan.voiceName, sizeof plan.voiceName, "%s", voice);
      return outcome;
    }
  } naming;
  naming.countries = selections_.countries;
  naming.voice = c.voiceName;
  // The updater is given the address of a local object, which must stay alive until the run below
  // has returned.
  updater_.setSelections(&naming);
  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, c.code);
  // A refused voice leaves no new table to compare, so these cases end here.
  if (!c.message.empty()) {
    EXPECT_EQ(boxText(), failure(c.message.c_str(), c.code));
    return;
  }
  ASSERT_EQ(boxText(), kr::ui::kUpdateSucceededMessage);
  // The Machine has read the new record back by now, so this gives the address and size actually
  // on the device.
  const MainSetting& r = machine_->mainSetting;
  // The expected table is built anew from the prompts that pass the mask: prompt 5 for Cantonese,
  // and for Mandarin only prompt 200, since 3 is filtered out.
  const Bytes expected =
      kr::voice::buildTableBytes(1700000000, 1, 0,
                                 c.voiceName != nullptr && std::string(c.voiceName) == "Cantonese"
                                     ? std::vector<kr::voice::PromptBytes>{{5, Bytes(70, 0x55)}}
                                     : std::vector<kr::voice::PromptBytes>{{200, Bytes(50, 0x44)}});
  // The recorded size may exceed the table's own length, so only the table's bytes are compared.
  ASSERT_GE(r.voiceSize, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device_.flash().begin() + r.voiceAddress));
}

// "Klingon" matches neither named voice and ends with the same message and code 2 as a package
// that has no voice.
const VoiceCase kVoiceCases[] = {
    {"voiceTableFiltered", false, true, nullptr, u"", 0},
    {"namedVoiceChosenInTheSelection", true, false, "Cantonese", u"", 0},
    {"namedVoiceNotFound", true, false, "Klingon", kr::ui::kNoVoiceMessage, 2},
};

INSTANTIATE_TEST_SUITE_P(Voices, VoiceChoice, ::testing::ValuesIn(kVoiceCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

// The "更新" button's run on the simulated frame devices of every chip family, from the disk
// scan to the flash: region by region against the plan made ahead, the record files as the run
// left them and the device opened again; a fault at each write step, a device that vanishes
// mid-run and a device without a checked record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "device_event.h"
#include "disk/firmware.h"
#include "tests/support/disk_run_fixture.h"

namespace {

using kr::sim::FrameRefusal;
using kr::sim::SimDiskDevice;
using kr::test::Bytes;
using kr::test::DiskRunFixture;
using kr::test::ExpectedPlan;
using kr::test::FrameChip;
using kr::test::PlannedRegion;
using kr::test::ReceivedBlock;

std::string chipName(const FrameChip& chip) {
  return chip.name;
}

bool allBlank(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

class FrameDeviceUpdate : public DiskRunFixture, public ::testing::WithParamInterface<FrameChip> {};

TEST_P(FrameDeviceUpdate, FlashHoldsEveryPlannedRegionAndTheDeviceGivesTheNewRecord) {
  const FrameChip& chip = GetParam();
  const std::u16string path = writePackage(kr::test::diskPackage(kr::test::entryFor(chip)));
  SimDiskDevice* device = plugIn(kr::test::frameDevice(chip, path));
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ASSERT_EQ(machine_->kind, KR_MACHINE_KIND_DISK);
  EXPECT_NE(view_.title().find(kr::ui::kConnectedTitle), std::u16string::npos);
  EXPECT_TRUE(device->frames().empty()) << "a device of this edition is not stamped";

  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path));
  ASSERT_EQ(expected.result, 0);
  const UpdatePlan& plan = expected.plan;
  EXPECT_EQ(plan.writeProgram, chip.takesProgram ? KR_PLAN_PROGRAM_ALWAYS : KR_PLAN_PROGRAM_NEVER);
  EXPECT_EQ(plan.newSetting.dataStart, chip.dataStart);
  EXPECT_EQ(plan.newSetting.serverAddress, chip.dataStart);
  const std::vector<PlannedRegion> planned = kr::test::plannedRegions(plan, *machine_);

  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, 0);
  EXPECT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);
  EXPECT_EQ(view_.text(kr::ui::kProgressGroup), kr::ui::kUpdateSucceededMessage);
  const std::vector<int> positions = view_.progressPositions();
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), view_.progressRange().second);

  const std::vector<ReceivedBlock> received = kr::test::receivedBlocks(device->frames());
  ASSERT_EQ(received.size(), planned.size() + (chip.takesProgram ? 1 : 0));
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const PlannedRegion& region = planned[i];
    SCOPED_TRACE(region.step);
    EXPECT_EQ(received[i].startCommand, kr::sim::kDiskFrameRegionStart);
    EXPECT_EQ(received[i].length, region.bytes.size());
    EXPECT_TRUE(received[i].ended && received[i].allTaken);
    if (!region.overwritten) {
      EXPECT_EQ(device->readFlash(region.address, region.bytes.size()), region.bytes);
    }
  }
  // The record files show the sectors as the run left them; the client name is untouched.
  const auto root = rootOf(*device);
  EXPECT_EQ(kr::test::bytesOf(kr::test::readWhole(root / "main.dat")), planned.back().bytes);
  EXPECT_EQ(kr::test::bytesOf(kr::test::readWhole(root / "set.dat")), kr::test::resetSettingsSector());
  EXPECT_EQ(kr::test::readWhole(root / "apn.dat").substr(0, std::strlen(kr::settings::kClientName)),
            kr::settings::kClientName);

  if (chip.takesProgram) {
    EXPECT_EQ(received.back().startCommand, kr::sim::kDiskFrameProgramSize);
    EXPECT_TRUE(received.back().ended && received.back().allTaken);
    ASSERT_TRUE(device->program().has_value());
    EXPECT_EQ(*device->program(), kr::test::plainBytes(plan.program));
  } else {
    EXPECT_FALSE(device->program().has_value());
    EXPECT_EQ(device->count(kr::sim::kDiskFrameProgramSize), 0);
  }

  // Opened again, the device gives the record the run wrote.
  ASSERT_TRUE(reconnect());
  EXPECT_EQ(kr::test::encoded(machine_->mainSetting), kr::test::encoded(plan.newSetting));
  EXPECT_EQ(device->frames().size(),
            received.back().firstFrame + kr::test::framesOfRegion(received.back().length))
      << "opening the device wrote nothing";
}

INSTANTIATE_TEST_SUITE_P(Chips, FrameDeviceUpdate, ::testing::ValuesIn(kr::test::kFrameChips),
                         [](const auto& param) { return chipName(param.param); });

// A fault at the first frame of each write step ends the run with that step's code.
struct StepFault {
  const char* step;  // a planned region's step, or "program"
  FrameRefusal how;
};

class FrameStepFault : public DiskRunFixture,
                       public ::testing::WithParamInterface<std::tuple<FrameChip, StepFault>> {};

TEST_P(FrameStepFault, EndsTheRunWithTheStepsCodeAndNothingIsWrittenAfter) {
  const auto& [chip, fault] = GetParam();
  const std::string step = fault.step;
  const std::u16string path = writePackage(kr::test::diskPackage(kr::test::entryFor(chip)));

  // A twin device takes the run first to show where the step's frames start.
  SimDiskDevice* twin = plugIn(kr::test::frameDevice(chip, path));
  if (twin == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path));
  const std::vector<PlannedRegion> planned = kr::test::plannedRegions(expected.plan, *machine_);
  ASSERT_EQ(run(path).resultCode, 0);
  const std::vector<ReceivedBlock> received = kr::test::receivedBlocks(twin->frames());
  const std::size_t k = step == "program" ? planned.size() : kr::test::indexOfStep(planned, step);
  ASSERT_LT(k, received.size()) << "the step sends nothing";
  const std::size_t stepAt = received[k].firstFrame;
  const int code = step == "program" ? KR_DISK_PROGRAM_FAILED : planned[k].failure;
  unplug(*twin);
  KR_Machine_freeSession(machine_);

  SimDiskDevice* device = plugIn(kr::test::frameDevice(chip, path));
  ASSERT_NE(device, nullptr) << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ASSERT_TRUE(device->frames().empty());
  std::vector<Bytes> before;
  for (const PlannedRegion& region : planned)
    before.push_back(device->readFlash(region.address, region.bytes.size()));
  device->refuseFrame(fault.how, stepAt);
  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, code);
  EXPECT_EQ(lastBox(), kr::test::failure(kr::ui::kUpdateFailedMessage, code));
  EXPECT_EQ(view_.text(kr::ui::kProgressGroup), kr::ui::kUpdateFailedMessage);

  const auto frames = device->frames();
  ASSERT_EQ(frames.size(), stepAt + 1) << "no frame after the refused one";
  EXPECT_FALSE(frames.back().taken);
  // None of the regions after the step arrived: they hold what they held before the run, but for
  // a place that an earlier step wrote (the record's sector).
  const auto writtenEarlier = [&](const PlannedRegion& region) {
    const auto end = planned.begin() + static_cast<std::ptrdiff_t>(std::min(k, planned.size()));
    return std::any_of(planned.begin(), end,
                       [&](const PlannedRegion& r) { return r.address == region.address; });
  };
  for (std::size_t j = k + 1; j < planned.size(); ++j) {
    SCOPED_TRACE(planned[j].step);
    if (writtenEarlier(planned[j])) continue;
    EXPECT_EQ(device->readFlash(planned[j].address, planned[j].bytes.size()), before[j]);
  }
  EXPECT_FALSE(device->program().has_value());
}

const StepFault kStepFaults[] = {
    {"firstRecord", FrameRefusal::shortWrite},   {"eraseServerData", FrameRefusal::writeError},
    {"resetSettings", FrameRefusal::shortWrite}, {"resources", FrameRefusal::writeError},
    {"tool", FrameRefusal::shortWrite},          {"display", FrameRefusal::writeError},
    {"voice", FrameRefusal::shortWrite},         {"radarMute", FrameRefusal::writeError},
    {"gps", FrameRefusal::writeError},           {"mainSetting", FrameRefusal::shortWrite},
    {"program", FrameRefusal::writeError},
};

// Every step of every chip; only the chips that take their program as frames have a program step.
std::vector<std::tuple<FrameChip, StepFault>> stepFaultCases() {
  std::vector<std::tuple<FrameChip, StepFault>> cases;
  for (const FrameChip& chip : kr::test::kFrameChips) {
    for (const StepFault& fault : kStepFaults) {
      if (std::string(fault.step) != "program" || chip.takesProgram) cases.emplace_back(chip, fault);
    }
  }
  return cases;
}

void PrintTo(const StepFault& fault, std::ostream* out) {
  *out << fault.step;
}

INSTANTIATE_TEST_SUITE_P(Steps, FrameStepFault, ::testing::ValuesIn(stepFaultCases()), [](const auto& param) {
  return chipName(std::get<0>(param.param)) + "_" + std::get<1>(param.param).step;
});

// AC690X and BR25 chips are flashed by their maker's program from a container of its files: a
// device whose record asks for a new program but whose package brings a raw image gets all its
// data, then the program step ends the run with 2, without a frame of the program, without
// sending the device away, and without the record that would name the new program.
class ChipMakersProgram : public DiskRunFixture, public ::testing::WithParamInterface<FrameChip> {};

TEST_P(ChipMakersProgram, RawImageEndsTheRunWith2AfterEveryRegion) {
  const FrameChip& chip = GetParam();
  const std::u16string path = writePackage(kr::test::diskPackage(kr::test::entryFor(chip)));
  SimDiskDevice::Options options = kr::test::frameDevice(chip, path);
  options.record->modelVariant += 1;  // an older program's record
  SimDiskDevice* device = plugIn(options);
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path));
  ASSERT_EQ(expected.result, 0);
  ASSERT_EQ(expected.plan.writeProgram, KR_PLAN_PROGRAM_WHEN_CHANGED);
  const std::vector<PlannedRegion> planned = kr::test::plannedRegions(expected.plan, *machine_);

  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, KR_DISK_PROGRAM_NOT_RAW);
  EXPECT_EQ(lastBox(), kr::test::failure(kr::ui::kUpdateFailedMessage, KR_DISK_PROGRAM_NOT_RAW));
  const std::vector<ReceivedBlock> received = kr::test::receivedBlocks(device->frames());
  ASSERT_EQ(received.size(), planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    SCOPED_TRACE(planned[i].step);
    EXPECT_EQ(received[i].length, planned[i].bytes.size());
    EXPECT_TRUE(received[i].ended && received[i].allTaken);
  }
  EXPECT_EQ(device->count(kr::sim::kDiskFrameDownloadMode), 0);
  EXPECT_TRUE(device->present());

  // The device still names its older program, with the new layout: the next run, from a fresh
  // connect, asks for the program again instead of calling the device up to date.
  ASSERT_TRUE(reconnect());
  EXPECT_EQ(machine_->mainSetting.modelVariant, options.record->modelVariant);
  EXPECT_EQ(machine_->mainSetting.gpsAddress, expected.plan.newSetting.gpsAddress);
  EXPECT_EQ(run(path).resultCode, KR_DISK_PROGRAM_NOT_RAW);
}

std::vector<FrameChip> chipsFlashedByTheirMaker() {
  std::vector<FrameChip> chips;
  for (const FrameChip& chip : kr::test::kFrameChips) {
    if (!chip.takesProgram) chips.push_back(chip);
  }
  return chips;
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipMakersProgram, ::testing::ValuesIn(chipsFlashedByTheirMaker()),
                         [](const auto& param) { return chipName(param.param); });

class FrameDeviceVanishing : public DiskRunFixture, public ::testing::WithParamInterface<FrameChip> {};

TEST_P(FrameDeviceVanishing, MidRunEndsInAFailureAndTheWindowLetsItGo) {
  const FrameChip& chip = GetParam();
  const std::u16string path = writePackage(kr::test::diskPackage(kr::test::entryFor(chip)));
  SimDiskDevice* device = plugIn(kr::test::frameDevice(chip, path));
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path));
  const std::vector<PlannedRegion> planned = kr::test::plannedRegions(expected.plan, *machine_);
  // The device goes a few frames into the voice data.
  ASSERT_LT(kr::test::indexOfStep(planned, "voice"), planned.size());
  const std::size_t gone = kr::test::firstFrameOfStep(planned, "voice") + 3;
  device->vanishAfterFrames(gone);

  const auto outcome = run(path);
  EXPECT_EQ(outcome.resultCode, KR_DISK_VOICE_FAILED);
  EXPECT_EQ(lastBox(), kr::test::failure(kr::ui::kUpdateFailedMessage, KR_DISK_VOICE_FAILED));
  EXPECT_EQ(device->departure(), kr::sim::DiskDeparture::vanished);
  EXPECT_EQ(device->frames().size(), gone) << "nothing reached the device after it went";

  // The removal's presence check finds it gone; a scan finds nothing to connect.
  updater_.onDeviceChange(kr::test::deviceEvent(false, kr::platform::DeviceEventKind::disk));
  EXPECT_FALSE(updater_.connected());
  EXPECT_EQ(view_.title(), std::u16string(u"Veltrix") + kr::ui::kNotConnectedTitle);
  updater_.scanDisks();
  EXPECT_FALSE(updater_.connected());
}

INSTANTIATE_TEST_SUITE_P(Chips, FrameDeviceVanishing, ::testing::ValuesIn(kr::test::kFrameChips),
                         [](const auto& param) { return chipName(param.param); });

// A frame device whose "main.dat" holds no checked record has no known sector addresses.
class FrameDeviceWithoutRecord : public DiskRunFixture {};

TEST_F(FrameDeviceWithoutRecord, IsStoppedWith1024OrRefusedAndNothingIsWritten) {
  const struct {
    const char* what;
    bool named;  // client area 1 holds this edition's name
  } cases[] = {{"named", true}, {"blank", false}};
  for (const FrameChip& chip : kr::test::kFrameChips) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(chip.name) + ", " + c.what);
      const std::u16string path = writePackage(kr::test::diskPackage(kr::test::entryFor(chip)));
      SimDiskDevice::Options options = kr::test::frameDevice(chip, path);
      options.record.reset();
      if (!c.named) options.clientName.reset();
      SimDiskDevice* device = plugIn(options);
      if (device == nullptr) GTEST_SKIP() << whyNot_;
      const Bytes before = device->readFlash(0, options.capacity);
      updater_.scanDisks();
      if (c.named) {
        ASSERT_TRUE(updater_.connected());
        const auto outcome = run(path);
        EXPECT_EQ(outcome.resultCode, KR_DISK_NO_RECORD);
        EXPECT_EQ(lastBox(), kr::test::failure(kr::ui::kWrongPackageMessage, KR_DISK_NO_RECORD));
      } else {
        EXPECT_FALSE(updater_.connected()) << "a blank device without a record cannot be stamped";
        EXPECT_TRUE(allBlank(kr::test::bytesOf(kr::test::readWhole(rootOf(*device) / "apn.dat"))));
      }
      EXPECT_TRUE(device->frames().empty());
      EXPECT_EQ(device->readFlash(0, options.capacity), before);
      KR_Machine_freeSession(machine_);
      unplug(*device);
    }
  }
}

// The button pressed again after a run that failed part way, the device still connected: the
// second run writes everything and a fresh connect reads the new record.
class FrameDeviceRunAgain : public DiskRunFixture, public ::testing::WithParamInterface<FrameChip> {};

TEST_P(FrameDeviceRunAgain, AfterAFailedRunSucceedsWhileTheDeviceStaysConnected) {
  const FrameChip& chip = GetParam();
  const std::u16string path = writePackage(kr::test::diskPackage(kr::test::entryFor(chip)));
  SimDiskDevice* device = plugIn(kr::test::frameDevice(chip, path));
  if (device == nullptr) GTEST_SKIP() << whyNot_;
  updater_.scanDisks();
  ASSERT_TRUE(updater_.connected());
  ExpectedPlan expected;
  ASSERT_NO_FATAL_FAILURE(planAhead(expected, path));
  const std::vector<PlannedRegion> planned = kr::test::plannedRegions(expected.plan, *machine_);
  ASSERT_LT(kr::test::indexOfStep(planned, "voice"), planned.size());
  device->refuseFrame(FrameRefusal::writeError, kr::test::firstFrameOfStep(planned, "voice"));
  ASSERT_EQ(run(path).resultCode, KR_DISK_VOICE_FAILED);

  EXPECT_EQ(run(path).resultCode, 0);
  EXPECT_EQ(lastBox(), kr::ui::kUpdateSucceededMessage);
  for (const PlannedRegion& region : planned) {
    SCOPED_TRACE(region.step);
    if (!region.overwritten) {
      EXPECT_EQ(device->readFlash(region.address, region.bytes.size()), region.bytes);
    }
  }
  ASSERT_TRUE(reconnect());
  EXPECT_EQ(kr::test::encoded(machine_->mainSetting), kr::test::encoded(expected.plan.newSetting));
}

INSTANTIATE_TEST_SUITE_P(Chips, FrameDeviceRunAgain, ::testing::ValuesIn(kr::test::kFrameChips),
                         [](const auto& param) { return chipName(param.param); });

}  // namespace

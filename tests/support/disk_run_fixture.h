// End-to-end runs on JieLi disk devices: simulated devices served as mounted file systems and
// listed among the removable drives, found by the Updater's disk scan and updated by the "更新"
// button's run. What a frame device must receive is worked out ahead from the run's own plan;
// what it took is read back from its frame log, its flash and its record files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/machine.h"
#include "device/plan.h"
#include "device/records.h"
#include "device/word_chain.h"
#include "disk/layout.h"
#include "disk/update.h"
#include "file_tree.h"
#include "foundation/byte_order.h"
#include "foundation/memory.h"
#include "kr_settings.h"
#include "own_temp_folder.h"
#include "recording_main_view.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "sim/disk_device.h"
#include "sim/hid_device.h"
#include "sim/removable_backend.h"
#include "tests/support/update_fixture.h"
#include "ui/main_window.h"
#include "ui/update_run.h"
#include "ui/updater.h"

namespace kr::test {

// A frame device's chip family as the simulator serves it, and the package entry made for it.
struct FrameChip {
  const char* name;
  const char* vendor;        // as the disk reports it
  const char* model;         // the entry's model
  std::uint32_t layoutKind;  // of the entry, and of the device's record
  std::uint32_t dataStart;   // where the disk layout puts the data
  bool takesProgram;         // the run always sends it the program as frames
  // Where the device keeps its update tool: below its data, clear of its record sectors.
  std::uint32_t toolAddress() const { return dataStart - 0x10000; }
};

inline void PrintTo(const FrameChip& chip, std::ostream* out) {
  *out << chip.name;
}

inline const FrameChip kFrameChips[] = {
    {"AC690X", "JL  DEVI", "CJL6", 2, KR_DISK_DATA_START, false},
    {"BR25", "BR25XY37", "CBXY", 4, KR_DISK_DATA_START, false},
    {"WL82", "WL82AB12", "CBAB", 5, KR_DISK_WL82_DATA_START, true},
};

// The bytes of a block as the device must store them: a scrambled block is undone first.
inline Bytes plainBytes(const DataBlob& block) {
  Bytes b(block.data, block.data + block.size);
  if (block.scrambled != 0) kr::device::descrambleFresh(b.data(), block.size);
  return b;
}

inline Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The sample package for a disk device's entry, with the disk devices' copy of the tool.
inline PackageContent diskPackage(const SampleOptions& options) {
  PackageContent content = samplePackage(options);
  content.blobs[PackageSection::toolCopyDisk] = {pattern(0x2345, 9)};
  return content;
}

inline SampleOptions entryFor(const FrameChip& chip) {
  SampleOptions o;
  o.model = chip.model;
  o.layoutKind = chip.layoutKind;
  return o;
}

// A frame device of the chip that holds a record agreeing with the package's entry and this
// edition's name.
inline sim::SimDiskDevice::Options frameDevice(const FrameChip& chip, const std::u16string& packagePath) {
  sim::SimDiskDevice::Options o;
  o.vendorText = chip.vendor;
  MainSetting record = recordAgreeingWith(entryOf(packagePath, chip.layoutKind));
  record.toolAddress = chip.toolAddress();
  o.record = record;
  o.clientName = kr::settings::kClientName;
  return o;
}

inline std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> encoded(const MainSetting& record) {
  std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> bytes{};
  KR_MainSetting_encode(record, bytes);
  return bytes;
}

// A block or image as the device received it: its first frame in the device's frame log and
// the data bytes its data frames carried.
struct ReceivedBlock {
  std::uint8_t startCommand;  // region start or program size
  std::size_t firstFrame;
  std::size_t length = 0;
  bool ended = false;    // its end frame came
  bool allTaken = true;  // the device took every frame of it
};

inline std::vector<ReceivedBlock> receivedBlocks(const std::vector<sim::SimDiskFrame>& frames) {
  std::vector<ReceivedBlock> blocks;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const sim::SimDiskFrame& f = frames[i];
    switch (f.command) {
      case sim::kDiskFrameRegionStart:
      case sim::kDiskFrameProgramSize:
        blocks.push_back({f.command, i});
        break;
      case sim::kDiskFrameRegionData:
      case sim::kDiskFrameProgramData:
        if (!blocks.empty()) blocks.back().length += f.dataLength;
        break;
      case sim::kDiskFrameRegionEnd:
      case sim::kDiskFrameProgramEnd:
        if (!blocks.empty()) blocks.back().ended = true;
        break;
      default:
        continue;
    }
    if (!blocks.empty()) blocks.back().allTaken = blocks.back().allTaken && f.taken;
  }
  return blocks;
}

// The frames a region of `length` bytes takes: start, data frames of up to 510 bytes, end.
inline std::size_t framesOfRegion(std::size_t length) {
  return 2 + (length + sim::kDiskFrameDataSize - 1) / sim::kDiskFrameDataSize;
}

// One region that the run sends, in the run's order, and what the flash holds there after it.
struct PlannedRegion {
  std::string step;
  std::uint32_t address;
  Bytes bytes;
  int failure;       // the run's code when the step fails; 0: the run goes on without it
  bool overwritten;  // a later region of the run writes the same place
};

// The settings sector that the run's reset leaves: the checksum word over the covered data
// bytes, then blank data.
inline Bytes resetSettingsSector() {
  Bytes sector(KR_SETTINGS_BLOCK_SIZE, 0xFF);
  kr::storeLe32(sector.data(), KR_Mem_byteSum(sector.data() + 4, 265));
  return sector;
}

inline Bytes mainSectorOf(const MainSetting& record, const UpdatePlan& plan, const Machine& machine) {
  const ModemSetting* modem = plan.modem.magic == KR_RECORD_MAGIC ? &plan.modem : nullptr;
  const auto sector = KR_Record_buildMainSector(record, modem, std::span(machine.auxArea));
  return Bytes(sector.begin(), sector.end());
}

inline Bytes newMainSector(const UpdatePlan& plan, const Machine& machine) {
  return mainSectorOf(plan.newSetting, plan, machine);
}

// The record the run starts with: the new layout with the device's earlier identity.
inline MainSetting firstRecordOf(const UpdatePlan& plan, const Machine& machine) {
  return KR_Plan_recordBeforeProgram(plan.newSetting, machine.mainSetting);
}

// The run writes the new record after its program (and not at all when the program fails).
inline bool newRecordFollowsProgram(const UpdatePlan& plan, const Machine& machine) {
  return KR_MachineDisk_deferredRecord(plan, firstRecordOf(plan, machine));
}

// What a full run of `plan` sends to the frame device connected to `machine`, before its
// program: the first record, the server data erased, the data regions at the new layout's
// places, the settings reset, and the new record (unless it follows the program).
inline std::vector<PlannedRegion> plannedRegions(const UpdatePlan& plan, const Machine& machine) {
  const MainSetting& now = machine.mainSetting;
  const MainSetting& next = plan.newSetting;
  std::vector<PlannedRegion> regions;
  regions.push_back({"firstRecord", now.mainSettingAddress,
                     mainSectorOf(firstRecordOf(plan, machine), plan, machine), KR_DISK_MAIN_SETTING_FAILED,
                     !newRecordFollowsProgram(plan, machine)});
  if (next.serverSize != 0) {
    regions.push_back(
        {"eraseServerData", next.serverAddress, Bytes(next.serverSize, 0xFF), KR_DISK_REGION_FAILED, false});
  }
  const struct {
    const char* step;
    const DataBlob& block;
    std::uint32_t address;
    int failure;
  } data[] = {
      {"resources", plan.resources, next.resourceAddress, KR_DISK_REGION_FAILED},
      {"tool", plan.tool, next.toolAddress, KR_DISK_REGION_FAILED},
      {"display", plan.display, next.displayAddress, KR_DISK_REGION_FAILED},
      {"voice", plan.voice, next.voiceAddress, KR_DISK_VOICE_FAILED},
      {"radarMute", plan.radarMute, next.radarAddress, KR_DISK_RADAR_FAILED},
      {"gps", plan.gps, next.gpsAddress, KR_DISK_GPS_FAILED},
  };
  for (const auto& d : data) {
    if (d.block.size != 0) regions.push_back({d.step, d.address, plainBytes(d.block), d.failure, false});
  }
  regions.push_back(
      {"resetSettings", now.settingsAddress, resetSettingsSector(), KR_DISK_MAIN_SETTING_FAILED, false});
  if (!newRecordFollowsProgram(plan, machine)) {
    regions.push_back({"mainSetting", now.mainSettingAddress, newMainSector(plan, machine),
                       KR_DISK_MAIN_SETTING_FAILED, false});
  }
  return regions;
}

inline std::size_t indexOfStep(const std::vector<PlannedRegion>& regions, std::string_view step) {
  const auto it =
      std::find_if(regions.begin(), regions.end(), [step](const PlannedRegion& r) { return r.step == step; });
  return static_cast<std::size_t>(it - regions.begin());
}

// Where the step's region starts among the frames of a run that sends `regions` in order.
inline std::size_t firstFrameOfStep(const std::vector<PlannedRegion>& regions, std::string_view step) {
  std::size_t frames = 0;
  for (std::size_t i = 0; i < indexOfStep(regions, step) && i < regions.size(); ++i)
    frames += framesOfRegion(regions[i].bytes.size());
  return frames;
}

// A removable drive list of simulated disk devices, the temporary folder of the test's own, a
// recording main window and the Updater that drives the runs.
class DiskRunFixture : public ::testing::Test {
 protected:
  DiskRunFixture() {
    updater_.setView(&view_);
    updater_.setTitleBase(u"Veltrix");
  }
  ~DiskRunFixture() override { KR_Machine_freeSession(machine_); }

  // A device served and listed among the removable drives; null when it cannot be mounted
  // (whyNot_ says why).
  sim::SimDiskDevice* plugIn(sim::SimDiskDevice::Options options) {
    auto device = std::make_unique<sim::SimDiskDevice>(std::move(options), &hidBackend_);
    if (!device->mount(whyNot_)) return nullptr;
    removable_.add(*device);
    devices_.push_back(std::move(device));
    return devices_.back().get();
  }
  void unplug(sim::SimDiskDevice& device) {
    removable_.remove(device);
    device.unmount();
  }

  std::filesystem::path rootOf(const sim::SimDiskDevice& device) const {
    return std::filesystem::path(device.root());
  }

  std::u16string writePackage(const PackageContent& content) {
    const auto built = kr::package::buildPackage(content);
    EXPECT_TRUE(built.ok()) << built.error;
    return files_.put("disk.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  }

  // The plan the run will make, through the run's own planning call on the connected device.
  void planAhead(ExpectedPlan& expected, const std::u16string& path) {
    expected.package = KR_Package_open(path.c_str());
    ASSERT_NE(expected.package, nullptr);
    kr::ui::fillFullRunOptions(expected.plan, machine_);
    expected.result = KR_Ui_planUpdate(updater_.machine(), expected.package, &expected.plan);
  }

  kr::ui::UpdateOutcome run(const std::u16string& packagePath) {
    view_.setText(kr::ui::kPackagePathEdit, packagePath);
    return kr::ui::runWindowUpdate(updater_);
  }

  std::u16string lastBox() const {
    const auto boxes = view_.messageBoxes();
    return boxes.empty() ? std::u16string() : boxes.back().text;
  }

  // The device connected afresh through the scan, as after unplugging and plugging it in.
  bool reconnect() {
    KR_Machine_freeSession(machine_);
    updater_.scanDisks();
    return updater_.connected();
  }

  sim::SimHidBackend hidBackend_;
  sim::SimRemovableBackend removable_;
  // The devices are mounted inside the temporary folder: they go first, so that removing the
  // folder never walks into a mounted device.
  OwnTempFolder temp_;
  std::vector<std::unique_ptr<sim::SimDiskDevice>> devices_;
  std::string whyNot_;
  ScratchDir files_;
  RecordingMainView view_;
  kr::ui::Updater updater_;
  Machine* machine_ = updater_.machine();
};

}  // namespace kr::test

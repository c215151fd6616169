#include "disk/update.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "disk/firmware.h"
#include "disk/link.h"
#include "disk/root_files.h"
#include "disk/small_writes.h"
#include "foundation/log.h"

namespace {

constexpr std::uint32_t kAc690xProgramShare = 0x100000;
constexpr std::uint32_t kBr25ProgramShare = 0x7D000;
constexpr std::size_t kUpbufSize = 5;
constexpr std::uint8_t kBlank = 0xFF;

bool holds(const DataBlob& block) {
  return block.data != nullptr && block.size != 0;
}

// The program step of a run that writes one.
bool writesProgram(const UpdatePlan& plan) {
  return plan.writeProgram != 0 && holds(plan.program);
}

std::uint32_t programShare(const UpdatePlan& plan, int chipFamily) {
  switch (chipFamily) {
    case KR_DISK_CHIP_AC690X:
      return kAc690xProgramShare;
    case KR_DISK_CHIP_BR25:
      return kBr25ProgramShare;
    default:
      return plan.program.size;
  }
}

void startProgress(Machine& machine, const UpdatePlan& plan, int chipFamily) {
  UpdateProgress& progress = machine.progress;
  progress.mode = KR_PROGRESS_MODE_RUN;
  std::memset(progress.message, 0, sizeof progress.message);
  KR_Progress_start(&progress, KR_MachineDisk_progressTotal(plan, chipFamily));
}

// A flash range that the run must not write over with the update tool.
struct FlashRange {
  std::uint64_t start;
  std::uint64_t end;
};

bool overlaps(const FlashRange& a, const FlashRange& b) {
  return a.start < b.end && b.start < a.end;
}

// The regions the new layout places and the record sectors of the old and new record.
std::vector<FlashRange> occupied(const MainSetting& next, const MainSetting& current) {
  std::vector<FlashRange> ranges;
  const auto region = [&](std::uint32_t address, std::uint32_t size) {
    if (size != 0) ranges.push_back({address, std::uint64_t{address} + size});
  };
  region(next.serverAddress, next.serverSize);
  region(next.resourceAddress, next.resourceSize);
  region(next.voiceAddress, next.voiceSize);
  region(next.displayAddress, next.displaySize);
  region(next.trackAddress, next.trackSize);
  region(next.radarAddress, next.radarSize);
  region(next.gpsAddress, next.gpsSize);
  for (const MainSetting* record : {&next, &current}) {
    for (std::uint32_t sector :
         {record->mainSettingAddress, record->clientIdAddress, record->settingsAddress}) {
      if (sector != 0) region(sector, KR_SECTOR_SIZE);
    }
  }
  return ranges;
}

// The update tool's place is the device's, which the disk layout does not plan: it is written
// only where it cannot land on anything the run lays out or on the device's own records.
bool toolPlaceIsFree(const MainSetting& next, const MainSetting& current, std::uint32_t length) {
  if (next.toolAddress == 0) return false;
  const FlashRange tool{next.toolAddress, std::uint64_t{next.toolAddress} + length};
  const std::vector<FlashRange> ranges = occupied(next, current);
  return std::none_of(ranges.begin(), ranges.end(), [&](const FlashRange& r) { return overlaps(tool, r); });
}

class FrameRun {
 public:
  FrameRun(MachineDisk& session, const UpdatePlan& plan)
      : session_(session),
        plan_(plan),
        next_(plan.newSetting),
        current_(session.owner->mainSetting),
        first_(KR_Plan_recordBeforeProgram(plan.newSetting, session.owner->mainSetting)) {}

  int run() {
    // A device without its own record would be written at addresses nobody gave: its program
    // and boot live at the bottom of the flash.
    if (!kr::disk::recordGives(session_, current_.mainSettingAddress)) {
      KR_LOG("the device gave no record: nothing written");
      return KR_DISK_NO_RECORD;
    }
    startProgress(*session_.owner, plan_, session_.chipFamily);
    // The device keeps a checked record throughout: the new layout with its earlier identity
    // first (see KR_Plan_recordBeforeProgram), so that a run cut off at any point leaves a
    // device that the next run can plan for and that still asks it for the program.
    KR_LOG("write main setting[0x%X]", current_.mainSettingAddress);
    if (!writeRecord(first_)) return KR_DISK_MAIN_SETTING_FAILED;
    if (next_.serverSize != 0) {
      KR_LOG("reset server data[0x%X][0x%X]", next_.serverAddress, next_.serverSize);
      if (!writeBlank(next_.serverAddress, next_.serverSize)) return KR_DISK_REGION_FAILED;
    }
    if (plan_.writeResources != 0 && !writeData("resources", plan_.resources, next_.resourceAddress)) {
      return KR_DISK_REGION_FAILED;
    }
    if (plan_.writeTool != 0 && !writeTool()) return KR_DISK_REGION_FAILED;
    if (plan_.writeDisplay != 0 && !writeData("display data", plan_.display, next_.displayAddress)) {
      return KR_DISK_REGION_FAILED;
    }
    if (plan_.writeVoice != 0 && !writeData("voice data", plan_.voice, next_.voiceAddress)) {
      return KR_DISK_VOICE_FAILED;
    }
    if (plan_.writeRadarMute != 0 && !writeData("radar mute data", plan_.radarMute, next_.radarAddress)) {
      return KR_DISK_RADAR_FAILED;
    }
    if (plan_.writeGps != 0 && !writeData("gps data", plan_.gps, next_.gpsAddress)) return KR_DISK_GPS_FAILED;
    if (plan_.resetSettings != 0) {
      const std::vector<std::uint8_t> blank(KR_SETTINGS_BLOCK_SIZE, kBlank);
      KR_LOG("reset setting data");
      if (KR_MachineDisk_writeSetting(&session_, blank.data()) == 0) return KR_DISK_MAIN_SETTING_FAILED;
    }
    if (!deferredRecord() && !writeNewRecord()) return KR_DISK_MAIN_SETTING_FAILED;
    return 0;
  }

  // The new record: it ends the regions, or follows the program when it names a new identity.
  bool writeNewRecord() {
    KR_LOG("complete main setting[0x%X]", current_.mainSettingAddress);
    return writeRecord(next_);
  }

  bool deferredRecord() const { return KR_MachineDisk_deferredRecord(plan_, first_); }

 private:
  bool writeRecord(const MainSetting& record) {
    const ModemSetting* modem = plan_.modem.magic == KR_RECORD_MAGIC ? &plan_.modem : nullptr;
    return KR_MachineDisk_writeMainSetting(&session_, &record, modem) != 0;
  }

  bool writeBlank(std::uint32_t address, std::uint32_t length) {
    if (address == 0) {
      KR_LOG("no place for %u blank bytes: skipped", length);
      return true;
    }
    const std::vector<std::uint8_t> blank(length, kBlank);
    if (KR_MachineDisk_writeRegion(length, &session_, address, blank.data(), 0) != 0) return true;
    KR_LOG("blank region[0x%X][0x%X] not written", address, length);
    return false;
  }

  // An empty block has nothing to write; a block without a place fails its step.
  bool writeData(const char* what, const DataBlob& block, std::uint32_t address) {
    if (!holds(block)) return true;
    KR_LOG("write %s[0x%X][0x%X]", what, address, block.size);
    if (address == 0) {
      KR_LOG("%s has no place in the layout", what);
      return false;
    }
    return KR_MachineDisk_writeRegion(block.size, &session_, address, block.data,
                                      static_cast<int>(block.scrambled)) != 0;
  }

  bool writeTool() {
    const DataBlob& tool = plan_.tool;
    if (!holds(tool) && next_.toolAddress == 0) return true;
    const std::uint32_t length = holds(tool) ? tool.size : KR_SECTOR_SIZE;
    if (!toolPlaceIsFree(next_, current_, length)) {
      KR_LOG("update tool[0x%X][0x%X] would overlap the layout or the records: skipped", next_.toolAddress,
             length);
      return true;
    }
    KR_LOG("write update tool data[0x%X][0x%X]", next_.toolAddress, length);
    if (holds(tool)) {
      return KR_MachineDisk_writeRegion(tool.size, &session_, next_.toolAddress, tool.data,
                                        static_cast<int>(tool.scrambled)) != 0;
    }
    const std::vector<std::uint8_t> blank(length, kBlank);
    return KR_MachineDisk_writeRegion(length, &session_, next_.toolAddress, blank.data(), 0) != 0;
  }

  MachineDisk& session_;
  const UpdatePlan& plan_;
  const MainSetting& next_;
  const MainSetting& current_;
  MainSetting first_;
};

// One file that the file-device run may write: the option that asks for it, its block and name.
struct RootFile {
  std::uint32_t option;
  const DataBlob* block;
  std::u16string_view name;
  int failure;

  bool written() const { return option != 0 && holds(*block); }
};

class FileRun {
 public:
  FileRun(MachineDisk& session, const UpdatePlan& plan)
      : session_(session),
        plan_(plan),
        files_{{
            {plan.writeTool, &plan.tool, KR_DISK_TOOL_FILE, KR_DISK_TOOL_FAILED},
            {plan.writeDisplay, &plan.display, KR_DISK_DISPLAY_FILE, KR_DISK_TOOL_FAILED},
            {plan.writeVoice, &plan.voice, KR_DISK_VOICE_FILE, KR_DISK_DATA_FAILED},
            {plan.writeRadarMute, &plan.radarMute, KR_DISK_RADAR_FILE, KR_DISK_DATA_FAILED},
            {plan.writeGps, &plan.gps, KR_DISK_GPS_FILE, KR_DISK_DATA_FAILED},
        }} {}

  int run() {
    if (!kr::disk::hasFolder(session_)) return KR_DISK_ROOT_FAILED;
    startProgress(*session_.owner, plan_, session_.chipFamily);
    if (!prepareRoot()) return KR_DISK_ROOT_FAILED;
    for (const RootFile& file : files_) {
      if (!file.written()) continue;
      KR_LOG("write file[%u]", file.block->size);
      if (!kr::disk::writeRootFileWhole(session_, file.name, *file.block)) return file.failure;
    }
    return 0;
  }

 private:
  // Everything goes but the data files this run does not rewrite, and the update marker and the
  // settings file, which are replaced right after: the marker tells the next open that this is a
  // file device, and the open needs the settings, so a run cut off here leaves both.
  bool prepareRoot() {
    std::vector<std::u16string_view> keep = {KR_DISK_UPBUF_FILE, KR_DISK_SETTINGS_FILE};
    for (const RootFile& file : files_) {
      if (!file.written()) keep.push_back(file.name);
    }
    if (!kr::disk::emptyRoot(session_, keep)) {
      KR_LOG("the root could not be emptied");
      return false;
    }
    const std::u16string marker = kr::disk::inTemp(KR_DISK_UPBUF_FILE);
    const std::array<std::uint8_t, kUpbufSize> blank = {kBlank, kBlank, kBlank, kBlank, kBlank};
    if (marker.empty() || !kr::disk::writeWholeFile(marker, blank) ||
        !kr::disk::copyIntoRoot(session_, marker, KR_DISK_UPBUF_FILE)) {
      KR_LOG("upbuf.dat could not be placed");
      return false;
    }
    if (!kr::disk::placeFromTemp(session_, KR_DISK_SETTINGS_FILE, KR_SETTINGS_BLOCK_SIZE)) {
      KR_LOG("set.dat could not be placed");
      return false;
    }
    return true;
  }

  MachineDisk& session_;
  const UpdatePlan& plan_;
  std::array<RootFile, 5> files_;
};

}  // namespace

bool KR_MachineDisk_deferredRecord(const UpdatePlan& plan, const MainSetting& first) {
  return writesProgram(plan) && !KR_Plan_sameIdentity(first, plan.newSetting);
}

// Disk runs never write a boot image, so it has no share.
std::uint32_t KR_MachineDisk_progressTotal(const UpdatePlan& plan, int chipFamily) {
  std::uint64_t total = KR_SECTOR_SIZE;
  if (plan.writeResources != 0) total += plan.resources.size;
  if (plan.writeProgram != 0) total += programShare(plan, chipFamily);
  if (plan.writeTool != 0) total += holds(plan.tool) ? plan.tool.size : KR_SECTOR_SIZE;
  if (plan.writeDisplay != 0) total += plan.display.size;
  if (plan.writeVoice != 0) total += plan.voice.size;
  if (plan.writeRadarMute != 0) total += plan.radarMute.size;
  if (plan.writeGps != 0) total += plan.gps.size;
  total += plan.newSetting.serverSize;
  if (plan.resetSettings != 0) total += KR_SECTOR_SIZE;
  return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

int KR_MachineDisk_update(const UpdatePlan* plan, MachineDisk* session) {
  if (plan == nullptr || session == nullptr || session->owner == nullptr) return KR_DISK_ROOT_FAILED;
  if (session->frameMode == 0) {
    const int result = FileRun(*session, *plan).run();
    if (result != 0) return result;
    const int programResult = writesProgram(*plan) ? KR_MachineDisk_writeProgram(session, plan) : 0;
    KR_Progress_finish(&session->owner->progress);
    return programResult;
  }
  FrameRun run(*session, *plan);
  const int result = run.run();
  if (result != 0) return result;
  int programResult = 0;
  if (writesProgram(*plan)) {
    // A program that did not arrive leaves the earlier identity on the device, so that the next
    // run writes it again.
    programResult = KR_MachineDisk_writeProgram(session, plan);
    if (programResult == 0 && run.deferredRecord() && !run.writeNewRecord())
      return KR_DISK_MAIN_SETTING_FAILED;
  }
  KR_Progress_finish(&session->owner->progress);
  return programResult;
}

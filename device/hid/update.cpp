#include "device/hid/update.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "device/hid/firmware.h"
#include "device/hid/layout.h"
#include "foundation/log.h"

namespace {

constexpr const char* kSource = "KR_MachineHid";
constexpr const char* kFunction = "KR_MachineHid_writeDkr";
constexpr std::uint32_t kSector = KR_SECTOR_SIZE;
constexpr std::uint32_t kUnit = 256;

#define WRITE_LOG(...) KR_Log_print(kSource, __LINE__, kFunction, __VA_ARGS__)

std::uint64_t roundUp(std::uint32_t size, std::uint32_t unit) {
  return (std::uint64_t{size} + unit - 1) / unit * unit;
}

std::uint32_t progressTotal(const UpdatePlan& plan) {
  std::uint64_t total = 0;
  for (const DataBlob* block :
       {&plan.boot, &plan.program, &plan.voice, &plan.radarMute, &plan.tool, &plan.gps, &plan.display}) {
    total += roundUp(block->size, kUnit);
  }
  total += roundUp(plan.resources.size, kSector);
  return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

// The first record of a HID run (KR_Plan_recordBeforeProgram). The information read takes a
// version word of 0 as "read it from the head of the region", where a run cut off part way may
// have written the new data's head already: a version the record does not know is named by the
// erased word instead, which the read keeps and the device's information shows as none.
MainSetting firstRecordOf(const UpdatePlan& plan, const MainSetting& current) {
  MainSetting record = KR_Plan_recordBeforeProgram(plan.newSetting, current);
  for (std::uint32_t* version :
       {&record.voiceVersion, &record.radarVersion, &record.gpsVersion, &record.displayVersion}) {
    if (*version == 0) *version = KR_RECORD_NO_VERSION;
  }
  return record;
}

void eraseAligned(MachineHid* session, std::uint32_t address, std::uint32_t length) {
  if (address % kSector == 0) KR_Hid_erase(session->link, address, length);
}

class DkrRun {
 public:
  DkrRun(MachineHid* session, const UpdatePackage* package, const UpdatePlan& plan)
      : session_(session),
        package_(package),
        plan_(plan),
        record_(plan.newSetting),
        firstRecord_(firstRecordOf(plan, session->owner->mainSetting)),
        target_(KR_Hid_targetMap(plan)),
        packetFlag_(plan.newSetting.regionFlagOff == 0 ? 1 : 0) {}

  int run() {
    startProgress();
    if (target_ != FlashMap::kFixed) {
      if (!writeSystemSectors()) return KR_WRITE_MAIN_SETTING_FAILED;
    } else {
      KR_Hid_erase(session_->link, KR_HID_FIRST_MAP.mainSetting, kSector);
      KR_Hid_erase(session_->link, KR_HID_SECOND_MAP.mainSetting, kSector);
    }
    // The resource table is a region like the others: its packet flag follows the record's.
    if (hasData(plan_.resources) && !writeBlock(plan_.resources, record_.resourceAddress, packetFlag_)) {
      return KR_WRITE_RESOURCES_FAILED;
    }
    if (!writeRegion("write gps data[0x%X][0x%X]", plan_.gps, record_.gpsAddress)) return KR_WRITE_GPS_FAILED;
    if (!writeRegion("write voice data[0x%X][0x%X]", plan_.voice, record_.voiceAddress)) {
      return KR_WRITE_VOICE_FAILED;
    }
    if (!writeRegion("write radar mute data[0x%X][0x%X]", plan_.radarMute, record_.radarAddress)) {
      return KR_WRITE_RADAR_FAILED;
    }
    if (!writeRegion("write update tool data[0x%X][0x%X]", plan_.tool, record_.toolAddress, 0)) {
      return KR_WRITE_RESOURCES_FAILED;
    }
    if (!writeRegion("write display data data[0x%X][0x%X]", plan_.display, record_.displayAddress)) {
      return KR_WRITE_RESOURCES_FAILED;
    }
    if (plan_.writeProgram != 0 && KR_MachineHid_writeProgram(session_, package_) != 0) {
      return KR_WRITE_PROGRAM_FAILED;
    }
    if (plan_.writeBoot != 0 && plan_.boot.size != 0 && KR_MachineHid_writeBoot(package_, session_) != 0) {
      return KR_WRITE_BOOT_FAILED;
    }
    if (target_ != FlashMap::kFixed && !writeNewIdentity()) return KR_WRITE_MAIN_SETTING_FAILED;
    if (plan_.resetSettings != 0) resetSettings();
    finish();
    return 0;
  }

 private:
  static bool hasData(const DataBlob& block) { return block.data != nullptr && block.size != 0; }

  void startProgress() {
    UpdateProgress& progress = session_->owner->progress;
    progress.mode = KR_PROGRESS_MODE_RUN;
    std::memset(progress.message, 0, sizeof progress.message);
    KR_Progress_start(&progress, progressTotal(plan_));
  }

  // The record goes on the device first with the device's earlier identity (see
  // KR_Plan_recordBeforeProgram): a run cut off from here on leaves the new layout and a record
  // that still asks the next plan for the program.
  bool writeSystemSectors() {
    WRITE_LOG("write main setting[0x%X]", KR_FlashMap_places(target_).mainSetting);
    eraseAligned(session_, record_.settingsAddress, record_.settingsSize);
    if (!carryClientName()) return false;
    if (!writeRecord(firstRecord_)) return false;
    leaveSecondMap();
    if (record_.serverSize != 0) {
      WRITE_LOG("reset server data[0x%X][0x%X]", record_.serverAddress, record_.serverSize);
      eraseAligned(session_, record_.serverAddress, record_.serverSize);
    }
    if (record_.trackSize != 0) {
      WRITE_LOG("reset track data[0x%X][0x%X]", record_.trackAddress, record_.trackSize);
      eraseAligned(session_, record_.trackAddress, record_.trackSize);
    }
    return true;
  }

  bool writeRecord(const MainSetting& record) {
    const ModemSetting* modem = plan_.modem.magic == KR_RECORD_MAGIC ? &plan_.modem : nullptr;
    return KR_MachineHid_writeMainSetting(&record, session_, target_, modem) != 0;
  }

  // Once the program and boot images are on the device, its record may name them, and the data
  // versions that the information read takes from the regions now written whole.
  bool writeNewIdentity() {
    std::array<std::uint8_t, KR_MAIN_SETTING_SIZE> first{}, next{};
    KR_MainSetting_encode(firstRecord_, first);
    KR_MainSetting_encode(record_, next);
    if (first == next) return true;
    WRITE_LOG("complete main setting[0x%X]", KR_FlashMap_places(target_).mainSetting);
    return writeRecord(record_);
  }

  bool changesClientSector() const {
    return KR_FlashMap_places(target_).clientId != KR_FlashMap_places(session_->currentMap).clientId;
  }

  // A device changing maps: every information read looks for the client name in the map where
  // it found the record, and takes the second map's record first. The name goes along before the
  // record names the new map (a device whose name area holds other bytes is refused at the next
  // connect, so a run cut off between the two must not leave the record there alone). Both
  // sectors lie below the new map's data start, so they hold nothing else of the device's. A
  // device of the fixed map keeps its name where the first map does, so that move changes
  // nothing.
  bool carryClientName() {
    if (!changesClientSector()) return true;
    const auto areasSize = static_cast<std::uint32_t>(KR_CLIENT_AREAS_SIZE);
    return KR_MachineHid_writeBlock(0, areasSize, session_, KR_FlashMap_places(target_).clientId,
                                    session_->owner->clientAreas, 0) != 0;
  }

  // A device leaving the second map loses its old record there, which would otherwise still
  // describe it; until then the next connect finds the old record and starts over.
  void leaveSecondMap() {
    if (changesClientSector() && session_->currentMap == FlashMap::kSecond) {
      KR_Hid_erase(session_->link, KR_HID_SECOND_MAP.mainSetting, kSector);
    }
  }

  bool writeBlock(const DataBlob& block, std::uint32_t address, int flag) {
    return KR_MachineHid_writeBlock(static_cast<int>(block.scrambled), block.size, session_, address,
                                    block.data, flag) != 0;
  }

  bool writeRegion(const char* format, const DataBlob& block, std::uint32_t address) {
    return writeRegion(format, block, address, packetFlag_);
  }

  bool writeRegion(const char* format, const DataBlob& block, std::uint32_t address, int flag) {
    if (block.size == 0) return true;
    KR_Log_print(kSource, __LINE__, kFunction, format, address, block.size);
    return writeBlock(block, address, flag);
  }

  // The fixed map keeps its settings at the first map's place whatever the entry's map; there
  // the second map's settings sector lies inside the radar-mute data just written.
  void resetSettings() {
    const std::uint32_t address = KR_FlashMap_places(target_).settings;
    WRITE_LOG("reset setting data[0x%X][0x%X]", address, kSector);
    KR_Hid_erase(session_->link, address, kSector);
  }

  void finish() {
    KR_Progress_finish(&session_->owner->progress);
    KR_MachineHid_readInfo(session_);
    if (KR_DeviceLink_isOpen(session_->link)) KR_Hid_finish(session_->link);
  }

  MachineHid* session_;
  const UpdatePackage* package_;
  const UpdatePlan& plan_;
  const MainSetting& record_;
  MainSetting firstRecord_;
  FlashMap target_;
  int packetFlag_;
};

}  // namespace

int KR_MachineHid_writeDkr(MachineHid* session, const UpdatePackage* package, const UpdatePlan* plan) {
  if (session == nullptr || session->owner == nullptr || session->link == nullptr || plan == nullptr ||
      package == nullptr) {
    return KR_WRITE_MAIN_SETTING_FAILED;
  }
  return DkrRun(session, package, *plan).run();
}

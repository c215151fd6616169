#include "device/plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "device/hid/hid_map.h"
#include "device/machine.h"

namespace {

// Models whose program only knows the fixed map of older devices, whatever their entry says.
constexpr std::array<std::string_view, 6> kFixedLayoutModels = {"CDP7", "CDP5", "CDP3",
                                                                "CDP8", "705C", "SPN3"};

bool isFixedLayoutModel(std::uint32_t modelCode) {
  const std::string code = kr::package::modelCodeText(modelCode);
  for (std::string_view model : kFixedLayoutModels) {
    if (code == model) return true;
  }
  return false;
}

// Tracks whether bringing the record in line with the entry changed anything the program
// depends on.
class RecordSync {
 public:
  explicit RecordSync(MainSetting& record) : record_(record) {}

  void flag(std::uint8_t MainSetting::*field, std::uint32_t value) {
    if (record_.*field != value) changed_ = true;
    record_.*field = value != 0 ? 1 : 0;
  }
  void lowByte(std::uint8_t MainSetting::*field, std::uint32_t value) {
    if (record_.*field != value) changed_ = true;
    record_.*field = static_cast<std::uint8_t>(value);
  }
  void word(std::uint32_t MainSetting::*field, std::uint32_t value) {
    if (record_.*field != value) changed_ = true;
    record_.*field = value;
  }
  bool changed() const { return changed_; }

 private:
  MainSetting& record_;
  bool changed_ = false;
};

bool syncWithEntry(MainSetting& record, const ProgramEntry& entry) {
  RecordSync sync(record);
  sync.lowByte(&MainSetting::layoutKind, entry.layoutKind);
  sync.flag(&MainSetting::alternateVoice, entry.alternateVoice);
  sync.flag(&MainSetting::voiceSetC, entry.voiceSetC);
  sync.flag(&MainSetting::readyCameraData, entry.readyCameraData);
  sync.flag(&MainSetting::plainCameraData, entry.plainCameraData);
  sync.flag(&MainSetting::voiceTableForm, entry.voiceTableForm);
  sync.flag(&MainSetting::regionFlagOff, entry.regionFlagOff);
  sync.flag(&MainSetting::namedVoice, entry.namedVoice);
  sync.lowByte(&MainSetting::displayType, entry.displayType);
  sync.flag(&MainSetting::noVoice, entry.noVoice);
  sync.word(&MainSetting::modelCode, entry.modelCode);
  sync.word(&MainSetting::modelVariant, entry.modelVariant);
  sync.word(&MainSetting::modelNumber, entry.modelNumber);
  record.feature29 = entry.feature29 != 0 ? 1 : 0;
  return sync.changed();
}

void clearReserved(MainSetting& record) {
  record.reserved0 = 0;
  record.reserved12 = 0;
  record.reserved13 = 0;
  record.reserved17 = 0;
  record.reserved20 = 0;
}

DataBlob plainBlob(const DataBlob& section) {
  return DataBlob{section.data, section.size, 0};
}

bool isEmpty(const DataBlob& block) {
  return block.data == nullptr || block.size == 0;
}

void setRooms(UpdatePlan& plan) {
  const MainSetting& ms = plan.newSetting;
  plan.usedEnd = ms.usedEnd;
  // A layout that already runs past the flash's end (a voice larger than the room, say) leaves no
  // room for data: it must not wrap into a capacity that lets any choice through.
  const std::int64_t room = std::int64_t{ms.flashSize} - std::int64_t{ms.gpsAddress};
  plan.gpsRoom = static_cast<std::uint32_t>(std::clamp<std::int64_t>(room, 0, ms.flashSize));
  plan.gpsVoiceRoom =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(room + ms.voiceSize, 0, ms.flashSize));
}

const DataBlob& toolFor(const UpdatePackage& package, std::uint8_t layoutKind) {
  static const DataBlob kNone{};
  switch (layoutKind) {
    case 0:
    case 1:
      return package.toolCopyHid;
    case 2:
    case 4:
    case 5:
      return package.toolCopyDisk;
    default:
      return kNone;
  }
}

// The layout of the family whose layout kinds include the new record's; that family's session
// goes along only when it is the connected device's.
int planLayout(Machine* machine, UpdatePlan& plan, bool recompute, std::uint32_t serverSize,
               std::uint32_t trackSize) {
  MainSetting& record = plan.newSetting;
  const DeviceFamily* family = KR_Machine_layoutFamily(machine, record.layoutKind);
  if (family == nullptr || family->planLayout == nullptr) return 0;
  void* session = machine != nullptr && KR_Machine_family(machine) == family ? machine->session : nullptr;
  return family->planLayout(session, &record, &plan, recompute ? 1 : 0, serverSize, trackSize);
}

bool isHid(const PlanDevice& device) {
  return device.kind == KR_MACHINE_KIND_HID;
}

FlashMap targetMapOf(const UpdatePlan& p, bool fixed) {
  return fixed ? FlashMap::kFixed : KR_FlashMap_ofLayoutKind(p.newSetting.layoutKind);
}

// A HID program image lives from 0x9000 up to the settings sector of its map; a larger one
// would overwrite the settings and main-setting sectors that the run has just written, so
// such an image is not one for this device.
bool programFitsHidMap(const UpdatePlan& p) {
  return p.program.size <= KR_FlashMap_places(p.targetMap).settings - KR_HID_PROGRAM_ADDRESS;
}

}  // namespace

int KR_Plan_build(const MainSetting* current, const PlanDevice& device, Machine* machine, UpdatePlan* plan,
                  const UpdatePackage* package, const ModemSetting* currentModem) {
  if (current == nullptr || plan == nullptr || package == nullptr) return KR_PLAN_NO_PROGRAM;
  UpdatePlan& p = *plan;
  p.targetMap = device.currentMap;
  p.modem = currentModem != nullptr ? *currentModem : ModemSetting{};
  p.newSetting = *current;
  std::uint32_t trackSize = current->trackSize;
  std::uint32_t serverSize = current->serverSize;

  if (p.writeBoot != 0) {
    p.boot = package->bootImage;
    if (isEmpty(p.boot) && isHid(device)) return KR_PLAN_NO_BOOT;
  } else {
    p.boot = DataBlob{};
  }

  p.entry = KR_Package_findProgram(package, p.newSetting.layoutKind, current->modelCode);
  p.program = DataBlob{};
  if (p.entry == nullptr) {
    p.writeProgram = KR_PLAN_PROGRAM_NEVER;
    p.writeBoot = 0;
    p.resetSettings = 0;
  } else {
    const ProgramEntry& entry = *p.entry;
    const bool fixed = entry.fixedLayout != 0 || isFixedLayoutModel(entry.modelCode);
    const bool changed = syncWithEntry(p.newSetting, entry);
    p.targetMap = targetMapOf(p, fixed);
    serverSize = entry.serverSize;
    trackSize = entry.trackSize;
    clearReserved(p.newSetting);
    if (!isEmpty(package->toolCopyHid)) p.newSetting.hasToolRegion = 1;
    p.program = DataBlob{entry.image, entry.imageSize, entry.imageScrambled};
    if (p.writeProgram == KR_PLAN_PROGRAM_WHEN_CHANGED && !changed) p.writeProgram = KR_PLAN_PROGRAM_NEVER;
  }

  if (isEmpty(p.program)) return KR_PLAN_NO_PROGRAM;
  if (isHid(device) && p.writeProgram != KR_PLAN_PROGRAM_NEVER && !programFitsHidMap(p)) {
    return KR_PLAN_NO_PROGRAM;
  }
  if (device.stopResult != 0) return device.stopResult;

  int result = 0;
  bool recompute = false;
  p.resources = p.writeResources != 0 ? plainBlob(package->resourceTable) : DataBlob{};

  p.voice = DataBlob{};
  if (p.writeVoice != 0 && p.newSetting.noVoice == 0) {
    KR_Plan_chooseVoice(&p, package);
    if (isEmpty(p.voice)) result |= KR_PLAN_NO_VOICE;
    recompute = true;
  }

  p.radarMute = (p.writeRadarMute != 0 && p.entry->hasRadarMute != 0) ? package->radarMute : DataBlob{};

  p.gps = DataBlob{};
  if (p.writeGps != 0) {
    KR_Plan_chooseGps(&p, package);
    if (isEmpty(p.gps)) result |= KR_PLAN_NO_GPS;
  }

  p.tool = DataBlob{};
  if (p.writeTool != 0) {
    p.tool = toolFor(*package, p.newSetting.layoutKind);
    if (!isEmpty(p.tool)) recompute = true;
  }

  if (p.writeDisplay != 0 && p.newSetting.displayType != 0) {
    KR_Plan_chooseDisplay(&p, package);
    if (isEmpty(p.display)) result |= KR_PLAN_NO_DISPLAY;
    recompute = true;
  }

  result |= planLayout(machine, p, recompute, serverSize, trackSize);
  setRooms(p);
  return result;
}

void KR_Plan_chooseDisplay(UpdatePlan* plan, const UpdatePackage* package) {
  if (plan == nullptr || package == nullptr) return;
  switch (plan->newSetting.displayType) {
    case 1:
      plan->display = package->displayData1;
      break;
    case 2:
      plan->display = plainBlob(package->displayData2);
      break;
    case 3:
      plan->display = package->displayData3;
      break;
    case 4:
      plan->display = plainBlob(package->displayData4);
      break;
    default:
      plan->display = DataBlob{};
      break;
  }
}

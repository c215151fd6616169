#include "device/plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "device/machine.h"
#include "foundation/log.h"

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

// The fields that make the device what its program is: the program is written when one of them
// changes. One-byte flags are stored as 0 or 1; the layout kind and the display type keep the
// entry value's low byte.
struct ByteField {
  std::uint8_t MainSetting::*record;
  std::uint32_t ProgramEntry::*entry;
  bool flag;
};
struct WordField {
  std::uint32_t MainSetting::*record;
  std::uint32_t ProgramEntry::*entry;
};

constexpr ByteField kIdentityBytes[] = {
    {&MainSetting::layoutKind, &ProgramEntry::layoutKind, false},
    {&MainSetting::alternateVoice, &ProgramEntry::alternateVoice, true},
    {&MainSetting::voiceSetC, &ProgramEntry::voiceSetC, true},
    {&MainSetting::readyCameraData, &ProgramEntry::readyCameraData, true},
    {&MainSetting::plainCameraData, &ProgramEntry::plainCameraData, true},
    {&MainSetting::voiceTableForm, &ProgramEntry::voiceTableForm, true},
    {&MainSetting::regionFlagOff, &ProgramEntry::regionFlagOff, true},
    {&MainSetting::namedVoice, &ProgramEntry::namedVoice, true},
    {&MainSetting::displayType, &ProgramEntry::displayType, false},
    {&MainSetting::noVoice, &ProgramEntry::noVoice, true},
};
constexpr WordField kIdentityWords[] = {
    {&MainSetting::modelCode, &ProgramEntry::modelCode},
    {&MainSetting::modelVariant, &ProgramEntry::modelVariant},
    {&MainSetting::modelNumber, &ProgramEntry::modelNumber},
};

// Brings the record in line with the entry; true when anything the program depends on changed.
bool syncWithEntry(MainSetting& record, const ProgramEntry& entry) {
  bool changed = false;
  for (const ByteField& f : kIdentityBytes) {
    const std::uint32_t value = entry.*f.entry;
    if (record.*f.record != value) changed = true;
    record.*f.record = f.flag ? (value != 0 ? 1 : 0) : static_cast<std::uint8_t>(value);
  }
  for (const WordField& f : kIdentityWords) {
    if (record.*f.record != entry.*f.entry) changed = true;
    record.*f.record = entry.*f.entry;
  }
  record.feature29 = entry.feature29 != 0 ? 1 : 0;
  return changed;
}

bool sameRegions(const MainSetting& a, const MainSetting& b) {
  const auto place = [](const MainSetting& r) {
    return std::array<std::uint32_t, 16>{r.serverAddress,  r.serverSize,  r.resourceAddress, r.resourceSize,
                                         r.voiceAddress,   r.voiceSize,   r.toolAddress,     r.toolSize,
                                         r.displayAddress, r.displaySize, r.trackAddress,    r.trackSize,
                                         r.radarAddress,   r.radarSize,   r.gpsAddress,      r.gpsSize};
  };
  return place(a) == place(b);
}

// The data regions and their version words.
struct VersionedRegion {
  std::uint32_t MainSetting::*address;
  std::uint32_t MainSetting::*size;
  std::uint32_t MainSetting::*version;
};

constexpr VersionedRegion kVersionedRegions[] = {
    {&MainSetting::voiceAddress, &MainSetting::voiceSize, &MainSetting::voiceVersion},
    {&MainSetting::radarAddress, &MainSetting::radarSize, &MainSetting::radarVersion},
    {&MainSetting::gpsAddress, &MainSetting::gpsSize, &MainSetting::gpsVersion},
    {&MainSetting::displayAddress, &MainSetting::displaySize, &MainSetting::displayVersion},
};

// The first record of a run names no version (0, or the erased word on HID devices) for a data
// region that the run moves, until the run has written it; the record of a finished run names a
// version for each of its data. A region with data but without a version is what a cut-off run
// leaves in the record.
bool namesDataWithoutVersion(const MainSetting& record) {
  for (const VersionedRegion& v : kVersionedRegions) {
    const std::uint32_t version = record.*v.version;
    if (record.*v.size != 0 && (version == 0 || version == KR_RECORD_NO_VERSION)) return true;
  }
  return false;
}

// A device whose record holds the planned layout but not the entry's identity, and names data
// without a version, carries the first record of an update that ended before its program was
// written. Holding the layout alone tells nothing: a finished update whose package had the same
// data but another program entry leaves the same layout.
void traceCutOffRun(const UpdatePlan& plan, const MainSetting& current, const PlanDevice& device,
                    bool changed) {
  if (plan.writeProgram == KR_PLAN_PROGRAM_NEVER) return;
  const bool firstRecordLeft =
      changed && sameRegions(plan.newSetting, current) && namesDataWithoutVersion(current);
  if (device.recordCutOff != 0 || firstRecordLeft) {
    KR_LOG(
        "the device's record holds this layout but not this program: an earlier update was cut off "
        "before its end; the program is written again");
  }
}

// Until the run has written a region whole, the device holds the data it held: a region that
// stays in place keeps its earlier version, one that moves holds none yet (0).
void keepEarlierVersions(MainSetting& record, const MainSetting& current) {
  for (const VersionedRegion& v : kVersionedRegions) {
    const bool inPlace = current.*v.size != 0 && record.*v.address == current.*v.address;
    record.*v.version = inPlace ? current.*v.version : 0;
  }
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

// The family of the device being planned for, whose rules on the boot and program images hold.
const DeviceFamily* deviceFamily(const Machine* machine, const PlanDevice& device) {
  if (machine == nullptr || device.kind < 0 || device.kind >= KR_MACHINE_KIND_COUNT) return nullptr;
  return machine->families[device.kind];
}

bool needsBoot(const DeviceFamily* family) {
  return family != nullptr && (family->capabilities & KR_FAMILY_NEEDS_BOOT) != 0;
}

bool programFits(const DeviceFamily* family, const UpdatePlan& p) {
  return family == nullptr || family->programFits == nullptr || family->programFits(&p) != 0;
}

}  // namespace

int KR_Plan_build(const MainSetting* current, const PlanDevice& device, Machine* machine, UpdatePlan* plan,
                  const UpdatePackage* package, const ModemSetting* currentModem) {
  if (current == nullptr || plan == nullptr || package == nullptr) return KR_PLAN_NO_PROGRAM;
  UpdatePlan& p = *plan;
  const DeviceFamily* family = deviceFamily(machine, device);
  // Every plan that finds a program entry takes the layout's form from it below.
  p.fixedLayout = 0;
  p.modem = currentModem != nullptr ? *currentModem : ModemSetting{};
  p.newSetting = *current;
  std::uint32_t trackSize = current->trackSize;
  std::uint32_t serverSize = current->serverSize;

  if (p.writeBoot != 0) {
    p.boot = package->bootImage;
    if (isEmpty(p.boot) && needsBoot(family)) return KR_PLAN_NO_BOOT;
  } else {
    p.boot = DataBlob{};
  }

  p.entry = KR_Package_findProgram(package, p.newSetting.layoutKind, current->modelCode);
  p.program = DataBlob{};
  bool programChanged = false;
  if (p.entry == nullptr) {
    p.writeProgram = KR_PLAN_PROGRAM_NEVER;
    p.writeBoot = 0;
    p.resetSettings = 0;
  } else {
    const ProgramEntry& entry = *p.entry;
    const bool fixed = entry.fixedLayout != 0 || isFixedLayoutModel(entry.modelCode);
    const bool changed = syncWithEntry(p.newSetting, entry);
    p.fixedLayout = fixed ? 1 : 0;
    serverSize = entry.serverSize;
    trackSize = entry.trackSize;
    clearReserved(p.newSetting);
    if (!isEmpty(package->toolCopyHid)) p.newSetting.hasToolRegion = 1;
    p.program = DataBlob{entry.image, entry.imageSize, entry.imageScrambled};
    if (p.writeProgram == KR_PLAN_PROGRAM_WHEN_CHANGED && !changed && device.recordCutOff == 0) {
      p.writeProgram = KR_PLAN_PROGRAM_NEVER;
    }
    programChanged = changed;
  }

  if (isEmpty(p.program)) return KR_PLAN_NO_PROGRAM;
  if (p.writeProgram != KR_PLAN_PROGRAM_NEVER && !programFits(family, p)) {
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
  if (result == 0) traceCutOffRun(p, *current, device, programChanged);
  return result;
}

MainSetting KR_Plan_recordBeforeProgram(const MainSetting& next, const MainSetting& current) {
  MainSetting record = next;
  for (const ByteField& f : kIdentityBytes) record.*f.record = current.*f.record;
  for (const WordField& f : kIdentityWords) record.*f.record = current.*f.record;
  keepEarlierVersions(record, current);
  return record;
}

bool KR_Plan_sameIdentity(const MainSetting& a, const MainSetting& b) {
  for (const ByteField& f : kIdentityBytes) {
    if (a.*f.record != b.*f.record) return false;
  }
  for (const WordField& f : kIdentityWords) {
    if (a.*f.record != b.*f.record) return false;
  }
  return true;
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

#include "device/hid/family.h"

#include "device/hid/layout.h"
#include "device/hid/recognise.h"
#include "device/hid/session.h"
#include "device/hid/update.h"
#include "device/machine.h"

namespace {

MachineHid* hid(void* session) {
  return static_cast<MachineHid*>(session);
}
const MachineHid* hid(const void* session) {
  return static_cast<const MachineHid*>(session);
}

void connectFound(void* machine, const char16_t* devicePath) {
  KR_Machine_connectAt(static_cast<Machine*>(machine), KR_MACHINE_KIND_HID, devicePath, nullptr);
}

int connectFirst(Machine* machine) {
  return KR_Hid_findDevice(connectFound, machine);
}

int connectNamed(Machine* machine, const char16_t* devicePath) {
  return KR_Machine_connectAt(machine, KR_MACHINE_KIND_HID, devicePath, nullptr);
}

int ownsInterface(std::uint16_t vendorId, std::uint16_t productId) {
  return KR_Hid_matchIds(vendorId, productId);
}

void* create(Machine* machine) {
  return KR_MachineHid_new(machine);
}
void release(void* session) {
  KR_MachineHid_free(hid(session));
}

int open(void* session, const char16_t* devicePath, const char16_t* /*vendor*/) {
  return KR_MachineHid_open(hid(session), devicePath);
}

int isConnected(const void* session) {
  return KR_DeviceLink_isOpen(hid(session)->link);
}
int checkPresence(void* session) {
  return KR_Hid_ping(hid(session)->link);
}
void disconnect(void* session) {
  KR_DeviceLink_close(hid(session)->link);
}

void decline(void* session) {
  if (KR_DeviceLink_isOpen(hid(session)->link)) KR_Hid_decline(hid(session)->link);
}

int finish(void* session) {
  DeviceLink* link = hid(session)->link;
  return KR_DeviceLink_isOpen(link) ? KR_Hid_finish(link) : 0;
}

int reread(void* session) {
  return KR_MachineHid_readInfo(hid(session));
}

void planDevice(const void* session, PlanDevice* out) {
  out->recordCutOff = hid(session)->recordNamesOtherMap;
}

int planLayout(void* /*session*/, MainSetting* record, UpdatePlan* plan, int recompute,
               std::uint32_t serverSize, std::uint32_t trackSize) {
  return KR_MachineHid_planLayout(record, plan, recompute, serverSize, trackSize);
}

int update(void* session, const UpdatePackage* package, const UpdatePlan* plan) {
  return KR_MachineHid_writeDkr(hid(session), package, plan);
}

int writeMainSetting(void* session, const ModemSetting* modem) {
  return KR_MachineHid_writeMainSetting(nullptr, hid(session), hid(session)->currentMap, modem);
}

int stampClientName(void* session) {
  return KR_MachineHid_writeClientId(hid(session));
}

int writeSettings(void* session, const std::uint8_t* block) {
  return KR_MachineHid_writeSetting(hid(session), block);
}

void describe(const void* session, DeviceSummary* out) {
  const FlashMap map = hid(session)->currentMap;
  out->location = hid(session)->devicePath;
  out->mapText = KR_FlashMap_name(map);
  out->mapKey = map == FlashMap::kFixed ? "none" : KR_FlashMap_name(map);
  out->bootVersion = hid(session)->bootVersion;
}

constexpr DeviceFamily kHidFamily = {
    .kind = KR_MACHINE_KIND_HID,
    .name = "hid",
    .layoutKindMask = 1u << 0 | 1u << 1,
    .capabilities = KR_FAMILY_SETTINGS | KR_FAMILY_GPS_ONLY_RUN | KR_FAMILY_FLASH_MAPS | KR_FAMILY_NEEDS_BOOT,
    .startUp = nullptr,
    .shutDown = nullptr,
    .recogniseVolume = KR_Hid_recogniseVolume,
    .ownsInterface = ownsInterface,
    .connectFirst = connectFirst,
    .connectNamed = connectNamed,
    .create = create,
    .free = release,
    .open = open,
    .hasClientAreas = nullptr,
    .isConnected = isConnected,
    .checkPresence = checkPresence,
    .disconnect = disconnect,
    .decline = decline,
    .finish = finish,
    .reread = reread,
    .planDevice = planDevice,
    .planLayout = planLayout,
    .alwaysWritesProgram = nullptr,
    .programFits = KR_Hid_programFits,
    .update = update,
    .writeMainSetting = writeMainSetting,
    .stampClientName = stampClientName,
    .writeSettings = writeSettings,
    .takeToolFolder = nullptr,
    .describe = describe,
};

}  // namespace

const DeviceFamily* KR_Hid_family() {
  return &kHidFamily;
}

#include "device/hid/family.h"

#include "device/hid/layout.h"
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

void planDevice(const void* session, PlanDevice* out) {
  out->currentMap = hid(session)->currentMap;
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
  out->location = hid(session)->devicePath;
  out->map = hid(session)->currentMap;
  out->bootVersion = hid(session)->bootVersion;
}

constexpr DeviceFamily kHidFamily = {
    .kind = KR_MACHINE_KIND_HID,
    .layoutKindMask = 1u << 0 | 1u << 1,
    .create = create,
    .free = release,
    .open = open,
    .hasClientAreas = nullptr,
    .isConnected = isConnected,
    .checkPresence = checkPresence,
    .disconnect = disconnect,
    .decline = decline,
    .finish = finish,
    .planDevice = planDevice,
    .planLayout = planLayout,
    .alwaysWritesProgram = nullptr,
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

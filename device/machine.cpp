#include "device/machine.h"

#include "foundation/heap_record.h"

namespace {

// Guards the index into `families`, which has one slot per kind: 0 to 2 pass, -1 and 3 do not.
bool validKind(int kind) {
  return kind >= 0 && kind < KR_MACHINE_KIND_COUNT;
}

// The current family and its open session, or null.
const DeviceFamily* sessionFamily(const Machine* machine) {
  // The kind alone cannot show that nothing is connected: a new Machine holds kind 0, which is the
  // valid disk kind. Only the session pointer tells.
  if (machine == nullptr || machine->session == nullptr) return nullptr;
  return KR_Machine_family(machine);
}

}  // namespace

Machine* KR_Machine_new() {
  Machine* machine = kr::newRecord<Machine>();
  if (machine == nullptr) return nullptr;
  machine->progress.owner = machine;
  return machine;
}

void KR_Machine_free(Machine* machine) {
  if (machine == nullptr) return;
  // Has to come before the record goes, because the session's free function is found through the
  // machine's kind and table.
  KR_Machine_freeSession(machine);
  kr::freeRecord(machine);
}

void KR_Machine_setAccept(Machine* machine, KR_AcceptCallback accept, void* user) {
  machine->accept = accept;
  machine->acceptUser = user;
}

void KR_Machine_setEventHandler(Machine* machine, KR_MachineEventCallback handler, void* user) {
  if (machine == nullptr) return;
  machine->onEvent = handler;
  machine->eventUser = handler != nullptr ? user : nullptr;
}

void KR_Machine_raise(Machine* machine, int event, const UpdatePlan* plan) {
  if (machine != nullptr && machine->onEvent != nullptr) machine->onEvent(machine->eventUser, event, plan);
}

void KR_Machine_addFamily(Machine* machine, const DeviceFamily* family) {
  // A family with a kind out of range is ignored without a result.
  if (machine == nullptr || family == nullptr || !validKind(family->kind)) return;
  machine->families[family->kind] = family;
}

const DeviceFamily* KR_Machine_family(const Machine* machine) {
  if (machine == nullptr || !validKind(machine->kind)) return nullptr;
  return machine->families[machine->kind];
}

const DeviceFamily* KR_Machine_layoutFamily(const Machine* machine, std::uint32_t layoutKind) {
  if (layoutKind >= 32) return nullptr;
  const std::uint32_t bit = 1u << layoutKind;
  if (machine == nullptr) return nullptr;
  for (const DeviceFamily* family : machine->families) {
    if (family != nullptr && (family->layoutKindMask & bit) != 0) return family;
  }
  return nullptr;
}

int KR_Machine_connect(Machine* machine, int kind, const char16_t* hidPath, const char16_t* diskRoot,
                       const char16_t* diskVendor) {
  return KR_Machine_connectAt(machine, kind, kind == KR_MACHINE_KIND_HID ? hidPath : diskRoot, diskVendor);
}

int KR_Machine_connectAt(Machine* machine, int kind, const char16_t* location, const char16_t* vendor) {
  if (machine == nullptr) return 0;
  KR_Machine_freeSession(machine);
  if (!validKind(kind) || machine->families[kind] == nullptr) return 0;
  const DeviceFamily& family = *machine->families[kind];
  void* session = family.create(machine);
  if (session == nullptr) return 0;
  machine->session = session;
  machine->kind = kind;
  if (family.open(session, location, vendor) != 0) {
    const bool hasAreas = family.hasClientAreas == nullptr || family.hasClientAreas(session) != 0;
    if (machine->accept == nullptr ||
        machine->accept(machine->acceptUser, hasAreas ? machine->clientAreas : nullptr) != 0) {
      return 1;
    }
    // The accept test may have dropped or replaced the session (a stamp that reconnects).
    if (machine->session == session && family.decline != nullptr) family.decline(session);
  }
  KR_Machine_freeSession(machine);
  return 0;
}

int KR_Machine_disconnect(Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  if (family == nullptr) return 0;
  // The session stays allocated until KR_Machine_freeSession. The 1 returned says that there was a
  // session, not how the disconnect went.
  family->disconnect(machine->session);
  return 1;
}

int KR_Machine_isConnected(const Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr ? family->isConnected(machine->session) : 0;
}

int KR_Machine_checkPresence(Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr ? family->checkPresence(machine->session) : 0;
}

int KR_Machine_finish(Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && family->finish != nullptr ? family->finish(machine->session) : 0;
}

int KR_Machine_reread(Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  if (family == nullptr) return 0;
  return family->reread != nullptr ? family->reread(machine->session) : 1;
}

void KR_Machine_freeSession(Machine* machine) {
  // Looked up while the session pointer is still set, since sessionFamily gives null without one.
  const DeviceFamily* family = sessionFamily(machine);
  if (machine == nullptr || machine->session == nullptr) return;
  void* session = machine->session;
  // Cleared before the family's free runs, so that a nested call finds no session and cannot free
  // it twice.
  machine->session = nullptr;
  if (family != nullptr) family->free(session);
}

int KR_Machine_writeMainSetting(Machine* machine, const ModemSetting* modem) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && family->writeMainSetting != nullptr
             ? family->writeMainSetting(machine->session, modem)
             : 0;
}

int KR_Machine_writeSettings(Machine* machine, const std::uint8_t* settingsBlock4096) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && family->writeSettings != nullptr
             ? family->writeSettings(machine->session, settingsBlock4096)
             : 0;
}

int KR_Machine_stampClientName(Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && family->stampClientName != nullptr ? family->stampClientName(machine->session)
                                                                 : 0;
}

int KR_Machine_takeToolFolder(Machine* machine, const char16_t* folder) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && family->takeToolFolder != nullptr
             ? family->takeToolFolder(machine->session, folder)
             : 0;
}

int KR_Machine_takesToolFolder(const Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  if (family == nullptr) return -1;
  return family->takeToolFolder != nullptr ? 1 : 0;
}

bool KR_Machine_offers(const Machine* machine, std::uint32_t capabilities) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && (family->capabilities & capabilities) == capabilities;
}

PlanDevice KR_Machine_planDevice(const Machine* machine) {
  PlanDevice device{-1, 0};
  const DeviceFamily* family = sessionFamily(machine);
  if (family == nullptr) return device;
  device.kind = machine->kind;
  if (family->planDevice != nullptr) family->planDevice(machine->session, &device);
  return device;
}

int KR_Machine_alwaysWritesProgram(const Machine* machine) {
  const DeviceFamily* family = sessionFamily(machine);
  return family != nullptr && family->alwaysWritesProgram != nullptr
             ? family->alwaysWritesProgram(machine->session)
             : 0;
}

int KR_Machine_update(Machine* machine, const UpdatePackage* package, const UpdatePlan* plan) {
  const DeviceFamily* family = sessionFamily(machine);
  // Not 0, which stands for a successful run.
  if (family == nullptr || family->update == nullptr) return -1;
  return family->update(machine->session, package, plan);
}

DeviceSummary KR_Machine_describe(const Machine* machine) {
  DeviceSummary summary{u"", "unknown", "-", "-", 0};
  const DeviceFamily* family = sessionFamily(machine);
  if (family == nullptr) return summary;
  if (family->name != nullptr) summary.familyName = family->name;
  if (family->describe != nullptr) family->describe(machine->session, &summary);
  return summary;
}

#include "device/machine.h"

#include <cstring>

#include "device/machine_hid.h"
#include "device/record_alloc.h"

namespace {

MachineHid* hidSession(const Machine* machine) {
  return machine->kind == KR_MACHINE_KIND_HID ? static_cast<MachineHid*>(machine->session) : nullptr;
}

const MachineKindOps* diskOps(const Machine* machine) {
  if (machine->kind != KR_MACHINE_KIND_DISK && machine->kind != KR_MACHINE_KIND_AIT) return nullptr;
  return machine->diskKinds[machine->kind];
}

bool connectHid(Machine* machine, const char16_t* path) {
  MachineHid* session = KR_MachineHid_new(machine);
  if (session == nullptr) return false;
  machine->session = session;
  machine->kind = KR_MACHINE_KIND_HID;
  return KR_MachineHid_open(session, path) != 0;
}

bool connectDisk(Machine* machine, int kind, const char16_t* root, const char16_t* vendor) {
  const MachineKindOps* ops = machine->diskKinds[kind];
  if (ops == nullptr) return false;
  void* session = ops->create(machine);
  if (session == nullptr) return false;
  machine->session = session;
  machine->kind = kind;
  return ops->open(session, root, vendor) != 0;
}

}  // namespace

Machine* KR_Machine_new() {
  Machine* machine = kr::device::newRecord<Machine>();
  if (machine != nullptr) machine->progress.owner = machine;
  return machine;
}

void KR_Machine_free(Machine* machine) {
  if (machine == nullptr) return;
  KR_Machine_freeSession(machine);
  kr::device::deleteRecord(machine);
}

void KR_Machine_setAccept(Machine* machine, KR_AcceptCallback accept, void* user) {
  machine->accept = accept;
  machine->acceptUser = user;
}

void KR_Machine_setKindOps(Machine* machine, int kind, const MachineKindOps* ops) {
  if (kind == KR_MACHINE_KIND_DISK || kind == KR_MACHINE_KIND_AIT) machine->diskKinds[kind] = ops;
}

int KR_Machine_connect(Machine* machine, int kind, const char16_t* hidPath, const char16_t* diskRoot,
                       const char16_t* diskVendor) {
  if (machine == nullptr) return 0;
  KR_Machine_freeSession(machine);
  bool opened = false;
  if (kind == KR_MACHINE_KIND_HID) {
    opened = connectHid(machine, hidPath);
  } else if (kind == KR_MACHINE_KIND_DISK || kind == KR_MACHINE_KIND_AIT) {
    opened = connectDisk(machine, kind, diskRoot, diskVendor);
  }
  if (machine->session == nullptr) return 0;
  if (opened) {
    if (machine->accept == nullptr || machine->accept(machine->acceptUser, machine->clientAreas) != 0)
      return 1;
    MachineHid* hid = hidSession(machine);
    if (hid != nullptr && KR_DeviceLink_isOpen(hid->link)) KR_Hid_decline(hid->link);
  }
  KR_Machine_freeSession(machine);
  return 0;
}

int KR_Machine_disconnect(Machine* machine) {
  if (machine == nullptr || machine->session == nullptr) return 0;
  if (MachineHid* hid = hidSession(machine)) {
    KR_DeviceLink_close(hid->link);
  } else if (const MachineKindOps* ops = diskOps(machine)) {
    ops->disconnect(machine->session);
  }
  return 1;
}

int KR_Machine_isConnected(const Machine* machine) {
  if (machine == nullptr || machine->session == nullptr) return 0;
  if (MachineHid* hid = hidSession(machine)) return KR_DeviceLink_isOpen(hid->link);
  const MachineKindOps* ops = diskOps(machine);
  return ops != nullptr ? ops->isConnected(machine->session) : 0;
}

int KR_Machine_checkPresence(Machine* machine) {
  if (machine == nullptr || machine->session == nullptr) return 0;
  if (MachineHid* hid = hidSession(machine)) return KR_Hid_ping(hid->link);
  const MachineKindOps* ops = diskOps(machine);
  return ops != nullptr ? ops->checkPresence(machine->session) : 0;
}

int KR_Machine_finish(Machine* machine) {
  if (machine == nullptr) return 0;
  MachineHid* hid = hidSession(machine);
  if (hid == nullptr || !KR_DeviceLink_isOpen(hid->link)) return 0;
  return KR_Hid_finish(hid->link);
}

void KR_Machine_freeSession(Machine* machine) {
  if (machine == nullptr || machine->session == nullptr) return;
  if (MachineHid* hid = hidSession(machine)) {
    KR_MachineHid_free(hid);
  } else if (const MachineKindOps* ops = diskOps(machine)) {
    ops->free(machine->session);
  }
  machine->session = nullptr;
}

int KR_Machine_writeMainSetting(Machine* machine, const ModemSetting* modem) {
  if (machine == nullptr || machine->session == nullptr) return 0;
  if (MachineHid* hid = hidSession(machine)) {
    return KR_MachineHid_writeMainSetting(&machine->mainSetting, hid, hid->secondMap, modem);
  }
  if (machine->kind == KR_MACHINE_KIND_DISK) {
    const MachineKindOps* ops = diskOps(machine);
    return ops != nullptr ? ops->writeMainSetting(machine->session, modem) : 0;
  }
  return 0;
}

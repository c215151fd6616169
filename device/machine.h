// Machine: the one device the application talks to. It records the kind of the connected
// device, owns the session of that kind, keeps the device's records and the progress record,
// and offers the kind-independent operations of the window (connect, disconnect, presence,
// finish, the small writes, planning and the update run), each through the device-family table
// of its current kind (device/device_family.h).
#pragma once

#include <cstdint>

#include "device/device_family.h"
#include "device/program_trust.h"
#include "device/progress.h"
#include "device/records.h"

inline constexpr int KR_MACHINE_KIND_DISK = 0;
inline constexpr int KR_MACHINE_KIND_HID = 1;
inline constexpr int KR_MACHINE_KIND_AIT = 2;
inline constexpr int KR_MACHINE_KIND_COUNT = 3;

// Returns non-zero to accept the freshly connected device. `clientAreas512` is null for a
// device that has no client areas.
using KR_AcceptCallback = int (*)(void* user, const std::uint8_t* clientAreas512);

// Events a family's runs raise on the Machine of their session, for the Machine's owner.
// A flashing program's run ended: after a success, and where the device may have gone meanwhile
// (the program was missing, the device did not leave for its download mode). `plan` is the run's.
inline constexpr int KR_MACHINE_EVENT_AFTER_FLASHING = 1;
using KR_MachineEventCallback = void (*)(void* user, int event, const UpdatePlan* plan);

struct Machine {
  int kind;
  KR_AcceptCallback accept;
  void* acceptUser;
  // Asked before a chip maker's program that no trust list names is run (device/program_trust.h).
  KR_ProgramConsentCallback programConsent;
  void* programConsentUser;
  UpdateProgress progress;
  MainSetting mainSetting;
  ModemSetting modemSetting;
  int settingsFormat;
  std::uint8_t clientAreas[KR_CLIENT_AREAS_SIZE];
  std::uint8_t settingsBlock[KR_SETTINGS_BLOCK_SIZE];
  std::uint8_t auxArea[KR_AUX_AREA_SIZE];
  void* session;
  const DeviceFamily* families[KR_MACHINE_KIND_COUNT];  // by kind, as installed
  // The owner's handler of the events above; called on the thread of the run that raises them.
  KR_MachineEventCallback onEvent;
  void* eventUser;
};

// All bytes zero, no family installed, the progress record owned by the new Machine.
Machine* KR_Machine_new();
void KR_Machine_free(Machine* machine);
void KR_Machine_setAccept(Machine* machine, KR_AcceptCallback accept, void* user);
// Null removes the handler. Not while a run may raise an event.
void KR_Machine_setEventHandler(Machine* machine, KR_MachineEventCallback handler, void* user);
// Hands the event to the owner's handler, if there is one.
void KR_Machine_raise(Machine* machine, int event, const UpdatePlan* plan);
// Installs the family of its kind (replacing the one there). Not while a session is open.
void KR_Machine_addFamily(Machine* machine, const DeviceFamily* family);
// The family of the current kind, or null.
const DeviceFamily* KR_Machine_family(const Machine* machine);
// The installed family that lays out records of `layoutKind`, or null (also for a null Machine).
const DeviceFamily* KR_Machine_layoutFamily(const Machine* machine, std::uint32_t layoutKind);

// Opens a device with the family of `kind` at `location` (a device path, or a disk root with the
// disk's vendor text) and asks the accept test: 1 when connected.
int KR_Machine_connectAt(Machine* machine, int kind, const char16_t* location, const char16_t* vendor);
// Kind 1 takes the device path, kinds 0 and 2 the disk root and vendor string.
int KR_Machine_connect(Machine* machine, int kind, const char16_t* hidPath, const char16_t* diskRoot,
                       const char16_t* diskVendor);
int KR_Machine_disconnect(Machine* machine);
int KR_Machine_isConnected(const Machine* machine);
int KR_Machine_checkPresence(Machine* machine);
int KR_Machine_finish(Machine* machine);
// The records read into the Machine again (DeviceFamily::reread); 0 without a session.
int KR_Machine_reread(Machine* machine);
void KR_Machine_freeSession(Machine* machine);
int KR_Machine_writeMainSetting(Machine* machine, const ModemSetting* modem);
int KR_Machine_writeSettings(Machine* machine, const std::uint8_t* settingsBlock4096);
// 0 for a kind that cannot stamp its devices.
int KR_Machine_stampClientName(Machine* machine);
int KR_Machine_takeToolFolder(Machine* machine, const char16_t* folder);
// Whether the connected device's family takes a tool package: 1/0; -1 without a session.
int KR_Machine_takesToolFolder(const Machine* machine);
// Whether the connected device's family has all the KR_FAMILY_ capability bits of `capabilities`;
// false without a session.
bool KR_Machine_offers(const Machine* machine, std::uint32_t capabilities);

// What the planner needs of the connected device; kind -1 without a session.
PlanDevice KR_Machine_planDevice(const Machine* machine);
int KR_Machine_alwaysWritesProgram(const Machine* machine);
// The update run of the current kind: 0 or the writer's code; -1 without a session or writer.
int KR_Machine_update(Machine* machine, const UpdatePackage* package, const UpdatePlan* plan);
// The connected device's summary; an empty one (family "unknown", maps "-") without a session.
DeviceSummary KR_Machine_describe(const Machine* machine);

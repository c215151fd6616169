// Machine: the one device the application talks to. It records the kind of the connected
// device, owns the session of that kind, keeps the device's records and the progress record,
// and offers the kind-independent operations of the window (connect, disconnect, presence,
// finish, main-setting write).
//
// The HID kind is built in. The disk kinds (JieLi disk, AIT) live in subsystems that build on
// this one; they hand in their session operations with KR_Machine_setKindOps.
#pragma once

#include <cstdint>

#include "device/progress.h"
#include "device/records.h"

inline constexpr int KR_MACHINE_KIND_DISK = 0;
inline constexpr int KR_MACHINE_KIND_HID = 1;
inline constexpr int KR_MACHINE_KIND_AIT = 2;
inline constexpr int KR_MACHINE_KIND_COUNT = 3;

// Returns non-zero to accept the freshly connected device.
using KR_AcceptCallback = int (*)(void* user, const std::uint8_t* clientAreas512);

// What the Machine needs from a session kind. `open` gets the disk root and vendor string
// (may be null); the HID kind takes the device path instead.
struct MachineKindOps {
  void* (*create)(Machine* machine);
  int (*open)(void* session, const char16_t* rootPath, const char16_t* vendor);
  void (*free)(void* session);
  int (*isConnected)(void* session);
  int (*checkPresence)(void* session);
  void (*disconnect)(void* session);
  int (*writeMainSetting)(void* session, const ModemSetting* modem);
};

struct Machine {
  int kind;
  KR_AcceptCallback accept;
  void* acceptUser;
  UpdateProgress progress;
  MainSetting mainSetting;
  ModemSetting modemSetting;
  int settingsFormat;
  std::uint8_t clientAreas[KR_CLIENT_AREAS_SIZE];
  std::uint8_t settingsBlock[KR_SETTINGS_BLOCK_SIZE];
  std::uint8_t auxArea[KR_AUX_AREA_SIZE];
  void* session;
  const MachineKindOps* diskKinds[KR_MACHINE_KIND_COUNT];  // kinds 0 and 2; slot 1 unused
};

// All bytes zero, the progress record owned by the new Machine.
Machine* KR_Machine_new();
void KR_Machine_free(Machine* machine);
void KR_Machine_setAccept(Machine* machine, KR_AcceptCallback accept, void* user);
void KR_Machine_setKindOps(Machine* machine, int kind, const MachineKindOps* ops);

int KR_Machine_connect(Machine* machine, int kind, const char16_t* hidPath, const char16_t* diskRoot,
                       const char16_t* diskVendor);
int KR_Machine_disconnect(Machine* machine);
int KR_Machine_isConnected(const Machine* machine);
int KR_Machine_checkPresence(Machine* machine);
int KR_Machine_finish(Machine* machine);
void KR_Machine_freeSession(Machine* machine);
int KR_Machine_writeMainSetting(Machine* machine, const ModemSetting* modem);

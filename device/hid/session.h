// MachineHid: the session with a HID device. It opens the device, reads its records into the
// Machine, and carries the block reads and writes and the small configuration writes over its
// DeviceLink. The firmware writes (device/hid/firmware.h) and the update writer
// (device/hid/update.h) build on it.
//
// Trace lines of this module carry the source name "KR_MachineHid".
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/hid/link.h"
#include "device/hid/map.h"
#include "device/machine.h"

inline constexpr std::size_t KR_DEVICE_PATH_MAX = 1024;

struct MachineHid {
  Machine* owner;
  char16_t devicePath[KR_DEVICE_PATH_MAX + 1];
  DeviceLink* link;
  // Where the device's record was found: the second map, the first, or none (the fixed map of
  // older devices, from which the planner then starts).
  FlashMap currentMap;
  std::uint32_t bootVersion;
  // The record names another map than the one it was found in: the first record of an update
  // that moved the device to this map and was cut off before its program was written.
  int recordNamesOtherMap;
};

MachineHid* KR_MachineHid_new(Machine* machine);
void KR_MachineHid_free(MachineHid* session);
int KR_MachineHid_open(MachineHid* session, const char16_t* devicePath);
int KR_MachineHid_readInfo(MachineHid* session);

// Any-length block operations over the link: 1/0. A scrambled block is in the package's
// word-chain form and is descrambled by the device.
int KR_MachineHid_readBlock(MachineHid* session, std::uint32_t address, std::uint8_t* destination,
                            std::uint32_t length, int flag);
int KR_MachineHid_writeBlock(int scrambled, std::uint32_t length, MachineHid* session, std::uint32_t address,
                             const std::uint8_t* data, int flag);

// `record` null: the Machine's own. Written at the main-setting sector of `map`; `modem` is
// written only when its magic is right.
int KR_MachineHid_writeMainSetting(const MainSetting* record, MachineHid* session, FlashMap map,
                                   const ModemSetting* modem);
int KR_MachineHid_writeSetting(MachineHid* session, const std::uint8_t* settingsBlock4096);
int KR_MachineHid_writeClientId(MachineHid* session);

// The HID session's transfer observer: steps the owner's progress while a run is going.
void KR_MachineHid_observeTransfer(void* session, int event, std::uint32_t count, std::uint32_t value);

// The writes outside an update run (and the last steps of one): the main-setting sector, the
// client name of a blank device and the settings block. Frame devices take them as regions at
// the sector addresses of their record; a frame device whose record gave none is never written
// at all. File devices have no such sectors: the main setting and the client name are refused
// there, and their settings are their "set.dat".
#pragma once

#include <cstdint>

#include "disk/session.h"

// The main-setting sector of `record` (null: the Machine's) with `modem` when its magic is right,
// at the current record's main-setting address; once the device took it, also rewrites
// "main.dat" when the root has one.
int KR_MachineDisk_writeMainSetting(MachineDisk* session, const MainSetting* record,
                                    const ModemSetting* modem);
// Stamps `clientName` into client area 1 (the rest of the area blank, area 2 as it was read) at
// the record's client-ID address; with `finish` the finish command follows. 1 when the region was
// written.
int KR_MachineDisk_writeClientId(MachineDisk* session, const char* clientName, int finish);
// Frame devices: the Machine's settings block becomes `block4096` with its checksum renewed,
// written to "set.dat" and to the settings sector. File devices: `block4096` with its checksum
// renewed replaces their "set.dat" (and then the Machine's block); 0 when it could not be written.
int KR_MachineDisk_writeSetting(MachineDisk* session, const std::uint8_t* block4096);

namespace kr::disk {

// Whether the record that the device gave places a system sector at `address`: only a frame
// device's checked record does, and never at flash address 0 (its program lives there).
bool recordGives(const MachineDisk& session, std::uint32_t address);

}  // namespace kr::disk

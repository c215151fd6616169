// Firmware writes of a HID device: the boot image, and the program image with its flag record
// (magic, size and byte-sum of the plain image), the program of the entry for the device's model.
#pragma once

#include <cstdint>

struct MachineHid;
struct ProgramEntry;
struct UpdatePackage;

// 0 success, 1 failure (an image above 0x8000 bytes is refused before anything is sent).
int KR_MachineHid_writeBoot(const UpdatePackage* package, MachineHid* session);

inline constexpr int KR_PROGRAM_WRITE_FAILED = 1;
inline constexpr int KR_PROGRAM_NO_MEMORY = 6;
inline constexpr int KR_PROGRAM_NOT_IN_PACKAGE = 7;
// 0 success or one of the codes above.
int KR_MachineHid_writeProgram(MachineHid* session, const UpdatePackage* package);

// Firmware writes of a HID device: the lookup of the program image for a device model, and
// the writes of the boot image and of the program image with its flag record.
#pragma once

#include <cstdint>

struct MachineHid;
struct ProgramEntry;
struct UpdatePackage;

inline constexpr int KR_LAYOUT_ANY = -1;
inline constexpr std::uint32_t KR_PROGRAM_FLAG_MAGIC = 0x12345678;

// The entry for the layout kind (0 and 1 count as one; KR_LAYOUT_ANY matches any) and model
// code; a "703R" device also takes a "703J" entry. A package with a single entry gives it
// whatever its model code.
const ProgramEntry* KR_Package_findProgram(const UpdatePackage* package, int layoutKind,
                                           std::uint32_t modelCode);

// 0 success, 1 failure (an image above 0x8000 bytes is refused before anything is sent).
int KR_MachineHid_writeBoot(const UpdatePackage* package, MachineHid* session);

inline constexpr int KR_PROGRAM_WRITE_FAILED = 1;
inline constexpr int KR_PROGRAM_NO_MEMORY = 6;
inline constexpr int KR_PROGRAM_NOT_IN_PACKAGE = 7;
// 0 success or one of the codes above.
int KR_MachineHid_writeProgram(MachineHid* session, const UpdatePackage* package);

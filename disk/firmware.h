// Writing a disk device's program image, by chip family. WL82 chips take the image as frames
// through "temp.bin"; AC690X and BR25 chips are flashed by the chip maker's flashing program
// (disk/firmware_chip_maker.h). Every program write holds the JieLi flashing lock.
#pragma once

#include <cstdint>

#include "device/plan.h"
#include "disk/session.h"

// Results of the program writers (those of the chip maker's program runs included).
inline constexpr int KR_DISK_PROGRAM_OK = 0;
inline constexpr int KR_DISK_PROGRAM_FAILED = 1;
inline constexpr int KR_DISK_PROGRAM_NOT_RAW = 2;       // a file container, or one that cannot be unpacked
inline constexpr int KR_DISK_PROGRAM_TOOL_MISSING = 3;  // the chip maker's flashing program is missing
inline constexpr int KR_DISK_PROGRAM_EMPTY = 6;         // no image, or an empty one
inline constexpr int KR_DISK_PROGRAM_NO_MEMORY = 9;     // no room for the descrambled copy

// A WL82 image through the frame channel: frame 108 with the size, frames 109 with the image,
// frame 110 with its exclusive-or, all in one "temp.bin". 0, 1 or 6.
int KR_Disk_writeProgramFrames(const std::uint8_t* image, MachineDisk* session, std::uint32_t size);
// The plan's program image by the session's chip family (descrambled first when the block is
// scrambled); a WL82 image that is a file container is refused with 2. Clears the busy word.
int KR_MachineDisk_writeProgram(MachineDisk* session, const UpdatePlan* plan);

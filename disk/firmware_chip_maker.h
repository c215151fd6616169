// The program writers of the chips that their maker's flashing program flashes (AC690X and BR25):
// one table by chip family, the only place that names them. The runs are disk/jieli/runs.h.
#pragma once

#include <cstdint>

#include "device/plan.h"
#include "disk/session.h"

// Writes the plain (descrambled) image into the device; a KR_DISK_PROGRAM_ result.
using KR_DiskProgramWriter = int (*)(MachineDisk* session, const UpdatePlan* plan, const std::uint8_t* image,
                                     std::uint32_t size);

// The writer of `chipFamily`, or null for a family that the chip maker's program does not flash.
KR_DiskProgramWriter KR_MachineDisk_chipMakerWriter(int chipFamily);

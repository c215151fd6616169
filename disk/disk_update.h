// The update run of a disk device: writes what a finished plan holds. Frame devices get every
// region as frames through "temp.bin" at the plan's new addresses, then their main-setting
// sector; file devices get their root emptied of what the run replaces and the new files. Both
// then take the program through their chip family's writer (disk/program_writers.h). A step that
// fails ends the run at once with its code.
#pragma once

#include "device/plan.h"
#include "disk/machine_disk.h"

// Codes of the steps (0 when nothing failed; a program writer's result when the program step
// fails; KR_DISK_NO_RECORD for a frame device without a record).
inline constexpr int KR_DISK_TOOL_FAILED = -1;   // file devices: "Veltrix.exe" or "oled.dat"
inline constexpr int KR_DISK_DATA_FAILED = -2;   // file devices: "voice.dat", "radar.dat", "data.dat"
inline constexpr int KR_DISK_ROOT_FAILED = -3;   // file devices: no root, or it cannot be prepared
inline constexpr int KR_DISK_VOICE_FAILED = -4;  // frame devices from here on
inline constexpr int KR_DISK_RADAR_FAILED = -5;
inline constexpr int KR_DISK_REGION_FAILED = -6;  // resources, update tool, display data
inline constexpr int KR_DISK_GPS_FAILED = -7;
inline constexpr int KR_DISK_MAIN_SETTING_FAILED = 16;

int KR_MachineDisk_update(const UpdatePlan* plan, MachineDisk* session);

// The progress total of the run.
std::uint32_t KR_MachineDisk_progressTotal(const UpdatePlan& plan, int chipFamily);

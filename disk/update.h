// The update run of a disk device: writes what a finished plan holds. Frame devices get every
// region as frames through "temp.bin" at the plan's new addresses between two main-setting
// sectors; file devices get their root emptied of what the run replaces and the new files. Both
// then take the program through their chip family's writer (disk/firmware.h). A step that
// fails ends the run at once with its code.
#pragma once

#include "device/plan.h"
#include "disk/session.h"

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

// Frame devices keep a checked record all through the run: the first region is the record with
// the new layout and the device's earlier identity (KR_Plan_recordBeforeProgram); the new record
// ends the regions, or follows the program when the program comes with a new identity. The
// server-data erase fails with KR_DISK_REGION_FAILED, the settings reset and either record with
// KR_DISK_MAIN_SETTING_FAILED. A program that fails leaves the earlier identity on the device.
int KR_MachineDisk_update(const UpdatePlan* plan, MachineDisk* session);

// Whether the run writes the record with the new identity only after the program: it writes a
// program, and `first` (the record it starts with) names another program than the new record.
// Only the new record names the new data's versions, so it always follows the data regions.
bool KR_MachineDisk_deferredRecord(const UpdatePlan& plan, const MainSetting& first);

// The progress total of the run.
std::uint32_t KR_MachineDisk_progressTotal(const UpdatePlan& plan, int chipFamily);

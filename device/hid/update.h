// The update run of a HID device: writes what a finished plan holds, in one fixed order (the
// system sectors, the data regions, the program and boot images, the settings reset), drives
// the Machine's progress record meanwhile, and ends by reading the device again and telling it
// that the update is over. A step that fails ends the run at once with that step's code.
#pragma once

#include "device/hid/session.h"
#include "device/plan.h"

inline constexpr int KR_WRITE_MAIN_SETTING_FAILED = 16;
inline constexpr int KR_WRITE_RESOURCES_FAILED = -6;  // also the update tool and the display data
inline constexpr int KR_WRITE_GPS_FAILED = -7;
inline constexpr int KR_WRITE_VOICE_FAILED = -4;
inline constexpr int KR_WRITE_RADAR_FAILED = -5;
inline constexpr int KR_WRITE_PROGRAM_FAILED = -3;
inline constexpr int KR_WRITE_BOOT_FAILED = -2;

// 0 on success or the code of the step that failed.
int KR_MachineHid_writeDkr(MachineHid* session, const UpdatePackage* package, const UpdatePlan* plan);

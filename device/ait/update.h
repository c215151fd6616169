// The AIT family's update run: the plan's data written plain into the tool folder's "CodeRes"
// files, then the DownloadTool driven (path box, start button) until it wrote the card's
// "SD_UpdateDV.bin".
#pragma once

#include "device/ait/session.h"

struct UpdatePlan;

inline constexpr char16_t KR_AIT_RESOURCE_FILE[] = u"RadarUpdate.dat";
inline constexpr char16_t KR_AIT_DISPLAY_FILE[] = u"Photo.dat";
inline constexpr char16_t KR_AIT_VOICE_FILE[] = u"Voice.dat";
inline constexpr char16_t KR_AIT_GPS_FILE[] = u"ComPort.dat";

// Results of KR_Ait_runUpdate.
inline constexpr int KR_AIT_RUN_OK = 0;
inline constexpr int KR_AIT_RUN_NO_PLAN_OR_DATA_FILE = -1;  // no plan; resources or display file
inline constexpr int KR_AIT_RUN_VOICE_OR_GPS_FILE = -2;
inline constexpr int KR_AIT_RUN_TOOL_DID_NOT_WRITE = -3;

// Writes the plan's data files for the tool and lets it write the card: KR_AIT_RUN_ codes.
int KR_Ait_runUpdate(const UpdatePlan* plan, MachineAit* session);

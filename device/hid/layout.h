// The flash layout of HID devices: where each data region of the new record goes in the plan's
// target map. The fixed map of older devices keeps its fixed places; the other maps lay the
// regions out from the map's data start, then the radar-mute and GPS regions behind the track.
// What a run does not write keeps its place (device/kept_regions.h): a radar-mute region the run
// leaves out stays where it is with the GPS data behind it, and a layout that would move or write
// over data the run leaves out does not fit.
#pragma once

#include <cstdint>

#include "device/hid/map.h"

struct MainSetting;
struct UpdatePlan;

// The plan's target map: where the new layout goes, as the plan's record and layout form name it
// (the fixed map of older devices, else the map of the record's layout kind).
FlashMap KR_Hid_targetMap(const UpdatePlan& plan);

// A HID program image lives from 0x9000 up to the settings sector of the target map; a larger one
// would overwrite the settings and main-setting sectors that the run has just written. 1/0.
int KR_Hid_programFits(const UpdatePlan* plan);

// 0 fits, 1 too large. Server and track sizes come from the program entry.
int KR_MachineHid_planLayout(MainSetting* record, UpdatePlan* plan, int recompute, std::uint32_t serverSize,
                             std::uint32_t trackSize);

// The flash layout of HID devices: where each data region of the new record goes in the plan's
// target map. The fixed map of older devices keeps its fixed places; the other maps lay the
// regions out from the map's data start, then the radar-mute and GPS regions behind the track.
// What a run does not write keeps its place (device/kept_regions.h): a radar-mute region the run
// leaves out stays where it is with the GPS data behind it, and a layout that would move or write
// over data the run leaves out does not fit.
#pragma once

#include <cstdint>

struct MainSetting;
struct UpdatePlan;

// 0 fits, 1 too large. Server and track sizes come from the program entry.
int KR_MachineHid_planLayout(MainSetting* record, UpdatePlan* plan, int recompute, std::uint32_t serverSize,
                             std::uint32_t trackSize);

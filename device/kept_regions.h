// The data that a run leaves out stays the device's: a layout may move or lay over only what the
// run writes, or erases (the server data and the track). The HID and disk layouts check their new
// record with these before they call it fitting.
#pragma once

#include <cstdint>

#include "device/plan.h"

// The radar-mute region stays where the device has it: the run does not write it and the device
// holds some.
bool KR_Layout_keepsRadarMute(const MainSetting& device, const UpdatePlan& plan);

// Whether `next` still holds every data region that the run leaves out (its option clear) where
// `device` has its data: the same place and size, not below `floor`, and clear of every region
// that the run writes or erases. `withTool`: the layout plans an update-tool region of its own.
bool KR_Layout_keepsUnwrittenData(const MainSetting& device, const MainSetting& next, const UpdatePlan& plan,
                                  std::uint32_t floor, bool withTool);

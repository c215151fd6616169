// The flash layout of AIT devices: every region from the device's own data start, no update
// tool, and the system sectors left as they are.
#pragma once

#include <cstdint>

#include "device/records.h"

struct UpdatePlan;

// 0 fits, 1 too large, 512 while AIT's flashing program is not ready. The AIT family plans with it.
int KR_Ait_planLayout(MainSetting* record, UpdatePlan* plan, std::uint32_t trackSize, int toolReady);

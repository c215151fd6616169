// The flash layout of JieLi disk devices (layout kinds 2, 4 and 5), which the planner asks for
// through the family table. The data area starts at a fixed place per chip family (a WL82 device
// may name its own); there is no update-tool region, and the system sectors stay where the
// device's record has them. What a run does not write keeps its place, as in the HID layout
// (device/kept_regions.h).
#pragma once

#include <cstdint>

#include "device/plan.h"
#include "disk/session.h"

// Where the data area of AC690X and BR25 devices starts, and that of WL82 devices that name none.
inline constexpr std::uint32_t KR_DISK_DATA_START = 0x9B000;
inline constexpr std::uint32_t KR_DISK_WL82_DATA_START = 0x488000;

// Lays the new record out for the plan: 0 fits, 1 (KR_PLAN_TOO_LARGE) when the data passes the
// flash size. `session` may be null (a plan for a device that is not connected): the chip family
// is then that of the record's layout kind, and its own data start is the record's.
int KR_MachineDisk_planLayout(MainSetting* record, UpdatePlan* plan, const MachineDisk* session,
                              int recompute, std::uint32_t serverSize, std::uint32_t trackSize);

// The chip family whose records have `layoutKind`; 0 for a kind that is not a disk device's.
int KR_MachineDisk_chipFamilyOfLayout(std::uint32_t layoutKind);

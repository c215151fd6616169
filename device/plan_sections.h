// Which package sections a plan draws the data it writes from. A package whose section table
// points a section outside the file opens without that section; when the run would write it,
// going on would leave the device without that data and still report success, so the update run
// asks this list before it writes.
#pragma once

#include <vector>

#include "device/plan.h"
#include "package/trailer.h"

namespace kr::device {

// The sections that the planner's choices take the plan's blocks from (the first choice where it
// falls back to another section when the first is empty), for the run's options and the record
// the plan made: boot image, program table, resources, voice, radar-mute data, GPS data, update
// tool and display data. Blocks that the device's layout has no region for (the tool, display
// data and resources of the fixed map of older devices) are not written, so their sections are
// left out. `mapped` tells whether the device's family lays out by the plan's target map
// (KR_FAMILY_FLASH_MAPS).
std::vector<PackageSection> plannedSections(const UpdatePlan& plan, bool mapped);

}  // namespace kr::device

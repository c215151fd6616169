/*
 * Lays the regions out one after another from the data start, writing addresses and sizes into the
 * record even when the result is too large.
 */
#include "device/ait/layout.h"

#include "device/layout_cursor.h"
#include "device/plan.h"

using kr::device::clamp32;
using kr::device::RegionCursor;
using kr::device::roundToSectors;

int KR_Ait_planLayout(MainSetting* record, UpdatePlan* plan, std::uint32_t trackSize, int toolReady) {
  // Tested first, since KR_Ait_startTool supplies the data start and flash size used below.
  if (toolReady == 0) return KR_PLAN_AIT_TOOL_MISSING;
  if (record == nullptr || plan == nullptr) return KR_PLAN_TOO_LARGE;
  MainSetting& r = *record;
  r.reserved107 = 0;
  r.serverSize = 0;
  r.serverAddress = r.dataStart;
  RegionCursor cursor(r.dataStart);
  cursor.place(r.resourceAddress, r.resourceSize, roundToSectors(plan->resources.size));
  cursor.place(r.voiceAddress, r.voiceSize, roundToSectors(plan->voice.size));
  cursor.place(r.displayAddress, r.displaySize, roundToSectors(plan->display.size));
  cursor.place(r.trackAddress, r.trackSize, trackSize);
  cursor.place(r.radarAddress, r.radarSize, roundToSectors(plan->radarMute.size));
  cursor.place(r.gpsAddress, r.gpsSize, roundToSectors(plan->gps.size));
  r.usedEnd = clamp32(cursor.end());
  // Compares the unclamped end, so a layout past 32 bits is still too large.
  return cursor.end() > r.flashSize ? KR_PLAN_TOO_LARGE : 0;
}

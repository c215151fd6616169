#include "device/plan_sources.h"

#include "foundation/memory.h"

namespace kr::device {

// The camera-data builders and voice-table choices join here as the package module gains them;
// until then these forms yield nothing and the planner reports the block as missing.
PlanBlock chooseNamedVoice(const UpdatePackage&, int, const char*, const ProgramEntry*) { return {}; }
PlanBlock chooseVoiceTable(const UpdatePackage&, bool, const ProgramEntry*) { return {}; }
PlanBlock buildGps(const UpdatePackage&, const GpsRequest&) { return {}; }

void releaseBlock(std::uint8_t* data) { KR_Mem_free(data); }

}  // namespace kr::device

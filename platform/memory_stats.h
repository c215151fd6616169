// The process's resident memory, for the benchmarks that hold opening to a memory budget.
#pragma once

#include <cstdint>

namespace kr::platform {

// Resident bytes now, and the high-water mark since the start or the last reset; 0 when the
// system does not tell.
std::uint64_t residentBytes();
std::uint64_t peakResidentBytes();
// Starts a new high-water mark at the current resident size; false when the system cannot.
bool resetPeakResident();

}  // namespace kr::platform

// The process's resident memory, for the benchmarks that hold opening to a memory budget, and
// the memory a process may still take, for the commands that check a size before they allocate.
#pragma once

#include <cstdint>
#include <optional>

namespace kr::platform {

// Resident bytes now, and the high-water mark since the start or the last reset; 0 when the
// system does not tell.
std::uint64_t residentBytes();
std::uint64_t peakResidentBytes();
// Starts a new high-water mark at the current resident size; false when the system cannot.
bool resetPeakResident();
// About how many more bytes the process can allocate and use: the memory the system has
// available, or less when the process's own limits say so; nothing when the system cannot tell.
// A larger allocation would fail, or, where the system promises memory it does not have, end
// the process.
std::optional<std::uint64_t> availableMemoryBytes();

}  // namespace kr::platform

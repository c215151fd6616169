#include "platform/memory_stats.h"

#include <algorithm>

#include "platform/windows/wide.h"

// After windows.h.
#include <psapi.h>

namespace kr::platform {
namespace {

std::optional<PROCESS_MEMORY_COUNTERS> counters() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return std::nullopt;
  return c;
}

}  // namespace

std::uint64_t residentBytes() {
  const auto c = counters();
  return c ? c->WorkingSetSize : 0;
}

std::uint64_t peakResidentBytes() {
  const auto c = counters();
  return c ? c->PeakWorkingSetSize : 0;
}

// The system keeps its working-set peak for the life of the process: it cannot be started anew.
bool resetPeakResident() {
  return false;
}

// The physical memory available, or less when the process's own address space has less room.
std::optional<std::uint64_t> availableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
}

}  // namespace kr::platform

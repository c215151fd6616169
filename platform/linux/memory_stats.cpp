#include "platform/memory_stats.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace kr::platform {
namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
std::uint64_t statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
      return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
  }
  return 0;
}

// A "Name:   1234 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> memoryInfoField(const std::string& name) {
  std::ifstream info("/proc/meminfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
      try {
        return std::stoull(line.substr(name.size() + 1)) * 1024;
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// What a soft limit of the process leaves beside what it uses already.
std::optional<std::uint64_t> leftUnder(int resource, std::uint64_t used) {
  struct rlimit limit {};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto soft = static_cast<std::uint64_t>(limit.rlim_cur);
  return soft > used ? soft - used : 0;
}

}  // namespace

std::optional<std::uint64_t> availableMemoryBytes() {
  std::optional<std::uint64_t> available = memoryInfoField("MemAvailable");
  const std::uint64_t used = statusField("VmSize");
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    if (const auto left = leftUnder(resource, used)) available = std::min(available.value_or(*left), *left);
  }
  return available;
}

std::uint64_t residentBytes() {
  return statusField("VmRSS");
}
std::uint64_t peakResidentBytes() {
  return statusField("VmHWM");
}

bool resetPeakResident() {
  // Writing 5 to clear_refs resets the high-water mark (Linux 4.0 and later).
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

}  // namespace kr::platform

#include "platform/memory_stats.h"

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

}  // namespace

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

/*
 * Compares a wanted size with what the platform reports as available; nothing is reserved, so the
 * answer holds only for the moment of the call.
 */
#include "cli_memory.h"

#include <cstdio>

#include "platform/memory_stats.h"

namespace kr::cli {

bool haveMemoryFor(const char* command, std::uint64_t bytes, const char* what) {
  const auto available = platform::availableMemoryBytes();
  if (!available || bytes <= *available) return true;
  constexpr std::uint64_t kMiB = 1 << 20;
  // The need is rounded up and the supply down, so the message cannot show two equal figures:
  // 1048577 bytes against 1048576 reads as 2 MiB against 1 MiB.
  std::fprintf(stderr, "%s: %s would need about %llu MiB of memory, but only %llu MiB are available.\n",
               command, what, static_cast<unsigned long long>((bytes + kMiB - 1) / kMiB),
               static_cast<unsigned long long>(*available / kMiB));
  return false;
}

}  // namespace kr::cli

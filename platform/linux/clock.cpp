/*
 * Reads local calendar time from the wall clock, and elapsed milliseconds from a monotonic clock
 * that setting the date does not move.
 */
#include "platform/clock.h"

#include <time.h>

namespace kr::platform {

LocalTime localNow() {
  const time_t now = time(nullptr);
  struct tm parts {};
  localtime_r(&now, &parts);
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::uint64_t tickMilliseconds() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace kr::platform

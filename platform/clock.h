// The local wall clock and the monotonic millisecond tick.
#pragma once

#include <cstdint>

namespace kr::platform {

struct LocalTime {
  int year;
  int month;  // 1-12
  int day;    // 1-31
  int hour;
  int minute;
  int second;
};

LocalTime localNow();
// Milliseconds from an arbitrary start; only differences are meaningful.
std::uint64_t tickMilliseconds();

}  // namespace kr::platform

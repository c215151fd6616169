// Polling helper for tests that wait for work done on other threads: the time limit is only a
// guard against hanging, never an assertion of speed.
#pragma once

#include <chrono>
#include <thread>

namespace kr::test {

inline constexpr std::chrono::milliseconds kPatience{20000};

template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace kr::test

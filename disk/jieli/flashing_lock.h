// The JieLi flashing lock: one lock for the whole process that every write of a JieLi chip's
// program takes for its whole length (the WL82 frame write and the chip maker's flashing program
// runs), so that two of them never drive a device, or the chip maker's program, at once.
#pragma once

#include <mutex>

namespace kr::device {

// The lock itself, made at first use; hold it through FlashingLockGuard.
std::mutex& jieliFlashingLock();

// Holds the flashing lock for as long as it lives.
class FlashingLockGuard {
 public:
  FlashingLockGuard() : hold_(jieliFlashingLock()) {}
  FlashingLockGuard(const FlashingLockGuard&) = delete;
  FlashingLockGuard& operator=(const FlashingLockGuard&) = delete;

 private:
  std::lock_guard<std::mutex> hold_;
};

}  // namespace kr::device

#include "disk/jieli/flashing_lock.h"

namespace kr::device {

std::mutex& jieliFlashingLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace kr::device

#include "platform/thread_priority.h"

#include "platform/windows/wide.h"

namespace kr::platform {
namespace {

int nearestLevel(int priority) {
  if (priority <= -15) return THREAD_PRIORITY_IDLE;
  if (priority >= 15) return THREAD_PRIORITY_TIME_CRITICAL;
  if (priority <= -2) return THREAD_PRIORITY_LOWEST;
  if (priority >= 2) return THREAD_PRIORITY_HIGHEST;
  return priority;
}

}  // namespace

bool setCurrentThreadPriority(int windowsPriority) {
  return SetThreadPriority(GetCurrentThread(), nearestLevel(windowsPriority)) != 0;
}

}  // namespace kr::platform

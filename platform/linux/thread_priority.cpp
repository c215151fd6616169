#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kr::platform {
namespace {

// Linux schedules threads of the normal class by their nice value, which setpriority applies to
// a single thread when given its thread id.
int niceValueFor(int windowsPriority) {
  if (windowsPriority <= -15) return 19;
  if (windowsPriority >= 15) return -20;
  if (windowsPriority <= -2) return 10;
  if (windowsPriority >= 2) return -10;
  return windowsPriority * -5;
}

}  // namespace

bool setCurrentThreadPriority(int windowsPriority) {
  const auto threadId = static_cast<id_t>(syscall(SYS_gettid));
  return setpriority(PRIO_PROCESS, threadId, niceValueFor(windowsPriority)) == 0;
}

}  // namespace kr::platform

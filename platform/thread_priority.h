// Scheduling priority of the calling thread.
#pragma once

namespace kr::platform {

// Windows priority levels: -15 idle, -2 lowest, -1 below normal, 0 normal, 1 above normal,
// 2 highest, 15 time critical; other values are clamped to the nearest level.
// False when the system refuses (raising the priority usually needs privileges).
bool setCurrentThreadPriority(int windowsPriority);

}  // namespace kr::platform

// How many processors the process may run on, for work that is split over threads.
#pragma once

namespace kr::platform {

// The processors the calling thread may be scheduled on (its affinity, which a launcher or a
// container may have narrowed), at least 1.
unsigned usableProcessors();

}  // namespace kr::platform

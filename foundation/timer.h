// The process-wide timer service: one-shot and periodic timers whose callbacks run on a pool of
// worker threads, never on the thread that added them.
//
// Timers are named by identifiers that are never reused, so cancelling a one-shot timer after it
// has run, or cancelling twice, does nothing. A periodic timer's next run is one period after its
// callback has returned, so runs drift by the callback's duration. Timers due at the same
// tick are handed to the pool in the order they were added; callbacks of different timers may
// run at the same time.
#pragma once

#include <cstdint>

using KR_TimerId = std::uint64_t;  // 0 names no timer
using KR_TimerCallback = void (*)(KR_TimerId timer, void* data);

// Starts the service once (the timer thread and the first pool workers); later calls do nothing.
// 1 when the service runs, 0 when it could not be started.
int KR_Timer_init();
// A timer whose first run is `periodMs` from now; one-shot when `oneShot` is nonzero.
// 0 for a period of 0, a null callback, or when the service cannot start.
KR_TimerId KR_Timer_add(int oneShot, std::uint32_t periodMs, KR_TimerCallback callback, void* data);
// The timer will not run again (a run already under way finishes). Unknown ids are ignored;
// a timer may cancel itself from its own callback.
void KR_Timer_cancel(KR_TimerId timer);
// Cancels like KR_Timer_cancel and then waits for a run under way on another thread to return,
// so that the callback's data may be released afterwards. Called from the timer's own callback
// it does not wait. The caller must hold nothing that the callback takes.
void KR_Timer_cancelAndWait(KR_TimerId timer);

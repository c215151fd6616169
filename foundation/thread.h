// Worker threads started from a function and its argument, with a completion signal.
//
// What the thread function returns decides who releases the WorkerThread record:
//   KR_THREAD_RELEASE (0): the thread releases its own record; the creator must not touch it.
//   KR_THREAD_NOTIFY (2): the thread posts its completion signal and leaves the record to its
//     owner, who waits with KR_Thread_waitSignal and then calls KR_Thread_stop with the wait flag.
//   any other value: the thread ends and leaves the record to its owner.
// KR_Thread_stop also posts the signal, so a thread function may poll KR_Thread_waitSignal on its
// own record as its request to finish.
#pragma once

#include <cstdint>

#include "foundation/sync.h"

inline constexpr int KR_THREAD_RELEASE = 0;
inline constexpr int KR_THREAD_NOTIFY = 2;

// How long KR_Thread_stop with the wait flag waits for the thread to end.
inline constexpr std::uint32_t KR_THREAD_STOP_WAIT_MS = 5000;

struct WorkerThread;
using KR_ThreadFunc = int (*)(WorkerThread* thread, void* argument);

// A running thread, or null when it could not be started (nothing is left behind).
WorkerThread* KR_Thread_start(KR_ThreadFunc function, void* argument);
// 1 when the completion signal was posted within the time (also for a null thread), 0 on time-out.
int KR_Thread_waitSignal(WorkerThread* thread, std::uint32_t milliseconds);
// Posts the signal; with `wait`, waits up to KR_THREAD_STOP_WAIT_MS for the thread to end. A
// thread still running after that is let go: it runs on without its record and is never
// touched again. Then releases the record.
void KR_Thread_stop(WorkerThread* thread, int wait);
// Sets the calling thread's priority (Windows levels, 0 normal). 1 on success, 0 if refused.
int KR_Thread_setPriority(int priority);

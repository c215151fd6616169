// Locks, counting semaphores and a condition, for the worker threads and the timer service.
//
// A Lock may be entered again by the thread that holds it. A Semaphore starts at 0 units and
// holds at most KR_SEM_MAX. A Condition is used with a Lock that the caller holds: waiting
// releases that lock and takes it again before returning; signal and broadcast return only
// after the woken threads have taken their wake-up.
#pragma once

#include <cstdint>

#ifndef INFINITE
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;  // "no time limit" for every wait
#endif

inline constexpr std::uint32_t KR_SEM_MAX = 0x8000;

struct Lock;
struct Semaphore;
struct Condition;

Lock* KR_Lock_new();
void KR_Lock_free(Lock* lock);
// 1, or 0 for a null lock.
int KR_Lock_enter(Lock* lock);
int KR_Lock_leave(Lock* lock);

Semaphore* KR_Sem_new();
void KR_Sem_free(Semaphore* semaphore);
// 1 when a unit was taken within the time, 0 on time-out or for a null semaphore.
int KR_Sem_wait(Semaphore* semaphore, std::uint32_t milliseconds);
// 1 when a unit was added, 0 when the semaphore is full or null.
int KR_Sem_post(Semaphore* semaphore);

Condition* KR_Cond_new();
void KR_Cond_free(Condition* condition);
// Wakes one waiting thread and returns once it has woken: 1; 0 when nobody waits for a new signal.
int KR_Cond_signal(Condition* condition);
// Wakes every waiting thread and returns once all have woken: 1; 0 when nobody waits.
int KR_Cond_broadcast(Condition* condition);
// Releases `held`, waits for a signal or the time-out, and enters `held` again.
// 1 when a signal was taken, 0 on time-out.
int KR_Cond_wait(Condition* condition, Lock* held, std::uint32_t milliseconds);

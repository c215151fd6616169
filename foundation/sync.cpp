#include "foundation/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/heap_record.h"

struct Lock {
  std::recursive_mutex mutex;
};

struct Semaphore {
  std::mutex mutex;
  std::condition_variable available;
  std::uint32_t units = 0;
};

// Signals are handed out as numbered grants. A waiter that takes a grant acknowledges it by
// advancing `taken`; the signalling thread waits until `taken` has reached its own number.
// A waiter whose time runs out while a grant is open still takes it, so no signal is lost to a
// waiter that then reports a time-out.
struct Condition {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable acknowledged;
  std::uint32_t waiting = 0;  // threads inside KR_Cond_wait
  std::uint32_t open = 0;     // grants sent but not yet taken
  std::uint64_t issued = 0;   // grants ever sent
  std::uint64_t taken = 0;    // grants ever taken
};

namespace {

template <typename Predicate>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& guard, std::uint32_t milliseconds,
             Predicate ready) {
  if (milliseconds == INFINITE) {
    cv.wait(guard, ready);
    return true;
  }
  return cv.wait_for(guard, std::chrono::milliseconds(milliseconds), ready);
}

// Sends `count` grants and waits until all of them have been taken.
void grantAndWait(Condition* c, std::unique_lock<std::mutex>& guard, std::uint32_t count) {
  c->open += count;
  c->issued += count;
  const std::uint64_t last = c->issued;
  if (count == 1) {
    c->wake.notify_one();
  } else {
    c->wake.notify_all();
  }
  c->acknowledged.wait(guard, [&] { return c->taken >= last; });
}

}  // namespace

Lock* KR_Lock_new() {
  return kr::newRecord<Lock>();
}

void KR_Lock_free(Lock* lock) {
  kr::freeRecord(lock);
}

int KR_Lock_enter(Lock* lock) {
  if (lock == nullptr) return 0;
  lock->mutex.lock();
  return 1;
}

int KR_Lock_leave(Lock* lock) {
  if (lock == nullptr) return 0;
  lock->mutex.unlock();
  return 1;
}

Semaphore* KR_Sem_new() {
  return kr::newRecord<Semaphore>();
}

void KR_Sem_free(Semaphore* semaphore) {
  kr::freeRecord(semaphore);
}

int KR_Sem_wait(Semaphore* semaphore, std::uint32_t milliseconds) {
  if (semaphore == nullptr) return 0;
  std::unique_lock guard(semaphore->mutex);
  if (!waitFor(semaphore->available, guard, milliseconds, [&] { return semaphore->units > 0; })) return 0;
  --semaphore->units;
  return 1;
}

int KR_Sem_post(Semaphore* semaphore) {
  if (semaphore == nullptr) return 0;
  {
    std::lock_guard guard(semaphore->mutex);
    if (semaphore->units >= KR_SEM_MAX) return 0;
    ++semaphore->units;
  }
  semaphore->available.notify_one();
  return 1;
}

Condition* KR_Cond_new() {
  return kr::newRecord<Condition>();
}

void KR_Cond_free(Condition* condition) {
  kr::freeRecord(condition);
}

int KR_Cond_signal(Condition* condition) {
  if (condition == nullptr) return 0;
  std::unique_lock guard(condition->mutex);
  if (condition->waiting <= condition->open) return 0;
  grantAndWait(condition, guard, 1);
  return 1;
}

int KR_Cond_broadcast(Condition* condition) {
  if (condition == nullptr) return 0;
  std::unique_lock guard(condition->mutex);
  if (condition->waiting <= condition->open) return 0;
  grantAndWait(condition, guard, condition->waiting - condition->open);
  return 1;
}

int KR_Cond_wait(Condition* condition, Lock* held, std::uint32_t milliseconds) {
  if (condition == nullptr) return 0;
  std::unique_lock guard(condition->mutex);
  ++condition->waiting;
  // The caller's lock is released only after this thread counts as waiting, so a signal sent
  // by a thread that takes the lock next cannot be missed.
  KR_Lock_leave(held);
  const bool signalled = waitFor(condition->wake, guard, milliseconds, [&] { return condition->open > 0; });
  if (signalled) {
    --condition->open;
    ++condition->taken;
    condition->acknowledged.notify_all();
  }
  --condition->waiting;
  guard.unlock();
  KR_Lock_enter(held);
  return signalled ? 1 : 0;
}

/*
 * Exercises the lock, semaphore and condition calls, first with null objects and then with real
 * threads competing for them. Objects from the KR_..._new calls sit in unique_ptr aliases whose
 * deleters call the matching free function, so leaving a test's scope releases them. In the
 * condition tests the plain counters are guarded by the lock while threads run: a waiter enters
 * the lock, calls KR_Cond_wait, which gives the lock up and takes it back, and then leaves it.
 * Results that the test thread reads without the lock are atomics.
 */
#include "foundation/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace {

using kr::test::waitUntil;

struct LockFree {
  void operator()(Lock* l) const { KR_Lock_free(l); }
};
struct SemFree {
  void operator()(Semaphore* s) const { KR_Sem_free(s); }
};
struct CondFree {
  void operator()(Condition* c) const { KR_Cond_free(c); }
};
using LockPtr = std::unique_ptr<Lock, LockFree>;
using SemPtr = std::unique_ptr<Semaphore, SemFree>;
using CondPtr = std::unique_ptr<Condition, CondFree>;

TEST(SyncNull, NullObjectsGiveZeroAndFreeIgnoresThem) {
  EXPECT_EQ(KR_Lock_enter(nullptr), 0);
  EXPECT_EQ(KR_Lock_leave(nullptr), 0);
  EXPECT_EQ(KR_Sem_wait(nullptr, 0), 0);
  EXPECT_EQ(KR_Sem_post(nullptr), 0);
  EXPECT_EQ(KR_Cond_signal(nullptr), 0);
  EXPECT_EQ(KR_Cond_broadcast(nullptr), 0);
  KR_Lock_free(nullptr);
  KR_Sem_free(nullptr);
  KR_Cond_free(nullptr);
}

TEST(SyncLock, ReentersForItsOwnerAndExcludesOthers) {
  LockPtr lock(KR_Lock_new());
  ASSERT_TRUE(lock);
  // The second enter by the same thread must return 1 instead of blocking. Each enter needs its
  // own leave, otherwise the threads started below would never get the lock.
  ASSERT_EQ(KR_Lock_enter(lock.get()), 1);
  ASSERT_EQ(KR_Lock_enter(lock.get()), 1);
  EXPECT_EQ(KR_Lock_leave(lock.get()), 1);
  EXPECT_EQ(KR_Lock_leave(lock.get()), 1);

  // A plain long, so only the lock keeps increments from being lost: 4 threads times 20000 rounds
  // must give exactly 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        KR_Lock_enter(lock.get());
        ++counter;
        KR_Lock_leave(lock.get());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(SyncSemaphore, StartsEmptyCountsUnitsAndStopsAtItsMaximum) {
  SemPtr sem(KR_Sem_new());
  ASSERT_TRUE(sem);
  EXPECT_EQ(KR_Sem_wait(sem.get(), 0), 0);
  EXPECT_EQ(KR_Sem_wait(sem.get(), 20), 0);
  // Units posted while nobody waits are kept: three posts satisfy three waits, and the fourth wait
  // finds none.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(KR_Sem_post(sem.get()), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KR_Sem_wait(sem.get(), 0), 1);
  EXPECT_EQ(KR_Sem_wait(sem.get(), 0), 0);

  // The count is back at zero here, so exactly KR_SEM_MAX posts fit. The next one is refused with
  // 0 until a wait takes a unit and makes room.
  for (std::uint32_t i = 0; i < KR_SEM_MAX; ++i) ASSERT_EQ(KR_Sem_post(sem.get()), 1);
  EXPECT_EQ(KR_Sem_post(sem.get()), 0);
  EXPECT_EQ(KR_Sem_wait(sem.get(), 0), 1);
  EXPECT_EQ(KR_Sem_post(sem.get()), 1);
}

TEST(SyncSemaphore, PostWakesAThreadWaitingWithoutLimit) {
  SemPtr sem(KR_Sem_new());
  // -1 is neither of the wait's results. The post may come before or after the waiter starts to
  // wait, and both orders must end in 1.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = KR_Sem_wait(sem.get(), INFINITE); });
  ASSERT_EQ(KR_Sem_post(sem.get()), 1);
  waiter.join();
  EXPECT_EQ(result, 1);
}

TEST(SyncCondition, SignalAndBroadcastWithoutWaitersGiveZero) {
  CondPtr cond(KR_Cond_new());
  ASSERT_TRUE(cond);
  EXPECT_EQ(KR_Cond_signal(cond.get()), 0);
  EXPECT_EQ(KR_Cond_broadcast(cond.get()), 0);
}

TEST(SyncCondition, ZeroTimeoutReturnsAtOnceAndStillHoldsTheLock) {
  CondPtr cond(KR_Cond_new());
  LockPtr lock(KR_Lock_new());
  KR_Lock_enter(lock.get());
  EXPECT_EQ(KR_Cond_wait(cond.get(), lock.get(), 0), 0);

  std::atomic<bool> otherEntered{false};
  std::thread other([&] {
    KR_Lock_enter(lock.get());
    otherEntered = true;
    KR_Lock_leave(lock.get());
  });
  // Gives the other thread time to get in if the lock were free; it must still be blocked in its
  // enter.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherEntered) << "the lock was not taken back after the wait";
  // Must come before the join, because the other thread cannot end until it gets the lock.
  KR_Lock_leave(lock.get());
  other.join();
  EXPECT_TRUE(otherEntered);
}

// Three threads wait; a signal wakes exactly one, a broadcast the other two, and each call
// returns only after the woken threads have taken their wake-up.
TEST(SyncCondition, SignalWakesOneAndBroadcastWakesTheRest) {
  CondPtr cond(KR_Cond_new());
  LockPtr lock(KR_Lock_new());
  int waiting = 0;
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      KR_Lock_enter(lock.get());
      ++waiting;
      if (KR_Cond_wait(cond.get(), lock.get(), INFINITE) == 1) ++woken;
      KR_Lock_leave(lock.get());
    });
  }
  // A thread raises waiting under the lock and gives the lock up only inside KR_Cond_wait. Reading
  // 3 under the lock therefore means all three are waiting; an earlier signal could find no waiter
  // and give 0.
  ASSERT_TRUE(waitUntil([&] {
    KR_Lock_enter(lock.get());
    const bool all = waiting == 3;
    KR_Lock_leave(lock.get());
    return all;
  }));

  EXPECT_EQ(KR_Cond_signal(cond.get()), 1);
  ASSERT_TRUE(waitUntil([&] { return woken == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken, 1);

  // The result says that there were waiters, not how many: it is 1 although two threads wake.
  EXPECT_EQ(KR_Cond_broadcast(cond.get()), 1);
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(KR_Cond_signal(cond.get()), 0);
}

// Consumers wait with short time-outs while producers signal: every item is taken and no
// signal leaves a consumer hanging, also when signals race with time-outs.
TEST(SyncCondition, ProducersAndTimedConsumersLoseNothing) {
  CondPtr cond(KR_Cond_new());
  LockPtr lock(KR_Lock_new());
  constexpr int kItems = 2000;
  int available = 0;
  int consumed = 0;
  std::vector<std::thread> threads;
  for (int c = 0; c < 3; ++c) {
    threads.emplace_back([&] {
      KR_Lock_enter(lock.get());
      // Both counts are tested again after each wait, so a wake-up and a time-out are handled
      // alike and the wait's result is not needed.
      while (consumed < kItems) {
        if (available > 0) {
          --available;
          ++consumed;
          continue;
        }
        KR_Cond_wait(cond.get(), lock.get(), 1);
      }
      KR_Lock_leave(lock.get());
      // Lets consumers still waiting see that the total has been reached.
      KR_Cond_broadcast(cond.get());
    });
  }
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&] {
      // Two producers add 1000 items each, which matches kItems, so the consumers' loop can end
      // and available returns to 0.
      for (int i = 0; i < kItems / 2; ++i) {
        KR_Lock_enter(lock.get());
        ++available;
        KR_Lock_leave(lock.get());
        KR_Cond_signal(cond.get());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(consumed, kItems);
  EXPECT_EQ(available, 0);
}

}  // namespace

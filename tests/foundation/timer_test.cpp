#include "foundation/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/timer_schedule.h"
#include "wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using kr::test::waitUntil;

TEST(TimerSchedule, LeavesByDueTickAndInInsertOrderWithinATick) {
  kr::TimerSchedule schedule;
  const std::pair<std::uint64_t, std::uint64_t> inserted[] = {{100, 1}, {50, 2}, {100, 3},
                                                              {100, 4}, {70, 5}, {50, 6}};
  for (auto [due, id] : inserted) schedule.insert(due, id);
  EXPECT_EQ(schedule.firstDue(), 50u);
  EXPECT_FALSE(schedule.takeDue(49).has_value());

  EXPECT_TRUE(schedule.erase(100, 3));
  EXPECT_FALSE(schedule.erase(70, 3));
  std::vector<std::uint64_t> order;
  while (auto id = schedule.takeDue(1000)) order.push_back(*id);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 6, 5, 1, 4}));
  EXPECT_TRUE(schedule.empty());
}

struct Recorder {
  std::mutex mutex;
  std::vector<Clock::time_point> starts;
  std::vector<std::thread::id> threads;
  std::atomic<int> runs{0};
  std::chrono::milliseconds busy{0};
  int cancelOnRun = 0;

  void record() {
    std::lock_guard guard(mutex);
    starts.push_back(Clock::now());
    threads.push_back(std::this_thread::get_id());
  }
};

void recordRun(KR_TimerId self, void* data) {
  auto* r = static_cast<Recorder*>(data);
  r->record();
  if (r->busy.count() > 0) std::this_thread::sleep_for(r->busy);
  // The recorder may be gone once the count is seen by the test: nothing is read after it.
  const bool last = r->runs + 1 == r->cancelOnRun;
  if (last) KR_Timer_cancel(self);
  ++r->runs;
}

TEST(Timer, RejectsAZeroPeriodAndANullCallback) {
  Recorder r;
  EXPECT_EQ(KR_Timer_add(1, 0, &recordRun, &r), 0u);
  EXPECT_EQ(KR_Timer_add(1, 10, nullptr, &r), 0u);
  EXPECT_EQ(KR_Timer_init(), 1);
  EXPECT_EQ(KR_Timer_init(), 1);
  KR_Timer_cancel(0);
}

TEST(Timer, OneShotRunsOnceOnAPoolThreadAndMayBeCancelledAfterwards) {
  Recorder r;
  const auto added = Clock::now();
  const KR_TimerId id = KR_Timer_add(1, 30, &recordRun, &r);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitUntil([&] { return r.runs == 1; }));
  {
    std::lock_guard guard(r.mutex);
    EXPECT_GE(r.starts[0] - added, std::chrono::milliseconds(29));
    EXPECT_NE(r.threads[0], std::this_thread::get_id());
  }
  KR_Timer_cancel(id);
  KR_Timer_cancel(id);

  // A later timer never gets the old identifier, so the late cancel cannot hit it.
  Recorder later;
  const KR_TimerId next = KR_Timer_add(1, 10, &recordRun, &later);
  ASSERT_NE(next, id);
  KR_Timer_cancel(id);
  EXPECT_TRUE(waitUntil([&] { return later.runs == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(r.runs, 1);
}

// The next run is measured from the end of the callback, so a 100 ms timer whose callback
// takes 60 ms starts about every 160 ms.
TEST(Timer, PeriodicRunsDriftByTheCallbackDuration) {
  Recorder r;
  r.busy = std::chrono::milliseconds(60);
  r.cancelOnRun = 4;
  ASSERT_NE(KR_Timer_add(0, 100, &recordRun, &r), 0u);
  ASSERT_TRUE(waitUntil([&] { return r.runs == 4; }));
  std::lock_guard guard(r.mutex);
  ASSERT_EQ(r.starts.size(), 4u);
  for (std::size_t i = 1; i < r.starts.size(); ++i) {
    const auto gap = r.starts[i] - r.starts[i - 1];
    EXPECT_GE(gap, std::chrono::milliseconds(158)) << "run " << i;
    EXPECT_LT(gap, std::chrono::milliseconds(5000)) << "run " << i;
  }
}

TEST(Timer, CancelledBeforeItIsDueNeverRuns) {
  Recorder cancelled;
  Recorder sentinel;
  const KR_TimerId id = KR_Timer_add(1, 100, &recordRun, &cancelled);
  ASSERT_NE(id, 0u);
  KR_Timer_cancel(id);
  ASSERT_NE(KR_Timer_add(1, 250, &recordRun, &sentinel), 0u);
  ASSERT_TRUE(waitUntil([&] { return sentinel.runs == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(cancelled.runs, 0);
}

TEST(Timer, PeriodicCancelledFromItsOwnCallbackDoesNotRunAgain) {
  Recorder r;
  r.cancelOnRun = 3;
  ASSERT_NE(KR_Timer_add(0, 10, &recordRun, &r), 0u);
  ASSERT_TRUE(waitUntil([&] { return r.runs == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(r.runs, 3);
}

// A run under way on another thread is waited for, so its data can be released at once; the
// callback here is still busy when the cancel is asked for.
struct SlowRun {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  bool cancelItself = false;
};

void slowRun(KR_TimerId self, void* data) {
  auto* run = static_cast<SlowRun*>(data);
  run->started = true;
  if (run->cancelItself) KR_Timer_cancelAndWait(self);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run->finished = true;
}

TEST(Timer, CancelAndWaitReturnsOnlyAfterTheRunUnderWay) {
  for (const bool periodic : {false, true}) {
    SCOPED_TRACE(periodic ? "periodic" : "one-shot");
    auto run = std::make_unique<SlowRun>();
    const KR_TimerId id = KR_Timer_add(periodic ? 0 : 1, 5, &slowRun, run.get());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitUntil([&] { return run->started.load(); }));
    KR_Timer_cancelAndWait(id);
    EXPECT_TRUE(run->finished);
    run.reset();  // a later run would now touch released memory (the sanitizer pass sees it)
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

TEST(Timer, CancelAndWaitFromItsOwnCallbackOrAfterTheEndDoesNotBlock) {
  SlowRun run;
  run.cancelItself = true;
  const KR_TimerId id = KR_Timer_add(0, 5, &slowRun, &run);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitUntil([&] { return run.finished.load(); }));
  KR_Timer_cancelAndWait(id);  // already released
  KR_Timer_cancelAndWait(0);
  SlowRun waiting;
  const KR_TimerId later = KR_Timer_add(1, 60000, &slowRun, &waiting);
  KR_Timer_cancelAndWait(later);  // still in the schedule: never runs
  EXPECT_FALSE(waiting.started);
}

// Timers due together run as separate jobs: each callback here waits for the others to start,
// which only works when the pool runs them at the same time, more of them than it starts with.
struct Rendezvous {
  int expected;
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
};

void meetTheOthers(KR_TimerId, void* data) {
  auto* r = static_cast<Rendezvous*>(data);
  ++r->arrived;
  if (waitUntil([&] { return r->arrived >= r->expected; })) ++r->met;
}

TEST(Timer, TimersDueTogetherRunConcurrentlyOnAGrowingPool) {
  Rendezvous r{24};
  for (int i = 0; i < r.expected; ++i) ASSERT_NE(KR_Timer_add(1, 20, &meetTheOthers, &r), 0u);
  ASSERT_TRUE(waitUntil([&] { return r.met + 0 == r.expected; }, std::chrono::milliseconds(40000)));
}

TEST(Timer, ManyTimersEachRunExactlyOnce) {
  constexpr int kTimers = 300;
  std::vector<Recorder> recorders(kTimers);
  for (int i = 0; i < kTimers; ++i) {
    ASSERT_NE(KR_Timer_add(1, static_cast<std::uint32_t>(1 + i % 40), &recordRun, &recorders[i]), 0u);
  }
  ASSERT_TRUE(waitUntil([&] {
    for (auto& r : recorders) {
      if (r.runs == 0) return false;
    }
    return true;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (auto& r : recorders) EXPECT_EQ(r.runs, 1);
}

}  // namespace

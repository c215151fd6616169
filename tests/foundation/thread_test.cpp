/*
 * Starts small thread functions with KR_Thread_start and checks what their return values do to the
 * WorkerThread record. Each function receives a Task through its void pointer and reports through
 * atomics, which the test polls with waitUntil or reads after a stop. After KR_THREAD_RELEASE the
 * thread gives up its own record, so the starter must not keep using the pointer; in the other
 * cases one KR_Thread_stop call ends the record's use.
 */
#include "foundation/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wait_until.h"

namespace {

using kr::test::millisecondsSince;
using kr::test::waitUntil;

// Must outlive the thread that uses it. The plain result is set before the start and only read by
// the thread, so it needs no atomic.
struct Task {
  int result = KR_THREAD_RELEASE;
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};   // lets a blocking task end
  std::atomic<bool> finished{false};  // set as the function's last step
  std::atomic<bool> sawStopRequest{false};
};

int runTask(WorkerThread*, void* argument) {
  auto* task = static_cast<Task*>(argument);
  ++task->runs;
  // Copied before finished is set, because the test may destroy the task as soon as it sees that
  // flag.
  const int result = task->result;
  task->finished = true;
  return result;
}

// Looks only at release and never at the thread's signal, so a stop request cannot end it.
int blockUntilReleased(WorkerThread*, void* argument) {
  auto* task = static_cast<Task*>(argument);
  while (!task->release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  task->finished = true;
  return 1;
}

int pollForStopRequest(WorkerThread* self, void* argument) {
  auto* task = static_cast<Task*>(argument);
  while (KR_Thread_waitSignal(self, 10) == 0) ++task->runs;
  task->sawStopRequest = true;
  return 1;
}

TEST(WorkerThreadNull, NullArgumentsAreHarmless) {
  EXPECT_EQ(KR_Thread_start(nullptr, nullptr), nullptr);
  // A null thread gives 1, the value that ends a polling loop such as the one in
  // pollForStopRequest.
  EXPECT_EQ(KR_Thread_waitSignal(nullptr, 0), 1);
  KR_Thread_stop(nullptr, 1);
}

TEST(WorkerThread, ResultTwoWakesAnOwnerWaitingWithoutLimit) {
  Task task;
  task.result = KR_THREAD_NOTIFY;
  WorkerThread* thread = KR_Thread_start(&runTask, &task);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(KR_Thread_waitSignal(thread, INFINITE), 1);
  EXPECT_EQ(task.runs, 1);
  KR_Thread_stop(thread, 1);
}

TEST(WorkerThread, ResultZeroReleasesItsOwnRecord) {
  // The sanitizer pass reports a record that nobody released.
  constexpr int kThreads = 40;
  // Sized once and never grown, since the running threads keep pointers to the elements.
  std::vector<Task> tasks(kThreads);
  for (auto& task : tasks) ASSERT_NE(KR_Thread_start(&runTask, &task), nullptr);
  ASSERT_TRUE(waitUntil([&] {
    for (auto& task : tasks) {
      if (!task.finished) return false;
    }
    return true;
  }));
  // Give the threads the moment they need after their function to release their records.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(WorkerThread, OtherResultsLeaveTheRecordWithoutSignalling) {
  Task task;
  task.result = 1;
  WorkerThread* thread = KR_Thread_start(&runTask, &task);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(waitUntil([&] { return task.finished.load(); }));
  // The function has already ended with 1, so no signal was posted and the wait runs out with 0.
  // The record still exists and needs the stop below.
  EXPECT_EQ(KR_Thread_waitSignal(thread, 50), 0);
  KR_Thread_stop(thread, 1);
}

TEST(WorkerThread, StopPostsTheSignalThatAPollingThreadTakesAsItsRequestToEnd) {
  Task task;
  WorkerThread* thread = KR_Thread_start(&pollForStopRequest, &task);
  ASSERT_NE(thread, nullptr);
  KR_Thread_stop(thread, 1);
  // Can be read at once, because the stop waits for the thread to end.
  EXPECT_TRUE(task.sawStopRequest);
}

int stopItself(WorkerThread* self, void* argument) {
  KR_Thread_stop(self, 1);
  static_cast<Task*>(argument)->finished = true;
  return 1;
}

TEST(WorkerThread, AThreadMayStopItsOwnRecord) {
  Task task;
  ASSERT_NE(KR_Thread_start(&stopItself, &task), nullptr);
  EXPECT_TRUE(waitUntil([&] { return task.finished.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(WorkerThread, StopGivesUpOnAThreadThatDoesNotEndAfterAboutFiveSeconds) {
  Task task;
  WorkerThread* thread = KR_Thread_start(&blockUntilReleased, &task);
  ASSERT_NE(thread, nullptr);
  const auto start = std::chrono::steady_clock::now();
  KR_Thread_stop(thread, 1);
  const long long waited = millisecondsSince(start);
  // Allows 50 ms of timer inaccuracy below the limit; the upper bound is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(waited, static_cast<long long>(KR_THREAD_STOP_WAIT_MS) - 50);
  EXPECT_LT(waited, 60000);
  EXPECT_FALSE(task.finished);
  // The abandoned thread keeps running without its record and still ends cleanly.
  task.release = true;
  EXPECT_TRUE(waitUntil([&] { return task.finished.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(WorkerThread, SetPriorityLowersTheCallingThread) {
  std::atomic<int> belowNormal{-1};
  std::atomic<int> lowest{-1};
  // Uses a thread of its own because the call changes the calling thread, and the test runner's
  // priority should stay as it is.
  std::thread t([&] {
    belowNormal = KR_Thread_setPriority(-1);
    lowest = KR_Thread_setPriority(-2);
  });
  t.join();
  EXPECT_EQ(belowNormal, 1);
  EXPECT_EQ(lowest, 1);
}

}  // namespace

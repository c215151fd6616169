// The progress timer of the JieLi runs: it steps the run's progress by a hundredth of its share
// while it lives, never while the run's own thread steps it, and not at all once stopped.
#include <gtest/gtest.h>

#include "device/progress.h"
#include "disk/jieli/runs_internal.h"
#include "foundation/timer.h"
#include "wait_until.h"

namespace kr::test {
namespace {

constexpr std::uint32_t kShare = 100000;  // a hundredth: 1000 bytes a tick
constexpr std::uint32_t kTick = kShare / 100;

UpdateProgress freshProgress() {
  UpdateProgress progress{};
  KR_Progress_start(&progress, 0xFFFFFF00u);
  return progress;
}

// Returns once the timer service has run a few ticks of a timer of the same period: time enough
// for any tick of another timer to have come.
void letTicksFallDue() {
  UpdateProgress witness = freshProgress();
  kr::jieli::ProgressTimer clock(&witness, 1, kShare);
  ASSERT_TRUE(waitUntil([&] { return clock.withProgress([&] { return witness.position >= 3 * kTick; }); }));
}

TEST(JieliProgressTimer, StepsByAHundredthOfItsShareUntilStopped) {
  ASSERT_EQ(KR_Timer_init(), 1);
  UpdateProgress progress = freshProgress();
  kr::jieli::ProgressTimer timer(&progress, 1, kShare);
  ASSERT_TRUE(waitUntil([&] { return timer.withProgress([&] { return progress.position >= 3 * kTick; }); }));
  timer.stop();
  const std::uint32_t stopped = progress.position;
  EXPECT_EQ(stopped % kTick, 0u);
  letTicksFallDue();
  EXPECT_EQ(progress.position, stopped) << "no tick after stop";
}

TEST(JieliProgressTimer, HoldsItsTicksOffWhileTheRunStepsTheProgress) {
  ASSERT_EQ(KR_Timer_init(), 1);
  UpdateProgress progress = freshProgress();
  kr::jieli::ProgressTimer timer(&progress, 1, kShare);
  ASSERT_TRUE(waitUntil([&] { return timer.withProgress([&] { return progress.position >= kTick; }); }));
  const bool untouched = timer.withProgress([&] {
    const std::uint32_t before = progress.position;
    KR_Progress_step(&progress, before + 7);
    letTicksFallDue();
    return progress.position == before + 7;
  });
  EXPECT_TRUE(untouched);
}

TEST(JieliProgressTimer, WithoutAProgressRecordThereIsNoTimer) {
  kr::jieli::ProgressTimer timer(nullptr, 1, kShare);
  EXPECT_EQ(timer.withProgress([] { return 5; }), 5);
  timer.stop();
  timer.stop();  // twice is harmless
}

}  // namespace
}  // namespace kr::test

// Progress throttling, and the HID session's observer that drives it during a run.
#include "device/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim_hid_fixture.h"

namespace {

// Keeps the event and its value from each progress callback and drops the progress record and the
// last argument.
struct Calls {
  std::vector<std::pair<int, std::uint32_t>> seen;
  static void record(void* user, UpdateProgress*, int event, std::uint32_t value, std::uint64_t) {
    static_cast<Calls*>(user)->seen.emplace_back(event, value);
  }
};

TEST(Progress, ReportsAtMostOncePer4096BytesAndOnlyNewValues) {
  UpdateProgress p{};
  Calls calls;
  p.callback = Calls::record;
  p.callbackUser = &calls;
  KR_Progress_start(&p, 1000000);
  ASSERT_EQ(calls.seen.front(), std::make_pair(KR_PROGRESS_EVENT_START, KR_PROGRESS_FULL));
  std::vector<std::uint32_t> reportedAt;
  // The start event is already in the list, so counting begins behind it.
  std::size_t handled = 1;
  for (std::uint32_t pos = 64; pos <= 1000000; pos += 64) {
    KR_Progress_step(&p, pos);
    if (calls.seen.size() > handled) {
      handled = calls.seen.size();
      reportedAt.push_back(pos);
    }
  }
  // 1000000 / 4160 gives about 240 reports, and each is worth some 41 units of progress, so none
  // is held back for repeating a value.
  ASSERT_GT(reportedAt.size(), 200u);
  for (std::size_t i = 1; i < reportedAt.size(); ++i) {
    // 4096 bytes is exactly 64 steps, which is not yet enough; the 65th step, at 65 * 64 = 4160,
    // is the one that reports.
    EXPECT_EQ(reportedAt[i] - reportedAt[i - 1], 4160u) << "the first 64-byte step past 4096 bytes";
  }
  // Starts at 2 to leave out the start event, whose value is KR_PROGRESS_FULL and would break the
  // rising order.
  for (std::size_t i = 2; i < calls.seen.size(); ++i) {
    EXPECT_GT(calls.seen[i].second, calls.seen[i - 1].second);
    EXPECT_LT(calls.seen[i].second, KR_PROGRESS_FULL);
  }
  // Finishing is what brings the full value, as an ordinary step event, and it moves the position
  // to the total.
  KR_Progress_finish(&p);
  EXPECT_EQ(calls.seen.back(), std::make_pair(KR_PROGRESS_EVENT_STEP, KR_PROGRESS_FULL));
  EXPECT_EQ(p.position, 1000000u);
}

TEST(Progress, LargeTotalsDoNotOverflowTheValue) {
  UpdateProgress p{};
  Calls calls;
  p.callback = Calls::record;
  p.callbackUser = &calls;
  KR_Progress_start(&p, 0xF0000000u);
  // Half of the total, so 5000 in ten-thousandths. The product 0x78000000 * 10000 needs more than
  // 32 bits on the way.
  KR_Progress_step(&p, 0x78000000u);
  EXPECT_EQ(calls.seen.back().second, 5000u);
}

TEST(Progress, ZeroTotalReportsNothingOnSteps) {
  UpdateProgress p{};
  Calls calls;
  p.callback = Calls::record;
  p.callbackUser = &calls;
  KR_Progress_start(&p, 0);
  KR_Progress_step(&p, 100000);
  // Only the start event is there: with a total of 0 there is no share to work out, and a division
  // would fail.
  EXPECT_EQ(calls.seen.size(), 1u);
}

class SessionProgressTest : public SimHidTest {};

TEST_F(SessionProgressTest, TransfersStepTheRunOnlyInRunMode) {
  MachineHid* session = connect();
  ASSERT_NE(session, nullptr);
  Calls calls;
  machine_->progress.callback = Calls::record;
  machine_->progress.callbackUser = &calls;
  std::vector<std::uint8_t> data(0x10000, 0x42);
  // The total is twice the block, so one write covers half of the run.
  KR_Progress_start(&machine_->progress, 0x20000);
  ASSERT_EQ(KR_MachineHid_writeBlock(0, 0x10000, session, 0x100000, data.data(), 0), 1);
  EXPECT_EQ(calls.seen.size(), 1u) << "mode 0: transfers leave the record alone";
  machine_->progress.mode = KR_PROGRESS_MODE_RUN;
  ASSERT_EQ(KR_MachineHid_writeBlock(0, 0x10000, session, 0x100000, data.data(), 0), 1);
  EXPECT_EQ(machine_->progress.position, 0x10000u);
  // 15 * 4160 = 62400, and 62400 * 10000 / 131072 is 4760 after truncation. The next report would
  // be due at 66560, past the end of the block, so the position runs on to 65536 without another
  // call.
  EXPECT_EQ(calls.seen.back().second, 4760u)
      << "62400 bytes of 0x20000: the last report at a multiple of 4160";
}

}  // namespace

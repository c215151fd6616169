/*
 * Checks the conversion between 32-bit counts of seconds since 1970 and DateTime records in both
 * directions. Known dates fix the calendar rules, random counts show that the two directions undo
 * each other, and odd records, null pointers and the real clock cover the edges.
 */
#include "foundation/datetime.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(DateTime, KnownDates) {
  struct Case {
    std::uint32_t seconds;
    unsigned year, month, day, hour, minute, second;
  };
  // The rows sit on calendar edges: leap days, year ends and both ends of the 32-bit range.
  // 68255999 is one second short of 790 whole days, so it must still be 29 February 1972.
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},   // 2000 is a leap year
      {4107542400u, 2100, 3, 1, 0, 0, 0},  // 2100 is not
      {68255999, 1972, 2, 29, 23, 59, 59},
      {1709251199, 2024, 2, 29, 23, 59, 59},
      {1704067200, 2024, 1, 1, 0, 0, 0},
      {1703980800 + 86399, 2023, 12, 31, 23, 59, 59},
      {0xFFFFFFFFu, 2106, 2, 7, 6, 28, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    DateTime t{};
    ASSERT_EQ(KR_Time_fromSeconds(c.seconds, &t), 1);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(KR_Time_toSeconds(&t), c.seconds);
  }
}

TEST(DateTime, EveryCountComesBackUnchanged) {
  // The fixed seed makes a failing count come back on the next run.
  std::mt19937 rng(1970);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t s = static_cast<std::uint32_t>(rng());
    DateTime t{};
    KR_Time_fromSeconds(s, &t);
    ASSERT_EQ(KR_Time_toSeconds(&t), s);
  }
}

TEST(DateTime, OddRecordsAndNulls) {
  DateTime dayZero{0, 0, 0, 0, 3, 2024};  // day 0 counts as the 1st
  DateTime first{0, 0, 0, 1, 3, 2024};
  EXPECT_EQ(KR_Time_toSeconds(&dayZero), KR_Time_toSeconds(&first));
  // A month above 12 counts as December, and a year before 1970 gives 0 instead of wrapping round
  // to a huge unsigned count.
  DateTime month13{0, 0, 0, 1, 13, 2024};
  DateTime december{0, 0, 0, 1, 12, 2024};
  EXPECT_EQ(KR_Time_toSeconds(&month13), KR_Time_toSeconds(&december));
  DateTime before1970{0, 0, 0, 1, 1, 1900};
  EXPECT_EQ(KR_Time_toSeconds(&before1970), 0u);
  EXPECT_EQ(KR_Time_toSeconds(nullptr), 0u);
  EXPECT_EQ(KR_Time_fromSeconds(0, nullptr), 0);
  EXPECT_EQ(KR_Time_now(nullptr), 0);

  DateTime now{};
  ASSERT_EQ(KR_Time_now(&now), 1);
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.hour, 23);
}

}  // namespace

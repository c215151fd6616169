/*
 * Converts between a second count and calendar fields by walking whole years from 1970 and then
 * whole months, both ways with the same year and month lengths. The current time is copied from
 * the platform's local clock.
 */
#include "foundation/datetime.h"

#include "platform/clock.h"

namespace {

constexpr std::uint32_t kDay = 86400;

// Century years are leap only when divisible by 400: 2000 is, 2100 is not.
bool isLeap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::uint32_t yearSeconds(unsigned year) {
  return (isLeap(year) ? 366u : 365u) * kDay;
}

// The month must be 1 to 12, as it indexes the table; callers keep it there.
std::uint32_t monthSeconds(unsigned year, unsigned month) {
  static const std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned days = kDays[month - 1] + (month == 2 && isLeap(year) ? 1u : 0u);
  return days * kDay;
}

}  // namespace

int KR_Time_fromSeconds(std::uint32_t seconds, DateTime* out) {
  if (out == nullptr) return 0;
  // Whole years and then months are subtracted until the rest lies within one month. For 5097600
  // seconds (59 days), January and February 1970 take 31 and 28 days, leaving 0: 1 March.
  unsigned year = 1970;
  while (seconds >= yearSeconds(year)) seconds -= yearSeconds(year++);
  unsigned month = 1;
  while (month < 12 && seconds >= monthSeconds(year, month)) seconds -= monthSeconds(year, month++);
  out->year = static_cast<std::uint16_t>(year);
  out->month = static_cast<std::uint8_t>(month);
  out->day = static_cast<std::uint8_t>(seconds / kDay + 1);
  seconds %= kDay;
  out->hour = static_cast<std::uint8_t>(seconds / 3600);
  seconds %= 3600;
  out->minute = static_cast<std::uint8_t>(seconds / 60);
  out->second = static_cast<std::uint8_t>(seconds % 60);
  return 1;
}

std::uint32_t KR_Time_toSeconds(const DateTime* time) {
  if (time == nullptr) return 0;
  std::uint32_t total = 0;
  for (unsigned y = 1970; y < time->year; ++y) total += yearSeconds(y);
  // Clamping keeps the table index valid; month 0 adds no months and so counts as January.
  const unsigned lastMonth = time->month > 12 ? 12u : time->month;
  for (unsigned m = 1; m < lastMonth; ++m) total += monthSeconds(time->year, m);
  if (time->day != 0) total += (time->day - 1u) * kDay;
  return total + time->hour * 3600u + time->minute * 60u + time->second;
}

int KR_Time_now(DateTime* out) {
  if (out == nullptr) return 0;
  const kr::platform::LocalTime now = kr::platform::localNow();
  *out = DateTime{static_cast<std::uint8_t>(now.second), static_cast<std::uint8_t>(now.minute),
                  static_cast<std::uint8_t>(now.hour),   static_cast<std::uint8_t>(now.day),
                  static_cast<std::uint8_t>(now.month),  static_cast<std::uint16_t>(now.year)};
  return 1;
}

// DateTime: a broken-down date and time, and its conversions to and from seconds since
// 1970-01-01 00:00. No time zone is applied either way: the seconds count the same clock as
// the record (device version words are local dates stored this way).
#pragma once

#include <cstdint>

struct DateTime {
  std::uint8_t second;  // 0-59
  std::uint8_t minute;  // 0-59
  std::uint8_t hour;    // 0-23
  std::uint8_t day;     // 1-31
  std::uint8_t month;   // 1-12
  std::uint16_t year;   // four digits
};

// Fills the record; 0 for a null record.
int KR_Time_fromSeconds(std::uint32_t seconds, DateTime* out);
// Seconds since 1970 (wrapping in 32 bits); 0 for a null record. Years before 1970 count no
// years; a month above 12 counts as 12, a day of 0 as 1.
std::uint32_t KR_Time_toSeconds(const DateTime* time);
// The current local time; 0 for a null record.
int KR_Time_now(DateTime* out);

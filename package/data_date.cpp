#include "package/data_date.h"

#include "platform/clock.h"

namespace kr::camera {

// Seconds since 1970-01-01 without time zone, to the civil date (proleptic Gregorian).
std::uint32_t dateNumberOf(std::uint32_t seconds) {
  const std::int64_t days = seconds / 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
}

}  // namespace kr::camera

namespace kr::camera {

std::uint32_t localNowSeconds() {
  const kr::platform::LocalTime now = kr::platform::localNow();
  // Days from the civil date, the inverse of dateNumberOf's conversion.
  const std::int64_t y = now.year - (now.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t mp = now.month > 2 ? now.month - 3 : now.month + 9;
  const std::int64_t dayOfYear = (153 * mp + 2) / 5 + now.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = era * 146097 + dayOfEra - 719468;
  return static_cast<std::uint32_t>(days * 86400 + now.hour * 3600 + now.minute * 60 + now.second);
}

}  // namespace kr::camera

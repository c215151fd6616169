/*
 * Turns a count of seconds into a decimal date number with integer arithmetic alone, using years
 * that start on 1 March so that a leap day comes last.
 */
#include "package/camera_date.h"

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
  // March is 0, so January and February are 10 and 11 and belong to the next civil year.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
}

}  // namespace kr::camera

/*
 * Converts clock fields to seconds and to decimal day numbers.
 */
#include "package/data_date.h"

#include "foundation/datetime.h"

namespace kr::camera {

std::uint32_t dateNumberOf(std::uint32_t seconds) {
  DateTime date{};
  KR_Time_fromSeconds(seconds, &date);
  // Month 3, day 7 adds 307, keeping each field's digits apart.
  return std::uint32_t{date.year} * 10000u + std::uint32_t{date.month} * 100u + date.day;
}

std::uint32_t localNowSeconds() {
  DateTime now{};
  KR_Time_now(&now);
  return KR_Time_toSeconds(&now);
}

}  // namespace kr::camera

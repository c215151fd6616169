// Dates of camera data and voice tables: seconds since 1970-01-01 without time zone, and the
// day number year * 10000 + month * 100 + day that the plain camera header repeats.
#pragma once

#include <cstdint>

namespace kr::camera {

std::uint32_t dateNumberOf(std::uint32_t seconds);
// The local wall clock as seconds since 1970-01-01 (the clock's fields taken as they are).
std::uint32_t localNowSeconds();

}  // namespace kr::camera

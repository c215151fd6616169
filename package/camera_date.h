// The date of camera data as the plain header repeats it: year * 10000 + month * 100 + day.
#pragma once

#include <cstdint>

namespace kr::camera {

std::uint32_t dateNumberOf(std::uint32_t seconds);

}  // namespace kr::camera

// Reading a number the way atoi/atol read it, without their undefined overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kr::net {

// Skips leading white space, takes an optional '+' or '-', then decimal digits up to the first
// other character. No digits give 0. A value outside the 64-bit range gives nothing.
std::optional<std::int64_t> parseLeadingInteger(std::string_view text);

}  // namespace kr::net

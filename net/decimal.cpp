/*
 * Turns the leading decimal number of a text into a 64-bit integer, with overflow reported as
 * nothing.
 */
#include "net/decimal.h"

#include <limits>

namespace kr::net {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::int64_t> parseLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate towards the negative side, which holds one more value than the positive side.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Division truncates towards zero, which makes the limit exact: at value -922337203685477580 a
    // digit 8 gives that same limit and passes, a digit 9 gives -922337203685477579 and is
    // refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // Positive 9223372036854775808 does not fit, and negating kMin would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

}  // namespace kr::net

// Size arithmetic that cannot wrap, and the little-endian words the package code decodes its
// records with.
#pragma once

#include <cstdint>

#include "foundation/byte_order.h"

namespace kr::package {

// a * b + c when it fits in 64 bits.
inline bool mulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& out) {
  std::uint64_t product = 0;
  return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &out);
}

}  // namespace kr::package

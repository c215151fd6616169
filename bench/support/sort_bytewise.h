// The plain byte-swapping rendering of the KR_Sort steps (tests/support/sort_reference.h),
// compiled in its own file so that the comparator and the width reach it as unknowns, as they
// reach KR_Sort, and built two ways.
#pragma once

#include <cstddef>

namespace kr::bench {

using Compare = int (*)(void* context, const void* a, const void* b);

// As written: the exchange moves one byte at a time (auto-vectorisation off for this file).
void sortBytewise(void* base, std::size_t count, std::size_t width, Compare compare, void* context);
// The same source where the compiler turns the byte loop into 16-byte vector moves.
void sortBytewiseVectorised(void* base, std::size_t count, std::size_t width, Compare compare, void* context);

}  // namespace kr::bench

// KR_Sort: an in-place median-of-three quicksort with an explicit stack of 30 ranges and a
// selection sort for ranges of 8 or fewer elements.
//
// The exact sequence of comparisons and exchanges is fixed: records with equal keys end in
// the same order as in data made by the maker's own tools, and the devices receive that
// order. Only the speed of each step is ours to choose: KR_SortWith inlines the comparator and
// exchanges whole words where the element width allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Comparator: context first, then the two element addresses; negative, 0 or positive.
using KR_SortCompare = int (*)(void* context, const void* a, const void* b);

void KR_Sort(void* base, std::size_t count, std::size_t width, KR_SortCompare compare, void* context);

namespace kr::sort_detail {

// The fixed sequence of steps over element indexes; `cmp(i, j)` and `swap(i, j)` address the
// elements. Indexes are signed because the partition's upper cursor may step one below `lo`.
template <class Cmp, class Swap>
void runSteps(std::size_t count, Cmp&& cmp, Swap&& swap) {
  using Index = std::ptrdiff_t;
  if (count < 2) return;
  Index stackLo[30];
  Index stackHi[30];
  int depth = 0;
  Index lo = 0;
  Index hi = static_cast<Index>(count) - 1;
  for (;;) {
    const Index size = hi - lo + 1;
    bool continueRange = false;
    if (size <= 8) {
      for (Index top = hi; top > lo; --top) {
        Index largest = lo;
        for (Index p = lo + 1; p <= top; ++p) {
          if (cmp(p, largest) > 0) largest = p;
        }
        swap(largest, top);
      }
    } else {
      Index mid = lo + size / 2;
      if (cmp(lo, mid) > 0) swap(lo, mid);
      if (cmp(lo, hi) > 0) swap(lo, hi);
      if (cmp(mid, hi) > 0) swap(mid, hi);
      Index lg = lo;
      Index hg = hi;
      for (;;) {
        if (mid > lg) {
          do { ++lg; } while (lg < mid && cmp(lg, mid) <= 0);
        }
        if (mid <= lg) {
          do { ++lg; } while (lg <= hi && cmp(lg, mid) <= 0);
        }
        do { --hg; } while (hg > mid && cmp(hg, mid) > 0);
        if (hg < lg) break;
        swap(lg, hg);
        if (mid == hg) mid = lg;
      }
      ++hg;
      if (mid < hg) {
        do { --hg; } while (hg > mid && cmp(hg, mid) == 0);
      }
      if (mid >= hg) {
        do { --hg; } while (hg > lo && cmp(hg, mid) == 0);
      }
      if (hg - lo >= hi - lg) {
        if (lo < hg) { stackLo[depth] = lo; stackHi[depth] = hg; ++depth; }
        if (lg < hi) { lo = lg; continueRange = true; }
      } else {
        if (lg < hi) { stackLo[depth] = lg; stackHi[depth] = hi; ++depth; }
        if (lo < hg) { hi = hg; continueRange = true; }
      }
    }
    if (continueRange) continue;
    if (depth == 0) return;
    --depth;
    lo = stackLo[depth];
    hi = stackHi[depth];
  }
}

// Exchanges two elements of `width` bytes, by 8-byte words when the width allows.
inline void swapElements(unsigned char* a, unsigned char* b, std::size_t width) {
  std::size_t i = 0;
  for (; i + 8 <= width; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::memcpy(a + i, &y, 8);
    std::memcpy(b + i, &x, 8);
  }
  for (; i < width; ++i) {
    const unsigned char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace kr::sort_detail

// Same order as KR_Sort, with the comparator `compare(const void* a, const void* b) -> int`
// inlined by the compiler.
template <class Compare>
void KR_SortWith(void* base, std::size_t count, std::size_t width, Compare&& compare) {
  if (base == nullptr || width == 0) return;
  auto* bytes = static_cast<unsigned char*>(base);
  auto at = [bytes, width](std::ptrdiff_t i) { return bytes + static_cast<std::size_t>(i) * width; };
  kr::sort_detail::runSteps(
      count, [&](std::ptrdiff_t a, std::ptrdiff_t b) { return compare(static_cast<const void*>(at(a)), static_cast<const void*>(at(b))); },
      [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        if (a != b) kr::sort_detail::swapElements(at(a), at(b), width);
      });
}

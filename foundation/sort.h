// KR_Sort: an in-place median-of-three quicksort with an explicit stack of 30 ranges and a
// selection sort for ranges of 8 or fewer elements.
//
// The exact sequence of comparisons and exchanges is fixed: records with equal keys end in
// the same order as in data made by the maker's own tools, and the devices receive that
// order. Only the speed of each step is ours to choose: elements are exchanged by whole words
// (fully unrolled for the common widths 4, 8, 16 and 72), and KR_SortWith inlines the
// comparator. Hot sorts of large record lists should use KR_SortWith: with KR_Sort every one of
// the ~n log n comparisons is an indirect call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Comparator: context first, then the two element addresses; negative, 0 or positive.
using KR_SortCompare = int (*)(void* context, const void* a, const void* b);

void KR_Sort(void* base, std::size_t count, std::size_t width, KR_SortCompare compare, void* context);

namespace kr::sort_detail {

// The fixed sequence of steps. Elements are addressed by their byte offset from the first one,
// so that stepping to a neighbour is one addition; `cmp(a, b)` and `swap(a, b)` take offsets.
// Offsets are signed because the partition's upper cursor may step below `lo`.
template <class Cmp, class Swap>
void runSteps(std::size_t count, std::size_t width, Cmp&& cmp, Swap&& swap) {
  using Offset = std::ptrdiff_t;
  if (count < 2 || width == 0) return;
  const Offset w = static_cast<Offset>(width);
  Offset stackLo[30];
  Offset stackHi[30];
  int depth = 0;
  Offset lo = 0;
  Offset hi = static_cast<Offset>(count - 1) * w;
  for (;;) {
    const Offset size = (hi - lo) / w + 1;
    bool continueRange = false;
    if (size <= 8) {
      for (Offset top = hi; top > lo; top -= w) {
        Offset largest = lo;
        for (Offset p = lo + w; p <= top; p += w) {
          if (cmp(p, largest) > 0) largest = p;
        }
        swap(largest, top);
      }
    } else {
      Offset mid = lo + (size / 2) * w;
      if (cmp(lo, mid) > 0) swap(lo, mid);
      if (cmp(lo, hi) > 0) swap(lo, hi);
      if (cmp(mid, hi) > 0) swap(mid, hi);
      Offset lg = lo;
      Offset hg = hi;
      for (;;) {
        if (mid > lg) {
          do {
            lg += w;
          } while (lg < mid && cmp(lg, mid) <= 0);
        }
        if (mid <= lg) {
          do {
            lg += w;
          } while (lg <= hi && cmp(lg, mid) <= 0);
        }
        do {
          hg -= w;
        } while (hg > mid && cmp(hg, mid) > 0);
        if (hg < lg) break;
        swap(lg, hg);
        if (mid == hg) mid = lg;
      }
      hg += w;
      if (mid < hg) {
        do {
          hg -= w;
        } while (hg > mid && cmp(hg, mid) == 0);
      }
      if (mid >= hg) {
        do {
          hg -= w;
        } while (hg > lo && cmp(hg, mid) == 0);
      }
      if (hg - lo >= hi - lg) {
        if (lo < hg) {
          stackLo[depth] = lo;
          stackHi[depth] = hg;
          ++depth;
        }
        if (lg < hi) {
          lo = lg;
          continueRange = true;
        }
      } else {
        if (lg < hi) {
          stackLo[depth] = lg;
          stackHi[depth] = hi;
          ++depth;
        }
        if (lo < hg) {
          hi = hg;
          continueRange = true;
        }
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

// The width of the elements: known at compile time for the widths that the system sorts most
// (the exchanges and address computations then unroll), else read at run time.
template <std::size_t W>
struct FixedWidth {
  constexpr std::size_t operator()() const { return W; }
};
struct RuntimeWidth {
  std::size_t width;
  std::size_t operator()() const { return width; }
};

template <class Width, class Compare>
void sortElements(unsigned char* bytes, std::size_t count, Width width, Compare& compare) {
  runSteps(
      count, width(),
      [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        return compare(static_cast<const void*>(bytes + a), static_cast<const void*>(bytes + b));
      },
      [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        if (a != b) swapElements(bytes + a, bytes + b, width());
      });
}

}  // namespace kr::sort_detail

// The same steps over element indexes, for callers that keep parallel arrays in step with the
// sorted one: `cmp(i, j)` compares and `swap(i, j)` exchanges elements i and j (i may equal j).
template <class Cmp, class Swap>
void KR_SortIndexed(std::size_t count, Cmp&& cmp, Swap&& swap) {
  // With a width of 1 the byte offsets are the indexes themselves.
  kr::sort_detail::runSteps(count, 1, cmp, swap);
}

// Same order as KR_Sort, with the comparator `compare(const void* a, const void* b) -> int`
// inlined by the compiler.
template <class Compare>
void KR_SortWith(void* base, std::size_t count, std::size_t width, Compare&& compare) {
  using namespace kr::sort_detail;
  if (base == nullptr || width == 0) return;
  auto* bytes = static_cast<unsigned char*>(base);
  switch (width) {
    case 4:
      return sortElements(bytes, count, FixedWidth<4>{}, compare);
    case 8:
      return sortElements(bytes, count, FixedWidth<8>{}, compare);
    case 16:
      return sortElements(bytes, count, FixedWidth<16>{}, compare);
    case 72:
      return sortElements(bytes, count, FixedWidth<72>{}, compare);
    default:
      return sortElements(bytes, count, RuntimeWidth{width}, compare);
  }
}

// The steps of KR_Sort as the tree ran them before the keyed forms, kept for the camera
// benchmark's figure of the build as it was: every comparison a call of the comparator on two
// element indexes, one element at a time. The same order as KR_SortIndexed.
#pragma once

#include <cstddef>

namespace kr::bench::before {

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

template <class Cmp, class Swap>
void sortIndexed(std::size_t count, Cmp&& cmp, Swap&& swap) {
  runSteps(count, 1, cmp, swap);
}

}  // namespace kr::bench::before

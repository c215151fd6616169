// KR_Sort: an in-place median-of-three quicksort with an explicit stack of 30 ranges and a
// selection sort for ranges of 8 or fewer elements.
//
// The exact sequence of comparisons and exchanges is fixed: records with equal keys end in
// the same order as in data made by the maker's own tools, and the devices receive that
// order. Only the speed of each step is ours to choose: elements are exchanged by whole words
// (fully unrolled for the common widths 4, 8, 16 and 72), KR_SortWith inlines the comparator,
// and the keyed forms (KR_SortWithKey, KR_SortIndexedByKey) compare one integer key per
// element, which lets the partition scans run without a branch per element. Sorts of record
// lists should use a keyed form where the comparison is that of one integer, else KR_SortWith:
// with KR_Sort every one of the ~n log n comparisons is an indirect call.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Comparator: context first, then the two element addresses; negative, 0 or positive.
using KR_SortCompare = int (*)(void* context, const void* a, const void* b);

void KR_Sort(void* base, std::size_t count, std::size_t width, KR_SortCompare compare, void* context);

namespace kr::sort_detail {

using Offset = std::ptrdiff_t;

// The comparisons of the steps through the caller's comparator, made exactly as the steps name
// them: `cmp(a, b)` on the elements at offsets a and b, one call per comparison.
template <class Cmp>
struct ComparatorOrder {
  Cmp& cmp;
  Offset w;

  void takePivot(Offset) {}
  bool greater(Offset a, Offset b) { return cmp(a, b) > 0; }
  // The first of from, from + w, ... before `end` whose element is greater than the pivot at
  // `mid`; `end` when there is none.
  Offset firstAbove(Offset from, Offset end, Offset mid) {
    while (from < end && cmp(from, mid) <= 0) from += w;
    return from;
  }
  // The first of from, from - w, ... above `end` whose element is not greater than the pivot;
  // `end` when there is none.
  Offset lastNotAbove(Offset from, Offset end, Offset mid) {
    while (from > end && cmp(from, mid) > 0) from -= w;
    return from;
  }
  // The same for the first element that differs from the pivot.
  Offset lastUnequal(Offset from, Offset end, Offset mid) {
    while (from > end && cmp(from, mid) == 0) from -= w;
    return from;
  }
  template <class Swap>
  void shortSort(Offset lo, Offset hi, Swap& swap) {
    for (Offset top = hi; top > lo; top -= w) {
      Offset largest = lo;
      for (Offset p = lo + w; p <= top; p += w) {
        if (cmp(p, largest) > 0) largest = p;
      }
      swap(largest, top);
    }
  }
};

// The comparisons of the steps when each one compares one integer key per element: `key(a)`
// of the element at offset a, as cmp(a, b) = key(a) <=> key(b). The same comparisons decide
// the same exchanges; only their cost changes. The pivot keeps its key for a whole
// partition (it moves, but its value does not), and a scan tests four keys at a time without a
// branch per key, stopping where the one-by-one scan would: the extra keys it reads beyond
// that point, always within the range, decide nothing.
template <class Key>
struct KeyOrder {
  using K = decltype(std::declval<Key&>()(Offset{}));
  static_assert(std::is_integral_v<K>, "keys are integers");
  static constexpr int kShortMost = 8;

  Key& key;
  Offset w;
  K pivot{};

  void takePivot(Offset mid) { pivot = key(mid); }
  bool greater(Offset a, Offset b) { return key(a) > key(b); }

  template <class Stop>
  Offset firstFrom(Offset from, Offset end, Stop stop) {
    while (end - from >= 4 * w) {
      const unsigned hits = unsigned{stop(key(from))} | unsigned{stop(key(from + w))} << 1 |
                            unsigned{stop(key(from + 2 * w))} << 2 | unsigned{stop(key(from + 3 * w))} << 3;
      if (hits != 0) return from + static_cast<Offset>(std::countr_zero(hits)) * w;
      from += 4 * w;
    }
    while (from < end && !stop(key(from))) from += w;
    return from;
  }
  template <class Stop>
  Offset lastFrom(Offset from, Offset end, Stop stop) {
    while (from - end >= 4 * w) {
      const unsigned hits = unsigned{stop(key(from))} | unsigned{stop(key(from - w))} << 1 |
                            unsigned{stop(key(from - 2 * w))} << 2 | unsigned{stop(key(from - 3 * w))} << 3;
      if (hits != 0) return from - static_cast<Offset>(std::countr_zero(hits)) * w;
      from -= 4 * w;
    }
    while (from > end && !stop(key(from))) from -= w;
    return from;
  }
  Offset firstAbove(Offset from, Offset end, Offset) {
    return firstFrom(from, end, [p = pivot](K k) { return k > p; });
  }
  Offset lastNotAbove(Offset from, Offset end, Offset) {
    return lastFrom(from, end, [p = pivot](K k) { return !(k > p); });
  }
  Offset lastUnequal(Offset from, Offset end, Offset) {
    return lastFrom(from, end, [p = pivot](K k) { return k != p; });
  }
  // The selection over the range's keys held locally, the largest found without a branch per
  // key; the elements take the same exchanges as the keys.
  template <class Swap>
  void shortSort(Offset lo, Offset hi, Swap& swap) {
    K keys[kShortMost];
    const int last = static_cast<int>((hi - lo) / w);
    for (int i = 0; i <= last; ++i) keys[i] = key(lo + i * w);
    for (int top = last; top > 0; --top) {
      int largest = 0;
      K best = keys[0];
      for (int p = 1; p <= top; ++p) {
        const bool above = keys[p] > best;
        largest = above ? p : largest;
        best = above ? keys[p] : best;
      }
      keys[largest] = keys[top];
      keys[top] = best;
      swap(lo + largest * w, lo + top * w);
    }
  }
};

// The fixed sequence of steps. Elements are addressed by their byte offset from the first one,
// so that stepping to a neighbour is one addition; `order` makes the comparisons and `swap(a, b)`
// exchanges the elements at two offsets. Offsets are signed because the partition's upper
// cursor may step below `lo`.
template <class Order, class Swap>
void runSteps(std::size_t count, std::size_t width, Order& order, Swap& swap) {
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
      order.shortSort(lo, hi, swap);
    } else {
      Offset mid = lo + (size / 2) * w;
      if (order.greater(lo, mid)) swap(lo, mid);
      if (order.greater(lo, hi)) swap(lo, hi);
      if (order.greater(mid, hi)) swap(mid, hi);
      // The element at mid stays the pivot: when an exchange moves it, mid follows it.
      order.takePivot(mid);
      Offset lg = lo;
      Offset hg = hi;
      for (;;) {
        if (mid > lg) lg = order.firstAbove(lg + w, mid, mid);
        if (mid <= lg) lg = order.firstAbove(lg + w, hi + w, mid);
        hg = order.lastNotAbove(hg - w, mid, mid);
        if (hg < lg) break;
        swap(lg, hg);
        if (mid == hg) mid = lg;
      }
      hg += w;
      if (mid < hg) hg = order.lastUnequal(hg - w, mid, mid);
      if (mid >= hg) hg = order.lastUnequal(hg - w, lo, mid);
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
void runComparedSteps(std::size_t count, std::size_t width, Cmp& cmp, Swap& swap) {
  ComparatorOrder<Cmp> order{cmp, static_cast<Offset>(width)};
  runSteps(count, width, order, swap);
}

template <class Key, class Swap>
void runKeyedSteps(std::size_t count, std::size_t width, Key& key, Swap& swap) {
  KeyOrder<Key> order{key, static_cast<Offset>(width)};
  runSteps(count, width, order, swap);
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

// The exchange of two elements of an array.
template <class Width>
struct ElementSwap {
  unsigned char* bytes;
  Width width;
  void operator()(Offset a, Offset b) const {
    if (a != b) swapElements(bytes + a, bytes + b, width());
  }
};

template <class Width, class Compare>
void sortElements(unsigned char* bytes, std::size_t count, Width width, Compare& compare) {
  auto cmp = [&](Offset a, Offset b) {
    return compare(static_cast<const void*>(bytes + a), static_cast<const void*>(bytes + b));
  };
  ElementSwap<Width> swap{bytes, width};
  runComparedSteps(count, width(), cmp, swap);
}

template <class Width, class KeyOf>
void sortElementsByKey(unsigned char* bytes, std::size_t count, Width width, KeyOf& keyOf) {
  auto key = [&](Offset a) { return keyOf(static_cast<const void*>(bytes + a)); };
  ElementSwap<Width> swap{bytes, width};
  runKeyedSteps(count, width(), key, swap);
}

// Runs `sort` with the element width as a compile-time value for the widths that the system
// sorts most.
template <class Sort>
void withWidth(std::size_t width, Sort&& sort) {
  switch (width) {
    case 4:
      return sort(FixedWidth<4>{});
    case 8:
      return sort(FixedWidth<8>{});
    case 16:
      return sort(FixedWidth<16>{});
    case 72:
      return sort(FixedWidth<72>{});
    default:
      return sort(RuntimeWidth{width});
  }
}

}  // namespace kr::sort_detail

// The same steps over element indexes, for callers that keep parallel arrays in step with the
// sorted one: `cmp(i, j)` compares and `swap(i, j)` exchanges elements i and j (i may equal j).
template <class Cmp, class Swap>
void KR_SortIndexed(std::size_t count, Cmp&& cmp, Swap&& swap) {
  // With a width of 1 the byte offsets are the indexes themselves.
  kr::sort_detail::runComparedSteps(count, 1, cmp, swap);
}

// The same order as KR_SortIndexed with cmp(i, j) comparing key(i) with key(j), for the sorts
// whose comparison is that of one integer per element (negative, 0 or positive as the keys
// compare): the fastest form. `key(i)` must depend on element i's contents alone, and `swap(i, j)`
// exchanges elements i and j (i may equal j).
template <class Key, class Swap>
void KR_SortIndexedByKey(std::size_t count, Key&& key, Swap&& swap) {
  kr::sort_detail::runKeyedSteps(count, 1, key, swap);
}

// Same order as KR_Sort, with the comparator `compare(const void* a, const void* b) -> int`
// inlined by the compiler.
template <class Compare>
void KR_SortWith(void* base, std::size_t count, std::size_t width, Compare&& compare) {
  using namespace kr::sort_detail;
  if (base == nullptr || width == 0) return;
  auto* bytes = static_cast<unsigned char*>(base);
  withWidth(width, [&](auto fixed) { sortElements(bytes, count, fixed, compare); });
}

// Same order as KR_Sort with a comparator that compares `key(const void* element)` of the two
// elements, an integer that depends on the element's bytes alone. Give the key as a lambda: a
// function handed over by name reaches the sort as a pointer, called and not inlined.
template <class KeyOf>
void KR_SortWithKey(void* base, std::size_t count, std::size_t width, KeyOf&& keyOf) {
  using namespace kr::sort_detail;
  if (base == nullptr || width == 0) return;
  auto* bytes = static_cast<unsigned char*>(base);
  withWidth(width, [&](auto fixed) { sortElementsByKey(bytes, count, fixed, keyOf); });
}

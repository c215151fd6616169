// A deliberately plain rendering of the KR_Sort steps: element pointers, a function-pointer
// comparator and byte-by-byte exchanges. Tests and benchmarks compare the fast sort with it.
#pragma once

#include <cstddef>

// Internal linkage: each program part that includes this gets its own copy, compiled with its
// own options (the benchmark builds one copy with and one without auto-vectorisation).
namespace kr::reference {
namespace {

using Compare = int (*)(void* context, const void* a, const void* b);

inline void swapBytes(char* a, char* b, std::size_t width) {
  if (a == b) return;
  while (width-- > 0) {
    const char t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

inline void shortSort(char* lo, char* hi, std::size_t width, Compare cmp, void* ctx) {
  while (hi > lo) {
    char* max = lo;
    for (char* p = lo + width; p <= hi; p += width) {
      if (cmp(ctx, p, max) > 0) max = p;
    }
    swapBytes(max, hi, width);
    hi -= width;
  }
}

inline void sortBytewise(void* base, std::size_t num, std::size_t width, Compare cmp, void* ctx) {
  if (num < 2 || width == 0) return;
  char* loStack[30];
  char* hiStack[30];
  int sp = 0;
  char* lo = static_cast<char*>(base);
  char* hi = lo + width * (num - 1);
recurse : {
  const std::size_t size = static_cast<std::size_t>(hi - lo) / width + 1;
  if (size <= 8) {
    shortSort(lo, hi, width, cmp, ctx);
  } else {
    char* mid = lo + (size / 2) * width;
    if (cmp(ctx, lo, mid) > 0) swapBytes(lo, mid, width);
    if (cmp(ctx, lo, hi) > 0) swapBytes(lo, hi, width);
    if (cmp(ctx, mid, hi) > 0) swapBytes(mid, hi, width);
    char* loguy = lo;
    char* higuy = hi;
    for (;;) {
      if (mid > loguy) {
        do {
          loguy += width;
        } while (loguy < mid && cmp(ctx, loguy, mid) <= 0);
      }
      if (mid <= loguy) {
        do {
          loguy += width;
        } while (loguy <= hi && cmp(ctx, loguy, mid) <= 0);
      }
      do {
        higuy -= width;
      } while (higuy > mid && cmp(ctx, higuy, mid) > 0);
      if (higuy < loguy) break;
      swapBytes(loguy, higuy, width);
      if (mid == higuy) mid = loguy;
    }
    higuy += width;
    if (mid < higuy) {
      do {
        higuy -= width;
      } while (higuy > mid && cmp(ctx, higuy, mid) == 0);
    }
    if (mid >= higuy) {
      do {
        higuy -= width;
      } while (higuy > lo && cmp(ctx, higuy, mid) == 0);
    }
    if (higuy - lo >= hi - loguy) {
      if (lo < higuy) {
        loStack[sp] = lo;
        hiStack[sp] = higuy;
        ++sp;
      }
      if (loguy < hi) {
        lo = loguy;
        goto recurse;
      }
    } else {
      if (loguy < hi) {
        loStack[sp] = loguy;
        hiStack[sp] = hi;
        ++sp;
      }
      if (lo < higuy) {
        hi = higuy;
        goto recurse;
      }
    }
  }
}
  if (--sp >= 0) {
    lo = loStack[sp];
    hi = hiStack[sp];
    goto recurse;
  }
}

}  // namespace
}  // namespace kr::reference

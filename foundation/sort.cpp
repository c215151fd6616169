/*
 * Sorts through KR_SortWith by binding the caller's context to its comparator in a lambda.
 */
#include "foundation/sort.h"

void KR_Sort(void* base, std::size_t count, std::size_t width, KR_SortCompare compare, void* context) {
  if (compare == nullptr) return;
  KR_SortWith(base, count, width,
              [compare, context](const void* a, const void* b) { return compare(context, a, b); });
}

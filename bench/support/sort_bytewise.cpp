/*
 * Passes its arguments unchanged to the reference sort, so both share one implementation.
 */
#include "sort_bytewise.h"

#include "sort_reference.h"

namespace kr::bench {

void sortBytewise(void* base, std::size_t count, std::size_t width, Compare compare, void* context) {
  kr::reference::sortBytewise(base, count, width, compare, context);
}

}  // namespace kr::bench

/*
 * Passes allocation on to the C heap and sums bytes as unsigned char, so 0xFF adds 255 whatever
 * the signedness of char.
 */
#include "foundation/memory.h"

#include <cstdlib>

void* KR_Mem_alloc(std::size_t size) {
  if (size == 0) return nullptr;
  return std::malloc(size);
}

void KR_Mem_free(void* block) {
  std::free(block);
}

std::uint32_t KR_Mem_byteSum(const void* data, std::size_t length) {
  if (data == nullptr) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

// The one allocation pair of the program and the byte sum used as checksum by packets,
// device records and package trailers.
#pragma once

#include <cstddef>
#include <cstdint>

// A block from malloc; null for size 0 (no call is made) or when malloc fails.
void* KR_Mem_alloc(std::size_t size);
// Releases a block from KR_Mem_alloc; null is ignored.
void KR_Mem_free(void* block);
// Sum of all bytes as unsigned values in a wrapping 32-bit accumulator.
std::uint32_t KR_Mem_byteSum(const void* data, std::size_t length);

// Placement of C++ records in blocks from KR_Mem_alloc, so that records with members that have
// constructors (mutexes, threads, containers) still come from the program's one allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/memory.h"

namespace kr {

// Null when the block cannot be allocated or the constructor throws.
template <typename T, typename... Args>
T* newRecord(Args&&... args) {
  void* block = KR_Mem_alloc(sizeof(T));
  if (block == nullptr) return nullptr;
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    KR_Mem_free(block);
    return nullptr;
  }
}

template <typename T>
void freeRecord(T* record) {
  if (record == nullptr) return;
  record->~T();
  KR_Mem_free(record);
}

// A scratch buffer from KR_Mem_alloc, released when it goes out of scope. Check it before use:
// an allocation that failed leaves it empty.
class MemBlock {
 public:
  explicit MemBlock(std::size_t size) : data_(static_cast<std::uint8_t*>(KR_Mem_alloc(size))), size_(size) {}
  ~MemBlock() { KR_Mem_free(data_); }
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace kr

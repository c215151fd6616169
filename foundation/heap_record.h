// Placement of C++ records in blocks from KR_Mem_alloc, so that records with members that have
// constructors (mutexes, threads, containers) still come from the program's one allocator.
#pragma once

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

}  // namespace kr

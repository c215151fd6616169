// Records of the device module come from KR_Mem_alloc like every record of the program; these
// two helpers construct and destroy them in such a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/memory.h"

namespace kr::device {

template <class T>
T* newRecord() {
  void* block = KR_Mem_alloc(sizeof(T));
  return block != nullptr ? new (block) T{} : nullptr;
}

template <class T>
void deleteRecord(T* record) {
  if (record == nullptr) return;
  record->~T();
  KR_Mem_free(record);
}

}  // namespace kr::device

namespace kr::device {

// A scratch buffer from KR_Mem_alloc, released when it goes out of scope.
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

}  // namespace kr::device

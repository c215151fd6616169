// The one place where the device module undoes the package's word-chain scrambling.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/heap_record.h"

namespace kr::device {

// Descrambles `length` bytes in place from a fresh descrambler state.
void descrambleFresh(std::uint8_t* data, std::uint32_t length);

// A block as the device stores it: a scrambled block descrambled into a copy of its own, a plain
// one as it is. A copy that cannot be allocated leaves it not ok().
class PlainBytes {
 public:
  PlainBytes(std::span<const std::uint8_t> block, bool scrambled);
  bool ok() const { return ok_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  kr::MemBlock copy_;
  std::span<const std::uint8_t> bytes_;
  bool ok_ = true;
};

}  // namespace kr::device

// The one place where the device module undoes the package's word-chain scrambling.
#pragma once

#include <cstdint>

namespace kr::device {

// Descrambles `length` bytes in place from a fresh descrambler state.
void descrambleFresh(std::uint8_t* data, std::uint32_t length);

}  // namespace kr::device

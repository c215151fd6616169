// Little-endian 32-bit words in byte buffers. Every fixed-size record of packages, device
// sectors and packets is decoded and encoded field by field with these, never by casting a
// buffer to a struct. The span forms take the offset of the word; the caller has checked that
// four bytes lie there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kr {

constexpr std::uint32_t loadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

constexpr void storeLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t loadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return loadLe32(bytes.subspan(at, 4).data());
}

inline void storeLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  storeLe32(bytes.subspan(at, 4).data(), value);
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace kr

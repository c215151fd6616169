// The three ciphers of a package: the trailer XOR, TEA (sections marked as enciphered) and the
// word-chain scrambler (program, boot, camera and display data).
//
// Keys come from the build settings; the functions take them as arguments so that the package
// builder and tests use the same code path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// XORs the buffer in place: buffer[j] ^= key[j mod 8].
void KR_Xor8_apply(std::uint8_t* buffer, std::size_t length, const char* key);

// Deciphers one block (two 32-bit words, already taken big-endian from the bytes) in place with
// the 16-character key.
void KR_Tea_decipherBlock(const char* key, std::uint32_t block[2]);
// Deciphers the buffer in place in 8-byte blocks; a final partial block is deciphered as a
// zero-padded block and only its leading bytes are stored back.
void KR_Tea_decipherBuffer(std::uint8_t* buffer, const char* key, std::size_t length);

// The word-chain scrambler and descrambler: one state per direction and per thread, carried
// from call to call until the next reset. Call the reset right before each buffer.
void KR_WordChain_resetScrambler();
void KR_WordChain_scramble(std::uint8_t* buffer, std::size_t length);
void KR_WordChain_resetDescrambler();
void KR_WordChain_descramble(std::uint8_t* buffer, std::size_t length);

namespace kr::package {

struct TeaKey {
  std::uint32_t k[4];
};
TeaKey teaKeyFromText(const char* key16);

// The enciphering direction, for the package builder: the exact inverse of deciphering for
// buffers whose length is a multiple of 8 (a partial last block is left as it is).
void teaEncipherBuffer(std::uint8_t* buffer, const TeaKey& key, std::size_t length);
void teaDecipherBuffer(std::uint8_t* buffer, const TeaKey& key, std::size_t length);
// One block at a time, exactly as the format defines it; the reference for the fast path.
void teaDecipherBufferReference(std::uint8_t* buffer, const TeaKey& key, std::size_t length);
// The vector width that teaDecipherBuffer chose for this processor ("avx2", "sse2" ...).
const char* teaVectorPath();
// Every path this processor can run, the chosen one first and "scalar" last, and deciphering
// through a named one (false for a name that is not available): so that each path is checked
// on every machine, not only the one the processor picks.
std::vector<std::string_view> teaVectorPaths();
bool teaDecipherBufferVia(std::string_view path, std::uint8_t* buffer, const TeaKey& key, std::size_t length);

// A word-chain state with an explicit owner, for code that must not share the per-thread one.
class WordChain {
 public:
  explicit WordChain(std::uint32_t seed);
  void reset();
  void scramble(std::uint8_t* buffer, std::size_t length);
  void descramble(std::uint8_t* buffer, std::size_t length);

 private:
  static constexpr std::uint32_t kChainBytes = 256;
  template <bool kScramble>
  void run(std::uint8_t* buffer, std::size_t length);

  std::uint32_t seed_;
  std::uint32_t counter_ = 0;
  std::uint32_t sum_ = 0;
  std::uint32_t chain_;
};

}  // namespace kr::package

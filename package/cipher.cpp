#include "package/cipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/byte_order.h"
#include "kr_settings.h"
#include "package/camera_bytes.h"

namespace kr::package {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr std::uint32_t kDecipherStart = 0xC6EF3720u;  // 32 * delta, modulo 2^32
constexpr int kCycles = 32;

// TEA takes its key and blocks as big-endian words.
using kr::camera::loadBe32;
using kr::camera::storeBe32;

// Undoes encipherWords step by step in reverse: r is restored before l, because r was changed last
// using the already updated l. The sum s counts down from 32 * delta and ends at 0.
void decipherWords(const TeaKey& key, std::uint32_t& l, std::uint32_t& r) {
  std::uint32_t s = kDecipherStart;
  for (int i = 0; i < kCycles; ++i) {
    r -= ((l << 4) + key.k[2]) ^ (l + s) ^ ((l >> 5) + key.k[3]);
    l -= ((r << 4) + key.k[0]) ^ (r + s) ^ ((r >> 5) + key.k[1]);
    s -= kDelta;
  }
}

void encipherWords(const TeaKey& key, std::uint32_t& l, std::uint32_t& r) {
  std::uint32_t s = 0;
  for (int i = 0; i < kCycles; ++i) {
    // The sum grows before it is used, so the first cycle works with delta and the last with
    // kDecipherStart, the value at which deciphering begins.
    s += kDelta;
    l += ((r << 4) + key.k[0]) ^ (r + s) ^ ((r >> 5) + key.k[1]);
    r += ((l << 4) + key.k[2]) ^ (l + s) ^ ((l >> 5) + key.k[3]);
  }
}

// A last block shorter than 8 bytes is deciphered as if zero-padded; only its own bytes return.
void decipherPartialBlock(std::uint8_t* p, std::size_t have, const TeaKey& key) {
  // have must not exceed 8. With 5 bytes, positions 5 to 7 stay zero for the cipher and their
  // results are discarded; with 8 bytes this equals an ordinary whole block.
  std::uint8_t block[8] = {};
  std::memcpy(block, p, have);
  std::uint32_t l = loadBe32(block);
  std::uint32_t r = loadBe32(block + 4);
  decipherWords(key, l, r);
  storeBe32(block, l);
  storeBe32(block + 4, r);
  std::memcpy(p, block, have);
}

void decipherWholeBlocks(std::uint8_t* p, std::size_t blocks, const TeaKey& key) {
  for (std::size_t i = 0; i < blocks; ++i, p += 8) {
    std::uint32_t l = loadBe32(p);
    std::uint32_t r = loadBe32(p + 4);
    decipherWords(key, l, r);
    storeBe32(p, l);
    storeBe32(p + 4, r);
  }
}

// The fast path: the blocks are independent, so groups of them run side by side in the lanes of
// vector registers. Two vectors per group keep two dependency chains in flight. The vector
// types are the compiler's own extension, so the same source builds for any target; the width
// is picked at run time from what the processor offers.
template <typename Vec, int kLanes>
[[gnu::always_inline]] inline void decipherGroups(std::uint8_t* p, std::size_t groups, const TeaKey& key) {
  // With four lanes a group is 8 blocks, or 64 bytes.
  constexpr int kBlocks = 2 * kLanes;
  for (std::size_t g = 0; g < groups; ++g, p += 8 * kBlocks) {
    std::uint32_t lw[kBlocks];
    std::uint32_t rw[kBlocks];
    // Bytes alternate between left and right words, while the vectors need one kind each, so the
    // words are sorted into two arrays first. The loop after the rounds puts them back.
    for (int b = 0; b < kBlocks; ++b) {
      lw[b] = loadBe32(p + 8 * b);
      rw[b] = loadBe32(p + 8 * b + 4);
    }
    Vec l0, l1, r0, r1;
    std::memcpy(&l0, lw, sizeof l0);
    std::memcpy(&l1, lw + kLanes, sizeof l1);
    std::memcpy(&r0, rw, sizeof r0);
    std::memcpy(&r1, rw + kLanes, sizeof r1);
    std::uint32_t s = kDecipherStart;
    for (int i = 0; i < kCycles; ++i) {
      // Both r vectors are finished before either l vector starts, as each l step needs the new r.
      // The two pairs never mix, which lets the processor overlap them.
      r0 -= ((l0 << 4) + key.k[2]) ^ (l0 + s) ^ ((l0 >> 5) + key.k[3]);
      r1 -= ((l1 << 4) + key.k[2]) ^ (l1 + s) ^ ((l1 >> 5) + key.k[3]);
      l0 -= ((r0 << 4) + key.k[0]) ^ (r0 + s) ^ ((r0 >> 5) + key.k[1]);
      l1 -= ((r1 << 4) + key.k[0]) ^ (r1 + s) ^ ((r1 >> 5) + key.k[1]);
      s -= kDelta;
    }
    std::memcpy(lw, &l0, sizeof l0);
    std::memcpy(lw + kLanes, &l1, sizeof l1);
    std::memcpy(rw, &r0, sizeof r0);
    std::memcpy(rw + kLanes, &r1, sizeof r1);
    for (int b = 0; b < kBlocks; ++b) {
      storeBe32(p + 8 * b, lw[b]);
      storeBe32(p + 8 * b + 4, rw[b]);
    }
  }
}

using Vec4 = std::uint32_t __attribute__((vector_size(16)));
using Vec8 = std::uint32_t __attribute__((vector_size(32)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

// Each returns how many whole blocks it handled; the caller does the rest one by one.
using GroupRunner = std::size_t (*)(std::uint8_t*, std::size_t, const TeaKey&);

std::size_t runSse2(std::uint8_t* p, std::size_t blocks, const TeaKey& key) {
  // 21 blocks make 2 groups, so 16 is returned and 5 blocks are left to the caller.
  const std::size_t groups = blocks / 8;
  decipherGroups<Vec4, 4>(p, groups, key);
  return groups * 8;
}

#if defined(__x86_64__) || defined(__i386__)
#define KR_TEA_HAS_AVX2 1

// 32 bytes (four blocks) as eight words with their bytes swapped: the blocks are big-endian.
[[gnu::target("avx2"), gnu::always_inline]] inline Vec8 loadSwapped(const std::uint8_t* p) {
  Bytes32 b;
  std::memcpy(&b, p, sizeof b);
  b = __builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23,
                              22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
  Vec8 w;
  std::memcpy(&w, &b, sizeof w);
  return w;
}

[[gnu::target("avx2"), gnu::always_inline]] inline void storeSwapped(std::uint8_t* p, Vec8 w) {
  Bytes32 b;
  std::memcpy(&b, &w, sizeof b);
  b = __builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 19, 18, 17, 16, 23,
                              22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28);
  std::memcpy(p, &b, sizeof b);
}

// Eight blocks: the left words of all eight in one vector, the right words in another.
[[gnu::target("avx2"), gnu::always_inline]] inline void loadEight(const std::uint8_t* p, Vec8& l, Vec8& r) {
  const Vec8 a = loadSwapped(p);
  const Vec8 b = loadSwapped(p + 32);
  // The sixteen words of a and b lie as left, right, left, right; even positions are therefore
  // left words and odd ones right words.
  l = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
  r = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void storeEight(std::uint8_t* p, Vec8 l, Vec8 r) {
  // The reverse of loadEight: indexes 0 to 7 pick from l and 8 to 15 from r, so the result is l0,
  // r0, l1, r1 and so on, the order of the blocks in memory.
  storeSwapped(p, __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11));
  storeSwapped(p + 32, __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15));
}

// Four groups of eight blocks at once: four independent dependency chains keep the vector
// units busy while each chain waits for its previous step.
[[gnu::target("avx2")]] std::size_t runAvx2(std::uint8_t* p, std::size_t blocks, const TeaKey& key) {
  constexpr std::size_t kChains = 4;
  // 32 blocks, or 256 bytes, pass through each turn of the outer loop; a buffer with fewer blocks
  // is left entirely to the caller.
  constexpr std::size_t kGroupBlocks = 8 * kChains;
  const std::size_t groups = blocks / kGroupBlocks;
  for (std::size_t g = 0; g < groups; ++g, p += 8 * kGroupBlocks) {
    Vec8 l[kChains], r[kChains];
    for (std::size_t c = 0; c < kChains; ++c) loadEight(p + 64 * c, l[c], r[c]);
    std::uint32_t s = kDecipherStart;
    for (int i = 0; i < kCycles; ++i) {
      // The chains take the r step together and then the l step together. Within one chain the
      // order is the same as in decipherWords, and s is shared because all blocks are at the same
      // cycle.
      for (std::size_t c = 0; c < kChains; ++c)
        r[c] -= ((l[c] << 4) + key.k[2]) ^ (l[c] + s) ^ ((l[c] >> 5) + key.k[3]);
      for (std::size_t c = 0; c < kChains; ++c)
        l[c] -= ((r[c] << 4) + key.k[0]) ^ (r[c] + s) ^ ((r[c] >> 5) + key.k[1]);
      s -= kDelta;
    }
    for (std::size_t c = 0; c < kChains; ++c) storeEight(p + 64 * c, l[c], r[c]);
  }
  // 100 blocks make 3 groups, so 96 is returned and the last 4 are done one by one.
  return groups * kGroupBlocks;
}
#endif

// A path and the name by which teaDecipherBufferVia finds it. The names are string literals, so
// views of them stay valid for the whole run.
struct FastPath {
  GroupRunner run;
  const char* name;
};

// The paths this processor can run, fastest first.
std::vector<FastPath> availablePaths() {
  std::vector<FastPath> paths;
#ifdef KR_TEA_HAS_AVX2
  // The processor data must be set up before __builtin_cpu_supports is asked, in case this runs
  // before the program's constructors have.
  __builtin_cpu_init();
  // runAvx2 contains instructions that other processors reject, so it enters the list only after
  // this test.
  if (__builtin_cpu_supports("avx2")) paths.push_back({runAvx2, "avx2"});
  paths.push_back({runSse2, "sse2"});
#else
  paths.push_back({runSse2, "vector128"});
#endif
  // Handles no block, so decipherWith sends all of them through decipherWholeBlocks. Being added
  // on every platform, it also keeps the list from being empty, which fastPath relies on.
  paths.push_back({[](std::uint8_t*, std::size_t, const TeaKey&) -> std::size_t { return 0; }, "scalar"});
  return paths;
}

const std::vector<FastPath>& paths() {
  // Built once, on first use, and not changed afterwards; C++ makes this initialisation
  // thread-safe, and the references handed out stay valid.
  static const std::vector<FastPath> list = availablePaths();
  return list;
}

const FastPath& fastPath() {
  return paths().front();
}

// A length of 300 is 37 whole blocks and 4 bytes. The avx2 path takes 32 blocks, the loop takes 5,
// and the partial block starts at offset 296.
void decipherWith(const FastPath& path, std::uint8_t* buffer, const TeaKey& key, std::size_t length) {
  if (buffer == nullptr) return;
  const std::size_t blocks = length / 8;
  const std::size_t fast = path.run(buffer, blocks, key);
  decipherWholeBlocks(buffer + 8 * fast, blocks - fast, key);
  if (length % 8 != 0) decipherPartialBlock(buffer + 8 * blocks, length % 8, key);
}

// Kept apart from the descrambler's state so that one thread can alternate between the two
// directions without disturbing either chain.
WordChain& scramblerState() {
  thread_local WordChain state(settings::kWordChainSeed);
  return state;
}

WordChain& descramblerState() {
  thread_local WordChain state(settings::kWordChainSeed);
  return state;
}

}  // namespace

// Reads exactly 16 bytes and needs no terminator, so a shorter text or null must not be passed. A
// key starting with "ABCD" gives k[0] = 0x41424344.
TeaKey teaKeyFromText(const char* key16) {
  TeaKey key{};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key16);
  for (int i = 0; i < 4; ++i) key.k[i] = loadBe32(bytes + 4 * i);
  return key;
}

void teaDecipherBufferReference(std::uint8_t* buffer, const TeaKey& key, std::size_t length) {
  for (std::size_t pos = 0; pos < length; pos += 8) {
    // For 20 bytes the steps see 8, 8 and 4 bytes. The buffer must not be null unless the length
    // is 0.
    const std::size_t have = length - pos < 8 ? length - pos : 8;
    decipherPartialBlock(buffer + pos, have, key);
  }
}

void teaDecipherBuffer(std::uint8_t* buffer, const TeaKey& key, std::size_t length) {
  decipherWith(fastPath(), buffer, key, length);
}

std::vector<std::string_view> teaVectorPaths() {
  std::vector<std::string_view> names;
  for (const FastPath& p : paths()) names.push_back(p.name);
  return names;
}

// When the name is not in the list the buffer is left untouched.
bool teaDecipherBufferVia(std::string_view path, std::uint8_t* buffer, const TeaKey& key,
                          std::size_t length) {
  for (const FastPath& p : paths()) {
    if (p.name == path) {
      decipherWith(p, buffer, key, length);
      return true;
    }
  }
  return false;
}

void teaEncipherBuffer(std::uint8_t* buffer, const TeaKey& key, std::size_t length) {
  if (buffer == nullptr) return;
  // Only whole blocks are enciphered: of 20 bytes the last 4 stay as they were.
  for (std::size_t pos = 0; pos + 8 <= length; pos += 8) {
    std::uint32_t l = loadBe32(buffer + pos);
    std::uint32_t r = loadBe32(buffer + pos + 4);
    encipherWords(key, l, r);
    storeBe32(buffer + pos, l);
    storeBe32(buffer + pos + 4, r);
  }
}

const char* teaVectorPath() {
  return fastPath().name;
}

WordChain::WordChain(std::uint32_t seed) : seed_(seed), chain_(seed) {}

// Restores the state of a fresh object, so the same input gives the same output again.
void WordChain::reset() {
  counter_ = 0;
  sum_ = 0;
  chain_ = seed_;
}

// The two upper bytes of a word are XORed with the two lower ones (b2 ^= b0, b3 ^= b1); doing
// it twice gives the word back.
static inline std::uint32_t foldHalves(std::uint32_t y) {
  return y ^ ((y & 0xFFFFu) << 16);
}

// The chain changes after every 256 bytes; within such a stretch the words are independent of
// each other, so each stretch runs as one loop over local values that the compiler can widen
// into vector steps.
template <bool kScramble>
void WordChain::run(std::uint8_t* buffer, std::size_t length) {
  if (buffer == nullptr) return;
  const std::size_t words = length / 4;
  for (std::size_t done = 0; done < words;) {
    const std::size_t stretch = std::min<std::size_t>(words - done, (kChainBytes - counter_) / 4);
    const std::uint32_t chain = chain_;
    std::uint32_t sum = 0;
    std::uint8_t* at = buffer + 4 * done;
    for (std::size_t i = 0; i < stretch; ++i, at += 4) {
      const std::uint32_t word = kr::loadLe32(at);
      if constexpr (kScramble) {
        sum += word;
        kr::storeLe32(at, foldHalves(word ^ chain));
      } else {
        const std::uint32_t plain = foldHalves(word) ^ chain;
        kr::storeLe32(at, plain);
        sum += plain;
      }
    }
    sum_ += sum;
    counter_ += static_cast<std::uint32_t>(4 * stretch);
    done += stretch;
    if (counter_ == kChainBytes) {
      chain_ = sum_;
      sum_ = 0;
      counter_ = 0;
    }
  }
}

void WordChain::scramble(std::uint8_t* buffer, std::size_t length) {
  run<true>(buffer, length);
}

void WordChain::descramble(std::uint8_t* buffer, std::size_t length) {
  run<false>(buffer, length);
}

}  // namespace kr::package

void KR_Xor8_apply(std::uint8_t* buffer, std::size_t length, const char* key) {
  if (buffer == nullptr || key == nullptr) return;
  // The key needs 8 readable characters for buffers of 8 bytes or more. Its position restarts with
  // each call, so data handled in pieces must be split at multiples of 8. A second pass with the
  // same key restores the data.
  for (std::size_t j = 0; j < length; ++j) buffer[j] ^= static_cast<std::uint8_t>(key[j % 8]);
}

void KR_Tea_decipherBlock(const char* key, std::uint32_t block[2]) {
  if (key == nullptr || block == nullptr) return;
  kr::package::decipherWords(kr::package::teaKeyFromText(key), block[0], block[1]);
}

void KR_Tea_decipherBuffer(std::uint8_t* buffer, const char* key, std::size_t length) {
  // Checked here because the key is read before teaDecipherBuffer is entered; that function deals
  // with a null buffer.
  if (key == nullptr) return;
  kr::package::teaDecipherBuffer(buffer, kr::package::teaKeyFromText(key), length);
}

void KR_WordChain_resetScrambler() {
  kr::package::scramblerState().reset();
}
void KR_WordChain_scramble(std::uint8_t* buffer, std::size_t length) {
  kr::package::scramblerState().scramble(buffer, length);
}
void KR_WordChain_resetDescrambler() {
  kr::package::descramblerState().reset();
}
// Continues where the last call on this thread stopped. After an 8-byte header, for example, the
// next chain switch comes 248 bytes into the following piece.
void KR_WordChain_descramble(std::uint8_t* buffer, std::size_t length) {
  kr::package::descramblerState().descramble(buffer, length);
}

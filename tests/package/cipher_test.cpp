/*
 * Holds the package ciphers to slower definitions, fixed values and their own inverses. For the
 * block cipher, one input goes through a reference routine and through the vector paths, and the
 * bytes must agree. The word chain calls keep a running state between calls, so the tests reset a
 * direction before they start a new stream in it. The ciphers work in place, which is why the
 * tests keep the input and hand out copies.
 */
#include "package/cipher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kr_settings.h"
#include "package/bytes.h"
#include "package_fixture.h"

namespace {

using kr::package::Bytes;
using kr::test::randomBytes;

// The KR_ calls take the key as text and the kr::package functions take this converted form.
// Comparing their results therefore also checks that both lead to the same key.
const kr::package::TeaKey kKey = kr::package::teaKeyFromText(kr::settings::kSectionKey);

TEST(Tea, DeciphersTheStandardTestVector) {
  // TEA with an all-zero key turns the zero block into 41EA3A0A 94BAA940.
  const char zeroKey[16] = {};
  std::uint32_t block[2] = {0x41EA3A0A, 0x94BAA940};
  KR_Tea_decipherBlock(zeroKey, block);
  EXPECT_EQ(block[0], 0u);
  EXPECT_EQ(block[1], 0u);
  // The same block as bytes, most significant byte of each word first: 41 EA 3A 0A must load as
  // 0x41EA3A0A. A little-endian load would not give zeros here.
  Bytes bytes = {0x41, 0xEA, 0x3A, 0x0A, 0x94, 0xBA, 0xA9, 0x40};
  KR_Tea_decipherBuffer(bytes.data(), zeroKey, bytes.size());
  EXPECT_EQ(bytes, Bytes(8, 0));
}

TEST(Tea, FastPathsGiveTheBytesOfTheOneBlockDefinition) {
  // Every length 0..100, and the same lengths past one and several vector groups so that the
  // vector lanes, the leftover whole blocks and the partial block all meet; through the path
  // the processor chose and through every other one it can run.
  const std::vector<std::string_view> paths = kr::package::teaVectorPaths();
  // The list has a fixed order: the path in use comes first and the scalar one last, so the loop
  // below covers at least the scalar path.
  ASSERT_EQ(paths.front(), std::string_view(kr::package::teaVectorPath()));
  ASSERT_EQ(paths.back(), "scalar");
  for (std::size_t base : {0u, 128u, 256u, 1000u, 4096u}) {
    for (std::size_t extra = 0; extra <= 100; ++extra) {
      const std::size_t n = base + extra;
      const Bytes input = randomBytes(n, static_cast<std::uint32_t>(n * 7919 + 1));
      Bytes slow = input;
      kr::package::teaDecipherBufferReference(slow.data(), kKey, n);
      // A short buffer may come out equal to its input, and at length 0 it must. From one whole
      // block on, equality would mean that nothing was deciphered and that the comparisons below
      // prove little.
      if (n >= 8) {
        ASSERT_NE(slow, input);
      }
      Bytes chosen = input;
      KR_Tea_decipherBuffer(chosen.data(), kr::settings::kSectionKey, n);
      ASSERT_EQ(chosen, slow) << "length " << n << " via " << kr::package::teaVectorPath();
      for (std::string_view path : paths) {
        Bytes via = input;
        ASSERT_TRUE(kr::package::teaDecipherBufferVia(path, via.data(), kKey, n));
        ASSERT_EQ(via, slow) << "length " << n << " via " << path;
      }
    }
  }
  // An unknown path name must be reported with false, not replaced by some other path.
  Bytes any(8);
  EXPECT_FALSE(kr::package::teaDecipherBufferVia("no such path", any.data(), kKey, any.size()));
}

TEST(Tea, PartialLastBlockIsDecipheredAsZeroPadded) {
  const Bytes input = randomBytes(13, 5);
  Bytes got = input;
  KR_Tea_decipherBuffer(got.data(), kr::settings::kSectionKey, got.size());
  // 13 bytes are one block of 8 and a rest of 5. The rest is padded here by hand, so the reference
  // sees a whole block, and only the 5 bytes that exist in the buffer are compared.
  Bytes tail = {input[8], input[9], input[10], input[11], input[12], 0, 0, 0};
  kr::package::teaDecipherBufferReference(tail.data(), kKey, 8);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 5, got.begin() + 8));
  Bytes head(input.begin(), input.begin() + 8);
  kr::package::teaDecipherBufferReference(head.data(), kKey, 8);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
}

TEST(Tea, EncipheringIsUndoneByDeciphering) {
  // 4160 bytes make exactly 520 blocks. An enciphered block that is cut short lacks bytes that
  // deciphering needs, so whole blocks are required for a round trip.
  const Bytes plain = randomBytes(4096 + 64, 9);
  Bytes b = plain;
  kr::package::teaEncipherBuffer(b.data(), kKey, b.size());
  EXPECT_NE(b, plain);
  KR_Tea_decipherBuffer(b.data(), kr::settings::kSectionKey, b.size());
  EXPECT_EQ(b, plain);
}

// The chaining rule written out independently: y = x ^ chain, then b2 ^= b0, b3 ^= b1.
std::uint32_t scrambledWord(std::uint32_t x, std::uint32_t chain) {
  std::uint32_t y = x ^ chain;
  // With x = 0x11223344 and chain = 0, y is 0x11223344, its low half moves up to 0x33440000, and
  // the result is 0x22663344. The low half stays as it was, which is what makes the step
  // reversible.
  return y ^ ((y & 0xFFFF) << 16);
}

TEST(WordChain, ScramblesWordByWordWithTheSeedThenTheSumOfEach256Bytes) {
  const Bytes plain = randomBytes(512, 11);
  Bytes b = plain;
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(b.data(), b.size());
  // Adds up the plain words, not the scrambled ones, and wraps at 32 bits. After 64 words, or 256
  // bytes, this sum alone replaces the seed as the chain value.
  std::uint32_t sum = 0;
  for (std::size_t w = 0; w < 64; ++w) {
    ASSERT_EQ(kr::loadLe32(b, 4 * w),
              scrambledWord(kr::loadLe32(plain, 4 * w), kr::settings::kWordChainSeed));
    sum += kr::loadLe32(plain, 4 * w);
  }
  for (std::size_t w = 64; w < 128; ++w)
    ASSERT_EQ(kr::loadLe32(b, 4 * w), scrambledWord(kr::loadLe32(plain, 4 * w), sum));

  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(b.data(), b.size());
  EXPECT_EQ(b, plain);
}

TEST(WordChain, LeavesTheBytesPastTheLastWholeWord) {
  const Bytes plain = randomBytes(10, 12);
  Bytes b = plain;
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(b.data(), b.size());
  EXPECT_NE(kr::loadLe32(b, 4), kr::loadLe32(plain, 4));
  EXPECT_EQ(b[8], plain[8]);
  EXPECT_EQ(b[9], plain[9]);
  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(b.data(), b.size());
  EXPECT_EQ(b, plain);
}

TEST(WordChain, StateCarriesOverFromCallToCallUntilTheReset) {
  const Bytes plain = randomBytes(1000, 13);
  Bytes whole = plain;
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(whole.data(), whole.size());
  Bytes pieces = plain;
  KR_WordChain_resetScrambler();
  // 300 lies 44 bytes, or 11 words, into the second group of 256. The position in the group and
  // the partial sum must therefore both survive between the calls.
  KR_WordChain_scramble(pieces.data(), 300);
  KR_WordChain_scramble(pieces.data() + 300, 700);
  EXPECT_EQ(pieces, whole);

  KR_WordChain_resetDescrambler();
  // This cut falls exactly between two groups, so the second call must start with the sum that the
  // first one completed.
  KR_WordChain_descramble(pieces.data(), 256);
  KR_WordChain_descramble(pieces.data() + 256, 744);
  EXPECT_EQ(pieces, plain);
}

TEST(WordChain, ThreadsDoNotShareTheirState) {
  // Two threads descrambling at the same time each get the bytes back: the state is per thread.
  const Bytes plain = randomBytes(64 * 1024, 14);
  Bytes scrambled = plain;
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(scrambled.data(), scrambled.size());
  std::vector<Bytes> results(2, scrambled);
  std::vector<std::thread> threads;
  for (Bytes& r : results) {
    // Each thread holds a reference into results, so that vector must not grow until both are
    // joined. The reset belongs inside the thread, because one made by the main thread would not
    // reach this state.
    threads.emplace_back([&r] {
      KR_WordChain_resetDescrambler();
      for (std::size_t at = 0; at < r.size(); at += 64) KR_WordChain_descramble(r.data() + at, 64);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(results[0], plain);
  EXPECT_EQ(results[1], plain);
}

TEST(Xor8, AppliesTheKeyCyclicallyAndUndoesItself) {
  const Bytes plain = randomBytes(21, 15);
  Bytes b = plain;
  KR_Xor8_apply(b.data(), b.size(), kr::settings::kTrailerKey);
  // 21 bytes run through the 8-byte key twice and then use 5 bytes of it. The cast keeps a
  // negative key character from widening to a negative int, which could never equal a byte.
  for (std::size_t j = 0; j < b.size(); ++j) {
    ASSERT_EQ(b[j], plain[j] ^ static_cast<std::uint8_t>(kr::settings::kTrailerKey[j % 8]));
  }
  KR_Xor8_apply(b.data(), b.size(), kr::settings::kTrailerKey);
  EXPECT_EQ(b, plain);
}

}  // namespace

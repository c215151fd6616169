/*
 * Checks the three trailer forms by encoding a record, placing it at the end of a file and
 * decoding that file again. Damaged inputs start from a valid encoding: the XOR scrambling is
 * lifted, one word is replaced, the sum is either renewed or left stale, and the scrambling is put
 * back. A rejection can therefore be tied to one check, such as a size limit, the magic or the
 * sum. The last test goes through a stream instead of a byte vector and also watches the stream
 * position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "foundation/memory.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "package/bytes.h"
#include "package/cipher.h"
#include "package_fixture.h"

namespace {

using kr::package::Bytes;
using kr::package::decodeTrailer;
using kr::package::encodeTrailer;
using S = PackageSection;

// Sections not listed stay zero from the value initialisation. The client id holds its own index
// in each byte, so a shifted or shortened copy shows up in a comparison.
PackageTrailer trailerWith(std::initializer_list<std::pair<PackageSection, std::uint32_t>> sizes) {
  PackageTrailer t{};
  t.formatVersion = 7;
  t.magic = KR_PACKAGE_MAGIC_PLAIN;
  for (std::size_t i = 0; i < sizeof t.clientId; ++i) t.clientId[i] = static_cast<std::uint8_t>(i);
  for (auto [section, size] : sizes) t.sections[static_cast<std::size_t>(section)] = {100, size};
  return t;
}

// A file of `lead` zero bytes followed by the trailer.
Bytes fileWith(const Bytes& trailer, std::size_t lead) {
  Bytes f(lead, 0);
  f.insert(f.end(), trailer.begin(), trailer.end());
  return f;
}

// Changes one word of an encoded trailer in its unscrambled form, keeping or breaking the sum.
Bytes withWord(Bytes encoded, std::size_t at, std::uint32_t value, bool fixSum) {
  // XOR with the same key is its own inverse, so this call uncovers the plain words and the
  // identical call below covers them again.
  KR_Xor8_apply(encoded.data(), encoded.size(), kr::settings::kTrailerKey);
  kr::storeLe32(encoded, at, value);
  const std::size_t sumAt = encoded.size() - 4;
  // The sum covers every byte before its own four, so it has to be taken after the new word is
  // stored and before scrambling.
  if (fixSum) kr::storeLe32(encoded, sumAt, KR_Mem_byteSum(encoded.data(), sumAt));
  KR_Xor8_apply(encoded.data(), encoded.size(), kr::settings::kTrailerKey);
  return encoded;
}

// Old forms do not carry all of the input: version 7 comes back as 3 or 1 and the magic as 0,
// while the client id and section sizes survive.
TEST(Trailer, EveryFormRoundTripsIntoTheCurrentForm) {
  const PackageTrailer t = trailerWith({{S::bootImage, 5}, {S::cameraDataCompact, 9}});
  struct Case {
    TrailerForm form;
    std::uint32_t recordLength, version, magic;
  } cases[] = {
      {TrailerForm::current520, 516, 7, KR_PACKAGE_MAGIC_PLAIN},
      {TrailerForm::old320, 520, 3, 0},
      {TrailerForm::old304, 304, 1, 0},
  };
  for (const Case& c : cases) {
    const auto d = decodeTrailer(fileWith(encodeTrailer(t, c.form), 600));
    ASSERT_TRUE(d) << kr::package::trailerFormName(c.form);
    EXPECT_EQ(d->form, c.form);
    EXPECT_EQ(d->trailer.recordLength, c.recordLength);
    EXPECT_EQ(d->trailer.formatVersion, c.version);
    EXPECT_EQ(d->trailer.magic, c.magic);
    EXPECT_EQ(std::memcmp(d->trailer.clientId, t.clientId, 256), 0);
    EXPECT_EQ(kr::package::pairOf(d->trailer, S::bootImage).size, 5u);
    EXPECT_EQ(kr::package::pairOf(d->trailer, S::cameraDataCompact).size, 9u);
    for (std::uint8_t r : d->trailer.reserved) EXPECT_EQ(r, 0);
  }
}

// The length word counts the record without its sum: 520 bytes less 4 gives 516, which is also
// where the sum lies.
TEST(Trailer, OnDiskBytesAreScrambledWithTheTrailerKey) {
  Bytes encoded = encodeTrailer(trailerWith({}), TrailerForm::current520);
  KR_Xor8_apply(encoded.data(), encoded.size(), kr::settings::kTrailerKey);
  EXPECT_EQ(kr::loadLe32(encoded, 0), 516u);
  EXPECT_EQ(kr::loadLe32(encoded, 512), KR_PACKAGE_MAGIC_PLAIN);
  EXPECT_EQ(kr::loadLe32(encoded, 516), KR_Mem_byteSum(encoded.data(), 516));
}

// Limits are inclusive, so the cases sit on both sides of them: a boot image of 0x8000 passes and
// 0x8001 fails. These cases renew the sum, otherwise the sum check could reject them first and
// hide the limit.
TEST(Trailer, ChecksAndLimitsOfEachForm) {
  const Bytes current = encodeTrailer(trailerWith({}), TrailerForm::current520);
  const Bytes old320 = encodeTrailer(trailerWith({}), TrailerForm::old320);
  const Bytes old304 = encodeTrailer(trailerWith({}), TrailerForm::old304);
  struct Case {
    const char* what;
    Bytes file;
    std::optional<TrailerForm> want;
  } cases[] = {
      {"boot image of 32768", fileWith(withWord(current, 268, 0x8000, true), 0), TrailerForm::current520},
      {"boot image of 32769", fileWith(withWord(current, 268, 0x8001, true), 0), std::nullopt},
      {"another magic", fileWith(withWord(current, 512, 0x1234567A, true), 0), std::nullopt},
      {"enciphered magic", fileWith(withWord(current, 512, KR_PACKAGE_MAGIC_ENCIPHERED, true), 0),
       TrailerForm::current520},
      {"wrong sum", fileWith(withWord(current, 4, 9, false), 0), std::nullopt},
      {"wrong record length", fileWith(withWord(current, 0, 520, true), 0), std::nullopt},
      {"320: camera data of 0x522000", fileWith(withWord(old320, 300, 0x522000, true), 0),
       TrailerForm::old320},
      {"320: camera data of 0x522001", fileWith(withWord(old320, 300, 0x522001, true), 0), std::nullopt},
      {"320: voice of 0x200001", fileWith(withWord(old320, 292, 0x200001, true), 0), std::nullopt},
      {"320: radar mute of 0xC8001", fileWith(withWord(old320, 284, 0xC8001, true), 0), std::nullopt},
      {"304: boot of 0x8001", fileWith(withWord(old304, 264, 0x8001, true), 0), std::nullopt},
      {"304: camera data of 0x522000", fileWith(withWord(old304, 296, 0x522000, true), 0),
       TrailerForm::old304},
      // A 304-byte trailer at the end of a file long enough for the current form: the current
      // attempt fails its checks and the old form is found.
      {"304 at the end of a long file", fileWith(old304, 4000), TrailerForm::old304},
      {"shorter than every form", Bytes(303, 0), std::nullopt},
      {"empty", Bytes(), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto d = decodeTrailer(c.file);
    EXPECT_EQ(d.has_value(), c.want.has_value()) << c.what;
    // A mismatch in presence is already reported above; the guard keeps an empty optional from
    // being dereferenced.
    if (d && c.want) {
      EXPECT_EQ(d->form, *c.want) << c.what;
    }
  }
}

TEST(Trailer, ReadFromAStreamLeavesThePositionAndFillsTheClientBlock) {
  Bytes file = fileWith(encodeTrailer(trailerWith({{S::voiceImage, 3}}), TrailerForm::old304), 50);
  DataStream* stream = KR_Stream_openMemory(file.data(), file.size(), 0);
  ASSERT_NE(stream, nullptr);
  // An odd position away from both ends shows that the reader restores where it was, not merely
  // the start.
  ASSERT_EQ(KR_Stream_seek(stream, 17), 1);
  PackageTrailer t{};
  std::uint8_t client[256] = {};
  EXPECT_EQ(KR_Package_readTrailer(stream, &t, client), 1);
  EXPECT_EQ(KR_Stream_tell(stream), 17);
  EXPECT_EQ(t.formatVersion, 1u);
  EXPECT_EQ(client[255], 255);
  EXPECT_EQ(kr::package::pairOf(t, S::voiceImage).size, 3u);
  // The last byte belongs to the stored sum, so one flipped bit breaks the match. The open stream
  // sees the change because it reads this buffer in place, which is why file must outlive it.
  file.back() ^= 1;
  EXPECT_EQ(KR_Package_readTrailer(stream, &t, client), 0);
  KR_Stream_close(stream);
}

}  // namespace

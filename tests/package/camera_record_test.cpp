/*
 * Checks how camera fields are packed into the three words of a record and how records are turned
 * into bytes and back. Most tests build a record in the long or the short layout, pass it through
 * a conversion or a coded form, and compare words or read-back fields. The short layout loses
 * precision, so expected values are often not the input values. Extra bytes travel beside the
 * words and are checked separately.
 */
#include "package/camera_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "kr_settings.h"

namespace {

CameraFields fields(std::int32_t x, std::int32_t y, std::int32_t type, std::int32_t speed,
                    std::int32_t speed2, std::int32_t heading, std::int32_t flag, std::int32_t range) {
  return CameraFields{x, y, type, speed, speed2, heading, flag, range};
}

CameraRecord longRecord(const CameraFields& f) {
  CameraRecord r;
  KR_CameraRecord_buildLong(&r, f);
  return r;
}

CameraRecord shortRecord(const CameraFields& f) {
  CameraRecord r;
  KR_CameraRecord_buildShort(&r, f);
  return r;
}

// Uses EXPECT for each field, so one run shows all that differ and not just the first.
void expectFields(const CameraFields& want, const CameraFields& got) {
  EXPECT_EQ(want.x, got.x);
  EXPECT_EQ(want.y, got.y);
  EXPECT_EQ(want.type, got.type);
  EXPECT_EQ(want.speed, got.speed);
  EXPECT_EQ(want.speed2, got.speed2);
  EXPECT_EQ(want.heading, got.heading);
  EXPECT_EQ(want.flag, got.flag);
  EXPECT_EQ(want.range, got.range);
}

TEST(CameraRecordLayout, LongLayoutPlacesEveryFieldInItsBits) {
  const CameraRecord r = longRecord(fields(-1000, 2000, 0x55, 85, 70, 300, 1, 0xABC));
  // Bit 31 is the sign of x and the magnitude follows from bit 6. The range is split: 0xABC is
  // 2748, whose upper part 42 goes here and whose lower six bits, 60, go into w1; 42 * 64 + 60
  // gives 2748 again.
  EXPECT_EQ(r.w0, (1u << 31) | (1000u << 6) | (0xABCu >> 6));
  EXPECT_EQ(r.w1, (2000u << 6) | (0xABCu & 0x3F));
  // speed 85: tens 8 and the plus-5 bit; difference 15: tens 1 and its plus-5 bit.
  EXPECT_EQ(r.w2, (1u << 31) | (0x55u << 24) | (8u << 20) | (1u << 6) | (300u << 11) | (1u << 10) |
                      (1u << 7) | (1u << 5));
}

TEST(CameraRecordLayout, ShortLayoutPlacesEveryFieldInItsBits) {
  const CameraRecord r = shortRecord(fields(12345678, 54321, 9, 120, 100, 359, 0, 1023));
  // The speed is kept in tens, 12 for 120, and x in rounded tens, 12345678 becoming 1234568.
  EXPECT_EQ(r.w0, (12u << 28) | (9u << 21) | 1234568u);
  // The top two bits hold the difference 120 - 100 in tens. The range is halved to 511 and y
  // becomes 5432.
  EXPECT_EQ(r.w1, (2u << 30) | (511u << 20) | 5432u);
  // The heading is halved to fit one byte: 359 / 2 = 179. Bit 31, set in long records, stays
  // clear, and that tells the layouts apart.
  EXPECT_EQ(r.w2, 179u);
  EXPECT_FALSE(KR_CameraRecord_isLong(r));
}

// Field values in, field values read back: the rules of each layout, including what they lose.
TEST(CameraRecordLayout, FieldsReadBackByTheLayoutRules) {
  // Input and expected output differ where a layout drops something. If no difference is stored,
  // speed2 reads as the speed itself below 100 and as 20 less from 100 up: 90 gives 90, 110 gives
  // 90. The short layout keeps two bits of the tens of the difference, so 150 - 100 = 50 is 5
  // tens, of which 1 remains, and speed2 reads 140.
  struct Case {
    const char* what;
    bool longLayout;
    CameraFields in;
    CameraFields out;
  };
  const Case cases[] = {
      {"speed 85 and 70 keep both plus-5 bits", true, fields(1, 2, 3, 85, 70, 10, 0, 7),
       fields(1, 2, 3, 85, 70, 10, 0, 7)},
      {"no difference, speed 110 reads speed2 90", true, fields(1, 2, 3, 110, 0, 10, 0, 7),
       fields(1, 2, 3, 110, 90, 10, 0, 7)},
      {"no difference, speed 90 reads speed2 90", true, fields(1, 2, 3, 90, 0, 10, 0, 7),
       fields(1, 2, 3, 90, 90, 10, 0, 7)},
      {"difference 75 is not stored", true, fields(1, 2, 3, 150, 75, 10, 0, 7),
       fields(1, 2, 3, 150, 130, 10, 0, 7)},
      {"negative difference is not stored", true, fields(1, 2, 3, 60, 80, 10, 0, 7),
       fields(1, 2, 3, 60, 60, 10, 0, 7)},
      {"negative coordinates keep their sign", true, fields(-33554431, -5, 127, 155, 150, 511, 1, 4095),
       fields(-33554431, -5, 127, 155, 150, 511, 1, 4095)},
      {"short: x rounds half up to tens", false, fields(12345678, 1234564, 3, 60, 0, 0, 0, 0),
       fields(12345680, 1234560, 3, 60, 60, 0, 0, 0)},
      {"short: heading 359 reads 358", false, fields(0, 0, 4, 50, 30, 359, 0, 0),
       fields(0, 0, 4, 50, 30, 358, 0, 0)},
      {"short: any heading stays any heading", false, fields(0, 0, 4, 50, 0, 511, 0, 0),
       fields(0, 0, 4, 50, 50, 511, 0, 0)},
      {"short: speed loses its plus-5", false, fields(0, 0, 4, 85, 0, 0, 0, 0),
       fields(0, 0, 4, 80, 80, 0, 0, 0)},
      {"short: range is halved", false, fields(0, 0, 4, 50, 0, 0, 0, 1001),
       fields(0, 0, 4, 50, 50, 0, 0, 1000)},
      {"short: flag means type 0", false, fields(0, 0, 44, 50, 0, 0, 1, 0), fields(0, 0, 0, 50, 50, 0, 1, 0)},
      {"short: difference keeps two bits of tens", false, fields(0, 0, 4, 150, 100, 0, 0, 0),
       fields(0, 0, 4, 150, 140, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CameraRecord r = c.longLayout ? longRecord(c.in) : shortRecord(c.in);
    expectFields(c.out, KR_CameraRecord_fields(r));
  }
}

TEST(CameraRecordLayout, ConvertingBetweenLayoutsKeepsFieldsAndExtras) {
  // The values are chosen to survive the short layout: coordinates and speeds in whole tens, an
  // even range, and 511 for any heading.
  CameraRecord r = longRecord(fields(123450, 67890, 12, 60, 40, 511, 0, 300));
  r.extra[0] = 0xAB;
  r.extra[49] = 0xCD;
  KR_CameraRecord_toShort(&r);
  // 511 halves to 255, the full byte, which reads back as 511 and not as 510.
  EXPECT_EQ(r.w2, 255u);
  EXPECT_EQ(r.extra[0], 0xAB);
  EXPECT_EQ(r.extra[49], 0xCD);
  KR_CameraRecord_toLong(&r);
  EXPECT_TRUE(KR_CameraRecord_isLong(r));
  expectFields(fields(123450, 67890, 12, 60, 40, 511, 0, 300), KR_CameraRecord_fields(r));
  EXPECT_EQ(r.extra[49], 0xCD);
}

TEST(CameraRecordScramble, UnscrambleUndoesScrambleForAnyBytes) {
  std::mt19937 random(7);
  for (int i = 0; i < 1000; ++i) {
    std::array<std::uint8_t, 8> original;
    for (auto& b : original) b = static_cast<std::uint8_t>(random());
    // Both calls work in place, so the original is kept aside for the comparison.
    auto bytes = original;
    KR_CameraRecord_scramble8(bytes.data());
    KR_CameraRecord_unscramble8(bytes.data());
    ASSERT_EQ(bytes, original);
  }
}

TEST(CameraRecordScramble, ShippedSettingsGiveTheKnownBytes) {
  // The expected bytes hold for the default settings; a build with others skips the check instead
  // of failing.
  if (!kr::settings::kDefaults) GTEST_SKIP() << "known answer for the shipped record scramble";
  std::array<std::uint8_t, 8> bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  KR_CameraRecord_scramble8(bytes.data());
  const std::array<std::uint8_t, 8> want = {0xCF, 0x0D, 0x00, 0x03, 0x6A, 0x60, 0x10, 0x0E};
  EXPECT_EQ(bytes, want);
}

TEST(CameraRecordCoded, TwelveByteFormRoundTripsWithExtraBytes) {
  CameraRecord r = longRecord(fields(-400000, 3000000, 77, 100, 80, 200, 1, 2000));
  // None of these bytes is 0, so a 0 read back later can only come from clearing and not from the
  // source.
  for (std::size_t i = 0; i < kCameraExtraMax; ++i) r.extra[i] = static_cast<std::uint8_t>(i + 1);
  std::uint8_t coded[12 + 20];
  KR_CameraRecord_encodeLong(r, coded, 20);
  // Bytes 8..11 are w0 XOR w2 of the plain record.
  const std::uint32_t tail =
      coded[8] | (coded[9] << 8) | (coded[10] << 16) | (std::uint32_t{coded[11]} << 24);
  EXPECT_EQ(tail, r.w0 ^ r.w2);
  CameraRecord back;
  KR_CameraRecord_decode(coded, sizeof coded, 12, true, &back);
  EXPECT_EQ(back.w0, r.w0);
  EXPECT_EQ(back.w1, r.w1);
  EXPECT_EQ(back.w2, r.w2);
  EXPECT_EQ(0, std::memcmp(back.extra, r.extra, 20));
  // Just 20 extra bytes were coded. The source has 21 at this place, so the decoder fills the
  // unused rest with zeros.
  EXPECT_EQ(back.extra[20], 0);
}

TEST(CameraRecordCoded, NineByteFormConvertsLongRecordsToTheShortLayout) {
  const CameraRecord r = longRecord(fields(555555, 444444, 5, 70, 50, 90, 0, 64));
  std::uint8_t coded[9];
  // The long record is converted on the way out: x 555555 rounds to 555560 and y 444444 to 444440.
  // Heading and range are even and the speeds whole tens, so they come through unchanged.
  KR_CameraRecord_encodeShort(r, coded, 0);
  CameraRecord back;
  KR_CameraRecord_decode(coded, sizeof coded, 9, true, &back);
  EXPECT_FALSE(KR_CameraRecord_isLong(back));
  expectFields(fields(555560, 444440, 5, 70, 50, 90, 0, 64), KR_CameraRecord_fields(back));
}

TEST(CameraRecordCoded, ExtraBytesStopAtFifty) {
  std::uint8_t coded[70];
  for (std::size_t i = 0; i < sizeof coded; ++i) coded[i] = static_cast<std::uint8_t>(i);
  CameraRecord r;
  // There are 70 - 12 = 58 bytes after the words, but 50 are taken: bytes 12 to 61.
  KR_CameraRecord_decode(coded, sizeof coded, 12, false, &r);
  EXPECT_EQ(r.extra[0], 12);
  EXPECT_EQ(r.extra[49], 61);
  // The same record is used again, and its extra[20] held 32 from the first decode. With 32 - 12 =
  // 20 extra bytes this time, it has to be cleared.
  KR_CameraRecord_decodeRaw(coded, 32, 12, &r);
  EXPECT_EQ(r.extra[19], 31);
  EXPECT_EQ(r.extra[20], 0);
}

TEST(CameraRecordCoded, WithoutUnscrambleWordsAreTakenAsStored) {
  const std::uint8_t coded[12] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x84};
  CameraRecord r;
  KR_CameraRecord_decode(coded, 12, 12, false, &r);
  // In the coded form the first two words have their high byte first, while the third has its low
  // byte first.
  EXPECT_EQ(r.w0, 0x12345678u);
  EXPECT_EQ(r.w1, 0x9ABCDEF0u);
  EXPECT_EQ(r.w2, 0x84030201u);
  KR_CameraRecord_decodeRaw(coded, 9, 9, &r);
  // The raw form has the low byte first in all words, so the same four bytes read the other way
  // round. With a 9-byte record, w2 is byte 8 alone.
  EXPECT_EQ(r.w0, 0x78563412u);
  EXPECT_EQ(r.w2, 0x01u);
}

}  // namespace

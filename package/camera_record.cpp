#include "package/camera_record.h"

#include <algorithm>
#include <cstring>

#include "kr_settings.h"
#include "package/camera_bytes.h"

namespace {

using kr::camera::loadBe32;
using kr::camera::loadLe32;
using kr::camera::storeBe32;
using kr::camera::storeLe32;

std::uint32_t rotateLeft(std::uint32_t v, unsigned n) {
  // Shifting a 32-bit value by 32 is undefined, so the count is reduced to 0..31 and 0 is handled
  // apart.
  n &= 31u;
  return n == 0 ? v : (v << n) | (v >> (32u - n));
}

std::uint32_t rotateRight(std::uint32_t v, unsigned n) {
  n &= 31u;
  return n == 0 ? v : (v >> n) | (v << (32u - n));
}

std::uint32_t bits(std::uint32_t value, unsigned shift, std::uint32_t mask) {
  return (value >> shift) & mask;
}

// Bit 31 is the sign and bits 6 to 30 the magnitude, not two's complement. The low six bits hold
// half of the range.
std::int32_t signedMagnitude(std::uint32_t word) {
  const auto magnitude = static_cast<std::int32_t>(bits(word, 6, 0x1FFFFFFu));
  return (word >> 31) != 0 ? -magnitude : magnitude;
}

// The speed difference that a builder stores: only a positive-or-zero gap of at most 70.
std::int32_t storedDifference(const CameraFields& f) {
  // A result of 0 means that no difference is stored, and the reader then derives speed2 from
  // speed alone. Speeds 120 and 90 store 30; 50 and 130 give -80 and store 0.
  if (f.speed2 == 0) return 0;
  const std::int32_t d = f.speed - f.speed2;
  return d >= 0 && d <= 70 ? d : 0;
}

// x / 10 rounded half up, as the short layout keeps it.
std::uint32_t tenthsHalfUp(std::int32_t v) {
  // 124 gives 12 and 125 gives 13.
  const std::int32_t q = v / 10 + (v % 10 > 4 ? 1 : 0);
  return static_cast<std::uint32_t>(q);
}

std::uint32_t magnitudeOf(std::int32_t v) {
  // Negating in unsigned arithmetic avoids overflow for the lowest 32-bit value.
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

std::uint32_t u(std::int32_t v) {
  return static_cast<std::uint32_t>(v);
}

void copyExtra(const std::uint8_t* from, std::size_t length, CameraRecord* record) {
  // Clearing first leaves zeros after a short tail; anything past kCameraExtraMax is dropped.
  std::memset(record->extra, 0, sizeof record->extra);
  if (length > 0) std::memcpy(record->extra, from, std::min(length, kCameraExtraMax));
}

}  // namespace

CameraFields KR_CameraRecord_fields(const CameraRecord& r) {
  CameraFields f{};
  std::int32_t difference = 0;
  if (KR_CameraRecord_isLong(r)) {
    f.x = signedMagnitude(r.w0);
    f.y = signedMagnitude(r.w1);
    f.type = static_cast<std::int32_t>(bits(r.w2, 24, 0x7F));
    // Tens sit in four bits and bit 6 adds 5, so 85 is stored as 8 with the bit set, and 155 is
    // the highest speed.
    f.speed = static_cast<std::int32_t>(bits(r.w2, 20, 0xF) * 10 + (bits(r.w2, 6, 1) != 0 ? 5 : 0));
    f.heading = static_cast<std::int32_t>(bits(r.w2, 11, 0x1FF));
    f.flag = static_cast<std::int32_t>(bits(r.w2, 10, 1));
    // The upper six bits come from w0 and the lower six from w1: 500 is 7 and 52, as 7 * 64 + 52.
    f.range = static_cast<std::int32_t>((bits(r.w0, 0, 0x3F) << 6) | bits(r.w1, 0, 0x3F));
    difference = static_cast<std::int32_t>(bits(r.w2, 7, 7) * 10 + (bits(r.w2, 5, 1) != 0 ? 5 : 0));
  } else {
    f.x = static_cast<std::int32_t>(bits(r.w0, 0, 0x1FFFFF) * 10);
    f.y = static_cast<std::int32_t>(bits(r.w1, 0, 0xFFFFF) * 10);
    f.type = static_cast<std::int32_t>(bits(r.w0, 21, 0x7F));
    f.speed = static_cast<std::int32_t>(bits(r.w0, 28, 0xF) * 10);
    const std::uint32_t half = r.w2 & 0xFFu;
    // The byte holds half the heading, so odd values come back one lower; 180 and above read as
    // any heading.
    f.heading = half < 180 ? static_cast<std::int32_t>(2 * half) : kCameraAnyHeading;
    // The short layout has no flag bit. Its builder writes type 0 for a flagged record, so the
    // original type can't be recovered.
    f.flag = f.type == 0 ? 1 : 0;
    f.range = static_cast<std::int32_t>(bits(r.w1, 20, 0x3FF) * 2);
    difference = static_cast<std::int32_t>(bits(r.w1, 30, 3) * 10);
  }
  if (difference > 0) {
    f.speed2 = f.speed - difference;
  } else {
    // Without a stored difference, speed 80 gives speed2 80, while 120 gives 100.
    f.speed2 = f.speed < 100 ? f.speed : f.speed - 20;
  }
  return f;
}

namespace {

struct Words {
  std::uint32_t w0, w1, w2;
};

Words longWords(const CameraFields& f) {
  const std::uint32_t d = u(storedDifference(f));
  const std::uint32_t range = u(f.range);
  return {(f.x < 0 ? 1u << 31 : 0u) | ((magnitudeOf(f.x) & 0x1FFFFFFu) << 6) | ((range >> 6) & 0x3Fu),
          (f.y < 0 ? 1u << 31 : 0u) | ((magnitudeOf(f.y) & 0x1FFFFFFu) << 6) | (range & 0x3Fu),
          (1u << 31) | ((u(f.type) & 0x7Fu) << 24) | (((u(f.speed) / 10) & 0xFu) << 20) |
              (u(f.speed) % 10 != 0 ? 1u << 6 : 0u) | ((u(f.heading) & 0x1FFu) << 11) |
              ((u(f.flag) & 1u) << 10) | (((d / 10) & 7u) << 7) | (d % 10 != 0 ? 1u << 5 : 0u)};
}

Words shortWords(const CameraFields& f) {
  const std::uint32_t d = u(storedDifference(f));
  const std::uint32_t type = f.flag != 0 ? 0u : u(f.type) & 0x7Fu;
  return {(((u(f.speed) / 10) & 0xFu) << 28) | (type << 21) | (tenthsHalfUp(f.x) & 0x1FFFFFu),
          (((d / 10) & 3u) << 30) | (((u(f.range) / 2) & 0x3FFu) << 20) | (tenthsHalfUp(f.y) & 0xFFFFFu),
          f.heading == kCameraAnyHeading ? 255u : (u(f.heading) / 2) & 0xFFu};
}

void setWords(CameraRecord* r, const Words& w) {
  *r = CameraRecord{};
  r->w0 = w.w0;
  r->w1 = w.w1;
  r->w2 = w.w2;
}

}  // namespace

void KR_CameraRecord_buildLong(CameraRecord* r, const CameraFields& f) {
  setWords(r, longWords(f));
}

void KR_CameraRecord_buildShort(CameraRecord* r, const CameraFields& f) {
  setWords(r, shortWords(f));
}

void KR_CameraRecord_toLong(CameraRecord* record) {
  if (KR_CameraRecord_isLong(*record)) return;
  CameraRecord converted;
  KR_CameraRecord_buildLong(&converted, KR_CameraRecord_fields(*record));
  // The builder has zeroed the extra bytes, so they must be copied over before the record is
  // replaced.
  std::memcpy(converted.extra, record->extra, sizeof converted.extra);
  *record = converted;
}

void KR_CameraRecord_toShort(CameraRecord* record) {
  if (!KR_CameraRecord_isLong(*record)) return;
  CameraRecord converted;
  KR_CameraRecord_buildShort(&converted, KR_CameraRecord_fields(*record));
  std::memcpy(converted.extra, record->extra, sizeof converted.extra);
  *record = converted;
}

void KR_CameraRecord_scramble8(std::uint8_t bytes[8]) {
  const auto& perm = kr::settings::kRecordScramblePerm;
  const auto& mask = kr::settings::kRecordScrambleXor;
  std::uint8_t p[8];
  // A separate buffer is needed because the permutation would otherwise read bytes already
  // overwritten.
  for (std::size_t i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bytes[perm[i]] ^ mask[i]);
  storeBe32(bytes, rotateLeft(loadBe32(p), kr::settings::kRecordScrambleRot[0]));
  storeBe32(bytes + 4, rotateLeft(loadBe32(p + 4), kr::settings::kRecordScrambleRot[1]));
}

void KR_CameraRecord_unscramble8(std::uint8_t bytes[8]) {
  const auto& perm = kr::settings::kRecordScramblePerm;
  const auto& mask = kr::settings::kRecordScrambleXor;
  std::uint8_t p[8];
  // The steps of the scramble run in reverse: rotate back first, then remove the mask and return
  // each byte to the place it came from.
  storeBe32(p, rotateRight(loadBe32(bytes), kr::settings::kRecordScrambleRot[0]));
  storeBe32(p + 4, rotateRight(loadBe32(bytes + 4), kr::settings::kRecordScrambleRot[1]));
  for (std::size_t i = 0; i < 8; ++i) bytes[perm[i]] = static_cast<std::uint8_t>(p[i] ^ mask[i]);
}

namespace {

void writeScrambledWords(const Words& w, std::uint8_t* out) {
  storeBe32(out, w.w0);
  storeBe32(out + 4, w.w1);
  KR_CameraRecord_scramble8(out);
}

void writeExtra(const std::uint8_t* extra, std::uint8_t* out, std::size_t extraLength) {
  const std::size_t length = std::min(extraLength, kCameraExtraMax);
  if (length == 0) return;
  if (extra != nullptr) {
    std::memcpy(out, extra, length);
  } else {
    std::memset(out, 0, length);
  }
}

// The words in the layout of the form; a record in the other layout is converted through its
// fields (which the words alone decide).
Words inLayout(const Words& w, bool longLayout) {
  if (((w.w2 >> 31) != 0) == longLayout) return w;
  const CameraFields fields = KR_CameraRecord_fields(CameraRecord{w.w0, w.w1, w.w2, {}});
  return longLayout ? longWords(fields) : shortWords(fields);
}

void encode(const Words& words, const std::uint8_t* extra, int form, std::uint8_t* out,
            std::size_t extraLength) {
  if (form == 9) {
    const Words w = inLayout(words, false);
    writeScrambledWords(w, out);
    out[8] = static_cast<std::uint8_t>(w.w2);
    writeExtra(extra, out + 9, extraLength);
    return;
  }
  const Words w = inLayout(words, true);
  writeScrambledWords(w, out);
  storeLe32(out + 8, w.w0 ^ w.w2);
  writeExtra(extra, out + 12, extraLength);
}

}  // namespace

void KR_CameraRecord_encodeLong(const CameraRecord& record, std::uint8_t* out, std::size_t extraLength) {
  encode({record.w0, record.w1, record.w2}, record.extra, 12, out, extraLength);
}

void KR_CameraRecord_encodeShort(const CameraRecord& record, std::uint8_t* out, std::size_t extraLength) {
  encode({record.w0, record.w1, record.w2}, record.extra, 9, out, extraLength);
}

namespace kr::camera {

void decodeCodedWords(const std::uint8_t* data, int form, bool unscramble, std::uint32_t words[3]) {
  std::uint8_t scrambled[8];
  std::memcpy(scrambled, data, 8);
  if (unscramble) KR_CameraRecord_unscramble8(scrambled);
  words[0] = loadBe32(scrambled);
  words[1] = loadBe32(scrambled + 4);
  // In form 9 the single byte leaves bit 31 clear, so the record is taken as short.
  words[2] = form == 9 ? data[8] : loadLe32(data + 8);
  // This relies on words[0] being unscrambled above.
  if (form != 9 && unscramble) words[2] ^= words[0];
}

void encodeWords(const std::uint32_t words[3], const std::uint8_t* extra, int form, std::uint8_t* out,
                 std::size_t extraLength) {
  encode({words[0], words[1], words[2]}, extra, form, out, extraLength);
}

void decodeRawWords(const std::uint8_t* data, int form, std::uint32_t words[3]) {
  // Raw words are little-endian, whereas the first two coded words are big-endian.
  words[0] = loadLe32(data);
  words[1] = loadLe32(data + 4);
  words[2] = form == 9 ? data[8] : loadLe32(data + 8);
}

}  // namespace kr::camera

void KR_CameraRecord_decode(const std::uint8_t* data, std::size_t recordSize, int form, bool unscramble,
                            CameraRecord* record) {
  const std::size_t width = form == 9 ? 9 : 12;
  std::uint32_t words[3];
  kr::camera::decodeCodedWords(data, form, unscramble, words);
  *record = CameraRecord{words[0], words[1], words[2], {}};
  // What follows the form is extra data: a 16-byte record in form 12 has 4 such bytes. The
  // comparison keeps the unsigned subtraction from wrapping.
  copyExtra(data + width, recordSize > width ? recordSize - width : 0, record);
}

void KR_CameraRecord_decodeRaw(const std::uint8_t* data, std::size_t recordSize, int form,
                               CameraRecord* record) {
  const std::size_t width = form == 9 ? 9 : 12;
  std::uint32_t words[3];
  kr::camera::decodeRawWords(data, form, words);
  *record = CameraRecord{words[0], words[1], words[2], {}};
  copyExtra(data + width, recordSize > width ? recordSize - width : 0, record);
}

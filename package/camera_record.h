// CameraRecord: one fixed point (speed camera and the like) as the devices store it.
//
// Three 32-bit words carry the fields in one of two bit layouts, chosen by bit 31 of w2 (set:
// the long layout, clear: the short layout); up to 50 extra bytes travel with the record
// unchanged. Plain blobs and packs store records coded (12-byte or 9-byte form, both starting
// with the 8-byte record scramble of the build settings); compact ones store them raw.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kCameraExtraMax = 50;
inline constexpr int kCameraAnyHeading = 511;

struct CameraRecord {
  std::uint32_t w0;
  std::uint32_t w1;
  std::uint32_t w2;
  std::uint8_t extra[kCameraExtraMax];
};

// The fields of a record, independent of its layout.
struct CameraFields {
  std::int32_t x;
  std::int32_t y;        // the sort key
  std::int32_t type;     // 0..127
  std::int32_t speed;    // a multiple of 5 up to 155
  std::int32_t speed2;   // stored as a difference from speed
  std::int32_t heading;  // 0..511, 511 = any heading
  std::int32_t flag;     // 0/1
  std::int32_t range;    // 0..4095
};

inline bool KR_CameraRecord_isLong(const CameraRecord& record) {
  return (record.w2 >> 31) != 0;
}

// y alone, for sorting.
inline std::int32_t KR_CameraRecord_y(std::uint32_t w1, std::uint32_t w2) {
  if ((w2 >> 31) != 0) {
    const auto magnitude = static_cast<std::int32_t>((w1 >> 6) & 0x1FFFFFFu);
    return (w1 >> 31) != 0 ? -magnitude : magnitude;
  }
  return static_cast<std::int32_t>(w1 & 0xFFFFFu) * 10;
}

inline std::int32_t KR_CameraRecord_type(std::uint32_t w0, std::uint32_t w2) {
  return static_cast<std::int32_t>((w2 >> 31) != 0 ? (w2 >> 24) & 0x7Fu : (w0 >> 21) & 0x7Fu);
}

CameraFields KR_CameraRecord_fields(const CameraRecord& record);
// Both builders clear the words and the extra bytes first.
void KR_CameraRecord_buildLong(CameraRecord* record, const CameraFields& fields);
void KR_CameraRecord_buildShort(CameraRecord* record, const CameraFields& fields);
// Re-lays a record in the other layout from its fields; the extra bytes stay. A record that is
// already in the wanted layout is left alone.
void KR_CameraRecord_toLong(CameraRecord* record);
void KR_CameraRecord_toShort(CameraRecord* record);

// The reversible 8-byte transform of w0 and w1 (written big-endian), in place.
void KR_CameraRecord_scramble8(std::uint8_t bytes[8]);
void KR_CameraRecord_unscramble8(std::uint8_t bytes[8]);

// Coded forms: `out` receives 12 (or 9) bytes followed by `extraLength` extra bytes
// (at most kCameraExtraMax). The record is converted to the form's layout on the way.
void KR_CameraRecord_encodeLong(const CameraRecord& record, std::uint8_t* out, std::size_t extraLength);
void KR_CameraRecord_encodeShort(const CameraRecord& record, std::uint8_t* out, std::size_t extraLength);

// Decodes one coded record of `recordSize` bytes in form 9 or 12; `unscramble` undoes the
// record scramble. `recordSize` must be at least the form. Extra bytes beyond the form (at
// most kCameraExtraMax) are copied; the rest of `extra` is zero.
void KR_CameraRecord_decode(const std::uint8_t* data, std::size_t recordSize, int form, bool unscramble,
                            CameraRecord* record);
// Decodes one raw (uncoded) record: w0, w1 little-endian, w2 the byte at 8 (form 9) or the
// little-endian word at 8 (form 12), then the extra bytes.
void KR_CameraRecord_decodeRaw(const std::uint8_t* data, std::size_t recordSize, int form,
                               CameraRecord* record);

namespace kr::camera {

// The three words alone of a coded or raw record, for readers that keep no extra bytes.
void decodeCodedWords(const std::uint8_t* data, int form, bool unscramble, std::uint32_t words[3]);
void decodeRawWords(const std::uint8_t* data, int form, std::uint32_t words[3]);

// KR_CameraRecord_encodeShort (form 9) or _encodeLong (form 12) of the record made of the three
// words and `extra` (kCameraExtraMax bytes, or null for none), for writers that keep records as
// words: no whole record is put together.
void encodeWords(const std::uint32_t words[3], const std::uint8_t* extra, int form, std::uint8_t* out,
                 std::size_t extraLength);

}  // namespace kr::camera

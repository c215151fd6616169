/*
 * Converts program-table records between their 756-byte stored form and the ProgramEntry struct.
 * Decoding copies the stored bytes over the front of a complete default record and reads the
 * fields from the result, so a short entry still yields a value for every field. The tables kWords
 * and kMasks hold the places of most fields, and both directions walk them, which keeps decoding
 * and encoding in step. The two memory-only fields, image and imageScrambled, are reset on
 * decoding and stored as 0. The functions keep no state between calls.
 */
#include "package/program_entry.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"

namespace kr::package {
namespace {

// Byte places of the record's fields.
constexpr std::size_t kImagePointerAt = 12;
constexpr std::size_t kLayoutKindAt = 28;
constexpr std::size_t kPlainCameraDataAt = 56;
constexpr std::size_t kRegionFlagOffAt = 64;
constexpr std::size_t kNamedVoiceAt = 68;
constexpr std::size_t kUnusedAt = 80;
constexpr std::size_t kImageScrambledAt = 216;
constexpr std::size_t kHasRadarMuteAt = 220;
constexpr std::size_t kMasksAt = 221;  // province flags and the masks up to the tool URL
constexpr std::size_t kToolUrlAt = 556;
constexpr std::size_t kLastMaskAt = 656;

// N comes from the field's own array type, so the copied length follows the struct and cannot
// drift from it.
template <std::size_t N>
void copyOut(const ProgramEntryBytes& b, std::size_t at, std::uint8_t (&field)[N]) {
  std::memcpy(field, b.data() + at, N);
}

template <std::size_t N>
void copyIn(ProgramEntryBytes& b, std::size_t at, const std::uint8_t (&field)[N]) {
  std::memcpy(b.data() + at, field, N);
}

// The words at 0..79 in record order, so that decoding and encoding share one list.
std::uint32_t ProgramEntry::*const kWords[] = {
    &ProgramEntry::modelCode,       &ProgramEntry::imageOffset,
    &ProgramEntry::imageSize,       nullptr,
    &ProgramEntry::serverSize,      &ProgramEntry::alternateVoice,
    &ProgramEntry::modelVariant,    &ProgramEntry::layoutKind,
    &ProgramEntry::voiceSetC,       &ProgramEntry::readyCameraData,
    &ProgramEntry::fixedLayout,     &ProgramEntry::trackSize,
    &ProgramEntry::feature29,       &ProgramEntry::displayType,
    &ProgramEntry::plainCameraData, &ProgramEntry::voiceTableForm,
    &ProgramEntry::regionFlagOff,   &ProgramEntry::namedVoice,
    &ProgramEntry::noVoice,         &ProgramEntry::modelNumber,
};
// A word's index times 4 is its byte place, so the list must have 20 slots (20 * 4 = 80). The null
// slot at index 3 stands for the image pointer at byte 12; dropping it would shift every later
// word.
static_assert(sizeof kWords / sizeof kWords[0] * 4 == kUnusedAt);

// The masks from 221 to 555 and the last one at 656, in record order.
struct MaskField {
  std::size_t at;
  std::size_t size;
  std::uint8_t* (*field)(ProgramEntry&);
};
const MaskField kMasks[] = {
    {221, 34, [](ProgramEntry& e) { return e.provinceFlags; }},
    {255, 16, [](ProgramEntry& e) { return e.typeMask; }},
    {271, 50, [](ProgramEntry& e) { return e.voiceMask10000; }},
    {321, 10, [](ProgramEntry& e) { return e.voiceMask20000; }},
    {331, 100, [](ProgramEntry& e) { return e.voiceMask30000; }},
    {431, 100, [](ProgramEntry& e) { return e.voiceMask40000; }},
    {531, 25, [](ProgramEntry& e) { return e.voiceMask800; }},
    {656, 100, [](ProgramEntry& e) { return e.voiceMask50000; }},
};

}  // namespace

ProgramEntryBytes defaultProgramEntryBytes() {
  ProgramEntryBytes b{};
  kr::storeLe32(b, kLayoutKindAt, 2);
  kr::storeLe32(b, kPlainCameraDataAt, 1);
  kr::storeLe32(b, kRegionFlagOffAt, 1);
  kr::storeLe32(b, kNamedVoiceAt, 1);
  b[kHasRadarMuteAt] = 1;
  // The two fills stop short of bytes 556 to 655, which stay zero, so the default tool URL is
  // empty.
  std::fill(b.begin() + kMasksAt, b.begin() + kToolUrlAt, std::uint8_t{0xFF});
  std::fill(b.begin() + kLastMaskAt, b.end(), std::uint8_t{0xFF});
  return b;
}

ProgramEntry decodeProgramEntry(std::span<const std::uint8_t> stored) {
  ProgramEntryBytes b = defaultProgramEntryBytes();
  // A 220-byte entry replaces bytes 0 to 219 only; hasRadarMute at 220 and the masks after it keep
  // their defaults.
  std::copy_n(stored.begin(), std::min(stored.size(), b.size()), b.begin());
  ProgramEntry e{};
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (kWords[i] != nullptr) e.*kWords[i] = kr::loadLe32(b, 4 * i);
  }
  e.image = nullptr;
  copyOut(b, kUnusedAt, e.unused80);
  e.imageScrambled = 0;
  e.hasRadarMute = b[kHasRadarMuteAt];
  for (const MaskField& m : kMasks) std::memcpy(m.field(e), b.data() + m.at, m.size);
  std::memcpy(e.toolPackageUrl, b.data() + kToolUrlAt, sizeof e.toolPackageUrl);
  // A stored URL that fills all 100 bytes loses its last character here.
  e.toolPackageUrl[sizeof e.toolPackageUrl - 1] = '\0';
  return e;
}

ProgramEntryBytes encodeProgramEntry(const ProgramEntry& entry) {
  ProgramEntryBytes b{};
  // The accessors in kMasks take a non-const entry, hence the copy. It is shallow: the image
  // pointer is shared, and nothing here frees it.
  ProgramEntry e = entry;
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (kWords[i] != nullptr) kr::storeLe32(b, 4 * i, e.*kWords[i]);
  }
  kr::storeLe32(b, kImagePointerAt, 0);
  copyIn(b, kUnusedAt, e.unused80);
  kr::storeLe32(b, kImageScrambledAt, 0);
  b[kHasRadarMuteAt] = e.hasRadarMute;
  for (const MaskField& m : kMasks) std::memcpy(b.data() + m.at, m.field(e), m.size);
  std::memcpy(b.data() + kToolUrlAt, e.toolPackageUrl, sizeof e.toolPackageUrl);
  return b;
}

// The cast to an unsigned byte keeps characters above 0x7F from spreading sign bits into the
// higher bytes. "AB" gives 0x4241, and characters after the fourth are ignored.
std::uint32_t modelCodeWord(std::string_view text) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) {
    w |= std::uint32_t{static_cast<std::uint8_t>(text[i])} << (8 * i);
  }
  return w;
}

std::string modelCodeText(std::uint32_t word) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(word >> (8 * i));
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace kr::package

// Overwrites the image pointer without freeing it, so an entry that owns an image must have it
// released first.
void KR_ProgramEntry_setDefaults(ProgramEntry* entry) {
  if (entry == nullptr) return;
  const kr::package::ProgramEntryBytes defaults = kr::package::defaultProgramEntryBytes();
  *entry = kr::package::decodeProgramEntry(defaults);
}

#include "package/trailer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/bytes.h"
#include "package/cipher.h"

namespace kr::package {
namespace {

constexpr std::string_view kSectionNames[KR_SECTION_COUNT] = {
    "bootImage",       "programTable",      "radarMute",          "voiceImage",   "cameraDataCompact",
    "toolCopyHid",     "voiceImageAlt",     "provincePacks",      "unreadVoice1", "unreadVoice2",
    "voiceImageC",     "voiceImageCAlt",    "cameraDataReady",    "displayData1", "voiceTableAlt",
    "cameraDataPlain", "voiceTable",        "provincePacksPlain", "namedVoices",  "toolCopyDisk",
    "countryPacks",    "countryPacksPlain", "displayData2",       "displayData3", "unreadCamera",
    "displayData4",    "resourceTable",     "provinceMap",
};

constexpr std::size_t kClientAt = 8;
constexpr std::size_t kPairsAt = 264;
constexpr std::size_t kReservedAt = 488;
constexpr std::size_t kMagicAt = 512;
constexpr std::size_t kChecksumAt = 516;
// Where the client block and the five pairs lie in the 304-byte form.
constexpr std::size_t kOld304ClientAt = 4;
constexpr std::size_t kOld304PairsAt = 260;

using Bytes520 = std::array<std::uint8_t, KR_TRAILER_SIZE>;

PackageTrailer fromBytes(const Bytes520& b) {
  PackageTrailer t{};
  t.recordLength = kr::loadLe32(b, 0);
  t.formatVersion = kr::loadLe32(b, 4);
  std::memcpy(t.clientId, b.data() + kClientAt, sizeof t.clientId);
  for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
    t.sections[i] = {kr::loadLe32(b, kPairsAt + 8 * i), kr::loadLe32(b, kPairsAt + 8 * i + 4)};
  }
  std::memcpy(t.reserved, b.data() + kReservedAt, sizeof t.reserved);
  t.magic = kr::loadLe32(b, kMagicAt);
  t.checksum = kr::loadLe32(b, kChecksumAt);
  return t;
}

Bytes520 toBytes(const PackageTrailer& t) {
  Bytes520 b{};
  kr::storeLe32(b, 0, t.recordLength);
  kr::storeLe32(b, 4, t.formatVersion);
  std::memcpy(b.data() + kClientAt, t.clientId, sizeof t.clientId);
  for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
    kr::storeLe32(b, kPairsAt + 8 * i, t.sections[i].offset);
    kr::storeLe32(b, kPairsAt + 8 * i + 4, t.sections[i].size);
  }
  std::memcpy(b.data() + kReservedAt, t.reserved, sizeof t.reserved);
  kr::storeLe32(b, kMagicAt, t.magic);
  kr::storeLe32(b, kChecksumAt, t.checksum);
  return b;
}

// The last `size` bytes of the tail, unscrambled; empty when the file is shorter.
std::vector<std::uint8_t> unscrambledTail(std::span<const std::uint8_t> tail, std::size_t size) {
  if (tail.size() < size) return {};
  std::vector<std::uint8_t> b(tail.end() - static_cast<std::ptrdiff_t>(size), tail.end());
  KR_Xor8_apply(b.data(), b.size(), settings::kTrailerKey);
  return b;
}

bool checksumHolds(const std::vector<std::uint8_t>& b, std::size_t sumAt) {
  return kr::loadLe32(b, 0) == sumAt && KR_Mem_byteSum(b.data(), sumAt) == kr::loadLe32(b, sumAt);
}

// The older forms also limit the sizes of four of their five sections.
bool oldSizesFit(const PackageTrailer& t) {
  return pairOf(t, PackageSection::bootImage).size <= KR_BOOT_SIZE_LIMIT &&
         pairOf(t, PackageSection::radarMute).size <= KR_OLD_RADAR_MUTE_LIMIT &&
         pairOf(t, PackageSection::voiceImage).size <= KR_OLD_VOICE_LIMIT &&
         pairOf(t, PackageSection::cameraDataCompact).size <= KR_OLD_CAMERA_LIMIT;
}

std::optional<PackageTrailer> tryCurrent(std::span<const std::uint8_t> tail) {
  const std::vector<std::uint8_t> b = unscrambledTail(tail, KR_TRAILER_SIZE);
  if (b.empty()) return std::nullopt;
  const std::uint32_t magic = kr::loadLe32(b, kMagicAt);
  if (magic != KR_PACKAGE_MAGIC_PLAIN && magic != KR_PACKAGE_MAGIC_ENCIPHERED) return std::nullopt;
  if (!checksumHolds(b, kChecksumAt)) return std::nullopt;
  Bytes520 full{};
  std::copy(b.begin(), b.end(), full.begin());
  PackageTrailer t = fromBytes(full);
  if (pairOf(t, PackageSection::bootImage).size > KR_BOOT_SIZE_LIMIT) return std::nullopt;
  return t;
}

std::optional<PackageTrailer> try320(std::span<const std::uint8_t> tail) {
  const std::vector<std::uint8_t> b = unscrambledTail(tail, KR_TRAILER_320_SIZE);
  if (b.empty() || !checksumHolds(b, KR_TRAILER_320_SIZE - 4)) return std::nullopt;
  Bytes520 full{};
  std::copy_n(b.begin(), kPairsAt + 8 * KR_OLD_FORM_SECTION_COUNT, full.begin());
  kr::storeLe32(full, 0, KR_TRAILER_SIZE);
  kr::storeLe32(full, 4, 3);
  PackageTrailer t = fromBytes(full);
  t.checksum = kr::loadLe32(b, KR_TRAILER_320_SIZE - 4);
  if (!oldSizesFit(t)) return std::nullopt;
  return t;
}

std::optional<PackageTrailer> try304(std::span<const std::uint8_t> tail) {
  const std::vector<std::uint8_t> b = unscrambledTail(tail, KR_TRAILER_304_SIZE);
  if (b.empty() || !checksumHolds(b, KR_TRAILER_304_SIZE - 4)) return std::nullopt;
  Bytes520 full{};
  kr::storeLe32(full, 0, KR_TRAILER_304_SIZE);
  kr::storeLe32(full, 4, 1);
  std::copy_n(b.begin() + kOld304ClientAt, 256, full.begin() + kClientAt);
  std::copy_n(b.begin() + kOld304PairsAt, 8 * KR_OLD_FORM_SECTION_COUNT, full.begin() + kPairsAt);
  PackageTrailer t = fromBytes(full);
  t.checksum = kr::loadLe32(b, KR_TRAILER_304_SIZE - 4);
  if (!oldSizesFit(t)) return std::nullopt;
  return t;
}

}  // namespace

std::size_t trailerFormSize(TrailerForm form) {
  switch (form) {
    case TrailerForm::old320:
      return KR_TRAILER_320_SIZE;
    case TrailerForm::old304:
      return KR_TRAILER_304_SIZE;
    case TrailerForm::current520:
      break;
  }
  return KR_TRAILER_SIZE;
}

std::string_view trailerFormName(TrailerForm form) {
  switch (form) {
    case TrailerForm::old320:
      return "320";
    case TrailerForm::old304:
      return "304";
    case TrailerForm::current520:
      break;
  }
  return "520";
}

std::string_view sectionName(PackageSection section) {
  return kSectionNames[static_cast<std::size_t>(section)];
}

std::optional<PackageSection> sectionByName(std::string_view name) {
  for (std::size_t i = 0; i < KR_SECTION_COUNT; ++i) {
    if (kSectionNames[i] == name) return static_cast<PackageSection>(i);
  }
  return std::nullopt;
}

std::optional<DecodedTrailer> decodeTrailer(std::span<const std::uint8_t> tail) {
  if (auto t = tryCurrent(tail)) return DecodedTrailer{*t, TrailerForm::current520};
  if (auto t = try320(tail)) return DecodedTrailer{*t, TrailerForm::old320};
  if (auto t = try304(tail)) return DecodedTrailer{*t, TrailerForm::old304};
  return std::nullopt;
}

std::vector<std::uint8_t> encodeTrailer(const PackageTrailer& trailer, TrailerForm form) {
  const Bytes520 full = toBytes(trailer);
  std::vector<std::uint8_t> b(trailerFormSize(form), 0);
  const std::size_t sumAt = b.size() - 4;
  const std::size_t oldPairs = 8 * KR_OLD_FORM_SECTION_COUNT;
  switch (form) {
    case TrailerForm::current520:
      std::copy(full.begin(), full.end(), b.begin());
      break;
    case TrailerForm::old320:
      std::copy_n(full.begin() + kClientAt, 256, b.begin() + kClientAt);
      std::copy_n(full.begin() + kPairsAt, oldPairs, b.begin() + kPairsAt);
      break;
    case TrailerForm::old304:
      std::copy_n(full.begin() + kClientAt, 256, b.begin() + kOld304ClientAt);
      std::copy_n(full.begin() + kPairsAt, oldPairs, b.begin() + kOld304PairsAt);
      break;
  }
  kr::storeLe32(b, 0, static_cast<std::uint32_t>(sumAt));
  kr::storeLe32(b, sumAt, KR_Mem_byteSum(b.data(), sumAt));
  KR_Xor8_apply(b.data(), b.size(), settings::kTrailerKey);
  return b;
}

}  // namespace kr::package

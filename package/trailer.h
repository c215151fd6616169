// PackageTrailer: the directory at the end of a package. Three forms exist on disk (520, 320
// and 304 bytes, each XOR-scrambled with the trailer key); in memory every form is held as the
// 520-byte current form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Sections in the order of their (offset, size) pairs in the trailer.
enum class PackageSection : std::uint8_t {
  bootImage,
  programTable,
  radarMute,
  voiceImage,
  cameraDataCompact,
  toolCopyHid,
  voiceImageAlt,
  provincePacks,
  unreadVoice1,
  unreadVoice2,
  voiceImageC,
  voiceImageCAlt,
  cameraDataReady,
  displayData1,
  voiceTableAlt,
  cameraDataPlain,
  voiceTable,
  provincePacksPlain,
  namedVoices,
  toolCopyDisk,
  countryPacks,
  countryPacksPlain,
  displayData2,
  displayData3,
  unreadCamera,
  displayData4,
  resourceTable,
  provinceMap,
};
inline constexpr std::size_t KR_SECTION_COUNT = 28;
// Older trailer forms carry only the first five pairs.
inline constexpr std::size_t KR_OLD_FORM_SECTION_COUNT = 5;

struct SectionPair {
  std::uint32_t offset;
  std::uint32_t size;
};

struct PackageTrailer {
  std::uint32_t recordLength;
  std::uint32_t formatVersion;
  std::uint8_t clientId[256];
  SectionPair sections[KR_SECTION_COUNT];
  std::uint8_t reserved[24];
  std::uint32_t magic;
  std::uint32_t checksum;
};

enum class TrailerForm : std::uint8_t { current520, old320, old304 };

// The trailer's magic; the same word also marks extended program tables, the current named-voice
// form and resource tables.
inline constexpr std::uint32_t KR_PACKAGE_MAGIC_PLAIN = 0x12345678u;
inline constexpr std::uint32_t KR_PACKAGE_MAGIC_ENCIPHERED = 0x12345679u;

inline constexpr std::size_t KR_TRAILER_SIZE = 520;
inline constexpr std::size_t KR_TRAILER_320_SIZE = 320;
inline constexpr std::size_t KR_TRAILER_304_SIZE = 304;
inline constexpr std::uint32_t KR_BOOT_SIZE_LIMIT = 0x8000;
inline constexpr std::uint32_t KR_OLD_RADAR_MUTE_LIMIT = 0xC8000;
inline constexpr std::uint32_t KR_OLD_VOICE_LIMIT = 0x200000;
inline constexpr std::uint32_t KR_OLD_CAMERA_LIMIT = 0x522000;

namespace kr::package {

std::size_t trailerFormSize(TrailerForm form);
std::string_view trailerFormName(TrailerForm form);
// Name of a section as the package's members call it ("bootImage", "programTable" ...).
std::string_view sectionName(PackageSection section);
std::optional<PackageSection> sectionByName(std::string_view name);
inline SectionPair pairOf(const PackageTrailer& trailer, PackageSection section) {
  return trailer.sections[static_cast<std::size_t>(section)];
}

// The file's trailer: tries the current form, then the 320- and 304-byte forms, on the last bytes
// of `tail` (the end of the file; at least the last 520 bytes when the file has them). The
// result is in the 520-byte form; nothing when no form passes its checks.
struct DecodedTrailer {
  PackageTrailer trailer;
  TrailerForm form;
};
std::optional<DecodedTrailer> decodeTrailer(std::span<const std::uint8_t> tail);

// The on-disk bytes of `trailer` in the given form: fields laid out, record length and checksum
// filled in for the form, scrambled with the trailer key. Older forms take only the five old
// pairs and the client block.
std::vector<std::uint8_t> encodeTrailer(const PackageTrailer& trailer, TrailerForm form);

}  // namespace kr::package

// The package builder: turns a description of a package's contents into the bytes of a .dkr
// file, in any trailer form, plain or enciphered. It is the exact inverse of opening: what it
// builds opens to the same contents, and what the format cannot carry is refused with a
// message instead of being built wrong.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "package/program_entry.h"
#include "package/trailer.h"

namespace kr::package {

using Bytes = std::vector<std::uint8_t>;

// A blob section. Plain bytes are scrambled (for the scrambled sections) and enciphered (for
// the TEA sections of an enciphered package) by the builder; `stored` bytes go into the file
// exactly as given, for content that was made elsewhere or deliberately damaged.
struct BlobContent {
  Bytes bytes;
  bool stored = false;
};

struct ProgramEntryContent {
  ProgramEntry fields;  // image, imageOffset, imageSize are filled in by the builder
  Bytes image;          // plain; scrambled by the builder unless imageStored
  bool imageStored = false;
};

struct ProgramTableContent {
  bool extendedHeader = false;
  // 0: entries of the header's own size (16 bytes plain, 220 extended). Otherwise a run of
  // header-sized entries is followed by entries of this many bytes.
  std::uint32_t entrySize = 0;
  std::vector<ProgramEntryContent> entries;
};

struct ProvinceItemContent {
  std::string name;  // 8-bit text as stored (at most 49 bytes)
  Bytes records;     // plain records; a whole number of the list's record size
};

struct ProvinceListContent {
  std::uint32_t dataDate = 0;
  std::uint32_t recordSize = 12;  // fixed 12 for the compact list
  std::vector<ProvinceItemContent> items;
};

struct CountryItemContent {
  std::string name1, name2, name3;
  std::uint32_t kind = 0;
  Bytes records;
};

struct CountryListContent {
  std::uint32_t dataDate = 0;
  std::uint32_t recordSize = 16;
  std::vector<CountryItemContent> items;
};

struct NamedVoiceContent {
  std::string name1, name2;
  std::uint8_t kind = 0;
  Bytes data;
};

struct NamedVoicesContent {
  bool oldForm = false;  // one voice for everything: the section is the data of items[0]
  std::vector<NamedVoiceContent> items;
};

struct PackageContent {
  TrailerForm form = TrailerForm::current520;
  std::uint32_t formatVersion = 5;
  std::array<std::uint8_t, 256> clientId{};
  bool enciphered = false;                      // magic 0x12345679 (current form only)
  std::map<PackageSection, BlobContent> blobs;  // also raw bytes for a parsed section
  std::optional<ProgramTableContent> programTable;
  std::optional<ProvinceListContent> provincePacks;
  std::optional<ProvinceListContent> provincePacksPlain;
  std::optional<CountryListContent> countryPacks;
  std::optional<CountryListContent> countryPacksPlain;
  std::optional<NamedVoicesContent> namedVoices;
  std::optional<std::vector<Bytes>> resourceBlocks;
};

struct BuildResult {
  Bytes bytes;        // the whole package file
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

BuildResult buildPackage(const PackageContent& content);

// A program entry with every default and the given model code and layout kind.
ProgramEntry programEntryWith(std::string_view modelCode, std::uint32_t layoutKind);

}  // namespace kr::package

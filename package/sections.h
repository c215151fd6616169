// The inner layouts of the package sections that are parsed when a package is opened: the
// program table, the province and country lists, the named voices and the resource table.
//
// Each parser takes the section as it lies in the package and fills one member. Every count,
// offset and size is checked against what the section (tables) or the file (images and voice
// data that the tables point to) really hold before anything is allocated; a damaged section
// leaves its member empty and says why.
#pragma once

#include <cstdint>
#include <span>

#include "package/cipher.h"
#include "package/package.h"
#include "package/source.h"
#include "package/trailer.h"

namespace kr::package {

class TeaWorkers;

enum class SectionOutcome : std::uint8_t { absent, read, dropped };

struct SectionStatus {
  SectionOutcome outcome = SectionOutcome::absent;
  const char* reason = "";  // why it is absent or dropped, or a note on what was read
};

inline constexpr std::size_t KR_PROVINCE_HEADER_SIZE = 54;
inline constexpr std::size_t KR_COUNTRY_HEADER_SIZE = 208;
inline constexpr std::size_t KR_NAMED_VOICE_ITEM_SIZE = 209;
inline constexpr std::size_t KR_COMPACT_RECORD_SIZE = 12;
inline constexpr std::size_t KR_EXTENDED_HEADER_SIZE = 60;
inline constexpr std::size_t KR_EXTENDED_ENTRY_SIZE = 220;
inline constexpr std::size_t KR_PLAIN_ENTRY_SIZE = 16;
inline constexpr std::uint32_t KR_RESOURCE_TABLE_MAX = 20;

// Appends one ProgramEntry per table entry to `entries`, each with its image read from the
// file (at the section offset plus the entry's image offset).
SectionStatus readProgramTable(ByteSource& file, SectionPair pair, ObjectList* entries);

// `section` holds the list's bytes after the whole-section decipher step. `itemKey`, when given,
// deciphers each item's records of the plain province list once more.
SectionStatus parseProvinceList(std::span<const std::uint8_t> section, ProvinceList* list);
SectionStatus parseProvinceListPlain(std::span<const std::uint8_t> section, const TeaKey* itemKey,
                                     ProvinceList* list);
// The same with the items' records deciphered by `itemWorkers` (with their key); all of them
// are deciphered when it returns.
SectionStatus parseProvinceListPlain(std::span<const std::uint8_t> section, TeaWorkers& itemWorkers,
                                     ProvinceList* list);
SectionStatus parseCountryList(std::span<const std::uint8_t> section, CountryList* list);

// Appends the named voices to `voices`; each item's data is read from the file.
SectionStatus readNamedVoices(ByteSource& file, SectionPair pair, ObjectList* voices);

// Read when the table's header and every sub-block it names lie inside the section; the bytes
// themselves stay as they are.
SectionStatus checkResourceTable(std::span<const std::uint8_t> section);

void freeProvinceList(ProvinceList* list);
void freeCountryList(CountryList* list);
// Element destroyers for the package's two pointer lists.
void freeProgramEntry(void* entry);
void freeNamedVoice(void* voice);

}  // namespace kr::package

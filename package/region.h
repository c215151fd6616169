// Region data: the fixed table of 34 provinces, the name test that ties package items to
// provinces and countries, a device model's allow masks, the per-province size estimate of the
// province window, and the builders that turn a package's camera sections and packs into the
// one block of fixed-point data that a device receives.
//
// Scrambled flag: a result's flag always says whether its bytes are word-chain scrambled. The
// compact writer scrambles its output, so every compact result is marked scrambled; the plain
// ones never are. Disk writers descramble marked blocks, HID devices descramble them
// themselves, so every device ends up with plain data.
#pragma once

#include <cstdint>
#include <string_view>

#include "package/package.h"
#include "package/program_entry.h"

struct CameraDataSet;

struct ProvinceInfo {
  char chineseName[20];  // GBK
  char pinyinName[20];
};

// The province table in province-number order (the index of provinceFlags).
extern const ProvinceInfo kProvinceTable[KR_PROVINCE_COUNT];

// A block of data made for one device. built = 1: a new block that the caller releases with
// KR_BuiltData_release; built = 0: the package's own bytes, which must not be freed.
struct BuiltData {
  std::uint8_t* data;
  std::uint32_t size;
  std::uint32_t scrambled;
  std::uint32_t built;
};

// Frees the block when it is the caller's and empties the record. Null is ignored.
void KR_BuiltData_release(BuiltData* result);

// Equal ignoring case, or one containing the other, directly or after converting either side
// from UTF-8 to the ANSI code page. Null or empty texts never match.
int KR_Region_nameMatches(const char* a, const char* b);

// Bit `type` of the entry's typeMask. A null entry allows everything.
int KR_Region_typeAllowed(const ProgramEntry* entry, int type);
int KR_Region_voiceIdAllowed(const ProgramEntry* entry, std::uint16_t id);
// Every byte of typeMask and of the 10000, 20000, 30000 and 40000 voice masks is 0xFF (the masks
// of 800..999 and 50000.. are not looked at). A null entry counts as open.
int KR_Region_allMasksOpen(const ProgramEntry* entry);

// The index of the list item that stands for province `province`, or -1.
int KR_Region_findProvince(const ProvinceList* list, int province);
// The first item with name 2, name 3 or name 1 equal to `name` ignoring case, or -1.
int KR_Region_findCountry(const CountryList* list, const char* name);

// sizes[i] = bytes that province i's data takes on the device: 9 per record plus 8 per record
// with extra bytes. Items are taken in province-table order; a missing item gives 0. 1 on success.
int KR_Region_estimateProvinceSizes(const UpdatePackage* package, int plain, const ProgramEntry* entry,
                                    std::uint32_t sizes[KR_PROVINCE_COUNT]);

// The builders fill `result` and return 1, or leave it empty and return 0 when nothing could be
// made. `provinceFlags` (34 bytes, non-zero = chosen) and the country names may be null where
// the mixed builders allow it.
int KR_Region_buildCompactProvinces(const UpdatePackage* package, const ProgramEntry* entry,
                                    const std::uint8_t* provinceFlags, BuiltData* result);
int KR_Region_buildPlainProvinces(const UpdatePackage* package, const ProgramEntry* entry,
                                  const std::uint8_t* provinceFlags, BuiltData* result);
int KR_Region_buildCompactCountries(const UpdatePackage* package, const ProgramEntry* entry,
                                    const char* const* countryNames, std::uint32_t countryCount,
                                    BuiltData* result);
int KR_Region_buildPlainCountries(const UpdatePackage* package, const ProgramEntry* entry,
                                  const char* const* countryNames, std::uint32_t countryCount,
                                  BuiltData* result);
int KR_Region_buildCompactMixed(const UpdatePackage* package, const ProgramEntry* entry,
                                const char* const* countryNames, std::uint32_t countryCount,
                                const std::uint8_t* provinceFlags, BuiltData* result);
int KR_Region_buildPlainMixed(const UpdatePackage* package, const ProgramEntry* entry,
                              const char* const* countryNames, std::uint32_t countryCount,
                              const std::uint8_t* provinceFlags, BuiltData* result);
// The package's whole camera section, filtered by the entry's typeMask (or the section itself
// when every mask is open).
int KR_Region_filterCompact(const UpdatePackage* package, const ProgramEntry* entry, BuiltData* result);
int KR_Region_filterPlain(const UpdatePackage* package, const ProgramEntry* entry, BuiltData* result);

namespace kr::region {

// Equal texts, ASCII letters compared without case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kr::region

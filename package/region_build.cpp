// The camera data builders: provinces, countries, both mixed, and the two whole-section filters.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory.h"
#include "package/camera_data.h"
#include "package/cipher.h"
#include "package/region.h"

namespace {

using kr::camera::CameraSetPtr;

// One value follows a build from start to end: it picks the package's lists, the way records are
// decoded and the writer, so these three must not be mixed.
enum class Family { compact, plain };

// Either half may be null, which leaves that half out of the build and is not an error. When set,
// countryNames must hold countryCount names, and provinceFlags must hold KR_PROVINCE_COUNT bytes,
// because addProvinces walks them all.
struct Selection {
  const char* const* countryNames = nullptr;
  std::uint32_t countryCount = 0;
  const std::uint8_t* provinceFlags = nullptr;
};

CameraSetPtr newSet() {
  return CameraSetPtr(KR_CameraData_newSet());
}

// The subtraction is done in 64 bits, so a record shorter than the form goes negative and is
// clamped to 0 instead of wrapping. With form 12, a record of 14 bytes gives 2 (if the cap allows
// it) and one of 8 gives 0.
std::int32_t extraBeyond(std::uint32_t recordSize, std::uint32_t form) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{recordSize} - form, 0, kCameraExtraMax));
}

std::span<const std::uint8_t> recordBytes(const std::uint8_t* records, std::uint32_t count,
                                          std::uint32_t recordSize) {
  // An item without records gives an empty span even when its count is not zero.
  return {records, records == nullptr ? 0 : static_cast<std::size_t>(count) * recordSize};
}

// Compact packs hold raw records of the list's size in the 12-byte form; plain packs hold
// coded, scrambled records in the form given.
bool decodePack(CameraDataSet& set, Family family, std::span<const std::uint8_t> bytes,
                std::uint32_t recordSize, std::uint32_t count, const ProgramEntry* entry, int plainForm) {
  const kr::camera::TypeFilter filter = kr::camera::filterOf(entry);
  if (family == Family::compact) {
    return kr::camera::decodeRecords(bytes, recordSize, set, count, filter, false, false, 12);
  }
  // plainForm matters only here; the compact branch above passes 12 whatever the caller gave.
  return kr::camera::decodeRecords(bytes, recordSize, set, count, filter, true, true, plainForm);
}

// The chosen items, found first so that the set's room is made once for all their records.
// Only records whose bytes the item holds count: a forged count over a record size of 0 has
// none, and must not reserve room for billions.
template <class Item>
bool reserveFor(CameraDataSet& set, const Item* items, const std::vector<int>& chosen) {
  // The sum is kept in 64 bits: two packs of 3,000,000,000 records make 6,000,000,000, which is
  // refused below, while a 32-bit sum would wrap to 1,705,032,704 and reserve too little.
  std::uint64_t total = 0;
  for (int index : chosen) total += items[index].records != nullptr ? items[index].recordCount : 0;
  return total <= UINT32_MAX && kr::camera::reserveRecords(set, static_cast<std::uint32_t>(total));
}

// Records are added in the order of the caller's names. False means that room or decoding failed,
// and the set may then hold part of the records, so the callers give it up.
bool addCountries(CameraDataSet& set, Family family, const CountryList& list, const Selection& chosen,
                  const ProgramEntry* entry) {
  if (chosen.countryNames == nullptr) return true;
  std::vector<int> found;
  for (std::uint32_t n = 0; n < chosen.countryCount; ++n) {
    const int index = KR_Region_findCountry(&list, chosen.countryNames[n]);
    // A name that the list does not have is skipped without failing the build. A name given twice
    // is kept twice, so its records are counted and decoded twice.
    if (index >= 0) found.push_back(index);
  }
  if (!reserveFor(set, list.items, found)) return false;
  for (int index : found) {
    const CountryPack& item = list.items[index];
    if (!decodePack(set, family, recordBytes(item.records, item.recordCount, list.recordSize),
                    list.recordSize, item.recordCount, entry, 12)) {
      return false;
    }
  }
  return true;
}

// Works like addCountries, but records are added in order of province number, since the selection
// is a flag per province and not a list.
bool addProvinces(CameraDataSet& set, Family family, const ProvinceList& list, const Selection& chosen,
                  const ProgramEntry* entry) {
  // No flags or an empty list counts as success, which lets a mixed build go on with its countries
  // alone.
  if (chosen.provinceFlags == nullptr || list.count == 0) return true;
  std::vector<int> found;
  for (int province = 0; province < static_cast<int>(KR_PROVINCE_COUNT); ++province) {
    if (chosen.provinceFlags[province] == 0) continue;
    const int index = KR_Region_findProvince(&list, province);
    // A flagged province without a pack in this list is passed over.
    if (index >= 0) found.push_back(index);
  }
  if (!reserveFor(set, list.items, found)) return false;
  for (int index : found) {
    const ProvincePack& item = list.items[index];
    if (!decodePack(set, family, recordBytes(item.records, item.recordCount, list.recordSize),
                    list.recordSize, item.recordCount, entry, 9)) {
      return false;
    }
  }
  return true;
}

// Writes the set in the family's form. The compact writer's output is scrambled, and the
// result says so.
int finish(CameraDataSet& set, Family family, BuiltData* result) {
  std::uint32_t size = 0;
  std::uint8_t* data = family == Family::compact ? KR_CameraData_writeCompact(&set, &size)
                                                 : KR_CameraData_writePlain(&set, &size);
  if (data == nullptr) return 0;
  *result = BuiltData{data, size, family == Family::compact ? 1u : 0u, 1u};
  return 1;
}

// The callers fill this by position, and four of the fields share a type, so a change of field
// order would swap values without a compile error.
struct SetUp {
  std::int32_t extraLength;
  std::int32_t shortForm;
  std::int32_t extraTable;
  std::int32_t version;
  std::uint32_t date;
};

// Gives null when no set could be made, so callers test it before use. The fields are set before
// the records are added, and buildMixed relies on changing shortForm between its two groups.
CameraSetPtr preparedSet(const SetUp& setUp) {
  CameraSetPtr set = newSet();
  if (set == nullptr) return set;
  set->extraLength = setUp.extraLength;
  set->shortForm = setUp.shortForm;
  set->extraTable = setUp.extraTable;
  set->blockIndex = 1;
  set->version = setUp.version;
  set->date = setUp.date;
  return set;
}

// Clears the result before looking at the package, so a call that fails on a null package still
// leaves an empty result and not old values. Only a null result leaves nothing to clear.
bool begin(const UpdatePackage* package, BuiltData* result) {
  if (result == nullptr) return false;
  *result = BuiltData{};
  return package != nullptr;
}

int buildProvinces(const UpdatePackage* package, const ProgramEntry* entry, const std::uint8_t* flags,
                   Family family, BuiltData* result) {
  if (!begin(package, result)) return 0;
  const bool compact = family == Family::compact;
  const ProvinceList& list = compact ? package->provincePacks : package->provincePacksPlain;
  // Plain records are measured against the 9-byte form, so a record size of 11 gives an extra
  // length of 2 if the cap allows it; compact sets have none.
  CameraSetPtr set =
      preparedSet({compact ? 0 : extraBeyond(list.recordSize, 9), 1, 1, compact ? 0 : 1, list.dataDate});
  // A selection that matches nothing does not stop here: the set goes to the writer without
  // records, and the writer decides the outcome.
  if (set == nullptr || !addProvinces(*set, family, list, Selection{nullptr, 0, flags}, entry)) return 0;
  return finish(*set, family, result);
}

int buildCountries(const UpdatePackage* package, const ProgramEntry* entry, const Selection& chosen,
                   Family family, BuiltData* result) {
  if (!begin(package, result)) return 0;
  const bool compact = family == Family::compact;
  const CountryList& list = compact ? package->countryPacks : package->countryPacksPlain;
  // A plain country set gets version 1 only for an entry with a layoutKind of 2 or more; a null
  // entry or a layoutKind of 1 gives 0. buildMixed does not look at the entry for this and uses 1
  // for each plain set.
  const std::int32_t version = compact ? 0 : (entry != nullptr && entry->layoutKind > 1 ? 1 : 0);
  CameraSetPtr set = preparedSet({extraBeyond(list.recordSize, 12), 0, 0, version, list.dataDate});
  if (set == nullptr || !addCountries(*set, family, list, chosen, entry)) return 0;
  return finish(*set, family, result);
}

// Both groups go into one set, countries first, because the set is prepared for the country form
// and switched only while plain provinces are added.
int buildMixed(const UpdatePackage* package, const ProgramEntry* entry, const Selection& chosen,
               Family family, BuiltData* result) {
  if (!begin(package, result)) return 0;
  const bool compact = family == Family::compact;
  const CountryList& countries = compact ? package->countryPacks : package->countryPacksPlain;
  const ProvinceList& provinces = compact ? package->provincePacks : package->provincePacksPlain;
  // The extra length and the date come from the country list, even when only provinces are chosen;
  // the province list's own date is not used.
  CameraSetPtr set =
      preparedSet({extraBeyond(countries.recordSize, 12), 0, 0, compact ? 0 : 1, countries.dataDate});
  if (set == nullptr || !addCountries(*set, family, countries, chosen, entry)) return 0;
  // Plain province records are 9-byte coded records; the output keeps the 12-byte form.
  if (!compact) set->shortForm = 1;
  const bool ok = addProvinces(*set, family, provinces, chosen, entry);
  // The form goes back to 0 before finish hands the set to the writer, which is why the outcome
  // waits in ok and is tested only afterwards.
  set->shortForm = 0;
  if (!ok) return 0;
  return finish(*set, family, result);
}

// Works on the package's whole camera section and not on the province or country packs. It either
// hands the section out unchanged or reads it through the entry's filter and writes it anew.
int filterSection(const UpdatePackage* package, const ProgramEntry* entry, Family family, BuiltData* result) {
  if (!begin(package, result)) return 0;
  const DataBlob& section = family == Family::compact ? package->cameraDataCompact : package->cameraDataPlain;
  // With all masks open there is nothing to filter, so the result points at the package's own
  // bytes without a copy. They last only as long as the package keeps them, and the 0 in the last
  // field sets them apart from a writer's buffer.
  if (KR_Region_allMasksOpen(entry)) {
    *result = BuiltData{section.data, section.size, section.scrambled, 0};
    // An empty section still fills the result but reports 0, so the return value has to be tested
    // before the data is used.
    return section.size > 0 ? 1 : 0;
  }
  if (section.data == nullptr || section.size == 0) return 0;
  // This set does not pass through preparedSet; the reader receives it as newSet made it.
  CameraSetPtr set = newSet();
  if (set == nullptr) return 0;
  const kr::camera::TypeFilter filter = kr::camera::filterOf(entry);
  // A scrambled section stays as the package holds it; the reader descrambles what it reads.
  const std::span<const std::uint8_t> bytes(section.data, section.size);
  // Only a compact section marked as scrambled takes the first reader. An unmarked compact section
  // and a plain one share readBlob, whose last argument tells it which of the two it has.
  const bool ok = family == Family::compact && section.scrambled != 0
                      ? kr::camera::readScrambledCompact(bytes, *set, filter)
                      : kr::camera::readBlob(bytes, *set, filter, family == Family::plain);
  if (!ok) return 0;
  return finish(*set, family, result);
}

}  // namespace

// This and the functions below only fix the family and pack the arguments; they return 1 with the
// result filled, or 0.
int KR_Region_buildCompactProvinces(const UpdatePackage* package, const ProgramEntry* entry,
                                    const std::uint8_t* provinceFlags, BuiltData* result) {
  return buildProvinces(package, entry, provinceFlags, Family::compact, result);
}

int KR_Region_buildPlainProvinces(const UpdatePackage* package, const ProgramEntry* entry,
                                  const std::uint8_t* provinceFlags, BuiltData* result) {
  return buildProvinces(package, entry, provinceFlags, Family::plain, result);
}

// The selection's null province flags are never looked at, because buildCountries does not call
// addProvinces.
int KR_Region_buildCompactCountries(const UpdatePackage* package, const ProgramEntry* entry,
                                    const char* const* countryNames, std::uint32_t countryCount,
                                    BuiltData* result) {
  return buildCountries(package, entry, Selection{countryNames, countryCount, nullptr}, Family::compact,
                        result);
}

int KR_Region_buildPlainCountries(const UpdatePackage* package, const ProgramEntry* entry,
                                  const char* const* countryNames, std::uint32_t countryCount,
                                  BuiltData* result) {
  return buildCountries(package, entry, Selection{countryNames, countryCount, nullptr}, Family::plain,
                        result);
}

// Null names or null flags leave out that half, so one call can also serve a choice of countries
// or provinces alone.
int KR_Region_buildCompactMixed(const UpdatePackage* package, const ProgramEntry* entry,
                                const char* const* countryNames, std::uint32_t countryCount,
                                const std::uint8_t* provinceFlags, BuiltData* result) {
  return buildMixed(package, entry, Selection{countryNames, countryCount, provinceFlags}, Family::compact,
                    result);
}

int KR_Region_buildPlainMixed(const UpdatePackage* package, const ProgramEntry* entry,
                              const char* const* countryNames, std::uint32_t countryCount,
                              const std::uint8_t* provinceFlags, BuiltData* result) {
  return buildMixed(package, entry, Selection{countryNames, countryCount, provinceFlags}, Family::plain,
                    result);
}

// The entry alone decides which records stay, as there is no selection of places here.
int KR_Region_filterCompact(const UpdatePackage* package, const ProgramEntry* entry, BuiltData* result) {
  return filterSection(package, entry, Family::compact, result);
}

int KR_Region_filterPlain(const UpdatePackage* package, const ProgramEntry* entry, BuiltData* result) {
  return filterSection(package, entry, Family::plain, result);
}

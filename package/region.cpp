/*
 * Matches province and country names to package items, tells whether a device model's masks allow
 * a record type or voice id, and estimates the bytes each province's data takes. Province search
 * accepts partial names and mixed encodings through KR_Region_nameMatches, while country search
 * needs a whole equal name. The mask tests treat a null entry as no restriction. The estimate
 * decodes each pack through the entry's type filter, so its sizes depend on the model as well as
 * the package.
 */
#include "package/region.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/encoding.h"
#include "foundation/memory.h"
#include "package/camera_data.h"

// A row's position is its province number, so reordering rows would make flags and lookups mean
// other provinces. The pinyin spellings are search keys compared with pack names; changing one
// changes which packs are found.
const ProvinceInfo kProvinceTable[KR_PROVINCE_COUNT] = {
    {"\xB1\xB1\xBE\xA9", "beijing"},
    {"\xC9\xCF\xBA\xA3", "shanghai"},
    {"\xCC\xEC\xBD\xF2", "tianjin"},
    {"\xD6\xD8\xC7\xEC", "chongqing"},
    {"\xBA\xDA\xC1\xFA\xBD\xAD", "heilongjiang"},
    {"\xBC\xAA\xC1\xD6", "jilin"},
    {"\xC1\xC9\xC4\xFE", "liaoning"},
    {"\xC4\xDA\xC3\xC9\xB9\xC5", "neimenggu"},
    {"\xBA\xD3\xB1\xB1", "hebei"},
    {"\xC9\xBD\xCE\xF7", "shanxi"},
    {"\xC9\xC2\xCE\xF7", "sanxi"},
    {"\xC9\xBD\xB6\xAB", "shandong"},
    {"\xD0\xC2\xBD\xAE", "xinjiang"},
    {"\xCE\xF7\xB2\xD8", "xizang"},
    {"\xC7\xE0\xBA\xA3", "qinghai"},
    {"\xB8\xCA\xCB\xE0", "gansu"},
    {"\xC4\xFE\xCF\xC4", "ningxia"},
    {"\xBA\xD3\xC4\xCF", "henan"},
    {"\xBD\xAD\xCB\xD5", "jiangxu"},
    {"\xBA\xFE\xB1\xB1", "hubei"},
    {"\xD5\xE3\xBD\xAD", "zhejiang"},
    {"\xB0\xB2\xBB\xD5", "anhui"},
    {"\xB8\xA3\xBD\xA8", "fujian"},
    {"\xBD\xAD\xCE\xF7", "jiangxi"},
    {"\xBA\xFE\xC4\xCF", "hunan"},
    {"\xB9\xF3\xD6\xDD", "guizhou"},
    {"\xCB\xC4\xB4\xA8", "sichuan"},
    {"\xB9\xE3\xB6\xAB", "guangdong"},
    {"\xD4\xC6\xC4\xCF", "yunnan"},
    {"\xB9\xE3\xCE\xF7", "guangxi"},
    {"\xBA\xA3\xC4\xCF", "hainan"},
    {"\xCF\xE3\xB8\xDB", "xianggang"},
    {"\xB0\xC4\xC3\xC5", "aomen"},
    {"\xCC\xA8\xCD\xE5", "taiwan"},
};

namespace kr::region {

// Case folding of ASCII letters only: the other bytes of a GBK text are compared as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The form of std::equal with both end iterators also compares lengths, so a mere prefix is not
  // equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace kr::region

namespace {

using kr::region::equalsIgnoringCase;

// Only whole-text equality ignores case; containment is exact. "Beijing" matches "beijing", but
// "Beijing2" does not. The empty test is needed because find reports an empty text as present in
// every text, and a conversion may yield one.
bool similar(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  return equalsIgnoringCase(a, b) || a.find(b) != std::string_view::npos ||
         b.find(a) != std::string_view::npos;
}

std::string utf8ToAnsi(const char* text) {
  char converted[KR_TEXT_UTF8_ANSI_CAPACITY];
  KR_Text_utf8ToAnsi(converted, text);
  return converted;
}

// Bits count from the lowest of each byte: n = 10 is bit 2 of byte 1. The caller must keep n
// inside the mask.
bool bit(const std::uint8_t* mask, unsigned n) {
  return ((mask[n / 8] >> (n % 8)) & 1u) != 0;
}

bool allOnes(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0xFF; });
}

// Bit `offset` of a range's mask, or allowed when the offset lies past the mask.
bool rangeAllowed(const std::uint8_t* mask, unsigned maskBits, unsigned offset) {
  return offset >= maskBits || bit(mask, offset);
}

}  // namespace

// Emptying the record sets built to 0, so a second call frees nothing.
void KR_BuiltData_release(BuiltData* result) {
  if (result == nullptr) return;
  if (result->built != 0) KR_Mem_free(result->data);
  *result = BuiltData{};
}

int KR_Region_nameMatches(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || *a == '\0' || *b == '\0') return 0;
  const std::string_view textA(a);
  const std::string_view textB(b);
  // Two texts in the same encoding meet in this first test, so the later ones convert just one
  // side at a time.
  if (similar(textA, textB)) return 1;
  if (similar(utf8ToAnsi(a), textB)) return 1;
  if (similar(textA, utf8ToAnsi(b))) return 1;
  return 0;
}

int KR_Region_typeAllowed(const ProgramEntry* entry, int type) {
  if (entry == nullptr) return 1;
  // The mask keeps the index within the 128 bits of typeMask, so type 130 tests bit 2.
  return bit(entry->typeMask, static_cast<unsigned>(type) & 0x7Fu) ? 1 : 0;
}

// Ids 1 to 127 share typeMask with the record types. Ids outside every listed range, such as 0,
// 500 or 60000, are allowed.
int KR_Region_voiceIdAllowed(const ProgramEntry* entry, std::uint16_t id) {
  if (entry == nullptr) return 1;
  const unsigned n = id;
  if (n >= 1 && n <= 127) return bit(entry->typeMask, n) ? 1 : 0;
  if (n >= 800 && n <= 999) return bit(entry->voiceMask800, n - 800) ? 1 : 0;
  if (n >= 10000 && n <= 19999) {
    // Each hundred of ids has eight bits: 10000 + 100 g + r uses bit 8 g + r.
    const unsigned k = n - 10000;
    // For id 10203, k is 203, so the bit is 3 + 8 * 2 = 19: bit 3 of byte 2. From id 15000 on the
    // result is at least 400, past the mask, so the id is allowed.
    return rangeAllowed(entry->voiceMask10000, 400, k % 100 + 8 * (k / 100)) ? 1 : 0;
  }
  // Here ids map straight to bits: 20079 uses the last bit, 79, and 20080 onwards lies past the
  // mask and is allowed.
  if (n >= 20000 && n <= 29999) return rangeAllowed(entry->voiceMask20000, 80, n - 20000) ? 1 : 0;
  if (n >= 30000 && n <= 39999) return rangeAllowed(entry->voiceMask30000, 800, n - 30000) ? 1 : 0;
  if (n >= 40000 && n <= 49999) return rangeAllowed(entry->voiceMask40000, 800, n - 40000) ? 1 : 0;
  if (n >= 50000 && n <= 59999) return rangeAllowed(entry->voiceMask50000, 800, n - 50000) ? 1 : 0;
  return 1;
}

int KR_Region_allMasksOpen(const ProgramEntry* entry) {
  if (entry == nullptr) return 1;
  return allOnes(entry->typeMask, sizeof entry->typeMask) &&
                 allOnes(entry->voiceMask10000, sizeof entry->voiceMask10000) &&
                 allOnes(entry->voiceMask20000, sizeof entry->voiceMask20000) &&
                 allOnes(entry->voiceMask30000, sizeof entry->voiceMask30000) &&
                 allOnes(entry->voiceMask40000, sizeof entry->voiceMask40000)
             ? 1
             : 0;
}

// The result indexes the list's items, not kProvinceTable. Each item is tried under both the
// Chinese and the pinyin name before the next, so the earliest item that matches either is
// returned.
int KR_Region_findProvince(const ProvinceList* list, int province) {
  if (list == nullptr || list->items == nullptr || province < 0 ||
      province >= static_cast<int>(KR_PROVINCE_COUNT)) {
    return -1;
  }
  const ProvinceInfo& info = kProvinceTable[province];
  for (std::uint32_t i = 0; i < list->count; ++i) {
    const char* name = list->items[i].name;
    if (KR_Region_nameMatches(name, info.chineseName) || KR_Region_nameMatches(name, info.pinyinName)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int KR_Region_findCountry(const CountryList* list, const char* name) {
  if (list == nullptr || list->items == nullptr || name == nullptr) return -1;
  const std::string_view wanted(name);
  for (std::uint32_t i = 0; i < list->count; ++i) {
    const CountryPack& item = list->items[i];
    // Item order outranks name order: an earlier item that fits by name1 wins over a later one
    // that fits by name2. Whole names are compared because containment would let "Niger" pick
    // "Nigeria".
    for (const char* candidate : {item.name2, item.name3, item.name1}) {
      if (equalsIgnoringCase(wanted, candidate)) return static_cast<int>(i);
    }
  }
  return -1;
}

int KR_Region_estimateProvinceSizes(const UpdatePackage* package, int plain, const ProgramEntry* entry,
                                    std::uint32_t sizes[KR_PROVINCE_COUNT]) {
  if (sizes == nullptr) return 0;
  // Clearing comes before the other checks, so a missing package leaves all sizes at 0. If a later
  // pack fails to decode, the call returns 0 but sizes already worked out stay in the array.
  std::fill(sizes, sizes + KR_PROVINCE_COUNT, 0u);
  if (package == nullptr) return 0;
  const ProvinceList& list = plain != 0 ? package->provincePacksPlain : package->provincePacks;
  kr::camera::CameraSetPtr set(KR_CameraData_newSet());
  if (set == nullptr) return 0;
  set->shortForm = 1;
  set->extraTable = 1;
  set->extraLength = 4;
  set->version = 1;
  const kr::camera::TypeFilter filter = kr::camera::filterOf(entry);
  for (std::uint32_t i = 0; i < KR_PROVINCE_COUNT && i < list.count && list.items != nullptr; ++i) {
    const ProvincePack& item = list.items[i];
    // One set serves all packs; it is cleared each time so that the counts below cover this
    // province alone.
    KR_CameraData_clearSet(set.get());
    // Widening before the multiplication keeps a large product from wrapping at 32 bits where
    // size_t is 64 bits wide.
    const std::span<const std::uint8_t> records(item.records,
                                                static_cast<std::size_t>(item.recordCount) * list.recordSize);
    // Compact packs hold 12-byte raw records; reading them in the 9-byte form would cut w2.
    const bool ok = plain != 0 ? kr::camera::decodeRecords(records, list.recordSize, *set, item.recordCount,
                                                           filter, true, true, 9)
                               : kr::camera::decodeRecords(records, list.recordSize, *set, item.recordCount,
                                                           filter, false, false, 12);
    // The extras must be collected before their count is read in the next step.
    if (!ok || !kr::camera::collectExtras(*set)) return 0;
    // With 1000 records left after filtering and 50 extras, this gives 9000 + 400 = 9400 bytes.
    sizes[i] = 9 * KR_CameraData_count(set.get()) + 8 * set->extras->count;
  }
  return 1;
}

/*
 * Turns the raw bytes of package sections into lists that own their memory. The list forms are
 * reduced to a ListHead, and then share the same two steps: all item headers first, then the
 * records, which lie back to back in item order behind the last header. The program table and the
 * named voices go through a ByteSource instead, because their entries point at data by offset from
 * the section start. The list parsers overwrite the list they are given without freeing it, so it
 * must own nothing on entry; the two file readers append to the caller's ObjectList.
 */
#include "package/sections.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "kr_settings.h"
#include "package/bytes.h"
#include "package/tea_workers.h"

namespace kr::package {
namespace {

constexpr SectionStatus kRead{SectionOutcome::read, ""};

SectionStatus dropped(const char* reason) {
  return {SectionOutcome::dropped, reason};
}

// Copies a fixed-size name field and makes sure that it ends in a zero byte.
template <std::size_t N>
void copyName(char (&field)[N], std::span<const std::uint8_t> bytes, std::size_t at) {
  // Nothing is checked here: the caller must have proved that N bytes from `at` lie in `bytes`. N
  // comes from the destination field, so resizing that field changes how much is read. A name that
  // fills the field loses its last byte to the zero.
  std::memcpy(field, bytes.data() + at, N);
  field[N - 1] = '\0';
}

// Null for a count of 0 as well as for a size that would wrap or a failed allocation. The zeroing
// matters to cleanup: items not yet filled have null record pointers, so a half-read list can be
// freed as a whole.
template <typename T>
T* allocZeroed(std::size_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
  void* block = KR_Mem_alloc(count * sizeof(T));
  if (block != nullptr) std::memset(block, 0, count * sizeof(T));
  return static_cast<T*>(block);
}

// The records of one list item, copied out of the section at `pos` (advanced past them).
// False when they do not fit in the section or no memory was available.
bool takeRecords(std::span<const std::uint8_t> section, std::size_t& pos, std::uint32_t count,
                 std::uint32_t recordSize, std::uint8_t*& records) {
  records = nullptr;
  std::uint64_t bytes = 0;
  // The subtraction cannot wrap, because `pos` starts at a checked header end and moves only by
  // amounts that passed this test. With 150 bytes and pos 116, three 12-byte records need 36 bytes
  // but only 34 are left, so the item is refused.
  if (!mulAdd(count, recordSize, 0, bytes) || bytes > section.size() - pos) return false;
  // An item without records is valid: it keeps a null pointer and `pos` stays for the next item.
  if (bytes == 0) return true;
  records = static_cast<std::uint8_t*>(KR_Mem_alloc(bytes));
  if (records == nullptr) return false;
  std::memcpy(records, section.data() + pos, bytes);
  pos += bytes;
  return true;
}

// Header fields shared by the province list forms.
struct ListHead {
  std::uint32_t date;
  std::uint32_t recordSize;
  std::uint32_t count;
  // Counted from the section start: 8 for the compact province list, 16 for the plain one, 12 for
  // countries.
  std::size_t headersAt;
};

template <typename Item, typename List>
SectionStatus allocItems(std::span<const std::uint8_t> section, const ListHead& head, std::size_t headerSize,
                         List* list) {
  if (head.count == 0) return {SectionOutcome::absent, "the list has no items"};
  std::uint64_t end = 0;
  // Later header reads rely on this test and check nothing again. Two compact provinces end their
  // headers at 8 + 2 * 54 = 116.
  if (!mulAdd(head.count, headerSize, head.headersAt, end) || end > section.size()) {
    return dropped("item headers run past the section");
  }
  list->items = allocZeroed<Item>(head.count);
  if (list->items == nullptr) return dropped("no memory for the items");
  // The count is stored only once the items exist, since the free functions walk that many items.
  list->count = head.count;
  list->dataDate = head.date;
  list->recordSize = head.recordSize;
  return kRead;
}

SectionStatus parseProvinces(std::span<const std::uint8_t> section, const ListHead& head, bool descramble,
                             TeaWorkers* itemWorkers, ProvinceList* list) {
  *list = {};
  SectionStatus status = allocItems<ProvincePack>(section, head, KR_PROVINCE_HEADER_SIZE, list);
  if (status.outcome != SectionOutcome::read) return status;
  for (std::uint32_t i = 0; i < head.count; ++i) {
    const std::size_t at = head.headersAt + i * KR_PROVINCE_HEADER_SIZE;
    copyName(list->items[i].name, section, at);
    // The record count fills the last four of the 54 header bytes.
    list->items[i].recordCount = kr::loadLe32(section, at + 50);
  }
  std::size_t pos = head.headersAt + head.count * KR_PROVINCE_HEADER_SIZE;
  WordChain chain(settings::kWordChainSeed);
  for (std::uint32_t i = 0; i < head.count; ++i) {
    ProvincePack& item = list->items[i];
    if (!takeRecords(section, pos, item.recordCount, head.recordSize, item.records)) {
      // The list already carries its full count here, and the items not reached have null records,
      // so this releases just what was copied.
      freeProvinceList(list);
      return dropped("item records run past the section or no memory");
    }
    const std::size_t bytes = std::size_t{item.recordCount} * head.recordSize;
    if (descramble) {
      // Each item is scrambled on its own, so the chain starts afresh instead of running on from
      // the item before.
      chain.reset();
      chain.descramble(item.records, bytes);
    }
  }
  // Only once every item's records are in: a list dropped half-way leaves the workers nothing.
  if (itemWorkers != nullptr) {
    // Items with no records need no test, as decipher ignores a null pointer or a zero length.
    for (std::uint32_t i = 0; i < head.count; ++i) {
      const ProvincePack& item = list->items[i];
      itemWorkers->decipher(item.records, std::size_t{item.recordCount} * head.recordSize);
    }
    // The workers change the records in place, so the list must not be handed back, read or freed
    // before they are done. This also waits for ranges that the caller queued on the same workers
    // earlier.
    itemWorkers->wait();
  }
  return kRead;
}

SectionStatus parsePlainProvinces(std::span<const std::uint8_t> section, TeaWorkers* itemWorkers,
                                  ProvinceList* list) {
  *list = {};
  if (section.size() < 16) return dropped("shorter than its header");
  // Date, record size and count come from bytes 0, 8 and 12; bytes 4 to 7 are not looked at.
  const ListHead head{kr::loadLe32(section, 0), kr::loadLe32(section, 8), kr::loadLe32(section, 12), 16};
  return parseProvinces(section, head, false, itemWorkers, list);
}

}  // namespace

SectionStatus parseProvinceList(std::span<const std::uint8_t> section, ProvinceList* list) {
  *list = {};
  if (section.size() < 8) return dropped("shorter than its header");
  // The compact header holds just a date and a count, so the record size is the fixed 12 bytes.
  const ListHead head{kr::loadLe32(section, 0), KR_COMPACT_RECORD_SIZE, kr::loadLe32(section, 4), 8};
  return parseProvinces(section, head, true, nullptr, list);
}

SectionStatus parseProvinceListPlain(std::span<const std::uint8_t> section, TeaWorkers& itemWorkers,
                                     ProvinceList* list) {
  return parsePlainProvinces(section, &itemWorkers, list);
}

SectionStatus parseProvinceListPlain(std::span<const std::uint8_t> section, const TeaKey* itemKey,
                                     ProvinceList* list) {
  if (itemKey == nullptr) return parsePlainProvinces(section, nullptr, list);
  // With zero workers no thread is started, and each decipher call finishes before it returns.
  TeaWorkers onThisThread(*itemKey, 0);
  return parsePlainProvinces(section, &onThisThread, list);
}

SectionStatus parseCountryList(std::span<const std::uint8_t> section, CountryList* list) {
  *list = {};
  if (section.size() < 12) return dropped("shorter than its header");
  const ListHead head{kr::loadLe32(section, 0), kr::loadLe32(section, 4), kr::loadLe32(section, 8), 12};
  SectionStatus status = allocItems<CountryPack>(section, head, KR_COUNTRY_HEADER_SIZE, list);
  if (status.outcome != SectionOutcome::read) return status;
  for (std::uint32_t i = 0; i < head.count; ++i) {
    const std::size_t at = head.headersAt + i * KR_COUNTRY_HEADER_SIZE;
    CountryPack& item = list->items[i];
    copyName(item.name1, section, at);
    copyName(item.name2, section, at + 50);
    copyName(item.name3, section, at + 100);
    item.recordCount = kr::loadLe32(section, at + 200);
    item.kind = kr::loadLe32(section, at + 204);
  }
  std::size_t pos = head.headersAt + head.count * KR_COUNTRY_HEADER_SIZE;
  for (std::uint32_t i = 0; i < head.count; ++i) {
    CountryPack& item = list->items[i];
    // Country records are kept as they lie in the section; no descrambling or deciphering happens
    // in this parser.
    if (!takeRecords(section, pos, item.recordCount, head.recordSize, item.records)) {
      freeCountryList(list);
      return dropped("item records run past the section or no memory");
    }
  }
  return kRead;
}

namespace {

// Where the entries lie and how much of each is read. `stride` is the distance between entry
// starts, while `readLength` may be smaller when stored entries are longer than the part that is
// decoded.
struct TableLayout {
  std::uint32_t count;
  std::uint64_t entriesAt;  // from the section start
  std::uint64_t stride;
  std::size_t readLength;
};

TableLayout tableLayout(std::span<const std::uint8_t, KR_EXTENDED_HEADER_SIZE> head) {
  // In a plain table byte 4 belongs to the first entry and could hold the magic by chance, so the
  // sum of the first 56 bytes must agree too.
  const bool extended = kr::loadLe32(head, 4) == KR_PACKAGE_MAGIC_PLAIN &&
                        kr::loadLe32(head, 56) == KR_Mem_byteSum(head.data(), 56);
  TableLayout t{};
  std::uint64_t headerLength = 0;
  if (extended) {
    t.count = kr::loadLe32(head, 12);
    headerLength = KR_EXTENDED_ENTRY_SIZE;
    t.entriesAt = KR_EXTENDED_HEADER_SIZE;
  } else {
    t.count = kr::loadLe32(head, 0);
    headerLength = KR_PLAIN_ENTRY_SIZE;
    t.entriesAt = 4;
  }
  // Both forms keep an entry size at section byte 16; a plain table has 0 there (it lies
  // inside its first entry). Entries of another size follow a run of header-sized ones.
  const std::uint32_t entrySize = kr::loadLe32(head, 16);
  if (entrySize != 0) {
    // Steps over the header-sized run: an extended table of 3 entries has its larger entries at 60
    // + 220 * 3 = 720. The 64-bit `headerLength` keeps the product from wrapping for any count.
    t.entriesAt += headerLength * t.count;
    t.stride = entrySize;
    t.readLength = std::min<std::size_t>(entrySize, KR_PROGRAM_ENTRY_SIZE);
  } else {
    t.stride = headerLength;
    t.readLength = headerLength;
  }
  return t;
}

bool tableFits(const TableLayout& t, std::uint64_t sectionSize) {
  // Without this return, `count - 1` would wrap for an empty table.
  if (t.count == 0) return true;
  std::uint64_t lastStart = 0;
  std::uint64_t end = 0;
  // The last entry needs room for `readLength` only, not a full stride. Three plain 16-byte
  // entries from byte 4 start their last one at 36 and end at 52.
  return mulAdd(t.count - 1, t.stride, t.entriesAt, lastStart) && mulAdd(1, lastStart, t.readLength, end) &&
         end <= sectionSize;
}

// Reads the entry's image; an image that the file does not hold, or that finds no memory,
// leaves the entry without one (image size 0, so that nobody takes the null image for data).
void readImage(ByteSource& file, SectionPair pair, ProgramEntry& entry) {
  // Cleared first, so each early return leaves an entry without a pointer to free.
  entry.image = nullptr;
  entry.imageScrambled = 0;
  if (entry.imageSize == 0) return;
  // Widened before adding, since two 32-bit offsets can sum past 32 bits.
  const std::uint64_t at = std::uint64_t{pair.offset} + entry.imageOffset;
  auto* image =
      file.holds(at, entry.imageSize) ? static_cast<std::uint8_t*>(KR_Mem_alloc(entry.imageSize)) : nullptr;
  if (image == nullptr || !file.readAt(at, {image, entry.imageSize})) {
    KR_Mem_free(image);
    entry.imageSize = 0;
    return;
  }
  entry.image = image;
  // The image stays as stored; this mark tells users of the entry that it still has to be
  // descrambled.
  entry.imageScrambled = 1;
}

}  // namespace

SectionStatus readProgramTable(ByteSource& file, SectionPair pair, ObjectList* entries) {
  if (!file.holds(pair.offset, pair.size)) return dropped("runs past the end of the file");
  std::array<std::uint8_t, KR_EXTENDED_HEADER_SIZE> head{};
  // A file that ends within these 60 bytes gives a shorter read, and the rest of `head` stays
  // zero.
  const std::uint64_t available = std::min<std::uint64_t>(head.size(), file.size() - pair.offset);
  if (!file.readAt(pair.offset, std::span(head).first(available))) return dropped("short read");
  const TableLayout t = tableLayout(head);
  if (!tableFits(t, pair.size)) return dropped("entries run past the section");

  std::vector<std::uint8_t> stored(t.readLength);
  const char* note = "";
  for (std::uint32_t i = 0; i < t.count; ++i) {
    if (!file.readAt(pair.offset + t.entriesAt + i * t.stride, stored)) {
      // The clear takes the whole list, not just what this call added, so `entries` should come in
      // empty.
      KR_List_clear(entries, freeProgramEntry);
      return dropped("short read");
    }
    auto* entry = static_cast<ProgramEntry*>(KR_Mem_alloc(sizeof(ProgramEntry)));
    if (entry == nullptr) continue;
    *entry = decodeProgramEntry(stored);
    // readImage sets the size to 0 on failure, so the wanted size is kept to notice it. Such an
    // entry still goes into the list, and only the note tells of the loss.
    const std::uint32_t wanted = entry->imageSize;
    readImage(file, pair, *entry);
    if (entry->imageSize != wanted) note = "an image is missing";
    // A successful push hands the entry to the list; otherwise it is still ours to free.
    if (KR_List_push(entries, entry) == 0) freeProgramEntry(entry);
  }
  return {SectionOutcome::read, note};
}

SectionStatus readNamedVoices(ByteSource& file, SectionPair pair, ObjectList* voices) {
  if (!file.holds(pair.offset, pair.size)) return dropped("runs past the end of the file");
  std::array<std::uint8_t, 8> head{};
  // A section under 8 bytes cannot hold the new header, so it counts as the old form too.
  const bool current =
      pair.size >= 8 && file.readAt(pair.offset, head) && kr::loadLe32(head, 0) == KR_PACKAGE_MAGIC_PLAIN;
  if (!current) {
    // The old form: the whole section is one voice for everything.
    auto* voice = allocZeroed<NamedVoice>(1);
    if (voice == nullptr) return dropped("no memory");
    std::strcpy(voice->name1, "All");
    const unsigned char all[] = {0xC8, 0xAB, 0xB2, 0xBF, 0};  // GBK for the same word
    std::memcpy(voice->name2, all, sizeof all);
    voice->kind = 3;
    voice->data = static_cast<std::uint8_t*>(KR_Mem_alloc(pair.size));
    // The voice is listed even when its data cannot be read; it then has a null pointer and size
    // 0.
    if (voice->data != nullptr && file.readAt(pair.offset, {voice->data, pair.size})) {
      voice->dataSize = pair.size;
    } else {
      KR_Mem_free(voice->data);
      voice->data = nullptr;
    }
    if (KR_List_push(voices, voice) == 0) freeNamedVoice(voice);
    return {SectionOutcome::read, "old form: one voice"};
  }
  const std::uint32_t count = kr::loadLe32(head, 4);
  if (count == 0) return {SectionOutcome::absent, "the list has no items"};
  std::uint64_t end = 0;
  if (!mulAdd(count, KR_NAMED_VOICE_ITEM_SIZE, 8, end) || end > pair.size) {
    return dropped("items run past the section");
  }
  // The test above bounds the count by the section size: two items need 8 + 2 * 209 = 426 bytes.
  std::vector<std::uint8_t> items(count * KR_NAMED_VOICE_ITEM_SIZE);
  if (!file.readAt(pair.offset + 8, items)) return dropped("short read");
  const char* note = "";
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> item = std::span(items).subspan(i * KR_NAMED_VOICE_ITEM_SIZE);
    auto* voice = allocZeroed<NamedVoice>(1);
    if (voice == nullptr) continue;
    copyName(voice->name1, item, 0);
    copyName(voice->name2, item, 100);
    voice->kind = item[200];
    // The one-byte kind at 200 puts the offset and size at odd positions, 201 and 205, ending the
    // item at 209.
    voice->dataOffset = kr::loadLe32(item, 201);
    const std::uint32_t size = kr::loadLe32(item, 205);
    const std::uint64_t at = std::uint64_t{pair.offset} + voice->dataOffset;
    if (size != 0 && file.holds(at, size)) {
      voice->data = static_cast<std::uint8_t*>(KR_Mem_alloc(size));
      if (voice->data != nullptr && file.readAt(at, {voice->data, size})) {
        voice->dataSize = size;
      } else {
        KR_Mem_free(voice->data);
        voice->data = nullptr;
      }
    }
    // `dataSize` stays 0 from the zeroed allocation until all bytes are in, so a mismatch means a
    // failed read, while an item stored with size 0 raises no note.
    if (voice->dataSize != size) note = "a voice's data is missing";
    if (KR_List_push(voices, voice) == 0) freeNamedVoice(voice);
  }
  return {SectionOutcome::read, note};
}

SectionStatus checkResourceTable(std::span<const std::uint8_t> section) {
  if (section.size() < 8 || kr::loadLe32(section, 0) != KR_PACKAGE_MAGIC_PLAIN) return dropped("bad magic");
  const std::uint32_t count = kr::loadLe32(section, 4);
  if (count > KR_RESOURCE_TABLE_MAX) return dropped("more than 20 blocks");
  if (8 + 8 * std::size_t{count} > section.size()) return dropped("block table runs past the section");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t offset = kr::loadLe32(section, 8 + 8 * i);
    const std::uint64_t size = kr::loadLe32(section, 12 + 8 * i);
    // The offset is tested first so that the subtraction cannot wrap. In a 200-byte section,
    // offset 150 with size 60 fails because only 50 bytes follow.
    if (offset > section.size() || size > section.size() - offset) return dropped("a block lies outside");
  }
  return kRead;
}

// Also accepts a list with no items array, whatever its count says. The record is emptied at the
// end, so no freed pointer stays behind.
void freeProvinceList(ProvinceList* list) {
  if (list == nullptr) return;
  for (std::uint32_t i = 0; list->items != nullptr && i < list->count; ++i)
    KR_Mem_free(list->items[i].records);
  KR_Mem_free(list->items);
  *list = {};
}

void freeCountryList(CountryList* list) {
  if (list == nullptr) return;
  for (std::uint32_t i = 0; list->items != nullptr && i < list->count; ++i)
    KR_Mem_free(list->items[i].records);
  KR_Mem_free(list->items);
  *list = {};
}

void freeProgramEntry(void* entry) {
  if (entry == nullptr) return;
  // The image goes first, because its pointer lives in the entry.
  KR_Mem_free(static_cast<ProgramEntry*>(entry)->image);
  KR_Mem_free(entry);
}

void freeNamedVoice(void* voice) {
  if (voice == nullptr) return;
  KR_Mem_free(static_cast<NamedVoice*>(voice)->data);
  KR_Mem_free(voice);
}

}  // namespace kr::package

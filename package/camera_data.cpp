#include "package/camera_data.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/memory.h"
#include "foundation/sort.h"
#include "package/camera_bytes.h"

namespace {

using kr::camera::loadLe32;

constexpr std::uint32_t kRecordGrowStep = 50000;
constexpr std::uint32_t kBlockGrowStep = 200;
// The extra-byte pool grows by smaller steps: its slots are 50 bytes each.
constexpr std::uint32_t kExtraSlotGrowStep = 4096;
// In a header without a version, this value in the second word, where a record count would
// otherwise stand, says that the record size and count follow further on.
constexpr std::uint32_t kCompactMarker = 0xFFFFFFFFu;

// T must match the element size the list was made with: CameraWords for records, 32-bit words for
// slot numbers. The pointer goes stale once reserveList moves the list.
template <class T>
T* itemsOf(const ObjectList* list) {
  return static_cast<T*>(KR_List_items(list));
}

// Makes room for `more` elements beyond the present count by moving the list to a new block. On
// failure the list is left as it was.
bool reserveList(ObjectList* list, std::uint32_t more) {
  // Exactly the room asked for: a small read stays small, and later pushes grow by the step.
  const std::uint64_t capacity = static_cast<std::uint64_t>(list->count) + more + 1;
  // The capacity includes one spare element, which roomForOne's strict comparison expects: 10
  // elements and 5 more ask for 16.
  if (capacity <= list->capacity) return true;
  if (capacity > UINT32_MAX) return false;
  const auto width = static_cast<std::size_t>(list->elementSize);
  auto* block = static_cast<std::uint8_t*>(KR_Mem_alloc(static_cast<std::size_t>(capacity) * width));
  if (block == nullptr) return false;
  const std::size_t used = static_cast<std::size_t>(list->count) * width;
  if (used > 0) std::memcpy(block, list->elements, used);
  std::memset(block + used, 0, static_cast<std::size_t>(capacity) * width - used);
  KR_Mem_free(list->elements);
  list->elements = block;
  list->capacity = static_cast<std::uint32_t>(capacity);
  return true;
}

// Room for one more element, made a whole grow step at a time.
bool roomForOne(ObjectList* list) {
  // After a growth the capacity is count + growStep + 1, so the next growStep appends pass this
  // test without a new allocation.
  return static_cast<std::uint64_t>(list->count) + 1 < list->capacity || reserveList(list, list->growStep);
}

// A length of 0 counts as all zero, so a record with no tail takes the same path as one whose tail
// is zeros.
bool allZero(const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A fresh zeroed extra-byte slot; 0 when memory ran out.
std::uint32_t newExtraSlot(CameraDataSet& set) {
  const std::uint8_t zero[kCameraExtraMax] = {};
  if (!KR_List_push(set.extraBytes, zero)) return 0;
  // The count after the push is the new element's index plus one. Numbers therefore start at 1,
  // which leaves 0 free to mean no extra bytes.
  return set.extraBytes->count;
}

// The slot must not be 0, as the subtraction would wrap. Do not keep the pointer across another
// newExtraSlot, since a growing list can move its elements.
std::uint8_t* slotBytes(CameraDataSet& set, std::uint32_t slot) {
  return static_cast<std::uint8_t*>(KR_List_get(set.extraBytes, slot - 1));
}

// When true, the slot list is as long as the record list. An empty set reads as inactive even
// after activateSlots.
bool slotsActive(const CameraDataSet& set) {
  return set.extraSlots->count > 0;
}

// Gives every record a slot number (0 so far) once the first record with extra bytes arrives;
// from then on the slot list runs alongside the records.
bool activateSlots(CameraDataSet& set) {
  ObjectList* slots = set.extraSlots;
  const std::uint32_t records = set.records->count;
  // Equal counts mean that the list already runs alongside, or that there are no records yet.
  if (slots->count == records) return true;
  // Reserves up to the records' own capacity, so a caller who reserved room for records has
  // matching room for their slots.
  if (!reserveList(slots, std::max(records, set.records->capacity) - slots->count)) return false;
  std::memset(slots->elements + std::size_t{slots->count} * 4, 0, std::size_t{records - slots->count} * 4);
  slots->count = records;
  return true;
}

std::uint32_t* slotsOf(const CameraDataSet& set) {
  return itemsOf<std::uint32_t>(set.extraSlots);
}

// An index past the slot list gives 0, which also answers for a set whose slots are not active.
std::uint32_t slotAt(const CameraDataSet& set, std::uint32_t index) {
  return index < set.extraSlots->count ? slotsOf(set)[index] : 0;
}

// Appends a record without extra bytes; the caller reserved room for the words.
bool appendWordsReserved(CameraDataSet& set, const CameraWords& words) {
  if (slotsActive(set)) {
    // The slot goes in before the record, so a failed allocation leaves both lists at equal
    // length.
    if (!roomForOne(set.extraSlots)) return false;
    slotsOf(set)[set.extraSlots->count++] = 0;
  }
  std::memcpy(set.records->elements + std::size_t{set.records->count} * sizeof words, &words, sizeof words);
  ++set.records->count;
  return true;
}

// Appends without checking the records' capacity; the caller reserved room.
bool appendReserved(CameraDataSet& set, const CameraRecord& record) {
  std::uint32_t slot = 0;
  if (!allZero(record.extra, kCameraExtraMax)) {
    if (!activateSlots(set)) return false;
    // Comes after activateSlots, which gives the earlier records their zeros; this record's own
    // number is added below.
    slot = newExtraSlot(set);
    if (slot == 0) return false;
    std::memcpy(slotBytes(set, slot), record.extra, kCameraExtraMax);
  }
  // The second test is for a first record with extra bytes: the slot list is still empty then and
  // looks inactive, yet the number must be stored.
  if (slotsActive(set) || slot != 0) {
    if (!roomForOne(set.extraSlots)) return false;
    slotsOf(set)[set.extraSlots->count++] = slot;
  }
  const CameraWords words{record.w0, record.w1, record.w2};
  std::memcpy(set.records->elements + std::size_t{set.records->count} * sizeof words, &words, sizeof words);
  ++set.records->count;
  return true;
}

// Takes a signed 64-bit length so that a record smaller than its words is seen as negative: 5 - 12
// gives 0, and a tail longer than a slot gives kCameraExtraMax.
std::int32_t clampExtraLength(std::int64_t length) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, kCameraExtraMax));
}

// A blob cut short yields its whole records and no error: 100 bytes at 12 each hold 8, even if the
// header says 20. The zero test guards the division.
std::uint32_t recordsThatFit(std::size_t available, std::uint32_t recordSize, std::uint32_t count) {
  if (recordSize == 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, available / recordSize));
}

}  // namespace

namespace kr::camera {

// Must precede the append helpers that do not check the records' capacity. Both lists grow
// together when slots are active.
bool reserveRecords(CameraDataSet& set, std::uint32_t more) {
  return reserveList(set.records, more) && (!slotsActive(set) || reserveList(set.extraSlots, more));
}

// Closes the gaps in place, keeping the order. Pool slots of dropped records stay unused until the
// set is cleared. Extras and blocks hold record positions and are not adjusted, so build them
// afterwards.
void dropDisallowed(CameraDataSet& set, TypeFilter filter) {
  if (filter.typeMask == nullptr) return;
  auto* words = itemsOf<CameraWords>(set.records);
  std::uint32_t* slots = slotsActive(set) ? slotsOf(set) : nullptr;
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < set.records->count; ++i) {
    if (!filter.allows(KR_CameraRecord_type(words[i].w0, words[i].w2))) continue;
    // `kept` does not run ahead of `i`, so this overwrites nothing still to be read.
    words[kept] = words[i];
    if (slots != nullptr) slots[kept] = slots[i];
    ++kept;
  }
  set.records->count = kept;
  if (slots != nullptr) set.extraSlots->count = kept;
}

}  // namespace kr::camera

namespace {

using kr::camera::readExtraTable;
using kr::camera::reserveRecords;

// Where the parts of a blob lie, with starts in bytes from its beginning. In `flags`, bit 0
// becomes the unscramble argument of decodeRecords and bit 1 marks 9-byte words.
struct BlobLayout {
  std::uint32_t count = 0;
  std::uint32_t recordSize = 0;
  std::uint32_t flags = 0;
  std::uint64_t recordsStart = 0;
  std::uint64_t extraStart = 0;
};

// Brings four header shapes to one BlobLayout. `coded` matters only for headers without a version.
// It fails when the blob is too short for its header; whether the records fit is left to the later
// steps.
bool readHeader(std::span<const std::uint8_t> blob, CameraDataSet& set, bool coded, BlobLayout& layout) {
  auto word = [&](std::size_t at) { return loadLe32(blob.data() + at); };
  if (blob.size() < 4) return false;
  const std::uint32_t first = word(0);
  // Other headers begin with the date, so a first word of 1 or 2 is taken as a version, not as a
  // date.
  if (first == 1 || first == 2) {
    if (blob.size() < 36) return false;
    set.version = static_cast<std::int32_t>(first);
    set.date = word(4);
    layout.count = word(12);
    layout.recordSize = word(16);
    layout.flags = word(20);
    set.headerBit3 = (layout.flags >> 3) & 1;
    set.blockIndex = word(28) != 0 ? 1 : 0;
    // This offset and extraStart come straight from the blob; readBlob and readExtraTable compare
    // them with its size before use.
    layout.recordsStart = word(24);
    layout.extraStart = word(32);
    return true;
  }
  set.version = 0;
  set.blockIndex = 0;
  set.headerBit3 = 1;
  set.date = first;
  // Older headers carry no flags, so the form is told from the size: 9 bytes of words, alone or
  // with 4 extra bytes, mean the short form.
  auto shortSize = [](std::uint32_t size) { return size == 9 || size == 13; };
  if (coded) {
    if (blob.size() < 16) return false;
    layout.recordSize = word(8);
    layout.count = word(12);
    layout.recordsStart = 16;
    layout.flags = shortSize(layout.recordSize) ? 3 : 1;
  } else if (blob.size() >= 8 && word(4) == kCompactMarker) {
    if (blob.size() < 20) return false;
    layout.recordSize = word(12);
    layout.count = word(16);
    layout.recordsStart = 20;
    layout.flags = shortSize(layout.recordSize) ? 2 : 0;
  } else {
    if (blob.size() < 8) return false;
    layout.count = word(4);
    layout.recordSize = 12;
    layout.recordsStart = 8;
    layout.flags = 0;
  }
  // These headers store no table position, so the table is looked for right after the records: 100
  // records of 13 bytes behind a 20-byte header put it at 1320. The 64-bit product cannot wrap.
  layout.extraStart = layout.recordsStart + static_cast<std::uint64_t>(layout.count) * layout.recordSize;
  return true;
}

}  // namespace

namespace kr::camera {

// Attaches the table's extra bytes to records already in the set, by record index. A missing table
// is no error: `found` stays false and the result is true. False means that memory ran out.
bool readExtraTable(std::span<const std::uint8_t> blob, CameraDataSet& set, std::uint64_t start,
                    bool& found) {
  found = false;
  if (start + 12 > blob.size() || loadLe32(blob.data() + start) != kCameraTableMagic) return true;
  const std::uint32_t entries = loadLe32(blob.data() + start + 4);
  const std::uint32_t entrySize = loadLe32(blob.data() + start + 8);
  // An entry begins with its 4-byte record index, so anything smaller is treated as no table.
  if (entrySize < 4) return true;
  found = true;
  const std::size_t copied = std::min<std::size_t>(entrySize - 4, kCameraExtraMax);
  set.extraTable = 1;
  set.extraLength = clampExtraLength(entrySize - 4);
  // The check above covered 12 bytes, but version 1 entries start at 16, hence the second
  // comparison with the blob's size.
  const std::uint64_t first = start + (set.version == 1 ? 16 : 12);
  if (first > blob.size()) return true;
  const std::uint32_t readable = recordsThatFit(blob.size() - first, entrySize, entries);
  for (std::uint32_t i = 0; i < readable; ++i) {
    const std::uint8_t* entry = blob.data() + first + static_cast<std::uint64_t>(i) * entrySize;
    const std::uint32_t index = loadLe32(entry);
    // An index beyond the records is skipped and the remaining entries are still read.
    if (index >= set.records->count || copied == 0) continue;
    std::uint32_t slot = slotAt(set, index);
    if (slot == 0) {
      // Zeros need no slot when the record has none. If it has one, they are copied, because they
      // replace what it held.
      if (allZero(entry + 4, copied)) continue;
      if (!activateSlots(set)) return false;
      slot = newExtraSlot(set);
      if (slot == 0) return false;
      // Fetches the list again, as activateSlots may just have moved it.
      slotsOf(set)[index] = slot;
    }
    std::memcpy(slotBytes(set, slot), entry + 4, copied);
  }
  return true;
}

bool decodeRecords(std::span<const std::uint8_t> data, std::uint32_t recordSize, CameraDataSet& set,
                   std::uint32_t count, TypeFilter filter, bool coded, bool unscramble, int form) {
  const std::uint32_t width = form == 9 ? 9 : 12;
  if (recordSize < width) return true;
  const std::uint32_t readable = recordsThatFit(data.size(), recordSize, count);
  if (!reserveRecords(set, readable)) return false;
  if (!coded && recordSize > width) set.extraLength = clampExtraLength(recordSize - width);
  const std::size_t extraLength = std::min<std::size_t>(recordSize - width, kCameraExtraMax);
  // Most records carry no extra bytes, or only zeros, and most sets keep no slot list: their
  // words go straight into the reserved room through a count held here, which the stores into
  // the list cannot be taken to change. The set's own count is brought up to date before
  // anything else reads it.
  CameraWords* words = itemsOf<CameraWords>(set.records);
  std::uint32_t added = set.records->count;
  bool slots = slotsActive(set);
  for (std::uint32_t i = 0; i < readable; ++i) {
    const std::uint8_t* at = data.data() + static_cast<std::size_t>(i) * recordSize;
    std::uint32_t w[3];
    if (coded) {
      decodeCodedWords(at, form, unscramble, w);
    } else {
      decodeRawWords(at, form, w);
    }
    if (!filter.allows(KR_CameraRecord_type(w[0], w[2]))) continue;
    const bool plainWords = allZero(at + width, extraLength);
    if (plainWords && !slots) {
      words[added++] = CameraWords{w[0], w[1], w[2]};
      continue;
    }
    set.records->count = added;
    bool appended = false;
    if (plainWords) {
      appended = appendWordsReserved(set, CameraWords{w[0], w[1], w[2]});
    } else {
      CameraRecord record{w[0], w[1], w[2], {}};
      std::memcpy(record.extra, at + width, extraLength);
      appended = appendReserved(set, record);
    }
    if (!appended) return false;
    added = set.records->count;
    slots = slotsActive(set);
  }
  set.records->count = added;
  return true;
}

// Replaces the set's contents with the blob's records. On failure the lists are left empty, though
// header fields may already have changed.
bool readBlob(std::span<const std::uint8_t> blob, CameraDataSet& set, TypeFilter filter, bool coded) {
  KR_CameraData_clearSet(&set);
  BlobLayout layout;
  if (!readHeader(blob, set, coded, layout)) return false;
  set.recordSize = layout.recordSize;
  set.shortForm = (layout.flags >> 1) & 1;
  const int form = set.shortForm != 0 ? 9 : 12;
  // Records said to start past the end give an empty span, and so no records, not an error.
  const std::span<const std::uint8_t> records =
      layout.recordsStart <= blob.size() ? blob.subspan(static_cast<std::size_t>(layout.recordsStart))
                                         : std::span<const std::uint8_t>{};
  // Decodes with an empty filter because the extra table numbers the records as stored. If record
  // 0 were dropped first, the entry for record 1 would land on what was record 2.
  bool ok = decodeRecords(records, layout.recordSize, set, layout.count, TypeFilter{}, coded,
                          (layout.flags & 1) != 0, form);
  bool tableFound = false;
  ok = ok && readExtraTable(blob, set, layout.extraStart, tableFound);
  if (!ok) {
    KR_CameraData_clearSet(&set);
    return false;
  }
  if (!tableFound) {
    // Without a table the extra bytes are the record's own tail: size 13 in the 9-byte form gives
    // 4.
    set.extraLength = clampExtraLength(static_cast<std::int64_t>(layout.recordSize) - form);
  }
  // Comes after the table has been matched, since it changes the record indexes.
  kr::camera::dropDisallowed(set, filter);
  return true;
}

// Gives null for slot 0. The bytes belong to the set's pool, so the caller must not free them.
const std::uint8_t* extraBytesOf(const CameraDataSet& set, std::uint32_t slot) {
  if (slot == 0) return nullptr;
  return static_cast<const std::uint8_t*>(KR_List_get(set.extraBytes, slot - 1));
}

// Sorts with the records' y values held in a block of their own beside them, exchanged with
// them: the scans then read four keys from one cache line instead of decoding each from its
// record. Without memory for the block the keys are decoded from the records, to the same order.
template <class SwapRecords>
void sortWithKeys(CameraWords* words, std::uint32_t count, SwapRecords swapRecords) {
  auto* keys = static_cast<std::int32_t*>(KR_Mem_alloc(std::size_t{count} * sizeof(std::int32_t)));
  if (keys == nullptr) {
    KR_SortIndexedByKey(
        count, [words](std::ptrdiff_t i) { return KR_CameraRecord_y(words[i].w1, words[i].w2); },
        swapRecords);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) keys[i] = KR_CameraRecord_y(words[i].w1, words[i].w2);
  KR_SortIndexedByKey(
      count, [keys](std::ptrdiff_t i) { return keys[i]; },
      [keys, &swapRecords](std::ptrdiff_t a, std::ptrdiff_t b) {
        std::swap(keys[a], keys[b]);
        swapRecords(a, b);
      });
  KR_Mem_free(keys);
}

// The order is that of the comparison y(a) - y(b): y lies within +-2^25, so the difference
// never overflows and its sign is that of comparing the two y values, the sort's key.
void sortByY(CameraDataSet& set) {
  CameraWords* words = itemsOf<CameraWords>(set.records);
  const std::uint32_t count = set.records->count;
  if (count < 2) return;
  if (!slotsActive(set)) {
    sortWithKeys(words, count,
                 [words](std::ptrdiff_t a, std::ptrdiff_t b) { std::swap(words[a], words[b]); });
    return;
  }
  // The slot numbers take the same exchanges as their records.
  std::uint32_t* slots = slotsOf(set);
  sortWithKeys(words, count, [words, slots](std::ptrdiff_t a, std::ptrdiff_t b) {
    std::swap(words[a], words[b]);
    std::swap(slots[a], slots[b]);
  });
}

// Rebuilds the list of records with extra bytes, in record order: record 7 using slot 2 becomes
// {7, 2}.
bool collectExtras(CameraDataSet& set) {
  KR_List_clear(set.extras, nullptr);
  if (!slotsActive(set)) return true;
  const std::uint32_t* slots = slotsOf(set);
  for (std::uint32_t i = 0; i < set.records->count; ++i) {
    const std::uint8_t* bytes = extraBytesOf(set, slots[i]);
    // A record is listed when one of its first four extra bytes is not zero; later bytes alone do
    // not count.
    if (bytes == nullptr || allZero(bytes, 4)) continue;
    const CameraExtra extra{i, slots[i]};
    if (!KR_List_push(set.extras, &extra)) return false;
  }
  return true;
}

// Splits the records into runs bounded by a byte budget, where possible without parting records of
// equal y. It needs the records sorted by y and the extras collected, since their number reduces
// the budget.
bool buildBlockIndex(CameraDataSet& set, std::uint32_t recordSize) {
  KR_List_clear(set.blocks, nullptr);
  const std::uint32_t count = set.records->count;
  if (count == 0 || recordSize == 0) return true;
  const auto* words = itemsOf<const CameraWords>(set.records);
  auto yAt = [words](std::uint32_t i) { return KR_CameraRecord_y(words[i].w1, words[i].w2); };
  // Unsigned on purpose: more extras than the budget holds leave a huge budget, and then only
  // the final block is made.
  const std::uint32_t extrasBytes =
      static_cast<std::uint32_t>(set.extraLength + 4) * static_cast<std::uint32_t>(set.extras->count);
  // With no extras this is 153600 bytes, or 12800 records of 12 bytes. 1000 extras of 8 + 4 bytes
  // take off 12000 first and leave 147600, or 12300 records.
  const std::uint32_t budget = (307200u - extrasBytes) / 2u;
  const std::uint32_t per = budget / recordSize;
  std::uint32_t start = 0;
  if (per > 0) {
    // The strict comparison keeps start + per a valid index for yAt and leaves at least one record
    // for the final block.
    while (static_cast<std::uint64_t>(start) + per < count) {
      // The cut moves back while the record before it shares its y with the first record after the
      // full run. For per 4 and y values 1 2 3 3 3, the length drops to 2 and the next block
      // starts at the first 3.
      std::uint32_t length = per;
      while (length > 0 && yAt(start + length - 1) == yAt(start + per)) --length;
      // The whole run has one y, so it is cut at full length; a length of 0 would repeat the loop
      // forever.
      if (length == 0) length = per;
      const CameraBlock block{start, length};
      if (!KR_List_push(set.blocks, &block)) return false;
      start += length;
    }
  }
  const CameraBlock last{start, count - start};
  return KR_List_push(set.blocks, &last) != 0;
}

}  // namespace kr::camera

// Returns an empty set that the caller owns and releases with KR_CameraData_freeSet, or null when
// memory ran out.
CameraDataSet* KR_CameraData_newSet() {
  auto* set = static_cast<CameraDataSet*>(KR_Mem_alloc(sizeof(CameraDataSet)));
  if (set == nullptr) return nullptr;
  *set = CameraDataSet{};
  set->records = KR_List_new(kRecordGrowStep, sizeof(CameraWords));
  set->extraSlots = KR_List_new(kRecordGrowStep, sizeof(std::uint32_t));
  set->blocks = KR_List_new(kBlockGrowStep, sizeof(CameraBlock));
  set->extras = KR_List_new(kRecordGrowStep, sizeof(CameraExtra));
  set->extraBytes = KR_List_new(kExtraSlotGrowStep, static_cast<std::int32_t>(kCameraExtraMax));
  // One missing list gives up the whole set; freeSet then releases the lists that were made.
  if (set->records == nullptr || set->extraSlots == nullptr || set->blocks == nullptr ||
      set->extras == nullptr || set->extraBytes == nullptr) {
    KR_CameraData_freeSet(set);
    return nullptr;
  }
  return set;
}

// Empties the lists, which also makes the slots inactive again. Header values such as version,
// date and extraLength stay as they are.
void KR_CameraData_clearSet(CameraDataSet* set) {
  if (set == nullptr) return;
  KR_List_clear(set->records, nullptr);
  KR_List_clear(set->extraSlots, nullptr);
  KR_List_clear(set->blocks, nullptr);
  KR_List_clear(set->extras, nullptr);
  KR_List_clear(set->extraBytes, nullptr);
}

void KR_CameraData_freeSet(CameraDataSet* set) {
  if (set == nullptr) return;
  KR_List_free(set->records, nullptr);
  KR_List_free(set->extraSlots, nullptr);
  KR_List_free(set->blocks, nullptr);
  KR_List_free(set->extras, nullptr);
  KR_List_free(set->extraBytes, nullptr);
  // Comes last, because the list pointers are read from this block.
  KR_Mem_free(set);
}

std::uint32_t KR_CameraData_count(const CameraDataSet* set) {
  return set == nullptr || set->records == nullptr ? 0 : set->records->count;
}

// Makes the room that appendReserved takes for granted. The record goes to the end, so sort order,
// extras and blocks need redoing afterwards.
int KR_CameraData_appendRecord(CameraDataSet* set, const CameraRecord& record) {
  if (set == nullptr || !roomForOne(set->records)) return 0;
  return appendReserved(*set, record) ? 1 : 0;
}

// Joins the words and extra bytes back into one record. Without a slot the extra bytes are zeros,
// and on failure `record` is left untouched.
int KR_CameraData_recordAt(const CameraDataSet* set, std::uint32_t index, CameraRecord* record) {
  if (set == nullptr || record == nullptr) return 0;
  const auto* words = static_cast<const CameraWords*>(KR_List_get(set->records, index));
  if (words == nullptr) return 0;
  *record = CameraRecord{words->w0, words->w1, words->w2, {}};
  if (const std::uint8_t* bytes = kr::camera::extraBytesOf(*set, slotAt(*set, index))) {
    std::memcpy(record->extra, bytes, kCameraExtraMax);
  }
  return 1;
}

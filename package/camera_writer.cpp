// The compact and plain writers of CameraDataSet.
#include <algorithm>
#include <cstring>

#include "foundation/memory.h"
#include "package/camera_bytes.h"
#include "package/camera_data.h"
#include "package/data_date.h"

namespace {

using kr::camera::storeLe32;

// Nine words of four bytes, matching the nine words that the versioned branch of
// KR_CameraData_writePlain emits; the value is also stored in the header itself.
constexpr std::uint32_t kVersionedHeaderSize = 36;
constexpr std::uint32_t kOlderPlainHeaderSize = 16;

// Writes little-endian words and byte runs into a buffer sized beforehand.
class Output {
 public:
  // No bounds are kept here: the caller has to reserve exactly the bytes that its later calls will
  // write.
  explicit Output(std::uint8_t* data) : at_(data) {}
  void word(std::uint32_t v) {
    storeLe32(at_, v);
    at_ += 4;
  }
  std::uint8_t* take(std::size_t n) {
    std::uint8_t* p = at_;
    at_ += n;
    return p;
  }

 private:
  std::uint8_t* at_;
};

template <class T>
const T* itemsOf(const ObjectList* list) {
  return static_cast<const T*>(KR_List_items(list));
}

// The record's slot in the extra bytes; 0 (none) while the set keeps no slot list.
std::uint32_t slotOf(const CameraDataSet& set, std::uint32_t index) {
  return index < set.extraSlots->count ? itemsOf<std::uint32_t>(set.extraSlots)[index] : 0;
}

// Both the sizing and the writing of the extra table go through this clamp, so they agree even
// when extraLength is negative (taken as 0) or above kCameraExtraMax.
std::uint32_t extraLengthOf(const CameraDataSet& set) {
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(set.extraLength, 0, kCameraExtraMax));
}

// The header of the extra table carries a zero word for version 1 only: that is the form the
// reader expects, so every blob written here reads back with its extras in place.
std::size_t extraTableSize(const CameraDataSet& set) {
  if (set.extras->count == 0) return 0;
  const std::size_t header = set.version == 1 ? 16 : 12;
  // Each row is a 4-byte record index plus the extra bytes. Three extras of 20 bytes take 12 + 3 *
  // 24 = 84 bytes, or 88 with the additional word of version 1.
  return header + static_cast<std::size_t>(set.extras->count) * (extraLengthOf(set) + 4);
}

// Has to emit exactly the bytes that extraTableSize counted, including nothing at all for an empty
// list, because the buffer was sized from that number.
void writeExtraTable(const CameraDataSet& set, Output& out) {
  if (set.extras->count == 0) return;
  const std::uint32_t length = extraLengthOf(set);
  out.word(kCameraTableMagic);
  out.word(set.extras->count);
  out.word(length + 4);
  if (set.version == 1) out.word(0);
  const auto* extras = itemsOf<CameraExtra>(set.extras);
  for (std::uint32_t i = 0; i < set.extras->count; ++i) {
    out.word(extras[i].recordIndex);
    std::memcpy(out.take(length), kr::camera::extraBytesOf(set, extras[i].extraSlot), length);
  }
}

std::uint8_t* allocateOutput(std::size_t size, std::uint32_t* sizeOut) {
  // The size is reported in 32 bits, so a larger total is refused rather than cut short. On
  // failure sizeOut is left untouched.
  if (size > UINT32_MAX) return nullptr;
  auto* data = static_cast<std::uint8_t*>(KR_Mem_alloc(size));
  if (data != nullptr) *sizeOut = static_cast<std::uint32_t>(size);
  return data;
}

bool prepareExtras(CameraDataSet& set) {
  if (set.extraTable != 0) return kr::camera::collectExtras(set);
  // Without a separate table the list is emptied, which makes extraTableSize return 0 and
  // writeExtraTable write nothing.
  KR_List_clear(set.extras, nullptr);
  return true;
}

}  // namespace

namespace kr::camera {

std::uint8_t* writeCompactUnscrambled(CameraDataSet& set, std::uint32_t* size) {
  // Sorting comes before the extras are collected, because extras refer to records by index and
  // the records are written in this sorted order.
  sortByY(set);
  if (!prepareExtras(set)) return nullptr;
  const std::uint32_t count = set.records->count;
  // Two header words, then three raw words per record: 100 records without extras give 8 + 1200 =
  // 1208 bytes.
  const std::size_t total = 8 + static_cast<std::size_t>(count) * 12 + extraTableSize(set);
  std::uint8_t* data = allocateOutput(total, size);
  if (data == nullptr) return nullptr;
  Output out(data);
  out.word(set.date);
  out.word(count);
  const auto* records = itemsOf<CameraWords>(set.records);
  for (std::uint32_t i = 0; i < count; ++i) {
    out.word(records[i].w0);
    out.word(records[i].w1);
    out.word(records[i].w2);
  }
  writeExtraTable(set, out);
  return data;
}

}  // namespace kr::camera

std::uint8_t* KR_CameraData_writePlain(CameraDataSet* set, std::uint32_t* size) {
  if (set == nullptr || size == nullptr) return nullptr;
  *size = 0;
  kr::camera::sortByY(*set);
  if (!prepareExtras(*set)) return nullptr;
  const std::uint32_t form = set->shortForm != 0 ? 9 : 12;
  const std::uint32_t inlineExtra = set->extraTable != 0 ? 0 : extraLengthOf(*set);
  const std::uint32_t recordSize = form + inlineExtra;
  const bool versioned = set->version != 0;
  if (versioned && set->blockIndex != 0) {
    if (!kr::camera::buildBlockIndex(*set, recordSize)) return nullptr;
  } else {
    KR_List_clear(set->blocks, nullptr);
  }

  const std::uint32_t count = set->records->count;
  const std::uint32_t blocks = set->blocks->count;
  const std::size_t header = versioned ? kVersionedHeaderSize : kOlderPlainHeaderSize;
  const std::size_t recordsEnd = header + static_cast<std::size_t>(count) * recordSize;
  const std::size_t extrasStart = recordsEnd + 4 + 16 * static_cast<std::size_t>(blocks);
  std::uint8_t* data = allocateOutput(extrasStart + extraTableSize(*set), size);
  if (data == nullptr) return nullptr;

  Output out(data);
  const std::uint32_t dateNumber = kr::camera::dateNumberOf(set->date);
  if (versioned) {
    const std::uint32_t flags = 1u | (set->shortForm != 0 ? 2u : 0u) | (set->headerBit3 != 0 ? 8u : 0u);
    out.word(static_cast<std::uint32_t>(set->version));
    out.word(set->date);
    out.word(dateNumber);
    out.word(count);
    out.word(recordSize);
    out.word(flags);
    out.word(kVersionedHeaderSize);
    out.word(blocks > 0 ? static_cast<std::uint32_t>(recordsEnd) : 0);
    out.word(set->extras->count > 0 ? static_cast<std::uint32_t>(extrasStart) : 0);
  } else {
    out.word(set->date);
    out.word(dateNumber);
    out.word(recordSize);
    out.word(count);
  }

  const auto* records = itemsOf<CameraWords>(set->records);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t words[3] = {records[i].w0, records[i].w1, records[i].w2};
    const std::uint8_t* extra = inlineExtra > 0 ? kr::camera::extraBytesOf(*set, slotOf(*set, i)) : nullptr;
    kr::camera::encodeWords(words, extra, static_cast<int>(form), out.take(recordSize), inlineExtra);
  }

  out.word(blocks);
  const auto* blockItems = itemsOf<CameraBlock>(set->blocks);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const CameraBlock& block = blockItems[b];
    const CameraWords& first = records[block.first];
    const CameraWords& last = records[block.first + block.count - 1];
    out.word(static_cast<std::uint32_t>(KR_CameraRecord_y(first.w1, first.w2)));
    out.word(static_cast<std::uint32_t>(KR_CameraRecord_y(last.w1, last.w2)));
    out.word(block.first);
    out.word(block.count);
  }
  writeExtraTable(*set, out);
  return data;
}

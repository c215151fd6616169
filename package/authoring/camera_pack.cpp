/*
 * Turns camera records in memory into bytes along two paths. For packs, each item's records are
 * encoded into fixed-size slots and handed on as list contents, which the package builder
 * finishes. For whole blobs, the records and options are loaded into a camera set that one of the
 * library's writers serialises, except for compact20, which is laid out here byte by byte. The
 * name table at the end converts blob forms to text and back.
 */
#include "package/authoring/camera_pack.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/memory.h"
#include "package/bytes.h"
#include "package/camera_bytes.h"
#include "package/camera_data.h"

namespace kr::camera {
namespace {

// Guards the unsigned subtraction: a record size of 16 with a 12-byte form leaves 4, while 9 with
// 12 gives 0 and does not wrap.
std::size_t extraOf(std::uint32_t recordSize, std::uint32_t form) {
  return recordSize > form ? recordSize - form : 0;
}

// `codedForm` is 9 or 12 for coded records and 0 for raw ones. Each record fills a slot of
// recordSize bytes, which must be at least the form's size. The slots are zeroed first because
// extras stop at kCameraExtraMax: with a record size of 70 and a 12-byte form, 58 bytes remain, 50
// are written and the last 8 stay zero.
void appendRecords(ByteVector& out, const std::vector<CameraRecord>& records, std::uint32_t recordSize,
                   int codedForm) {
  const std::size_t start = out.size();
  const std::uint32_t form = codedForm == 9 ? 9 : 12;
  out.resize(start + records.size() * recordSize, 0);
  std::uint8_t* at = out.data() + start;
  for (const CameraRecord& r : records) {
    if (codedForm == 9) {
      KR_CameraRecord_encodeShort(r, at, std::min(extraOf(recordSize, form), kCameraExtraMax));
    } else if (codedForm == 12) {
      KR_CameraRecord_encodeLong(r, at, std::min(extraOf(recordSize, form), kCameraExtraMax));
    } else {
      encodeRaw12(r, at, std::min(extraOf(recordSize, 12), kCameraExtraMax));
    }
    at += recordSize;
  }
}

}  // namespace

std::vector<CameraRecord> flatten(const std::vector<PackItem>& items) {
  std::vector<CameraRecord> all;
  std::size_t total = 0;
  for (const PackItem& item : items) total += item.records.size();
  all.reserve(total);
  for (const PackItem& item : items) all.insert(all.end(), item.records.begin(), item.records.end());
  return all;
}

// Scans each record from the end down to the longest length found so far, so shorter extras cannot
// lower the result. Zeros inside a run count: 1, 0, 7 followed by zeros gives 3.
std::uint32_t longestExtra(const std::vector<CameraRecord>& records) {
  std::size_t longest = 0;
  for (const CameraRecord& r : records) {
    for (std::size_t n = kCameraExtraMax; n > longest; --n) {
      if (r.extra[n - 1] != 0) {
        longest = n;
        break;
      }
    }
  }
  return static_cast<std::uint32_t>(longest);
}

// Writes the three words as they are, without coding. `out` needs room for 12 bytes plus the
// extras, which are capped at kCameraExtraMax.
void encodeRaw12(const CameraRecord& record, std::uint8_t* out, std::size_t extraLength) {
  storeLe32(out, record.w0);
  storeLe32(out + 4, record.w1);
  storeLe32(out + 8, record.w2);
  if (extraLength > 0) std::memcpy(out + 12, record.extra, std::min(extraLength, kCameraExtraMax));
}

ByteVector encodePackRecords(const std::vector<CameraRecord>& records, std::uint32_t recordSize,
                             PackRecordForm form) {
  ByteVector out;
  appendRecords(out, records, recordSize,
                form == PackRecordForm::coded9    ? 9
                : form == PackRecordForm::coded12 ? 12
                                                  : 0);
  return out;
}

kr::package::ProvinceListContent provinceListContent(std::uint32_t date, std::uint32_t recordSize, bool plain,
                                                     const std::vector<PackItem>& items) {
  kr::package::ProvinceListContent list;
  list.dataDate = date;
  // A plain list is raised to at least 9 bytes so that the coded record fits its slot; a size of
  // 13 leaves 4 for extras. A compact list ignores `recordSize`, and its 12 bytes leave no room
  // for extras.
  list.recordSize = plain ? std::max<std::uint32_t>(recordSize, 9) : 12;
  for (const PackItem& item : items) {
    list.items.push_back(
        {item.name1, encodePackRecords(item.records, list.recordSize,
                                       plain ? PackRecordForm::coded9 : PackRecordForm::raw12)});
  }
  return list;
}

kr::package::CountryListContent countryListContent(std::uint32_t date, std::uint32_t recordSize, bool plain,
                                                   const std::vector<PackItem>& items) {
  kr::package::CountryListContent list;
  list.dataDate = date;
  // Both country forms use 12-byte records, so the same minimum holds for plain and compact lists,
  // and both can carry extras.
  list.recordSize = std::max<std::uint32_t>(recordSize, 12);
  for (const PackItem& item : items) {
    list.items.push_back({item.name1, item.name2, item.name3, item.kind,
                          encodePackRecords(item.records, list.recordSize,
                                            plain ? PackRecordForm::coded12 : PackRecordForm::raw12)});
  }
  return list;
}

// `out` is replaced only on success, while `error` may be null. The records are copied into a set,
// so the caller's list keeps its order.
bool buildCameraBlob(const std::vector<CameraRecord>& records, const BlobOptions& options, ByteVector* out,
                     std::string* error) {
  auto fail = [error](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (options.extraLength > kCameraExtraMax) return fail("extra length above 50");
  const std::uint32_t form = options.shortForm ? 9 : 12;
  const bool olderForm = options.form == BlobForm::olderPlain || options.form == BlobForm::compact20;
  if (olderForm) {
    const std::uint32_t size = form + options.extraLength;
    // Refuses both mismatches. Short records with 3 extra bytes make 12 and would pass for long
    // ones; long records with 1 extra byte make 13 and would pass for short ones.
    if (options.shortForm != (size == 9 || size == 13)) {
      return fail("the older forms mark 9-byte records only by a record size of 9 or 13");
    }
  }
  CameraSetPtr set(KR_CameraData_newSet());
  if (set == nullptr) return fail("out of memory");
  for (const CameraRecord& r : records) {
    if (!KR_CameraData_appendRecord(set.get(), r)) return fail("out of memory");
  }
  set->date = options.date;
  set->shortForm = options.shortForm ? 1 : 0;
  set->extraLength = static_cast<std::int32_t>(options.extraLength);
  set->extraTable = options.extraTable && !olderForm ? 1 : 0;
  set->blockIndex = options.blockIndex ? 1 : 0;
  set->headerBit3 = options.headerBit3 ? 1 : 0;
  // Version 0 is how olderPlain reaches writePlain, which serves the versioned forms too.
  set->version = options.form == BlobForm::versioned1 ? 1 : options.form == BlobForm::versioned2 ? 2 : 0;

  std::uint32_t size = 0;
  std::uint8_t* data = nullptr;
  if (options.form == BlobForm::compact20) {
    sortByY(*set);
    ByteVector blob;
    const std::uint32_t recordSize = form + options.extraLength;
    kr::appendLe32(blob, options.date);
    // The all-ones word stands where the 8-byte header has its record count; headerForm recognises
    // the 20-byte header by it.
    kr::appendLe32(blob, 0xFFFFFFFFu);
    kr::appendLe32(blob, 0);
    kr::appendLe32(blob, recordSize);
    kr::appendLe32(blob, KR_CameraData_count(set.get()));
    CameraRecord r;
    for (std::uint32_t i = 0; i < KR_CameraData_count(set.get()); ++i) {
      KR_CameraData_recordAt(set.get(), i, &r);
      // Kept as an index, not a pointer, because the resize may move the buffer.
      const std::size_t at = blob.size();
      blob.resize(at + recordSize, 0);
      storeLe32(blob.data() + at, r.w0);
      storeLe32(blob.data() + at + 4, r.w1);
      if (form == 9) {
        // A 9-byte record has room for just the low byte of the third word: 0x1234 is stored as
        // 0x34.
        blob[at + 8] = static_cast<std::uint8_t>(r.w2);
      } else {
        storeLe32(blob.data() + at + 8, r.w2);
      }
      std::memcpy(blob.data() + at + form, r.extra, options.extraLength);
    }
    *out = std::move(blob);
    return true;
  }
  if (options.form == BlobForm::compact) {
    data = options.scrambleCompact ? KR_CameraData_writeCompact(set.get(), &size)
                                   : writeCompactUnscrambled(*set, &size);
  } else {
    data = KR_CameraData_writePlain(set.get(), &size);
  }
  if (data == nullptr) return fail("out of memory");
  // The writer's buffer is owned here, so it is copied out and then released with KR_Mem_free.
  out->assign(data, data + size);
  KR_Mem_free(data);
  return true;
}

namespace {

struct FormName {
  BlobForm form;
  const char* name;
};

// Both lookups below use this table, so a form added here can be converted in both directions.
constexpr FormName kFormNames[] = {
    {BlobForm::versioned1, "versioned1"},  {BlobForm::versioned2, "versioned2"},
    {BlobForm::olderPlain, "older-plain"}, {BlobForm::compact, "compact"},
    {BlobForm::compact20, "compact20"},
};

}  // namespace

// A value without a table row gives "?", which blobFormFromName does not accept back.
const char* blobFormName(BlobForm form) {
  for (const FormName& f : kFormNames) {
    if (f.form == form) return f.name;
  }
  return "?";
}

// The match is exact, including case, and `form` is left untouched when nothing matches.
bool blobFormFromName(const std::string& name, BlobForm* form) {
  for (const FormName& f : kFormNames) {
    if (name == f.name) {
      *form = f.form;
      return true;
    }
  }
  return false;
}

}  // namespace kr::camera

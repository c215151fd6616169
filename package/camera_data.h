// CameraDataSet: the fixed-point data of one blob or pack in memory, with its reader and the two
// writers (compact and plain).
//
// Blob forms read by KR_CameraData_readBlob:
//   versioned header (first word 1 or 2, 36 bytes) with coded records, block table and extra table;
//   older plain header (16 bytes) with coded records;
//   older compact headers (8 bytes, or 20 bytes marked by 0xFFFFFFFF at 4) with raw records.
// Blobs are outside input: counts that reach past the end are read only as far as the bytes go.
//
// Memory: a set may hold hundreds of thousands of records, so the record list keeps only the
// three words of each. Extra bytes live in a pool of 50-byte slots that only records with extra
// bytes (not all zero) take; once one does, a list of slot numbers (0 = none, else 1-based)
// runs alongside the records and moves with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/list.h"
#include "package/camera_record.h"

struct ProgramEntry;

inline constexpr std::uint32_t kCameraTableMagic = 0x12345678u;

// A record's words as the set keeps them.
struct CameraWords {
  std::uint32_t w0;
  std::uint32_t w1;
  std::uint32_t w2;
};

struct CameraBlock {
  std::uint32_t first;
  std::uint32_t count;
};

struct CameraExtra {
  std::uint32_t recordIndex;
  std::uint32_t extraSlot;
};

struct CameraDataSet {
  std::uint32_t date;        // seconds since 1970-01-01
  std::int32_t extraLength;  // extra bytes per record, 0..50
  std::int32_t shortForm;    // records use the 9-byte form
  std::int32_t extraTable;   // extra bytes travel in a separate table, not inside each record
  std::int32_t blockIndex;   // the plain writer adds a block index
  std::int32_t headerBit3;   // bit 3 of the versioned header's flags
  std::int32_t version;      // 0: older headers; 1 or 2: the 36-byte versioned header
  std::uint32_t recordSize;  // record size of the blob being read
  ObjectList* records;       // CameraWords, grow step 50000
  ObjectList* extraSlots;    // std::uint32_t per record, or empty while no record has extra bytes
  ObjectList* blocks;        // CameraBlock, grow step 200
  ObjectList* extras;        // CameraExtra, grow step 50000
  ObjectList* extraBytes;    // kCameraExtraMax-byte slots, grow step 50000
};

CameraDataSet* KR_CameraData_newSet();
// Empties the record, block, extra and extra-byte lists; the other fields stay.
void KR_CameraData_clearSet(CameraDataSet* set);
void KR_CameraData_freeSet(CameraDataSet* set);

std::uint32_t KR_CameraData_count(const CameraDataSet* set);
// Appends a copy of the record with its extra bytes; 1 on success.
int KR_CameraData_appendRecord(CameraDataSet* set, const CameraRecord& record);
// The record at `index` with its extra bytes; 0 when out of range.
int KR_CameraData_recordAt(const CameraDataSet* set, std::uint32_t index, CameraRecord* record);

// Appends `count` records read at a stride of `recordSize`; coded records are decoded in the
// form the set's `shortForm` gives, raw ones likewise. With a filter entry only records whose
// type its `typeMask` allows are appended. 1 on success, 0 when memory ran out.
int KR_CameraData_decodeRecords(const std::uint8_t* data, std::uint32_t recordSize, CameraDataSet* set,
                                std::uint32_t count, const ProgramEntry* filter, int coded, int unscramble);
// Fills the set from a whole blob. 0 when the blob is too short for its header or memory ran out
// (the set is then empty).
int KR_CameraData_readBlob(const std::uint8_t* blob, CameraDataSet* set, std::uint32_t size,
                           const ProgramEntry* filter, int coded);

// Both writers sort the set's records by y (in place) and return a new buffer from KR_Mem_alloc
// with its size, or null when memory ran out. The compact output is word-chain scrambled.
std::uint8_t* KR_CameraData_writeCompact(CameraDataSet* set, std::uint32_t* size);
std::uint8_t* KR_CameraData_writePlain(CameraDataSet* set, std::uint32_t* size);

namespace kr::camera {

// Owns a set and frees it with its lists.
struct CameraSetFree {
  void operator()(CameraDataSet* set) const { KR_CameraData_freeSet(set); }
};
using CameraSetPtr = std::unique_ptr<CameraDataSet, CameraSetFree>;

// Record type filter: a 16-byte type mask read least significant bit first; null lets
// every type through.
struct TypeFilter {
  const std::uint8_t* typeMask = nullptr;
  bool allows(std::int32_t type) const {
    return typeMask == nullptr || ((typeMask[(type & 0x7F) / 8] >> (type % 8)) & 1) != 0;
  }
};

TypeFilter filterOf(const ProgramEntry* entry);

// The record readers over a bounded span. `form` is 9 or 12; the KR_ functions pass the one
// the set's `shortForm` gives. Records beyond the span's end are not read.
bool decodeRecords(std::span<const std::uint8_t> data, std::uint32_t recordSize, CameraDataSet& set,
                   std::uint32_t count, TypeFilter filter, bool coded, bool unscramble, int form);
bool readBlob(std::span<const std::uint8_t> blob, CameraDataSet& set, TypeFilter filter, bool coded);

// Makes room for `more` further records in one step, so that a large read neither copies the
// list once per grow step nor holds two copies of it at the end.
bool reserveRecords(CameraDataSet& set, std::uint32_t more);
// Copies the extra table at `start` of `blob` into the records it names: sets extraTable and
// extraLength when the table is there (`found`). False when memory ran out.
bool readExtraTable(std::span<const std::uint8_t> blob, CameraDataSet& set, std::uint64_t start, bool& found);
// Keeps, in order, only the records whose type the filter allows.
void dropDisallowed(CameraDataSet& set, TypeFilter filter);
// readBlob for a compact blob that is still word-chain scrambled, without a second copy of it:
// the records are descrambled piece by piece as they are read.
bool readScrambledCompact(std::span<const std::uint8_t> blob, CameraDataSet& set, TypeFilter filter);

// The compact form before its final word-chain scramble.
std::uint8_t* writeCompactUnscrambled(CameraDataSet& set, std::uint32_t* size);

// Sorts by y ascending in KR_Sort's order.
void sortByY(CameraDataSet& set);
// Fills `blocks` for the plain writer's record size; clears it first.
bool buildBlockIndex(CameraDataSet& set, std::uint32_t recordSize);
// Fills `extras` with every record whose first four extra bytes are not all zero.
bool collectExtras(CameraDataSet& set);
// The extra bytes of a slot, or null for slot 0.
const std::uint8_t* extraBytesOf(const CameraDataSet& set, std::uint32_t slot);

}  // namespace kr::camera

/*
 * These tests drive the camera set's reader, writers, sort, block index and scrambling through
 * small helpers. Most build a CameraDataSet record by record, write it to a byte vector, sometimes
 * damage chosen words at fixed offsets, and read it back into a second set for comparison. Writing
 * puts the records in y order, so comparisons take the source records after the write, not before.
 * The scrambling tests also share the word chain, whose state outlives a call, so they reset it
 * before they use it. Offsets in the expectations are sums of header, record and table sizes.
 */
#include "package/camera_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/memory.h"
#include "foundation/sort.h"
#include "package/camera_bytes.h"
#include "package/cipher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using kr::camera::CameraSetPtr;

// Uses EXPECT because the ASSERT macros return without a value and so only compile in void
// functions. A null set is reported here but still goes back to the caller.
CameraSetPtr newSet() {
  CameraSetPtr set(KR_CameraData_newSet());
  EXPECT_NE(set, nullptr);
  return set;
}

// The writers hand over a buffer that the caller must release with KR_Mem_free. Copying it into a
// vector first lets the tests drop ownership at once and compare, cut or patch the bytes freely.
Bytes takeBuffer(std::uint8_t* data, std::uint32_t size) {
  Bytes out(data, data + size);
  KR_Mem_free(data);
  return out;
}

// The set is not const because writing may reorder it: after this call recordsOf gives the records
// in the order the blob has them.
Bytes writePlain(CameraDataSet& set) {
  std::uint32_t size = 0;
  std::uint8_t* data = KR_CameraData_writePlain(&set, &size);
  EXPECT_NE(data, nullptr);
  return takeBuffer(data, size);
}

Bytes writeCompactUnscrambled(CameraDataSet& set) {
  std::uint32_t size = 0;
  std::uint8_t* data = kr::camera::writeCompactUnscrambled(set, &size);
  EXPECT_NE(data, nullptr);
  return takeBuffer(data, size);
}

// Reads four little-endian bytes at a byte offset, not a word index. There is no bounds check, so
// the blob must hold at least at + 4 bytes.
std::uint32_t word(const Bytes& b, std::size_t at) {
  return kr::camera::loadLe32(b.data() + at);
}
void putWord(Bytes& b, std::uint32_t v) {
  const std::size_t at = b.size();
  // Growing the vector can move its storage, so the address for the store is taken only after the
  // resize.
  b.resize(at + 4);
  kr::camera::storeLe32(b.data() + at, v);
}

CameraRecord makeRecord(std::int32_t x, std::int32_t y, std::int32_t type, bool longLayout,
                        std::uint8_t extraTag = 0) {
  CameraRecord r;
  const CameraFields f{x, y, type, 60, 40, 100, 0, 200};
  if (longLayout) {
    KR_CameraRecord_buildLong(&r, f);
  } else {
    KR_CameraRecord_buildShort(&r, f);
  }
  if (extraTag != 0) {
    // Extra bytes count up from the tag, so 0x10 gives 0x10, 0x11, 0x12 and so on, and a shifted
    // or truncated copy shows. All kCameraExtraMax bytes are filled, even when a set's extraLength
    // is shorter.
    for (std::size_t i = 0; i < kCameraExtraMax; ++i) r.extra[i] = static_cast<std::uint8_t>(extraTag + i);
  }
  return r;
}

// Copies the records out in the set's present order, extra bytes included, so the result stays
// valid when the set is later sorted or read into again.
std::vector<CameraRecord> recordsOf(const CameraDataSet& set) {
  std::vector<CameraRecord> out(KR_CameraData_count(&set));
  for (std::uint32_t i = 0; i < out.size(); ++i) KR_CameraData_recordAt(&set, i, &out[i]);
  return out;
}

// ASSERT leaves only this function on failure; the calling test goes on with a partly filled set.
void fill(CameraDataSet& set, const std::vector<CameraRecord>& records) {
  for (const CameraRecord& r : records) ASSERT_EQ(KR_CameraData_appendRecord(&set, r), 1);
}

// A set as the province builder makes it: 9-byte records, extras in a table, block index.
CameraSetPtr provinceSet(int version) {
  CameraSetPtr set = newSet();
  set->date = 1700000000;  // 2023-11-14
  set->shortForm = 1;
  set->extraTable = 1;
  set->extraLength = 6;
  set->blockIndex = 1;
  set->headerBit3 = 1;
  set->version = version;
  // The y values 300000, 100000, 200000 are out of order on purpose: in y order the types run 3,
  // 4, 2. Only two of the three records carry extras, so the table gets two entries, for indexes 1
  // and 2.
  fill(*set, {makeRecord(100000, 300000, 2, false, 0x10), makeRecord(200000, 100000, 3, false),
              makeRecord(300000, 200000, 4, false, 0x20)});
  return set;
}

TEST(CameraDataPlain, VersionedHeaderDescribesTheBlob) {
  CameraSetPtr set = provinceSet(1);
  const Bytes blob = writePlain(*set);
  ASSERT_GE(blob.size(), 36u);
  EXPECT_EQ(word(blob, 0), 1u);
  EXPECT_EQ(word(blob, 4), 1700000000u);
  // The date again as decimal year, month and day: 2023 * 10000 + 11 * 100 + 14.
  EXPECT_EQ(word(blob, 8), 20231114u);
  EXPECT_EQ(word(blob, 12), 3u);
  EXPECT_EQ(word(blob, 16), 9u);
  EXPECT_EQ(word(blob, 20), 1u | 2u | 8u);
  EXPECT_EQ(word(blob, 24), 36u);
  EXPECT_EQ(word(blob, 28), 36u + 27u);
  EXPECT_EQ(word(blob, 36 + 27), 1u);  // one block
  // Header 36, three 9-byte records 27, then the block index with a 4-byte count and 16 bytes for
  // its one block: the extra table starts at 83.
  const std::size_t extras = 36 + 27 + 4 + 16;
  EXPECT_EQ(word(blob, 32), extras);
  EXPECT_EQ(word(blob, extras), kCameraTableMagic);
  EXPECT_EQ(word(blob, extras + 4), 2u);
  // An entry is a 4-byte record index plus 6 extra bytes. With the 16-byte table header the
  // entries start at 99 and 109, and the blob ends at 119.
  EXPECT_EQ(word(blob, extras + 8), 10u);
  EXPECT_EQ(word(blob, extras + 12), 0u);
  // Sorted by y: the record with extra tag 0x20 (y 200000) is now index 1, 0x10 index 2.
  EXPECT_EQ(word(blob, extras + 16), 1u);
  EXPECT_EQ(blob[extras + 20], 0x20);
  EXPECT_EQ(word(blob, extras + 26), 2u);
  EXPECT_EQ(blob.size(), extras + 16 + 2 * 10);
}

// Every header form that the writers make or the packages carry reads back the same records.
TEST(CameraDataRead, EveryHeaderFormRoundTrips) {
  struct Case {
    const char* what;
    int version;
    bool shortForm;
    bool extraTable;
    bool compact;
  };
  const Case cases[] = {
      {"versioned 1, 9-byte, extra table", 1, true, true, false},
      {"versioned 2, 12-byte, extra table", 2, false, true, false},
      {"versioned 1, 12-byte, extras inside records", 1, false, false, false},
      {"older plain, 12-byte, extras inside records", 0, false, false, false},
      {"older plain, 9-byte", 0, true, false, false},
      {"compact, extra table", 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CameraSetPtr set = newSet();
    set->date = 1600000000;
    set->version = c.version;
    set->shortForm = c.shortForm ? 1 : 0;
    set->extraTable = c.extraTable ? 1 : 0;
    // Without a table the extras lie inside each record, so the record size grows: 9 + 4 = 13
    // bytes in the short form, 12 + 8 = 20 in the long one.
    set->extraLength = c.shortForm && !c.extraTable ? 4 : 8;
    set->blockIndex = 1;
    // The 8-byte compact header reads back with headerBit3 as 1, so the cases of version 0 start
    // with 1 for the comparison below to hold.
    set->headerBit3 = c.version != 0 ? 0 : 1;
    for (int i = 0; i < 50; ++i) {
      // 7919 leaves 19 modulo 50, which shares no factor with 50, so the y values 0, 190, 380, 70
      // and so on are shuffled and all different. No tie can blur the order.
      const bool longLayout = !c.shortForm;
      ASSERT_EQ(1, KR_CameraData_appendRecord(set.get(), makeRecord(i * 1000, (i * 7919) % 50 * 10, i % 5,
                                                                    longLayout, i % 3 == 0 ? 0x40 : 0)));
    }
    const Bytes blob = c.compact ? writeCompactUnscrambled(*set) : writePlain(*set);
    const auto written = recordsOf(*set);
    CameraSetPtr back = newSet();
    // The empty filter keeps records of every type. The last argument is true for the plain forms
    // and false for the compact ones.
    ASSERT_TRUE(kr::camera::readBlob(blob, *back, {}, !c.compact));
    EXPECT_EQ(back->date, 1600000000u);
    EXPECT_EQ(back->version, c.version);
    EXPECT_EQ(back->shortForm, c.shortForm ? 1 : 0);
    EXPECT_EQ(back->extraTable, c.extraTable ? 1 : 0);
    EXPECT_EQ(back->extraLength, set->extraLength);
    EXPECT_EQ(back->headerBit3, set->headerBit3);
    const auto read = recordsOf(*back);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].w0, written[i].w0) << i;
      EXPECT_EQ(read[i].w1, written[i].w1) << i;
      EXPECT_EQ(read[i].w2, written[i].w2) << i;
      // Only extraLength bytes are compared, because the blob carries no more than that while
      // makeRecord fills the whole array.
      EXPECT_EQ(0, std::memcmp(read[i].extra, written[i].extra, static_cast<std::size_t>(set->extraLength)));
    }
  }
}

TEST(CameraDataRead, OlderCompactHeadersGiveRawRecords) {
  const CameraRecord a = makeRecord(1000, 2000, 7, true);
  Bytes eight;
  putWord(eight, 1234);
  putWord(eight, 1);
  putWord(eight, a.w0);
  putWord(eight, a.w1);
  putWord(eight, a.w2);
  CameraSetPtr set = newSet();
  ASSERT_TRUE(kr::camera::readBlob(eight, *set, {}, false));
  EXPECT_EQ(set->date, 1234u);
  EXPECT_EQ(set->headerBit3, 1);
  ASSERT_EQ(KR_CameraData_count(set.get()), 1u);
  EXPECT_EQ(recordsOf(*set)[0].w2, a.w2);

  // The 20-byte header with 13-byte records: 9-byte raw form plus 4 extra bytes.
  const CameraRecord s = makeRecord(1000, 2000, 7, false);
  Bytes twenty;
  putWord(twenty, 1234);
  // This value stands where the 8-byte header has its record count and marks the longer header, in
  // which the record size and the count follow.
  putWord(twenty, 0xFFFFFFFFu);
  putWord(twenty, 0);
  putWord(twenty, 13);
  putWord(twenty, 1);
  putWord(twenty, s.w0);
  putWord(twenty, s.w1);
  // The 9-byte form keeps two whole words and only the low byte of w2. That loses nothing for a
  // short-layout record, as the check of r.w2 below shows.
  twenty.push_back(static_cast<std::uint8_t>(s.w2));
  twenty.insert(twenty.end(), {1, 2, 3, 4});
  // The set still holds the record of the first read. Finding the new extras at index 0 shows that
  // a read replaces the old contents and does not append.
  ASSERT_TRUE(kr::camera::readBlob(twenty, *set, {}, false));
  EXPECT_EQ(set->shortForm, 1);
  EXPECT_EQ(set->extraLength, 4);
  const CameraRecord r = recordsOf(*set).at(0);
  EXPECT_EQ(r.w0, s.w0);
  EXPECT_EQ(r.w2, s.w2);
  EXPECT_EQ(r.extra[3], 4);
}

TEST(CameraDataRead, CountsPastTheEndReadOnlyWhatIsThere) {
  CameraSetPtr set = provinceSet(1);
  Bytes blob = writePlain(*set);
  // 0x7FFFFFFF * 9 does not fit in 32 bits, so a size check that multiplied in 32 bits would wrap.
  // The 119-byte blob has 83 bytes after its header, which makes 9 records with 2 bytes left over.
  kr::camera::storeLe32(blob.data() + 12, 0x7FFFFFFFu);  // record count
  CameraSetPtr back = newSet();
  ASSERT_TRUE(kr::camera::readBlob(blob, *back, {}, true));
  // All bytes after the header are read as 9-byte records, and no further.
  EXPECT_EQ(KR_CameraData_count(back.get()), (blob.size() - 36) / 9);

  // Leaves two whole records and 4 of the third one's 9 bytes. The header's offsets to the block
  // index and the extra table, 63 and 83, now lie past the 58-byte end, yet the read must succeed
  // with two records.
  Bytes cut(blob.begin(), blob.begin() + 36 + 9 * 2 + 4);
  kr::camera::storeLe32(cut.data() + 12, 3);
  ASSERT_TRUE(kr::camera::readBlob(cut, *back, {}, true));
  EXPECT_EQ(KR_CameraData_count(back.get()), 2u);

  // Five bytes cannot hold a header. The failed read must also empty the set, which still has two
  // records from the read before.
  const Bytes tiny = {1, 0, 0, 0, 5};
  EXPECT_FALSE(kr::camera::readBlob(tiny, *back, {}, true));
  EXPECT_EQ(KR_CameraData_count(back.get()), 0u);
}

TEST(CameraDataRead, ExtraTableWithoutMagicIsIgnored) {
  CameraSetPtr set = provinceSet(1);
  Bytes blob = writePlain(*set);
  const std::uint32_t table = word(blob, 32);
  kr::camera::storeLe32(blob.data() + table, 0x12345677u);
  CameraSetPtr back = newSet();
  ASSERT_TRUE(kr::camera::readBlob(blob, *back, {}, true));
  EXPECT_EQ(back->extraTable, 0);
  EXPECT_EQ(back->extraLength, 0);  // record size 9 minus the 9-byte form
  for (const CameraRecord& r : recordsOf(*back)) EXPECT_EQ(r.extra[0], 0);
}

TEST(CameraDataRead, ExtraTableEntriesBeyondTheRecordsAreSkipped) {
  CameraSetPtr set = provinceSet(1);
  Bytes blob = writePlain(*set);
  const std::uint32_t table = word(blob, 32);
  // The first entry belonged to record 1, which therefore ends without extras, while the second
  // entry must still reach record 2. The count of 1000 would need 10000 bytes where only 20 are
  // left.
  kr::camera::storeLe32(blob.data() + table + 16, 99);   // first entry's record index
  kr::camera::storeLe32(blob.data() + table + 4, 1000);  // entry count past the end
  CameraSetPtr back = newSet();
  ASSERT_TRUE(kr::camera::readBlob(blob, *back, {}, true));
  const auto records = recordsOf(*back);
  EXPECT_EQ(records[1].extra[0], 0);
  EXPECT_EQ(records[2].extra[0], 0x10);
}

TEST(CameraDataRead, FilterKeepsOnlyAllowedTypesInOrder) {
  CameraSetPtr set = provinceSet(1);
  const Bytes blob = writePlain(*set);
  std::uint8_t mask[16] = {};
  // One bit per type, so types 2 and 3 give 4 | 8 = 12 in the first byte. Type 4, the middle
  // record by y, drops out.
  mask[0] = (1u << 2) | (1u << 3);  // types 2 and 3
  CameraSetPtr back = newSet();
  ASSERT_TRUE(kr::camera::readBlob(blob, *back, {mask}, true));
  const auto records = recordsOf(*back);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(KR_CameraRecord_fields(records[0]).type, 3);
  EXPECT_EQ(KR_CameraRecord_fields(records[1]).type, 2);
  // The table names this record by its index before filtering, 2, although it ends at index 1.
  EXPECT_EQ(records[1].extra[0], 0x10);  // extras follow their records through the filter
}

// Equal keys end in KR_Sort's order, which the devices rely on; extra bytes move with their
// records. With no record carrying extra bytes the set has no slot list and the sort takes its
// other exchange; negative y values (long layout) and runs of one y test the key's comparison.
TEST(CameraDataSort, EqualYEndInTheOrderOfKrSort) {
  struct Case {
    int count;
    int distinctY;
    bool extras;
    bool negative;
  };
  const Case cases[] = {{3000, 40, true, false},   {3000, 40, false, false}, {20000, 3, false, true},
                        {20000, 5000, true, true}, {9, 1, false, false},     {40, 2, true, false}};
  // The standard fixes the output of mt19937 for a given seed, so the same records come up on each
  // platform and a failure can be repeated.
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " records, " << c.distinctY << " values of y");
    CameraSetPtr set = newSet();
    std::vector<CameraRecord> expected;
    for (int i = 0; i < c.count; ++i) {
      const auto step = static_cast<std::int32_t>(random() % static_cast<unsigned>(c.distinctY));
      // Without negative values the two layouts alternate, so the sort must get y right from
      // either kind within one set.
      const bool longLayout = c.negative || i % 2 == 0;
      const std::int32_t y = (c.negative && step % 2 == 1 ? -step : step) * 10;
      CameraRecord r = makeRecord(i, y, i % 100, longLayout);
      // The record's own number goes into its extra bytes, so bytes that end up with the wrong
      // record are noticed even among equal y values.
      if (c.extras && i % 3 == 0) std::memcpy(r.extra, &i, sizeof i);
      ASSERT_EQ(1, KR_CameraData_appendRecord(set.get(), r));
      expected.push_back(r);
    }
    KR_Sort(
        expected.data(), expected.size(), sizeof(CameraRecord),
        [](void*, const void* a, const void* b) {
          const auto* ra = static_cast<const CameraRecord*>(a);
          const auto* rb = static_cast<const CameraRecord*>(b);
          // The largest y is 4999 * 10 = 49990 either side of zero, so this difference cannot
          // overflow.
          return KR_CameraRecord_y(ra->w1, ra->w2) - KR_CameraRecord_y(rb->w1, rb->w2);
        },
        nullptr);
    kr::camera::sortByY(*set);
    const auto sorted = recordsOf(*set);
    ASSERT_EQ(sorted.size(), expected.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(sorted[i].w0, expected[i].w0) << i;
      ASSERT_EQ(0, std::memcmp(sorted[i].extra, expected[i].extra, kCameraExtraMax)) << i;
    }
  }
}

// Copies the blocks into a vector, so the result does not depend on the set's list staying as it
// is.
std::vector<CameraBlock> blocksOf(const CameraDataSet& set) {
  const auto* items = static_cast<const CameraBlock*>(KR_List_items(set.blocks));
  return {items, items + set.blocks->count};
}

TEST(CameraDataBlocks, BlocksNeverSplitRecordsOfEqualY) {
  CameraSetPtr set = newSet();
  set->shortForm = 1;
  // 9-byte records: 153600 / 9 = 17066 records per block. Runs of 9 equal y values.
  for (int i = 0; i < 40000; ++i) {
    ASSERT_EQ(1, KR_CameraData_appendRecord(set.get(), makeRecord(i, i / 9 * 10, 1, false)));
  }
  kr::camera::sortByY(*set);
  ASSERT_TRUE(kr::camera::buildBlockIndex(*set, 9));
  const auto blocks = blocksOf(*set);
  const auto records = recordsOf(*set);
  ASSERT_EQ(blocks.size(), 3u);
  std::uint32_t next = 0;
  for (const CameraBlock& b : blocks) {
    EXPECT_EQ(b.first, next);
    EXPECT_LE(b.count, 17066u);
    next += b.count;
    // The last block has no record after it; without this check records[next] would read past the
    // end.
    if (next < records.size()) {
      EXPECT_NE(KR_CameraRecord_fields(records[next - 1]).y, KR_CameraRecord_fields(records[next]).y);
    }
  }
  EXPECT_EQ(next, 40000u);
  // 17066 is 1896 runs of 9 and 2 records more, so the first block gives up those 2 and ends at
  // 17064. The second does the same, and the third takes the remaining 5872.
  EXPECT_EQ(blocks[0].count, 17066u - 17066u % 9);
}

// With a single y there is no change of value to move a block's end back to, so the cut falls
// inside the run. At 12 bytes a block takes 153600 / 12 = 12800 records.
TEST(CameraDataBlocks, ABlockFullOfOneYKeepsItsFullLength) {
  CameraSetPtr set = newSet();
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(1, KR_CameraData_appendRecord(set.get(), makeRecord(i, 500, 1, true)));
  }
  ASSERT_TRUE(kr::camera::buildBlockIndex(*set, 12));
  const auto blocks = blocksOf(*set);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].count, 12800u);
  EXPECT_EQ(blocks[1].count, 12800u);
  EXPECT_EQ(blocks[2].count, 30000u - 25600u);
}

TEST(CameraDataBlocks, ExtrasBeyondTheBudgetLeaveOneBlock) {
  CameraSetPtr set = newSet();
  set->extraLength = 46;
  for (int i = 0; i < 7000; ++i) {
    // The tag gives each record extras, so their entries come to 7000 * (4 + 46) = 350000 bytes,
    // more than a whole block's 153600. The records alone, 84000 bytes, would fit.
    ASSERT_EQ(1, KR_CameraData_appendRecord(set.get(), makeRecord(i, i * 10, 1, true, 1)));
  }
  ASSERT_TRUE(kr::camera::collectExtras(*set));
  ASSERT_TRUE(kr::camera::buildBlockIndex(*set, 12));
  const auto blocks = blocksOf(*set);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].count, 7000u);
}

TEST(CameraDataCompact, LayoutIsDateCountWordsAndExtraTable) {
  CameraSetPtr set = provinceSet(0);
  const Bytes blob = writeCompactUnscrambled(*set);
  EXPECT_EQ(word(blob, 0), 1700000000u);
  EXPECT_EQ(word(blob, 4), 3u);
  const auto records = recordsOf(*set);
  EXPECT_EQ(word(blob, 8), records[0].w0);
  EXPECT_EQ(word(blob, 16), records[0].w2);
  // Records take three full words here even though the set has shortForm 1, so the table starts at
  // 8 + 3 * 12 = 44.
  EXPECT_EQ(word(blob, 44), kCameraTableMagic);
  EXPECT_EQ(word(blob, 52), 10u);
  EXPECT_EQ(word(blob, 56), 1u);  // no zero word for version 0
  EXPECT_EQ(blob.size(), 44u + 12u + 2u * 10u);
}

}  // namespace

namespace {

// The piecewise reader of scrambled compact blobs reads what descrambling a copy and reading it
// would, in every compact form and with damaged counts.
TEST(CameraDataCompact, ScrambledReaderMatchesReadingADescrambledCopy) {
  std::vector<CameraRecord> records;
  // 37 shares no factor with 1000, so each y value from 0 to 999 comes up exactly 9 times. Every
  // fifth record has extras, which makes 1800 table entries.
  for (int i = 0; i < 9000; ++i)
    records.push_back(makeRecord(i, (i * 37) % 1000, i % 7, true, i % 5 == 0 ? 9 : 0));
  CameraSetPtr source = newSet();
  fill(*source, records);
  source->extraTable = 1;
  source->extraLength = 6;
  const Bytes plainCompact = writeCompactUnscrambled(*source);
  Bytes twenty;
  putWord(twenty, 5);
  putWord(twenty, 0xFFFFFFFFu);
  putWord(twenty, 0);
  putWord(twenty, 12);
  putWord(twenty, 2);
  for (const CameraRecord& r : {records[0], records[1]}) {
    putWord(twenty, r.w0);
    putWord(twenty, r.w1);
    putWord(twenty, r.w2);
  }
  Bytes overCount = plainCompact;
  // 100000 records would need 1200000 bytes, far more than the blob has, so the extra table's
  // bytes fall within the range claimed for records.
  kr::camera::storeLe32(overCount.data() + 4, 100000);
  Bytes underCount = plainCompact;
  // With 5000 records the record area ends at byte 60008, in the middle of the real records, so
  // record words lie where a table would be looked for.
  kr::camera::storeLe32(underCount.data() + 4, 5000);
  std::uint8_t mask[16];
  // 0xF7 clears bit 3 of each byte, so of the types 0 to 6 used here only type 3 is filtered out.
  std::memset(mask, 0xF7, sizeof mask);
  for (const Bytes* plain :
       std::initializer_list<const Bytes*>{&plainCompact, &twenty, &overCount, &underCount}) {
    Bytes scrambled = *plain;
    // Each form is scrambled from a fresh chain. Nothing resets the descrambler here, so the
    // piecewise reader must not depend on the state that the previous round left.
    KR_WordChain_resetScrambler();
    KR_WordChain_scramble(scrambled.data(), scrambled.size());
    CameraSetPtr piecewise = newSet();
    CameraSetPtr whole = newSet();
    ASSERT_TRUE(kr::camera::readScrambledCompact(scrambled, *piecewise, {mask}));
    ASSERT_TRUE(kr::camera::readBlob(*plain, *whole, {mask}, false));
    EXPECT_EQ(piecewise->date, whole->date);
    EXPECT_EQ(piecewise->extraTable, whole->extraTable);
    EXPECT_EQ(piecewise->extraLength, whole->extraLength);
    const auto a = recordsOf(*piecewise);
    const auto b = recordsOf(*whole);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].w0, b[i].w0) << i;
      ASSERT_EQ(0, std::memcmp(a[i].extra, b[i].extra, kCameraExtraMax)) << i;
    }
  }
}

}  // namespace

namespace {

TEST(CameraDataCompact, WriterScramblesTheWholeOutputFromAFreshChain) {
  CameraSetPtr set = provinceSet(0);
  const Bytes plain = writeCompactUnscrambled(*set);
  KR_WordChain_resetScrambler();
  std::uint8_t stray[8] = {};
  KR_WordChain_scramble(stray, sizeof stray);  // a chain left mid-way must not matter
  std::uint32_t size = 0;
  std::uint8_t* data = KR_CameraData_writeCompact(set.get(), &size);
  ASSERT_NE(data, nullptr);
  Bytes scrambled = takeBuffer(data, size);
  ASSERT_EQ(scrambled.size(), plain.size());
  EXPECT_NE(scrambled, plain);
  // Scrambler and descrambler are reset separately. Descrambling has to start from a fresh chain
  // too, or it would not undo the writer's output from the first byte.
  KR_WordChain_resetDescrambler();
  KR_WordChain_descramble(scrambled.data(), scrambled.size());
  EXPECT_EQ(scrambled, plain);
}

}  // namespace

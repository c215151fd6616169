#include "foundation/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sort_reference.h"

namespace {

// 72 bytes like a camera record: a 32-bit key and a tag that tells equal-key records apart.
struct Record {
  // The key has to stay first, because byKey reads the first four bytes of an element.
  std::uint32_t key;
  // Holds the record's position before sorting, which shows where each record of a run of equal
  // keys came from.
  std::uint32_t tag;
  std::uint8_t rest[64];
};
// 4 + 4 + 64 bytes leave no padding, so comparing whole records with memcmp looks at nothing but
// set fields.
static_assert(sizeof(Record) == 72);

// The context is an optional counter of comparisons. The function also serves plain arrays of
// 32-bit numbers, where the key is the whole element.
int byKey(void* context, const void* a, const void* b) {
  if (context != nullptr) ++*static_cast<int*>(context);
  std::uint32_t x;
  std::uint32_t y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  // Compares instead of subtracting, since the difference of two unsigned 32-bit keys may not fit
  // an int.
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool sameBytes(const std::vector<Record>& a, const std::vector<Record>& b) {
  // The sizes must match before memcmp may use one of them for both, and an empty vector may have
  // a null data pointer.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0);
}

// The number of distinct keys must be at least 1, as it is used as a divisor. A value of 1 makes
// all keys 0, so every comparison is a tie.
std::vector<Record> randomRecords(std::size_t n, std::uint32_t distinctKeys, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Record> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i].key = static_cast<std::uint32_t>(rng() % distinctKeys);
    v[i].tag = static_cast<std::uint32_t>(i);
    for (auto& b : v[i].rest) b = static_cast<std::uint8_t>(rng());
  }
  return v;
}

// The order of equal keys is part of the output: the fast sort must make the very same
// exchanges as the plain byte-swapping rendering, for every size class and key spread.
TEST(Sort, MatchesTheByteSwappingReferenceExactly) {
  struct Case {
    std::size_t count;
    std::uint32_t distinctKeys;
  };
  // Few keys over many records make ties the rule: 50000 records with 7 keys give about 7100
  // records for each key.
  const Case cases[] = {{0, 1},  {1, 1},   {2, 2},     {8, 3},    {9, 1},        {9, 4},
                        {17, 2}, {100, 3}, {1000, 10}, {5000, 2}, {20000, 1000}, {50000, 7}};
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " keys " << c.distinctKeys);
    auto fast = randomRecords(c.count, c.distinctKeys, seed++);
    // The copy is taken before sorting, so both sorts start from the same order.
    auto plain = fast;
    KR_Sort(fast.data(), fast.size(), sizeof(Record), byKey, nullptr);
    kr::reference::sortBytewise(plain.data(), plain.size(), sizeof(Record), byKey, nullptr);
    ASSERT_TRUE(sameBytes(fast, plain));
    // Equality alone would also hold if both sorts were wrong in the same way.
    EXPECT_TRUE(std::is_sorted(fast.begin(), fast.end(),
                               [](const Record& a, const Record& b) { return a.key < b.key; }));
  }
}

TEST(Sort, InlinedComparatorGivesTheSameOrder) {
  auto a = randomRecords(30000, 50, 99);
  auto b = a;
  KR_Sort(a.data(), a.size(), sizeof(Record), byKey, nullptr);
  // This callable must order records just as byKey does, or the two results could differ for
  // reasons outside the sort.
  KR_SortWith(b.data(), b.size(), sizeof(Record), [](const void* x, const void* y) {
    const auto* r = static_cast<const Record*>(x);
    const auto* s = static_cast<const Record*>(y);
    return r->key < s->key ? -1 : (r->key > s->key ? 1 : 0);
  });
  EXPECT_TRUE(sameBytes(a, b));
}

TEST(Sort, OddWidthsAndAlreadyOrderedInput) {
  // Widths that are not a multiple of the word size take the byte tail path; 4, 8 and 16 take
  // the fixed-width exchanges.
  for (std::size_t width : {1u, 3u, 4u, 5u, 8u, 12u, 13u, 16u}) {
    SCOPED_TRACE(width);
    std::mt19937 rng(static_cast<std::uint32_t>(width));
    std::vector<std::uint8_t> fast(width * 777);
    // Only the values 0 to 3 occur, so the 777 elements tie often on their first byte. For widths
    // above 1 the other bytes then show which element went where.
    for (auto& x : fast) x = static_cast<std::uint8_t>(rng() % 4);
    auto plain = fast;
    auto cmpFirstByte = [](void*, const void* a, const void* b) {
      // Both bytes become int before the subtraction, so the result cannot overflow.
      return int(*static_cast<const std::uint8_t*>(a)) - int(*static_cast<const std::uint8_t*>(b));
    };
    KR_Sort(fast.data(), 777, width, cmpFirstByte, nullptr);
    kr::reference::sortBytewise(plain.data(), 777, width, cmpFirstByte, nullptr);
    EXPECT_EQ(fast, plain);
  }
  std::vector<std::uint32_t> ascending(1000);
  for (std::uint32_t i = 0; i < 1000; ++i) ascending[i] = i;
  auto descending = ascending;
  std::reverse(descending.begin(), descending.end());
  KR_Sort(descending.data(), descending.size(), 4, byKey, nullptr);
  EXPECT_EQ(descending, ascending);
}

TEST(Sort, EqualElementsAndTrivialInputs) {
  std::uint32_t nine[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  int calls = 0;
  KR_Sort(nine, 9, 4, byKey, &calls);
  // Nine equal values look the same in any order, so the count of comparisons is the sign that the
  // sort did work on them.
  EXPECT_GT(calls, 0);
  for (std::uint32_t v : nine) EXPECT_EQ(v, 5u);

  std::uint32_t two[2] = {9, 3};
  KR_Sort(two, 2, 4, byKey, nullptr);
  EXPECT_EQ(two[0], 3u);
  EXPECT_EQ(two[1], 9u);

  // The count left by the first sort must go, or the final check for 0 would fail.
  calls = 0;
  std::uint32_t one[1] = {1};
  KR_Sort(one, 1, 4, byKey, &calls);
  KR_Sort(two, 2, 0, byKey, &calls);
  EXPECT_EQ(calls, 0) << "fewer than two elements or width 0 return at once";
}

}  // namespace

namespace {

// Sorting by index with a parallel array must make the exchanges KR_Sort makes on the records.
TEST(Sort, IndexedFormKeepsAParallelArrayInStep) {
  auto records = randomRecords(20000, 40, 7);
  std::vector<std::uint32_t> keys(records.size());
  std::vector<std::uint32_t> tags(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    keys[i] = records[i].key;
    tags[i] = records[i].tag;
  }
  // The keys and tags were copied out above while still unsorted, so both sorts begin with the
  // same sequence.
  KR_Sort(records.data(), records.size(), sizeof(Record), byKey, nullptr);
  KR_SortIndexed(
      keys.size(),
      [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        return keys[a] < keys[b] ? -1 : (keys[a] > keys[b] ? 1 : 0);
      },
      [&](std::ptrdiff_t a, std::ptrdiff_t b) {
        // Keys and tags have to be exchanged together, or a later comparison would use a key that
        // no longer belongs to its tag.
        std::swap(keys[a], keys[b]);
        std::swap(tags[a], tags[b]);
      });
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Each tag is an original position, so equal tags mean the same permutation, even among the
    // roughly 500 records that share a key.
    ASSERT_EQ(tags[i], records[i].tag) << "at " << i;
  }
}

}  // namespace

namespace {

std::uint32_t keyOf(const void* record) {
  std::uint32_t key;
  std::memcpy(&key, record, 4);
  return key;
}

// The keyed forms make their scans four keys at a time and their short sorts on local keys:
// they must still end in the byte-swapping reference's order, equal keys included, for every
// range size around those steps and for inputs that are mostly equal keys.
TEST(Sort, KeyedFormsGiveTheReferenceOrder) {
  struct Case {
    std::size_t count;
    std::uint32_t distinctKeys;
  };
  std::vector<Case> cases = {{0, 1}, {1, 1}, {2, 1}, {20000, 1}, {20000, 2}, {30000, 50}, {50000, 30000}};
  for (std::size_t n = 3; n <= 40; ++n) {
    for (std::uint32_t keys : {1u, 2u, 3u, 1000u}) cases.push_back({n, keys});
  }
  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " keys " << c.distinctKeys);
    const auto input = randomRecords(c.count, c.distinctKeys, seed++);
    auto reference = input;
    kr::reference::sortBytewise(reference.data(), reference.size(), sizeof(Record), byKey, nullptr);

    auto byElement = input;
    KR_SortWithKey(byElement.data(), byElement.size(), sizeof(Record), keyOf);
    ASSERT_TRUE(sameBytes(byElement, reference));

    auto byIndex = input;
    KR_SortIndexedByKey(
        byIndex.size(), [&](std::ptrdiff_t i) { return byIndex[i].key; },
        [&](std::ptrdiff_t a, std::ptrdiff_t b) { std::swap(byIndex[a], byIndex[b]); });
    ASSERT_TRUE(sameBytes(byIndex, reference));
  }
}

// Signed and narrow keys, at widths taken at run time and at fixed ones: the comparison is
// that of the key's own type.
TEST(Sort, KeyedFormsCompareTheKeysOwnType) {
  for (std::size_t width : {4u, 6u, 8u, 13u}) {
    SCOPED_TRACE(width);
    std::mt19937 rng(static_cast<std::uint32_t>(width) + 7);
    std::vector<std::uint8_t> bytes(width * 3000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const auto signedKey = [](const void* e) {
      std::int16_t k;
      std::memcpy(&k, e, 2);
      return static_cast<std::int16_t>(k / 512);  // few distinct values, negative ones among them
    };
    auto compareSigned = [](void*, const void* a, const void* b) {
      std::int16_t x;
      std::int16_t y;
      std::memcpy(&x, a, 2);
      std::memcpy(&y, b, 2);
      return (x / 512) - (y / 512);
    };
    auto keyed = bytes;
    auto plain = bytes;
    KR_SortWithKey(keyed.data(), 3000, width, signedKey);
    kr::reference::sortBytewise(plain.data(), 3000, width, compareSigned, nullptr);
    EXPECT_EQ(keyed, plain);
  }
}

}  // namespace

/*
 * Checks the allocation wrappers, the byte sum and ObjectList. The second argument of KR_List_new
 * picks how a list stores its elements: 0 keeps the caller's pointers, any other size used here
 * keeps copies of records that big. The first argument is the step in which the capacity grows and
 * shrinks. The list tests hold their list in a ListPtr, which frees the list when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/list.h"
#include "foundation/memory.h"

namespace {

TEST(Memory, ZeroSizeAllocationIsNullAndFreeingNullIsHarmless) {
  EXPECT_EQ(KR_Mem_alloc(0), nullptr);
  KR_Mem_free(nullptr);
  void* block = KR_Mem_alloc(16);
  ASSERT_NE(block, nullptr);
  KR_Mem_free(block);
}

TEST(Memory, ByteSumTreatsBytesAsUnsignedAndWraps) {
  const std::uint8_t ff[] = {0xFF, 0xFF};
  // Each 0xFF counts as 255, giving 510; read as signed bytes the two would add up to -2.
  EXPECT_EQ(KR_Mem_byteSum(ff, 2), 510u);
  EXPECT_EQ(KR_Mem_byteSum(ff, 0), 0u);
  EXPECT_EQ(KR_Mem_byteSum(nullptr, 5), 0u);
  // 2^24 + 1 bytes of 0xFF overflow 32 bits exactly once past 0xFFFFFFFF.
  std::vector<std::uint8_t> many((1u << 24) + 1, 0xFF);
  const std::uint64_t exact = static_cast<std::uint64_t>(many.size()) * 0xFF;
  EXPECT_EQ(KR_Mem_byteSum(many.data(), many.size()), static_cast<std::uint32_t>(exact));
}

// Passes no destroy function, so the elements are left alone. The tests rely on that when they
// push addresses of local variables.
struct ListDeleter {
  void operator()(ObjectList* l) const { KR_List_free(l, nullptr); }
};
using ListPtr = std::unique_ptr<ObjectList, ListDeleter>;

TEST(ObjectList, CapacityGrowsByStepsAndNeverFillsTheLastSlot) {
  ListPtr list(KR_List_new(16, 0));
  int dummy[40];
  EXPECT_EQ(list->capacity, 0u);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(KR_List_push(list.get(), &dummy[i]), 1);
  EXPECT_EQ(list->capacity, 16u);
  // A 16th element would fill all 16 slots, so the capacity goes up by one step first: count 16,
  // capacity 32.
  ASSERT_EQ(KR_List_push(list.get(), &dummy[15]), 1);
  EXPECT_EQ(list->capacity, 32u);
  EXPECT_EQ(list->count, 16u);
}

TEST(ObjectList, CapacityShrinksByWholeStepsAfterRemoval) {
  ListPtr list(KR_List_new(4, 0));
  int dummy[12];
  // Twelve elements would fill a capacity of 12 exactly, and the slot that must stay free forces a
  // fourth step of 4.
  for (int& d : dummy) KR_List_push(list.get(), &d);  // count 12, capacity 16
  ASSERT_EQ(list->capacity, 16u);
  KR_List_removeAt(list.get(), 0);  // count 11: 16 - 11 >= 4, lowered to 12
  EXPECT_EQ(list->capacity, 12u);
  KR_List_removeAt(list.get(), 0);  // count 10: within one step of 12, kept
  EXPECT_EQ(list->capacity, 12u);
  while (list->count > 0) KR_List_removeAt(list.get(), 0);
  // This differs from KR_List_clear, which does leave the capacity at 0.
  EXPECT_GT(list->capacity, 0u) << "a capacity of 0 is never applied";
}

TEST(ObjectList, PointerRemovalHandsBackThePointerAndKeepsOrder) {
  ListPtr list(KR_List_new(16, 0));
  int a = 1, b = 2, c = 3;
  KR_List_push(list.get(), &a);
  KR_List_push(list.get(), &b);
  KR_List_push(list.get(), &c);
  EXPECT_EQ(KR_List_removeAt(list.get(), 0), &a);
  EXPECT_EQ(KR_List_get(list.get(), 0), &b);
  EXPECT_EQ(KR_List_get(list.get(), 1), &c);
  // Index 2 was valid before the removal. It now equals the count, so the result is null and not
  // the old pointer to c.
  EXPECT_EQ(KR_List_get(list.get(), 2), nullptr);
  EXPECT_EQ(KR_List_removeAt(list.get(), 2), nullptr);
  EXPECT_EQ(list->count, 2u);
}

TEST(ObjectList, RecordListCopiesRecordsAndRemovalReturnsNull) {
  struct Rec {
    std::uint32_t key;
    char tag[4];
  };
  ListPtr list(KR_List_new(2, sizeof(Rec)));
  for (std::uint32_t i = 0; i < 5; ++i) {
    Rec r{i * 10, {'r', static_cast<char>('0' + i), 0, 0}};
    // The record r ends with each pass of the loop, so the checks below can only succeed on copies
    // held by the list.
    ASSERT_EQ(KR_List_push(list.get(), &r), 1);
  }
  // A record list has no caller's pointer to hand back and returns null even on success, so the
  // count is what shows the removal.
  EXPECT_EQ(KR_List_removeAt(list.get(), 1), nullptr);
  ASSERT_EQ(list->count, 4u);
  auto* items = static_cast<Rec*>(KR_List_items(list.get()));
  // Keys 0, 10, 20, 30, 40 without index 1 leave 0, 20, 30, 40.
  EXPECT_EQ(items[0].key, 0u);
  EXPECT_EQ(items[1].key, 20u);
  EXPECT_EQ(items[3].key, 40u);
  EXPECT_EQ(static_cast<Rec*>(KR_List_get(list.get(), 3))->tag[1], '4');
  EXPECT_EQ(KR_List_get(list.get(), 4), nullptr);
}

TEST(ObjectList, NullArgumentsAreRejected) {
  EXPECT_EQ(KR_List_push(nullptr, "x"), 0);
  ListPtr list(KR_List_new(16, 0));
  EXPECT_EQ(KR_List_push(list.get(), nullptr), 0);
  EXPECT_EQ(KR_List_get(nullptr, 0), nullptr);
  EXPECT_EQ(KR_List_items(nullptr), nullptr);
  EXPECT_EQ(KR_List_removeAt(nullptr, 0), nullptr);
  KR_List_clear(nullptr, nullptr);
  KR_List_free(nullptr, nullptr);
}

int g_destroyed = 0;
void countDestroy(void* p) {
  ++g_destroyed;
  KR_Mem_free(p);
}

TEST(ObjectList, ClearDestroysEachNonNullElementOnce) {
  ListPtr list(KR_List_new(16, 0));
  // The elements come from KR_Mem_alloc because countDestroy releases them with KR_Mem_free.
  for (int i = 0; i < 3; ++i) KR_List_push(list.get(), KR_Mem_alloc(8));
  // A null slot can appear when a caller clears an entry in place.
  void** slots = static_cast<void**>(KR_List_items(list.get()));
  // KR_List_clear passes over null slots, so the block taken out here has to be freed by the test
  // itself.
  void* taken = slots[1];
  slots[1] = nullptr;
  KR_Mem_free(taken);
  g_destroyed = 0;
  KR_List_clear(list.get(), countDestroy);
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(list->capacity, 0u);
  EXPECT_EQ(KR_List_push(list.get(), &g_destroyed), 1) << "a cleared list is usable again";
}

}  // namespace

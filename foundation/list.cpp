/*
 * Keeps the elements in one contiguous block, reached through one of two fields that elementSize
 * selects. Pushing asks growFor for room first, and removing closes the gap and then gives back
 * spare steps; both change the capacity through reallocate, which swaps in a new block. The mode
 * must therefore stay fixed for the life of a list.
 */
#include "foundation/list.h"

#include <cstring>

#include "foundation/memory.h"

namespace {

std::size_t slotBytes(const ObjectList& list) {
  return list.elementSize > 0 ? static_cast<std::size_t>(list.elementSize) : sizeof(void*);
}

void* storage(const ObjectList& list) {
  return list.elementSize > 0 ? static_cast<void*>(list.elements) : static_cast<void*>(list.pointers);
}

void setStorage(ObjectList& list, void* block) {
  if (list.elementSize > 0) {
    list.elements = static_cast<std::uint8_t*>(block);
  } else {
    list.pointers = static_cast<void**>(block);
  }
}

// Moves the elements into a fresh zero-filled block of the new capacity. On failure the list
// keeps its old storage.
bool reallocate(ObjectList& list, std::uint32_t newCapacity) {
  // A capacity of zero keeps the current block, so a list emptied by removals still has storage
  // for the next push.
  if (newCapacity == 0 || newCapacity == list.capacity) return true;
  const std::size_t bytes = static_cast<std::size_t>(newCapacity) * slotBytes(list);
  void* block = KR_Mem_alloc(bytes);
  if (block == nullptr) return false;
  std::memset(block, 0, bytes);
  void* old = storage(list);
  if (old != nullptr && list.count > 0) {
    std::memcpy(block, old, static_cast<std::size_t>(list.count) * slotBytes(list));
  }
  // The old block is released only after the new one exists and holds the elements, which is why a
  // failed allocation loses nothing.
  KR_Mem_free(old);
  setStorage(list, block);
  list.capacity = newCapacity;
  return true;
}

bool growFor(ObjectList& list, std::uint32_t needed) {
  if (needed < list.capacity) return true;
  if (list.growStep == 0) return false;
  // Rounds up to whole steps and leaves at least one spare slot. With growStep 10 and capacity 10,
  // needing 10 gives 0 / 10 + 1 = 1 step, so 20. The 64-bit arithmetic lets the limit check below
  // see an overflow.
  const std::uint64_t steps = (static_cast<std::uint64_t>(needed) - list.capacity) / list.growStep + 1;
  const std::uint64_t capacity = list.capacity + steps * list.growStep;
  if (capacity > UINT32_MAX) return false;
  return reallocate(list, static_cast<std::uint32_t>(capacity));
}

void shrinkAfterRemoval(ObjectList& list) {
  if (list.growStep == 0) return;
  // With growStep 10 and capacity 20, a count of 11 leaves 9 spare slots and changes nothing; at
  // 10 the capacity drops to 10.
  std::uint32_t capacity = list.capacity;
  while (capacity - list.count >= list.growStep) capacity -= list.growStep;
  reallocate(list, capacity);  // a failed shrink keeps the larger block, which is harmless
}

}  // namespace

// No element storage is allocated until the first push. A growStep of 0 makes every push fail, as
// the capacity starts at 0.
ObjectList* KR_List_new(std::uint32_t growStep, std::int32_t elementSize) {
  if (elementSize < 0) return nullptr;
  auto* list = static_cast<ObjectList*>(KR_Mem_alloc(sizeof(ObjectList)));
  if (list == nullptr) return nullptr;
  *list = ObjectList{growStep, 0, 0, nullptr, elementSize, nullptr};
  return list;
}

int KR_List_push(ObjectList* list, const void* element) {
  if (list == nullptr || element == nullptr) return 0;
  // Growing may free the old block, so a record passed in must not lie inside this list's own
  // storage.
  if (list->count == UINT32_MAX || !growFor(*list, list->count + 1)) return 0;
  if (list->elementSize > 0) {
    std::memcpy(list->elements + static_cast<std::size_t>(list->count) * slotBytes(*list), element,
                slotBytes(*list));
  } else {
    // Only the address is kept, so the object must outlive its place in the list.
    list->pointers[list->count] = const_cast<void*>(element);
  }
  ++list->count;
  return 1;
}

void* KR_List_get(const ObjectList* list, std::uint32_t index) {
  if (list == nullptr || index >= list->count) return nullptr;
  if (list->elementSize > 0) return list->elements + static_cast<std::size_t>(index) * slotBytes(*list);
  return list->pointers[index];
}

void* KR_List_items(const ObjectList* list) {
  if (list == nullptr) return nullptr;
  return storage(*list);
}

void* KR_List_removeAt(ObjectList* list, std::uint32_t index) {
  if (list == nullptr || index >= list->count) return nullptr;
  void* removed = list->elementSize > 0 ? nullptr : list->pointers[index];
  auto* bytes = static_cast<std::uint8_t*>(storage(*list));
  const std::size_t width = slotBytes(*list);
  std::memmove(bytes + index * width, bytes + (index + 1) * width, (list->count - index - 1) * width);
  --list->count;
  // Clears the slot left over at the end, so unused slots stay zero and no stale pointer remains.
  std::memset(bytes + static_cast<std::size_t>(list->count) * width, 0, width);
  shrinkAfterRemoval(*list);
  return removed;
}

// Without a destroyer the pointers are dropped and their objects stay with the caller. The list
// itself stays usable, since growStep and elementSize are kept.
void KR_List_clear(ObjectList* list, KR_ElementDestroyer destroy) {
  if (list == nullptr) return;
  if (list->elementSize == 0 && list->pointers != nullptr) {
    for (std::uint32_t i = 0; i < list->count; ++i) {
      if (list->pointers[i] != nullptr && destroy != nullptr) destroy(list->pointers[i]);
      list->pointers[i] = nullptr;
    }
  }
  KR_Mem_free(storage(*list));
  setStorage(*list, nullptr);
  list->capacity = 0;
  list->count = 0;
}

void KR_List_free(ObjectList* list, KR_ElementDestroyer destroy) {
  if (list == nullptr) return;
  KR_List_clear(list, destroy);
  KR_Mem_free(list);
}

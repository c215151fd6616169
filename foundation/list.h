// ObjectList: a growable list that holds either object pointers (elementSize 0) or packed
// fixed-size records copied in by value (elementSize > 0).
//
// Capacity grows and shrinks by whole growSteps; a push never fills the last slot. Element
// addresses of a record list stay valid only until the next push or removal.
#pragma once

#include <cstdint>

struct ObjectList {
  std::uint32_t growStep;
  std::uint32_t capacity;
  std::uint32_t count;
  void** pointers;           // used when elementSize == 0
  std::int32_t elementSize;  // 0: pointer list; > 0: packed records of this many bytes
  std::uint8_t* elements;    // used when elementSize > 0
};

// Destroys one element of a pointer list; called by clear and free.
using KR_ElementDestroyer = void (*)(void* element);

ObjectList* KR_List_new(std::uint32_t growStep, std::int32_t elementSize);
// 1 on success; 0 for a null list or element, or when growing failed (list unchanged).
int KR_List_push(ObjectList* list, const void* element);
// The stored pointer (pointer list) or the element's address (record list); null when out of range.
void* KR_List_get(const ObjectList* list, std::uint32_t index);
// The element block (record list) or pointer array (pointer list), for in-place sorts and scans.
void* KR_List_items(const ObjectList* list);
// Removes one element. A pointer list hands the removed pointer to the caller; a record list
// returns null.
void* KR_List_removeAt(ObjectList* list, std::uint32_t index);
void KR_List_clear(ObjectList* list, KR_ElementDestroyer destroy);
void KR_List_free(ObjectList* list, KR_ElementDestroyer destroy);

/*
 * Carves areas out of one caller-supplied buffer and keeps them in two address-ordered lists, used
 * and free, whose headers lie in the buffer itself. Alloc splits the first free area that is big
 * enough and moves its front part to the used list; Free moves it back and joins it with free
 * neighbours that touch it. Both verify the two lists first, and a damaged result sticks in
 * lastError until Init rebuilds the heap, which forgets all earlier areas.
 */
#include "platform/local_heap.h"

#include <cstring>
#include <new>

#include "platform/al_status.h"

namespace {

using Area = AL_LocalHeapArea;
constexpr uint32_t kHeader = AL_LOCAL_HEAP_HEADER_SIZE;

// A link is the offset of the area's data, so the area at offset 0 gets link 16 and 0 remains
// available to mean none.
uint32_t LinkOf(const AL_LocalHeap* h, const Area* a) {
  return a == nullptr ? 0 : static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(a) - h->buffer) + kHeader;
}

// Only for links that the consistency check has validated (or that the heap itself wrote).
Area* AreaOf(const AL_LocalHeap* h, uint32_t link) {
  return link == 0 ? nullptr : reinterpret_cast<Area*>(h->buffer + (link - kHeader));
}

uint32_t OffsetOf(const AL_LocalHeap* h, const Area* a) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(a) - h->buffer);
}

// Every area lies inside the buffer, is aligned for its header, and names as previous the area the
// walk came from. The previous-link test also ends the walk of a list that loops back on itself.
bool ListSound(const AL_LocalHeap* h, const AL_LocalHeapList& list) {
  uint64_t end = h->size;
  uint32_t expectedPrev = 0;
  const Area* first = list.first;
  if (first == nullptr) return list.last == nullptr;
  uint32_t link = LinkOf(h, first);
  uint32_t lastLink = 0;
  while (link != 0) {
    uint64_t offset = uint64_t{link} - kHeader;
    // A header may be read only once its offset is known to lie inside the buffer. The sums are
    // 64-bit so that a huge link or size cannot wrap past the end test.
    if (link < kHeader || offset % 4 != 0 || offset + kHeader > end) return false;
    const Area* a = AreaOf(h, link);
    if (a->size > h->size || offset + kHeader + a->size > end) return false;
    if (a->prev != expectedPrev) return false;
    expectedPrev = link;
    lastLink = link;
    link = a->next;
  }
  return AreaOf(h, lastLink) == list.last;
}

bool CheckHeap(AL_LocalHeap* h) {
  if (h->lastError == AL_MEM_ERR_HEAP_DAMAGED) return false;
  if (ListSound(h, h->used) && ListSound(h, h->free)) {
    h->lastError = 0;
    return true;
  }
  h->lastError = AL_MEM_ERR_HEAP_DAMAGED;
  return false;
}

// Links the area in ascending address order, searching from the list's end.
void InsertOrdered(AL_LocalHeap* h, AL_LocalHeapList* list, Area* a) {
  Area* below = list->last;
  while (below != nullptr && below > a) below = AreaOf(h, below->prev);
  if (below == nullptr) {
    a->prev = 0;
    a->next = LinkOf(h, list->first);
    if (list->first != nullptr) list->first->prev = LinkOf(h, a);
    list->first = a;
    if (list->last == nullptr) list->last = a;
  } else {
    a->prev = LinkOf(h, below);
    a->next = below->next;
    if (below->next != 0) {
      AreaOf(h, below->next)->prev = LinkOf(h, a);
    } else {
      list->last = a;
    }
    below->next = LinkOf(h, a);
  }
  list->sum += a->size;
}

void Unlink(AL_LocalHeap* h, AL_LocalHeapList* list, Area* a) {
  Area* prev = AreaOf(h, a->prev);
  Area* next = AreaOf(h, a->next);
  if (prev != nullptr) {
    prev->next = a->next;
  } else {
    list->first = next;
  }
  if (next != nullptr) {
    next->prev = a->prev;
  } else {
    list->last = prev;
  }
  a->next = 0;
  a->prev = 0;
  // Uses the current size, so code that resizes an area while it is in a list must correct sum
  // itself, as Alloc and MergeFree do.
  list->sum -= a->size;
}

// Joins b into a when b starts exactly where a ends; both are neighbours in the free list.
bool MergeFree(AL_LocalHeap* h, Area* a, Area* b) {
  if (a == nullptr || b == nullptr) return false;
  if (OffsetOf(h, a) + uint64_t{kHeader} + a->size != OffsetOf(h, b)) return false;
  uint32_t bSize = b->size;
  // Unlinking b takes bSize off sum; the lines below add it back together with the 16 header bytes
  // that become data. Areas of 24 and 968 thus join to 1,008.
  Unlink(h, &h->free, b);
  a->size += kHeader + bSize;
  h->free.sum += kHeader + bSize;
  return true;
}

}  // namespace

AL_LocalHeap* AL_LocalHeap_Create(void* buffer, uint32_t size) {
  AL_LocalHeap* heap = new (std::nothrow) AL_LocalHeap();
  if (heap == nullptr) return nullptr;
  heap->buffer = static_cast<uint8_t*>(buffer);
  heap->size = buffer == nullptr ? 0 : size;
  heap->lastError = 0;
  AL_LocalHeap_Init(heap);
  return heap;
}

uint32_t AL_LocalHeap_Init(AL_LocalHeap* heap) {
  if (heap == nullptr) return AL_MEM_ERR_HEAP_NONE;
  heap->used = AL_LocalHeapList{nullptr, nullptr, 0};
  heap->free = AL_LocalHeapList{nullptr, nullptr, 0};
  heap->lastError = 0;
  // A buffer of 16 bytes or fewer leaves both lists empty, and every nonzero request then finds no
  // room.
  if (heap->size > kHeader) {
    Area* a = reinterpret_cast<Area*>(heap->buffer);
    a->next = 0;
    a->prev = 0;
    a->size = heap->size - kHeader;
    a->reserved = 0;
    heap->free = AL_LocalHeapList{a, a, a->size};
  }
  return 0;
}

// Frees only the descriptor; the buffer stays with the caller.
uint32_t AL_LocalHeap_Destroy(AL_LocalHeap* heap) {
  delete heap;
  return 0;
}

void* AL_LocalHeap_Alloc(AL_LocalHeap* heap, uint32_t size) {
  if (heap == nullptr) return nullptr;
  if (!CheckHeap(heap)) return nullptr;
  // Computed in 64 bits so that a request near 4 GiB does not wrap to 0. A request of 20 becomes
  // 24.
  uint64_t rounded = (uint64_t{size} + AL_LOCAL_HEAP_ROUNDING - 1) / AL_LOCAL_HEAP_ROUNDING * AL_LOCAL_HEAP_ROUNDING;
  if (rounded == 0) {
    heap->lastError = AL_MEM_ERR_HEAP_ZERO_SIZE;
    return nullptr;
  }
  if (heap->free.sum < rounded) {
    heap->lastError = AL_MEM_ERR_HEAP_NO_ROOM;
    return nullptr;
  }
  // An area must hold the request plus one more header, because the remainder always becomes an
  // area of its own, possibly of 0 bytes. A 1,008-byte area therefore serves at most 992.
  Area* a = heap->free.first;
  while (a != nullptr && a->size < rounded + kHeader) a = AreaOf(heap, a->next);
  if (a == nullptr) {
    heap->lastError = AL_MEM_ERR_HEAP_NO_ROOM;
    return nullptr;
  }
  uint32_t take = static_cast<uint32_t>(rounded);
  Area* rest = reinterpret_cast<Area*>(reinterpret_cast<uint8_t*>(a) + kHeader + take);
  rest->size = a->size - take - kHeader;
  rest->reserved = 0;
  rest->prev = LinkOf(heap, a);
  rest->next = a->next;
  if (a->next != 0) {
    AreaOf(heap, a->next)->prev = LinkOf(heap, rest);
  } else {
    heap->free.last = rest;
  }
  a->next = LinkOf(heap, rest);
  a->size = take;
  // With 1,008 bytes free, a request of 24 leaves 968: the new header costs 16 here and Unlink
  // then subtracts the 24.
  heap->free.sum -= kHeader;

  Unlink(heap, &heap->free, a);
  InsertOrdered(heap, &heap->used, a);
  return reinterpret_cast<uint8_t*>(a) + kHeader;
}

void* AL_LocalHeap_AllocClear(AL_LocalHeap* heap, uint32_t size) {
  void* p = AL_LocalHeap_Alloc(heap, size);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

uint32_t AL_LocalHeap_Free(AL_LocalHeap* heap, void* pointer) {
  if (heap == nullptr) return AL_MEM_ERR_HEAP_NONE;
  if (!CheckHeap(heap)) return AL_MEM_ERR_HEAP_DAMAGED;
  // Compare addresses as integers: a foreign pointer must not be turned into an area pointer.
  uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  uintptr_t start = reinterpret_cast<uintptr_t>(heap->buffer);
  // Only the exact data start of a used area matches. Null, a pointer into the middle of an area,
  // or one whose area is in the free list leaves found null.
  Area* found = nullptr;
  if (pointer != nullptr && p >= start + kHeader && p <= start + heap->size) {
    uint32_t link = static_cast<uint32_t>(p - start);
    for (Area* a = heap->used.last; a != nullptr; a = AreaOf(heap, a->prev)) {
      if (LinkOf(heap, a) == link) {
        found = a;
        break;
      }
    }
  }
  if (found == nullptr) {
    heap->lastError = AL_MEM_ERR_HEAP_NOT_AREA;
    return AL_MEM_ERR_HEAP_NOT_AREA;
  }
  Unlink(heap, &heap->used, found);
  InsertOrdered(heap, &heap->free, found);
  Area* prev = AreaOf(heap, found->prev);
  // After a join with prev, the old header of found is plain data, so prev has to stand in for it
  // in the join with the next area.
  if (MergeFree(heap, prev, found)) found = prev;
  MergeFree(heap, found, AreaOf(heap, found->next));
  return 0;
}

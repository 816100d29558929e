// A first-fit heap over a buffer that the caller owns. Both of its lists are checked before every
// operation; once they are found damaged the heap refuses all work until it is initialised again.
#pragma once

#include <cstddef>
#include <cstdint>

// Area header inside the caller's buffer. Its links are 32-bit offsets from the buffer start (of
// the linked area's data, so 0 means none), which keeps the header at 16 bytes on 64-bit builds.
struct AL_LocalHeapArea {
  uint32_t next;
  uint32_t prev;
  uint32_t size;  // bytes of data behind the header
  uint32_t reserved;
};
constexpr uint32_t AL_LOCAL_HEAP_HEADER_SIZE = sizeof(AL_LocalHeapArea);
static_assert(AL_LOCAL_HEAP_HEADER_SIZE == 16, "the area header keeps its 16 bytes");
// Request sizes are rounded up to this, so every area stays 8-byte aligned from the buffer start.
constexpr uint32_t AL_LOCAL_HEAP_ROUNDING = 8;

struct AL_LocalHeapList {
  AL_LocalHeapArea* first;
  AL_LocalHeapArea* last;
  uint32_t sum;  // of the areas' data sizes
};

struct AL_LocalHeap {
  uint8_t* buffer;
  uint32_t size;
  uint32_t lastError;
  AL_LocalHeapList used;
  AL_LocalHeapList free;
};

AL_LocalHeap* AL_LocalHeap_Create(void* buffer, uint32_t size);
uint32_t AL_LocalHeap_Init(AL_LocalHeap* heap);
uint32_t AL_LocalHeap_Destroy(AL_LocalHeap* heap);
void* AL_LocalHeap_Alloc(AL_LocalHeap* heap, uint32_t size);
// As Alloc, then zeroes the requested (unrounded) size.
void* AL_LocalHeap_AllocClear(AL_LocalHeap* heap, uint32_t size);
uint32_t AL_LocalHeap_Free(AL_LocalHeap* heap, void* pointer);

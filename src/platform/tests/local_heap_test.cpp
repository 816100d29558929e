/*
 * Checks a heap that hands out areas from a buffer supplied by the caller. HeapFixture provides
 * buffer and heap, and the tests compare returned addresses, area sizes, sums and error codes. In
 * the buffer each area is a header followed by its payload, and the areas are chained in a free
 * and a used list by 32-bit offsets. The lists are checked on calls, so a damaged link blocks the
 * heap until AL_LocalHeap_Init, while ordinary errors last just until the next successful call.
 */
#include "platform/local_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/al_status.h"

namespace {

constexpr uint32_t H = AL_LOCAL_HEAP_HEADER_SIZE;

// Owns the buffer and the heap laid over it. The heap is created in the constructor body, after
// the buffer exists, and destroyed before the buffer is released. The 8 spare bytes also give a
// size of 0 a real address.
struct HeapFixture {
  explicit HeapFixture(uint32_t size) : buffer(size + 8) {
    heap = AL_LocalHeap_Create(buffer.data(), size);
  }
  ~HeapFixture() { AL_LocalHeap_Destroy(heap); }
  std::vector<uint8_t> buffer;
  AL_LocalHeap* heap;
  uint32_t Offset(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - buffer.data()); }
};

// A buffer of exactly H bytes could hold a header but no payload, so it counts as no room, like an
// empty one.
TEST(LocalHeap, TinyBufferRefusesEverything) {
  for (uint32_t size : {0u, 1u, H}) {
    HeapFixture f(size);
    EXPECT_EQ(AL_LocalHeap_Alloc(f.heap, 1), nullptr);
    EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_NO_ROOM) << size;
    EXPECT_EQ(f.heap->free.first, nullptr);
  }
}

TEST(LocalHeap, NullHeapAndZeroSize) {
  EXPECT_EQ(AL_LocalHeap_Alloc(nullptr, 8), nullptr);
  // Without a heap there is nowhere to keep lastError, so the code is returned directly.
  EXPECT_EQ(AL_LocalHeap_Free(nullptr, nullptr), AL_MEM_ERR_HEAP_NONE);
  EXPECT_EQ(AL_LocalHeap_Init(nullptr), AL_MEM_ERR_HEAP_NONE);
  HeapFixture f(256);
  EXPECT_EQ(AL_LocalHeap_Alloc(f.heap, 0), nullptr);
  EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_ZERO_SIZE);
  // A later sound check clears it: earlier errors do not stick.
  EXPECT_NE(AL_LocalHeap_Alloc(f.heap, 8), nullptr);
  EXPECT_EQ(f.heap->lastError, 0u);
}

// Layout with a 16-byte header: a at 16, its 5 bytes rounded to 8, and b at 40 with 13 rounded to
// 16.
TEST(LocalHeap, AreasAreRoundedAlignedAndFirstFit) {
  HeapFixture f(1024);
  uint8_t* a = static_cast<uint8_t*>(AL_LocalHeap_Alloc(f.heap, 5));
  uint8_t* b = static_cast<uint8_t*>(AL_LocalHeap_Alloc(f.heap, 13));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(f.Offset(a), H);
  EXPECT_EQ(f.Offset(b), H + 8 + H);  // 5 rounds to 8
  EXPECT_EQ(f.Offset(b) % AL_LOCAL_HEAP_ROUNDING, 0u);
  EXPECT_EQ(f.heap->used.sum, 8u + 16u);
  // Three headers are deducted: those of a and b, and the one in front of the remaining free area.
  EXPECT_EQ(f.heap->free.sum, 1024u - 3 * H - 24u);
  // Freeing a leaves a hole that the next fitting request takes again.
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, a), 0u);
  // The pattern shows whether clearing c spills over into b.
  std::memset(b, 0xEE, 13);
  // The 8-byte hole cannot hold 8 bytes and the header of a remainder: the first fit lies behind b.
  uint8_t* c = static_cast<uint8_t*>(AL_LocalHeap_AllocClear(f.heap, 3));
  EXPECT_EQ(f.Offset(c), f.Offset(b) + 16 + H);
  for (int k = 0; k < 13; ++k) EXPECT_EQ(b[k], 0xEE);
  // A request the hole can hold with room for a remainder header goes there first.
  uint8_t* big = static_cast<uint8_t*>(AL_LocalHeap_Alloc(f.heap, 400));
  EXPECT_EQ(f.Offset(big), f.Offset(c) + 8 + H);
}

TEST(LocalHeap, ExactTakeLeavesAZeroSizedFreeArea) {
  HeapFixture f(H + 64);
  // The first header leaves 64 bytes. The request takes 48 of them and the remaining 16 are just
  // enough for the header of an empty free area, which stays in the list but cannot serve even one
  // byte.
  void* p = AL_LocalHeap_Alloc(f.heap, 64 - H);  // area size 64 = rounded 48 + header
  ASSERT_NE(p, nullptr);
  ASSERT_NE(f.heap->free.first, nullptr);
  EXPECT_EQ(f.heap->free.first->size, 0u);
  EXPECT_EQ(f.heap->free.sum, 0u);
  EXPECT_EQ(AL_LocalHeap_Alloc(f.heap, 1), nullptr);
  EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_NO_ROOM);
}

// An address is accepted only while it is the payload of a used area. Unlike the C library's free,
// a null pointer is an error here too.
TEST(LocalHeap, DoubleAndForeignFreeAreRefused) {
  HeapFixture f(512);
  void* p = AL_LocalHeap_Alloc(f.heap, 32);
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, p), 0u);
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, p), AL_MEM_ERR_HEAP_NOT_AREA);
  EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_NOT_AREA);
  int outside = 0;
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, &outside), AL_MEM_ERR_HEAP_NOT_AREA);
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, nullptr), AL_MEM_ERR_HEAP_NOT_AREA);
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, f.buffer.data() + 3), AL_MEM_ERR_HEAP_NOT_AREA);
}

// Merging swallows the header between the two areas, so the free sum grows by 64 + 16 + 64 = 144,
// more than the 128 bytes handed out.
TEST(LocalHeap, NeighboursFreedInEitherOrderMergeWithTheirHeaders) {
  for (bool firstThenSecond : {true, false}) {
    HeapFixture f(1024);
    void* a = AL_LocalHeap_Alloc(f.heap, 64);
    void* b = AL_LocalHeap_Alloc(f.heap, 64);
    void* guard = AL_LocalHeap_Alloc(f.heap, 8);  // keeps b from merging with the tail
    ASSERT_NE(guard, nullptr);
    uint32_t freeBefore = f.heap->free.sum;
    EXPECT_EQ(AL_LocalHeap_Free(f.heap, firstThenSecond ? a : b), 0u);
    EXPECT_EQ(AL_LocalHeap_Free(f.heap, firstThenSecond ? b : a), 0u);
    AL_LocalHeapArea* merged = f.heap->free.first;
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(f.Offset(merged), 0u);
    EXPECT_EQ(merged->size, 64u + H + 64u);
    EXPECT_EQ(f.heap->free.sum, freeBefore + 64u + H + 64u);
    // The merged area serves a request that neither part could.
    void* big = AL_LocalHeap_Alloc(f.heap, 64 + 8);
    EXPECT_EQ(big, a);
    // Freeing everything gives back one area spanning the buffer.
    EXPECT_EQ(AL_LocalHeap_Free(f.heap, big), 0u);
    // Freeing the guard joins the areas on both sides of it, which leaves a single header in the
    // buffer.
    EXPECT_EQ(AL_LocalHeap_Free(f.heap, guard), 0u);
    EXPECT_EQ(f.heap->free.first, f.heap->free.last);
    EXPECT_EQ(f.heap->free.first->size, 1024u - H);
    EXPECT_EQ(f.heap->used.first, nullptr);
  }
}

TEST(LocalHeap, DamagedLinkRefusesEveryCallUntilInit) {
  HeapFixture f(1024);
  void* a = AL_LocalHeap_Alloc(f.heap, 32);
  void* b = AL_LocalHeap_Alloc(f.heap, 32);
  ASSERT_NE(b, nullptr);
  // A stray write over b's header: its previous link no longer names a.
  AL_LocalHeapArea* header = reinterpret_cast<AL_LocalHeapArea*>(static_cast<uint8_t*>(b) - H);
  header->prev = 0x7777;
  EXPECT_EQ(AL_LocalHeap_Alloc(f.heap, 8), nullptr);
  EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_DAMAGED);
  EXPECT_EQ(AL_LocalHeap_Free(f.heap, a), AL_MEM_ERR_HEAP_DAMAGED);
  // Links hold the offset of a payload from the start of the buffer. Restoring the right value
  // does not help, because the damaged state is remembered.
  header->prev = static_cast<uint32_t>(static_cast<uint8_t*>(a) - f.buffer.data());  // even repaired
  EXPECT_EQ(AL_LocalHeap_Alloc(f.heap, 8), nullptr);
  EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_DAMAGED);
  // Init starts over with an empty heap, so a and b must not be used or freed afterwards.
  EXPECT_EQ(AL_LocalHeap_Init(f.heap), 0u);
  EXPECT_NE(AL_LocalHeap_Alloc(f.heap, 8), nullptr);
  EXPECT_EQ(f.heap->lastError, 0u);
}

// 5000 exceeds the 1024-byte buffer, 18 is no multiple of 8, and H is the first area's own offset.
// The last would keep a plain walk going forever, so the check has to detect circles.
TEST(LocalHeap, LinksPointingOutsideOrInCirclesAreDamage) {
  struct Case {
    const char* what;
    uint32_t next;
  } cases[] = {{"beyond the buffer", 5000}, {"misaligned", 18}, {"back to itself", H}};
  for (const Case& c : cases) {
    HeapFixture f(1024);
    AL_LocalHeap_Alloc(f.heap, 32);
    AL_LocalHeapArea* used = f.heap->used.first;
    used->next = c.next;
    EXPECT_EQ(AL_LocalHeap_Alloc(f.heap, 8), nullptr) << c.what;
    EXPECT_EQ(f.heap->lastError, AL_MEM_ERR_HEAP_DAMAGED) << c.what;
  }
}

TEST(LocalHeap, AllocClearZeroesTheRequestedBytes) {
  HeapFixture f(256);
  std::memset(f.buffer.data(), 0xCC, f.buffer.size());
  // The fill has wiped the area headers as well, so the lists must be built anew before the heap
  // can be used.
  AL_LocalHeap_Init(f.heap);
  uint8_t* p = static_cast<uint8_t*>(AL_LocalHeap_AllocClear(f.heap, 13));
  ASSERT_NE(p, nullptr);
  for (int k = 0; k < 13; ++k) EXPECT_EQ(p[k], 0) << k;
}

}  // namespace

#include "routeplan/path_work_heap.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/path_work_layout.h"

namespace {

TEST(PathWorkHeap, OneOpenHeapPerIdUntilItIsClosed) {
  PATH_HeapRef first, second;
  EXPECT_EQ(first.Open(PATH_WORK_HEAP_ID), 1);
  EXPECT_EQ(second.Open(PATH_WORK_HEAP_ID), 0);
  EXPECT_EQ(second.Open(0x18020002u), 0);  // no layout entry
  first.Close();
  EXPECT_EQ(second.Open(PATH_WORK_HEAP_ID), 1);
  // Reopening the same reference lets go of its own heap first.
  EXPECT_EQ(second.Open(PATH_WORK_HEAP_ID), 1);
}

TEST(PathWorkHeap, BlocksAreAlignedAndAClosedHeapGivesNothing) {
  PATH_HeapRef heap;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(heap.Alloc(&out, 16), 0);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(heap.Alloc(&a, 3), 1);
  ASSERT_EQ(heap.AllocZeroed(&b, 100), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % PATH_WORK_HEAP_ALIGN, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % PATH_WORK_HEAP_ALIGN, 0u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<uint8_t*>(b)[i], 0);
  heap.Free(a);
  heap.Free(b);
  EXPECT_EQ(heap.Alloc(&a, PATH_WORK_HEAP_SIZE), 0);  // more than the heap holds with its headers
  heap.Close();
  EXPECT_EQ(heap.Alloc(&a, 16), 0);
}

// The work heap holds the search's peak areas one after another: the parcel-search block is
// given back before a section's network search memory is taken, beside the areas that live for
// the whole search.
TEST(PathWorkHeap, ThePeakWorkAreasFitOneAfterAnother) {
  PATH_HeapRef heap;
  ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
  void* routePoints = nullptr;
  void* runnerArea = nullptr;
  void* sectionBuffer = nullptr;
  ASSERT_EQ(heap.AllocZeroed(&routePoints, 51032), 1);
  ASSERT_EQ(heap.AllocZeroed(&runnerArea, 6148), 1);
  ASSERT_EQ(heap.AllocZeroed(&sectionBuffer, 44160), 1);
  for (int section = 0; section < 6; ++section) {
    void* parcelSearch = nullptr;
    ASSERT_EQ(heap.Alloc(&parcelSearch, 1107968), 1) << section;
    heap.Free(parcelSearch);
    void* networkSearch = nullptr;
    ASSERT_EQ(heap.Alloc(&networkSearch, 1152332), 1) << section;
    heap.Free(networkSearch);
  }
  heap.Free(sectionBuffer);
  heap.Free(runnerArea);
  heap.Free(routePoints);
}

}  // namespace

#include <algorithm>

#include "platform/local_heap.h"
#include "platform/path_work_layout.h"
#include "routecheck/route_bands.h"

// ---- The work heap's use ----
// The route check links with the heap's two allocation calls wrapped (see CMakeLists.txt): every
// allocation from a heap of the route work heap's planned size raises the peak to what its blocks
// hold afterwards.
namespace {
uint32_t g_heapPeak = 0;

void NoteHeap(const AL_LocalHeap* heap) {
  if (heap == nullptr || heap->size != RC_WorkHeapPlanned()) return;
  g_heapPeak = std::max(g_heapPeak, heap->used.sum);
}
}  // namespace

extern "C" {
void* __real__Z18AL_LocalHeap_AllocP12AL_LocalHeapj(AL_LocalHeap* heap, uint32_t size);
void* __real__Z23AL_LocalHeap_AllocClearP12AL_LocalHeapj(AL_LocalHeap* heap, uint32_t size);

void* __wrap__Z18AL_LocalHeap_AllocP12AL_LocalHeapj(AL_LocalHeap* heap, uint32_t size) {
  void* p = __real__Z18AL_LocalHeap_AllocP12AL_LocalHeapj(heap, size);
  NoteHeap(heap);
  return p;
}
void* __wrap__Z23AL_LocalHeap_AllocClearP12AL_LocalHeapj(AL_LocalHeap* heap, uint32_t size) {
  void* p = __real__Z23AL_LocalHeap_AllocClearP12AL_LocalHeapj(heap, size);
  NoteHeap(heap);
  return p;
}
}

void RC_WorkHeapPeakReset() { g_heapPeak = 0; }
uint32_t RC_WorkHeapPeak() { return g_heapPeak; }
uint32_t RC_WorkHeapPlanned() {
  const uint32_t size = PATH_WorkLayout_FindSize(PATH_WORK_HEAP_ID);
  return size != 0 ? size : PATH_WORK_HEAP_SIZE;
}


/*
 * Takes a buffer of the size the work layout gives for an id, builds a local heap on it and serves
 * blocks from that heap. PATH_HeapRef owns one PATH_WorkBuf and passes requests on to it; the
 * PATH_WorkBuf holds the heap from a successful Open until Free. All objects share the g_open
 * table, which is how an id opened through one object is refused to another.
 */
#include "routeplan/path_work_heap.h"

#include <cstdlib>
#include <new>

#include "platform/local_heap.h"
#include "platform/path_work_layout.h"

namespace {

// The buffers of the opened heaps, one per layout id: an id holding one is open elsewhere.
struct OpenHeap {
  uint32_t id;
  void* buffer;
};
constexpr int kMaxOpenHeaps = 4;
OpenHeap g_open[kMaxOpenHeaps] = {};

OpenHeap* FindOpen(uint32_t id) {
  for (OpenHeap& h : g_open) {
    // The buffer test comes first because Free clears only the buffer, so an unused entry can
    // still carry an old id.
    if (h.buffer != nullptr && h.id == id) return &h;
  }
  return nullptr;
}

OpenHeap* FreeEntry() {
  for (OpenHeap& h : g_open) {
    if (h.buffer == nullptr) return &h;
  }
  return nullptr;
}

uint32_t RoundUp(uint32_t size) {
  // Zero means the size cannot be rounded within 32 bits. Otherwise 20 becomes 32, 32 stays 32,
  // and 0 stays 0, so the block allocators refuse an empty request too.
  if (size > UINT32_MAX - (PATH_WORK_HEAP_ALIGN - 1)) return 0;
  return (size + PATH_WORK_HEAP_ALIGN - 1) & ~(PATH_WORK_HEAP_ALIGN - 1);
}

}  // namespace

PATH_WorkBuf::PATH_WorkBuf(uint32_t id) : id_(id) {
  if (PATH_WorkLayout_GetEntries() == nullptr) PATH_WorkLayout_Select(1);
  size_ = PATH_WorkLayout_FindSize(id);
}

PATH_WorkBuf::~PATH_WorkBuf() { Free(); }

int PATH_WorkBuf::Open() {
  if (size_ == 0 || heap_ != nullptr || FindOpen(id_) != nullptr) return 0;
  OpenHeap* slot = FreeEntry();
  if (slot == nullptr) return 0;
  void* buffer = std::aligned_alloc(PATH_WORK_HEAP_ALIGN, RoundUp(size_));
  if (buffer == nullptr) return 0;
  AL_LocalHeap* heap = AL_LocalHeap_Create(buffer, size_);
  if (heap == nullptr) {
    std::free(buffer);
    return 0;
  }
  // The entry is filled only after the heap exists, so a failed Open leaves it free.
  slot->id = id_;
  slot->buffer = buffer;
  heap_ = heap;
  return 1;
}

void PATH_WorkBuf::Free() {
  if (heap_ == nullptr) return;
  // Read before the heap is destroyed, because both the table entry and the memory are released
  // through this address.
  void* buffer = heap_->buffer;
  AL_LocalHeap_Destroy(heap_);
  heap_ = nullptr;
  for (OpenHeap& h : g_open) {
    if (h.buffer == buffer) h.buffer = nullptr;
  }
  std::free(buffer);
}

void* PATH_WorkBuf::AllocBlock(uint32_t size) {
  if (heap_ == nullptr) return nullptr;
  uint32_t rounded = RoundUp(size);
  return rounded == 0 ? nullptr : AL_LocalHeap_Alloc(heap_, rounded);
}

void* PATH_WorkBuf::AllocBlockZeroed(uint32_t size) {
  if (heap_ == nullptr) return nullptr;
  uint32_t rounded = RoundUp(size);
  return rounded == 0 ? nullptr : AL_LocalHeap_AllocClear(heap_, rounded);
}

void PATH_WorkBuf::FreeBlock(void* address) {
  if (heap_ != nullptr && address != nullptr) AL_LocalHeap_Free(heap_, address);
}

void PATH_WorkBuf::Reset() {
  if (heap_ != nullptr) AL_LocalHeap_Init(heap_);
}

PATH_HeapRef::~PATH_HeapRef() { Close(); }

int PATH_HeapRef::Open(uint32_t id) {
  // Deleting the old work buffer first releases its table entry, so the same id can be reopened
  // here; blocks from the old heap become invalid.
  delete buf_;
  buf_ = new (std::nothrow) PATH_WorkBuf(id);
  if (buf_ == nullptr) return 0;
  return buf_->Open();
}

int PATH_HeapRef::Alloc(void** out, uint32_t size) {
  void* p = buf_ == nullptr ? nullptr : buf_->AllocBlock(size);
  if (p == nullptr) return 0;
  *out = p;
  return 1;
}

int PATH_HeapRef::AllocZeroed(void** out, uint32_t size) {
  void* p = buf_ == nullptr ? nullptr : buf_->AllocBlockZeroed(size);
  if (p == nullptr) return 0;
  *out = p;
  return 1;
}

void PATH_HeapRef::Free(void* address) {
  if (buf_ != nullptr) buf_->FreeBlock(address);
}

void PATH_HeapRef::Close() {
  if (buf_ == nullptr) return;
  buf_->Reset();
  buf_->Free();
  delete buf_;
  buf_ = nullptr;
}

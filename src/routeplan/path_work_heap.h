// The route work heap: one first-fit heap per work-layout id over a buffer taken when it is opened,
// and the reference through which a search holds it. One opened heap per id at a time.
#pragma once

#include <cstdint>

struct AL_LocalHeap;

// Blocks are handed out 16-byte aligned, so that the engines may keep native words in them.
constexpr uint32_t PATH_WORK_HEAP_ALIGN = 16;

class PATH_WorkBuf {
 public:
  // Finds the id in the selected work layout, selecting the layout of memory mode 1 when none is.
  explicit PATH_WorkBuf(uint32_t id);
  virtual ~PATH_WorkBuf();
  PATH_WorkBuf(const PATH_WorkBuf&) = delete;
  PATH_WorkBuf& operator=(const PATH_WorkBuf&) = delete;

  // 1 when the heap was opened; 0 for an id without layout entry, a heap open elsewhere or already
  // held here, or no memory.
  int Open();
  // Releases the heap and its buffer, so that the id can be opened again.
  void Free();
  void* AllocBlock(uint32_t size);
  void* AllocBlockZeroed(uint32_t size);
  void FreeBlock(void* address);
  // Makes the whole buffer free again.
  void Reset();
  bool IsOpen() const { return heap_ != nullptr; }
  uint32_t GetId() const { return id_; }
  uint32_t GetSize() const { return size_; }

 private:
  uint32_t id_;
  uint32_t size_ = 0;  // of the layout entry, 0 when the id has none
  AL_LocalHeap* heap_ = nullptr;
};

class PATH_HeapRef {
 public:
  PATH_HeapRef() = default;
  virtual ~PATH_HeapRef();
  PATH_HeapRef(const PATH_HeapRef&) = delete;
  PATH_HeapRef& operator=(const PATH_HeapRef&) = delete;

  // 1 when the work heap of the id could be opened, else 0.
  int Open(uint32_t id);
  // 1 with an address; 0, leaving out untouched, without heap or room.
  int Alloc(void** out, uint32_t size);
  int AllocZeroed(void** out, uint32_t size);
  void Free(void* address);
  void Close();
  PATH_WorkBuf* GetWorkBuf() const { return buf_; }

 private:
  PATH_WorkBuf* buf_ = nullptr;
};

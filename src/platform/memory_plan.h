// The memory plan: every large buffer of the engine is a named block whose id and size the plan
// fixes. Static blocks live in the first arena, header blocks (with a head in front of their data)
// in the second, on-demand blocks come from the process heap when their owner asks (memory_block.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wincompat/wintypes.h"

// ---- Block ids ----
constexpr uint32_t AL_ID_PLAN_BIT = 1u << 28;       // an id of the memory plan
constexpr uint32_t AL_ID_STATIC_BIT = 1u << 24;     // static table, first arena
constexpr uint32_t AL_ID_ONDEMAND_BIT = 1u << 25;   // on-demand table, process heap
constexpr uint32_t AL_ID_HEADER_BIT = 1u << 26;     // header table, second arena
constexpr uint32_t AL_ID_WORKLAYOUT_BIT = 1u << 27; // route planning's own work layout
constexpr uint32_t AL_ID_END = 0xFFFFFFFFu;         // table terminator

// ---- Arena geometry on this target ----
// Block data are 16-byte aligned: the control header and each chunk header are padded to a multiple
// of the alignment, allocations are rounded to it, and the header blocks' head is one alignment unit.
constexpr uint32_t AL_ARENA_ALIGN = 16;
constexpr uint32_t AL_ARENA_CONTROL_SIZE = 48;  // {total, used-list offset, free-list offset, 2 lists}
constexpr uint32_t AL_CHUNK_HEADER_SIZE = 32;   // {mark, own offset, next, previous, data size}
constexpr uint32_t AL_HEADER_HEAD_SIZE = 16;    // the head in front of a header block's data
constexpr uint32_t AL_ARENA_USED_LIST = 12;     // offsets of the list heads in the control header
constexpr uint32_t AL_ARENA_FREE_LIST = 24;
constexpr uint32_t AL_CHUNK_MARK = 0x87878787u;
constexpr uint32_t AL_NONE = 0xFFFFFFFFu;       // "no offset"

constexpr uint32_t AL_RoundUp4(uint32_t size) { return (size + 3u) & ~3u; }
constexpr uint32_t AL_RoundUpArena(uint32_t size) {
  return (size + (AL_ARENA_ALIGN - 1)) & ~(AL_ARENA_ALIGN - 1);
}
// Bytes an arena needs beyond its blocks' rounded sizes: 0 for no blocks, else the control header and
// one chunk header per block plus the one of the final (empty) free chunk.
constexpr uint32_t AL_MemArena_Overhead(uint32_t count) {
  return count == 0 ? 0 : AL_ARENA_CONTROL_SIZE + AL_CHUNK_HEADER_SIZE * (count + 1);
}

// ---- Process-heap buffer ----
class AL_HeapBuffer {
 public:
  AL_HeapBuffer() = default;
  ~AL_HeapBuffer();
  AL_HeapBuffer(const AL_HeapBuffer&) = delete;
  AL_HeapBuffer& operator=(const AL_HeapBuffer&) = delete;
  // Frees the current buffer, allocates size bytes (16-byte aligned) and returns them, or null when the
  // heap refuses; the size is recorded either way.
  void* Alloc(uint32_t size);
  void Free();
  void* GetAddr() const { return addr_; }
  uint32_t GetSize() const { return size_; }

 private:
  void* addr_ = nullptr;
  uint32_t size_ = 0;
};
inline void* AL_HeapBuffer_Alloc(AL_HeapBuffer* b, uint32_t size) { return b->Alloc(size); }
inline void AL_HeapBuffer_Free(AL_HeapBuffer* b) { b->Free(); }
// Test seam: the next n heap-buffer allocations are refused (0 ends it).
void AL_HeapBuffer_FailNextAllocs(unsigned n);

// ---- Arena ----
// A chunk taken from an arena: buffer start, allocated (rounded) size, chunk offset.
struct AL_MemChunkRef {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t offset = AL_NONE;

  void Clear() { buffer = nullptr; size = 0; offset = AL_NONE; }
  bool IsValid() const { return buffer != nullptr && offset != AL_NONE; }
  // The data behind the chunk header, or null.
  void* GetAddr() const { return IsValid() ? buffer + offset + AL_CHUNK_HEADER_SIZE : nullptr; }
};

// One list of the arena's control header.
struct AL_MemArenaList {
  uint32_t first;
  uint32_t last;
  uint32_t sum;  // sum of the data sizes of the list's chunks
};

// An arena managed in place inside a caller's buffer (see the constants above for its format).
class AL_MemArena {
 public:
  // False for a null or misaligned buffer or a size below the control header.
  bool Create(void* buffer, uint32_t size);
  void Reset() { start_ = nullptr; control_ = nullptr; }
  bool IsEmpty() const { return start_ == nullptr; }
  bool Alloc(AL_MemChunkRef* record, uint32_t size);
  void Free(AL_MemChunkRef* record);
  bool FindUsed(AL_MemChunkRef* record, uint32_t size, uint32_t index);

  // Inspection (tests, diagnosis).
  uint8_t* GetStart() const { return start_; }
  uint32_t GetTotalSize() const;
  AL_MemArenaList GetUsedList() const;
  AL_MemArenaList GetFreeList() const;
  uint32_t ChunkNext(uint32_t offset) const;
  uint32_t ChunkPrev(uint32_t offset) const;
  uint32_t ChunkSize(uint32_t offset) const;

 private:
  uint8_t* start_ = nullptr;
  uint8_t* control_ = nullptr;
};

// ---- Block descriptors ----
constexpr uint32_t AL_MEM_STATE_IN_USE = 1;
constexpr uint32_t AL_MEM_STATE_FREE = 2;

class AL_MemAccessor {
 public:
  AL_MemAccessor(uint32_t id, uint32_t size) : id_(id), size_(size) {}
  virtual ~AL_MemAccessor() = default;
  virtual void* Alloc() { return nullptr; }
  virtual void Free() {}
  virtual void* GetAddr() { return nullptr; }
  virtual void Lock() {}
  virtual void Unlock() {}
  virtual int Enter(uint32_t /*argument*/) { return 0; }
  virtual void Leave() {}
  virtual void Init() {}
  virtual void Term() {}

  uint32_t GetState() const { return state_; }
  uint32_t GetId() const { return id_; }
  uint32_t GetSize() const { return size_; }

 protected:
  uint32_t state_ = AL_MEM_STATE_FREE;
  uint32_t id_;
  uint32_t size_;
};

// Static table: allocated from the first arena.
class AL_StaticMemAccessor : public AL_MemAccessor {
 public:
  using AL_MemAccessor::AL_MemAccessor;
  void* Alloc() override;
  void Free() override;
  void* GetAddr() override { return record_.GetAddr(); }
  void Term() override { record_.Clear(); }
  const AL_MemChunkRef& GetRecord() const { return record_; }
  void BindRecord(const AL_MemChunkRef& r);

 private:
  AL_MemChunkRef record_;
};

// On-demand table: an owned process-heap buffer.
class AL_DynamicMemAccessor : public AL_MemAccessor {
 public:
  using AL_MemAccessor::AL_MemAccessor;
  ~AL_DynamicMemAccessor() override;
  void Init() override;
  void* Alloc() override;
  void Free() override;
  void* GetAddr() override;
  void Term() override;

 private:
  AL_HeapBuffer* heap_ = nullptr;
};

// Header table: allocated from the second arena with AL_HEADER_HEAD_SIZE bytes in front of the data.
class AL_HeaderMemAccessor : public AL_MemAccessor {
 public:
  using AL_MemAccessor::AL_MemAccessor;
  void* Alloc() override;
  void Free() override;
  void* GetAddr() override;
  void Term() override { record_.Clear(); head_ = nullptr; }
  const AL_MemChunkRef& GetRecord() const { return record_; }
  // Binds the descriptor to a chunk found in a reused arena, as Alloc would have set it.
  void BindRecord(const AL_MemChunkRef& r);

 private:
  AL_MemChunkRef record_;
  void* head_ = nullptr;
};

// ---- The plan (layout 1) ----
struct AL_PlanEntry {
  uint32_t id;
  uint32_t size;
};
constexpr size_t AL_STATIC_BLOCK_COUNT = 9;
constexpr size_t AL_HEADER_BLOCK_COUNT = 7;
constexpr size_t AL_ONDEMAND_BLOCK_COUNT = 119;
// The plan's entries in table order (without terminator).
extern const AL_PlanEntry AL_PLAN_STATIC[AL_STATIC_BLOCK_COUNT];
extern const AL_PlanEntry AL_PLAN_HEADER[AL_HEADER_BLOCK_COUNT];
extern const AL_PlanEntry AL_PLAN_ONDEMAND[AL_ONDEMAND_BLOCK_COUNT];

// ---- The memory system ----
void AL_MemorySystem_Start();
void AL_MemorySystem_Stop();
bool AL_MemorySystem_IsStarted();
// "MEMORY\BMEM_N.DAT" while started, empty otherwise; read by nobody.
const WCHAR* AL_MemorySystem_GetImageFileName();

void AL_MemLayout_Build(uint32_t layout);
void AL_MemLayout_Release();
AL_MemAccessor* AL_MemLayout_FindDescriptor(uint32_t id);
// The memory-availability check before an on-demand allocation: always yes.
bool AL_MemCheck(uint32_t size);

// Inspection of the two process arenas and the fresh flag (tests, diagnosis).
const AL_MemArena& AL_MemSystem_FirstArena();
const AL_MemArena& AL_MemSystem_SecondArena();
bool AL_MemSystem_SecondArenaFresh();

/*
 * Lays out the program's memory from fixed tables of ids and sizes. Starting the system builds two
 * arenas, one for static and one for header blocks, each inside a single heap buffer, and
 * allocates and clears their blocks in table order. On-demand blocks get a heap buffer of their
 * own when their owner asks. Descriptors tie an id to its size, state and memory, and lookups pick
 * the table from bits of the id. Stopping frees the descriptors first, then the arenas, then the
 * buffers beneath them.
 */
#include "platform/memory_plan.h"

#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "platform/al_status.h"
#include "platform/log.h"
#include "platform/path_work_layout.h"

namespace {
const WCHAR kSource[] = u"platform/memory_plan 1.0";
// Shared by all heap buffers, so a forced failure can hit an arena as well as an on-demand block.
std::atomic<unsigned> g_failNextAllocs{0};
}  // namespace

// ---- The plan of layout 1 ----
const AL_PlanEntry AL_PLAN_STATIC[AL_STATIC_BLOCK_COUNT] = {
    {0x11020000u, 3932160u}, {0x11020001u, 2048000u}, {0x1102000Au, 307200u}, {0x1102000Bu, 10240u},
    {0x11020018u, 21504u}, {0x1102001Fu, 15360u}, {0x11020069u, 32768u}, {0x1102007Au, 28672u},
    {0x1102007Bu, 8192u},
};
// The order matters here: AL_MemLayout_Build can bind these blocks by their position among the
// used chunks, so a moved entry would meet another block's chunk.
const AL_PlanEntry AL_PLAN_HEADER[AL_HEADER_BLOCK_COUNT] = {
    {0x14020003u, 4096u}, {0x14020004u, 286720u}, {0x14020005u, 81920u}, {0x14020006u, 22528u},
    {0x14020007u, 51200u}, {0x14020008u, 61440u}, {0x14020009u, 1024u},
};
const AL_PlanEntry AL_PLAN_ONDEMAND[AL_ONDEMAND_BLOCK_COUNT] = {
    {0x12020000u, 111616u}, {0x12020001u, 57344u}, {0x12020003u, 32768u}, {0x12020004u, 131072u},
    {0x12020005u, 256000u}, {0x12020006u, 8192u}, {0x12020007u, 4096u}, {0x12020008u, 307200u},
    {0x12020009u, 204800u}, {0x1202000Au, 10240u}, {0x1202000Bu, 10240u}, {0x1202000Cu, 10240u},
    {0x1202000Du, 5120u}, {0x1202000Eu, 9216u}, {0x1202000Fu, 9216u}, {0x12020010u, 122880u},
    {0x12020011u, 512000u}, {0x12020012u, 300u}, {0x12020013u, 400u}, {0x12020014u, 2097152u},
    {0x12020015u, 819200u}, {0x12020016u, 204800u}, {0x12020017u, 1331200u}, {0x12020019u, 9216u},
    {0x1202001Au, 20480u}, {0x1202001Bu, 10240u}, {0x1202001Cu, 5120u}, {0x1202001Du, 10240u},
    {0x1202001Fu, 2048000u}, {0x12020021u, 200u}, {0x12020022u, 696320u}, {0x12020023u, 11264u},
    {0x12020028u, 409600u}, {0x12020047u, 307200u}, {0x12020048u, 614400u}, {0x12020049u, 14336u},
    {0x1202004Au, 9216u}, {0x1202004Bu, 600u}, {0x1202004Cu, 13312u}, {0x1202004Du, 23552u},
    {0x12020026u, 8192u}, {0x12020027u, 65536u}, {0x12020002u, 32768u}, {0x12020025u, 307200u},
    {0x1202005Eu, 921600u}, {0x12020060u, 16384u}, {0x12020061u, 10240u}, {0x12020063u, 122880u},
    {0x12020065u, 327680u}, {0x12020067u, 51200u}, {0x12020068u, 15360u}, {0x12020069u, 614400u},
    {0x1202006Cu, 2162688u}, {0x1202006Du, 2162688u}, {0x12020076u, 192512u}, {0x12020077u, 192512u},
    {0x12020078u, 6144u}, {0x12020079u, 1310720u}, {0x1202007Au, 3784704u}, {0x1202005Du, 10240u},
    {0x1202007Bu, 2048u}, {0x1202007Du, 4096u}, {0x1202007Eu, 192512u}, {0x1202008Eu, 307200u},
    {0x12020090u, 131072u}, {0x12020091u, 1048576u}, {0x12020092u, 65536u}, {0x12020093u, 1024u},
    {0x12020094u, 65536u}, {0x12020095u, 49152u}, {0x12020096u, 556u}, {0x12020097u, 32768u},
    {0x12020098u, 8192u}, {0x12020099u, 84u}, {0x1202009Au, 14336u}, {0x1202009Bu, 39936u},
    {0x1202009Cu, 2048u}, {0x1202009Du, 9216u}, {0x1202009Eu, 20u}, {0x1202009Fu, 26624u},
    {0x120200A0u, 320u}, {0x120200A1u, 964u}, {0x120200A2u, 964u}, {0x120200A3u, 316u},
    {0x120200A4u, 21504u}, {0x120200A5u, 2048u}, {0x120200A6u, 3072u}, {0x120200A7u, 43008u},
    {0x120200A8u, 65536u}, {0x120200A9u, 65536u}, {0x120200AAu, 18432u}, {0x120200ABu, 5120u},
    {0x120200ACu, 262144u}, {0x120200ADu, 10240u}, {0x120200AFu, 16384u}, {0x120200B0u, 16384u},
    {0x120200AEu, 307200u}, {0x120200B2u, 128000u}, {0x120200B3u, 819200u}, {0x120200B4u, 1843200u},
    {0x120200B5u, 102400u}, {0x120200B8u, 225280u}, {0x120200B9u, 153600u}, {0x120200BAu, 20480u},
    {0x120200BBu, 5120u}, {0x120200BCu, 200u}, {0x120200BDu, 204800u}, {0x120200BEu, 512000u},
    {0x120200BFu, 409600u}, {0x120200C0u, 307200u}, {0x120200C1u, 65536u}, {0x120200C2u, 65536u},
    {0x120200C3u, 2621440u}, {0x120200C4u, 1024u}, {0x120200C5u, 51200u}, {0x120200C6u, 51200u},
    {0x120200C7u, 2097152u}, {0x120200C8u, 65536u}, {0x120200C9u, 6291456u},
};

// ---- Process-heap buffer ----
AL_HeapBuffer::~AL_HeapBuffer() { Free(); }

void* AL_HeapBuffer::Alloc(uint32_t size) {
  // Any earlier buffer is released first, so one object holds at most one buffer and old addresses
  // become invalid even if this call fails.
  Free();
  size_ = size;
  // Takes one forced failure off the counter without losing a concurrent change. With the counter
  // at 2, the exchange stores 1 while pending stays 2, so this call fails; a failed exchange
  // reloads pending and tries again.
  unsigned pending = g_failNextAllocs.load(std::memory_order_relaxed);
  while (pending > 0 &&
         !g_failNextAllocs.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
  }
  if (pending > 0) return nullptr;
  // A request for 0 bytes still gets a real address. The alignment is the one AL_MemArena::Create
  // demands, and Free must pass the same value to operator delete.
  addr_ = ::operator new(size == 0 ? 1 : size, std::align_val_t{AL_ARENA_ALIGN}, std::nothrow);
  return addr_;
}

void AL_HeapBuffer::Free() {
  if (addr_) ::operator delete(addr_, std::align_val_t{AL_ARENA_ALIGN});
  addr_ = nullptr;
  size_ = 0;
}

void AL_HeapBuffer_FailNextAllocs(unsigned n) { g_failNextAllocs.store(n, std::memory_order_relaxed); }

// ---- Arena ----
namespace {

// Field offsets inside a chunk header.
constexpr uint32_t kMark = 0, kOwn = 4, kNext = 8, kPrev = 12, kSize = 16;
// Offsets in the control header at the start of the arena. Links throughout are offsets from that
// start and not pointers, with AL_NONE as the end mark.
constexpr uint32_t kTotal = 0, kUsedHead = 4, kFreeHead = 8;

// Copying the bytes lets a field be read from the raw buffer without treating that memory as a
// uint32_t object.
uint32_t Load(const uint8_t* base, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, base + at, sizeof v);
  return v;
}
void Store(uint8_t* base, uint32_t at, uint32_t v) { std::memcpy(base + at, &v, sizeof v); }

// List head access: {first, last, sum} at the list's offset in the control header.
struct List {
  uint8_t* base;
  uint32_t at;
  uint32_t first() const { return Load(base, at); }
  uint32_t last() const { return Load(base, at + 4); }
  uint32_t sum() const { return Load(base, at + 8); }
  void set_first(uint32_t v) { Store(base, at, v); }
  void set_last(uint32_t v) { Store(base, at + 4, v); }
  // The sum counts the chunks' usable bytes without their headers, so splitting or merging has to
  // correct it by one header size.
  void add(int64_t delta) { Store(base, at + 8, static_cast<uint32_t>(sum() + delta)); }
};

uint32_t Next(const uint8_t* b, uint32_t c) { return Load(b, c + kNext); }
uint32_t Prev(const uint8_t* b, uint32_t c) { return Load(b, c + kPrev); }
uint32_t Size(const uint8_t* b, uint32_t c) { return Load(b, c + kSize); }

// Writes the header alone. The chunk belongs to no list until its neighbours or the list head
// point to it.
void FormatChunk(uint8_t* b, uint32_t c, uint32_t size) {
  Store(b, c + kMark, AL_CHUNK_MARK);
  Store(b, c + kOwn, c);
  Store(b, c + kNext, AL_NONE);
  Store(b, c + kPrev, AL_NONE);
  Store(b, c + kSize, size);
}

void Unlink(List list, uint32_t c) {
  uint8_t* b = list.base;
  uint32_t next = Next(b, c), prev = Prev(b, c);
  if (prev != AL_NONE) Store(b, prev + kNext, next); else list.set_first(next);
  if (next != AL_NONE) Store(b, next + kPrev, prev); else list.set_last(prev);
  // Subtracts the size the chunk has now, so whoever changes a listed chunk's size must have
  // corrected the sum before this point.
  list.add(-static_cast<int64_t>(Size(b, c)));
  Store(b, c + kNext, AL_NONE);
  Store(b, c + kPrev, AL_NONE);
}

// Keeps the list in ascending offset order; the walk starts at the end because chunks are mostly
// handed out and returned in address order.
void Insert(List list, uint32_t c) {
  uint8_t* b = list.base;
  uint32_t after = list.last();
  while (after != AL_NONE && after > c) after = Prev(b, after);
  // With no chunk below c, the new chunk goes in front of the old first one; in an empty list both
  // neighbours are AL_NONE and c becomes first and last.
  uint32_t next = after == AL_NONE ? list.first() : Next(b, after);
  Store(b, c + kPrev, after);
  Store(b, c + kNext, next);
  if (after != AL_NONE) Store(b, after + kNext, c); else list.set_first(c);
  if (next != AL_NONE) Store(b, next + kPrev, c); else list.set_last(c);
  list.add(Size(b, c));
}

// The chunk at c swallows its successor s in the free list (s must follow c directly in memory).
void Absorb(List list, uint32_t c, uint32_t s) {
  uint8_t* b = list.base;
  // s leaves the list by being skipped, which is right only while it is also c's direct successor
  // in the list.
  uint32_t next = Next(b, s);
  Store(b, c + kNext, next);
  if (next != AL_NONE) Store(b, next + kPrev, c); else list.set_last(c);
  Store(b, c + kSize, Size(b, c) + Size(b, s) + AL_CHUNK_HEADER_SIZE);
  // Both sizes were in the sum already; what is new is the header of s, which has become usable
  // space.
  list.add(AL_CHUNK_HEADER_SIZE);
}

// Computed in 64 bits so that an end beyond 32 bits cannot wrap round and match a low offset.
bool Adjacent(const uint8_t* b, uint32_t c, uint32_t s) {
  return static_cast<uint64_t>(c) + AL_CHUNK_HEADER_SIZE + Size(b, c) == s;
}

}  // namespace

// Takes over a caller's buffer without owning it: the buffer must outlive the arena's use, start
// at an AL_ARENA_ALIGN boundary and hold at least the control header. What was in the control
// header is lost.
bool AL_MemArena::Create(void* buffer, uint32_t size) {
  if (!buffer || size < AL_ARENA_CONTROL_SIZE) return false;
  if (reinterpret_cast<uintptr_t>(buffer) % AL_ARENA_ALIGN != 0) return false;
  start_ = control_ = static_cast<uint8_t*>(buffer);
  std::memset(start_, 0, AL_ARENA_CONTROL_SIZE);
  Store(start_, kTotal, size);
  Store(start_, kUsedHead, AL_ARENA_USED_LIST);
  Store(start_, kFreeHead, AL_ARENA_FREE_LIST);
  List used{start_, AL_ARENA_USED_LIST}, free{start_, AL_ARENA_FREE_LIST};
  used.set_first(AL_NONE); used.set_last(AL_NONE); Store(start_, AL_ARENA_USED_LIST + 8, 0);
  free.set_first(AL_NONE); free.set_last(AL_NONE); Store(start_, AL_ARENA_FREE_LIST + 8, 0);
  // A buffer with no room beyond one chunk header still makes an arena, but one with an empty free
  // list, where each allocation fails.
  if (size > AL_ARENA_CONTROL_SIZE + AL_CHUNK_HEADER_SIZE) {
    uint32_t c = AL_ARENA_CONTROL_SIZE;
    FormatChunk(start_, c, size - AL_ARENA_CONTROL_SIZE - AL_CHUNK_HEADER_SIZE);
    Insert(free, c);
  }
  return true;
}

bool AL_MemArena::Alloc(AL_MemChunkRef* record, uint32_t size) {
  if (!record) return false;
  // Cleared before any test, so after a failure the caller does not keep a reference to an older
  // chunk.
  record->Clear();
  if (IsEmpty()) return false;
  uint32_t rounded = AL_RoundUpArena(size);
  if (rounded == 0) return false;  // also a size so large that rounding wraps
  List free{start_, AL_ARENA_FREE_LIST}, used{start_, AL_ARENA_USED_LIST};
  // A chunk must leave room for the header of the free chunk split off behind it, even when the
  // request would fit exactly.
  uint64_t need = static_cast<uint64_t>(rounded) + AL_CHUNK_HEADER_SIZE;
  // First fit from the lowest offset. In an arena without gaps, successive blocks therefore lie in
  // the order they were requested, which the layout relies on.
  uint32_t c = free.first();
  while (c != AL_NONE && Size(start_, c) < need) c = Next(start_, c);
  if (c == AL_NONE) return false;

  // The search guarantees this does not go below zero. It may be exactly 0, which leaves a free
  // chunk that is only a header and can grow again when a neighbour is freed.
  uint32_t remainder = Size(start_, c) - rounded - AL_CHUNK_HEADER_SIZE;
  uint32_t n = c + AL_CHUNK_HEADER_SIZE + rounded;
  FormatChunk(start_, n, remainder);
  // The new chunk n is linked straight behind c, which keeps the free list in address order
  // without a search.
  uint32_t next = Next(start_, c);
  Store(start_, n + kNext, next);
  Store(start_, n + kPrev, c);
  if (next != AL_NONE) Store(start_, next + kPrev, n); else free.set_last(n);
  Store(start_, c + kNext, n);
  Store(start_, c + kSize, rounded);
  Store(start_, c + kOwn, c);
  // The split turned one header's worth of free space into a header. This must precede Unlink,
  // which then takes off just the rounded size.
  free.add(-static_cast<int64_t>(AL_CHUNK_HEADER_SIZE));

  Unlink(free, c);
  Insert(used, c);
  record->buffer = start_;
  record->size = rounded;
  record->offset = c;
  return true;
}

void AL_MemArena::Free(AL_MemChunkRef* record) {
  // A record from another arena is ignored and left as it is.
  if (!record || !record->IsValid() || IsEmpty() || record->buffer != start_) return;
  List free{start_, AL_ARENA_FREE_LIST}, used{start_, AL_ARENA_USED_LIST};
  // Only a chunk that is in the used list goes back: a stale copy of a record must not free twice.
  uint32_t c = used.first();
  while (c != AL_NONE && c != record->offset) c = Next(start_, c);
  if (c == AL_NONE) return;
  Unlink(used, c);
  Insert(free, c);
  // Address order makes the list neighbours the only candidates for merging. Between two free
  // chunks, the lower one swallows c and then the upper one, gaining both sizes plus two headers.
  // Since this happens on each return, no two free chunks stay side by side.
  uint32_t prev = Prev(start_, c);
  if (prev != AL_NONE && Adjacent(start_, prev, c)) {
    Absorb(free, prev, c);
    c = prev;
  }
  uint32_t next = Next(start_, c);
  if (next != AL_NONE && Adjacent(start_, c, next)) Absorb(free, c, next);
  record->Clear();
}

// Finds a chunk by its position in address order, counted from 0, and accepts it if the stored
// size is equal. Stored sizes are rounded ones, so the caller must round first.
bool AL_MemArena::FindUsed(AL_MemChunkRef* record, uint32_t size, uint32_t index) {
  if (!record) return false;
  record->Clear();
  if (IsEmpty()) return false;
  uint32_t c = List{start_, AL_ARENA_USED_LIST}.first();
  for (uint32_t i = 0; c != AL_NONE && i < index; ++i) c = Next(start_, c);
  if (c == AL_NONE || Size(start_, c) != size) return false;
  record->buffer = start_;
  record->size = size;
  record->offset = c;
  return true;
}

uint32_t AL_MemArena::GetTotalSize() const { return IsEmpty() ? 0 : Load(start_, kTotal); }

AL_MemArenaList AL_MemArena::GetUsedList() const {
  if (IsEmpty()) return {AL_NONE, AL_NONE, 0};
  List l{start_, AL_ARENA_USED_LIST};
  return {l.first(), l.last(), l.sum()};
}

AL_MemArenaList AL_MemArena::GetFreeList() const {
  if (IsEmpty()) return {AL_NONE, AL_NONE, 0};
  List l{start_, AL_ARENA_FREE_LIST};
  return {l.first(), l.last(), l.sum()};
}

// These three read the header at the offset unchecked: the arena must be set up and the offset
// must come from one of its lists.
uint32_t AL_MemArena::ChunkNext(uint32_t offset) const { return Next(start_, offset); }
uint32_t AL_MemArena::ChunkPrev(uint32_t offset) const { return Prev(start_, offset); }
uint32_t AL_MemArena::ChunkSize(uint32_t offset) const { return Size(start_, offset); }

// ---- The process's memory system ----
namespace {

AL_MemArena g_firstArena;
AL_MemArena g_secondArena;
AL_HeapBuffer g_firstHeap;
AL_HeapBuffer g_secondHeap;
bool g_secondFresh = false;
bool g_started = false;
const WCHAR* g_imageFileName = u"";

// Turns a plan into N descriptors plus an end entry with AL_ID_END. The loops over the tables stop
// at that entry and use no count, so it must stay last.
template <class T, size_t N, size_t... I>
std::array<T, N + 1> MakeTable(const AL_PlanEntry (&e)[N], std::index_sequence<I...>) {
  return {{T(e[I].id, e[I].size)..., T(AL_ID_END, 0)}};
}
template <class T, size_t N>
std::array<T, N + 1> MakeTable(const AL_PlanEntry (&e)[N]) {
  return MakeTable<T>(e, std::make_index_sequence<N>{});
}

std::array<AL_StaticMemAccessor, AL_STATIC_BLOCK_COUNT + 1> g_staticTable =
    MakeTable<AL_StaticMemAccessor>(AL_PLAN_STATIC);
std::array<AL_HeaderMemAccessor, AL_HEADER_BLOCK_COUNT + 1> g_headerTable =
    MakeTable<AL_HeaderMemAccessor>(AL_PLAN_HEADER);
std::array<AL_DynamicMemAccessor, AL_ONDEMAND_BLOCK_COUNT + 1> g_ondemandTable =
    MakeTable<AL_DynamicMemAccessor>(AL_PLAN_ONDEMAND);
// The layouts without blocks.
AL_StaticMemAccessor g_emptyStatic[1] = {AL_StaticMemAccessor(AL_ID_END, 0)};
// Holding just the end entry, these tables let the loops run zero times without a null test.
AL_DynamicMemAccessor g_emptyOndemand[1] = {AL_DynamicMemAccessor(AL_ID_END, 0)};

// The tables in force. Null means there is none, which Find answers with null and
// AL_MemLayout_Release takes as nothing to release.
AL_StaticMemAccessor* g_static = nullptr;
AL_HeaderMemAccessor* g_header = nullptr;
AL_DynamicMemAccessor* g_ondemand = nullptr;

template <class T>
T* Find(T* table, uint32_t id) {
  if (!table) return nullptr;
  for (T* d = table; d->GetId() != AL_ID_END; ++d) {
    if (d->GetId() == id) return d;
  }
  return nullptr;
}

// Creates an arena of total bytes in its heap buffer; a refusal is reported and leaves it empty.
bool CreateArena(AL_MemArena* arena, AL_HeapBuffer* heap, uint32_t total) {
  // The size must cover the rounded blocks and the overhead together, since the arena cannot grow
  // later.
  void* buffer = heap->Alloc(total);
  if (!buffer) {
    LOG_ReportError(kSource, __LINE__, AL_MEM_ERR_NO_MEMORY, total);
    arena->Reset();
    return false;
  }
  return arena->Create(buffer, total);
}

}  // namespace

// ---- Descriptors ----
void* AL_StaticMemAccessor::Alloc() {
  // On failure the arena has cleared the record, so GetAddr has no chunk to report and state_
  // stays unchanged.
  if (!g_firstArena.Alloc(&record_, size_)) return nullptr;
  state_ = AL_MEM_STATE_IN_USE;
  return record_.GetAddr();
}

void AL_StaticMemAccessor::Free() {
  g_firstArena.Free(&record_);
  // The arena returns early for a record it does not accept, so the record is cleared here in
  // either case.
  record_.Clear();
  state_ = AL_MEM_STATE_FREE;
}

void AL_StaticMemAccessor::BindRecord(const AL_MemChunkRef& r) {
  record_ = r;
  state_ = AL_MEM_STATE_IN_USE;
}

AL_DynamicMemAccessor::~AL_DynamicMemAccessor() { delete heap_; }

void AL_DynamicMemAccessor::Init() {
  // May be called repeatedly: an existing heap object, and any buffer it holds, is kept. If it
  // cannot be created, Alloc returns null.
  if (!heap_) heap_ = new (std::nothrow) AL_HeapBuffer;
}

void* AL_DynamicMemAccessor::Alloc() {
  // One buffer per descriptor: refusing while in use protects the current owner, because
  // AL_HeapBuffer::Alloc would release that owner's memory first.
  if (state_ != AL_MEM_STATE_FREE || !heap_) return nullptr;
  void* p = heap_->Alloc(size_);
  if (p) state_ = AL_MEM_STATE_IN_USE;
  return p;
}

void AL_DynamicMemAccessor::Free() {
  // The heap object itself stays for the next Alloc; Term is what removes it.
  if (heap_) heap_->Free();
  state_ = AL_MEM_STATE_FREE;
}

void* AL_DynamicMemAccessor::GetAddr() { return heap_ ? heap_->GetAddr() : nullptr; }

void AL_DynamicMemAccessor::Term() {
  delete heap_;
  heap_ = nullptr;
}

void* AL_HeaderMemAccessor::Alloc() {
  // The chunk holds a head in front of the block. Callers get the address behind it, and GetAddr
  // adds the same offset, so both must change together.
  if (!g_secondArena.Alloc(&record_, size_ + AL_HEADER_HEAD_SIZE)) return nullptr;
  head_ = record_.GetAddr();
  state_ = AL_MEM_STATE_IN_USE;
  return static_cast<uint8_t*>(head_) + AL_HEADER_HEAD_SIZE;
}

void AL_HeaderMemAccessor::Free() {
  g_secondArena.Free(&record_);
  record_.Clear();
  head_ = nullptr;
  state_ = AL_MEM_STATE_FREE;
}

void* AL_HeaderMemAccessor::GetAddr() {
  void* a = record_.GetAddr();
  return a ? static_cast<uint8_t*>(a) + AL_HEADER_HEAD_SIZE : nullptr;
}

// Takes over a chunk that is already in the arena, without allocating or clearing, so its contents
// are kept.
void AL_HeaderMemAccessor::BindRecord(const AL_MemChunkRef& r) {
  record_ = r;
  head_ = record_.GetAddr();
  state_ = AL_MEM_STATE_IN_USE;
}

// ---- Layout ----
void AL_MemLayout_Build(uint32_t layout) {
  // Layout 100 is treated as 3, one of the layouts without blocks. An unknown number leaves all
  // tables null, so each lookup fails.
  if (layout == 100) layout = 3;
  switch (layout) {
    case 1:
      g_static = g_staticTable.data();
      g_ondemand = g_ondemandTable.data();
      g_header = g_headerTable.data();
      break;
    case 0: case 2: case 3: case 4: case 5:
      g_static = g_emptyStatic;
      g_ondemand = g_emptyOndemand;
      g_header = nullptr;
      break;
    default:
      g_static = nullptr;
      g_ondemand = nullptr;
      g_header = nullptr;
      return;
  }

  // Sizes are rounded before they are added because the arena rounds each request in the same way;
  // adding first could come out too small. The listed static sizes alone come to 6,404,096 bytes.
  uint32_t sum = 0, count = 0;
  for (AL_StaticMemAccessor* d = g_static; d->GetId() != AL_ID_END; ++d, ++count) {
    sum += AL_RoundUpArena(d->GetSize());
  }
  if (count > 0) CreateArena(&g_firstArena, &g_firstHeap, sum + AL_MemArena_Overhead(count));
  for (AL_StaticMemAccessor* d = g_static; d->GetId() != AL_ID_END; ++d) {
    d->Init();
    // If the arena could not be created, each Alloc gives null and start-up goes on: the
    // descriptors still know their sizes but have no address.
    if (void* p = d->Alloc()) std::memset(p, 0, d->GetSize());
  }

  if (!g_header) return;
  sum = 0;
  count = 0;
  for (AL_HeaderMemAccessor* d = g_header; d->GetId() != AL_ID_END; ++d, ++count) {
    // The head is added before rounding, exactly as AL_HeaderMemAccessor::Alloc asks for it; the
    // lookup by size below needs the same formula.
    sum += AL_RoundUpArena(d->GetSize() + AL_HEADER_HEAD_SIZE);
  }
  if (count > 0 && CreateArena(&g_secondArena, &g_secondHeap, sum + AL_MemArena_Overhead(count))) {
    g_secondFresh = true;
  }
  uint32_t i = 0;
  for (AL_HeaderMemAccessor* d = g_header; d->GetId() != AL_ID_END; ++d, ++i) {
    d->Init();
    // In a fresh arena the blocks are allocated in table order and cleared; otherwise entry i is
    // bound to used chunk i if its size agrees, and is left without memory if not.
    if (g_secondFresh) {
      if (void* p = d->Alloc()) std::memset(p, 0, d->GetSize());
    } else {
      AL_MemChunkRef r;
      if (g_secondArena.FindUsed(&r, AL_RoundUpArena(d->GetSize() + AL_HEADER_HEAD_SIZE), i)) {
        d->BindRecord(r);
      }
    }
  }
}

void AL_MemLayout_Release() {
  if (g_static) {
    for (AL_StaticMemAccessor* d = g_static; d->GetId() != AL_ID_END; ++d) {
      // Descriptors give back their chunks while the arena is still in place; its lists lie inside
      // the heap buffer, so that buffer goes last.
      d->Free();
      d->Term();
    }
    // Makes a second release skip this part and lookups of static ids fail from here on.
    g_static = nullptr;
    g_firstArena.Reset();
    g_firstHeap.Free();
  }
  if (g_header) {
    for (AL_HeaderMemAccessor* d = g_header; d->GetId() != AL_ID_END; ++d) {
      d->Free();
      d->Term();
    }
    g_header = nullptr;
    g_secondArena.Reset();
    g_secondHeap.Free();
  }
  // On-demand blocks belong to their owners; the table stays.
}

AL_MemAccessor* AL_MemLayout_FindDescriptor(uint32_t id) {
  // An id without the plan bit is rejected before any table is searched. After that the kind bits
  // are tried in a fixed order, and the first one set decides which table is used.
  if (!(id & AL_ID_PLAN_BIT)) return nullptr;
  if (id & AL_ID_STATIC_BIT) return Find(g_static, id);
  if (id & AL_ID_ONDEMAND_BIT) return Find(g_ondemand, id);
  if (id & AL_ID_HEADER_BIT) return Find(g_header, id);
  return nullptr;
}

bool AL_MemCheck(uint32_t) { return true; }

void AL_MemorySystem_Start() {
  if (g_started) return;
  g_imageFileName = u"MEMORY\\BMEM_N.DAT";
  // The blocks are in place before g_started is set, so an object that sees the system as started
  // can find its descriptor.
  AL_MemLayout_Build(1);
  g_started = true;
  PATH_WorkLayout_Select(1);
}

void AL_MemorySystem_Stop() {
  if (!g_started) return;
  // Undoes the start in reverse. g_started falls before the release, so block objects used from
  // then on detach and do not reach for descriptors whose memory is going away.
  PATH_WorkLayout_Clear();
  g_started = false;
  AL_MemLayout_Release();
  g_imageFileName = u"";
}

bool AL_MemorySystem_IsStarted() { return g_started; }
const WCHAR* AL_MemorySystem_GetImageFileName() { return g_imageFileName; }
const AL_MemArena& AL_MemSystem_FirstArena() { return g_firstArena; }
const AL_MemArena& AL_MemSystem_SecondArena() { return g_secondArena; }
bool AL_MemSystem_SecondArenaFresh() { return g_secondFresh; }

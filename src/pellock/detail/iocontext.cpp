/*
 * Memory accounting over a pair of allocator callbacks, and a growable in-memory stream built on
 * top of it. The context holds the callbacks, a byte budget fixed at creation and the running
 * total; pool calls reserve their charge against the budget before they ask the allocator for
 * memory. Sized blocks remember their charge in a header, while the plain and charged variants
 * rely on the caller to pass the same figure back on release. A stream keeps a flat base region
 * first and zero-filled pages behind it, takes both from the pool, and holds a reference on its
 * context until it is released.
 */
#include "pellock/detail/iocontext.h"

#include <cstdlib>
#include <cstring>

#include "pellock/dmt_errors.h"
#include "wincompat/winbase.h"

namespace {

// Sized blocks carry this much in front of the caller's bytes.
constexpr uint32_t kSizedHeader = 16;
// ...and are charged what the device's 4-byte size word costs.
constexpr uint32_t kChargedHeader = 4;

void PlatformFigures(dmt_memory_figures* out) {
  MEMORYSTATUS ms;
  std::memset(&ms, 0, sizeof ms);
  ms.dwLength = sizeof ms;
  GlobalMemoryStatus(&ms);
  out->total_phys = ms.dwTotalPhys;
  out->avail_virtual = ms.dwAvailVirtual;
}

dmt_memory_source g_source = nullptr;

void* DefaultAlloc(void*, uint32_t size) { return std::malloc(size ? size : 1); }
int DefaultRelease(void*, void* p) {
  std::free(p);
  return 0;
}

// The total must stay strictly below the budget, so a request that would land exactly on it is
// refused, and a budget of 0 refuses even 0 bytes. The sum is taken in 64 bits because two 32-bit
// values could wrap and pass the test.
bool Reserve(dmt_iocontext* io, uint32_t n) {
  if (static_cast<uint64_t>(io->in_use) + n >= io->budget) return false;
  io->in_use += n;
  return true;
}

// The peak is brought up to date here, just before the total drops, not when bytes are reserved;
// between releases it can lag behind in_use. The subtraction stops at 0 instead of wrapping to a
// huge total that would block later reservations.
void Unreserve(dmt_iocontext* io, uint32_t n) {
  if (io->in_use > io->peak) io->peak = io->in_use;
  io->in_use = n > io->in_use ? 0 : io->in_use - n;
}

// Valid only for pointers from the sized calls, since it reads 16 bytes in front of the block. The
// word holds the charged size, the caller's bytes plus 4.
uint32_t& SizeWord(void* block) {
  return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) - kSizedHeader);
}

}  // namespace

// Null goes back to the platform's figures. A context samples its budget once when it is made, so
// a change here leaves existing contexts as they are.
void dmt_set_memory_source(dmt_memory_source source) { g_source = source; }

// The smaller figure is capped to 32 bits before 512 is taken off: 8 GiB physical and 6 GiB
// virtual give 0xFFFFFFFF - 512 = 0xFFFFFDFF. At 512 bytes or less the answer is 0, which avoids
// an unsigned wrap.
uint32_t dmt_budget_from(const dmt_memory_figures& f) {
  uint64_t m = f.total_phys < f.avail_virtual ? f.total_phys : f.avail_virtual;
  if (m > 0xFFFFFFFFull) m = 0xFFFFFFFFull;
  return m <= 512 ? 0 : static_cast<uint32_t>(m - 512);
}

uint32_t dmt_current_budget() {
  dmt_memory_figures f{};
  (g_source ? g_source : PlatformFigures)(&f);
  return dmt_budget_from(f);
}

// The context starts with 0 references, so whoever keeps it calls dmt_io_addref. An allocator
// without a matching release is refused; a release without an allocator is replaced along with it
// by the defaults. The context's own block is counted in in_use but not tested against the budget.
dmt_iocontext* dmt_io_create(void* input, void* output, dmt_read_fn read, dmt_write_fn write,
                             dmt_seek_fn seek, dmt_tell_fn tell, dmt_alloc_cb allocate,
                             dmt_release_cb release, void* user) {
  if (allocate && !release) return nullptr;
  if (!allocate) {
    allocate = DefaultAlloc;
    release = DefaultRelease;
  }
  auto* io = static_cast<dmt_iocontext*>(allocate(user, sizeof(dmt_iocontext)));
  if (!io) return nullptr;
  std::memset(io, 0, sizeof *io);
  io->read = read;
  io->write = write;
  io->seek = seek;
  io->tell = tell;
  io->allocate = allocate;
  io->release = release;
  io->input = input;
  io->output = output;
  io->user = user;
  io->budget = dmt_current_budget();
  io->in_use = sizeof(dmt_iocontext);
  io->peak = io->in_use;
  return io;
}

int32_t dmt_io_addref(dmt_iocontext* io) {
  if (!io) return DMT_E_ARGUMENT;
  return ++io->references;
}

int32_t dmt_io_release(dmt_iocontext* io) {
  if (!io) return DMT_E_ARGUMENT;
  int32_t left = --io->references;
  if (left <= 0) {
    // Both values live in the block about to be freed, so they are copied out first.
    dmt_release_cb release = io->release;
    void* user = io->user;
    release(user, io);
    return 0;
  }
  return left;
}

// For n = 100 the allocator is asked for 116 bytes, 104 are charged, and the caller gets the
// address 16 bytes in. The limit on n keeps the added header from wrapping.
void* dmt_pool_alloc(dmt_iocontext* io, uint32_t n) {
  if (!io || n > 0xFFFFFFFFu - kSizedHeader) return nullptr;
  uint32_t charged = n + kChargedHeader;
  if (!Reserve(io, charged)) return nullptr;
  auto* raw = static_cast<uint8_t*>(io->allocate(io->user, n + kSizedHeader));
  if (!raw) {
    // Taken off directly, not through Unreserve, so a failed allocation leaves no mark on the
    // peak.
    io->in_use -= charged;
    return nullptr;
  }
  *reinterpret_cast<uint32_t*>(raw) = charged;
  return raw + kSizedHeader;
}

void* dmt_pool_zalloc(dmt_iocontext* io, uint32_t count, uint32_t size) {
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > 0xFFFFFFFFu) return nullptr;
  void* p = dmt_pool_alloc(io, static_cast<uint32_t>(total));
  if (p) std::memset(p, 0, static_cast<size_t>(total));
  return p;
}

// Moves to a new block every time, and both blocks are charged during the copy, so the budget
// needs room for the full new size. On failure the old block is untouched and still the caller's.
void* dmt_pool_resize(dmt_iocontext* io, void* block, uint32_t n) {
  if (!block) return dmt_pool_alloc(io, n);
  if (!io || n > 0xFFFFFFFFu - kSizedHeader) return nullptr;
  uint32_t old_total = SizeWord(block);
  uint32_t new_total = n + kChargedHeader;
  if (!Reserve(io, new_total)) return nullptr;
  auto* raw = static_cast<uint8_t*>(io->allocate(io->user, n + kSizedHeader));
  if (!raw) {
    io->in_use -= new_total;
    return nullptr;
  }
  *reinterpret_cast<uint32_t*>(raw) = new_total;
  uint32_t keep = (old_total < new_total ? old_total : new_total) - kChargedHeader;
  std::memcpy(raw + kSizedHeader, block, keep);
  io->release(io->user, static_cast<uint8_t*>(block) - kSizedHeader);
  // The old block's bytes stay charged up to the smaller size: growth adds, shrinking never lowers.
  uint32_t give_back = old_total < new_total ? old_total : new_total;
  // Growing from 104 to 304 charged bytes adds 304 and gives back 104, a net 200; going from 304
  // to 104 adds and gives back 104, a net 0.
  io->in_use = give_back > io->in_use ? 0 : io->in_use - give_back;
  return raw + kSizedHeader;
}

void dmt_pool_free(dmt_iocontext* io, void* block) {
  if (!io || !block) return;
  Unreserve(io, SizeWord(block));
  io->release(io->user, static_cast<uint8_t*>(block) - kSizedHeader);
}

// No header is stored, so the caller must keep n for dmt_pool_free_plain; dmt_pool_free would read
// a size word that isn't there.
void* dmt_pool_alloc_plain(dmt_iocontext* io, uint32_t n) {
  if (!io || !Reserve(io, n)) return nullptr;
  void* p = io->allocate(io->user, n);
  if (!p) io->in_use -= n;
  return p;
}

void* dmt_pool_zalloc_plain(dmt_iocontext* io, uint32_t count, uint32_t size) {
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > 0xFFFFFFFFu) return nullptr;
  void* p = dmt_pool_alloc_plain(io, static_cast<uint32_t>(total));
  if (p) std::memset(p, 0, static_cast<size_t>(total));
  return p;
}

void* dmt_pool_resize_plain(dmt_iocontext* io, void* block, uint32_t old_n, uint32_t new_n) {
  if (!block) return dmt_pool_alloc_plain(io, new_n);
  if (!io || !Reserve(io, new_n)) return nullptr;
  void* p = io->allocate(io->user, new_n);
  if (!p) {
    io->in_use -= new_n;
    return nullptr;
  }
  std::memcpy(p, block, old_n < new_n ? old_n : new_n);
  io->release(io->user, block);
  uint32_t give_back = old_n < new_n ? old_n : new_n;
  io->in_use = give_back > io->in_use ? 0 : io->in_use - give_back;
  return p;
}

void dmt_pool_free_plain(dmt_iocontext* io, void* block, uint32_t n) {
  if (!io || !block) return;
  Unreserve(io, n);
  io->release(io->user, block);
}

// The charge may differ from the bytes really allocated, and the same charge has to be given on
// release.
void* dmt_pool_alloc_charged(dmt_iocontext* io, uint32_t real_n, uint32_t charge) {
  if (!io || !Reserve(io, charge)) return nullptr;
  void* p = io->allocate(io->user, real_n ? real_n : 1);
  if (!p) io->in_use -= charge;
  return p;
}

void dmt_pool_free_charged(dmt_iocontext* io, void* block, uint32_t charge) {
  if (!io || !block) return;
  Unreserve(io, charge);
  io->release(io->user, block);
}

bool dmt_pool_charge(dmt_iocontext* io, uint32_t n) { return io && Reserve(io, n); }

void dmt_pool_uncharge(dmt_iocontext* io, uint32_t n) {
  if (io) Unreserve(io, n);
}

// The caller sets the charge for each step, independent of the real pointer array. Slots past
// count are left uninitialised, and a failure changes neither the list nor its capacity.
bool dmt_pool_grow_list(dmt_iocontext* io, void*** list, uint32_t count, uint32_t* cap,
                        uint32_t step, uint32_t charge) {
  if (!io || !Reserve(io, charge)) return false;
  auto** grown = static_cast<void**>(io->allocate(io->user, (*cap + step) * sizeof(void*)));
  if (!grown) {
    Unreserve(io, charge);
    return false;
  }
  if (count) std::memcpy(grown, *list, count * sizeof(void*));
  if (*list) io->release(io->user, *list);
  *list = grown;
  *cap += step;
  return true;
}

// Only the source is positioned; output goes on from wherever the target stands. A length of 600
// moves as 256, 256 and 88 bytes.
int32_t dmt_copy_region(dmt_iocontext* io, void* from, void* to, uint32_t offset,
                        uint32_t length) {
  if (!io) return DMT_E_ARGUMENT;
  auto* buf = static_cast<uint8_t*>(dmt_pool_alloc(io, 256));
  if (!buf) return DMT_E_NO_MEMORY;
  int32_t rc = DMT_OK;
  if (io->seek(from, static_cast<int32_t>(offset), 0) < 0) rc = DMT_E_SHORT_READ;
  while (rc == DMT_OK && length > 0) {
    uint32_t n = length < 256 ? length : 256;
    if (io->read(from, buf, n) != static_cast<int32_t>(n)) {
      rc = DMT_E_SHORT_READ;
      break;
    }
    if (io->write(to, buf, n) != static_cast<int32_t>(n)) {
      rc = DMT_E_SHORT_WRITE;
      break;
    }
    length -= n;
  }
  dmt_pool_free(io, buf);
  return rc;
}

// ---- Memory stream ----

namespace {

// Requires pos at or beyond base_size. Null means a hole when create is false, or a failed
// allocation when it is true.
uint8_t* PageFor(dmt_memstream* ms, uint32_t pos, bool create) {
  uint32_t index = (pos - ms->base_size) / DMT_MEMSTREAM_PAGE;
  if (index >= ms->page_slots) {
    if (!create) return nullptr;
    // Table slots come in multiples of 16: index 15 needs 16 slots, index 16 needs 32.
    uint32_t slots = (index / 16 + 1) * 16;
    auto* table = static_cast<uint8_t**>(
        dmt_pool_resize(ms->io, ms->pages, slots * static_cast<uint32_t>(sizeof(uint8_t*))));
    if (!table) return nullptr;
    // The resize copies only old entries; new ones must be null to count as holes.
    std::memset(table + ms->page_slots, 0, (slots - ms->page_slots) * sizeof(uint8_t*));
    ms->pages = table;
    ms->page_slots = slots;
  }
  if (!ms->pages[index] && create) {
    ms->pages[index] = static_cast<uint8_t*>(dmt_pool_zalloc(ms->io, 1, DMT_MEMSTREAM_PAGE));
  }
  return ms->pages[index];
}

// Size 0 puts the base right behind the struct in one zeroed block, so freeing the struct frees
// both and the base argument is ignored. The extent begins at the full base size, so the base is
// readable before any write.
dmt_memstream* MakeStream(dmt_iocontext* io, void* base, uint32_t size) {
  bool owns = size == 0;
  uint32_t extra = owns ? static_cast<uint32_t>(DMT_MEMSTREAM_OWNED_BASE) : 0u;
  auto* ms = static_cast<dmt_memstream*>(
      dmt_pool_zalloc(io, 1, static_cast<uint32_t>(sizeof(dmt_memstream)) + extra));
  if (!ms) return nullptr;
  ms->io = io;
  ms->owns_base = owns;
  ms->base = owns ? reinterpret_cast<uint8_t*>(ms + 1) : static_cast<uint8_t*>(base);
  ms->base_size = owns ? static_cast<uint32_t>(DMT_MEMSTREAM_OWNED_BASE) : size;
  ms->extent = ms->base_size;
  return ms;
}

}  // namespace

// The one reference belongs to the stream. A caller who wants the context from io_out to outlive
// the stream must add its own.
dmt_memstream* dmt_memstream_create(void* base, uint32_t size, dmt_iocontext** io_out,
                                    dmt_alloc_cb allocate, dmt_release_cb release, void* user) {
  if (io_out) *io_out = nullptr;
  if (size != 0 && !base) return nullptr;
  dmt_iocontext* io = dmt_io_create(nullptr, nullptr, dmt_memstream_read, dmt_memstream_write,
                                    dmt_memstream_seek, dmt_memstream_tell, allocate, release, user);
  if (!io) return nullptr;
  dmt_io_addref(io);
  dmt_memstream* ms = MakeStream(io, base, size);
  if (!ms) {
    dmt_io_release(io);
    return nullptr;
  }
  io->input = ms;
  io->output = ms;
  if (io_out) *io_out = io;
  return ms;
}

dmt_memstream* dmt_memstream_open(dmt_iocontext* io, void* base, uint32_t size) {
  if (!io) return nullptr;
  dmt_memstream* ms = MakeStream(io, base, size);
  if (ms) dmt_io_addref(io);
  return ms;
}

void dmt_memstream_release(dmt_memstream* ms) {
  if (!ms) return;
  // Saved before the stream is freed; the context goes last because the frees above it run through
  // it.
  dmt_iocontext* io = ms->io;
  for (uint32_t i = 0; i < ms->page_slots; ++i) dmt_pool_free(io, ms->pages[i]);
  dmt_pool_free(io, ms->pages);
  dmt_pool_free(io, ms);
  dmt_io_release(io);
}

// Each pass stops at the end of the base or of a page: with a base of 100 bytes, a read of 20 at
// 90 takes 10 from the base and continues at the start of page 0.
int32_t dmt_memstream_read(void* handle, void* buffer, uint32_t count) {
  auto* ms = static_cast<dmt_memstream*>(handle);
  auto* out = static_cast<uint8_t*>(buffer);
  if (ms->position >= ms->extent) return 0;
  uint32_t avail = ms->extent - ms->position;
  if (count > avail) count = avail;
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  uint32_t done = 0;
  while (done < count) {
    uint32_t pos = ms->position;
    uint32_t n;
    if (pos < ms->base_size) {
      n = ms->base_size - pos;
      if (n > count - done) n = count - done;
      std::memcpy(out + done, ms->base + pos, n);
    } else {
      uint32_t in_page = (pos - ms->base_size) % DMT_MEMSTREAM_PAGE;
      n = DMT_MEMSTREAM_PAGE - in_page;
      if (n > count - done) n = count - done;
      uint8_t* page = PageFor(ms, pos, false);
      if (page) std::memcpy(out + done, page + in_page, n);
      else std::memset(out + done, 0, n);  // a hole left by a write further on reads as zeros
    }
    done += n;
    ms->position += n;
  }
  return static_cast<int32_t>(done);
}

int32_t dmt_memstream_write(void* handle, const void* buffer, uint32_t count) {
  auto* ms = static_cast<dmt_memstream*>(handle);
  auto* in = static_cast<const uint8_t*>(buffer);
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  // Keeps the position from wrapping: at 0xFFFFFFF0 at most 15 bytes are accepted.
  if (count > 0xFFFFFFFFu - ms->position) count = 0xFFFFFFFFu - ms->position;
  uint32_t done = 0;
  while (done < count) {
    uint32_t pos = ms->position;
    uint32_t n;
    if (pos < ms->base_size) {
      n = ms->base_size - pos;
      if (n > count - done) n = count - done;
      std::memcpy(ms->base + pos, in + done, n);
    } else {
      uint32_t in_page = (pos - ms->base_size) % DMT_MEMSTREAM_PAGE;
      n = DMT_MEMSTREAM_PAGE - in_page;
      if (n > count - done) n = count - done;
      uint8_t* page = PageFor(ms, pos, true);
      // Running out of memory ends in a short count; position and extent already cover the bytes
      // stored so far.
      if (!page) break;
      std::memcpy(page + in_page, in + done, n);
    }
    done += n;
    ms->position += n;
    if (ms->position > ms->extent) ms->extent = ms->position;
  }
  return static_cast<int32_t>(done);
}

// Positions beyond the extent are accepted, and a later write there leaves a hole. Origin 2 counts
// back from base_size, not from the extent: base 100 and offset 10 give 90.
int32_t dmt_memstream_seek(void* handle, int32_t offset, int32_t origin) {
  auto* ms = static_cast<dmt_memstream*>(handle);
  uint32_t off = static_cast<uint32_t>(offset);
  switch (origin) {
    case 0: ms->position = off; break;
    case 1: ms->position += off; break;
    case 2: ms->position = ms->base_size - off; break;
    default: return -1;
  }
  // Bit 31 is masked off so that a high position isn't taken for a failure by callers testing for
  // a negative result.
  return static_cast<int32_t>(ms->position & 0x7FFFFFFFu);
}

int32_t dmt_memstream_tell(void* handle) {
  return static_cast<int32_t>(static_cast<dmt_memstream*>(handle)->position);
}

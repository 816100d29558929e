// The per-file I/O and memory context: the handles and the functions that read, write and seek
// them, and a pool whose every byte counts against a budget taken from the device's memory status,
// so that an open or a read fails cleanly with -3 instead of exhausting a small device.
#pragma once

#include <cstdint>

#include "pellock/pellock.h"

typedef int32_t (*dmt_read_fn)(void* handle, void* buffer, uint32_t count);
typedef int32_t (*dmt_write_fn)(void* handle, const void* buffer, uint32_t count);
// 0 or more on success (the memory stream answers its new position), negative on failure.
typedef int32_t (*dmt_seek_fn)(void* handle, int32_t offset, int32_t origin);
typedef int32_t (*dmt_tell_fn)(void* handle);
typedef int32_t (*dmt_progress_fn)(void* value, int32_t a, int32_t b, struct dmt_iocontext* io);

struct dmt_iocontext {
  int32_t references;
  dmt_read_fn read;
  dmt_write_fn write;
  dmt_seek_fn seek;
  dmt_tell_fn tell;
  void* spare_callback;
  dmt_progress_fn progress;
  dmt_alloc_cb allocate;
  dmt_release_cb release;
  void* input;
  void* output;
  void* model_input;
  // Models are read with this: the model input may be a runtime file while the stream itself
  // reads a mapped view.
  dmt_read_fn model_read;
  void* progress_value;
  void* user;
  uint32_t budget;
  uint32_t in_use;
  uint32_t peak;
};

// What the budget is computed from. 64-bit figures: a host with several GiB must not wrap.
struct dmt_memory_figures {
  uint64_t total_phys;
  uint64_t avail_virtual;
};
typedef void (*dmt_memory_source)(dmt_memory_figures* out);
// Replaces where the figures come from (tests stand in for the device); null restores the platform's
// memory status.
void dmt_set_memory_source(dmt_memory_source source);
// The smaller of physical memory and free address space, clamped to what 32 bits hold, minus 512;
// 0 when that is at most 512 bytes.
uint32_t dmt_budget_from(const dmt_memory_figures& figures);
uint32_t dmt_current_budget();

// Null when an allocation callback is given without a release callback, or memory is refused.
// References start at 0: the first holder adds its own.
dmt_iocontext* dmt_io_create(void* input, void* output, dmt_read_fn read, dmt_write_fn write,
                             dmt_seek_fn seek, dmt_tell_fn tell, dmt_alloc_cb allocate,
                             dmt_release_cb release, void* user);
int32_t dmt_io_addref(dmt_iocontext* io);
// Drops one reference; at 0 or below the context frees itself. Returns the remaining references.
int32_t dmt_io_release(dmt_iocontext* io);

// Sized blocks remember their size in a 16-byte header (keeping returned memory 16-byte aligned);
// the budget is charged n + 4 as the device's 4-byte size word would cost.
void* dmt_pool_alloc(dmt_iocontext* io, uint32_t n);
void* dmt_pool_zalloc(dmt_iocontext* io, uint32_t count, uint32_t size);
void* dmt_pool_resize(dmt_iocontext* io, void* block, uint32_t n);
void dmt_pool_free(dmt_iocontext* io, void* block);
// Plain blocks: the caller remembers n.
void* dmt_pool_alloc_plain(dmt_iocontext* io, uint32_t n);
void* dmt_pool_zalloc_plain(dmt_iocontext* io, uint32_t count, uint32_t size);
void* dmt_pool_resize_plain(dmt_iocontext* io, void* block, uint32_t old_n, uint32_t new_n);
void dmt_pool_free_plain(dmt_iocontext* io, void* block, uint32_t n);
// Blocks charged at a stated size instead of their real one: the structures whose sizes decide
// when a budget runs out are charged as the format's arithmetic says, whatever their size on
// this host. The caller remembers both sizes.
void* dmt_pool_alloc_charged(dmt_iocontext* io, uint32_t real_n, uint32_t charge);
void dmt_pool_free_charged(dmt_iocontext* io, void* block, uint32_t charge);
// Charges (false when the budget is exhausted) or gives back n bytes without allocating: for the
// parts of a structure that share one allocation but are charged one by one.
bool dmt_pool_charge(dmt_iocontext* io, uint32_t n);
void dmt_pool_uncharge(dmt_iocontext* io, uint32_t n);
// Grows a list of count pointers (capacity *cap) by step slots, charged charge bytes: false, with
// the list as it was, when the budget or the allocation fails. Release it with io->release and
// give back charge per growth.
bool dmt_pool_grow_list(dmt_iocontext* io, void*** list, uint32_t count, uint32_t* cap,
                        uint32_t step, uint32_t charge);

// Copies length bytes from offset of one handle to the current position of another through a
// 256-byte pool buffer: -3, -7 short read, -11 short write.
int32_t dmt_copy_region(dmt_iocontext* io, void* from, void* to, uint32_t offset, uint32_t length);

// A file-like object over memory: bytes below the base size come from the base area, bytes beyond
// it live in 512-byte pages allocated on first write.
struct dmt_memstream {
  uint32_t position;
  uint8_t* base;
  uint32_t base_size;
  uint8_t** pages;
  uint32_t page_slots;  // capacity of the page table, a multiple of 16
  uint32_t extent;      // one past the last byte that can be read
  dmt_iocontext* io;
  uint8_t owns_base;
};
enum { DMT_MEMSTREAM_OWNED_BASE = 4096, DMT_MEMSTREAM_PAGE = 512 };

// Makes a memory stream and an I/O context whose functions and handles are the stream's; size 0
// gives a stream that owns a 4,096-byte base area. The context holds one reference for the stream.
dmt_memstream* dmt_memstream_create(void* base, uint32_t size, dmt_iocontext** io_out,
                                    dmt_alloc_cb allocate, dmt_release_cb release, void* user);
// A memory stream allocated from an existing context (a mapped view as a file), taking a reference.
dmt_memstream* dmt_memstream_open(dmt_iocontext* io, void* base, uint32_t size);
void dmt_memstream_release(dmt_memstream* ms);
int32_t dmt_memstream_read(void* handle, void* buffer, uint32_t count);
int32_t dmt_memstream_write(void* handle, const void* buffer, uint32_t count);
int32_t dmt_memstream_seek(void* handle, int32_t offset, int32_t origin);
int32_t dmt_memstream_tell(void* handle);

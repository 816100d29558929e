// Shared helpers of the library's tests: a device-like memory status, a counting allocator with
// failure injection, and a codec context over bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pellock/detail/codec.h"
#include "pellock/detail/iocontext.h"
#include "pellockwriter/pellock_writer.h"

using pellock_writer::Bytes;

// 32 MiB free, as on the device, so memory limits stay testable on a large host.
inline void DeviceFigures(dmt_memory_figures* f) {
  f->total_phys = 64ull << 20;
  f->avail_virtual = 32ull << 20;
}

struct DeviceMemory {
  DeviceMemory() { dmt_set_memory_source(DeviceFigures); }
  ~DeviceMemory() { dmt_set_memory_source(nullptr); }
};

// Counts the blocks it hands out; the allocation with index fail_at (0-based) is refused.
struct CountingAllocator {
  int outstanding = 0;
  int calls = 0;
  int fail_at = -1;
  static void* Alloc(void* user, uint32_t size) {
    auto* a = static_cast<CountingAllocator*>(user);
    if (a->calls++ == a->fail_at) return nullptr;
    ++a->outstanding;
    return std::malloc(size ? size : 1);
  }
  static int Release(void* user, void* p) {
    auto* a = static_cast<CountingAllocator*>(user);
    if (p) --a->outstanding;
    std::free(p);
    return 0;
  }
};

// A codec context made over a copy of bytes, as an open would make it for the access kind.
struct CodecOver {
  Bytes bytes;
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = nullptr;
  dmt_codec* codec = nullptr;
  int32_t error = 0;
  CodecOver(const Bytes& b, uint8_t access = DMT_AK_READ, uint8_t kind = 1,
            CountingAllocator* alloc = nullptr)
      : bytes(b) {
    if (bytes.empty()) bytes.push_back(0);  // a memory stream of size 0 would own memory
    ms = dmt_memstream_create(bytes.data(), static_cast<uint32_t>(b.size()), &io,
                              alloc ? CountingAllocator::Alloc : nullptr,
                              alloc ? CountingAllocator::Release : nullptr, alloc);
    if (ms && b.empty()) ms->extent = ms->base_size = 0;
    if (ms) codec = dmt_codec_create(kind, access, io, &error);
  }
  ~CodecOver() {
    dmt_codec_destroy(codec);
    dmt_memstream_release(ms);
  }
};

inline std::u16string U(const char16_t* s) { return std::u16string(s); }

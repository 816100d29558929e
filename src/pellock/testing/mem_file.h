// A file in memory behind the I/O context's function signatures, for the tests and benchmarks
// of learning: reads, writes (growing the file), seeks and tells, outside any budget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct MemFile {
  std::vector<uint8_t> bytes;
  uint32_t pos = 0;
  static int32_t Read(void* h, void* out, uint32_t n) {
    auto* f = static_cast<MemFile*>(h);
    const uint32_t size = static_cast<uint32_t>(f->bytes.size());
    const uint32_t k = f->pos >= size ? 0 : std::min(n, size - f->pos);
    if (k) std::memcpy(out, f->bytes.data() + f->pos, k);
    f->pos += k;
    return static_cast<int32_t>(k);
  }
  static int32_t Write(void* h, const void* p, uint32_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (f->bytes.size() < size_t{f->pos} + n) f->bytes.resize(size_t{f->pos} + n);
    if (n) std::memcpy(f->bytes.data() + f->pos, p, n);
    f->pos += n;
    return static_cast<int32_t>(n);
  }
  static int32_t Seek(void* h, int32_t offset, int32_t origin) {
    auto* f = static_cast<MemFile*>(h);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? f->pos : static_cast<int64_t>(f->bytes.size());
    if (origin < 0 || origin > 2 || base + offset < 0) return -1;
    f->pos = static_cast<uint32_t>(base + offset);
    return 0;
  }
  static int32_t Tell(void* h) { return static_cast<int32_t>(static_cast<MemFile*>(h)->pos); }
};

// A bounded view of a map data block in host word order: every read names its offset and is checked
// against the bytes the block really has, so that a damaged count or offset ends in a failure code
// instead of a read past the block.
#pragma once

#include <cstdint>
#include <cstring>

class KWI_BlockView {
 public:
  KWI_BlockView() = default;
  KWI_BlockView(const void* base, uint64_t size)
      : base_(static_cast<const uint8_t*>(base)), size_(base ? size : 0) {}

  const uint8_t* Base() const { return base_; }
  uint64_t Size() const { return size_; }
  bool Empty() const { return base_ == nullptr; }

  bool Has(uint64_t at, uint64_t bytes) const { return base_ && at <= size_ && bytes <= size_ - at; }
  // The host-order word at byte offset 2n.
  bool Word(uint64_t n, uint16_t* v) const {
    if (n > (UINT64_MAX >> 1) || !Has(2 * n, 2)) return false;
    std::memcpy(v, base_ + 2 * n, 2);
    return true;
  }
  // Two host words, the high one first.
  bool Dword(uint64_t n, uint32_t* v) const {
    uint16_t hi, lo;
    if (!Word(n, &hi) || !Word(n + 1, &lo)) return false;
    *v = (static_cast<uint32_t>(hi) << 16) | lo;
    return true;
  }
  bool Byte(uint64_t at, uint8_t* v) const {
    if (!Has(at, 1)) return false;
    *v = base_[at];
    return true;
  }
  // The rest of the block from byte offset at; an empty view when at lies outside.
  KWI_BlockView From(uint64_t at) const {
    if (!Has(at, 0)) return {};
    return KWI_BlockView(base_ + at, size_ - at);
  }
  // The view of [at, at + bytes) alone; empty when it does not fit.
  KWI_BlockView Slice(uint64_t at, uint64_t bytes) const {
    if (!Has(at, bytes)) return {};
    return KWI_BlockView(base_ + at, bytes);
  }

 private:
  const uint8_t* base_ = nullptr;
  uint64_t size_ = 0;
};

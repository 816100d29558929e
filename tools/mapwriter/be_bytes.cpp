/*
 * Appends coordinates, padded text fields and alignment to a byte buffer, and overwrites bytes
 * already written at given offsets.
 */
#include "mapwriter/be_bytes.h"

// Widened to 64 bits so that the smallest int32_t can be negated; the division drops the
// remainder, so -100 gives 0x800003.
uint32_t KWW_SignMag24(int32_t v) {
  int64_t c = v;
  uint32_t mag = static_cast<uint32_t>((c < 0 ? -c : c) / 32) & 0x7FFFFF;
  return mag | (v < 0 ? 0x800000u : 0u);
}

void KWW_Bytes::SignMag24(int32_t v) {
  uint32_t w = KWW_SignMag24(v);
  U8(w >> 16);
  U8(w >> 8);
  U8(w);
}

void KWW_Bytes::Text(const std::string& s, size_t size) {
  size_t n = s.size() < size ? s.size() : size;
  bytes_.append(s, 0, n);
  Zeros(size - n);
}

void KWW_Bytes::Utf16Le(const std::string& s, size_t units) {
  size_t n = s.size() < units ? s.size() : units;
  for (size_t i = 0; i < n; ++i) Le16(static_cast<uint8_t>(s[i]));
  Zeros(2 * (units - n));
}

void KWW_Bytes::AlignTo(size_t unit) {
  if (unit > 1 && bytes_.size() % unit) Zeros(unit - bytes_.size() % unit);
}

// Both bytes must already be in the buffer, since patching does not grow it.
void KWW_Bytes::PatchBe16(size_t at, uint32_t v) {
  bytes_[at] = static_cast<char>((v >> 8) & 0xFF);
  bytes_[at + 1] = static_cast<char>(v & 0xFF);
}

void KWW_Bytes::PatchBe32(size_t at, uint32_t v) {
  PatchBe16(at, v >> 16);
  PatchBe16(at + 2, v & 0xFFFF);
}

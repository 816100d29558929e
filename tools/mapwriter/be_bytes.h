// A growing byte buffer for the big-endian map data formats, with patching at offsets so that a
// table can be written before the offsets it points to are known.
#pragma once

#include <cstdint>
#include <string>

class KWW_Bytes {
 public:
  size_t Size() const { return bytes_.size(); }
  const std::string& Str() const { return bytes_; }

  void U8(uint32_t v) { bytes_.push_back(static_cast<char>(v & 0xFF)); }
  void Be16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void Be32(uint32_t v) {
    Be16(v >> 16);
    Be16(v);
  }
  // A 16-bit unit stored little-endian (the UTF-16 names inside the big-endian data).
  void Le16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  // 1/256 arc-second as 24-bit sign-magnitude 1/8 arc-second.
  void SignMag24(int32_t v);
  // Text bytes in a field of size bytes, NUL-padded (and cut to the field).
  void Text(const std::string& s, size_t size);
  // ASCII text as UTF-16 little-endian units in a field of units units, NUL-padded.
  void Utf16Le(const std::string& s, size_t units);
  void Zeros(size_t n) { bytes_.append(n, '\0'); }
  void Append(const std::string& s) { bytes_ += s; }
  // Zero bytes up to the next multiple of unit.
  void AlignTo(size_t unit);

  void PatchBe16(size_t at, uint32_t v);
  void PatchBe32(size_t at, uint32_t v);

 private:
  std::string bytes_;
};

// The 24-bit sign-magnitude form of a coordinate (bits 0-22 magnitude in 1/8 arc-second, bit 23 sign).
uint32_t KWW_SignMag24(int32_t v);

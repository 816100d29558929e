// Byte-order helpers. The library's own formats are big-endian; the name of every helper says the
// byte order so that a little-endian reader elsewhere cannot borrow one by mistake.
#pragma once

#include <cstdint>

inline uint16_t dmt_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t dmt_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// A stored 64-bit size: only the low word is significant.
inline uint32_t dmt_be64_low(const uint8_t* p) { return dmt_be32(p + 4); }

inline void dmt_put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void dmt_put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
// A 64-bit size field written from a 32-bit value: the high word is always 0.
inline void dmt_put_be64_low(uint8_t* p, uint32_t v) {
  dmt_put_be32(p, 0);
  dmt_put_be32(p + 4, v);
}

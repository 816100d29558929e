// Little-endian access to route planning's byte-exact records. Stored and handed-over records put
// 32-bit values at any byte address (an 18-byte link entry puts them at odd ones), so every field is
// composed byte by byte and never read through a cast to a wider type.
#pragma once

#include <cstdint>

inline uint16_t PATH_Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PATH_Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t PATH_LeI16(const uint8_t* p) { return static_cast<int16_t>(PATH_Le16(p)); }
inline int32_t PATH_LeI32(const uint8_t* p) { return static_cast<int32_t>(PATH_Le32(p)); }

inline void PATH_PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PATH_PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A link reference keeps its 32-bit first number as two 16-bit words, the high word first, each
// word little-endian.
inline uint32_t PATH_LinkRefFirst(const uint8_t* p) {
  return (static_cast<uint32_t>(PATH_Le16(p)) << 16) | PATH_Le16(p + 2);
}
inline void PATH_PutLinkRefFirst(uint8_t* p, uint32_t first) {
  PATH_PutLe16(p, static_cast<uint16_t>(first >> 16));
  PATH_PutLe16(p + 2, static_cast<uint16_t>(first));
}

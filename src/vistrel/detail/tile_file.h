// Reads of the drawing engine's own files (map tiles, mark tiles, logo libraries): whole fields at an
// offset, and the little-endian words their indexes are made of.
#pragma once

#include <stdint.h>

#include <string>

#include "wincompat/wintypes.h"

// Exactly n bytes at a file offset. False when the offset lies past what such a file can hold (the
// sum of an index base and an entry is taken in 64 bits, so it cannot wrap onto the file's start) or
// when the file ends first: a short read is damage, not a shorter field.
bool Vistrel_ReadAt(HANDLE file, uint64_t offset, void* out, uint32_t n);

inline uint16_t Vistrel_Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Vistrel_Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Tells the damage listener (fnVistrelSetDamageListener) that the file at path is damaged, "path" +
// what making the text; once per path and run, whoever asks how often.
void Vistrel_ReportDamage(const std::u16string& path, const std::u16string& what);
// Tests: every path may be told again.
void Vistrel_ForgetDamageForTest();

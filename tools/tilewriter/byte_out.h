// The byte order of every field the tile writers put out, named at each write.
#pragma once

#include <stdint.h>

#include <vector>

// The position words of a tile block carry +90 degrees (latitude) and +180 degrees (longitude).
constexpr int64_t kTilePositionLatBias = 82944000;
constexpr int64_t kTilePositionLonBias = 165888000;

inline void Put32Be(std::vector<uint8_t>* v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v->push_back(static_cast<uint8_t>(x >> s));
}
inline void Put32Le(std::vector<uint8_t>* v, uint32_t x) {
  for (int s = 0; s < 32; s += 8) v->push_back(static_cast<uint8_t>(x >> s));
}
inline void Put16Le(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

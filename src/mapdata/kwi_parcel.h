// Parcel codes and the conversion between absolute coordinates (1/256 arc-second) and the
// parcel-relative form of the map records (parcel code plus x and y in 1/4096 of the parcel). All of
// it reads only the level table and answers 0 while that is not ready.
#pragma once

#include <cstdint>

// A parcel code: the south-west corner, latitude word first.
struct KWI_ParcelCode {
  uint32_t latWord = 0;
  uint32_t lonWord = 0;
  bool operator==(const KWI_ParcelCode& o) const { return latWord == o.latWord && lonWord == o.lonWord; }
};

// x in the low half, y in the high half.
inline uint32_t KWI_PackXY(int16_t x, int16_t y) {
  return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}
inline int16_t KWI_XOf(uint32_t xy) { return static_cast<int16_t>(xy & 0xFFFF); }
inline int16_t KWI_YOf(uint32_t xy) { return static_cast<int16_t>(xy >> 16); }

// A corner in 1/256 arc-second as a code word (24-bit sign-magnitude 1/8 arc-second in bits 8-31).
uint32_t KWI_CornerToCodeWord(int32_t corner);
int32_t KWI_CodeWordToCorner(uint32_t word);

int KWI_FindLevelEntry(int32_t levelCode, int32_t* index);
int KWI_InDataRect(int32_t lon, int32_t lat);
// The second-grid cell (block) containing the point: its south-west corner and the parcel's column
// and row inside it.
int KWI_PointToBlock(int32_t lon, int32_t lat, int32_t levelCode, int32_t corner[2], int32_t parcel[2]);
int KWI_ToLocalXY(int32_t lon, int32_t lat, int32_t levelCode, KWI_ParcelCode* code, int16_t xy[2]);
int KWI_ParcelToLonLat(uint32_t latWord, uint32_t lonWord, uint32_t xy, int32_t levelCode,
                       int32_t* lon, int32_t* lat);
int KWI_NeighbourParcel(int32_t dRow, int32_t dCol, int32_t levelCode, uint32_t latWord,
                        uint32_t lonWord, KWI_ParcelCode* out);
// out: the parcel code that holds the point and x, y inside it.
int KWI_NormalizeParcelPoint(int32_t levelCode, uint32_t latWord, uint32_t lonWord, uint32_t xy,
                             KWI_ParcelCode* outCode, uint32_t* outXY);
// A stored data address (two host words, high first) as a byte offset; 0 while the table is not ready.
int64_t KWI_AddrToOffset(const uint16_t* p);
// A stored 24-bit big-endian sign-magnitude coordinate in 1/256 arc-second.
int32_t KWI_Read24Coord(const uint8_t* p);

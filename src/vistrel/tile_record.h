// Tiles in memory: the 64-bit tile key, the decoded tile (TileRecord) with its blocks and shapes, and
// the bounded scratch that the tile readers build records in.
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

// key = (y << 29) | ((x & 0xFFFFFF) << 5) | level, held as two 32-bit words.
struct TileKey {
  uint32_t low = 0;
  uint32_t high = 0;
  bool operator==(const TileKey&) const = default;
};

TileKey MakeTileKey(int32_t x, int32_t y, int32_t level);
void SplitTileKey(TileKey key, int32_t* x, int32_t* y, int32_t* level);

// The stored design of a record header is 28 bytes; the record area's capacity and `areaSize` count
// it so that a scratch area holds as many blocks as the tile data was made for.
constexpr uint32_t kTileHeaderBytes = 28;
constexpr uint32_t kTileBlockHeadBytes = 8;
// Both copies of a finished record are this much larger than their used size, zero-filled.
constexpr uint32_t kTileRecordSlack = 200;

// One block as stored in the record area: kind, subKind, styleIndex, layer, count (s16), a reserved
// 16-bit field, then `count` u32 shape offsets in 4-byte words from the start of the shape area.
struct TileBlock {
  uint8_t kind = 0;
  uint8_t subKind = 0;
  uint8_t styleIndex = 0;
  uint8_t layer = 0;
  int16_t count = 0;
  const uint8_t* entries = nullptr;  // count u32 words
  uint32_t ShapeWord(int i) const {
    uint32_t v;
    memcpy(&v, entries + 4 * i, 4);
    return v;
  }
};

struct TileRecord {
  uint32_t headWord = 0;
  uint32_t reserved0 = 0;
  uint8_t version = 1;
  uint8_t reserved1 = 0;
  int16_t blockCount = 0;
  uint32_t areaSize = kTileHeaderBytes;  // header plus blocks in use
  uint32_t shapeAreaSize = 0;            // shape bytes in use
  uint32_t reserved2 = 0;
  std::vector<uint8_t> blocks;  // the blocks, one after another (used size + slack)
  std::vector<uint8_t> shapes;  // the shape area (used size + slack), 4-byte aligned shapes

  uint32_t BlockBytes() const { return areaSize - kTileHeaderBytes; }
  // The blocks in order; a caller walks them with NextBlock from offset 0.
  bool BlockAt(uint32_t offset, TileBlock* block, uint32_t* next) const;
  // The bytes of the shape at a word offset, or null when it lies outside the area in use.
  const uint8_t* ShapeAt(uint32_t wordOffset, uint32_t minBytes) const;
};

// A ".plm" shape: id (s16 logo code), pointCount (s16), then pointCount {s32 longitude, s32 latitude}.
struct PlmPoint {
  int32_t longitude;
  int32_t latitude;
};
struct PlmShapeView {
  int16_t id = 0;
  int16_t pointCount = 0;
  const uint8_t* points = nullptr;
  PlmPoint Point(int i) const {
    PlmPoint p;
    memcpy(&p.longitude, points + 8 * i, 4);
    memcpy(&p.latitude, points + 8 * i + 4, 4);
    return p;
  }
};
bool ReadPlmShape(const TileRecord& record, uint32_t wordOffset, PlmShapeView* shape);

// The scratch a builder writes one tile into. Capacities are fixed; a tile that needs more marks the
// scratch overflowed, and its finish gives the empty record instead of a part of the tile.
class CTileScratch {
 public:
  CTileScratch(uint32_t recordCapacity, uint32_t shapeCapacity);

  void Begin(uint32_t headWord);
  // Opens a new block after the current one.
  bool OpenBlock(uint8_t kind, uint8_t subKind, uint8_t styleIndex, uint8_t layer);
  bool HasBlock() const { return blockOffset_ >= 0; }
  int16_t BlockShapeCount() const;
  // Enters a shape's word offset in the current block.
  bool AddShapeEntry(uint32_t wordOffset);
  // Room for bytes in the shape area at a byte offset; null (and overflowed) when it would not fit.
  uint8_t* ShapeBytes(uint32_t offset, uint32_t bytes);
  void SetShapeUsed(uint32_t bytes) { shapeUsed_ = bytes; }
  uint32_t ShapeUsed() const { return shapeUsed_; }
  void MarkFailed() { failed_ = true; }
  bool Failed() const { return failed_; }
  // Copies the tile into a new record (the empty record when the tile overflowed or failed).
  std::unique_ptr<TileRecord> Finish() const;

 private:
  [[maybe_unused]] uint32_t recordCapacity_;  // the stored design, header included
  std::vector<uint8_t> blocks_;
  std::vector<uint8_t> shapes_;
  uint32_t blockUsed_ = 0;
  uint32_t shapeUsed_ = 0;
  int32_t blockOffset_ = -1;
  int16_t blockCount_ = 0;
  uint32_t headWord_ = 0;
  bool failed_ = false;
};

std::unique_ptr<TileRecord> MakeEmptyTileRecord(uint32_t headWord = 0);

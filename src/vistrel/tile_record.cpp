/*
 * Packs tile keys, reads blocks and shapes out of decoded records within their used sizes, and
 * builds such records in a reusable scratch. A builder calls Begin, opens a block, fills the bytes
 * that ShapeBytes hands out, sets the used shape size and enters each shape's word offset in the
 * block. The first request that does not fit sets `failed_`, which lasts until the next Begin and
 * makes Finish answer an empty record.
 */
#include "vistrel/tile_record.h"

// With x = 1, y = 2, level = 3 the low word is 0x40000023 and the high word 0; y = 8 is the first
// to reach the high word. Going through uint32_t keeps a negative value's sign bits out of the
// other fields. A negative y survives SplitTileKey, but x is cut to 24 bits, so -1 comes back as
// 16777215.
TileKey MakeTileKey(int32_t x, int32_t y, int32_t level) {
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 29) |
                       ((static_cast<uint64_t>(static_cast<uint32_t>(x)) & 0xFFFFFF) << 5) |
                       (static_cast<uint64_t>(level) & 31);
  return TileKey{static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)};
}

void SplitTileKey(TileKey key, int32_t* x, int32_t* y, int32_t* level) {
  const uint64_t k = (static_cast<uint64_t>(key.high) << 32) | key.low;
  if (level) *level = static_cast<int32_t>(k & 31);
  if (x) *x = static_cast<int32_t>((k >> 5) & 0xFFFFFF);
  if (y) *y = static_cast<int32_t>(k >> 29);
}

bool TileRecord::BlockAt(uint32_t offset, TileBlock* block, uint32_t* next) const {
  const uint32_t used = BlockBytes();
  // An offset equal to the used size fails here, which ends a walk over the blocks.
  if (offset > used || used - offset < kTileBlockHeadBytes) return false;
  const uint8_t* p = blocks.data() + offset;
  TileBlock b;
  b.kind = p[0];
  b.subKind = p[1];
  b.styleIndex = p[2];
  b.layer = p[3];
  memcpy(&b.count, p + 4, 2);
  // Divides the room left instead of multiplying the count: with 20 bytes used and offset 0, 12
  // remain after the head, so at most 3 entries pass.
  if (b.count < 0 || (used - offset - kTileBlockHeadBytes) / 4 < static_cast<uint32_t>(b.count)) return false;
  b.entries = p + kTileBlockHeadBytes;
  *block = b;
  if (next) *next = offset + kTileBlockHeadBytes + 4u * static_cast<uint32_t>(b.count);
  return true;
}

const uint8_t* TileRecord::ShapeAt(uint32_t wordOffset, uint32_t minBytes) const {
  // In 64 bits, as a large word offset times 4 would wrap round in 32 and seem to lie inside.
  const uint64_t at = uint64_t{wordOffset} * 4;
  if (at > shapeAreaSize || shapeAreaSize - at < minBytes) return nullptr;
  return shapes.data() + at;
}

bool ReadPlmShape(const TileRecord& record, uint32_t wordOffset, PlmShapeView* shape) {
  const uint8_t* p = record.ShapeAt(wordOffset, 4);
  if (!p) return false;
  PlmShapeView s;
  memcpy(&s.id, p, 2);
  memcpy(&s.pointCount, p + 2, 2);
  // The head had to be read first to learn the count; now the whole shape is checked, 20 bytes for
  // two points.
  if (s.pointCount < 0 || !record.ShapeAt(wordOffset, 4 + 8u * static_cast<uint32_t>(s.pointCount)))
    return false;
  s.points = p + 4;
  *shape = s;
  return true;
}

CTileScratch::CTileScratch(uint32_t recordCapacity, uint32_t shapeCapacity)
    : recordCapacity_(recordCapacity),
      blocks_(recordCapacity > kTileHeaderBytes ? recordCapacity - kTileHeaderBytes : 0),
      shapes_(shapeCapacity) {}

void CTileScratch::Begin(uint32_t headWord) {
  blockUsed_ = 0;
  shapeUsed_ = 0;
  blockOffset_ = -1;
  blockCount_ = 0;
  headWord_ = headWord;
  failed_ = false;
}

bool CTileScratch::OpenBlock(uint8_t kind, uint8_t subKind, uint8_t styleIndex, uint8_t layer) {
  if (failed_ || blocks_.size() - blockUsed_ < kTileBlockHeadBytes || blockCount_ == INT16_MAX) {
    failed_ = true;
    return false;
  }
  uint8_t* p = blocks_.data() + blockUsed_;
  memset(p, 0, kTileBlockHeadBytes);
  p[0] = kind;
  p[1] = subKind;
  p[2] = styleIndex;
  p[3] = layer;
  blockOffset_ = static_cast<int32_t>(blockUsed_);
  blockUsed_ += kTileBlockHeadBytes;
  ++blockCount_;
  return true;
}

int16_t CTileScratch::BlockShapeCount() const {
  if (blockOffset_ < 0) return 0;
  int16_t n;
  memcpy(&n, blocks_.data() + blockOffset_ + 4, 2);
  return n;
}

bool CTileScratch::AddShapeEntry(uint32_t wordOffset) {
  const int16_t n = BlockShapeCount();
  if (failed_ || blockOffset_ < 0 || blocks_.size() - blockUsed_ < 4 || n == INT16_MAX) {
    failed_ = true;
    return false;
  }
  // Entries directly follow their block's head, so only the newest block can grow.
  memcpy(blocks_.data() + blockUsed_, &wordOffset, 4);
  blockUsed_ += 4;
  const int16_t m = static_cast<int16_t>(n + 1);
  memcpy(blocks_.data() + blockOffset_ + 4, &m, 2);
  return true;
}

uint8_t* CTileScratch::ShapeBytes(uint32_t offset, uint32_t bytes) {
  if (failed_ || offset > shapes_.size() || shapes_.size() - offset < bytes) {
    failed_ = true;
    return nullptr;
  }
  return shapes_.data() + offset;
}

std::unique_ptr<TileRecord> CTileScratch::Finish() const {
  if (failed_) return MakeEmptyTileRecord(0);
  auto r = std::make_unique<TileRecord>();
  r->headWord = headWord_;
  r->blockCount = blockCount_;
  r->areaSize = kTileHeaderBytes + blockUsed_;
  r->shapeAreaSize = shapeUsed_;
  // Sizes exclude the slack, so readers stay within the used part.
  r->blocks.assign(blockUsed_ + kTileRecordSlack, 0);
  memcpy(r->blocks.data(), blocks_.data(), blockUsed_);
  r->shapes.assign(shapeUsed_ + kTileRecordSlack, 0);
  memcpy(r->shapes.data(), shapes_.data(), shapeUsed_);
  return r;
}

std::unique_ptr<TileRecord> MakeEmptyTileRecord(uint32_t headWord) {
  auto r = std::make_unique<TileRecord>();
  r->headWord = headWord;
  r->blocks.assign(kTileRecordSlack, 0);
  r->shapes.assign(kTileRecordSlack, 0);
  return r;
}

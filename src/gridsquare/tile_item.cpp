/*
 * Bounded readers that move a cursor and its remaining count together, and change neither when the
 * data runs out.
 */
#include "gridsquare/tile_item.h"

int ReadBlockHead(const uint8_t** cursor, int32_t* remaining, BlockHeadZeroTag zeroTag) {
  if (*remaining < 1) return -1;
  const uint8_t* p = *cursor;
  const int tag = p[0];
  if (tag == 0) return zeroTag;
  int32_t size = 2;
  if (tag != kBlockTagFiller) {
    if (*remaining < 2) return -1;
    // The top two bits of the second byte count the further length bytes: 0xC5 >> 6 is 3, a head
    // of 5.
    size = 2 + (p[1] >> 6);
  }
  if (*remaining < size) return -1;
  *cursor = p + size;
  *remaining -= size;
  return tag;
}

bool ReadBigEndian32(const uint8_t** cursor, int32_t* remaining, uint32_t* value) {
  if (*remaining < 4) return false;
  const uint8_t* p = *cursor;
  *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  *cursor = p + 4;
  *remaining -= 4;
  return true;
}

// The head of a tile item (a block of a drawing tile, an item of the land-name files): a tag byte and
// a length field of 1 to 4 bytes. One bounded reader for every file kind that uses the coding.
#pragma once

#include <stdint.h>

// A tag of 0 ends a sequence of items in the land-name files and is reported as 0 there; the drawing
// tiles never end a sequence and read such a head as tag 1 without consuming it.
enum BlockHeadZeroTag : int { kZeroTagEnds = 0, kZeroTagAsOne = 1 };

constexpr int kBlockTagFiller = 0xFF;

// Returns the tag and moves the cursor past the head (2 bytes for a filler, 2 to 5 otherwise, none for
// tag 0), lowering *remaining by as much. Returns -1 and moves nothing when the head does not fit.
int ReadBlockHead(const uint8_t** cursor, int32_t* remaining, BlockHeadZeroTag zeroTag);

// The next four bytes as a big-endian 32-bit value; false (nothing moved) when fewer remain.
bool ReadBigEndian32(const uint8_t** cursor, int32_t* remaining, uint32_t* value);

// The writer of the image resource file "OrvikResource.dat" and of the bitmaps it holds.
//
// File: bytes 0-1 zero; from byte 2 one 8-byte index entry per image id, the entry of id n at byte
// 8n - 6 (bytes 0-3 zero, bytes 4-7 the big-endian offset of the image's bitmap in the file); then
// the bitmaps, each a complete bitmap file (14-byte file header, 40-byte info header, a colour table
// of 2^bits entries for 1, 2, 4 and 8 bits, uncompressed bottom-up rows padded to 4 bytes). An id
// without an image between two that have one gets the offset 0xFFFFFFFF, which lies beyond any file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One image of width x height pixels at 1, 2, 4, 8, 16, 24 or 32 bits per pixel.
struct RSW_Image {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 24;
  // 0x00RRGGBB colours for 1-8 bits; missing entries up to 2^bits are black.
  std::vector<uint32_t> palette;
  // Row by row from the top, width x height values: palette indexes for 1-8 bits, the 5-5-5 word
  // for 16 bits, 0x00RRGGBB (0xAARRGGBB for 32 bits) otherwise.
  std::vector<uint32_t> pixels;
};

// Bytes of one stored pixel row.
uint32_t RSW_RowBytes(int32_t width, uint16_t bitCount);

// The complete bitmap file of an image; false (and a reason) when its sizes do not fit its pixels.
bool RSW_Bitmap(const RSW_Image& image, std::string* bitmap, std::string* error);

// The resource file of bitmap files by image id (ids from 1); false when an id is 0 or the file
// would pass 4 GiB.
bool RSW_ResourceFile(const std::map<uint32_t, std::string>& bitmaps, std::string* file, std::string* error);

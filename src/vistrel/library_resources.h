// The drawing library's own images: the plate and mark sheets with their masks, the big mark icon and
// the two arrow strips. They are drawn by a generator at build time and compiled into the library as
// bitmap file images; these calls serve them the way the platform's resource calls would.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wincompat/wingdi.h"

enum VistrelResourceId : int {
  kResPlateSheet = 101,  // 96 x 16, four plates of 24 x 16; white takes the tint, black outside
  kResMarkMask = 102,    // 256 x 160, 1 bit per pixel, 1 = transparent
  kResMarkSheet = 103,   // 256 x 160, 160 marks of 16 x 16 in 10 rows of 16
  kResPlateMask = 104,   // 96 x 16, 1 bit per pixel, 1 = transparent
  kResBigIcon = 105,     // icon, 32 x 32
  kResArrowStrip1 = 107, // 128 x 64, 32 arrow directions in 8 columns by 4 rows
  kResArrowStrip2 = 108,
};

// One compiled-in image: a bitmap file image (file header, info header, colour table, bits). An icon
// has two parts: 0 its colour image, 1 its mask (1 = transparent).
struct VistrelResource {
  int id;
  int part;
  const uint8_t* data;
  size_t size;
};

// The packed DIB of a bitmap resource (info header, colour table and bits, as a resource holds it);
// false when there is no such resource or its image is malformed.
bool FindBitmapResource(int id, const uint8_t** dib, size_t* size);
// As the platform loads a bitmap resource: a bitmap in the display's format (16 bits per pixel on the
// device) for colour images, a 1-bit bitmap for two-colour images; null when it is missing.
HBITMAP LoadResourceBitmap(int id);
// The icon resource from its colour image and mask; null when it is missing.
HICON LoadResourceIcon(int id);

// For tests: the raw table.
const VistrelResource* VistrelResources(size_t* count);

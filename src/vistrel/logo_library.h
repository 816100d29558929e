// Logo icon libraries (".pli"): 16 x 16 palette pictures of the facility logos, one file per logo
// kind, and the 256 visibility bits of the logo kinds.
#pragma once

#include <stdint.h>

#include <string>

#include "wincompat/wintypes.h"

constexpr int kLogoSide = 16;
constexpr uint32_t kPliImageTable = 766;  // offset of the 256 image offsets
constexpr uint8_t kPliTransparent = 255;

// One decoded picture, top row first.
struct LogoPicture {
  uint8_t rgb[kLogoSide][kLogoSide][3];  // red, green, blue; black where transparent
  bool transparent[kLogoSide][kLogoSide];
};

// "%s\%X.pli" and the image index of a logo code: a code below 256 is its own file with image 0,
// any other code names the file of its high byte and the image of its low byte.
std::u16string LogoLibraryPath(const std::u16string& folder, uint16_t code, int* imageIndex);

enum : uint32_t { kLogoLoaded = 0, kLogoNoImage = 1, kLogoFailed = 0x80004005u };
// Reads one picture. kLogoNoImage leaves it fully transparent; kLogoFailed when the file or its
// palette or image cannot be read. Pixel indices at or above the file's colour count, which have no
// colour, are transparent.
uint32_t LoadLogoPicture(const std::u16string& folder, uint16_t code, LogoPicture* picture);

class CLogoVisibility {
 public:
  // on = 1 sets, 0 clears, anything else changes nothing; kinds above 255 have no bit and are ignored.
  void Set(uint32_t kind, int on);
  int Get(uint32_t kind) const;
  int Any() const;

 private:
  uint32_t bits_[8] = {};
};

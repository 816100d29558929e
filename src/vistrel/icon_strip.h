// A strip of 16 x 16 icon cells in one bitmap resource (the arrow strips: 8 columns by 4 rows, one
// cell per 1/32 turn). A cell becomes an icon on first use; its pixels of the transparent grey are
// left out.
#pragma once

#include <stdint.h>

#include <vector>

#include "wincompat/wingdi.h"

class CIconStrip {
 public:
  CIconStrip() = default;
  ~CIconStrip() { Destroy(); }
  CIconStrip(const CIconStrip&) = delete;
  CIconStrip& operator=(const CIconStrip&) = delete;

  // Loads the strip bitmap of a resource into its own memory DC made for dc (the screen's when null).
  // False when the resource or a DC cannot be had.
  bool Create(int resourceId, HDC dc = nullptr);
  // Destroys the cached icons, the DIBs and the strip with its DC.
  void Destroy();
  // The icon of cell n (0..31), made on first use and kept; null for n outside the strip or when the
  // icon cannot be made. The icon stays owned by the strip.
  HICON GetIcon(int n);

  int resourceId = 0;
  int cellWidth = 16, cellHeight = 16;
  int columns = 8, rows = 4;
  // The strip's transparent grey; once the mask is first made on a strip of fewer than 24 bits per
  // pixel, it is what that display makes of RGB(134, 134, 134).
  COLORREF transparent = RGB(134, 134, 134);
  size_t cachedCount() const { return cells_.size(); }

 private:
  bool MakeDibs();
  void ProbeTransparent();

  HDC stripDC_ = nullptr;
  HBITMAP strip_ = nullptr;
  HGDIOBJ stripOld_ = nullptr;
  int stripBits_ = 0;
  HDC cellDC_ = nullptr;
  HBITMAP cellDib_ = nullptr;  // 24-bit, bottom-up
  HGDIOBJ cellOld_ = nullptr;
  uint8_t* cellBits_ = nullptr;
  HBITMAP maskDib_ = nullptr;  // 1-bit {black, white}, bottom-up, 1 = transparent
  uint8_t* maskBits_ = nullptr;
  bool probed_ = false;
  std::vector<int> cells_;
  std::vector<HICON> icons_;
};

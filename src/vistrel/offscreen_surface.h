// The offscreen surface the map is drawn into: the map DC (drawn by the layer passes) and the source
// DC (what the caller shows and blits from), both of the screen's size.
#pragma once

#include <stdint.h>

#include "wincompat/wingdi.h"

constexpr uint32_t kVistrelFail = 0x80004005u;

class COffscreenSurface {
 public:
  COffscreenSurface() = default;
  virtual ~COffscreenSurface() { Release(); }
  COffscreenSurface(const COffscreenSurface&) = delete;
  COffscreenSurface& operator=(const COffscreenSurface&) = delete;

  // Releases what it held, then makes both DCs and bitmaps; any failure releases everything.
  uint32_t Create(HDC hdc, int width, int height);
  uint32_t Release();
  HDC GetMapDC() const { return mapDC_; }
  HDC GetSrcDC() const { return srcDC_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // A w by h block at (sx, sy) of the map DC to (x, y) of the source DC; the whole DC when w or h is 0.
  uint32_t CopyToSource(int x, int y, int w, int h, int sx, int sy);
  // The middle block of the rect's size of the source DC to the rect in hdc; all of it without a rect.
  uint32_t BltTo(HDC hdc, const RECT* rect);
  uint32_t FillMap(COLORREF color) { return Fill(mapDC_, color); }
  uint32_t FillSource(COLORREF color) { return Fill(srcDC_, color); }

 private:
  uint32_t Fill(HDC dc, COLORREF color);

  int height_ = 0;
  int width_ = 0;
  HGDIOBJ srcOld_ = nullptr;
  HGDIOBJ mapOld_ = nullptr;
  HBITMAP srcBitmap_ = nullptr;
  HBITMAP mapBitmap_ = nullptr;
  HDC srcDC_ = nullptr;
  HDC mapDC_ = nullptr;
};

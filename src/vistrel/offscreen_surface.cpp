/*
 * Keeps two memory DCs of one size, each with its own bitmap, and copies pixels from the map DC to
 * the source DC and from there to a caller's DC. Create must succeed before the copies and fills
 * work; until then, and after Release, they return kVistrelFail.
 */
#include "vistrel/offscreen_surface.h"

uint32_t COffscreenSurface::Create(HDC hdc, int width, int height) {
  Release();
  width_ = width;
  height_ = height;
  if (width <= 0 || height <= 0) {
    Release();
    return kVistrelFail;
  }
  mapDC_ = CreateCompatibleDC(hdc);
  srcDC_ = CreateCompatibleDC(hdc);
  mapBitmap_ = CreateCompatibleBitmap(hdc ? hdc : mapDC_, width, height);
  srcBitmap_ = CreateCompatibleBitmap(hdc ? hdc : srcDC_, width, height);
  if (!mapDC_ || !srcDC_ || !mapBitmap_ || !srcBitmap_) {
    Release();
    return kVistrelFail;
  }
  mapOld_ = SelectObject(mapDC_, mapBitmap_);
  srcOld_ = SelectObject(srcDC_, srcBitmap_);
  return 0;
}

uint32_t COffscreenSurface::Release() {
  // The original bitmaps go back in first, because a bitmap still selected into a DC cannot be
  // deleted. The null checks let this clean up a half-made surface, and the resets below let it
  // run twice.
  if (mapDC_ && mapOld_) SelectObject(mapDC_, mapOld_);
  if (srcDC_ && srcOld_) SelectObject(srcDC_, srcOld_);
  if (mapDC_) DeleteDC(mapDC_);
  if (srcDC_) DeleteDC(srcDC_);
  if (mapBitmap_) DeleteObject(mapBitmap_);
  if (srcBitmap_) DeleteObject(srcBitmap_);
  mapOld_ = srcOld_ = nullptr;
  mapBitmap_ = srcBitmap_ = nullptr;
  mapDC_ = srcDC_ = nullptr;
  width_ = height_ = 0;
  return 0;
}

uint32_t COffscreenSurface::CopyToSource(int x, int y, int w, int h, int sx, int sy) {
  if (!mapDC_ || !srcDC_) return kVistrelFail;
  // One zero among w and h is enough to copy the whole surface, and the positions given are then
  // ignored.
  if (w != 0 && h != 0) return BitBlt(srcDC_, x, y, w, h, mapDC_, sx, sy, SRCCOPY) ? 0 : kVistrelFail;
  return BitBlt(srcDC_, 0, 0, width_, height_, mapDC_, 0, 0, SRCCOPY) ? 0 : kVistrelFail;
}

uint32_t COffscreenSurface::BltTo(HDC hdc, const RECT* rect) {
  if (!srcDC_ || !hdc) return kVistrelFail;
  if (!rect) return BitBlt(hdc, 0, 0, width_, height_, srcDC_, 0, 0, SRCCOPY) ? 0 : kVistrelFail;
  const int w = rect->right - rect->left, h = rect->bottom - rect->top;
  // With a surface 640 wide and a rect 240 wide, the copy starts at source column (640 - 240) / 2
  // = 200.
  return BitBlt(hdc, rect->left, rect->top, w, h, srcDC_, (width_ - w) / 2, (height_ - h) / 2, SRCCOPY)
             ? 0
             : kVistrelFail;
}

uint32_t COffscreenSurface::Fill(HDC dc, COLORREF color) {
  if (!dc) return kVistrelFail;
  HBRUSH brush = CreateSolidBrush(color);
  if (!brush) return kVistrelFail;
  RECT r{0, 0, width_, height_};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  return 0;
}

/*
 * Cuts 16 by 16 icons out of a strip bitmap, turning one key colour into transparency. Create
 * loads the strip and prepares two small DIBs, one for colour and one for the mask, which serve as
 * scratch space for each new icon. GetIcon copies a cell into them, builds the icon and keeps it,
 * so asking again returns the same handle. The icons belong to the strip and are valid until
 * Destroy, which Create also calls first.
 */
#include "vistrel/icon_strip.h"

#include <string.h>

#include <new>

#include "vistrel/library_resources.h"

namespace {

constexpr int kCellRow = 16 * 3;  // bytes of a 24-bit cell row, already a multiple of 4
constexpr int kMaskRow = 4;       // 16 bits padded to 32

BITMAPINFOHEADER CellHeader(int width, int height, WORD bits) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;  // bottom-up
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = BI_RGB;
  h.biClrUsed = bits == 1 ? 2 : 0;
  return h;
}

}  // namespace

// dc serves only as the model for compatible DCs; with null the screen's DC is borrowed and given
// back. On failure everything made so far is destroyed.
bool CIconStrip::Create(int id, HDC dc) {
  Destroy();
  resourceId = id;
  HDC screen = dc ? dc : GetDC(nullptr);
  if (!screen) return false;
  bool ok = false;
  strip_ = LoadResourceBitmap(id);
  BITMAP bm{};
  // A larger bitmap will do, but a smaller one is refused, since GetIcon would copy cells from
  // beyond its edge.
  if (strip_ && GetObjectW(strip_, sizeof bm, &bm) == static_cast<int>(sizeof bm) &&
      bm.bmWidth >= columns * cellWidth && bm.bmHeight >= rows * cellHeight) {
    stripBits_ = bm.bmBitsPixel;
    stripDC_ = CreateCompatibleDC(screen);
    if (stripDC_) {
      stripOld_ = SelectObject(stripDC_, strip_);
      ok = MakeDibs();
    }
  }
  if (!dc) ReleaseDC(nullptr, screen);
  if (!ok) Destroy();
  return ok;
}

// On failure it leaves what it has made to Create, which calls Destroy.
bool CIconStrip::MakeDibs() {
  if (cellWidth != 16 || cellHeight != 16) return false;  // the DIB rows below are laid out for 16
  BITMAPINFO colorInfo{};
  colorInfo.bmiHeader = CellHeader(cellWidth, cellHeight, 24);
  cellDib_ = CreateDIBSection(stripDC_, &colorInfo, DIB_RGB_COLORS, reinterpret_cast<void**>(&cellBits_),
                              nullptr, 0);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } maskInfo{};
  maskInfo.h = CellHeader(cellWidth, cellHeight, 1);
  maskInfo.c[1] = RGBQUAD{255, 255, 255, 0};
  maskDib_ = CreateDIBSection(stripDC_, reinterpret_cast<BITMAPINFO*>(&maskInfo), DIB_RGB_COLORS,
                              reinterpret_cast<void**>(&maskBits_), nullptr, 0);
  if (!cellDib_ || !maskDib_ || !cellBits_ || !maskBits_) return false;
  cellDC_ = CreateCompatibleDC(stripDC_);
  if (!cellDC_) return false;
  cellOld_ = SelectObject(cellDC_, cellDib_);
  return true;
}

// On a display of fewer than 24 bits the strip no longer holds the exact grey: what the display
// makes of it is found by drawing one pixel of it at the strip's depth and reading it back.
void CIconStrip::ProbeTransparent() {
  // Set before the attempt, so a failed probe is not repeated and the colour stays as it was.
  probed_ = true;
  if (stripBits_ >= 24) return;
  HBITMAP one = CreateCompatibleBitmap(stripDC_, 1, 1);
  HDC probe = CreateCompatibleDC(stripDC_);
  if (one && probe) {
    HGDIOBJ old = SelectObject(probe, one);
    SetPixel(probe, 0, 0, transparent);
    // The pixel takes the same way into the 24-bit DIB as the cells do, so it undergoes the same
    // conversion. The next cell copied overwrites it.
    if (BitBlt(cellDC_, 0, 0, 1, 1, probe, 0, 0, SRCCOPY)) {
      const uint8_t* px = cellBits_ + (cellHeight - 1) * kCellRow;  // top-left pixel of a bottom-up DIB
      transparent = RGB(px[2], px[1], px[0]);
    }
    SelectObject(probe, old);
  }
  if (probe) DeleteDC(probe);
  if (one) DeleteObject(one);
}

HICON CIconStrip::GetIcon(int n) {
  for (size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i] == n) return icons_[i];
  if (n < 0 || n >= columns * rows || !cellDC_) return nullptr;
  if (!probed_) ProbeTransparent();
  // Cells count along the rows: in a strip of 4 columns, cell 6 would be column 2 of row 1, at
  // (32, 16).
  if (!BitBlt(cellDC_, 0, 0, cellWidth, cellHeight, stripDC_, cellWidth * (n % columns),
              cellHeight * (n / columns), SRCCOPY))
    return nullptr;
  // The mask still holds the bits of the previous cell.
  memset(maskBits_, 0, kMaskRow * cellHeight);
  const uint8_t tr = GetRValue(transparent), tg = GetGValue(transparent), tb = GetBValue(transparent);
  for (int row = 0; row < cellHeight; ++row)
    for (int x = 0; x < cellWidth; ++x) {
      uint8_t* px = cellBits_ + row * kCellRow + 3 * x;
      if (px[0] != tb || px[1] != tg || px[2] != tr) continue;
      // An icon's colour is XORed onto the screen where the mask is set, so only black leaves the
      // background unchanged.
      px[0] = px[1] = px[2] = 0;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
      maskBits_[row * kMaskRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = maskDib_;
  ii.hbmColor = cellDib_;
  // CreateIconIndirect copies both bitmaps, so they can be reused for the next cell.
  HICON icon = CreateIconIndirect(&ii);
  if (!icon) return nullptr;
  try {
    // With room reserved in both lists, neither push_back can throw, and cells_ and icons_ stay in
    // step.
    cells_.reserve(cells_.size() + 1);
    icons_.reserve(icons_.size() + 1);
  } catch (const std::bad_alloc&) {
    // The strip owns every icon it hands out; one it cannot keep would never be destroyed.
    DestroyIcon(icon);
    return nullptr;
  }
  cells_.push_back(n);
  icons_.push_back(icon);
  return icon;
}

// Also clears up after a Create that stopped halfway, and may be called repeatedly. Both DCs give
// up their bitmaps before these are deleted.
void CIconStrip::Destroy() {
  for (HICON icon : icons_)
    if (icon) DestroyIcon(icon);
  icons_.clear();
  cells_.clear();
  if (cellDC_) {
    SelectObject(cellDC_, cellOld_);
    DeleteDC(cellDC_);
  }
  cellDC_ = nullptr;
  cellOld_ = nullptr;
  if (cellDib_) DeleteObject(cellDib_);
  if (maskDib_) DeleteObject(maskDib_);
  cellDib_ = maskDib_ = nullptr;
  cellBits_ = maskBits_ = nullptr;
  if (stripDC_) {
    SelectObject(stripDC_, stripOld_);
    DeleteDC(stripDC_);
  }
  stripDC_ = nullptr;
  stripOld_ = nullptr;
  if (strip_) DeleteObject(strip_);
  strip_ = nullptr;
  stripBits_ = 0;
  probed_ = false;
  // ProbeTransparent may have replaced the colour, and the next strip may have another depth, so
  // its probe must start from the exact grey.
  transparent = RGB(134, 134, 134);
}

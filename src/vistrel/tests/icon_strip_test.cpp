// Arrow icons cut from the strips: cell position, the transparent grey at the display's depth, the
// icon cache.
#include <gtest/gtest.h>

#include "vistrel/icon_strip.h"
#include "vistrel/library_resources.h"

namespace {

// A 16-bit picture in its own DC.
struct Canvas {
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  Canvas(int w, int h, COLORREF fill) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

TEST(IconStrip, CellsAreCutOutWithTheGreyLeftTransparent) {
  CIconStrip strip;
  ASSERT_TRUE(strip.Create(kResArrowStrip1));
  // The strip itself, as loaded in the display's format, to compare with.
  HBITMAP ref = LoadResourceBitmap(kResArrowStrip1);
  HDC refDC = CreateCompatibleDC(nullptr);
  HGDIOBJ refOld = SelectObject(refDC, ref);
  // 134 in 5 bits is 10000 and widens to 132; in 6 bits it is 100001 and widens to 134.
  const COLORREF grey16 = RGB(132, 134, 132);

  for (int n : {0, 5, 9, 31}) {
    SCOPED_TRACE(n);
    HICON icon = strip.GetIcon(n);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(strip.transparent, grey16);  // probed at the strip's 16-bit depth
    // Drawn on white and on green, transparent cells show the background, others the strip.
    Canvas white(16, 16, RGB(255, 255, 255)), green(16, 16, RGB(0, 255, 0));
    ASSERT_TRUE(DrawIconEx(white.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    ASSERT_TRUE(DrawIconEx(green.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    HDC colorDC = CreateCompatibleDC(nullptr);
    HGDIOBJ colorOld = SelectObject(colorDC, ii.hbmColor);
    int transparentPixels = 0, opaquePixels = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const COLORREF src = GetPixel(refDC, 16 * (n % 8) + x, 16 * (n / 8) + y);
        if (src == grey16) {
          ++transparentPixels;
          ASSERT_EQ(GetPixel(white.dc, x, y), RGB(255, 255, 255)) << x << "," << y;
          ASSERT_EQ(GetPixel(green.dc, x, y), RGB(0, 255, 0)) << x << "," << y;
          ASSERT_EQ(GetPixel(colorDC, x, y), RGB(0, 0, 0)) << x << "," << y;  // black in the colour DIB
        } else {
          ++opaquePixels;
          ASSERT_EQ(GetPixel(white.dc, x, y), src) << x << "," << y;
          ASSERT_EQ(GetPixel(green.dc, x, y), src) << x << "," << y;
        }
      }
    EXPECT_GT(transparentPixels, 50);
    EXPECT_GT(opaquePixels, 20);
    SelectObject(colorDC, colorOld);
    DeleteDC(colorDC);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
  }
  SelectObject(refDC, refOld);
  DeleteDC(refDC);
  DeleteObject(ref);
}

TEST(IconStrip, OutsideTheStripAndTheCache) {
  CIconStrip strip;
  EXPECT_EQ(strip.GetIcon(0), nullptr);  // not created
  EXPECT_FALSE(strip.Create(999));
  ASSERT_TRUE(strip.Create(kResArrowStrip2));
  EXPECT_EQ(strip.GetIcon(32), nullptr);
  EXPECT_EQ(strip.GetIcon(-1), nullptr);
  EXPECT_EQ(strip.cachedCount(), 0u);
  HICON first = strip.GetIcon(8);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(strip.GetIcon(8), first);
  EXPECT_EQ(strip.cachedCount(), 1u);
  HICON other = strip.GetIcon(24);
  EXPECT_NE(other, first);
  EXPECT_EQ(strip.cachedCount(), 2u);
  // Cell 8 (a quarter turn) and cell 24 (three quarters) point opposite ways: their pictures differ.
  Canvas a(16, 16, RGB(255, 255, 255)), b(16, 16, RGB(255, 255, 255));
  DrawIconEx(a.dc, 0, 0, first, 0, 0, 0, nullptr, DI_NORMAL);
  DrawIconEx(b.dc, 0, 0, other, 0, 0, 0, nullptr, DI_NORMAL);
  int differ = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) differ += GetPixel(a.dc, x, y) != GetPixel(b.dc, x, y);
  EXPECT_GT(differ, 20);
  // The arrow of cell 8 points east: its tip lies right of the centre.
  EXPECT_NE(GetPixel(a.dc, 13, 7), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(a.dc, 12, 1), RGB(255, 255, 255));  // beside the tip, nothing
  EXPECT_NE(GetPixel(b.dc, 2, 7), RGB(255, 255, 255));  // cell 24 points west
  strip.Destroy();
  EXPECT_EQ(strip.cachedCount(), 0u);
  EXPECT_EQ(strip.GetIcon(8), nullptr);
}

}  // namespace

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wincompat/detail/gdi_internal.h"
#include "wincompat/detail/gdi_surface.h"
#include "wincompat/gdi_record.h"
#include "wincompat/wingdi.h"

namespace {

// A 32-bit top-down DIB section in its own memory DC, filled white.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr, old = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
  Canvas(int width, int height, int bpp = 32) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* p = nullptr;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    dc = CreateCompatibleDC(nullptr);
    old = static_cast<HBITMAP>(SelectObject(dc, bmp));
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // The picture as rows of '#' (not white) and '.' (white).
  std::vector<std::string> Rows(int x0, int y0, int x1, int y1) const {
    std::vector<std::string> out;
    for (int y = y0; y < y1; ++y) {
      std::string r;
      for (int x = x0; x < x1; ++x) r.push_back(At(x, y) == RGB(255, 255, 255) ? '.' : '#');
      out.push_back(r);
    }
    return out;
  }
};

TEST(GdiTest, OnePixelPolylineSetsTheLinePixelsAndLeavesOutTheLastPoint) {
  Canvas c(8, 5);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.dc, pen);
  POINT pts[] = {{0, 0}, {4, 0}, {4, 4}, {7, 1}};
  ASSERT_TRUE(Polyline(c.dc, pts, 4));
  EXPECT_EQ(c.Rows(0, 0, 8, 5), (std::vector<std::string>{
                                    "#####...",
                                    "....#...",
                                    "....#.#.",
                                    "....##..",
                                    "....#...",
                                }));
  EXPECT_EQ(c.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(c.At(7, 1), RGB(255, 255, 255));  // the final point is not drawn
  SelectObject(c.dc, old);
  DeleteObject(pen);
}

// One-pixel lines, solid, dashed and dotted, between points near the canvas and far off it, through
// a clip of several rectangles: the pixels set are those of the step-by-step walk from each point
// to the next (the last point left out, the dash phase carried along the polyline), as far as the
// clip lets them through. Only the visible part of a line is walked, so far points must land on
// the same pixels as a walk of the whole line.
TEST(GdiTest, OnePixelLinesToFarPointsSetTheWalkedPixelsInsideTheClip) {
  constexpr int W = 40, H = 30;
  struct Reference {
    std::vector<std::string> rows = std::vector<std::string>(H, std::string(W, '.'));
    int counter = 0;
    static bool Visible(int x, int y) {
      return x >= 3 && x < 35 && y >= 2 && y < 27 && !(x >= 10 && x < 20 && y >= 8 && y < 14);
    }
    void Walk(POINT a, POINT b, int style) {
      int64_t dx = std::abs(int64_t{b.x} - a.x), dy = std::abs(int64_t{b.y} - a.y);
      const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
      int64_t x = a.x, y = a.y, err = (dx > dy ? dx : -dy) / 2;
      for (int64_t i = 0; i < std::max(dx, dy); ++i) {
        const int n = counter++;
        const bool on = style == PS_DASH ? n % 9 < 6 : style == PS_DOT ? n % 2 == 0 : true;
        if (on && x >= 0 && x < W && y >= 0 && y < H && Visible(static_cast<int>(x), static_cast<int>(y)))
          rows[y][x] = '#';
        const int64_t e2 = err;
        if (e2 > -dx) {
          err -= dy;
          x += sx;
        }
        if (e2 < dy) {
          err += dx;
          y += sy;
        }
      }
    }
  };
  std::mt19937 rng(87);
  auto coordinate = [&](int size) -> LONG {
    switch (rng() % 4) {
      case 0: return static_cast<LONG>(rng() % 200001) - 100000;  // far off
      case 1: return static_cast<LONG>(rng() % 2001) - 1000;
      default: return static_cast<LONG>(rng() % (size + 20)) - 10;
    }
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Canvas c(W, H);
    IntersectClipRect(c.dc, 3, 2, 35, 27);
    ExcludeClipRect(c.dc, 10, 8, 20, 14);
    const int style = round % 3 == 0 ? PS_SOLID : round % 3 == 1 ? PS_DASH : PS_DOT;
    HPEN pen = CreatePen(style, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, pen);
    POINT pts[4];
    for (POINT& p : pts) p = {coordinate(W), coordinate(H)};
    ASSERT_TRUE(Polyline(c.dc, pts, 4));
    Reference ref;
    for (int i = 0; i < 3; ++i) ref.Walk(pts[i], pts[i + 1], style);
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(c.Rows(0, 0, W, H), ref.rows);
    SelectObject(c.dc, old);
    DeleteObject(pen);
  }
}

TEST(GdiTest, FivePixelPolylineIsFiveWideAroundItsPoints) {
  Canvas c(30, 20);
  HPEN pen = CreatePen(PS_SOLID, 5, RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(c.dc, pen);
  POINT pts[] = {{5, 10}, {25, 10}};
  Polyline(c.dc, pts, 2);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(c.At(15, y) != RGB(255, 255, 255), y >= 8 && y <= 12) << y;
  EXPECT_EQ(c.At(15, 10), RGB(0, 0, 255));
  // Round ends reach half the width beyond the end points.
  EXPECT_NE(c.At(3, 10), RGB(255, 255, 255));
  EXPECT_EQ(c.At(1, 10), RGB(255, 255, 255));
  SelectObject(c.dc, old);
  DeleteObject(pen);
}

TEST(GdiTest, AlternatePolygonLeavesTheInnerRingOpen) {
  Canvas c(12, 12);
  HBRUSH brush = CreateSolidBrush(RGB(0, 128, 0));
  HGDIOBJ ob = SelectObject(c.dc, brush);
  HGDIOBJ op = SelectObject(c.dc, GetStockObject(NULL_PEN));
  // An outer square and an inner square walked as one outline: the inner one is a hole.
  POINT pts[] = {{1, 1}, {11, 1}, {11, 11}, {1, 11}, {1, 1}, {4, 4}, {8, 4}, {8, 8}, {4, 8}, {4, 4}};
  SetPolyFillMode(c.dc, ALTERNATE);
  Polygon(c.dc, pts, 10);
  EXPECT_EQ(c.At(2, 2), RGB(0, 128, 0));
  EXPECT_EQ(c.At(10, 10), RGB(0, 128, 0));
  EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(c.At(7, 7), RGB(255, 255, 255));
  EXPECT_EQ(c.At(11, 5), RGB(255, 255, 255));  // right edge excluded, as GDI fills
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
  SelectObject(c.dc, op);
  SelectObject(c.dc, ob);
  DeleteObject(brush);
}

// A 1-bit bottom-up DIB with {black, white}: mask bit 1 = transparent.
struct MaskDib {
  BITMAPINFOHEADER h{};
  RGBQUAD colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  uint32_t rows[4] = {};
};

TEST(GdiTest, SrcAndMaskThenSrcPaintSheetShowsTheMarkOverTheBackground) {
  Canvas dst(4, 4), sheet(4, 4);
  RECT all = {0, 0, 4, 4};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dst.dc, &all, blue);
  // The sheet: red mark in the left half, black where transparent.
  RECT left = {0, 0, 2, 4}, right = {2, 0, 4, 4};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(sheet.dc, &left, red);
  FillRect(sheet.dc, &right, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  MaskDib m;
  m.h.biSize = 40;
  m.h.biWidth = 4;
  m.h.biHeight = 4;
  m.h.biPlanes = 1;
  m.h.biBitCount = 1;
  for (auto& r : m.rows) r = 0x30;  // pixels 2 and 3 of each row set: transparent
  StretchDIBits(dst.dc, 0, 0, 4, 4, 0, 0, 4, 4, m.rows, reinterpret_cast<BITMAPINFO*>(&m), DIB_RGB_COLORS, SRCAND);
  EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(dst.At(3, 0), RGB(0, 0, 255));
  BitBlt(dst.dc, 0, 0, 4, 4, sheet.dc, 0, 0, SRCPAINT);
  EXPECT_EQ(dst.At(1, 2), RGB(255, 0, 0));
  EXPECT_EQ(dst.At(2, 2), RGB(0, 0, 255));
  DeleteObject(blue);
  DeleteObject(red);
}

// Palette DIBs laid on colour surfaces (the map's marks and plates use 1-bit masks with SRCAND):
// every pixel is the palette colour combined with the surface's colour as the raster operation
// says, then stored in the surface's format; pixels past the source's edge or the surface's stay.
TEST(GdiTest, PaletteDibsCombineWithTheSurfaceAsEachPixelWould) {
  constexpr int kSrcW = 13, kSrcH = 4, kDstW = 16, kDstH = 4;
  struct PaletteDib {
    BITMAPINFOHEADER h{};
    RGBQUAD colors[256] = {};
    uint8_t rows[kSrcH][((kSrcW * 8 + 31) / 32) * 4] = {};
  };
  // A 16-bit DIB section in the 5-6-5 layout of the map's surfaces.
  struct Surface565 {
    struct {
      BITMAPINFOHEADER h{};
      DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    } bi;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    Surface565() {
      bi.h.biSize = sizeof(BITMAPINFOHEADER);
      bi.h.biWidth = kDstW;
      bi.h.biHeight = -kDstH;
      bi.h.biPlanes = 1;
      bi.h.biBitCount = 16;
      bi.h.biCompression = BI_BITFIELDS;
      void* p = nullptr;
      bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p, nullptr, 0);
      old = SelectObject(dc, bmp);
    }
    ~Surface565() {
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(bmp);
    }
  };
  const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
  for (int bits : {1, 4, 8})
    for (int surface : {32, 555, 565})
      for (bool bottomUp : {true, false})
        for (DWORD rop : rops) {
          const std::string what = std::to_string(bits) + "-bit source on " + std::to_string(surface) +
                                   (bottomUp ? ", bottom-up, rop " : ", top-down, rop ") +
                                   std::to_string(rop);
          PaletteDib src;
          src.h.biSize = sizeof(BITMAPINFOHEADER);
          src.h.biWidth = kSrcW;
          src.h.biHeight = bottomUp ? kSrcH : -kSrcH;
          src.h.biPlanes = 1;
          src.h.biBitCount = static_cast<WORD>(bits);
          const int count = 1 << bits;
          for (int i = 0; i < count; ++i)
            src.colors[i] =
                RGBQUAD{static_cast<BYTE>((i * 53 + 200) & 255), static_cast<BYTE>((i * 91 + 5) & 255),
                        static_cast<BYTE>((i * 37 + 11) & 255), 0};
          // index[r][c]: the pixel of stored row r (the first row in memory) and column c.
          int index[kSrcH][kSrcW];
          const int stride = ((kSrcW * bits + 31) / 32) * 4;
          uint8_t* base = &src.rows[0][0];
          for (int r = 0; r < kSrcH; ++r)
            for (int c = 0; c < kSrcW; ++c) {
              index[r][c] = (r * 7 + c * 3 + 1) % count;
              const int bit = c * bits;
              base[r * stride + bit / 8] |= static_cast<uint8_t>(index[r][c] << (8 - bits - bit % 8));
            }
          std::unique_ptr<Canvas> got32, want32;
          std::unique_ptr<Surface565> got565, want565;
          HDC got, want;
          if (surface == 565) {
            got565 = std::make_unique<Surface565>();
            want565 = std::make_unique<Surface565>();
            got = got565->dc;
            want = want565->dc;
          } else {
            got32 = std::make_unique<Canvas>(kDstW, kDstH, surface == 32 ? 32 : 16);
            want32 = std::make_unique<Canvas>(kDstW, kDstH, surface == 32 ? 32 : 16);
            got = got32->dc;
            want = want32->dc;
          }
          for (int y = 0; y < kDstH; ++y)
            for (int x = 0; x < kDstW; ++x) {
              const COLORREF c = RGB(x * 17, y * 60 + 7, (x * y * 13) & 255);
              SetPixel(got, x, y, c);
              SetPixel(want, x, y, c);
            }
          // From source column 2, row 1: wider than the source has columns left, and one row above
          // the surface.
          const int x0 = 3, y0 = -1, w = 15, h = 3, xs = 2, ys = 1;
          StretchDIBits(got, x0, y0, w, h, xs, ys, w, h, base, reinterpret_cast<BITMAPINFO*>(&src),
                        DIB_RGB_COLORS, rop);
          // A bottom-up source counts its rows from the bottom.
          const int top = bottomUp ? kSrcH - ys - h : ys;
          for (int y = std::max(y0, 0); y < std::min(y0 + h, kDstH); ++y)
            for (int x = x0; x < std::min(x0 + w, kDstW); ++x) {
              const int sx = xs + (x - x0), sy = top + (y - y0);
              if (sx < 0 || sx >= kSrcW || sy < 0 || sy >= kSrcH) continue;
              const RGBQUAD q = src.colors[index[bottomUp ? kSrcH - 1 - sy : sy][sx]];
              const COLORREF s = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), d = GetPixel(want, x, y);
              const COLORREF c = rop == SRCCOPY    ? s
                                 : rop == SRCAND   ? (s & d)
                                 : rop == SRCPAINT ? (s | d)
                                                   : (s ^ d);
              SetPixel(want, x, y, c);
            }
          int wrong = 0;
          for (int y = 0; y < kDstH; ++y)
            for (int x = 0; x < kDstW; ++x) wrong += GetPixel(got, x, y) != GetPixel(want, x, y);
          EXPECT_EQ(wrong, 0) << what;
        }
}

TEST(GdiTest, TransparentImageLeavesOutTheColourKey) {
  Canvas dst(4, 1), src(4, 1, 16);
  RECT all = {0, 0, 4, 1};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dst.dc, &all, green);
  // Key colour 134,134,134 in a 565 source still matches after the source's rounding.
  SetPixel(src.dc, 0, 0, RGB(134, 134, 134));
  SetPixel(src.dc, 1, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 2, 0, RGB(134, 134, 134));
  SetPixel(src.dc, 3, 0, RGB(0, 0, 0));
  ASSERT_TRUE(TransparentImage(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 4, 1, RGB(134, 134, 134)));
  EXPECT_EQ(dst.At(0, 0), RGB(0, 255, 0));
  EXPECT_EQ(dst.At(1, 0), RGB(255, 0, 0));
  EXPECT_EQ(dst.At(2, 0), RGB(0, 255, 0));
  EXPECT_EQ(dst.At(3, 0), RGB(0, 0, 0));
  // The high byte of the key is not part of the colour.
  SetPixel(src.dc, 0, 0, RGB(255, 0, 255));
  FillRect(dst.dc, &all, green);
  TransparentImage(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 4, 1, 0xFFFF00FFu);
  EXPECT_EQ(dst.At(0, 0), RGB(0, 255, 0));
  DeleteObject(green);
}

TEST(GdiTest, StretchBltDoublesAndHalves) {
  Canvas src(4, 4), big(8, 8), small(2, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(src.dc, x, y, RGB(x * 60, y * 60, 0));
  StretchBlt(big.dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, SRCCOPY);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(big.At(x, y), RGB((x / 2) * 60, (y / 2) * 60, 0)) << x << "," << y;
  StretchBlt(small.dc, 0, 0, 2, 2, src.dc, 0, 0, 4, 4, SRCCOPY);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(small.At(x, y), RGB(x * 120, y * 120, 0));
}

TEST(GdiTest, Dib565WrittenThroughItsBitsIsWhatGdiReadsAndDrawsInto) {
  struct {
    BITMAPINFOHEADER h;
    DWORD masks[3];
  } bi{};
  bi.h.biSize = 40;
  bi.h.biWidth = 3;
  bi.h.biHeight = 2;  // bottom-up
  bi.h.biPlanes = 1;
  bi.h.biBitCount = 16;
  bi.h.biCompression = BI_BITFIELDS;
  bi.masks[0] = 0xF800;
  bi.masks[1] = 0x07E0;
  bi.masks[2] = 0x001F;
  void* p = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_TRUE(bmp && p);
  uint16_t* px = static_cast<uint16_t*>(p);
  // Rows are 8 bytes (3 pixels padded to 4 bytes); the first stored row is the bottom one.
  px[0] = 0xF800;  // bottom-left red
  px[4 + 2] = 0x001F;  // top-right blue
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
  // Writing rounds as a 565 display does: the low bits of each channel are dropped.
  SetPixel(dc, 1, 0, RGB(0x87, 0x86, 0x85));
  EXPECT_EQ(px[4 + 1], (0x87 >> 3) << 11 | (0x86 >> 2) << 5 | (0x85 >> 3));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x84, 0x86, 0x84));
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBits, p);
  EXPECT_EQ(bm.bmWidthBytes, 8);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
}

TEST(GdiTest, ClippingLimitsEveryDrawingAndRestoreDcUndoesIt) {
  Canvas c(10, 10);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT all = {0, 0, 10, 10};
  int saved = SaveDC(c.dc);
  IntersectClipRect(c.dc, 2, 2, 5, 5);
  ExcludeClipRect(c.dc, 3, 3, 4, 4);
  FillRect(c.dc, &all, black);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), CLR_INVALID);  // outside the clip region
  RestoreDC(c.dc, saved);
  EXPECT_EQ(c.Rows(0, 0, 6, 6), (std::vector<std::string>{"......", "......", "..###.", "..#.#.", "..###.", "......"}));
  HRGN rgn = CreateRectRgn(8, 8, 10, 10);
  SelectClipRgn(c.dc, rgn);
  DeleteObject(rgn);  // the DC keeps its own copy
  SetPixel(c.dc, 0, 0, RGB(0, 0, 0));
  SetPixel(c.dc, 9, 9, RGB(0, 0, 0));
  SelectClipRgn(c.dc, nullptr);
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(c.At(9, 9), RGB(0, 0, 0));
  FillRect(c.dc, &all, black);
  EXPECT_EQ(c.At(0, 9), RGB(0, 0, 0));
}

// A clip of more rectangles than a DC holds in place: every drawing call lands exactly where the
// same drawing without the clip does and the region holds.
TEST(GdiTest, DrawingThroughAClipOfManyRectanglesKeepsToTheRegion) {
  constexpr int kW = 40, kH = 30;
  const RECT box = {3, 2, 37, 27};
  const RECT holes[] = {{6, 5, 10, 9}, {15, 4, 19, 20}, {24, 12, 33, 16}, {8, 18, 12, 25}};
  auto inRegion = [&](int x, int y) {
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
    for (const RECT& h : holes)
      if (x >= h.left && x < h.right && y >= h.top && y < h.bottom) return false;
    return true;
  };
  const POINT line[] = {{0, 0}, {39, 29}, {0, 29}, {39, 3}};
  const POINT area[] = {{2, 14}, {20, 1}, {38, 14}, {20, 28}};
  auto draw = [&](HDC dc) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT band = {0, 10, kW, 13};
    FillRect(dc, &band, red);
    HPEN thin = CreatePen(PS_SOLID, 1, RGB(0, 0, 255)), wide = CreatePen(PS_SOLID, 5, RGB(0, 128, 0));
    HGDIOBJ oldPen = SelectObject(dc, thin), oldBrush = SelectObject(dc, red);
    Polygon(dc, area, 4);
    SelectObject(dc, wide);
    Polyline(dc, line, 2);
    SelectObject(dc, thin);
    Polyline(dc, line + 1, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(thin);
    DeleteObject(wide);
    DeleteObject(red);
  };
  Canvas clipped(kW, kH), free(kW, kH);
  IntersectClipRect(clipped.dc, box.left, box.top, box.right, box.bottom);
  for (const RECT& h : holes) ExcludeClipRect(clipped.dc, h.left, h.top, h.right, h.bottom);
  RECT clipBox;
  EXPECT_EQ(GetClipBox(clipped.dc, &clipBox), COMPLEXREGION);
  draw(clipped.dc);
  draw(free.dc);
  SelectClipRgn(clipped.dc, nullptr);
  int drawn = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const COLORREF want = inRegion(x, y) ? free.At(x, y) : RGB(255, 255, 255);
      EXPECT_EQ(clipped.At(x, y), want) << x << "," << y;
      drawn += want != RGB(255, 255, 255);
    }
  EXPECT_GT(drawn, 300);
}

// Handles are found through a table of the latest ones: many live objects each answer as
// themselves, and a deleted one answers nothing even right after it was used.
TEST(GdiTest, EveryLiveHandleAnswersAsItselfAndADeletedOneAsNothing) {
  Canvas c(4, 4);
  std::vector<HPEN> pens;
  for (int i = 0; i < 300; ++i) pens.push_back(CreatePen(PS_SOLID, 1 + i % 50, RGB(i % 256, 0, 0)));
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < pens.size(); ++i) {
      LOGPEN lp{};
      ASSERT_EQ(GetObjectW(pens[i], sizeof lp, &lp), static_cast<int>(sizeof lp)) << i;
      EXPECT_EQ(lp.lopnWidth.x, static_cast<LONG>(1 + i % 50)) << i;
      EXPECT_EQ(lp.lopnColor, RGB(i % 256, 0, 0)) << i;
    }
  HGDIOBJ old = SelectObject(c.dc, pens[7]);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(SelectObject(c.dc, old), pens[7]);
  for (HPEN p : pens) EXPECT_TRUE(DeleteObject(p));
  LOGPEN lp{};
  for (HPEN p : pens) {
    EXPECT_EQ(GetObjectW(p, sizeof lp, &lp), 0);
    EXPECT_EQ(SelectObject(c.dc, p), nullptr);
  }
  HDC gone = CreateCompatibleDC(c.dc);
  const POINT pts[] = {{0, 0}, {3, 3}};
  EXPECT_TRUE(Polyline(gone, pts, 2));  // draws into its default bitmap
  ASSERT_TRUE(DeleteDC(gone));
  EXPECT_FALSE(Polyline(gone, pts, 2));
  EXPECT_EQ(SelectObject(gone, GetStockObject(BLACK_PEN)), nullptr);
}

HFONT Gothic(int height) {
  LOGFONTW lf{};
  lf.lfHeight = -height;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  const char16_t face[] = u"ＭＳ ゴシック";
  std::memcpy(lf.lfFaceName, face, sizeof face);
  return CreateFontIndirectW(&lf);
}

// Bounding box of the non-white pixels.
RECT Ink(const Canvas& c) {
  RECT r = {c.w, c.h, -1, -1};
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.At(x, y) != RGB(255, 255, 255)) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

TEST(GdiTest, JapaneseTextIsMeasuredInFullCellsAndCentred) {
  Canvas c(100, 40);
  HFONT f = Gothic(12);
  HGDIOBJ old = SelectObject(c.dc, f);
  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"現在地", 3, &sz));
  EXPECT_EQ(sz.cx, 36);
  EXPECT_EQ(sz.cy, 12);
  SetBkMode(c.dc, TRANSPARENT);
  RECT r = {0, 0, 100, 40};
  DrawTextW(c.dc, u"現在地", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT ink = Ink(c);
  ASSERT_GT(ink.right, ink.left) << "nothing drawn";
  // The text's 36 x 12 cell sits at (32, 14); the ink lies inside it, about the middle.
  EXPECT_GE(ink.left, 32);
  EXPECT_LE(ink.right, 68);
  EXPECT_GE(ink.top, 14);
  EXPECT_LE(ink.bottom, 26);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 2);
  SelectObject(c.dc, old);
  DeleteObject(f);
}

// A run's glyphs are kept from one drawing to the next: a run drawn from what was kept, at another
// place, cut by the DC's clip or by its own clip rectangle, or in a font of another size, sets
// exactly the pixels it sets when rendered for its visible part alone with nothing kept.
TEST(GdiTest, TextDrawnFromKeptRunsSetsThePixelsOfADrawingFromScratch) {
  struct Case {
    int x, y, height;
    bool clipped;     // ETO_CLIPPED to a rectangle through the run
    bool dcClip;      // the DC's clip cuts the run
    const char16_t* text;
  } cases[] = {
      {10, 8, 12, false, false, u"現在地"},  {-7, 30, 12, false, false, u"現在地"},
      {61, -4, 12, false, false, u"現在地"}, {20, 20, 12, true, false, u"現在地"},
      {25, 15, 12, false, true, u"現在地"},  {5, 5, 16, true, true, u"現在地A"},
      {5, 40, 16, false, false, u"現在地A"}, {30, 44, 11, false, false, u"国道1号"},
  };
  auto draw = [](const Case& k, Canvas* c) {
    HFONT f = Gothic(k.height);
    HGDIOBJ old = SelectObject(c->dc, f);
    SetBkMode(c->dc, TRANSPARENT);
    SetTextColor(c->dc, RGB(0, 0, 160));
    if (k.dcClip) IntersectClipRect(c->dc, 0, 0, k.x + 17, 200);
    const RECT cut = {k.x + 5, k.y + 3, k.x + 29, k.y + 9};
    const int n = static_cast<int>(std::char_traits<char16_t>::length(k.text));
    ExtTextOutW(c->dc, k.x, k.y, k.clipped ? ETO_CLIPPED : 0, k.clipped ? &cut : nullptr,
                reinterpret_cast<LPCWSTR>(k.text), static_cast<UINT>(n), nullptr);
    SelectClipRgn(c->dc, nullptr);
    SelectObject(c->dc, old);
    DeleteObject(f);
  };
  for (const Case& k : cases) {
    Canvas first(90, 64), again(90, 64);
    Gdi_KeepTextRuns(false);
    draw(k, &first);
    Gdi_KeepTextRuns(true);
    for (const Case& other : cases) {  // every run kept, drawn at other places and cuts first
      if (&other == &k) continue;
      Canvas scratch(90, 64);
      draw(other, &scratch);
    }
    draw(k, &again);
    draw(k, &again);  // the second time from what the first kept; transparent: the same pixels
    int ink = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 90; ++x) {
        ASSERT_EQ(again.At(x, y), first.At(x, y)) << k.x << "," << k.y << " at " << x << "," << y;
        ink += first.At(x, y) != RGB(255, 255, 255);
      }
    EXPECT_GT(ink, 0) << k.x << "," << k.y;
  }
}

TEST(GdiTest, WordBreakWrapsJapaneseBetweenCharactersAndCalcRectMeasuresIt) {
  Canvas c(60, 60);
  HFONT f = Gothic(12);
  HGDIOBJ old = SelectObject(c.dc, f);
  // Five characters in a 40-pixel box: three fit on a line, the rest go to the second.
  RECT calc = {0, 0, 40, 0};
  int h = DrawTextW(c.dc, u"目的地周辺", -1, &calc, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(calc.right, 36);
  EXPECT_EQ(calc.bottom, 24);
  EXPECT_EQ(Ink(c).right, -1) << "DT_CALCRECT draws nothing";
  SetBkMode(c.dc, TRANSPARENT);
  RECT r = {0, 0, 40, 60};
  DrawTextW(c.dc, u"目的地周辺", -1, &r, DT_WORDBREAK);
  RECT ink = Ink(c);
  EXPECT_GE(ink.top, 0);
  EXPECT_GT(ink.bottom, 13);
  EXPECT_LE(ink.bottom, 24);
  // The second line holds two characters only.
  Canvas line2(60, 60);
  SelectObject(line2.dc, f);
  SetBkMode(line2.dc, TRANSPARENT);
  RECT r2 = {0, 0, 40, 60};
  DrawTextW(line2.dc, u"周辺", -1, &r2, 0);
  bool same = true;
  for (int y = 12; y < 24; ++y)
    for (int x = 0; x < 40; ++x) same = same && (c.At(x, y) == line2.At(x, y - 12));
  EXPECT_TRUE(same);
  // A character no face has is drawn as a visible box, not left out.
  Canvas miss(30, 20);
  SelectObject(miss.dc, f);
  RECT r3 = {0, 0, 30, 20};
  DrawTextW(miss.dc, u"\uE000", -1, &r3, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(Ink(miss).right, 0);
  SelectObject(line2.dc, GetStockObject(SYSTEM_FONT));
  SelectObject(miss.dc, GetStockObject(SYSTEM_FONT));
  SelectObject(c.dc, old);
  DeleteObject(f);
}

TEST(GdiTest, RecordingCapturesASmallCompositionExactly) {
  Canvas c(64, 64), image(16, 16);
  Gdi_SetBitmapTag(image.bmp, 103);
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 255, 255));
  HFONT f = Gothic(12);
  Gdi_StartRecording(c.dc);
  BitBlt(c.dc, 0, 0, 16, 16, image.dc, 0, 0, SRCCOPY);
  TransparentImage(c.dc, 16, 0, 16, 16, image.dc, 0, 0, 16, 16, RGB(255, 0, 255));
  HGDIOBJ op = SelectObject(c.dc, pen);
  POINT pts[] = {{6, 50}, {6, 55}, {40, 55}};
  Polyline(c.dc, pts, 3);
  HGDIOBJ of = SelectObject(c.dc, f);
  SetTextColor(c.dc, RGB(0, 0, 0));
  SetBkMode(c.dc, TRANSPARENT);
  RECT tr = {0, 20, 64, 40};
  DrawTextW(c.dc, u"案内", -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  BitBlt(image.dc, 0, 0, 1, 1, c.dc, 0, 0, SRCCOPY);  // another DC: not recorded
  Gdi_StopRecording();
  SelectObject(c.dc, op);
  SelectObject(c.dc, of);

  GdiRecord blt;
  blt.op = GdiOp::BitBlt;
  blt.hdc = c.dc;
  blt.dst = {0, 0, 16, 16};
  blt.src = {0, 0, 16, 16};
  blt.srcBitmap = image.bmp;
  blt.srcTag = 103;
  blt.rop = SRCCOPY;
  GdiRecord ti = blt;
  ti.op = GdiOp::TransparentImage;
  ti.dst = {16, 0, 32, 16};
  ti.color = RGB(255, 0, 255);
  GdiRecord line;
  line.op = GdiOp::Polyline;
  line.hdc = c.dc;
  line.points = {{6, 50}, {6, 55}, {40, 55}};
  line.penStyle = PS_SOLID;
  line.penWidth = 4;
  line.penColor = RGB(255, 255, 255);
  GdiRecord text;
  text.op = GdiOp::DrawText;
  text.hdc = c.dc;
  text.dst = tr;
  text.text = u"案内";
  text.flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  text.textColor = RGB(0, 0, 0);
  text.bkMode = TRANSPARENT;
  text.fontFace = u"ＭＳ ゴシック";
  text.fontHeight = -12;
  std::vector<GdiRecord> want = {blt, ti, line, text};
  std::vector<GdiRecord> got = Gdi_Recorded();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i << ": " << got[i].ToString();
  DeleteObject(pen);
  DeleteObject(f);
}

TEST(GdiTest, IconsDrawThroughTheirMaskAndBadInputIsRefused) {
  Canvas c(4, 1), colour(4, 1);
  RECT all = {0, 0, 4, 1};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(c.dc, &all, green);
  FillRect(colour.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetPixel(colour.dc, 0, 0, RGB(255, 0, 0));
  const uint8_t maskRow[2] = {0x70, 0};  // pixels 1..3 transparent
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskRow);
  ICONINFO ii{TRUE, 0, 0, mask, colour.bmp};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_TRUE(icon);
  DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(c.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(c.At(1, 0), RGB(0, 255, 0));
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  DeleteObject(mask);
  DeleteObject(green);
  // Damaged bitmap images and stale handles fail cleanly.
  uint8_t bmp[60] = {'B', 'M'};
  EXPECT_EQ(Gdi_LoadBitmapFromMemory(bmp, sizeof bmp), nullptr);
  EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(0x1234), 0, 0, 1, 1, c.dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
}

}  // namespace

namespace {

// A DIB section of any of the formats the layer stores, with a grey ramp as its colour table where it
// has one, so that fills land on palette entries by nearest colour.
struct FillTwin {
  HBITMAP bmp = nullptr;
  uint8_t* bits = nullptr;
  size_t bytes = 0;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  FillTwin(int w, int h, int bpp, bool bitfields555, bool bottomUp) {
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD colors[256];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = w;
    bi.h.biHeight = bottomUp ? h : -h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = static_cast<WORD>(bpp);
    bi.h.biCompression = BI_RGB;
    if (bpp == 16 && !bitfields555) {
      bi.h.biCompression = BI_BITFIELDS;
      DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
      memcpy(bi.colors, masks, sizeof masks);
    } else if (bpp <= 8) {
      const int n = 1 << bpp;
      bi.h.biClrUsed = static_cast<DWORD>(n);
      for (int i = 0; i < n; ++i) {
        const BYTE g = static_cast<BYTE>(i * 255 / (n - 1));
        bi.colors[i] = RGBQUAD{g, g, static_cast<BYTE>(255 - g), 0};
      }
    }
    void* p = nullptr;
    bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    bytes = static_cast<size_t>(((w * bpp + 31) / 32) * 4) * h;
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bmp);
  }
  ~FillTwin() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
};

// Solid fills go a row at a time; on every format they set exactly the pixels, and the bytes, that
// setting each pixel of the rectangle would, and leave the rest (and the row padding) alone.
TEST(GdiTest, RowWiseSolidFillsSetTheSamePixelsAsOnePixelAtATime) {
  constexpr int kW = 37, kH = 9;  // rows that end inside a byte and inside a 32-bit word
  const struct {
    int bpp;
    bool rgb555;
    const char* name;
  } formats[] = {{1, false, "1-bit"}, {4, false, "4-bit"},   {8, false, "8-bit"}, {16, true, "555"},
                 {16, false, "565"},  {24, false, "24-bit"}, {32, false, "32-bit"}};
  const RECT rects[] = {{0, 0, kW, kH},  {1, 1, 2, 2},     {3, 2, 30, 7},   {7, 0, 9, 9},
                        {-5, -5, 4, 50}, {33, 4, 80, 6},   {8, 3, 16, 4},   {9, 5, 24, 8}};
  const COLORREF colours[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0x87, 0x45, 0xC3), RGB(12, 200, 90)};
  for (const auto& f : formats) {
    for (bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (bottomUp ? " bottom-up" : " top-down"));
      FillTwin fast(kW, kH, f.bpp, f.rgb555, bottomUp), slow(kW, kH, f.bpp, f.rgb555, bottomUp);
      ASSERT_TRUE(fast.bits && slow.bits);
      // The same scattered start in both, padding included.
      for (size_t i = 0; i < fast.bytes; ++i) fast.bits[i] = slow.bits[i] = static_cast<uint8_t>(i * 37 + 11);
      for (const COLORREF c : colours) {
        for (const RECT& r : rects) {
          HBRUSH brush = CreateSolidBrush(c);
          ASSERT_EQ(FillRect(fast.dc, &r, brush), 1);
          DeleteObject(brush);
          for (int y = std::max<int>(0, r.top); y < std::min<int>(kH, r.bottom); ++y)
            for (int x = std::max<int>(0, r.left); x < std::min<int>(kW, r.right); ++x) SetPixel(slow.dc, x, y, c);
          ASSERT_EQ(memcmp(fast.bits, slow.bits, fast.bytes), 0)
              << "colour " << std::hex << c << std::dec << " rect " << r.left << "," << r.top << "," << r.right << ","
              << r.bottom;
        }
      }
    }
  }
}

// The screen-sized surfaces the windows draw on (16, 24 and 32 bits, a stride wider than the rows)
// and the device-compatible bitmaps fill as their pixels would be set.
TEST(GdiTest, RowWiseFillsOnSurfacesAndCompatibleBitmapsMatchPixelWrites) {
  constexpr int kW = 21, kH = 5;
  for (int bpp : {16, 24, 32}) {
    SCOPED_TRACE(bpp);
    const long stride = kW * (bpp / 8) + 6;
    std::vector<uint8_t> a(static_cast<size_t>(stride) * kH, 0x5A), b = a;
    GdiSurface sa{kW, kH, bpp, a.data(), stride}, sb{kW, kH, bpp, b.data(), stride};
    RECT bounds = {2, 0, kW, kH};
    HDC da = Gdi_CreateSurfaceDC(sa, POINT{1, 1}, &bounds), db = Gdi_CreateSurfaceDC(sb, POINT{1, 1}, &bounds);
    ASSERT_TRUE(da && db);
    const RECT r = {-1, -1, 15, 3};
    HBRUSH brush = CreateSolidBrush(RGB(0x31, 0xC7, 0x66));
    FillRect(da, &r, brush);
    DeleteObject(brush);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) SetPixel(db, x, y, RGB(0x31, 0xC7, 0x66));
    EXPECT_EQ(a, b);
    DeleteDC(da);
    DeleteDC(db);
  }
  HDC screen = GetDC(nullptr);
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "compatible");
    HBITMAP ba = mono ? CreateBitmap(19, 4, 1, 1, nullptr) : CreateCompatibleBitmap(screen, 19, 4);
    HBITMAP bb = mono ? CreateBitmap(19, 4, 1, 1, nullptr) : CreateCompatibleBitmap(screen, 19, 4);
    HDC da = CreateCompatibleDC(screen), db = CreateCompatibleDC(screen);
    HGDIOBJ oa = SelectObject(da, ba), ob = SelectObject(db, bb);
    const RECT r = {3, 1, 17, 4};
    HBRUSH brush = CreateSolidBrush(RGB(200, 210, 220));
    FillRect(da, &r, brush);
    DeleteObject(brush);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) SetPixel(db, x, y, RGB(200, 210, 220));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 19; ++x) EXPECT_EQ(GetPixel(da, x, y), GetPixel(db, x, y)) << x << "," << y;
    SelectObject(da, oa);
    SelectObject(db, ob);
    DeleteDC(da);
    DeleteDC(db);
    DeleteObject(ba);
    DeleteObject(bb);
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace

namespace {

// A plain copy from one colour format into another (the 16-bit map into a 32-bit picture) gives every
// pixel the colour the source reads as, as the destination can hold it, inside the destination's clip.
// Plain, colour-keyed and combining copies: each copied pixel is the source's colour as the
// destination holds it (for SRCAND, SRCPAINT and SRCINVERT combined bit by bit with the colour the
// destination had), a pixel of the key colour (in the source's format) leaves the destination as
// it was.
TEST(GdiTest, CopyBetweenColourFormatsGivesEachPixelAsTheSourceReadsIt) {
  constexpr int kW = 23, kH = 7;
  struct Case {
    int srcBpp, dstBpp;
    bool keyed;
    DWORD rop;
  };
  for (const Case& k :
       {Case{16, 32, false, SRCCOPY}, Case{16, 24, false, SRCCOPY}, Case{32, 16, false, SRCCOPY},
        Case{24, 32, false, SRCCOPY}, Case{16, 16, true, SRCCOPY}, Case{24, 16, true, SRCCOPY},
        Case{32, 16, true, SRCCOPY}, Case{16, 32, true, SRCCOPY}, Case{32, 32, true, SRCCOPY},
        Case{24, 24, true, SRCCOPY}, Case{24, 16, false, SRCAND}, Case{16, 16, false, SRCAND},
        Case{32, 32, false, SRCPAINT}, Case{16, 32, false, SRCINVERT}, Case{16, 16, false, SRCPAINT},
        Case{16, 16, false, SRCINVERT}, Case{24, 24, false, SRCAND}, Case{24, 24, false, SRCPAINT}}) {
    const int srcBpp = k.srcBpp, dstBpp = k.dstBpp;
    SCOPED_TRACE(std::to_string(srcBpp) + " to " + std::to_string(dstBpp) + (k.keyed ? " keyed" : "") + " rop " +
                 std::to_string(k.rop));
    FillTwin src(kW, kH, srcBpp, false, true), dst(kW + 4, kH + 2, dstBpp, false, false);
    FillTwin probe(1, 1, dstBpp, false, false);
    ASSERT_TRUE(src.bits && dst.bits);
    for (size_t i = 0; i < src.bytes; ++i) src.bits[i] = static_cast<uint8_t>(i * 73 + 5);
    for (size_t i = 0; i < dst.bytes; ++i) dst.bits[i] = static_cast<uint8_t>(k.rop == SRCCOPY ? 0x11 : i * 29 + 3);
    std::vector<COLORREF> before;
    for (int y = 0; y < kH + 2; ++y)
      for (int x = 0; x < kW + 4; ++x) before.push_back(GetPixel(dst.dc, x, y));
    HRGN clip = CreateRectRgn(0, 0, kW + 1, kH + 2);
    SelectClipRgn(dst.dc, clip);
    DeleteObject(clip);
    // Every 7th source byte repeats, so the key colour occurs more than once.
    for (size_t i = 0; k.keyed && i < src.bytes; ++i)
      if (i % 7 == 0) src.bits[i] = 0x5A;
    const COLORREF key = GetPixel(src.dc, 3, 2);
    if (k.keyed) {
      ASSERT_TRUE(TransparentImage(dst.dc, 2, 1, kW, kH, src.dc, 0, 0, kW, kH, key));
    } else {
      ASSERT_TRUE(BitBlt(dst.dc, 2, 1, kW, kH, src.dc, 0, 0, k.rop));
    }
    auto landed = [&](int x, int y) {
      const COLORREF s = GetPixel(src.dc, x - 2, y - 1), d = before[static_cast<size_t>(y) * (kW + 4) + x];
      return k.rop == SRCAND ? s & d : k.rop == SRCPAINT ? s | d : k.rop == SRCINVERT ? s ^ d : s;
    };
    int keyedOut = 0;
    for (int y = 0; y < kH + 2; ++y)
      for (int x = 0; x < kW + 4; ++x) {
        bool copied = x >= 2 && x < kW + 1 && y >= 1 && y < kH + 1;
        if (copied && k.keyed && GetPixel(src.dc, x - 2, y - 1) == key) {
          copied = false;
          ++keyedOut;
        }
        if (copied) {
          EXPECT_EQ(GetPixel(dst.dc, x, y), SetPixel(probe.dc, 0, 0, landed(x, y))) << x << "," << y;
        } else if (x < kW + 1) {
          EXPECT_EQ(GetPixel(dst.dc, x, y), before[static_cast<size_t>(y) * (kW + 4) + x]) << x << "," << y;
        }
      }
    if (k.keyed) {
      EXPECT_GT(keyedOut, 0);
    }
  }
}

}  // namespace

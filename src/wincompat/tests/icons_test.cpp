// The program's icon resources: a PNG registered by id becomes an icon at its own size or scaled,
// its transparent pixels leaving the picture beneath.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "wincompat/host.h"
#include "wincompat/wingdi.h"
#include "wincompat/winuser.h"

namespace {

// A width x 2 PNG: the left half opaque red, the right half transparent.
std::string HalfRedPng(int width) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, 2);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, width / 2, 2);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* out, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

// The row of a white canvas after the icon was drawn at (0, 0): 'r' red, '.' white, '?' other.
std::string DrawnRow(HICON icon, int width) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -4;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, width, 4};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  std::string row;
  for (int x = 0; x < width; ++x) {
    const COLORREF c = GetPixel(dc, x, 1);
    row.push_back(c == RGB(255, 0, 0) ? 'r' : c == RGB(255, 255, 255) ? '.' : '?');
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
  return row;
}

TEST(IconResources, LoadedAtTheirSizeOrScaledWithTheirTransparency) {
  const std::string png = HalfRedPng(4);
  Host_RegisterIconResource(7, png.data(), png.size());
  HICON natural = LoadIconW(nullptr, MAKEINTRESOURCEW(7));
  ASSERT_NE(natural, nullptr);
  EXPECT_EQ(DrawnRow(natural, 10), "rr........");
  HICON scaled = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_ICON, 8, 4, 0));
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(DrawnRow(scaled, 10), "rrrr......");
  DestroyIcon(natural);
  DestroyIcon(scaled);

  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(8)), nullptr) << "no resource of that id";
  EXPECT_EQ(LoadIconW(nullptr, u"named"), nullptr);
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(7), IMAGE_BITMAP, 0, 0, 0), nullptr);
  const std::string broken = png.substr(0, png.size() / 2);
  Host_RegisterIconResource(9, broken.data(), broken.size());
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(9)), nullptr) << "a cut image";
  Host_RegisterIconResource(7, nullptr, 0);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(7)), nullptr) << "removed";
}

}  // namespace

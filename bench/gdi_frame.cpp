// One frame of the map screen's drawing load: a full-screen 480 x 272 copy from a memory surface to
// the screen and a 500-segment polyline, reported as frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "wincompat/wingdi.h"

static void BM_GdiFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 480, 272);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  RECT all = {0, 0, 480, 272};
  HBRUSH bg = CreateSolidBrush(RGB(200, 220, 240));
  FillRect(mem, &all, bg);
  std::vector<POINT> pts(501);
  for (int i = 0; i <= 500; ++i)
    pts[i] = POINT{static_cast<LONG>(i * 479 / 500), static_cast<LONG>(136 + 120 * std::sin(i * 0.05))};
  HPEN pen = CreatePen(PS_SOLID, width, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(screen, pen);
  for (auto _ : state) {
    BitBlt(screen, 0, 0, 480, 272, mem, 0, 0, SRCCOPY);
    Polyline(screen, pts.data(), static_cast<int>(pts.size()));
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SelectObject(screen, oldPen);
  DeleteObject(pen);
  DeleteObject(bg);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_GdiFrame)->Arg(1)->Arg(5)->ArgName("penWidth")->Unit(benchmark::kMillisecond);

// The background fill of a frame: one solid FillRect over 480 x 272, on the screen-compatible 16-bit
// surface the map draws into and on a 32-bit DIB section.
static void BM_FillFrame(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = nullptr;
  if (bits == 16) {
    bmp = CreateCompatibleBitmap(screen, 480, 272);
  } else {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 480;
    info.bmiHeader.biHeight = -272;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &p, nullptr, 0);
  }
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  RECT all = {0, 0, 480, 272};
  HBRUSH bg = CreateSolidBrush(RGB(200, 220, 240));
  for (auto _ : state) benchmark::DoNotOptimize(FillRect(mem, &all, bg));
  DeleteObject(bg);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_FillFrame)->Arg(16)->Arg(24)->Arg(32)->ArgName("bits")->Unit(benchmark::kMicrosecond);

// Reading a 480 x 272 frame of the 16-bit map surface into a 32-bit picture, as a PNG export does:
// one GetPixel a pixel against one BitBlt into a DIB section whose bits are then read as they lie.
static void BM_FrameToPicture(benchmark::State& state) {
  const bool perPixel = state.range(0) == 0;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 480, 272);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  for (int y = 0; y < 272; y += 8)
    for (int x = 0; x < 480; x += 8) SetPixel(mem, x, y, RGB(x & 255, y & 255, (x + y) & 255));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 480;
  info.bmiHeader.biHeight = -272;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC picture = CreateCompatibleDC(screen);
  HGDIOBJ oldDib = SelectObject(picture, dib);
  std::vector<uint32_t> out(480 * 272);
  for (auto _ : state) {
    if (perPixel) {
      for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 480; ++x) out[y * 480 + x] = GetPixel(mem, x, y);
    } else {
      BitBlt(picture, 0, 0, 480, 272, mem, 0, 0, SRCCOPY);
      std::memcpy(out.data(), bits, out.size() * 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  SelectObject(picture, oldDib);
  DeleteDC(picture);
  DeleteObject(dib);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_FrameToPicture)->Arg(0)->Arg(1)->ArgName("blit")->Unit(benchmark::kMicrosecond);

// The detailed level's load: hundreds of small buildings, each a filled polygon of a few points with
// a one-pixel border, and short one-pixel lanes, on the 16-bit map surface; what one small shape
// costs, most of it the call's own work rather than its pixels.
static void BM_SmallShapes(benchmark::State& state) {
  const bool lines = state.range(0) != 0;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 480, 272);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(120, 110, 100));
  HBRUSH brush = CreateSolidBrush(RGB(220, 210, 200));
  HGDIOBJ oldPen = SelectObject(mem, pen);
  HGDIOBJ oldBrush = SelectObject(mem, brush);
  std::vector<std::vector<POINT>> shapes;
  for (int i = 0; i < 1000; ++i) {
    const LONG x = (i * 37) % 470, y = (i * 53) % 262;
    shapes.push_back({{x, y}, {x + 7, y + 1}, {x + 8, y + 6}, {x + 4, y + 9}, {x + 1, y + 7}, {x, y + 4}});
  }
  for (auto _ : state)
    for (const auto& s : shapes)
      if (lines) {
        Polyline(mem, s.data(), 3);
      } else {
        Polygon(mem, s.data(), static_cast<int>(s.size()));
      }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(shapes.size()));
  SelectObject(mem, oldBrush);
  SelectObject(mem, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_SmallShapes)->Arg(0)->Arg(1)->ArgName("lines")->Unit(benchmark::kMicrosecond);

// Wide pens and polygon fills, drawn on 16- and 32-bit DIB sections, against two independent
// answers: the exact geometry (the distance of each pixel's centre from the path, the winding of the
// outline around it) and cairo's rendering of the same path without antialiasing.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "wincompat/detail/gdi_internal.h"
#include "wincompat/wingdi.h"

namespace {

constexpr int kW = 96, kH = 72;
constexpr COLORREF kInk = RGB(200, 40, 16), kPaper = RGB(255, 255, 255);

// A top-down DIB section of kW x kH in its own DC; Lit() reads which pixels were drawn.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  size_t bytes = 0;
  explicit Dib(int bpp) {
    struct {
      BITMAPINFOHEADER h;
      DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = kW;
    bi.h.biHeight = -kH;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = static_cast<WORD>(bpp);
    bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
    bi.masks[0] = 0xF800;
    bi.masks[1] = 0x07E0;
    bi.masks[2] = 0x001F;
    bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    bytes = static_cast<size_t>(kW) * kH * (bpp / 8);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bmp);
    RECT all = {0, 0, kW, kH};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Dib() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  std::vector<uint8_t> Lit() const {
    std::vector<uint8_t> out(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out[y * kW + x] = GetPixel(dc, x, y) != kPaper;
    return out;
  }
};

// Cairo's coverage of a path drawn without antialiasing, as the layer drew wide pens and fills before.
std::vector<uint8_t> CairoLit(const std::function<void(cairo_t*)>& draw) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, kW);
  std::vector<uint8_t> mask(static_cast<size_t>(stride) * kH, 0);
  cairo_surface_t* s = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, kW, kH, stride);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  std::vector<uint8_t> out(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out[y * kW + x] = mask[static_cast<size_t>(y) * stride + x] >= 128;
  return out;
}

double SegmentDistance(double px, double py, POINT a, POINT b) {
  const double ax = a.x + 0.5, ay = a.y + 0.5, dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(ax + t * dx - px, ay + t * dy - py);
}

double PathDistance(double px, double py, const std::vector<POINT>& p, bool closed) {
  double d = HUGE_VAL;
  for (size_t i = 0; i + 1 < p.size(); ++i) d = std::min(d, SegmentDistance(px, py, p[i], p[i + 1]));
  if (closed) d = std::min(d, SegmentDistance(px, py, p.back(), p.front()));
  return d;
}

// Road-like paths: a heading that turns by up to 70 degrees at each point, segments of 2 to 30
// pixels, starting anywhere on the surface or a little outside it.
std::vector<POINT> RoadPath(std::mt19937& rng) {
  std::uniform_real_distribution<double> turn(-1.2, 1.2), heading(0, 6.283), len(2, 30);
  double x = std::uniform_int_distribution<int>(-10, kW + 10)(rng);
  double y = std::uniform_int_distribution<int>(-10, kH + 10)(rng);
  double h = heading(rng);
  std::vector<POINT> p;
  const int n = std::uniform_int_distribution<int>(2, 7)(rng);
  for (int i = 0; i < n; ++i) {
    p.push_back(POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))});
    h += turn(rng);
    const double l = len(rng);
    x += l * std::cos(h);
    y += l * std::sin(h);
  }
  return p;
}

// Every pixel whose centre lies nearer the path than half the width is drawn and none farther; a
// centre at exactly half the width may go either way. Against cairo's old rendering, pixels may
// differ only near the outline: cairo draws round joins and ends as polygons within 0.1 pixel of
// the circle, rounds the outline's corners to 1/256 pixel, and on the inside of a turn its outline
// reaches up to most of a pixel past the two segments' sides; so a differing pixel must have its
// centre within one pixel of the outline, and they must stay below 1 % of the drawn ones.
TEST(GdiRasterTest, WidePensDrawThePixelsWithinHalfTheirWidthOfThePath) {
  std::mt19937 rng(20261225);
  long drawn = 0, differing = 0;
  for (int bpp : {16, 32})
    for (int width : {2, 3, 4, 5, 6, 8, 9, 12})
      for (int round = 0; round < 25; ++round) {
        std::vector<POINT> p = RoadPath(rng);
        if (round % 5 == 0) p.resize(2);
        if (round % 7 == 0) p[1] = p[0];  // a point's dot
        const bool closed = round % 6 == 1 && p.size() > 2;
        Dib dib(bpp);
        HPEN pen = CreatePen(PS_SOLID, width, kInk);
        HGDIOBJ oldPen = SelectObject(dib.dc, pen);
        HGDIOBJ oldBrush = SelectObject(dib.dc, GetStockObject(NULL_BRUSH));
        if (closed) {
          Polygon(dib.dc, p.data(), static_cast<int>(p.size()));
        } else {
          Polyline(dib.dc, p.data(), static_cast<int>(p.size()));
        }
        SelectObject(dib.dc, oldBrush);
        SelectObject(dib.dc, oldPen);
        DeleteObject(pen);
        const std::vector<uint8_t> lit = dib.Lit();
        const std::vector<uint8_t> before = CairoLit([&](cairo_t* cr) {
          cairo_set_line_width(cr, width);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
          cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
          for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
          if (closed) cairo_close_path(cr);
          cairo_stroke(cr);
        });
        const double r = width / 2.0;
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const double d = PathDistance(x + 0.5, y + 0.5, p, closed);
            const bool on = lit[y * kW + x];
            SCOPED_TRACE(testing::Message() << bpp << " bits, width " << width << ", round " << round << ", pixel "
                                            << x << "," << y << ", distance " << d);
            if (d < r - 1e-9) {
              EXPECT_TRUE(on);
            } else if (d > r + 1e-9) {
              EXPECT_FALSE(on);
            }
            drawn += on;
            if (on != before[y * kW + x]) {
              ++differing;
              EXPECT_LT(std::fabs(d - r), 1.0);
            }
          }
      }
  EXPECT_GT(drawn, 50000);
  EXPECT_LT(differing * 100, drawn);
  RecordProperty("drawn", static_cast<int>(drawn));
  RecordProperty("differing_from_cairo", static_cast<int>(differing));
}

// The winding number of the closed outline p around point (px, py), which lies on no side.
int WindingAround(double px, double py, const std::vector<POINT>& p) {
  int w = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const POINT a = p[i], b = p[(i + 1) % p.size()];
    if ((a.y <= py) != (b.y <= py)) {
      const double x = a.x + (py - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y);
      if (x < px) w += b.y > a.y ? 1 : -1;
    }
  }
  return w;
}

bool OnSide(double px, double py, const std::vector<POINT>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    const POINT a = p[i], b = p[(i + 1) % p.size()];
    const double cross = (static_cast<double>(b.x) - a.x) * (py - a.y) - (static_cast<double>(b.y) - a.y) * (px - a.x);
    if (cross == 0 && px >= std::min(a.x, b.x) && px <= std::max(a.x, b.x) && py >= std::min(a.y, b.y) &&
        py <= std::max(a.y, b.y))
      return true;
  }
  return false;
}

// Whether two sides of the outline that do not follow one another cross or touch.
bool SelfCrossing(const std::vector<POINT>& p) {
  auto orient = [](POINT a, POINT b, POINT c) {
    const double v = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                     (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  };
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      const POINT a = p[i], b = p[(i + 1) % n], c = p[j], d = p[(j + 1) % n];
      if (orient(a, b, c) * orient(a, b, d) <= 0 && orient(c, d, a) * orient(c, d, b) <= 0) return true;
    }
  return false;
}

// Filled polygons (self-crossing ones, shapes with axis-aligned sides, slivers) under both fill
// rules: a pixel is filled when its centre lies inside. Against cairo's old rendering: a simple
// outline fills the same pixels but near a side: where a pixel's centre lies on it (cairo rounds
// the side's crossing to 1/256 pixel, which takes or leaves such a pixel) and in the narrow tip
// between two nearly parallel sides (cairo fills centres up to a third of a pixel outside); a
// differing centre must lie within half a pixel of a side. Where sides cross, cairo fills some
// pixels the fill rule leaves open (a five-pointed star's centre under the alternate rule), which
// this layer does not copy.
TEST(GdiRasterTest, PolygonsFillThePixelsWhoseCentreLiesInside) {
  std::mt19937 rng(871);
  std::uniform_int_distribution<int> cx(-8, kW + 8), cy(-8, kH + 8);
  long filled = 0, differOnSide = 0, differOff = 0;
  for (int bpp : {16, 32})
    for (int mode : {ALTERNATE, WINDING})
      for (int round = 0; round < 40; ++round) {
        std::vector<POINT> p;
        const int n = 3 + round % 9;
        for (int i = 0; i < n; ++i) p.push_back(POINT{cx(rng), cy(rng)});
        if (round % 4 == 1)  // axis-aligned sides through the same rows and columns
          for (size_t i = 1; i < p.size(); i += 2) p[i].y = p[i - 1].y;
        Dib dib(bpp);
        HBRUSH brush = CreateSolidBrush(kInk);
        HGDIOBJ oldBrush = SelectObject(dib.dc, brush);
        HGDIOBJ oldPen = SelectObject(dib.dc, GetStockObject(NULL_PEN));
        SetPolyFillMode(dib.dc, mode);
        Polygon(dib.dc, p.data(), n);
        SelectObject(dib.dc, oldPen);
        SelectObject(dib.dc, oldBrush);
        DeleteObject(brush);
        const bool crossing = SelfCrossing(p);
        const std::vector<uint8_t> lit = dib.Lit();
        const std::vector<uint8_t> before = CairoLit([&](cairo_t* cr) {
          cairo_set_fill_rule(cr, mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
          cairo_move_to(cr, p[0].x, p[0].y);
          for (int i = 1; i < n; ++i) cairo_line_to(cr, p[i].x, p[i].y);
          cairo_close_path(cr);
          cairo_fill(cr);
        });
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const bool on = lit[y * kW + x];
            SCOPED_TRACE(testing::Message() << bpp << " bits, mode " << mode << ", round " << round << ", pixel " << x
                                            << "," << y);
            filled += on;
            const bool side = OnSide(px, py, p);
            if (on != (before[y * kW + x] != 0)) {
              // The sides run through the corners of pixels, the path measured here through their centres.
              const bool near = PathDistance(x + 1.0, y + 1.0, p, true) < 0.5;
              ++(near ? differOnSide : differOff);
              EXPECT_TRUE(near || crossing);
            }
            if (side) continue;
            const int w = WindingAround(px, py, p);
            EXPECT_EQ(on, mode == WINDING ? w != 0 : (w & 1) != 0);
          }
      }
  EXPECT_GT(filled, 20000);
  EXPECT_LT((differOnSide + differOff) * 100, filled);
  RecordProperty("differing_near_a_side", static_cast<int>(differOnSide));
  RecordProperty("differing_where_sides_cross", static_cast<int>(differOff));
}

// A horizontal stretch of an even-width pen has a side through pixel centres: it takes its top row
// and leaves the bottom one along its whole length, as cairo drew them (two roads of the same pen
// side by side share no row).
TEST(GdiRasterTest, EvenPensLeaveTheBottomRowOfAHorizontalStretch) {
  struct Case {
    int width;
    std::vector<POINT> path;
  };
  const Case cases[] = {
      {2, {{10, 20}, {60, 20}}},
      {4, {{60, 30}, {10, 30}}},
      {2, {{5, 8}, {40, 9}, {55, 9}}},
      {6, {{20, 50}, {20, 40}, {70, 40}, {80, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", from " << c.path[0].x << "," << c.path[0].y);
    Dib dib(16);
    HPEN pen = CreatePen(PS_SOLID, c.width, kInk);
    HGDIOBJ oldPen = SelectObject(dib.dc, pen);
    Polyline(dib.dc, c.path.data(), static_cast<int>(c.path.size()));
    SelectObject(dib.dc, oldPen);
    DeleteObject(pen);
    const std::vector<uint8_t> lit = dib.Lit();
    for (size_t i = 0; i + 1 < c.path.size(); ++i) {
      const POINT a = c.path[i], b = c.path[i + 1];
      if (a.y != b.y) continue;
      // Rows top..bottom-1 drawn; on row bottom every centre lies at half the width or farther
      // from the path but where another segment reaches it.
      const int top = a.y - c.width / 2, bottom = a.y + c.width / 2;
      for (int x = std::min(a.x, b.x); x < std::max(a.x, b.x); ++x) {
        EXPECT_TRUE(lit[top * kW + x]) << x;
        EXPECT_TRUE(lit[(bottom - 1) * kW + x]) << x;
        if (PathDistance(x + 0.5, bottom + 0.5, c.path, false) >= c.width / 2.0 - 1e-9) {
          EXPECT_FALSE(lit[bottom * kW + x]) << x;
        }
      }
    }
  }
}

// Two areas that share a side (a block cut by a street's centre line, neighbouring fields) fill
// every pixel of their union once: a centre on the shared side goes to exactly one of them, whatever
// the side's slope and direction.
TEST(GdiRasterTest, AreasSharingASideShareNoneOfItsPixelsAndLeaveNoneOut) {
  struct Case {
    POINT a, b;  // the shared side, cutting the square (8, 8)-(72, 56)
  };
  const Case cases[] = {
      {{8, 8}, {56, 56}},  {{56, 8}, {8, 56}}, {{8, 8}, {32, 56}}, {{32, 8}, {8, 56}},
      {{8, 8}, {72, 32}},  {{8, 32}, {72, 8}}, {{8, 8}, {20, 56}}, {{40, 8}, {40, 56}},
      {{8, 30}, {72, 30}}, {{8, 8}, {72, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
    // The square's corners on either side of the line through a and b, in order around it.
    const POINT corners[] = {{8, 8}, {72, 8}, {72, 56}, {8, 56}};
    auto side = [&](POINT p) {
      return (static_cast<long>(c.b.x) - c.a.x) * (p.y - c.a.y) - (static_cast<long>(c.b.y) - c.a.y) * (p.x - c.a.x);
    };
    std::vector<POINT> left = {c.a, c.b}, right = {c.b, c.a};
    for (int i = 0; i < 4; ++i) {
      const POINT p = corners[i];
      if (side(p) > 0) left.insert(left.begin() + 1, p);
      if (side(p) < 0) right.insert(right.begin() + 1, p);
    }
    std::vector<uint8_t> lit[2];
    for (int k = 0; k < 2; ++k) {
      std::vector<POINT>& shape = k ? right : left;
      // Order the corners around the centre so that each outline is simple.
      const double cx = 40, cy = 32;
      std::sort(shape.begin(), shape.end(), [&](POINT u, POINT v) {
        return std::atan2(u.y - cy, u.x - cx) < std::atan2(v.y - cy, v.x - cx);
      });
      Dib dib(32);
      HBRUSH brush = CreateSolidBrush(kInk);
      HGDIOBJ oldBrush = SelectObject(dib.dc, brush);
      HGDIOBJ oldPen = SelectObject(dib.dc, GetStockObject(NULL_PEN));
      Polygon(dib.dc, shape.data(), static_cast<int>(shape.size()));
      SelectObject(dib.dc, oldPen);
      SelectObject(dib.dc, oldBrush);
      DeleteObject(brush);
      lit[k] = dib.Lit();
    }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inSquare = x >= 8 && x < 72 && y >= 8 && y < 56;
        EXPECT_EQ(lit[0][y * kW + x] + lit[1][y * kW + x], inSquare ? 1 : 0) << x << "," << y;
      }
  }
}

// Points far outside the surface (a route line to a goal off the screen, an area's far corner):
// what lands on the surface is the exact shape, with no overflow in the cut to the surface; and
// pens wider than the surface (a width read from a style) the same.
TEST(GdiRasterTest, FarPointsDrawTheirVisiblePartOnly) {
  struct Case {
    POINT a, b;
    int width;
  };
  const Case cases[] = {
      {{-2000000000, 30}, {2000000000, 40}, 7},
      {{40, -2000000000}, {50, 2000000000}, 7},
      {{-1500000000, -1500000000}, {1500000000, 1500000000}, 7},
      {{20, 20}, {20, 2100000000}, 7},
      {{30, 35}, {60, 40}, 151},          // a pen wider than the surface, from a style's width
      {{-300, 36}, {-200, 36}, 2000000001},  // and the widest a pen takes, its ends off the surface
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
    Dib dib(16);
    HPEN pen = CreatePen(PS_SOLID, c.width, kInk);
    HGDIOBJ oldPen = SelectObject(dib.dc, pen);
    POINT line[] = {c.a, c.b};
    Polyline(dib.dc, line, 2);
    SelectObject(dib.dc, oldPen);
    DeleteObject(pen);
    const std::vector<uint8_t> lit = dib.Lit();
    const std::vector<POINT> path = {c.a, c.b};
    long on = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double d = PathDistance(x + 0.5, y + 0.5, path, false), r = c.width / 2.0;
        if (std::fabs(d - r) > 1e-3) {
          EXPECT_EQ(lit[y * kW + x] != 0, d < r) << x << "," << y;
        }
        on += lit[y * kW + x];
      }
    EXPECT_GT(on, 0);
    // The same line as the edge of a filled half-plane.
    Dib fill(32);
    HBRUSH brush = CreateSolidBrush(kInk);
    HGDIOBJ oldBrush = SelectObject(fill.dc, brush);
    HGDIOBJ oldNull = SelectObject(fill.dc, GetStockObject(NULL_PEN));
    POINT shape[] = {c.a, c.b, {c.a.x, c.b.y}};
    Polygon(fill.dc, shape, 3);
    SelectObject(fill.dc, oldNull);
    SelectObject(fill.dc, oldBrush);
    DeleteObject(brush);
    const std::vector<POINT> outline(shape, shape + 3);
    const std::vector<uint8_t> area = fill.Lit();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        if (!OnSide(px, py, outline)) {
          EXPECT_EQ(area[y * kW + x] != 0, WindingAround(px, py, outline) != 0) << x << "," << y;
        }
      }
  }
}

// A short stretch of a narrow pen is drawn from the runs kept for its shape (its ends' offset and
// the pen), moved to where it lies: every such shape, at places inside the surface, across its
// edges and through a clip of two rectangles, sets exactly the pixels it sets when worked out
// where it lies, in both pixel formats; and wider pens and longer stretches, which are always
// worked out, stay as they are.
TEST(GdiRasterTest, KeptStretchShapesSetThePixelsWorkedOutWhereTheyLie) {
  const POINT places[] = {{20, 20}, {61, 43}, {1, 70}, {94, 2}, {-3, 30}, {47, -5}};
  long stretches = 0, lit = 0;
  for (int bpp : {16, 32})
    for (bool clipped : {false, true})
      for (int width = 2; width <= 10; ++width) {
        Dib kept(bpp), worked(bpp);
        HPEN pen = CreatePen(PS_SOLID, width, kInk);
        HGDIOBJ oldKept = SelectObject(kept.dc, pen), oldWorked = SelectObject(worked.dc, pen);
        if (clipped) {
          HRGN a = CreateRectRgn(0, 0, 50, 40), b = CreateRectRgn(30, 20, kW, kH - 3);
          CombineRgn(a, a, b, RGN_OR);
          SelectClipRgn(kept.dc, a);
          SelectClipRgn(worked.dc, a);
          DeleteObject(a);
          DeleteObject(b);
        }
        const std::vector<uint8_t> blank(static_cast<const uint8_t*>(kept.bits),
                                         static_cast<const uint8_t*>(kept.bits) + kept.bytes);
        for (int dy = -10; dy <= 10; ++dy)
          for (int dx = -10; dx <= 10; ++dx)
            for (const POINT& at : places) {
              POINT line[] = {at, {at.x + dx, at.y + dy}};
              std::memcpy(kept.bits, blank.data(), kept.bytes);
              std::memcpy(worked.bits, blank.data(), worked.bytes);
              Gdi_KeepStretchShapes(true);
              Polyline(kept.dc, line, 2);
              Gdi_KeepStretchShapes(false);
              Polyline(worked.dc, line, 2);
              Gdi_KeepStretchShapes(true);
              ++stretches;
              lit += std::memcmp(kept.bits, blank.data(), kept.bytes) != 0;
              if (std::memcmp(kept.bits, worked.bits, kept.bytes) != 0) {
                ADD_FAILURE() << bpp << " bits, width " << width << (clipped ? ", clipped" : "") << ", from "
                              << at.x << "," << at.y << " by " << dx << "," << dy;
              }
            }
        SelectObject(kept.dc, oldKept);
        SelectObject(worked.dc, oldWorked);
        DeleteObject(pen);
      }
  EXPECT_GT(lit * 2, stretches);  // most of them reach the surface (some places lie off it)
}

}  // namespace

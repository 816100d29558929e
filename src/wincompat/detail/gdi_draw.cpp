// Lines, shapes and fills. One-pixel pens are drawn by our own line walker, which lands exactly on
// the pixels GDI sets (the last point of a line is left out). Polygon fills and wide pens are
// rasterised here row by row, without antialiasing, straight into the DC's pixels: the map draws
// hundreds of them a frame. Rounded rectangles and ellipses are rasterised by cairo into a coverage
// mask that is then painted in the DC's own format.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "wincompat/detail/gdi_internal.h"

namespace {

typedef std::lock_guard<std::recursive_mutex> Guard;

// Every caller holds the GDI lock and deletes no DC while drawing.
GdiDC* DCOf(HDC h) { return Gdi_Find<GdiDC>(h, GdiKind::DC); }

// The dash of one-pixel dashed pens: 6 pixels on, 3 off; dots 1 on, 1 off.
bool DashOn(int style, int n) {
  if (style == PS_DASH) return (n % 9) < 6;
  if (style == PS_DOT) return (n % 2) == 0;
  return true;
}

// The stored value of a 16- or 32-bit pixel repeated over eight bytes (a 32-bit pixel's top byte is
// 0, as PutRaw stores it), for runs written eight bytes at a time.
uint64_t RunPattern(int bytes, uint32_t raw) {
  if (bytes == 2) return (raw & 0xFFFFu) * 0x0001000100010001ull;
  return (raw & 0xFFFFFFu) * 0x0000000100000001ull;
}

// n pixels of bytes 2 or 4 from p set to the pattern's pixel: eight bytes a store, then the rest.
// The stores go through memcpy: a surface row need not be aligned to its pixel size.
inline void StoreRun(uint8_t* p, int64_t n, int bytes, uint64_t pattern) {
  const size_t total = static_cast<size_t>(n) * static_cast<size_t>(bytes);
  size_t i = 0;
  for (; i + 8 <= total; i += 8) std::memcpy(p + i, &pattern, 8);
  if (i + 4 <= total) {
    std::memcpy(p + i, &pattern, 4);
    i += 4;
  }
  if (i < total) std::memcpy(p + i, &pattern, 2);
}

// Writes pixels of one colour (or of a pattern brush) through the DC's clips, in device coordinates.
struct PixelWriter {
  GdiDC& dc;
  bool ok = false;
  PixView v;
  // Made in place from the DC (a copy of a fresh list cost a good share of a short line's call).
  GdiClipList clips;
  RECT all = {0, 0, 0, 0};  // the union of the clips, in device coordinates
  uint32_t raw = 0;
  const GdiBrush* brush = nullptr;
  // 2 or 4 when the map's case holds (one colour, one clip, a 16- or 32-bit surface): runs are then
  // stored here with pattern, without a call or a clip list for each.
  int direct = 0;
  uint64_t pattern = 0;
  static PixView ViewOf(GdiDC& d, bool* ok) {
    PixView v;
    *ok = Gdi_DCView(d, &v);
    return v;
  }
  PixelWriter(GdiDC& d, COLORREF c, const GdiBrush* b = nullptr)
      : dc(d), v(ViewOf(d, &ok)), clips(ok ? Gdi_DeviceClips(d, v) : GdiClipList()), brush(b) {
    if (!ok) return;
    bool first = true;
    for (const RECT& r : clips) {
      if (r.left >= r.right || r.top >= r.bottom) continue;
      if (first) {
        all = r;
        first = false;
      } else {
        all = RECT{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                   std::max(all.bottom, r.bottom)};
      }
    }
    ok = all.left < all.right && all.top < all.bottom;
    Paint(c);
  }
  // The same DC's view and clips in another colour: a polygon's fill and its pen draw into one
  // target, and finding the DC's view and clips again cost a good share of a building's outline.
  PixelWriter(const PixelWriter& same, COLORREF c, const GdiBrush* b = nullptr)
      : dc(same.dc), ok(same.ok), v(same.v), clips(same.clips), all(same.all), brush(b) {
    Paint(c);
  }
  void Paint(COLORREF c) {
    raw = v.Pack(c);
    const int bytes = v.fmt == PixFmt::R565 || v.fmt == PixFmt::R555 ? 2 : v.fmt == PixFmt::R32 ? 4 : 0;
    if (!brush && clips.size() == 1 && bytes) {
      direct = bytes;
      pattern = RunPattern(bytes, raw);
    }
  }
  void Put(int x, int y) {
    for (const RECT& r : clips)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        PutHere(x, y);
        return;
      }
  }
  // One pixel known to lie inside a clip: the map's formats stored here, the rest as PutRaw does.
  void PutHere(int x, int y) {
    uint8_t* row = v.Row(y);
    switch (v.fmt) {
      case PixFmt::R565:
      case PixFmt::R555: {
        const uint16_t p = static_cast<uint16_t>(raw);
        std::memcpy(row + 2 * static_cast<size_t>(x), &p, 2);
        return;
      }
      case PixFmt::R32: {
        const uint32_t p = raw & 0xFFFFFFu;
        std::memcpy(row + 4 * static_cast<size_t>(x), &p, 4);
        return;
      }
      default: v.PutRaw(x, y, raw);
    }
  }
  // Pixels left..right-1 of row y, a row inside the clips' rows, whatever their range: the map's
  // case stored here, in the caller's loop (a call for each of a road's or a building's short rows
  // cost more than storing them), the rest through Span.
  __attribute__((always_inline)) void Row(int64_t y, int64_t left, int64_t right) {
    if (direct) {
      const int64_t l = std::max<int64_t>(left, all.left), e = std::min<int64_t>(right, all.right);
      if (l < e) StoreRun(v.Row(static_cast<int>(y)) + static_cast<size_t>(l) * direct, e - l, direct, pattern);
    } else {
      Span(static_cast<int>(y), left, right);
    }
  }
  // Pixels left..right-1 of row y, whatever their range: cut to each clip here.
  void Span(int y, int64_t left, int64_t right) {
    if (y < all.top || y >= all.bottom || left >= right) return;
    if (direct) {
      Row(y, left, right);
      return;
    }
    for (const RECT& r : clips) {
      if (y < r.top || y >= r.bottom) continue;
      const int64_t l = std::max<int64_t>(left, r.left), e = std::min<int64_t>(right, r.right);
      if (l < e) Gdi_FillSpan(dc, v, y, static_cast<int>(l), static_cast<int>(e), raw, brush);
    }
  }
};

// Walks the pixels from a to b, b excluded, as GDI's one-pixel lines do. counter carries the dash
// phase along a polyline. Step k of the walk lands on major = a + k and minor = a + floor((k x
// minor delta + c) / major delta) (c = major delta - 1 - major delta / 2): so only the steps whose
// major coordinate lies inside the clips are walked, and a line from a car to a goal far off the
// screen costs what its visible part costs.
// Inlined into the polyline loop: a map line is many segments of a few pixels, and a call for each
// cost a tenth of its drawing.
__attribute__((always_inline)) inline void WalkLine(PixelWriter& w, POINT a, POINT b, int style, int* counter) {
  const int64_t dx = std::abs(int64_t{b.x} - a.x), dy = std::abs(int64_t{b.y} - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  const bool xMajor = dx > dy;
  const int64_t n = std::max(dx, dy);
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int64_t c = major - 1 - major / 2;
  const bool solid = style != PS_DASH && style != PS_DOT;
  const int phase = *counter;
  // The dash patterns repeat every 9 and 2 steps: the phase is kept modulo 18 (a solid pen has
  // none, and skips the division, the dearest step of a short line).
  if (!solid) *counter = static_cast<int>((phase + n % 18) % 18);
  if (n == 0 || w.all.right <= w.all.left || w.all.bottom <= w.all.top) return;
  // The steps whose major coordinate falls inside the union of the clips.
  const int64_t from = xMajor ? a.x : a.y, step = xMajor ? sx : sy;
  const int64_t origin = xMajor ? w.dc.origin.x : w.dc.origin.y;
  const int64_t lo = (xMajor ? w.all.left : w.all.top) - origin;
  const int64_t hi = (xMajor ? w.all.right : w.all.bottom) - origin;  // exclusive
  int64_t k0 = step > 0 ? lo - from : from - (hi - 1);
  int64_t k1 = step > 0 ? hi - from : from - lo + 1;
  k0 = std::max<int64_t>(k0, 0);
  k1 = std::min<int64_t>(k1, n);
  if (k0 >= k1) return;
  // The minor offset at k0, then carried step by step. Both factors fit 32 bits but for lines
  // across the whole coordinate range, which alone need the wide product.
  int64_t off, rem;
  if (k0 == 0) {  // the line starts inside: c < major, no division
    off = 0;
    rem = c;
  } else if (k0 <= INT32_MAX && minor <= INT32_MAX) {
    const int64_t num = k0 * minor + c;
    off = num / major;
    rem = num % major;
  } else {
    const __int128 num = static_cast<__int128>(k0) * minor + c;
    off = static_cast<int64_t>(num / major);
    rem = static_cast<int64_t>(num % major);
  }
  const int64_t other = xMajor ? a.y : a.x, otherStep = xMajor ? sy : sx;
  int dash = solid ? 0 : static_cast<int>((phase + k0 % 18) % 18);
  const bool single = w.clips.size() == 1;
  const int bytes = w.v.fmt == PixFmt::R565 || w.v.fmt == PixFmt::R555 ? 2 : w.v.fmt == PixFmt::R32 ? 4 : 0;
  if (solid && single && bytes) {
    // The map's lines: solid, one clip, a 16- or 32-bit surface. The major coordinate stays inside
    // the clip by the step range above; only the minor one is checked, and each pixel is stored
    // where it lies.
    const int64_t minorLo = (xMajor ? w.all.top : w.all.left) - (xMajor ? w.dc.origin.y : w.dc.origin.x);
    const int64_t minorHi = (xMajor ? w.all.bottom : w.all.right) - (xMajor ? w.dc.origin.y : w.dc.origin.x);
    int64_t mn = other + otherStep * off;
    // The pixel's byte offset from the top row, carried along: a step along the major axis and one
    // along the minor axis each add a constant.
    const int64_t x = (xMajor ? from + step * k0 : mn) + w.dc.origin.x;
    const int64_t y = (xMajor ? mn : from + step * k0) + w.dc.origin.y;
    int64_t at = y * w.v.step + x * bytes;
    const int64_t alongX = step * bytes, alongY = step * w.v.step;
    const int64_t majorStep = xMajor ? alongX : alongY;
    const int64_t minorStep = xMajor ? otherStep * w.v.step : otherStep * bytes;
    uint8_t* const top = w.v.top;
    if (bytes == 2) {
      const uint16_t p16 = static_cast<uint16_t>(w.raw);
      for (int64_t k = k0; k < k1; ++k, at += majorStep) {
        if (mn >= minorLo && mn < minorHi) std::memcpy(top + at, &p16, 2);
        // The minor step is taken about as often as not on a slanted line: no branch.
        rem += minor;
        const bool carry = rem >= major;
        rem -= carry ? major : 0;
        mn += carry ? otherStep : 0;
        at += carry ? minorStep : 0;
      }
    } else {
      const uint32_t p32 = w.raw & 0xFFFFFFu;
      for (int64_t k = k0; k < k1; ++k, at += majorStep) {
        if (mn >= minorLo && mn < minorHi) std::memcpy(top + at, &p32, 4);
        // The minor step is taken about as often as not on a slanted line: no branch.
        rem += minor;
        const bool carry = rem >= major;
        rem -= carry ? major : 0;
        mn += carry ? otherStep : 0;
        at += carry ? minorStep : 0;
      }
    }
    return;
  }
  for (int64_t k = k0; k < k1; ++k, dash = dash == 17 ? 0 : dash + 1) {
    if (solid || DashOn(style, dash)) {
      const int64_t mj = from + step * k, mn = other + otherStep * off;
      const int64_t x = xMajor ? mj : mn, y = xMajor ? mn : mj;
      const int64_t px = x + w.dc.origin.x, py = y + w.dc.origin.y;
      if (px >= w.all.left && px < w.all.right && py >= w.all.top && py < w.all.bottom) {
        if (single) {  // the union is the one clip
          w.PutHere(static_cast<int>(px), static_cast<int>(py));
        } else {
          w.Put(static_cast<int>(px), static_cast<int>(py));
        }
      }
    }
    rem += minor;
    if (rem >= major) {
      rem -= major;
      ++off;
    }
  }
}

// ---- wide pens ----
//
// A wide pen covers the pixels whose centre lies within half the pen's width of the path, the path
// running through the centre of each point's pixel: every segment's rectangle with a round join or
// end at each point. A row's centre line crosses one segment's stretch (its rectangle and the two
// discs at its ends, a convex shape) in one run, so each segment paints its run on each of its rows;
// the runs of neighbouring segments overlap at their joins, which costs a few pixels written twice
// and no list of runs to merge. As for fills, a run covers the pixels whose centre x lies in
// [enter, leave), and a horizontal side passing through pixel centres takes its top row and leaves
// its bottom one: two shapes that touch along a side share no pixel.

// Half the chord of a pen's disc at each whole-row distance from its centre: the centres of points
// and of rows both lie on half pixels, so a disc is cut only at whole distances.
// A pen's width comes from outside (drawing styles): past the widths a map uses, chords are worked
// out row by row rather than tabled.
constexpr int kTabledRadius = 64;
struct PenDisc {
  int width = 0;
  double r = 0;
  // Index: row distance 0..floor(r), for pens up to the tabled radius; in place, as a map strokes
  // thousands of short roads a frame and heap memory for each cost more than a road's few rows.
  double chord[kTabledRadius + 1];
  bool tabled = false;
  explicit PenDisc(int w) : width(w), r(w / 2.0) {
    if (r > kTabledRadius) return;
    tabled = true;
    for (int k = 0; k <= static_cast<int>(r); ++k) chord[k] = std::sqrt(r * r - static_cast<double>(k) * k);
  }
  // A row that only touches the disc covers no pixel and adds nothing: the run must not join it to
  // the far end's touching point over a stretch the row leaves out (a horizontal side's bottom
  // row). The row's distance from the centre is the whole number |y - py|, so a tabled pen decides
  // and looks up its chord in whole numbers: the row is cut when that distance is below r, twice it
  // below the width.
  // The half chord on row y of the disc around a point on row py, or false when the row misses it.
  bool Chord(int64_t py, int64_t y, double* c) const {
    if (tabled) {
      const int64_t d = y >= py ? y - py : py - y;
      if (2 * d >= width) return false;
      *c = chord[d];
      return true;
    }
    const double d = std::fabs((static_cast<double>(y) + 0.5) - (static_cast<double>(py) + 0.5));
    if (d >= r) return false;
    *c = std::sqrt(r * r - d * d);
    return true;
  }
};

// Rounds a run's ends on the centre line to pixels: the first and one past the last pixel whose
// centre lies in [lo, hi), kept inside [minX, maxX] so that a run far off the surface stays a small
// number. The ceiling is taken after the clamp, by truncation: a library call per end cost more
// than the rest of the row.
int64_t CeilWithin(double v, int64_t minX, int64_t maxX) {
  if (!(v > static_cast<double>(minX))) return minX;  // also a NaN from a degenerate segment
  if (v >= static_cast<double>(maxX)) return maxX;
  const int64_t t = static_cast<int64_t>(v);
  return t + (static_cast<double>(t) < v);
}

// One piece of a row's run (a disc's chord, the rectangle's cut, a level stretch) and whether each
// end's offset from its point is a multiple of half a pixel: then that end moves with the point
// without rounding, wherever it lies.
struct RunPiece {
  double lo, hi;
  bool loHalf, hiHalf;
};
bool OnHalf(double v) { return std::floor(2 * v) == 2 * v; }

// The centre-line runs of one segment's stretch, from point a to point b (device coordinates of
// the pixels), on rows y0..y1: emit(y, lo, hi, pieces, n) for each row the stretch covers (lo <=
// hi), the run being the union of the pieces; with kAllRows, for the rows it misses too (lo > hi),
// and the pieces are listed (otherwise pieces is null and n 0).
template <bool kAllRows, class Emit>
void SegmentRuns(const PenDisc& pen, int64_t pax, int64_t pay, int64_t pbx, int64_t pby, int64_t y0, int64_t y1,
                 Emit&& emit) {
  const double r = pen.r;
  const double ax = static_cast<double>(pax) + 0.5, ay = static_cast<double>(pay) + 0.5;
  const double bx = static_cast<double>(pbx) + 0.5, by = static_cast<double>(pby) + 0.5;
  const double dx = bx - ax, dy = by - ay, length = std::sqrt(dx * dx + dy * dy);
  const double ux = length > 0 ? dx / length : 0, uy = length > 0 ? dy / length : 0;
  // For a slanted segment, the row at height t over a crosses the rectangle where x - ax lies both
  // in [t m + e0, t m + e1] (between the two ends' perpendiculars) and in [t k - c, t k + c]
  // (within r of the axis): each bound linear in t, so a row costs a few products.
  const bool slanted = length > 0 && dy != 0;
  const bool upright = slanted && ux == 0;
  double m = 0, e0 = 0, e1 = 0, k = 0, c = 0;
  if (slanted) {
    k = ux / uy;
    c = r / std::fabs(uy);
    if (!upright) {
      m = -uy / ux;
      e0 = std::min(0.0, length / ux);
      e1 = std::max(0.0, length / ux);
    }
  }
  const bool level = length > 0 && !slanted;
  const double left = std::min(ax, bx), right = std::max(ax, bx);
  RunPiece pieces[3];
  for (int64_t y = y0; y <= y1; ++y) {
    const double yc = static_cast<double>(y) + 0.5, t = yc - ay;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    int n = 0;
    const auto take = [&](double l, double h, bool lHalf, bool hHalf) {
      lo = std::min(lo, l);
      hi = std::max(hi, h);
      if (kAllRows) pieces[n++] = RunPiece{l, h, lHalf, hHalf};
    };
    double chord;
    if (pen.Chord(pay, y, &chord)) take(ax - chord, ax + chord, kAllRows && OnHalf(chord), kAllRows && OnHalf(chord));
    if (pen.Chord(pby, y, &chord)) take(bx - chord, bx + chord, kAllRows && OnHalf(chord), kAllRows && OnHalf(chord));
    if (slanted) {
      double x0 = t * k - c, x1 = t * k + c;
      if (!upright) {
        x0 = std::max(x0, t * m + e0);
        x1 = std::min(x1, t * m + e1);
      } else if (t * uy < 0 || t * uy > length) {
        x1 = x0 - 1;
      }
      if (x0 <= x1) take(ax + x0, ax + x1, kAllRows && OnHalf(x0), kAllRows && OnHalf(x1));
    } else if (level && t >= -r && t < r) {  // level: its bottom side's row is left to the shape below
      take(left, right, true, true);
    }
    if (!kAllRows && lo > hi) continue;
    emit(y, lo, hi, kAllRows ? pieces : nullptr, n);
  }
}

// The rows of a stretch: those whose centre lies within r of the stretch's rows, top - r .. bottom
// + r; in whole numbers, the ends' rows widened by half the width (rounded down).
int64_t StretchTop(const PenDisc& pen, int64_t pay, int64_t pby) { return std::min(pay, pby) - pen.width / 2; }
int64_t StretchBottom(const PenDisc& pen, int64_t pay, int64_t pby) { return std::max(pay, pby) + pen.width / 2; }

// The runs of a short stretch of a narrow pen, as pixels relative to its first point: a map's road
// at a small scale is thousands of segments of a few pixels, and the same few shapes (by their
// ends' offset and the pen) recur all over it. A run's ends are worked out once, at the origin;
// moved to another point the same sums differ by rounding alone, less than a billionth of a pixel
// for points within a million pixels of the origin, so they round to the same pixels there unless
// an end lies that close to a pixel's centre, and a shape with such an end is not kept (it is
// worked out where it lies, each time).
constexpr int kShortStretch = 8;   // |dx|, |dy| at most this
constexpr int kNarrowPen = 8;      // widths 2 .. this
constexpr int kStretchRows = 2 * kShortStretch + kNarrowPen / 2 * 2 + 1;
constexpr int64_t kNearOrigin = int64_t{1} << 20;
struct StretchShape {
  enum : uint8_t { kUnknown, kKept, kWorkedOut } state = kUnknown;
  int8_t left[kStretchRows], end[kStretchRows];  // pixels left..end-1; left >= end: the row is empty
};
struct StretchShapes {
  StretchShape shapes[kNarrowPen - 1][2 * kShortStretch + 1][2 * kShortStretch + 1];
};
// Kept from one drawing to the next; every caller holds the GDI lock.
StretchShapes& TheStretchShapes() {
  static StretchShapes* shapes = new StretchShapes();
  return *shapes;
}

// Whether the run end v (at the origin; end - 1/2) rounds to the same pixel wherever the stretch
// lies: v is more than a hundred-millionth from a whole number (rounding moves it less), or every
// piece ending that close to it moves without rounding (its offset a multiple of half a pixel).
bool KeepsItsPixel(double v, const RunPiece* pieces, int n, bool hiEnd) {
  constexpr double kMargin = 1e-8;
  if (std::fabs(v - std::nearbyint(v)) >= kMargin) return true;
  for (int i = 0; i < n; ++i) {
    const double end = (hiEnd ? pieces[i].hi : pieces[i].lo) - 0.5;
    if (std::fabs(end - v) < kMargin && !(hiEnd ? pieces[i].hiHalf : pieces[i].loHalf)) return false;
  }
  return true;
}

bool keepStretchShapes = true;  // under the GDI lock

const StretchShape* ShapeOf(const PenDisc& pen, int64_t dx, int64_t dy) {
  if (!keepStretchShapes || pen.width < 2 || pen.width > kNarrowPen || dx < -kShortStretch || dx > kShortStretch ||
      dy < -kShortStretch || dy > kShortStretch)
    return nullptr;
  StretchShape& s = TheStretchShapes().shapes[pen.width - 2][dy + kShortStretch][dx + kShortStretch];
  if (s.state == StretchShape::kUnknown) {
    s.state = StretchShape::kKept;
    const int64_t top = StretchTop(pen, 0, dy), bottom = StretchBottom(pen, 0, dy);
    SegmentRuns<true>(pen, 0, 0, dx, dy, top, bottom, [&](int64_t y, double lo, double hi, const RunPiece* p, int n) {
      int8_t& left = s.left[y - top];
      int8_t& end = s.end[y - top];
      left = end = 0;
      if (n == 0) return;  // no piece: empty wherever it lies
      const double l = lo - 0.5, e = hi - 0.5;
      // A row empty here (lo > hi) but by less than the margin could be a run elsewhere: its ends
      // must keep their pixels too.
      if (!KeepsItsPixel(l, p, n, false) || !KeepsItsPixel(e, p, n, true)) {
        s.state = StretchShape::kWorkedOut;
        return;
      }
      if (lo > hi) {
        if (lo - hi < 1e-8) {
          // Emptiness decided by rounding: worked out where it lies.
          s.state = StretchShape::kWorkedOut;
        }
        return;
      }
      left = static_cast<int8_t>(std::ceil(l));
      end = static_cast<int8_t>(std::ceil(e));
    });
  }
  return s.state == StretchShape::kKept ? &s : nullptr;
}

// Rounds a run's ends on the centre line to pixels and paints it.
void PaintRun(PixelWriter& w, int64_t y, double lo, double hi) {
  const int64_t minX = int64_t{w.all.left} - 1, maxX = int64_t{w.all.right} + 1;
  w.Row(y, CeilWithin(lo - 0.5, minX, maxX), CeilWithin(hi - 0.5, minX, maxX));
}

// One segment's stretch, from point a to point b (device coordinates of the pixels).
void StrokeSegment(PixelWriter& w, const PenDisc& pen, int64_t pax, int64_t pay, int64_t pbx, int64_t pby) {
  const double r = pen.r;
  const double ax = static_cast<double>(pax) + 0.5, bx = static_cast<double>(pbx) + 0.5;
  // Cut the stretch's box to the clips first: a segment of a road that leaves the view costs its
  // visible rows only.
  if (std::max(ax, bx) + r < w.all.left || std::min(ax, bx) - r > w.all.right) return;
  const int64_t top = StretchTop(pen, pay, pby);
  const int64_t y0 = std::max<int64_t>(top, w.all.top);
  const int64_t y1 = std::min<int64_t>(StretchBottom(pen, pay, pby), int64_t{w.all.bottom} - 1);
  if (y0 > y1) return;
  const StretchShape* shape = nullptr;
  if (pax > -kNearOrigin && pax < kNearOrigin && pay > -kNearOrigin && pay < kNearOrigin)
    shape = ShapeOf(pen, pbx - pax, pby - pay);
  if (!shape) {
    SegmentRuns<false>(pen, pax, pay, pbx, pby, y0, y1,
                       [&w](int64_t y, double lo, double hi, const RunPiece*, int) { PaintRun(w, y, lo, hi); });
    return;
  }
  for (int64_t y = y0; y <= y1; ++y) {
    w.Row(y, pax + shape->left[y - top], pax + shape->end[y - top]);
  }
}

// w writes in the pen's colour.
void StrokeWide(PixelWriter& w, const POINT* p, int n, bool closed, int width) {
  const GdiDC& dc = w.dc;
  if (!w.ok) return;
  const PenDisc pen(width);
  const int64_t ox = dc.origin.x, oy = dc.origin.y;
  const int segments = closed && n > 2 ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    const POINT& a = p[i];
    const POINT& b = p[i + 1 < n ? i + 1 : 0];
    StrokeSegment(w, pen, a.x + ox, a.y + oy, b.x + ox, b.y + oy);
  }
}

// ---- polygon fills ----
//
// A pixel is filled when its centre lies inside the polygon under the DC's fill rule, the corners
// lying on the pixels' corners (as GDI fills). A centre on a side is decided by the side alone, so
// that two areas sharing a side share none of its pixels and leave none out: a row's centre on a
// horizontal side goes to the shape below it; a centre on a side that runs down to the right or
// straight down counts as right of the side, on one that runs down to the left as left of it (the
// layer's fills before took such pixels so, and the sample's areas keep their edges). Each side is
// walked row by row in whole numbers: no rounding decides a pixel whose centre lies on it.

struct FillSide {
  int64_t y0 = 0, y1 = 0;  // rows y0..y1-1
  int dir = 0;             // +1 running down, -1 running up
  // The first pixel right of the side on the current row: ceil(num / den), carried as q + rem / den.
  int64_t q = 0, rem = 0, den = 0, stepQ = 0, stepRem = 0;
  void Start(int64_t row, int64_t xTop, int64_t yTop, int64_t dx, int64_t dy) {
    // The side crosses row y's centre line at x = xTop + (y + 1/2 - yTop) dx / dy; the first pixel
    // whose centre lies on or right of it is ceil(x - 1/2) = ceil(num / 2dy); for a side running
    // down to the left, the first whose centre lies right of it, floor(num / 2dy) + 1.
    den = 2 * dy;
    const int64_t round = dx < 0 ? den : den - 1;
    // A map's sides are a few hundred pixels: their numbers fit 64 bits, and the 128-bit division
    // (a library call) is kept for points far off the surface.
    constexpr int64_t kNear = int64_t{1} << 30;
    const int64_t rows = row - yTop;
    if (xTop > -kNear && xTop < kNear && dx > -kNear && dx < kNear && dy < kNear && rows < kNear) {
      const int64_t m = 2 * xTop * dy + (2 * rows + 1) * dx - dy + round;
      // Near the surface the numbers fit 32 bits, whose division costs a fraction of the 64-bit
      // one: a building's few sides are each a division or two, and most of its fill.
      if (m > INT32_MIN && m < INT32_MAX && den < INT32_MAX) {
        const int32_t m32 = static_cast<int32_t>(m), d32 = static_cast<int32_t>(den);
        q = m32 / d32;
        rem = m32 % d32;
      } else {
        q = m / den;
        rem = m % den;
      }
    } else {
      const __int128 m = static_cast<__int128>(2) * xTop * dy + static_cast<__int128>(2 * rows + 1) * dx - dy + round;
      q = static_cast<int64_t>(m / den);
      rem = static_cast<int64_t>(m % den);
    }
    if (rem < 0) {
      rem += den;
      --q;
    }
    // A side steeper than one pixel a row moves by 0 or -1 whole pixels a row: no division.
    if (2 * dx >= 0 && 2 * dx < den) {
      stepQ = 0;
      stepRem = 2 * dx;
    } else if (2 * dx < 0 && -2 * dx <= den) {
      stepQ = -1;
      stepRem = 2 * dx + den;
    } else if (2 * dx > INT32_MIN && 2 * dx < INT32_MAX && den < INT32_MAX) {
      const int32_t n32 = static_cast<int32_t>(2 * dx), d32 = static_cast<int32_t>(den);
      stepQ = n32 / d32;
      stepRem = n32 % d32;
    } else {
      stepQ = (2 * dx) / den;
      stepRem = (2 * dx) % den;
    }
    if (stepRem < 0) {
      stepRem += den;
      --stepQ;
    }
    if (stepRem >= den) {  // -2dx == den: exactly one pixel back a row
      stepRem -= den;
      ++stepQ;
    }
  }
  void Next() {
    rem += stepRem;
    const bool carry = rem >= den;  // taken about as often as not: no branch
    rem -= carry ? den : 0;
    q += stepQ + carry;
  }
};

// A side on the current row: where it crosses (a copy of its q, which the row's sort compares
// without a look into the side) and which side it is.
struct ActiveSide {
  int64_t q;
  uint32_t side;
};

struct FillMemory {
  std::vector<FillSide> sides;
  // The sides by first row: each its first row (from the clip's top) over its index, so that the
  // sort compares whole numbers without a look into the sides.
  std::vector<uint64_t> order;
  std::vector<ActiveSide> active;  // the sides on this row
};
// Kept from one polygon to the next; every caller holds the GDI lock.
FillMemory& TheFillMemory() {
  static FillMemory memory;
  return memory;
}

// target: the DC's view and clips, in any colour.
void FillPolygon(const PixelWriter& target, const POINT* p, int n, bool winding, const GdiBrush& brush) {
  PixelWriter w(target, brush.color, brush.style == BS_PATTERN ? &brush : nullptr);
  const GdiDC& dc = w.dc;
  if (!w.ok) return;
  FillMemory& m = TheFillMemory();
  m.sides.clear();
  m.active.clear();
  const int64_t ox = dc.origin.x, oy = dc.origin.y;
  for (int i = 0; i < n; ++i) {
    const int64_t ax = p[i].x + ox, ay = p[i].y + oy;
    const POINT& pb = p[i + 1 < n ? i + 1 : 0];
    const int64_t bx = pb.x + ox, by = pb.y + oy;
    if (ay == by) continue;  // crosses no row's centre line
    const int64_t xTop = ay < by ? ax : bx, yTop = std::min(ay, by), yBottom = std::max(ay, by);
    const int64_t y0 = std::max<int64_t>(yTop, w.all.top), y1 = std::min<int64_t>(yBottom, w.all.bottom);
    if (y0 >= y1) continue;
    // Made in place: a copy of each side into the list cost a good share of a building's fill.
    FillSide& s = m.sides.emplace_back();
    s.dir = ay < by ? 1 : -1;
    s.y0 = y0;
    s.y1 = y1;
    s.Start(s.y0, xTop, yTop, (ay < by ? bx : ax) - xTop, yBottom - yTop);
  }
  if (m.sides.empty()) return;
  // The sides are sorted by their first row through keys: a side is a few dozen bytes, and an
  // area's outline has hundreds of them. The first rows lie in the clip's rows, so a key holds one
  // over the index; sides that start on the same row keep their order (which sets no pixel: sides
  // crossing a row at the same place bound no pixel between them).
  const size_t total = m.sides.size();
  m.order.resize(total);
  const int64_t base = w.all.top;
  for (size_t i = 0; i < total; ++i)
    m.order[i] = (static_cast<uint64_t>(m.sides[i].y0 - base) << 32) | static_cast<uint64_t>(i);
  uint64_t* const order = m.order.data();
  if (total <= 16) {
    // A building's outline: each key goes to its rank, the count of keys below it (the keys differ
    // by their index), counted without a branch; a sort's comparisons went either way at random.
    uint64_t keys[16];
    std::copy(order, order + total, keys);
    for (size_t i = 0; i < total; ++i) {
      size_t rank = 0;
      for (size_t j = 0; j < total; ++j) rank += keys[j] < keys[i];
      order[rank] = keys[i];
    }
  } else {
    std::sort(order, order + total);
  }
  const auto firstRow = [base](uint64_t key) { return base + static_cast<int64_t>(key >> 32); };
  const auto sideOf = [](uint64_t key) { return static_cast<uint32_t>(key & 0xFFFFFFFFu); };
  size_t next = 0;
  for (int64_t y = firstRow(order[0]); next < total || !m.active.empty(); ++y) {
    if (m.active.empty() && firstRow(order[next]) > y) y = firstRow(order[next]);
    while (next < total && firstRow(order[next]) == y) {
      const uint32_t i = sideOf(order[next++]);
      m.active.push_back(ActiveSide{m.sides[i].q, i});
    }
    // The sides on the row in the order they cross it: the order changes little from one row to
    // the next, so sorting by insertion is about one pass.
    const size_t on = m.active.size();
    ActiveSide* const act = m.active.data();
    for (size_t i = 1; i < on; ++i)
      for (size_t j = i; j > 0 && act[j].q < act[j - 1].q; --j) std::swap(act[j], act[j - 1]);
    int count = 0;
    int64_t start = 0;
    for (size_t i = 0; i < on; ++i) {
      const bool was = winding ? count != 0 : (count & 1) != 0;
      count += winding ? m.sides[act[i].side].dir : 1;
      const bool is = winding ? count != 0 : (count & 1) != 0;
      if (!was && is) start = act[i].q;
      if (was && !is) w.Row(y, start, act[i].q);
    }
    size_t kept = 0;
    for (size_t i = 0; i < on; ++i) {
      FillSide& s = m.sides[act[i].side];
      if (y + 1 >= s.y1) continue;
      s.Next();
      act[kept++] = ActiveSide{s.q, act[i].side};
    }
    m.active.resize(kept);
  }
}

// The memory of the coverage masks, kept from one shape to the next: a shape's box can be the whole
// frame, and fresh memory for every shape costs more than drawing most of them. Every caller holds
// the GDI lock.
std::vector<uint8_t>& MaskMemory() {
  static std::vector<uint8_t> memory;
  return memory;
}

// A cairo A8 mask over the device box, drawn by fn in logical coordinates; then painted.
void PaintPath(GdiDC& dc, RECT box, const std::function<void(cairo_t*)>& fn, COLORREF color,
               const GdiBrush* brush) {
  OffsetRect(&box, dc.origin.x, dc.origin.y);
  RECT all = {0, 0, 0, 0};
  GdiClipList clips = Gdi_DeviceClips(dc);
  for (size_t i = 0; i < clips.size(); ++i) UnionRect(&all, &all, &clips[i]);
  RECT r;
  if (!Gdi_Intersect(box, all, &r)) return;
  int w = r.right - r.left, h = r.bottom - r.top;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  if (stride <= 0) return;
  std::vector<uint8_t>& memory = MaskMemory();
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
  if (memory.size() < bytes) memory.resize(bytes);
  std::memset(memory.data(), 0, bytes);
  // Owned by guards: the drawing and the painting allocate, and a failure there (std::bad_alloc)
  // must not leave the cairo objects behind.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
      cairo_image_surface_create_for_data(memory.data(), CAIRO_FORMAT_A8, w, h, stride), &cairo_surface_destroy);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return;
  {
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(s.get()), &cairo_destroy);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr.get(), dc.origin.x - r.left, dc.origin.y - r.top);
    fn(cr.get());
  }
  cairo_surface_flush(s.get());
  Gdi_PaintMask(dc, cairo_image_surface_get_data(s.get()), w, h, cairo_image_surface_get_stride(s.get()),
                r.left, r.top, color, brush);
}

// Strokes the open or closed path with the pen through w, a writer in the pen's colour.
void StrokeWith(PixelWriter& w, const GdiPen& pen, const POINT* p, int n, bool closed) {
  if (!w.ok) return;
  if (pen.width <= 1) {
    int counter = 0;
    for (int i = 0; i + 1 < n; ++i) WalkLine(w, p[i], p[i + 1], pen.style, &counter);
    if (closed) WalkLine(w, p[n - 1], p[0], pen.style, &counter);
    return;
  }
  // Wide pens are solid with round ends and joins, centred on the pixel of each point.
  StrokeWide(w, p, n, closed, pen.width);
}

// Strokes the open or closed path with the DC's pen.
void StrokePoints(GdiDC& dc, const POINT* p, int n, bool closed) {
  const GdiPen& pen = *dc.s.pen;
  if (pen.style == PS_NULL || n < 2) return;
  PixelWriter w(dc, pen.color);
  StrokeWith(w, pen, p, n, closed);
}

void RecordShape(GdiDC& dc, HDC hdc, GdiOp op, const POINT* p, int n, RECT box) {
  if (!Gdi_Recording(hdc)) return;
  GdiRecord rec;
  rec.op = op;
  rec.hdc = hdc;
  rec.dst = box;
  if (p) rec.points.assign(p, p + n);
  Gdi_RecordState(dc, &rec);
  rec.textColor = 0;
  rec.bkMode = 0;
  rec.fontFace.clear();
  rec.fontHeight = rec.fontWeight = 0;
  if (op == GdiOp::Polygon || op == GdiOp::Rectangle || op == GdiOp::Ellipse || op == GdiOp::RoundRect)
    rec.color = dc.s.brush->style == BS_NULL ? CLR_INVALID : dc.s.brush->color;
  Gdi_Record(std::move(rec));
}

void FillWithBrush(GdiDC& dc, RECT box, const std::function<void(cairo_t*)>& path) {
  const GdiBrush& b = *dc.s.brush;
  if (b.style == BS_NULL) return;
  PaintPath(dc, box, path, b.color, b.style == BS_PATTERN ? &b : nullptr);
}

}  // namespace

void Gdi_KeepStretchShapes(bool keep) {
  Guard g(Gdi_Lock());
  keepStretchShapes = keep;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.cur;
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return FALSE;
  POINT pts[2] = {dc->s.cur, POINT{x, y}};
  RecordShape(*dc, hdc, GdiOp::LineTo, pts, 2, RECT{0, 0, 0, 0});
  StrokePoints(*dc, pts, 2, false);
  dc->s.cur = pts[1];
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || !points || count < 2) return FALSE;
  RecordShape(*dc, hdc, GdiOp::Polyline, points, count, RECT{0, 0, 0, 0});
  StrokePoints(*dc, points, count, false);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || !points || count < 2) return FALSE;
  RecordShape(*dc, hdc, GdiOp::Polygon, points, count, RECT{0, 0, 0, 0});
  const bool filled = dc->s.brush->style != BS_NULL, stroked = dc->s.pen->style != PS_NULL;
  if (!filled && !stroked) return TRUE;
  // The fill and the pen share the DC's view and clips, found once.
  PixelWriter target(*dc, dc->s.pen->color);
  if (filled) FillPolygon(target, points, count, dc->s.fillMode == WINDING, *dc->s.brush);
  if (stroked) StrokeWith(target, *dc->s.pen, points, count, true);
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  auto b = Gdi_Find<GdiBrush>(brush, GdiKind::Brush);
  if (!dc || !rect || !b) return 0;
  if (Gdi_Recording(hdc)) {
    GdiRecord rec;
    rec.op = GdiOp::FillRect;
    rec.hdc = hdc;
    rec.dst = *rect;
    rec.color = b->style == BS_NULL ? CLR_INVALID : b->color;
    Gdi_Record(std::move(rec));
  }
  PixView v;
  if (!Gdi_DCView(*dc, &v)) return 0;
  RECT d = *rect;
  OffsetRect(&d, dc->origin.x, dc->origin.y);
  for (const RECT& c : Gdi_DeviceClips(*dc, v)) {
    RECT r;
    if (Gdi_Intersect(d, c, &r)) Gdi_FillDevice(*dc, v, r, *b);
  }
  return 1;
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return FALSE;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  RecordShape(*dc, hdc, GdiOp::Rectangle, nullptr, 0, RECT{l, t, r, b});
  bool pen = dc->s.pen->style != PS_NULL;
  // Without a pen the filled area is one pixel smaller on the right and bottom, as in GDI.
  RECT fill = pen ? RECT{l + 1, t + 1, r - 1, b - 1} : RECT{l, t, r - 1, b - 1};
  if (dc->s.brush->style != BS_NULL && fill.left < fill.right && fill.top < fill.bottom) {
    PixView v;
    if (Gdi_DCView(*dc, &v)) {
      OffsetRect(&fill, dc->origin.x, dc->origin.y);
      for (const RECT& c : Gdi_DeviceClips(*dc, v)) {
        RECT x;
        if (Gdi_Intersect(fill, c, &x)) Gdi_FillDevice(*dc, v, x, *dc->s.brush);
      }
    }
  }
  if (pen && r - l >= 1 && b - t >= 1) {
    POINT p[4] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
    if (r - l == 1 || b - t == 1) {
      POINT q[2] = {{l, t}, {r, b}};
      StrokePoints(*dc, q, 2, false);
    } else {
      StrokePoints(*dc, p, 4, true);
    }
  }
  return TRUE;
}

namespace {
void RoundPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
  double rx = std::min(ew / 2, (r - l) / 2), ry = std::min(eh / 2, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

BOOL RoundShape(HDC hdc, GdiOp op, int l, int t, int r, int b, int ew, int eh) {
  auto dc = DCOf(hdc);
  if (!dc) return FALSE;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  RecordShape(*dc, hdc, op, nullptr, 0, RECT{l, t, r, b});
  RECT box = {l - 1, t - 1, r + 1, b + 1};
  FillWithBrush(*dc, box, [&](cairo_t* cr) {
    RoundPath(cr, l, t, r, b, ew, eh);
    cairo_fill(cr);
  });
  const GdiPen& pen = *dc->s.pen;
  if (pen.style != PS_NULL) {
    double w = pen.width;
    InflateRect(&box, pen.width, pen.width);
    PaintPath(
        *dc, box,
        [&](cairo_t* cr) {
          cairo_set_line_width(cr, w);
          RoundPath(cr, l + w / 2, t + w / 2, r - w / 2, b - w / 2, ew - w, eh - w);
          cairo_stroke(cr);
        },
        pen.color, nullptr);
  }
  return TRUE;
}
}  // namespace

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int ew, int eh) {
  Guard g(Gdi_Lock());
  return RoundShape(hdc, GdiOp::RoundRect, l, t, r, b, ew, eh);
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
  Guard g(Gdi_Lock());
  return RoundShape(hdc, GdiOp::Ellipse, l, t, r, b, std::abs(r - l), std::abs(b - t));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return CLR_INVALID;
  if (Gdi_Recording(hdc)) {
    GdiRecord rec;
    rec.op = GdiOp::SetPixel;
    rec.hdc = hdc;
    rec.dst = RECT{x, y, x + 1, y + 1};
    rec.color = color & 0xFFFFFF;
    Gdi_Record(std::move(rec));
  }
  PixelWriter w(*dc, color & 0xFFFFFF);
  if (!w.ok) return CLR_INVALID;
  int dx = x + dc->origin.x, dy = y + dc->origin.y;
  for (const RECT& r : w.clips)
    if (dx >= r.left && dx < r.right && dy >= r.top && dy < r.bottom) {
      w.v.PutRaw(dx, dy, w.raw);
      return w.v.Unpack(w.raw);  // the colour the surface could take
    }
  return CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  PixView v;
  if (!dc || !Gdi_DCView(*dc, &v)) return CLR_INVALID;
  int dx = x + dc->origin.x, dy = y + dc->origin.y;
  for (const RECT& r : Gdi_DeviceClips(*dc))
    if (dx >= r.left && dx < r.right && dy >= r.top && dy < r.bottom) return v.Get(dx, dy);
  return CLR_INVALID;
}

// Lines, shapes and fills. One-pixel pens are drawn by our own line walker, which lands exactly on
// the pixels GDI sets (the last point of a line is left out); fills and wide pens are rasterised by
// cairo without antialiasing into a coverage mask that is then painted in the DC's own format.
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

std::shared_ptr<GdiDC> DCOf(HDC h) { return Gdi_Get<GdiDC>(h, GdiKind::DC); }

// The dash of one-pixel dashed pens: 6 pixels on, 3 off; dots 1 on, 1 off.
bool DashOn(int style, int n) {
  if (style == PS_DASH) return (n % 9) < 6;
  if (style == PS_DOT) return (n % 2) == 0;
  return true;
}

struct PixelWriter {
  GdiDC& dc;
  PixView v;
  std::vector<RECT> clips;
  RECT all = {0, 0, 0, 0};  // the union of the clips, in device coordinates
  uint32_t raw = 0;
  bool ok = false;
  explicit PixelWriter(GdiDC& d, COLORREF c) : dc(d) {
    ok = Gdi_DCView(dc, &v);
    if (ok) {
      clips = Gdi_DeviceClips(dc);
      for (const RECT& r : clips) UnionRect(&all, &all, &r);
      raw = v.Pack(c);
    }
  }
  void Put(int x, int y) {  // device coordinates
    for (const RECT& r : clips)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        v.PutRaw(x, y, raw);
        return;
      }
  }
};

// Walks the pixels from a to b, b excluded, as GDI's one-pixel lines do. counter carries the dash
// phase along a polyline. Step k of the walk lands on major = a + k and minor = a + floor((k x
// minor delta + c) / major delta) (c = major delta - 1 - major delta / 2): so only the steps whose
// major coordinate lies inside the clips are walked, and a line from a car to a goal far off the
// screen costs what its visible part costs.
void WalkLine(PixelWriter& w, POINT a, POINT b, int style, int* counter) {
  const int64_t dx = std::abs(int64_t{b.x} - a.x), dy = std::abs(int64_t{b.y} - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  const bool xMajor = dx > dy;
  const int64_t n = std::max(dx, dy);
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int64_t c = major - 1 - major / 2;
  const int phase = *counter;
  // The dash patterns repeat every 9 and 2 steps: the phase is kept modulo 18.
  *counter = static_cast<int>((phase + n % 18) % 18);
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
  if (k0 <= INT32_MAX && minor <= INT32_MAX) {
    const int64_t num = k0 * minor + c;
    off = num / major;
    rem = num % major;
  } else {
    const __int128 num = static_cast<__int128>(k0) * minor + c;
    off = static_cast<int64_t>(num / major);
    rem = static_cast<int64_t>(num % major);
  }
  const int64_t other = xMajor ? a.y : a.x, otherStep = xMajor ? sy : sx;
  const bool solid = style != PS_DASH && style != PS_DOT;
  int dash = static_cast<int>((phase + k0 % 18) % 18);
  for (int64_t k = k0; k < k1; ++k, dash = dash == 17 ? 0 : dash + 1) {
    if (solid || DashOn(style, dash)) {
      const int64_t mj = from + step * k, mn = other + otherStep * off;
      const int64_t x = xMajor ? mj : mn, y = xMajor ? mn : mj;
      const int64_t px = x + w.dc.origin.x, py = y + w.dc.origin.y;
      if (px >= w.all.left && px < w.all.right && py >= w.all.top && py < w.all.bottom)
        w.Put(static_cast<int>(px), static_cast<int>(py));
    }
    rem += minor;
    if (rem >= major) {
      rem -= major;
      ++off;
    }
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
  std::vector<RECT> clips = Gdi_DeviceClips(dc);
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

RECT BoundsOf(const POINT* p, int n, int grow) {
  RECT b = {p[0].x, p[0].y, p[0].x + 1, p[0].y + 1};
  for (int i = 1; i < n; ++i) {
    b.left = std::min(b.left, p[i].x);
    b.top = std::min(b.top, p[i].y);
    b.right = std::max(b.right, p[i].x + 1);
    b.bottom = std::max(b.bottom, p[i].y + 1);
  }
  InflateRect(&b, grow, grow);
  return b;
}

// Strokes the open or closed path with the DC's pen.
void StrokePoints(GdiDC& dc, const POINT* p, int n, bool closed) {
  const GdiPen& pen = *dc.s.pen;
  if (pen.style == PS_NULL || n < 2) return;
  if (pen.width <= 1) {
    PixelWriter w(dc, pen.color);
    if (!w.ok) return;
    int counter = 0;
    for (int i = 0; i + 1 < n; ++i) WalkLine(w, p[i], p[i + 1], pen.style, &counter);
    if (closed) WalkLine(w, p[n - 1], p[0], pen.style, &counter);
    return;
  }
  // Wide pens are solid with round ends and joins, centred on the pixel of each point.
  PaintPath(
      dc, BoundsOf(p, n, pen.width),
      [&](cairo_t* cr) {
        cairo_set_line_width(cr, pen.width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
        for (int i = 1; i < n; ++i) cairo_line_to(cr, p[i].x + 0.5, p[i].y + 0.5);
        if (closed) cairo_close_path(cr);
        cairo_stroke(cr);
      },
      pen.color, nullptr);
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
  int mode = dc->s.fillMode;
  FillWithBrush(*dc, BoundsOf(points, count, 1), [&](cairo_t* cr) {
    cairo_set_fill_rule(cr, mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  StrokePoints(*dc, points, count, true);
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  auto b = Gdi_Get<GdiBrush>(brush, GdiKind::Brush);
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
  for (const RECT& c : Gdi_DeviceClips(*dc)) {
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
      for (const RECT& c : Gdi_DeviceClips(*dc)) {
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

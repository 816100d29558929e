/*
 * Holds an overlay's polylines and icons and paints them over the map each time the engine calls
 * OnRepaint. The overlay owns what is added to it: ClearSpots, which Init and the destructor also
 * run, frees it all. Positions stay in map coordinates and are projected again at each repaint, so
 * moving or scaling the map needs no update here. Polylines go down first at any scale, then icons
 * on top if the scale lies in the range InitIconSpot set.
 */
#include "outside/overlan/overlan.h"

#include <new>

#include "outside/overlan/detail/overlan_hooks.h"

namespace {

// The built-in trace-point mark: a small blue dot with a white rim, readable on any map colour.
void DrawTraceMark(HDC dc, int x, int y) {
  HBRUSH brush = CreateSolidBrush(RGB(0, 64, 255));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  // Ellipse leaves out the right and bottom edges, so -4 and +5 give nine pixels centred on the
  // point: x = 100 covers 96 to 104.
  Ellipse(dc, x - 4, y - 4, x + 5, y + 5);
  // The old objects go back first because GDI does not delete a brush or pen still selected into a
  // device context.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}
// The other built-in icons: a small cross.
void DrawPlainMark(HDC dc, int x, int y) {
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  const POINT a[] = {{x - 4, y - 4}, {x + 5, y + 5}}, b[] = {{x - 4, y + 4}, {x + 5, y - 5}};
  Polyline(dc, a, 2);
  Polyline(dc, b, 2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

int g_overlanFailNew = 0;

CPathSpot* CPathSpot::New() {
  if (g_overlanFailNew) return nullptr;
  return new (std::nothrow) CPathSpot;
}
void CPathSpot::Free(CPathSpot* path) { delete path; }
void CPathSpot::AddPoint(long longitude, long latitude) {
  points_.push_back(POINT{static_cast<LONG>(longitude), static_cast<LONG>(latitude)});
}
void CPathSpot::ClearPoint() { points_.clear(); }
int CPathSpot::GetCount() const { return static_cast<int>(points_.size()); }
long CPathSpot::GetLongitude(int index) const {
  return index >= 0 && index < GetCount() ? points_[static_cast<size_t>(index)].x : 0;
}
long CPathSpot::GetLatitude(int index) const {
  return index >= 0 && index < GetCount() ? points_[static_cast<size_t>(index)].y : 0;
}
// Drops the high byte, which GDI would read as a palette flag: 0x01FF8000 is kept as 0xFF8000.
void CPathSpot::SetColor(COLORREF color) { color_ = color & 0xFFFFFF; }
COLORREF CPathSpot::GetColor() const { return color_; }
void CPathSpot::SetWidth(int width) { width_ = width; }
int CPathSpot::GetWidth() const { return width_; }

CIconSpot::~CIconSpot() = default;
CIconSpot* CIconSpot::New() {
  if (g_overlanFailNew) return nullptr;
  return new (std::nothrow) CIconSpot;
}
void CIconSpot::Free(CIconSpot* icon) { delete icon; }
void CIconSpot::SetLongitude(long longitude) { longitude_ = longitude; }
void CIconSpot::SetLatitude(long latitude) { latitude_ = latitude; }
void CIconSpot::SetIconIndex(int index) { index_ = index; }
// Only the handle is stored and nothing here destroys it, so it must stay valid while the overlay
// can still repaint.
void CIconSpot::SetIcon(HICON icon, int32_t value) {
  icon_ = icon;
  value_ = value;
}

COverlan::COverlan() = default;
COverlan::~COverlan() { ClearSpots(); }

long COverlan::Init() {
  ClearSpots();
  return 0;
}

long COverlan::InitIconSpot(long maxIcons, long minScale, long maxScale) {
  // A limit of at least 1 means a full list is never empty, which AddIconSpot relies on when it
  // removes the front icon.
  maxIcons_ = maxIcons > 0 ? maxIcons : 1;
  minScale_ = minScale;
  maxScale_ = maxScale;
  while (static_cast<long>(icons_.size()) > maxIcons_) {
    delete icons_.front();
    icons_.erase(icons_.begin());
  }
  return 0;
}

long COverlan::AddPathSpot(CPathSpot* path) {
  if (!path) return -1;
  paths_.push_back(path);
  return static_cast<long>(paths_.size()) - 1;
}
int COverlan::GetPathCount() const { return static_cast<int>(paths_.size()); }
CPathSpot* COverlan::GetPathSpot(int index) const {
  return index >= 0 && index < GetPathCount() ? paths_[static_cast<size_t>(index)] : nullptr;
}

long COverlan::AddIconSpot(CIconSpot* icon) {
  if (!icon) return -1;
  // At the limit the oldest icon is freed and the others move down one index. With a limit of 3, a
  // fourth icon again returns 2, and pointers to the freed one are dead.
  if (static_cast<long>(icons_.size()) >= maxIcons_) {
    delete icons_.front();
    icons_.erase(icons_.begin());
  }
  icons_.push_back(icon);
  return static_cast<long>(icons_.size()) - 1;
}
int COverlan::GetIconCount() const { return static_cast<int>(icons_.size()); }
CIconSpot* COverlan::GetIconSpot(int index) const {
  return index >= 0 && index < GetIconCount() ? icons_[static_cast<size_t>(index)] : nullptr;
}

void COverlan::ClearSpots() {
  for (CPathSpot* p : paths_) CPathSpot::Free(p);
  for (CIconSpot* i : icons_) delete i;
  paths_.clear();
  icons_.clear();
}

long COverlan::OnRepaint(void* sender) {
  CVistrel* engine = static_cast<CVistrel*>(sender);
  if (!engine) return 0;
  HDC dc = engine->GetSrcDC();
  if (!dc) return 0;
  RECT rect{0, 0, 0, 0};
  engine->GetRect(&rect);
  // The same size moved to origin 0,0: a rectangle from 100 to 740 becomes 0 to 640.
  RECT surface{0, 0, rect.right - rect.left, rect.bottom - rect.top};
  const long scale = engine->GetRealScale();
  auto place = [&](long longitude, long latitude, POINT* p) {
    long x = 0, y = 0;
    engine->GetViewPoint(&surface, longitude, latitude, scale, &x, &y);
    p->x = static_cast<LONG>(x);
    p->y = static_cast<LONG>(y);
  };

  std::vector<POINT> points;
  for (const CPathSpot* path : paths_) {
    if (path->GetCount() < 2) continue;
    points.resize(static_cast<size_t>(path->GetCount()));
    for (int i = 0; i < path->GetCount(); ++i) place(path->GetLongitude(i), path->GetLatitude(i), &points[static_cast<size_t>(i)]);
    HPEN pen = CreatePen(PS_SOLID, path->GetWidth(), path->GetColor());
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, points.data(), path->GetCount());
    SelectObject(dc, old);
    DeleteObject(pen);
  }

  if (scale < minScale_ || scale > maxScale_) return 0;
  for (const CIconSpot* icon : icons_) {
    POINT p{0, 0};
    place(icon->GetLongitude(), icon->GetLatitude(), &p);
    // The margin keeps icons whose centre is just off the surface but whose edge still shows: at
    // width 640, x = 660 is drawn and 673 skipped.
    if (p.x < -32 || p.y < -32 || p.x > surface.right + 32 || p.y > surface.bottom + 32) continue;
    if (HICON handle = icon->GetIcon()) {
      ICONINFO info{};
      int w = 16, h = 16;
      if (GetIconInfo(handle, &info)) {
        BITMAP bm{};
        if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm)) w = bm.bmWidth, h = bm.bmHeight;
        // GetIconInfo creates new bitmaps for the caller, so without these deletes each repaint
        // would leak two.
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
      }
      // Zero sizes without DI_DEFAULTSIZE draw the icon at its own size; half of it is subtracted
      // to centre it.
      DrawIconEx(dc, p.x - w / 2, p.y - h / 2, handle, 0, 0, 0, nullptr, DI_NORMAL);
    } else if (icon->GetIconIndex() == OVERLAN_TRACE_POINT_ICON) {
      DrawTraceMark(dc, p.x, p.y);
    } else {
      DrawPlainMark(dc, p.x, p.y);
    }
  }
  return 0;
}

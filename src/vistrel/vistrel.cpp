/*
 * Passes the program's calls on to a map canvas and a drag handler, and tells the registered
 * listeners about the outcome. Refresh renews the tiles and goes on to Redraw, which draws, calls
 * OnRedraw and goes on to Repaint, which ends with OnRepaint. A centre set by SetCenter or moved
 * with the mouse is announced through NotifyCentre. canvas_ is the state these calls share and is
 * tested before use: without it they answer the failure code, zero or null, or do nothing.
 * Listeners are kept as bare pointers and must stay alive while registered.
 */
#include "vistrel/vistrel.h"

#include <new>
#include <utility>
#include <vector>

#include "vistrel/canvas.h"
#include "vistrel/drag.h"
#include "vistrel/renderer.h"

namespace {
// The Windows code E_FAIL. Where long has 64 bits the unsigned constant stays positive
// (2147500037), so compare a result with 0 or with this code rather than testing its sign.
constexpr long kFail = static_cast<long>(0x80004005u);
// SetCenter holds the centre within these limits, both ends included; SetLongitude and SetLatitude
// hand their value to the canvas without applying them.
constexpr long kMinLongitude = 112435200, kMaxLongitude = 141926400;
constexpr long kMinLatitude = 12948480, kMaxLatitude = 52224000;

// No exception leaves an exported call: when memory runs out on the way (a tile, a list, a folder
// copy, a host object), the call answers its failure code, or for a call without one does nothing
// more. The view keeps what was done before the failure; the next Refresh starts afresh.
template <class Call>
auto Guarded(decltype(std::declval<Call>()()) failure, Call call) -> decltype(call()) {
  // Only std::bad_alloc becomes the failure value. Its type is taken from what the call returns,
  // not deduced from the argument, so the failure must convert to that type.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return failure;
  }
}
template <class Call>
void Guarded(Call call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
  }
}
}  // namespace

int nVistrel = 0;
int fnVistrel() { return 42; }

long CMapEvent::OnRedraw(void*) { return 0; }
long CMapEvent::OnRepaint(void*) { return 0; }
long CMapEvent::OnCenterPosition(long, long) { return 0; }
long CMapEvent::OnChangedRealScale(long) { return 0; }
long CMapEvent::OnChangedAngle(long) { return 0; }

// Both objects exist or neither does: when the drag handler cannot be allocated the canvas is
// given up too. The mouse calls rely on this, testing canvas_ alone before they use drag_.
CVistrel::CVistrel() {
  try {
    canvas_ = new CMapCanvas(std::make_unique<CTileRenderer>());
    drag_ = new CMapDrag();
  } catch (const std::bad_alloc&) {
    // If the canvas itself could not be allocated, canvas_ is still null here and the delete does
    // nothing.
    delete canvas_;
    canvas_ = nullptr;
  }
}

CVistrel::~CVistrel() {
  delete drag_;
  delete canvas_;
  // Drops the pointers only; the listeners are not owned and are not deleted.
  listeners_.clear();
}

long CVistrel::Create(HDC hdc, long width, long height) {
  if (!canvas_) return kFail;
  return Guarded(kFail, [&] {
    return static_cast<long>(canvas_->Create(hdc, static_cast<int>(width), static_cast<int>(height)));
  });
}

long CVistrel::Destroy() { return canvas_ ? static_cast<long>(canvas_->Destroy()) : kFail; }

long CVistrel::SetEventClass(CMapEvent* listener) {
  // The index is the listener's position, so it holds only until an earlier entry is removed: with
  // listeners 0, 1 and 2, deleting 0 moves the others to 0 and 1.
  const long index = static_cast<long>(listeners_.size());
  try {
    listeners_.push_back(listener);
  } catch (const std::bad_alloc&) {
  }
  return index;
}

void CVistrel::DeleteEventClass(CMapEvent* listener) {
  // Removes the first match only: a listener registered twice is still told once afterwards.
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
    if (*it == listener) {
      listeners_.erase(it);
      return;
    }
}

void CVistrel::DeleteEventClass(long index) {
  if (index >= 0 && index < static_cast<long>(listeners_.size())) listeners_.erase(listeners_.begin() + index);
}

void CVistrel::ClearEventClass() { listeners_.clear(); }

long CVistrel::Refresh() {
  if (!canvas_ || busy_) return kFail;
  // Turns away a Refresh that a listener calls from inside this one, which would otherwise
  // recurse. It is a plain integer, no lock between threads, and does not hold back Redraw or
  // Repaint.
  busy_ = 1;
  const long r = Guarded(kFail, [&] {
    canvas_->RefreshTiles();
    return Redraw();
  });
  // Reached after running out of memory as well, since Guarded returns normally; otherwise later
  // Refresh calls would be refused.
  busy_ = 0;
  return r;
}

long CVistrel::Redraw() {
  if (!canvas_) return kFail;
  return Guarded(kFail, [&] {
    canvas_->DrawMap();
    // A listener may remove itself while being told: walk a copy.
    const std::vector<CMapEvent*> list = listeners_;
    // Listeners hear of the redraw after the map is drawn and before the repaint. The copy holds
    // bare pointers, so a listener may unregister itself but must not destroy another that is
    // still to be told.
    for (CMapEvent* l : list) l->OnRedraw(this);
    return Repaint();
  });
}

long CVistrel::Repaint() {
  if (!canvas_) return kFail;
  return Guarded(kFail, [&] {
    canvas_->Repaint();
    // Copied afresh, so a listener added during OnRedraw already gets the OnRepaint of the same
    // Redraw.
    const std::vector<CMapEvent*> list = listeners_;
    for (CMapEvent* l : list) l->OnRepaint(this);
    return 0L;
  });
}

long CVistrel::Blt(HDC hdc, RECT* rect) {
  return canvas_ ? Guarded(kFail, [&] { return static_cast<long>(canvas_->Blt(hdc, rect)); }) : kFail;
}
void CVistrel::SetCompulsionRedraw() { if (canvas_) canvas_->SetCompulsionRedraw(); }
void CVistrel::SetCompulsionRepaint() { if (canvas_) canvas_->SetCompulsionRepaint(); }
int CVistrel::GetMapRefresh() { return canvas_ ? static_cast<int>(canvas_->GetMapRefresh()) : 0; }
int CVistrel::GetMapRepaint() { return canvas_ ? static_cast<int>(canvas_->GetMapRepaint()) : 0; }
HDC CVistrel::GetMapDC() { return canvas_ ? canvas_->GetMapDC() : nullptr; }
HDC CVistrel::GetSrcDC() { return canvas_ ? canvas_->GetSrcDC() : nullptr; }
void CVistrel::GetRect(RECT* rect) {
  if (canvas_ && rect) *rect = canvas_->GetRect();
}

void CVistrel::SetLongitude(long v) { if (canvas_) canvas_->SetLongitude(static_cast<int32_t>(v)); }
long CVistrel::GetLongitude() { return canvas_ ? canvas_->GetLongitude() : 0; }
void CVistrel::SetLatitude(long v) { if (canvas_) canvas_->SetLatitude(static_cast<int32_t>(v)); }
long CVistrel::GetLatitude() { return canvas_ ? canvas_->GetLatitude() : 0; }

void CVistrel::SetCenter(long longitude, long latitude) {
  // Limits are applied while the values are still long, so the narrowing to 32 bits below cannot
  // change them. Longitude 150000000 becomes 141926400 and latitude 0 becomes 12948480.
  longitude = longitude < kMinLongitude ? kMinLongitude : (longitude > kMaxLongitude ? kMaxLongitude : longitude);
  latitude = latitude < kMinLatitude ? kMinLatitude : (latitude > kMaxLatitude ? kMaxLatitude : latitude);
  if (!canvas_) return;
  // Both setters run before either result is tested, so the latitude is set whatever the longitude
  // call answered; one result of 0 is enough to tell the listeners.
  const int a = canvas_->SetLongitude(static_cast<int32_t>(longitude));
  const int b = canvas_->SetLatitude(static_cast<int32_t>(latitude));
  if (a == 0 || b == 0) NotifyCentre();
}

void CVistrel::NotifyCentre() {
  if (!canvas_) return;
  // Read once before the walk, so the listeners of one round get the same centre even if one of
  // them moves the map while being told.
  const long lon = canvas_->GetLongitude(), lat = canvas_->GetLatitude();
  Guarded([&] {
    const std::vector<CMapEvent*> list = listeners_;
    for (CMapEvent* l : list) l->OnCenterPosition(lon, lat);
  });
}

void CVistrel::SetRealScale(long v) { if (canvas_) canvas_->SetRealScale(static_cast<int32_t>(v)); }
long CVistrel::GetRealScale() { return canvas_ ? canvas_->GetRealScale() : 0; }
void CVistrel::SetAngle(long v) { if (canvas_) canvas_->SetAngle(static_cast<int>(v)); }
long CVistrel::GetAngle() { return canvas_ ? canvas_->GetAngle() : 0; }
void CVistrel::SetFrontWide(long v) { if (canvas_) canvas_->SetFrontWide(static_cast<int>(v)); }
long CVistrel::GetFrontWide() { return canvas_ ? canvas_->GetFrontWide() : 0; }
void CVistrel::SetBlance(long v) { if (canvas_) canvas_->SetBlance(static_cast<int>(v)); }
long CVistrel::GetBlance() { return canvas_ ? canvas_->GetBlance() : 0; }
void CVistrel::SetExtMark(int v) { if (canvas_) canvas_->SetExtMark(v); }
int CVistrel::GetExtMark() { return canvas_ ? canvas_->GetExtMark() : 0; }
void CVistrel::SetLogo(int v) { if (canvas_) canvas_->SetLogo(v); }
int CVistrel::GetLogo() { return canvas_ ? canvas_->GetLogo() : 0; }

void CVistrel::SetLogoVisibility(unsigned short kind, int on) {
  // Kinds have 256 bits; other values of `on` change no bit but still mark the view as the canvas does.
  if (!canvas_ || kind > 255) return;
  // With `on` at 2, for example, no visibility is stored; a redraw is forced, and only while the
  // logo is shown.
  if (on != 0 && on != 1) {
    if (canvas_->logoShown()) canvas_->SetCompulsionRedraw();
    return;
  }
  canvas_->SetLogoVisibility(kind, on);
}
int CVistrel::GetLogoVisibility(unsigned short kind) {
  return canvas_ && kind <= 255 ? canvas_->GetLogoVisibility(kind) : 0;
}

void CVistrel::SetMapFolder(const WCHAR* f) {
  // There is no result to carry a failure, so running out of memory here goes unreported to the
  // caller.
  if (canvas_) Guarded([&] { canvas_->SetMapFolder(f); });
}
const WCHAR* CVistrel::GetMapFolder() { return canvas_ ? canvas_->GetMapFolder() : nullptr; }
void CVistrel::SetLogoMarkFolder(const WCHAR* f) {
  if (canvas_) Guarded([&] { canvas_->SetLogoMarkFolder(f); });
}
const WCHAR* CVistrel::GetLogoMarkFolder() { return canvas_ ? canvas_->GetLogoMarkFolder() : nullptr; }
void CVistrel::SetLogoFolder(const WCHAR* f) {
  if (canvas_) Guarded([&] { canvas_->SetLogoFolder(f); });
}
const WCHAR* CVistrel::GetLogoFolder() { return canvas_ ? canvas_->GetLogoFolder() : nullptr; }

long CVistrel::ImportPalette(const WCHAR* path) {
  return canvas_ ? Guarded(kFail, [&] { return static_cast<long>(canvas_->ImportPalette(path)); }) : kFail;
}
HICON CVistrel::GetLogoIcon(unsigned short code) {
  // The typed null gives Guarded a failure value of the icon's type; the caller sees null both
  // without a canvas and when memory runs out.
  return canvas_ ? Guarded(HICON{nullptr}, [&] { return canvas_->GetLogoIcon(code); }) : nullptr;
}
void CVistrel::ClearLogoIcon() {
  if (canvas_) Guarded([&] { canvas_->ClearLogoIcon(); });
}

long CVistrel::GetMapPoint(RECT* rect, long x, long y, long scale, long* longitude, long* latitude) {
  if (!canvas_ || !rect) return kFail;
  return static_cast<long>(Vistrel_ScreenToMap(*canvas_, *rect, x, y, scale, longitude, latitude));
}

long CVistrel::GetViewPoint(RECT* rect, long longitude, long latitude, long scale, long* x, long* y) {
  if (!canvas_ || !rect) return kFail;
  return static_cast<long>(Vistrel_MapToScreen(*canvas_, *rect, longitude, latitude, scale, x, y));
}

long CVistrel::OnMouseDown(RECT* rect, POINT* point) {
  if (!canvas_ || !rect || !point) return kFail;
  return Guarded(kFail, [&] { return static_cast<long>(drag_->OnMouseDown(*canvas_, *rect, *point)); });
}

long CVistrel::OnMouseMove(RECT* rect, POINT* point) {
  if (!canvas_ || !rect || !point) return kFail;
  const long r =
      Guarded(kFail, [&] { return static_cast<long>(drag_->OnMouseMove(*canvas_, *rect, *point)); });
  // Told after the drag step has returned, so listeners read the centre it left. Any result other
  // than 0, the failure code included, tells nobody.
  if (r == 0) NotifyCentre();
  return r;
}

long CVistrel::OnMouseUp(RECT* rect, POINT* point) {
  if (!canvas_ || !rect || !point) return kFail;
  const long r =
      Guarded(kFail, [&] { return static_cast<long>(drag_->OnMouseUp(*canvas_, *rect, *point)); });
  if (r == 0) NotifyCentre();
  return r;
}

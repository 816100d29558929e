// The objects behind GDI handles and the pixel access shared by the GDI sources. Every public GDI
// function takes Gdi_Lock() first: the animation thread draws while the interface thread does.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wincompat/detail/gdi_surface.h"
#include "wincompat/gdi_record.h"
#include "wincompat/wingdi.h"

std::recursive_mutex& Gdi_Lock();

enum class GdiKind { DC, Bitmap, Pen, Brush, Font, Region, Icon };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiKind kind;
  bool stock = false;
  void* handle = nullptr;
};

enum class PixFmt { P1, P2, P4, P8, R555, R565, R24, R32 };

struct GdiBitmap : GdiObject {
  GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
  int width = 0, height = 0, bpp = 0;
  PixFmt fmt = PixFmt::R565;
  std::vector<uint8_t> own;
  uint8_t* bits = nullptr;
  long stride = 0;  // bytes per row
  bool bottomUp = false;
  bool isDib = false;
  bool monoDDB = false;  // 1-bit device bitmap: blits map its bits through the DCs' colours
  std::vector<RGBQUAD> palette;
  int tag = 0;
};

struct GdiPen : GdiObject {
  GdiPen() : GdiObject(GdiKind::Pen) {}
  int style = PS_SOLID, width = 1;
  COLORREF color = 0;
};

struct GdiBrush : GdiObject {
  GdiBrush() : GdiObject(GdiKind::Brush) {}
  int style = BS_SOLID;
  COLORREF color = 0;
  std::shared_ptr<GdiBitmap> pattern;  // a private copy, as the caller may delete its bitmap
};

struct GdiFontData;
struct GdiFont : GdiObject {
  GdiFont() : GdiObject(GdiKind::Font) {}
  LOGFONTW lf{};
};

struct GdiRegion : GdiObject {
  GdiRegion() : GdiObject(GdiKind::Region) {}
  std::vector<RECT> rects;  // disjoint
};

struct GdiIcon : GdiObject {
  GdiIcon() : GdiObject(GdiKind::Icon) {}
  ICONINFO info{};
  std::shared_ptr<GdiBitmap> mask, color;
  int width = 0, height = 0;
};

struct DcState {
  std::shared_ptr<GdiBitmap> bitmap;
  std::shared_ptr<GdiPen> pen;
  std::shared_ptr<GdiBrush> brush;
  std::shared_ptr<GdiFont> font;
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT align = 0;
  int fillMode = ALTERNATE;
  POINT cur = {0, 0};
  POINT brushOrg = {0, 0};
  bool hasClip = false;
  std::vector<RECT> clip;  // logical coordinates
};

struct GdiDC : GdiObject {
  GdiDC() : GdiObject(GdiKind::DC) {}
  DcState s;
  std::vector<DcState> saved;
  bool external = false;  // draws into a GdiSurface
  bool screen = false;
  GdiSurface surf;
  POINT origin = {0, 0};
  bool hasBounds = false;
  RECT bounds = {0, 0, 0, 0};
};

// Pixel access over a bitmap or a surface: row 0 is the top row.
struct PixView {
  int w = 0, h = 0;
  PixFmt fmt = PixFmt::R565;
  uint8_t* top = nullptr;
  long step = 0;  // may be negative (bottom-up)
  const RGBQUAD* pal = nullptr;
  int palCount = 0;
  bool monoDDB = false;
  uint8_t* Row(int y) const { return top + step * y; }
  COLORREF Get(int x, int y) const;
  void Put(int x, int y, COLORREF c) const;
  uint32_t Raw(int x, int y) const;   // the stored value
  uint32_t Pack(COLORREF c) const;    // c as this format stores it
  COLORREF Unpack(uint32_t raw) const;
  void PutRaw(int x, int y, uint32_t raw) const;
};

template <class T>
std::shared_ptr<T> Gdi_Get(void* h, GdiKind kind);
std::shared_ptr<GdiObject> Gdi_GetAny(void* h);
// The object without taking a share of it, for a caller that holds the GDI lock and deletes no GDI
// object while it uses the pointer (the drawing calls).
GdiObject* Gdi_FindAny(void* h);
template <class T>
T* Gdi_Find(void* h, GdiKind kind) {
  GdiObject* o = Gdi_FindAny(h);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
// The table's entry of h (nullptr when none), under the GDI lock; valid until h is deleted.
const std::shared_ptr<GdiObject>* Gdi_FindEntry(void* h);
void* Gdi_Register(std::shared_ptr<GdiObject> obj);

PixView Gdi_View(const GdiBitmap& b);
bool Gdi_DCView(GdiDC& dc, PixView* v);
// Rectangles in device coordinates: nearly every DC has one clip rectangle, so a few are held in
// place and only longer lists go to the heap (a heap list per drawing call cost as much as drawing a
// short road).
class GdiClipList {
 public:
  // The slots in place are left unset until used (setting all of them cost as much as the rest of
  // a call), and only the used ones are copied.
  GdiClipList() {}
  GdiClipList(const GdiClipList& o) : n_(o.n_), heap_(o.heap_) { CopyLocal(o); }
  GdiClipList(GdiClipList&& o) noexcept : n_(o.n_), heap_(std::move(o.heap_)) { CopyLocal(o); }
  GdiClipList& operator=(const GdiClipList& o) {
    n_ = o.n_;
    heap_ = o.heap_;
    CopyLocal(o);
    return *this;
  }
  GdiClipList& operator=(GdiClipList&& o) noexcept {
    n_ = o.n_;
    heap_ = std::move(o.heap_);
    CopyLocal(o);
    return *this;
  }
  void push_back(const RECT& r) {
    if (n_ < kLocal) {
      local_[n_++] = r;
      return;
    }
    if (n_ == kLocal) heap_.assign(local_, local_ + kLocal);
    heap_.push_back(r);
    ++n_;
  }
  const RECT* begin() const { return n_ <= kLocal ? local_ : heap_.data(); }
  const RECT* end() const { return begin() + n_; }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const RECT& operator[](size_t i) const { return begin()[i]; }

 private:
  static constexpr size_t kLocal = 4;
  void CopyLocal(const GdiClipList& o) { std::copy(o.local_, o.local_ + std::min(o.n_, kLocal), local_); }
  size_t n_ = 0;
  RECT local_[kLocal];
  std::vector<RECT> heap_;  // all of them once there are more than kLocal
};

// The DC's drawable area in surface coordinates: surface bounds, window bounds and clip region.
GdiClipList Gdi_DeviceClips(GdiDC& dc);
// The same, for the view Gdi_DCView gave for dc.
GdiClipList Gdi_DeviceClips(const GdiDC& dc, const PixView& v);
bool Gdi_Intersect(const RECT& a, const RECT& b, RECT* out);

// Fills the device-space rectangle (already clipped by the caller to one clip rect) with the brush.
void Gdi_FillDevice(GdiDC& dc, const PixView& v, const RECT& r, const GdiBrush& brush);
// Paints colour (or, when brush is set, the brush) through an 8-bit coverage mask whose (0, 0) lies
// at device point (ox, oy); coverage >= 128 counts as covered.
void Gdi_PaintMask(GdiDC& dc, const uint8_t* mask, int mw, int mh, long mstride, int ox, int oy,
                   COLORREF color, const GdiBrush* brush);
// Pixels left..right-1 of device row y (already clipped by the caller) set to the stored value raw,
// or, when brush is set, to the brush's pattern there.
void Gdi_FillSpan(const GdiDC& dc, const PixView& v, int y, int left, int right, uint32_t raw, const GdiBrush* brush);

// Recording.
bool Gdi_Recording(HDC hdc);
void Gdi_Record(GdiRecord rec);
void Gdi_RecordState(GdiDC& dc, GdiRecord* rec);  // fills text colour, mode, font and pen

// Text (gdi_text.cpp).
struct GdiTextMetrics {
  int ascent = 0, descent = 0, height = 0, aveWidth = 0, maxWidth = 0;
};
GdiTextMetrics Gdi_FontMetrics(const LOGFONTW& lf);
// Advance of each UTF-16 unit (0 for the second half of a surrogate pair).
std::vector<int> Gdi_Advances(const LOGFONTW& lf, const std::u16string& text);
// Draws text with its cell's top-left at device point (x, y), clipped to the device clips and, when
// set, to clipRect (device coordinates).
void Gdi_DrawTextRun(GdiDC& dc, int x, int y, const std::u16string& text, const std::vector<int>& adv,
                     const RECT* clipRect);
const LOGFONTW& Gdi_DCFont(GdiDC& dc);
// Drops the glyph coverage kept for runs drawn before (the next drawing of each renders it anew).
void Gdi_ForgetTextRuns();
// With false, every run is rendered for its visible part alone and nothing is kept (as a check).
void Gdi_KeepTextRuns(bool keep);

// Wide pens (gdi_draw.cpp): with false, every short stretch of a narrow pen is worked out where it
// lies instead of drawn from the runs kept for its shape (as a check).
void Gdi_KeepStretchShapes(bool keep);

// GDI objects, device contexts, pixel formats, blits, clipping, icons and the call recorder.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "wincompat/detail/gdi_internal.h"

// Draws in software into plain memory: callers hold opaque handles, and a process-wide table turns
// each handle into a shared object. A drawing call takes the lock, finds its device context, views
// the target's pixels through a PixView, cuts the work to the clip rectangles in device
// coordinates and then writes raw pixel values. Blits meet in DoBlit, which picks a row-wise path
// where formats allow and a per-pixel path otherwise. The table, the stock objects, the screen and
// the recorder are shared state under one recursive lock, so that public functions can call each
// other while holding it.
std::recursive_mutex& Gdi_Lock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;  // outlives static destructors
  return *lock;
}

namespace {

// The lock is recursive because locked functions call other locked ones: SelectObject calls
// SelectClipRgn, and MaskBlt without a mask calls BitBlt. A plain mutex would deadlock there.
typedef std::lock_guard<std::recursive_mutex> Guard;

// Owns one reference to each registered object; a DC, a saved DC state or a running call may hold
// more. Erasing an entry therefore ends the handle at once but the object only when its last
// holder lets go. Lookups write to the cache, so even Find needs the GDI lock.
struct ObjectTable {
  std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
  // GDI handles live in their own range so that a file handle is never mistaken for a bitmap.
  uintptr_t next = 0x40000000u;
  // The entries of handles found lately, by handle: a map draws with a few DCs, pens and brushes
  // thousands of times a frame. The map's entries stay where they are until erased (a rehash keeps
  // them), so only Erase forgets one.
  struct Recent {
    // A slot counts as filled only when entry is set, which is why the zero key of an empty slot
    // never matches a lookup of handle 0.
    uintptr_t key = 0;
    const std::shared_ptr<GdiObject>* entry = nullptr;
  };
  // Must stay a power of two, since RecentSlot masks with kRecent - 1 instead of dividing.
  static constexpr size_t kRecent = 64;
  Recent recent[kRecent];
  // Handles are multiples of 4, so the two low bits carry nothing and are shifted away. Handles
  // 0x40000000 and 0x40000004 take slots 0 and 1; 0x40000100 falls on slot 0 again and simply
  // displaces the earlier entry.
  static size_t RecentSlot(uintptr_t key) { return (key >> 2) & (kRecent - 1); }
  // Answers from the cache slot when its key matches, otherwise from the map, and then remembers
  // the entry. A miss is not cached. The returned pointer leads into the map's node, so it holds
  // only until that handle is erased.
  const std::shared_ptr<GdiObject>* Find(uintptr_t key) {
    Recent& r = recent[RecentSlot(key)];
    if (r.entry && r.key == key) return r.entry;
    auto it = objects.find(key);
    if (it == objects.end()) return nullptr;
    r.key = key;
    r.entry = &it->second;
    return r.entry;
  }
  void Erase(uintptr_t key) {
    // The cached pointer has to go before the map node does; left in place, the next Find of this
    // handle would return a pointer to freed memory. A slot that holds another handle is left
    // alone.
    Recent& r = recent[RecentSlot(key)];
    if (r.key == key) r = Recent{};
    objects.erase(key);
  }
};

// Allocated once and never freed, as the lock is, so that handles can still be used or released
// while static objects are being destroyed.
ObjectTable& Table() {
  static ObjectTable* t = new ObjectTable;
  return *t;
}

// With only set to null, every DC is recorded while on is true; otherwise just the DC of that
// handle. The records stay after recording stops, until they are cleared or a new recording
// starts.
struct Recorder {
  bool on = false;
  HDC only = nullptr;
  std::vector<GdiRecord> records;
};
Recorder& Rec() {
  static Recorder* r = new Recorder;
  return *r;
}

constexpr int kScreenW = 480, kScreenH = 272;

// Stands for the display: either a surface attached from outside or, while none is attached, a
// 16-bit buffer of its own. The hook, if set, supplies the DCs of windows.
struct Screen {
  GdiSurface attached;
  std::vector<uint8_t> own;
  GdiSurface Surface() {
    // An attached surface wins as soon as it has pixels. Attaching an empty surface therefore goes
    // back to the own buffer, with whatever was drawn there before.
    if (attached.pixels) return attached;
    // Made at the first request only: 480 x 272 x 2 = 261120 bytes, zeroed, which is black in
    // 5-6-5. It is never resized afterwards, so pointers in surfaces already handed out stay good.
    if (own.empty()) own.assign(static_cast<size_t>(kScreenW) * kScreenH * 2, 0);
    GdiSurface s;
    s.width = kScreenW;
    s.height = kScreenH;
    s.bitsPerPixel = 16;
    s.pixels = own.data();
    s.stride = kScreenW * 2;
    return s;
  }
  GdiWindowDCHook hook = nullptr;
};
Screen& TheScreen() {
  static Screen* s = new Screen;
  return *s;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 = 255
// and 16 becomes 128 | 4 = 132. A shift alone would make white 248. Shifting right by 3 gives the
// five bits back unchanged.
uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for six bits: 63 becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Brightness from 0 to 255; the weights add up to 1000, so white gives exactly 255. Pack compares
// it with 128 to choose between black and white.
int Luma(COLORREF c) { return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000; }

// Makes a zeroed, unregistered bitmap with its own storage, or null for an empty or oversized
// picture or a depth not listed below. The side limit of 16384 keeps the largest size, 16384 x
// 16384 x 4 bytes, at 2^30, within reach of 32-bit arithmetic.
std::shared_ptr<GdiBitmap> NewBitmap(int w, int h, int bpp) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  auto b = std::make_shared<GdiBitmap>();
  b->width = w;
  b->height = h;
  b->bpp = bpp;
  switch (bpp) {
    case 1: b->fmt = PixFmt::P1; break;
    case 2: b->fmt = PixFmt::P2; break;
    case 4: b->fmt = PixFmt::P4; break;
    case 8: b->fmt = PixFmt::P8; break;
    case 16: b->fmt = PixFmt::R565; break;
    case 24: b->fmt = PixFmt::R24; break;
    case 32: b->fmt = PixFmt::R32; break;
    default: return nullptr;
  }
  // Rows are padded to 32 bits: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes. GetObjectW and CreateBitmap convert where callers count 16-bit padding instead.
  b->stride = ((static_cast<long>(w) * bpp + 31) / 32) * 4;
  b->own.assign(static_cast<size_t>(b->stride) * h, 0);
  b->bits = b->own.data();
  if (bpp <= 8) {
    // The palette gets its full 2^bpp entries at once, so a raw index read from the pixels is
    // always in range. All start black, except that a 1-bit bitmap has white for 1.
    b->palette.assign(1u << bpp, RGBQUAD{0, 0, 0, 0});
    if (bpp == 1) b->palette[1] = RGBQUAD{255, 255, 255, 0};
  }
  return b;
}

// Every caller holds the GDI lock; the DC stays in the table until DeleteDC or ReleaseDC, which use
// the pointer no further once they erase it.
GdiDC* DCOf(HDC h) { return Gdi_Find<GdiDC>(h, GdiKind::DC); }

// The bitmap a new memory DC starts with. Being marked as a monochrome device bitmap matters
// beyond its one pixel: CreateCompatibleBitmap looks at it and makes monochrome bitmaps while it
// is selected.
std::shared_ptr<GdiBitmap> DefaultDCBitmap() {
  auto b = NewBitmap(1, 1, 1);
  b->monoDDB = true;
  return b;
}

template <class T>
std::shared_ptr<T> Stock(int index);

// One slot for each stock index, empty until first asked for. There is no range check here;
// GetStockObject admits only 0 to 31 before it comes this way.
std::shared_ptr<GdiObject>& StockSlot(int index) {
  static std::shared_ptr<GdiObject>* slots = new std::shared_ptr<GdiObject>[32];
  return slots[index];
}

// Builds the stock object for an index, keeps it in its slot and returns its new handle. An index
// without a case gives null and leaves the slot empty, so each later request tries again and fails
// the same way.
void* MakeStock(int index) {
  std::shared_ptr<GdiObject> obj;
  auto brush = [](COLORREF c, int style) {
    auto b = std::make_shared<GdiBrush>();
    b->color = c;
    b->style = style;
    return b;
  };
  auto pen = [](COLORREF c, int style) {
    auto p = std::make_shared<GdiPen>();
    p->color = c;
    p->style = style;
    return p;
  };
  switch (index) {
    case WHITE_BRUSH: obj = brush(RGB(255, 255, 255), BS_SOLID); break;
    case LTGRAY_BRUSH: obj = brush(RGB(192, 192, 192), BS_SOLID); break;
    case GRAY_BRUSH: obj = brush(RGB(128, 128, 128), BS_SOLID); break;
    case DKGRAY_BRUSH: obj = brush(RGB(64, 64, 64), BS_SOLID); break;
    case BLACK_BRUSH: obj = brush(RGB(0, 0, 0), BS_SOLID); break;
    case NULL_BRUSH: obj = brush(0, BS_NULL); break;
    case WHITE_PEN: obj = pen(RGB(255, 255, 255), PS_SOLID); break;
    case BLACK_PEN: obj = pen(RGB(0, 0, 0), PS_SOLID); break;
    case NULL_PEN: obj = pen(0, PS_NULL); break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      auto f = std::make_shared<GdiFont>();
      f->lf.lfHeight = -12;
      f->lf.lfCharSet = SHIFTJIS_CHARSET;
      obj = f;
      break;
    }
    default: return nullptr;
  }
  // This mark makes DeleteObject refuse the object, so a program that deletes everything it
  // selected cannot take away a pen that new DCs start with.
  obj->stock = true;
  // The slot and the table share one object, so the handle that Gdi_Register stores in it is also
  // what GetStockObject later reads through the slot.
  StockSlot(index) = obj;
  return Gdi_Register(obj);
}

// Gives a DC its starting pen, brush and font. SelectObject and GetCurrentObject read these three
// without a null check, so this must run before a DC is registered; selection later replaces them
// with found objects only and keeps them set.
void InitDC(GdiDC& dc) {
  dc.s.pen = Gdi_Get<GdiPen>(GetStockObject(BLACK_PEN), GdiKind::Pen);
  dc.s.brush = Gdi_Get<GdiBrush>(GetStockObject(WHITE_BRUSH), GdiKind::Brush);
  dc.s.font = Gdi_Get<GdiFont>(GetStockObject(SYSTEM_FONT), GdiKind::Font);
}

// Makes a DC that draws straight into memory owned by someone else; the pixels must outlive the
// DC. Origin is added to logical coordinates to reach device ones, while bounds are already device
// coordinates. Returns null for a surface that the pixel code could not address.
HDC NewSurfaceDC(const GdiSurface& s, POINT origin, const RECT* bounds, bool screen) {
  if (!s.pixels || s.width <= 0 || s.height <= 0) return nullptr;
  if (s.bitsPerPixel != 16 && s.bitsPerPixel != 24 && s.bitsPerPixel != 32) return nullptr;
  // A row must hold all its pixels: 480 pixels of 16 bits need a stride of at least 960. Bottom-up
  // surfaces with a negative stride fail here too.
  if (s.stride < static_cast<long>(s.width) * (s.bitsPerPixel / 8)) return nullptr;
  auto dc = std::make_shared<GdiDC>();
  // Marks the DC as bound to its surface: SelectObject then refuses bitmaps for it, and ReleaseDC
  // accepts it.
  dc->external = true;
  dc->screen = screen;
  dc->surf = s;
  dc->origin = origin;
  if (bounds) {
    dc->hasBounds = true;
    dc->bounds = *bounds;
  }
  InitDC(*dc);
  return static_cast<HDC>(Gdi_Register(dc));
}

// Ternary raster operation on 24-bit colour values: bit (p<<2 | s<<1 | d) of the rop's index byte.
uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  switch (rop) {
    case SRCCOPY: return s;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case SRCINVERT: return s ^ d;
    case PATCOPY: return p;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    case DSTINVERT: return ~d & 0xFFFFFF;
    default: break;
  }
  // The general case adds up the truth table. For index 0x88, bits 3 and 7 are set: bit 3 gives ~p
  // & s & d, bit 7 gives p & s & d, and together they are s & d, just as SRCAND above.
  uint32_t index = (rop >> 16) & 0xFF;
  uint32_t out = 0;
  for (int m = 0; m < 8; ++m) {
    if (!(index & (1u << m))) continue;
    uint32_t pm = (m & 4) ? p : ~p, sm = (m & 2) ? s : ~s, dm = (m & 1) ? d : ~d;
    out |= pm & sm & dm;
  }
  // The complements above set the high byte as well; the mask keeps the result a 24-bit colour.
  return out & 0xFFFFFF;
}

// A source matters if the result differs between s = 0 and s = 1. Those cases lie two bits apart
// in the index, so the halves are compared after a shift by 2. SRCCOPY, 0xCC: 0x33 against 0, so
// it does. PATCOPY, 0xF0: 0x30 against 0x30, so it does not.
bool RopUsesSource(DWORD rop) {
  uint32_t i = (rop >> 16) & 0xFF;
  return ((i >> 2) & 0x33) != (i & 0x33);
}
// The same test for the pattern, whose two cases lie four bits apart: PATCOPY, 0xF0, compares 15
// with 0 and needs the brush; SRCCOPY, 0xCC, compares 12 with 12 and does not.
bool RopUsesPattern(DWORD rop) {
  uint32_t i = (rop >> 16) & 0xFF;
  return ((i >> 4) & 0x0F) != (i & 0x0F);
}

// The brush's colour at a point in logical coordinates. Callers subtract the DC origin first, so
// that a pattern moves along with the DC's origin and not with the surface.
COLORREF BrushColorAt(const GdiDC& dc, const GdiBrush* brush, int x, int y) {
  if (!brush) return 0;
  if (brush->style == BS_PATTERN && brush->pattern) {
    PixView pv = Gdi_View(*brush->pattern);
    // The remainder is taken twice because it is negative left of the brush origin: for x = -1 and
    // a width of 8, -1 % 8 is -1, plus 8 is 7, the last column of the tile, which is the right
    // neighbour for column 0.
    int px = ((x - dc.s.brushOrg.x) % pv.w + pv.w) % pv.w;
    int py = ((y - dc.s.brushOrg.y) % pv.h + pv.h) % pv.h;
    // A monochrome pattern takes its colours from the DC at the time of painting, so one brush
    // paints differently after SetTextColor or SetBkColor.
    if (brush->pattern->monoDDB) return (pv.Raw(px, py) ? dc.s.bk : dc.s.text);
    return pv.Get(px, py);
  }
  return brush->color;
}

// The source's colour at (x, y) as it lands on the destination: monochrome device bitmaps take the
// destination's text colour for 0 and its background colour for 1.
COLORREF SourceColor(const PixView& sv, int x, int y, const GdiDC& dst) {
  if (sv.monoDDB) return sv.Raw(x, y) ? dst.s.bk : dst.s.text;
  return sv.Get(x, y);
}

// One row of colour pixels from format S onto format D, each as the per-pixel path gives it: the
// source's colour (Unpack of its raw value), for SRCAND, SRCPAINT and SRCINVERT combined with the
// destination's colour bit by bit, then Pack and PutRaw; the formats and the operation are decided
// once for the row. With keyed, source pixels whose raw value is key are left out (the colour key
// of TransparentImage).
enum class RowOp { Copy, And, Or, Xor };
// Reads one pixel's raw value, lowest byte first. For the 32-bit format the fourth byte is left
// out, so a stray value there cannot upset a comparison with the colour key, which Pack makes
// without it.
template <PixFmt S>
uint32_t RawAt(const uint8_t* p) {
  if constexpr (S == PixFmt::R565 || S == PixFmt::R555) return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
  else return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
template <PixFmt S>
constexpr int BytesOf() {
  return S == PixFmt::R565 || S == PixFmt::R555 ? 2 : S == PixFmt::R24 ? 3 : 4;
}
template <PixFmt F>
void UnpackRaw(uint32_t v, uint32_t* r, uint32_t* g, uint32_t* b) {
  if constexpr (F == PixFmt::R565) {
    *r = Widen5((v >> 11) & 31), *g = Widen6((v >> 5) & 63), *b = Widen5(v & 31);
  } else if constexpr (F == PixFmt::R555) {
    *r = Widen5((v >> 10) & 31), *g = Widen5((v >> 5) & 31), *b = Widen5(v & 31);
  } else {
    *r = (v >> 16) & 255, *g = (v >> 8) & 255, *b = v & 255;
  }
}
// The converter proper, one instance for each pair of formats and operation, so that the loop
// holds no choice but the key. Both pointers step by their own format's pixel size. It trusts n:
// callers have already cut the row to source and destination.
template <PixFmt S, PixFmt D, RowOp Op>
void ConvertRowAs(const uint8_t* in, uint8_t* out, int n, bool keyed, uint32_t key) {
  for (int i = 0; i < n; ++i, in += BytesOf<S>(), out += BytesOf<D>()) {
    const uint32_t v = RawAt<S>(in);
    // Compared before any conversion, on the source's own raw value. A skipped pixel leaves the
    // destination's bytes as they are, whatever the operation.
    if (keyed && v == key) continue;
    uint32_t r, g, b;
    UnpackRaw<S>(v, &r, &g, &b);
    if constexpr (Op != RowOp::Copy) {
      uint32_t dr, dg, db;
      // The destination is widened to 8 bits a channel as well, so that operands of different
      // formats meet at the same scale.
      UnpackRaw<D>(RawAt<D>(out), &dr, &dg, &db);
      if constexpr (Op == RowOp::And) r &= dr, g &= dg, b &= db;
      else if constexpr (Op == RowOp::Or) r |= dr, g |= dg, b |= db;
      else r ^= dr, g ^= dg, b ^= db;
    }
    // Narrowing drops the low bits, exactly as PixView::Pack does. Both must stay alike, or a
    // picture would change colour slightly depending on which path of DoBlit drew it.
    if constexpr (D == PixFmt::R565 || D == PixFmt::R555) {
      const uint32_t w = D == PixFmt::R565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                           : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      out[0] = static_cast<uint8_t>(w & 255);
      out[1] = static_cast<uint8_t>(w >> 8);
    } else {
      out[0] = static_cast<uint8_t>(b);
      out[1] = static_cast<uint8_t>(g);
      out[2] = static_cast<uint8_t>(r);
      // PutRaw writes this byte as 0 too, so equal drawings give equal memory by either path.
      if constexpr (D == PixFmt::R32) out[3] = 0;
    }
  }
}
// Turns the run-time operation into a template argument, once for a row. ConvertRowFrom and
// ConvertRow do the same for the destination and source formats.
template <PixFmt S, PixFmt D>
void ConvertRowOp(RowOp op, const uint8_t* in, uint8_t* out, int n, bool keyed, uint32_t key) {
  switch (op) {
    case RowOp::Copy: return ConvertRowAs<S, D, RowOp::Copy>(in, out, n, keyed, key);
    case RowOp::And: return ConvertRowAs<S, D, RowOp::And>(in, out, n, keyed, key);
    case RowOp::Or: return ConvertRowAs<S, D, RowOp::Or>(in, out, n, keyed, key);
    default: return ConvertRowAs<S, D, RowOp::Xor>(in, out, n, keyed, key);
  }
}
// The default stands for the 32-bit format, so a palette format must not get here: it would be
// written at four bytes a pixel. DoBlit checks the formats before it calls ConvertRow.
template <PixFmt S>
void ConvertRowFrom(PixFmt d, RowOp op, const uint8_t* in, uint8_t* out, int n, bool keyed, uint32_t key) {
  switch (d) {
    case PixFmt::R565: return ConvertRowOp<S, PixFmt::R565>(op, in, out, n, keyed, key);
    case PixFmt::R555: return ConvertRowOp<S, PixFmt::R555>(op, in, out, n, keyed, key);
    case PixFmt::R24: return ConvertRowOp<S, PixFmt::R24>(op, in, out, n, keyed, key);
    default: return ConvertRowOp<S, PixFmt::R32>(op, in, out, n, keyed, key);
  }
}
void ConvertRow(PixFmt s, PixFmt d, RowOp op, const uint8_t* in, uint8_t* out, int n, bool keyed, uint32_t key) {
  // Between rows of one 5-6-5 or 24-bit format an AND, OR or XOR of the colours is that of the raw
  // bits: each channel widens by repeating its top bits, and narrowing keeps only those again.
  if (s == d && (s == PixFmt::R565 || s == PixFmt::R24) && !keyed && op != RowOp::Copy) {
    // Only these two formats qualify, because all their bits are colour. In 5-5-5 the spare top
    // bit and in 32-bit pixels the fourth byte would be combined as well, whereas the converting
    // path writes them as 0.
    const size_t bytes = static_cast<size_t>(n) * (s == PixFmt::R565 ? 2 : 3);
    if (op == RowOp::And)
      for (size_t i = 0; i < bytes; ++i) out[i] &= in[i];
    else if (op == RowOp::Or)
      for (size_t i = 0; i < bytes; ++i) out[i] |= in[i];
    else
      for (size_t i = 0; i < bytes; ++i) out[i] ^= in[i];
    return;
  }
  switch (s) {
    case PixFmt::R565: return ConvertRowFrom<PixFmt::R565>(d, op, in, out, n, keyed, key);
    case PixFmt::R555: return ConvertRowFrom<PixFmt::R555>(d, op, in, out, n, keyed, key);
    case PixFmt::R24: return ConvertRowFrom<PixFmt::R24>(d, op, in, out, n, keyed, key);
    default: return ConvertRowFrom<PixFmt::R32>(d, op, in, out, n, keyed, key);
  }
}
// The run-time twin of BytesOf, for colour formats only: a palette format would get 4.
int ColourBytes(PixFmt f) { return f == PixFmt::R565 || f == PixFmt::R555 ? 2 : f == PixFmt::R24 ? 3 : 4; }

// The bits of a palette format's index, 0 for the colour formats.
int PaletteBits(PixFmt f) {
  return f == PixFmt::P1 ? 1 : f == PixFmt::P2 ? 2 : f == PixFmt::P4 ? 4 : f == PixFmt::P8 ? 8 : 0;
}
// The row of 32-bit colours a palette source is looked up into, kept from one row and one blit to
// the next; every caller holds the GDI lock.
std::vector<uint32_t>& StagedRow() {
  static std::vector<uint32_t> row;
  return row;
}

// What DoBlit needs beyond the two views. The destination is logical and DoBlit adds its origin;
// the source is in the view's own pixels, so callers add a source DC's origin themselves. The key
// must be packed in the source's format. The mask fields and backRop count only when mask is set.
struct BlitArgs {
  int x, y, w, h;     // destination, logical
  int sx, sy, sw, sh; // source, in source view rows (top = 0)
  DWORD rop;
  bool keyed = false;
  uint32_t keyRaw = 0;
  const PixView* mask = nullptr;  // MaskBlt: bit 1 uses the foreground rop
  int mx = 0, my = 0;
  DWORD backRop = 0;
};

// Copies or combines a rectangle within each clip rectangle in turn, by the first path that fits:
// equal formats by memmove, colour formats by row conversion, palette sources through a staged
// row, the rest pixel by pixel. All must give the same pixels; the earlier ones are only faster.
// Fails only if the destination has no pixels to view, while an empty size counts as done.
bool DoBlit(GdiDC& dst, const PixView* src, const GdiDC* srcDC, const BlitArgs& a) {
  PixView dv;
  if (!Gdi_DCView(dst, &dv)) return false;
  if (a.w <= 0 || a.h <= 0) return true;
  if (src && (a.sw <= 0 || a.sh <= 0)) return true;
  int ox = dst.origin.x, oy = dst.origin.y;
  // Target is the whole rectangle in device coordinates, before clipping. Source positions are
  // always counted from its corner and not from the clipped part, so a redraw of a small clip area
  // shows the same pixels as a full one.
  RECT target = {a.x + ox, a.y + oy, a.x + ox + a.w, a.y + oy + a.h};
  const GdiBrush* brush = dst.s.brush.get();
  // Different sizes rule out the row paths, which move one source pixel to one destination pixel.
  bool stretch = src && (a.sw != a.w || a.sh != a.h);
  for (const RECT& c : Gdi_DeviceClips(dst, dv)) {
    RECT r;
    if (!Gdi_Intersect(target, c, &r)) continue;
    // The plain copy between equal formats is the common case of every screen and the map.
    if (src && !stretch && !a.keyed && !a.mask && a.rop == SRCCOPY && src->fmt == dv.fmt && !src->monoDDB &&
        (dv.fmt == PixFmt::R565 || dv.fmt == PixFmt::R24 || dv.fmt == PixFmt::R32)) {
      int bytes = dv.fmt == PixFmt::R565 ? 2 : dv.fmt == PixFmt::R24 ? 3 : 4;
      for (int y = r.top; y < r.bottom; ++y) {
        int sy = a.sy + (y - target.top), sx = a.sx + (r.left - target.left);
        int x0 = r.left, n = r.right - r.left;
        // Rows outside the source are skipped, and the destination keeps what it had there.
        if (sy < 0 || sy >= src->h) continue;
        // Columns left of the source are cut off: with sx = -3, x0 = 20 and n = 10, the copy
        // starts at destination column 23 with 7 pixels from source column 0.
        if (sx < 0) { x0 -= sx; n += sx; sx = 0; }
        if (sx + n > src->w) n = src->w - sx;
        if (n <= 0) continue;
        // Source and destination may be the same bitmap, as when a picture is shifted sideways;
        // memmove copes with a row that overlaps itself, which memcpy does not.
        std::memmove(dv.Row(y) + x0 * bytes, src->Row(sy) + sx * bytes, static_cast<size_t>(n) * bytes);
      }
      continue;
    }
    // A plain copy between two colour formats (the 16-bit map into a 32-bit picture): each pixel
    // converted as the general path converts it, without the raster operation around it.
    auto colour = [](PixFmt f) {
      return f == PixFmt::R565 || f == PixFmt::R555 || f == PixFmt::R24 || f == PixFmt::R32;
    };
    // So are a colour-keyed copy (the panels' marks and icons), in equal formats too, and the
    // source-and-destination operations (the sign board laid over the map with SRCAND).
    const bool rowOp = a.rop == SRCCOPY || a.rop == SRCAND || a.rop == SRCPAINT || a.rop == SRCINVERT;
    const RowOp op = a.rop == SRCAND ? RowOp::And : a.rop == SRCPAINT ? RowOp::Or : a.rop == SRCINVERT ? RowOp::Xor
                                                                                                       : RowOp::Copy;
    if (src && !stretch && !a.mask && rowOp && colour(src->fmt) && colour(dv.fmt) && !src->monoDDB &&
        !dv.monoDDB) {
      const int sb = ColourBytes(src->fmt), db = ColourBytes(dv.fmt);
      for (int y = r.top; y < r.bottom; ++y) {
        const int sy = a.sy + (y - target.top);
        if (sy < 0 || sy >= src->h) continue;
        int x0 = r.left, x1 = r.right;
        // target.left - a.sx is the destination column on which source column 0 lands. With the
        // target at 100 and sx = -5 that is 105, so nothing is drawn left of it; the next line
        // bounds the right end in the same way.
        x0 = std::max(x0, target.left - a.sx);
        x1 = std::min(x1, target.left - a.sx + src->w);
        if (x1 <= x0) continue;
        ConvertRow(src->fmt, dv.fmt, op, src->Row(sy) + static_cast<size_t>(sb) * (a.sx + (x0 - target.left)),
                   dv.Row(y) + static_cast<size_t>(db) * x0, x1 - x0, a.keyed, a.keyRaw);
      }
      continue;
    }
    // A palette source (the 1-bit masks of the map's marks and plates, laid on with SRCAND): each
    // row's colours are looked up into a 32-bit row, which then goes on as a colour row does. The
    // per-pixel path below found the format and the palette colour again for every pixel.
    const int paletteBits = src ? PaletteBits(src->fmt) : 0;
    // Colour-keyed copies stay out: their key is a palette index, and after the lookup the staged
    // row holds colours, which no longer tell two entries of equal colour apart.
    if (paletteBits && !stretch && !a.mask && !a.keyed && rowOp && colour(dv.fmt) && !src->monoDDB &&
        !dv.monoDDB) {
      const int db = ColourBytes(dv.fmt);
      uint32_t colours[256];
      // One lookup for each possible index, at most 256. Raw masks its result to the format's
      // bits, so the table below is never read past the entries filled here.
      for (uint32_t i = 0; i < (1u << paletteBits); ++i) colours[i] = src->Unpack(i);
      std::vector<uint32_t>& staged = StagedRow();
      for (int y = r.top; y < r.bottom; ++y) {
        const int sy = a.sy + (y - target.top);
        if (sy < 0 || sy >= src->h) continue;
        const int x0 = std::max<int>(r.left, target.left - a.sx);
        const int x1 = std::min<int>(r.right, target.left - a.sx + src->w);
        if (x1 <= x0) continue;
        // Here n is the clipped width, and first the source column that belongs to x0.
        const int n = x1 - x0, first = a.sx + (x0 - target.left);
        if (staged.size() < static_cast<size_t>(n)) staged.resize(static_cast<size_t>(n));
        // A COLORREF's bytes are red, green, blue; a 32-bit pixel's are blue, green, red.
        for (int i = 0; i < n; ++i) {
          const uint32_t c = colours[src->Raw(first + i, sy)];
          // Pure red, COLORREF 0x0000FF, turns into 0xFF0000, whose bytes in memory are blue 0,
          // green 0, red 255 on a little-endian machine, the layout ConvertRow reads as a 32-bit
          // pixel.
          staged[static_cast<size_t>(i)] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
        // The key is off, and the source counts as a colour format now, so all four operations
        // work as for a colour source.
        ConvertRow(PixFmt::R32, dv.fmt, op, reinterpret_cast<const uint8_t*>(staged.data()),
                   dv.Row(y) + static_cast<size_t>(db) * x0, n, false, 0);
      }
      continue;
    }
    for (int y = r.top; y < r.bottom; ++y) {
      int dy = y - target.top;
      // Stretching takes the nearest source row at or before the exact place: from 2 rows to 4,
      // rows 0, 1, 2, 3 read 0, 0, 1, 1. The product is formed in 64 bits because it can exceed an
      // int for large sizes.
      int sy = src ? a.sy + (stretch ? static_cast<int>((static_cast<long long>(dy) * a.sh) / a.h) : dy) : 0;
      if (src && (sy < 0 || sy >= src->h)) continue;
      for (int x = r.left; x < r.right; ++x) {
        int dx = x - target.left;
        int sx = src ? a.sx + (stretch ? static_cast<int>((static_cast<long long>(dx) * a.sw) / a.w) : dx) : 0;
        if (src && (sx < 0 || sx >= src->w)) continue;
        // The key is tested on the raw value, before the colour is looked up, so all source pixels
        // that store the same value are transparent together.
        if (a.keyed && src->Raw(sx, sy) == a.keyRaw) continue;
        DWORD rop = a.rop;
        if (a.mask) {
          int mx = a.mx + dx, my = a.my + dy;
          // Places outside the mask bitmap count as background, so a mask smaller than the blit
          // still gives a defined result.
          bool fore = mx >= 0 && my >= 0 && mx < a.mask->w && my < a.mask->h && a.mask->Raw(mx, my);
          if (!fore) rop = a.backRop;
        }
        // This operation returns the destination itself, so reading and writing back can be left
        // out for each background pixel of a masked blit.
        if (rop == 0x00AA0029u) continue;  // destination unchanged
        uint32_t s = src ? SourceColor(*src, sx, sy, dst) : 0;
        // Colour to monochrome: source pixels in the source DC's background colour turn white, all
        // others black. This is how a mask is made from a picture. Without a source DC, as for DIB
        // bits, there is no such colour, and Pack decides by brightness instead.
        if (src && dv.monoDDB && srcDC && !src->monoDDB) s = (s == (srcDC->s.bk & 0xFFFFFF)) ? 0xFFFFFF : 0;
        // The pattern is looked up only if the operation uses it, and in logical coordinates,
        // hence without the origin.
        uint32_t p = RopUsesPattern(rop) ? BrushColorAt(dst, brush, x - ox, y - oy) : 0;
        // The two plain copies never look at the destination, so its read is spared.
        uint32_t d = (rop == SRCCOPY || rop == PATCOPY) ? 0 : dv.Get(x, y);
        dv.Put(x, y, Rop3(rop, p, s, d));
      }
    }
  }
  return true;
}

// Resolves a source handle to a DC and a view of its pixels. The caller's shared pointer keeps the
// DC, and with it the viewed bitmap, alive for the length of the blit.
bool SourceView(HDC src, std::shared_ptr<GdiDC>* sdc, PixView* sv) {
  *sdc = Gdi_Get<GdiDC>(src, GdiKind::DC);
  if (!*sdc) return false;
  return Gdi_DCView(**sdc, sv);
}

// Notes a blit as it was asked for, in logical coordinates and before clipping, so that a blit
// which ends up drawing nothing is still in the list. The cost is one test when recording is off.
void RecordBlit(GdiDC& dst, HDC hdst, GdiOp op, const RECT& d, const RECT& s, GdiDC* sdc, DWORD rop,
                COLORREF key) {
  if (!Gdi_Recording(hdst)) return;
  GdiRecord rec;
  rec.op = op;
  rec.hdc = hdst;
  rec.dst = d;
  rec.src = s;
  // Only a memory DC has a bitmap to name; for a surface DC the record's source fields keep their
  // defaults.
  if (sdc && sdc->s.bitmap && !sdc->external) {
    rec.srcBitmap = static_cast<HBITMAP>(sdc->s.bitmap->handle);
    rec.srcTag = sdc->s.bitmap->tag;
  }
  rec.rop = rop;
  rec.color = key;
  (void)dst;
  Gdi_Record(std::move(rec));
}

// A bitmap view over caller-owned DIB bits (StretchDIBits); false when the header is not usable.
bool DibView(const void* bits, const BITMAPINFO* info, PixView* v, std::vector<RGBQUAD>* pal) {
  if (!bits || !info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int bpp = h.biBitCount;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 16384 || h.biHeight > 16384 || h.biHeight < -16384)
    return false;
  // Safe to negate because the range test above has already turned away heights below -16384; the
  // smallest int has no positive counterpart.
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  long stride = ((static_cast<long>(h.biWidth) * bpp + 31) / 32) * 4;
  v->w = h.biWidth;
  v->h = height;
  switch (bpp) {
    case 1: v->fmt = PixFmt::P1; break;
    case 2: v->fmt = PixFmt::P2; break;
    case 4: v->fmt = PixFmt::P4; break;
    case 8: v->fmt = PixFmt::P8; break;
    case 16: {
      v->fmt = PixFmt::R555;
      if (h.biCompression == BI_BITFIELDS) {
        const DWORD* masks = reinterpret_cast<const DWORD*>(info->bmiColors);
        if (masks[1] == 0x07E0) v->fmt = PixFmt::R565;
      }
      break;
    }
    case 24: v->fmt = PixFmt::R24; break;
    case 32: v->fmt = PixFmt::R32; break;
    default: return false;
  }
  uint8_t* base = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
  if (h.biHeight > 0) {
    // Bottom-up rows are stored last row first. Top points to the final row in memory and the step
    // is negative, so row 0 is the upper edge for the code that draws. With 3 rows of 8 bytes, row
    // 0 is at offset 16 and row 2 at offset 0.
    v->top = base + stride * (height - 1);
    v->step = -stride;
  } else {
    v->top = base;
    v->step = stride;
  }
  if (bpp <= 8) {
    // A used count of 0, or one too large for the depth, means the full table. With 4 bits and 10
    // colours used, 10 are read and the other 6 become black, so each index has an entry.
    unsigned n = h.biClrUsed && h.biClrUsed < (1u << bpp) ? h.biClrUsed : (1u << bpp);
    pal->assign(info->bmiColors, info->bmiColors + n);
    pal->resize(1u << bpp, RGBQUAD{0, 0, 0, 0});
    // Taken after the resize, which may move the entries to new memory.
    v->pal = pal->data();
    v->palCount = static_cast<int>(pal->size());
  }
  return true;
}

// A deep copy. The copy constructor takes over the bits pointer as it stands, still leading to the
// source's pixels, so it has to be set anew to the copy's own storage. The handle is cleared
// because the copy is not in the table.
std::shared_ptr<GdiBitmap> CopyBitmap(const GdiBitmap& b) {
  auto c = std::make_shared<GdiBitmap>(b);
  c->handle = nullptr;
  c->own.assign(b.bits, b.bits + static_cast<size_t>(b.stride) * b.height);
  c->bits = c->own.data();
  return c;
}

// Builds an empty bitmap in the shape a DIB header describes, colour table included but without
// pixels. On failure out is left untouched. The table or masks must follow the header directly,
// where bmiColors begins.
bool ParseDibHeader(const BITMAPINFO* info, std::shared_ptr<GdiBitmap>* out) {
  if (!info || info->bmiHeader.biSize < 40) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biHeight == 0 || h.biHeight < -16384 || h.biHeight > 16384) return false;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Comes before the colour table is read: NewBitmap turns away depths it does not know, so below
  // the palette has exactly 1 << biBitCount entries and the copied count cannot exceed it.
  auto b = NewBitmap(h.biWidth, height, h.biBitCount);
  if (!b) return false;
  b->isDib = true;
  b->bottomUp = h.biHeight > 0;
  if (h.biBitCount == 16) {
    b->fmt = PixFmt::R555;
    if (h.biCompression == BI_BITFIELDS) {
      const DWORD* masks = reinterpret_cast<const DWORD*>(info->bmiColors);
      // Masks that are neither 5-6-5 nor 5-5-5 are refused, since PixView knows no other 16-bit
      // layout and would show wrong colours.
      if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) b->fmt = PixFmt::R565;
      else if (!(masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)) return false;
    }
  }
  if (h.biBitCount <= 8) {
    unsigned n = h.biClrUsed && h.biClrUsed < (1u << h.biBitCount) ? h.biClrUsed : (1u << h.biBitCount);
    for (unsigned i = 0; i < n; ++i) b->palette[i] = info->bmiColors[i];
  }
  *out = b;
  return true;
}

}  // namespace

// ---- object table ----

void* Gdi_Register(std::shared_ptr<GdiObject> obj) {
  Guard g(Gdi_Lock());
  ObjectTable& t = Table();
  // Counts upwards in steps of 4 and starts over at 0x40000000 before the range ends, stepping
  // over handles in use. A number just freed is not given out again at once, so a stale handle
  // usually finds nothing instead of a newer object.
  uintptr_t v = t.next;
  while (t.objects.count(v)) v += 4;
  t.next = v + 4;
  if (t.next >= 0x7FFFFFF0u) t.next = 0x40000000u;
  // Stored in the object as well, because SelectObject and GetCurrentObject have only the selected
  // object and must return its handle. It is set before the pointer is moved into the table.
  obj->handle = reinterpret_cast<void*>(v);
  t.objects.emplace(v, std::move(obj));
  return reinterpret_cast<void*>(v);
}

// Returns a share, so the object outlives a DeleteObject that happens while the caller still uses
// it. Gdi_FindAny and Gdi_FindEntry avoid the cost of a share and give no such hold.
std::shared_ptr<GdiObject> Gdi_GetAny(void* h) {
  Guard g(Gdi_Lock());
  const std::shared_ptr<GdiObject>* e = Table().Find(reinterpret_cast<uintptr_t>(h));
  return e ? *e : nullptr;
}

// Takes no lock and no share: the caller must hold the GDI lock for the call and for as long as it
// uses the pointer.
GdiObject* Gdi_FindAny(void* h) {
  const std::shared_ptr<GdiObject>* e = Table().Find(reinterpret_cast<uintptr_t>(h));
  return e ? e->get() : nullptr;
}

// Points at the table's own reference, so that a caller such as SelectObject copies it only if it
// keeps the object. The same conditions hold as for Gdi_FindAny, and erasing the handle makes the
// pointer invalid.
const std::shared_ptr<GdiObject>* Gdi_FindEntry(void* h) { return Table().Find(reinterpret_cast<uintptr_t>(h)); }

template <class T>
std::shared_ptr<T> Gdi_Get(void* h, GdiKind kind) {
  Guard g(Gdi_Lock());
  const std::shared_ptr<GdiObject>* e = Gdi_FindEntry(h);
  // The kind is the only type check there is; the cast below relies on it. A pen passed where a
  // bitmap is wanted gives null here, which callers treat like an unknown handle.
  if (!e || (*e)->kind != kind) return nullptr;
  return std::shared_ptr<T>(*e, static_cast<T*>(e->get()));
}
// The template's body is in this file alone, so other files can link only against the types
// instantiated here. A new kind of object needs its own line.
template std::shared_ptr<GdiDC> Gdi_Get<GdiDC>(void*, GdiKind);
template std::shared_ptr<GdiBitmap> Gdi_Get<GdiBitmap>(void*, GdiKind);
template std::shared_ptr<GdiPen> Gdi_Get<GdiPen>(void*, GdiKind);
template std::shared_ptr<GdiBrush> Gdi_Get<GdiBrush>(void*, GdiKind);
template std::shared_ptr<GdiFont> Gdi_Get<GdiFont>(void*, GdiKind);
template std::shared_ptr<GdiRegion> Gdi_Get<GdiRegion>(void*, GdiKind);
template std::shared_ptr<GdiIcon> Gdi_Get<GdiIcon>(void*, GdiKind);

// ---- pixels ----

uint32_t PixView::Pack(COLORREF c) const {
  uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (fmt) {
    case PixFmt::R565: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PixFmt::R555: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixFmt::R24:
    case PixFmt::R32: return (r << 16) | (g << 8) | b;
    default: {
      if (monoDDB || !pal) return Luma(c) >= 128 ? 1 : 0;
      // The nearest palette entry: drawing into palette images is rare and small.
      int best = 0;
      long bestD = -1;
      for (int i = 0; i < palCount; ++i) {
        long dr = pal[i].rgbRed - static_cast<long>(r), dg = pal[i].rgbGreen - static_cast<long>(g),
             db = pal[i].rgbBlue - static_cast<long>(b);
        long d = dr * dr + dg * dg + db * db;
        // Squared distance over the three channels; a strict comparison keeps the lowest index
        // when two entries are equally near. bestD is -1 until the first entry has been measured.
        if (bestD < 0 || d < bestD) {
          bestD = d;
          best = i;
        }
      }
      return static_cast<uint32_t>(best);
    }
  }
}

COLORREF PixView::Unpack(uint32_t v) const {
  switch (fmt) {
    case PixFmt::R565: return RGB(Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31));
    case PixFmt::R555: return RGB(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
    case PixFmt::R24:
    case PixFmt::R32: return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
    default:
      // Without a usable palette entry, 0 is black and any other value white. DrawIconEx relies on
      // this when it removes the palette from a view of the mask.
      if (monoDDB || !pal || static_cast<int>(v) >= palCount) return v ? RGB(255, 255, 255) : 0;
      return RGB(pal[v].rgbRed, pal[v].rgbGreen, pal[v].rgbBlue);
  }
}

// Reads the stored value without interpreting it. There is no bounds check; callers clip x and y
// to the view first.
uint32_t PixView::Raw(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (fmt) {
    case PixFmt::R565:
    case PixFmt::R555: return row[2 * x] | (row[2 * x + 1] << 8);
    case PixFmt::R24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    case PixFmt::R32: return (row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
    case PixFmt::P8: return row[x];
    // In the packed formats the leftmost pixel sits in the highest bits. In P4, x = 0 is the upper
    // half of byte 0; in P2, x = 5 is byte 1 shifted by 4; in P1, x = 10 is byte 1 shifted by 5.
    case PixFmt::P4: return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
    case PixFmt::P2: return (row[x / 4] >> (6 - 2 * (x & 3))) & 3;
    case PixFmt::P1: return (row[x / 8] >> (7 - (x & 7))) & 1;
  }
  return 0;
}

// The counterpart of Raw, unchecked as well. It is const because the view itself does not change,
// only the pixels it points to.
void PixView::PutRaw(int x, int y, uint32_t v) const {
  uint8_t* row = Row(y);
  switch (fmt) {
    case PixFmt::R565:
    case PixFmt::R555:
      row[2 * x] = v & 255;
      row[2 * x + 1] = (v >> 8) & 255;
      break;
    case PixFmt::R24:
      row[3 * x] = v & 255;
      row[3 * x + 1] = (v >> 8) & 255;
      row[3 * x + 2] = (v >> 16) & 255;
      break;
    case PixFmt::R32:
      row[4 * x] = v & 255;
      row[4 * x + 1] = (v >> 8) & 255;
      row[4 * x + 2] = (v >> 16) & 255;
      row[4 * x + 3] = 0;
      break;
    case PixFmt::P8: row[x] = static_cast<uint8_t>(v); break;
    case PixFmt::P4: {
      int sh = (x & 1) ? 0 : 4;
      // Reads the byte, clears this pixel's bits and puts in the new ones, because neighbouring
      // pixels share the byte and must survive.
      row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(15 << sh)) | ((v & 15) << sh));
      break;
    }
    case PixFmt::P2: {
      int sh = 6 - 2 * (x & 3);
      row[x / 4] = static_cast<uint8_t>((row[x / 4] & ~(3 << sh)) | ((v & 3) << sh));
      break;
    }
    case PixFmt::P1: {
      int sh = 7 - (x & 7);
      row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(1 << sh)) | ((v & 1) << sh));
      break;
    }
  }
}

COLORREF PixView::Get(int x, int y) const { return Unpack(Raw(x, y)); }
void PixView::Put(int x, int y, COLORREF c) const { PutRaw(x, y, Pack(c)); }

namespace {
// Fills every field of *v in place: a view built on the stack and copied out stalled the copy's
// loads on the narrower stores just made (a few per cent of a map redraw, once per drawing call).
void ViewOf(const GdiBitmap& b, PixView* v) {
  v->w = b.width;
  v->h = b.height;
  v->fmt = b.fmt;
  v->monoDDB = b.monoDDB;
  // The same turn as in DibView: for a bottom-up bitmap row 0 is the last one in memory and the
  // step runs backwards.
  if (b.bottomUp) {
    v->top = b.bits + b.stride * (b.height - 1);
    v->step = -b.stride;
  } else {
    v->top = b.bits;
    v->step = b.stride;
  }
  // The view borrows both pixels and palette, so it is good only while the bitmap lives and its
  // palette is not resized.
  v->pal = b.palette.empty() ? nullptr : b.palette.data();
  v->palCount = static_cast<int>(b.palette.size());
}
}  // namespace

PixView Gdi_View(const GdiBitmap& b) {
  PixView v;
  ViewOf(b, &v);
  return v;
}

// Views what a DC draws on: its surface, or else its selected bitmap. For a surface the palette
// fields and the monochrome flag are not written, so pass a freshly made view. False means a
// memory DC without a bitmap.
bool Gdi_DCView(GdiDC& dc, PixView* v) {
  if (dc.external) {
    v->w = dc.surf.width;
    v->h = dc.surf.height;
    v->fmt = dc.surf.bitsPerPixel == 16 ? PixFmt::R565 : dc.surf.bitsPerPixel == 24 ? PixFmt::R24 : PixFmt::R32;
    v->top = dc.surf.pixels;
    v->step = dc.surf.stride;
    return true;
  }
  if (!dc.s.bitmap) return false;
  ViewOf(*dc.s.bitmap, v);
  return true;
}

// Right and bottom edges are exclusive, so rectangles that merely touch do not intersect. Out is
// written only on success and after both inputs were read, which lets Gdi_DeviceClips pass the
// same rectangle as input and output.
bool Gdi_Intersect(const RECT& a, const RECT& b, RECT* out) {
  RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

GdiClipList Gdi_DeviceClips(GdiDC& dc) {
  PixView v;
  if (!Gdi_DCView(dc, &v)) return GdiClipList();
  return Gdi_DeviceClips(dc, v);
}

// The rectangles that may be drawn, in device coordinates and all within the view, which is what
// permits the unchecked pixel access further on. An empty list means that nothing is drawn.
GdiClipList Gdi_DeviceClips(const GdiDC& dc, const PixView& v) {
  GdiClipList out;
  RECT area = {0, 0, v.w, v.h};
  // Bounds are already device coordinates, unlike the clip rectangles below, which are logical and
  // have the origin added.
  if (dc.hasBounds && !Gdi_Intersect(area, dc.bounds, &area)) return out;
  if (!dc.s.hasClip) {
    out.push_back(area);
    return out;
  }
  // With hasClip set and no rectangles left, the loop adds nothing and all drawing is suppressed.
  // That is a different state from having no clip at all.
  for (const RECT& c : dc.s.clip) {
    RECT d = {c.left + dc.origin.x, c.top + dc.origin.y, c.right + dc.origin.x, c.bottom + dc.origin.y}, r;
    if (Gdi_Intersect(d, area, &r)) out.push_back(r);
  }
  return out;
}

namespace {

// The stored bytes of one pixel value, as PutRaw lays them out, for the byte-sized formats.
int PixelBytes(PixFmt fmt, uint32_t raw, uint8_t out[4]) {
  switch (fmt) {
    case PixFmt::R565:
    case PixFmt::R555:
      out[0] = raw & 255;
      out[1] = (raw >> 8) & 255;
      return 2;
    case PixFmt::R24:
      out[0] = raw & 255;
      out[1] = (raw >> 8) & 255;
      out[2] = (raw >> 16) & 255;
      return 3;
    case PixFmt::R32:
      out[0] = raw & 255;
      out[1] = (raw >> 8) & 255;
      out[2] = (raw >> 16) & 255;
      out[3] = 0;
      return 4;
    case PixFmt::P8:
      out[0] = static_cast<uint8_t>(raw);
      return 1;
    default:
      return 0;
  }
}

// Pixels left..right-1 of one row set to the stored value raw, exactly as a PutRaw per pixel would
// set them: the first pixel's bytes are written once and then copied onto the rest of the row in
// doubling blocks, whatever the row's alignment. Pixels of less than a byte are set one by one at
// the row's ends and a whole byte at a time between.
void FillRowRaw(const PixView& v, int y, int left, int right, uint32_t raw) {
  uint8_t* row = v.Row(y);
  uint8_t one[4];
  const int bytes = PixelBytes(v.fmt, raw, one);
  if (bytes > 0) {
    uint8_t* p = row + static_cast<size_t>(left) * bytes;
    const size_t total = static_cast<size_t>(right - left) * bytes;
    // The runs of a line's coverage are a few pixels: stored one by one, without a copy call each;
    // the map's 16- and 32-bit pixels as whole values.
    if (right - left <= 16 && (bytes == 2 || bytes == 4)) {
      if (bytes == 2) {
        uint16_t px;
        // Through memcpy, since a row may start at an odd address and a direct 16-bit store would
        // need alignment.
        std::memcpy(&px, one, 2);
        for (int x = left; x < right; ++x, p += 2) std::memcpy(p, &px, 2);
      } else {
        uint32_t px;
        std::memcpy(&px, one, 4);
        for (int x = left; x < right; ++x, p += 4) std::memcpy(p, &px, 4);
      }
      return;
    }
    if (right - left <= 16) {
      for (int x = left; x < right; ++x, p += bytes) {
        p[0] = one[0];
        if (bytes > 1) p[1] = one[1];
        if (bytes > 2) p[2] = one[2];
        if (bytes > 3) p[3] = one[3];
      }
      return;
    }
    std::memcpy(p, one, bytes);
    for (size_t done = bytes; done < total;) {
      // Each block is at most as long as what is already written, so source and target never
      // overlap. For 20 pixels of 2 bytes, after the first pixel the copies are 2, 4, 8, 16 and 8
      // bytes, 40 in all.
      const size_t n = std::min(done, total - done);
      std::memcpy(p + done, p, n);
      done += n;
    }
    return;
  }
  const int perByte = v.fmt == PixFmt::P4 ? 2 : 8;
  int x = left;
  for (; x < right && x % perByte != 0; ++x) v.PutRaw(x, y, raw);
  const int wholeEnd = right - right % perByte;
  if (x < wholeEnd) {
    const uint8_t byte = perByte == 2 ? static_cast<uint8_t>((raw & 15) * 0x11) : static_cast<uint8_t>((raw & 1) ? 0xFF : 0);
    std::memset(row + x / perByte, byte, static_cast<size_t>(wholeEnd - x) / perByte);
    x = wholeEnd;
  }
  for (; x < right; ++x) v.PutRaw(x, y, raw);
}

}  // namespace

// Expects a rectangle in device coordinates already clipped to the view; it does no clipping of
// its own. The DC serves only for the origin and colours of a pattern.
void Gdi_FillDevice(GdiDC& dc, const PixView& v, const RECT& r, const GdiBrush& brush) {
  if (brush.style == BS_NULL || r.left >= r.right || r.top >= r.bottom) return;
  if (brush.style == BS_PATTERN && brush.pattern) {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) v.Put(x, y, BrushColorAt(dc, &brush, x - dc.origin.x, y - dc.origin.y));
    return;
  }
  // Every other brush paints its one colour (as BrushColorAt answers): the frame's background is
  // such a fill, so it goes a row at a time, and the first row is copied onto the others.
  const uint32_t raw = v.Pack(brush.color);
  FillRowRaw(v, r.top, r.left, r.right, raw);
  uint8_t one[4];
  // 0 for formats with less than a byte a pixel. Their rows cannot be copied from the first one by
  // bytes, because the end bytes may hold pixels outside the rectangle.
  const size_t bytes = static_cast<size_t>(PixelBytes(v.fmt, raw, one));
  if (bytes > 0) {
    const uint8_t* first = v.Row(r.top) + static_cast<size_t>(r.left) * bytes;
    const size_t n = static_cast<size_t>(r.right - r.left) * bytes;
    for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(v.Row(y) + static_cast<size_t>(r.left) * bytes, first, n);
    return;
  }
  for (int y = r.top + 1; y < r.bottom; ++y) FillRowRaw(v, y, r.left, r.right, raw);
}

// Paints a shape given as one coverage byte per pixel, its corner at ox, oy in device coordinates.
// Coverage of 128 or more is painted and less is not, so edges are hard. With a brush the colour
// argument has no effect.
void Gdi_PaintMask(GdiDC& dc, const uint8_t* mask, int mw, int mh, long mstride, int ox, int oy,
                   COLORREF color, const GdiBrush* brush) {
  PixView v;
  if (!Gdi_DCView(dc, &v)) return;
  RECT mr = {ox, oy, ox + mw, oy + mh};
  uint32_t raw = v.Pack(color);
  for (const RECT& c : Gdi_DeviceClips(dc, v)) {
    RECT r;
    if (!Gdi_Intersect(mr, c, &r)) continue;
    for (int y = r.top; y < r.bottom; ++y) {
      // Shifted back by ox so that the mask can be indexed by device column: with ox = 50,
      // mrow[50] is the first byte of the row. Only columns within the mask's own rectangle are
      // read.
      const uint8_t* mrow = mask + mstride * (y - oy) - ox;
      int x = r.left;
      while (x < r.right) {
        // Most of a shape's box is not covered: skip empty coverage eight bytes at a time.
        while (x + 8 <= r.right) {
          uint64_t word;
          std::memcpy(&word, mrow + x, 8);
          // Any byte set, even one below 128, ends the quick skip; the loop after it then tests
          // byte by byte.
          if (word) break;
          x += 8;
        }
        while (x < r.right && mrow[x] < 128) ++x;
        const int start = x;
        while (x < r.right && mrow[x] >= 128) ++x;
        // Happens when the row ends without further coverage.
        if (start == x) continue;
        Gdi_FillSpan(dc, v, y, start, x, raw, brush);
      }
    }
  }
}

// Left is included and right is not, and both must lie within the view. With a brush each pixel
// asks for its own colour and raw is ignored; without one the packed value goes to the row fill.
void Gdi_FillSpan(const GdiDC& dc, const PixView& v, int y, int left, int right, uint32_t raw, const GdiBrush* brush) {
  if (brush) {
    for (int k = left; k < right; ++k) v.Put(k, y, BrushColorAt(dc, brush, k - dc.origin.x, y - dc.origin.y));
  } else {
    FillRowRaw(v, y, left, right, raw);
  }
}

// ---- recording ----

bool Gdi_Recording(HDC hdc) {
  // Called under the GDI lock, like Gdi_Record. Callers test this first, so that no record is
  // built while nobody is listening.
  Recorder& r = Rec();
  return r.on && (!r.only || r.only == hdc);
}
void Gdi_Record(GdiRecord rec) { Rec().records.push_back(std::move(rec)); }

void Gdi_RecordState(GdiDC& dc, GdiRecord* rec) {
  rec->textColor = dc.s.text;
  rec->bkMode = dc.s.bkMode;
  if (dc.s.font) {
    const LOGFONTW& lf = dc.s.font->lf;
    // Counts up to the terminator but never past the array, so a face name that fills all its
    // places is still read within bounds.
    int n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
    rec->fontFace.assign(lf.lfFaceName, n);
    rec->fontHeight = lf.lfHeight;
    rec->fontWeight = lf.lfWeight;
  }
  if (dc.s.pen) {
    rec->penStyle = dc.s.pen->style;
    rec->penWidth = dc.s.pen->width;
    rec->penColor = dc.s.pen->color;
  }
}

// Starts from an empty list; null for hdc records all DCs.
void Gdi_StartRecording(HDC hdc) {
  Guard g(Gdi_Lock());
  Rec().on = true;
  Rec().only = hdc;
  Rec().records.clear();
}
void Gdi_StopRecording() {
  Guard g(Gdi_Lock());
  Rec().on = false;
}
std::vector<GdiRecord> Gdi_Recorded() {
  Guard g(Gdi_Lock());
  // A copy, so the caller can read it without the lock while drawing goes on.
  return Rec().records;
}
void Gdi_ClearRecorded() {
  Guard g(Gdi_Lock());
  Rec().records.clear();
}
void Gdi_SetBitmapTag(HBITMAP bitmap, int tag) {
  Guard g(Gdi_Lock());
  if (auto b = Gdi_Get<GdiBitmap>(bitmap, GdiKind::Bitmap)) b->tag = tag;
}
// 0 for an unknown handle, which cannot be told from a bitmap tagged 0.
int Gdi_GetBitmapTag(HBITMAP bitmap) {
  Guard g(Gdi_Lock());
  auto b = Gdi_Get<GdiBitmap>(bitmap, GdiKind::Bitmap);
  return b ? b->tag : 0;
}

bool GdiRecord::operator==(const GdiRecord& o) const {
  auto rectEq = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  // Checked before the loop, which indexes both lists by the length of the first.
  if (points.size() != o.points.size()) return false;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
  return op == o.op && hdc == o.hdc && rectEq(dst, o.dst) && rectEq(src, o.src) && srcBitmap == o.srcBitmap &&
         srcTag == o.srcTag && rop == o.rop && color == o.color && text == o.text && flags == o.flags &&
         textColor == o.textColor && bkMode == o.bkMode && fontFace == o.fontFace &&
         fontHeight == o.fontHeight && fontWeight == o.fontWeight && penStyle == o.penStyle &&
         penWidth == o.penWidth && penColor == o.penColor && icon == o.icon;
}

// One line of text to compare by eye. It leaves out the handles and the font's face and gives only
// the length of the text, so two unequal records can print alike; use operator== to decide.
std::string GdiRecord::ToString() const {
  // Indexed by the numeric value of op: a new or moved GdiOp needs its name at the same position
  // here.
  static const char* names[] = {"BitBlt",  "StretchBlt", "StretchDIBits", "TransparentImage", "MaskBlt",
                                "PatBlt",  "FillRect",   "Rectangle",     "RoundRect",        "Ellipse",
                                "LineTo",  "Polyline",   "Polygon",       "SetPixel",         "ExtTextOut",
                                "DrawText", "DrawIconEx"};
  std::ostringstream s;
  s << names[static_cast<int>(op)] << " dst(" << dst.left << "," << dst.top << "," << dst.right << ","
    << dst.bottom << ") src(" << src.left << "," << src.top << "," << src.right << "," << src.bottom
    << ") tag=" << srcTag << std::hex << " rop=" << rop << " color=" << color << " flags=" << flags
    << " text=" << textColor << std::dec << " bk=" << bkMode << " font=" << fontHeight << "/" << fontWeight
    << " pen=" << penStyle << "/" << penWidth << "/" << std::hex << penColor << std::dec << " pts=";
  for (const POINT& p : points) s << "(" << p.x << "," << p.y << ")";
  s << " chars=" << text.size();
  return s.str();
}

// ---- device contexts ----

HDC Gdi_CreateSurfaceDC(const GdiSurface& surface, POINT origin, const RECT* bounds) {
  Guard g(Gdi_Lock());
  return NewSurfaceDC(surface, origin, bounds, false);
}

// Copies the description and not the pixels, which must stay valid while attached. DCs made
// earlier go on drawing to the surface they were created with.
void Gdi_AttachScreen(const GdiSurface& surface) {
  Guard g(Gdi_Lock());
  TheScreen().attached = surface;
}
GdiSurface Gdi_ScreenSurface() {
  Guard g(Gdi_Lock());
  return TheScreen().Surface();
}
void Gdi_SetWindowDCHook(GdiWindowDCHook hook) {
  Guard g(Gdi_Lock());
  TheScreen().hook = hook;
}

HDC GetDC(HWND hwnd) {
  Guard g(Gdi_Lock());
  // The hook runs with the GDI lock held. Without a hook, a window handle gets the whole screen
  // just like null.
  if (hwnd && TheScreen().hook) return TheScreen().hook(hwnd);
  return NewSurfaceDC(TheScreen().Surface(), POINT{0, 0}, nullptr, true);
}

int ReleaseDC(HWND, HDC hdc) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  // Memory DCs are refused here and have to go through DeleteDC. The window argument plays no
  // part.
  if (!dc || !dc->external) return 0;
  Table().Erase(reinterpret_cast<uintptr_t>(hdc));
  return 1;
}

// The given DC is only checked, and null is allowed: the new DC starts with the one-pixel
// monochrome bitmap whatever hdc's format, so a bitmap has to be selected before drawing is of
// use.
HDC CreateCompatibleDC(HDC hdc) {
  Guard g(Gdi_Lock());
  if (hdc && !DCOf(hdc)) return nullptr;
  auto dc = std::make_shared<GdiDC>();
  InitDC(*dc);
  dc->s.bitmap = DefaultDCBitmap();
  return static_cast<HDC>(Gdi_Register(dc));
}

BOOL DeleteDC(HDC hdc) {
  Guard g(Gdi_Lock());
  if (!DCOf(hdc)) return FALSE;
  Table().Erase(reinterpret_cast<uintptr_t>(hdc));
  return TRUE;
}

// Copies the whole drawing state, with shares of the selected objects, so they live on even if
// deleted meanwhile. Returns the level, counted from 1, and 0 for a bad handle.
int SaveDC(HDC hdc) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->s);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Negative numbers count back from the newest level: with 3 saved, -1 is level 3 and -3 is level
  // 1. Level 0 fails.
  int level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return FALSE;
  dc->s = dc->saved[level - 1];
  // Drops the restored level and all newer ones, so a level can be restored only once.
  dc->saved.resize(level - 1);
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return 0;
  PixView v;
  Gdi_DCView(*dc, &v);
  GdiSurface screen = TheScreen().Surface();
  switch (index) {
    case BITSPIXEL: return dc->external ? dc->surf.bitsPerPixel : (dc->s.bitmap ? dc->s.bitmap->bpp : 16);
    case PLANES: return 1;
    // A memory DC answers with the screen's size, not that of its bitmap; the depth above does
    // come from the bitmap.
    case HORZRES: return dc->external ? dc->surf.width : screen.width;
    case VERTRES: return dc->external ? dc->surf.height : screen.height;
    default: return 0;
  }
}

// ---- objects ----

HGDIOBJ GetStockObject(int index) {
  Guard g(Gdi_Lock());
  if (index < 0 || index >= 32) return nullptr;
  // Made at the first request; from then on the same handle is returned each time.
  if (StockSlot(index)) return StockSlot(index)->handle;
  return MakeStock(index);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  Guard g(Gdi_Lock());
  // Found without a share of either: the map selects a pen or brush before most of its shapes.
  GdiDC* dc = Gdi_Find<GdiDC>(hdc, GdiKind::DC);
  const std::shared_ptr<GdiObject>* entry = Gdi_FindEntry(obj);
  if (!dc || !entry) return nullptr;
  const std::shared_ptr<GdiObject>& o = *entry;
  void* old = nullptr;
  switch (o->kind) {
    case GdiKind::Bitmap: {
      // A surface DC draws into its surface, so a bitmap could have no effect there.
      if (dc->external) return nullptr;
      auto b = std::static_pointer_cast<GdiBitmap>(o);
      old = dc->s.bitmap ? dc->s.bitmap->handle : nullptr;
      // Nothing stops one bitmap from being selected into several DCs; they then share its pixels.
      dc->s.bitmap = b;
      if (!old) old = nullptr;
      return old;
    }
    case GdiKind::Pen:
      // The old handle is read before the assignment, which may release the last share of a pen
      // deleted while selected. Brush and font follow the same order.
      old = dc->s.pen->handle;
      dc->s.pen = std::static_pointer_cast<GdiPen>(o);
      return old;
    case GdiKind::Brush:
      old = dc->s.brush->handle;
      dc->s.brush = std::static_pointer_cast<GdiBrush>(o);
      return old;
    case GdiKind::Font:
      old = dc->s.font->handle;
      dc->s.font = std::static_pointer_cast<GdiFont>(o);
      return old;
    case GdiKind::Region: {
      // Selecting a region sets the clip, and the result is the region kind cast to a handle, not
      // an object to select back.
      int r = SelectClipRgn(hdc, static_cast<HRGN>(obj));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    default: return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ obj) {
  Guard g(Gdi_Lock());
  auto o = Gdi_GetAny(obj);
  // Stock objects stay, and DCs and icons have their own calls for release.
  if (!o || o->stock || o->kind == GdiKind::DC || o->kind == GdiKind::Icon) return FALSE;
  // A DC keeps what is selected into it alive until it selects something else.
  Table().Erase(reinterpret_cast<uintptr_t>(obj));
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
  Guard g(Gdi_Lock());
  auto o = Gdi_GetAny(obj);
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::DC: return std::static_pointer_cast<GdiDC>(o)->external ? OBJ_DC : OBJ_MEMDC;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Region: return OBJ_REGION;
    default: return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->s.pen->handle;
    case OBJ_BRUSH: return dc->s.brush->handle;
    case OBJ_FONT: return dc->s.font->handle;
    case OBJ_BITMAP: return dc->s.bitmap ? dc->s.bitmap->handle : nullptr;
    default: return nullptr;
  }
}

// Asked without a buffer, it returns the size needed. A font may be copied in part into a smaller
// buffer; the other kinds return 0 if the whole structure does not fit.
int GetObjectW(HGDIOBJ obj, int size, LPVOID out) {
  Guard g(Gdi_Lock());
  auto o = Gdi_GetAny(obj);
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::Bitmap: {
      auto b = std::static_pointer_cast<GdiBitmap>(o);
      if (!out) return sizeof(BITMAP);
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      BITMAP bm{};
      bm.bmWidth = b->width;
      bm.bmHeight = b->height;
      // Device bitmaps report rows padded to 16 bits although they are stored with 32: 10
      // monochrome pixels report 2 bytes and occupy 4. Their bits pointer is null for this caller,
      // so the two never meet. A DIB reports its true stride with its pointer.
      bm.bmWidthBytes = b->isDib ? b->stride : ((b->width * b->bpp + 15) / 16) * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b->bpp);
      bm.bmBits = b->isDib ? b->bits : nullptr;
      std::memcpy(out, &bm, sizeof bm);
      return sizeof(BITMAP);
    }
    case GdiKind::Font: {
      if (!out) return sizeof(LOGFONTW);
      int n = std::min<int>(size, sizeof(LOGFONTW));
      std::memcpy(out, &std::static_pointer_cast<GdiFont>(o)->lf, n);
      return n;
    }
    case GdiKind::Pen: {
      if (!out) return sizeof(LOGPEN);
      if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
      auto p = std::static_pointer_cast<GdiPen>(o);
      LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
      std::memcpy(out, &lp, sizeof lp);
      return sizeof(LOGPEN);
    }
    case GdiKind::Brush: {
      if (!out) return sizeof(LOGBRUSH);
      if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      auto b = std::static_pointer_cast<GdiBrush>(o);
      LOGBRUSH lb{static_cast<UINT>(b->style), b->color, 0};
      std::memcpy(out, &lb, sizeof lb);
      return sizeof(LOGBRUSH);
    }
    default: return 0;
  }
}

// ---- bitmaps ----

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return nullptr;
  int bpp = 16;
  bool mono = false;
  if (dc->external) bpp = dc->surf.bitsPerPixel;
  else if (dc->s.bitmap) {
    // A memory DC that still holds its 1 x 1 monochrome bitmap makes monochrome bitmaps, as on
    // the device; one holding a colour bitmap makes bitmaps of that depth.
    bpp = dc->s.bitmap->bpp;
    mono = dc->s.bitmap->monoDDB;
    // A palette bitmap in the DC, say an 8-bit DIB, leads to a 16-bit one, since a new bitmap
    // would have no colours of its own.
    if (bpp < 16 && !mono) bpp = 16;
  }
  auto b = NewBitmap(width, height, bpp == 24 ? 24 : bpp);
  if (!b) return nullptr;
  b->monoDDB = mono;
  return static_cast<HBITMAP>(Gdi_Register(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  Guard g(Gdi_Lock());
  if (planes != 1) return nullptr;
  auto b = NewBitmap(width, height, static_cast<int>(bpp));
  if (!b) return nullptr;
  b->monoDDB = bpp == 1;
  if (bits) {
    // Device bitmap rows are padded to 16 bits, not 32.
    long srcStride = ((static_cast<long>(width) * bpp + 15) / 16) * 2;
    // Copies row by row because the strides differ: a monochrome row of 10 pixels is 2 bytes in
    // the caller's data and 4 here. The remaining bytes stay 0.
    for (int y = 0; y < height; ++y)
      std::memcpy(b->bits + b->stride * y, static_cast<const uint8_t*>(bits) + srcStride * y, srcStride);
  }
  return static_cast<HBITMAP>(Gdi_Register(b));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  Guard g(Gdi_Lock());
  // Cleared first, so that no failing return leaves a stale pointer with the caller.
  if (bits) *bits = nullptr;
  if (usage != DIB_RGB_COLORS) return nullptr;
  std::shared_ptr<GdiBitmap> b;
  if (!ParseDibHeader(info, &b)) return nullptr;
  // The bitmap owns these pixels. The caller may write to them directly and sees what is drawn,
  // until the bitmap is gone.
  if (bits) *bits = b->bits;
  return static_cast<HBITMAP>(Gdi_Register(b));
}

// Reads a whole BMP file from memory and copies what it keeps, so data may be freed afterwards.
// Each offset and size from the file is tested against length before it is used.
HBITMAP Gdi_LoadBitmapFromMemory(const void* data, size_t length) {
  Guard g(Gdi_Lock());
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || length < 14 + 40 || p[0] != 'B' || p[1] != 'M') return nullptr;
  // Assembled from bytes, as the field is not aligned. The top byte is widened to unsigned first,
  // because 128 or more shifted by 24 does not fit an int.
  uint32_t offBits = p[10] | (p[11] << 8) | (p[12] << 16) | (static_cast<uint32_t>(p[13]) << 24);
  BITMAPINFOHEADER h;
  std::memcpy(&h, p + 14, sizeof h);
  if (h.biSize < 40 || h.biSize > length - 14) return nullptr;
  size_t tableBytes = 0;
  if (h.biBitCount <= 8) {
    unsigned n = h.biClrUsed && h.biClrUsed < (1u << h.biBitCount) ? h.biClrUsed : (1u << h.biBitCount);
    tableBytes = 4u * n;
  } else if (h.biCompression == BI_BITFIELDS) {
    tableBytes = 12;
  }
  if (14 + static_cast<size_t>(h.biSize) + tableBytes > length) return nullptr;
  std::vector<uint8_t> infoBuf(sizeof(BITMAPINFOHEADER) + 256 * 4 + 12, 0);
  std::memcpy(infoBuf.data(), &h, sizeof h);
  // A longer header is cut to its first 40 bytes. The colour table or masks are then put straight
  // behind them, where ParseDibHeader looks.
  reinterpret_cast<BITMAPINFOHEADER*>(infoBuf.data())->biSize = 40;
  std::memcpy(infoBuf.data() + 40, p + 14 + h.biSize, tableBytes);
  std::shared_ptr<GdiBitmap> b;
  if (!ParseDibHeader(reinterpret_cast<BITMAPINFO*>(infoBuf.data()), &b)) return nullptr;
  size_t need = static_cast<size_t>(b->stride) * b->height;
  // Written as a subtraction after the first test, so that a huge offset in the file cannot wrap
  // the sum round.
  if (offBits > length || need > length - offBits) return nullptr;
  std::memcpy(b->bits, p + offBits, need);
  return static_cast<HBITMAP>(Gdi_Register(b));
}

HANDLE Host_LoadIconImage(LPCWSTR name, int cx, int cy);

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT) {
  // Bitmaps come from the image resource file through Gdi_LoadBitmapFromMemory; the program's own
  // resources are its icons (wincompat/icons.cpp).
  return type == IMAGE_ICON ? Host_LoadIconImage(name, cx, cy) : nullptr;
}

// ---- pens, brushes, fonts ----

HPEN CreatePen(int style, int width, COLORREF color) {
  Guard g(Gdi_Lock());
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) return nullptr;
  auto p = std::make_shared<GdiPen>();
  p->style = style;
  // Widths of 0 and below become 1, so drawing code can count on at least one pixel.
  p->width = width < 1 ? 1 : width;
  p->color = color & 0xFFFFFF;
  return static_cast<HPEN>(Gdi_Register(p));
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Guard g(Gdi_Lock());
  auto b = std::make_shared<GdiBrush>();
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(Gdi_Register(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Guard g(Gdi_Lock());
  auto bm = Gdi_Get<GdiBitmap>(bitmap, GdiKind::Bitmap);
  if (!bm) return nullptr;
  auto b = std::make_shared<GdiBrush>();
  b->style = BS_PATTERN;
  // Copied, so that drawing into the bitmap or deleting it later leaves the brush as it was. The
  // monochrome flag is copied with it, which keeps the colours open until painting.
  b->pattern = CopyBitmap(*bm);
  return static_cast<HBRUSH>(Gdi_Register(b));
}

// For a pattern, lbHatch carries the bitmap's handle. Styles other than null and pattern become
// solid in lbColor.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  return CreateSolidBrush(lb->lbColor);
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  Guard g(Gdi_Lock());
  if (!lf) return nullptr;
  auto f = std::make_shared<GdiFont>();
  f->lf = *lf;
  // Forces a terminator, whatever the caller's structure holds in the last place.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(Gdi_Register(f));
}

// ---- attributes ----

#define DC_ATTR(getter, setter, type, field, fail)          \
  type setter(HDC hdc, type value) {                         \
    Guard g(Gdi_Lock());                                     \
    auto dc = DCOf(hdc);                                     \
    if (!dc) return fail;                                    \
    type old = dc->s.field;                                  \
    dc->s.field = value;                                     \
    return old;                                              \
  }                                                          \
  type getter(HDC hdc) {                                     \
    Guard g(Gdi_Lock());                                     \
    auto dc = DCOf(hdc);                                     \
    return dc ? dc->s.field : fail;                          \
  }
// Each line defines a setter, which returns the former value, and a getter. On a bad handle both
// return the last argument, so it must be a value that the attribute does not normally take.
DC_ATTR(GetTextColor, SetTextColor, COLORREF, text, CLR_INVALID)
DC_ATTR(GetBkColor, SetBkColor, COLORREF, bk, CLR_INVALID)
DC_ATTR(GetTextAlign, SetTextAlign, UINT, align, 0xFFFFFFFFu)
#undef DC_ATTR

int SetBkMode(HDC hdc, int mode) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  // 0 can stand for failure because neither mode is 0. A refused mode leaves the old one in force.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->s.bkMode;
  dc->s.bkMode = mode;
  return old;
}
int GetBkMode(HDC hdc) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  return dc ? dc->s.bkMode : 0;
}
int SetPolyFillMode(HDC hdc, int mode) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = dc->s.fillMode;
  dc->s.fillMode = mode;
  return old;
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.brushOrg;
  dc->s.brushOrg = POINT{x, y};
  return TRUE;
}

// ---- blits ----

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  Guard g(Gdi_Lock());
  auto ddc = DCOf(dst);
  if (!ddc) return FALSE;
  std::shared_ptr<GdiDC> sdc;
  PixView sv;
  bool needSrc = RopUsesSource(rop);
  if (needSrc && !SourceView(src, &sdc, &sv)) return FALSE;
  RecordBlit(*ddc, dst, GdiOp::BitBlt, RECT{x, y, x + w, y + h}, RECT{sx, sy, sx + w, sy + h}, sdc.get(), rop, 0);
  // Only the source's origin is added here; DoBlit adds the destination's.
  BlitArgs a{x, y, w, h, sx + (sdc ? sdc->origin.x : 0), sy + (sdc ? sdc->origin.y : 0), w, h, rop};
  return DoBlit(*ddc, needSrc ? &sv : nullptr, sdc.get(), a) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  Guard g(Gdi_Lock());
  auto ddc = DCOf(dst);
  // Zero sizes pass and draw nothing.
  if (!ddc || w < 0 || h < 0 || sw < 0 || sh < 0) return FALSE;  // mirroring is not used here
  std::shared_ptr<GdiDC> sdc;
  PixView sv;
  bool needSrc = RopUsesSource(rop);
  if (needSrc && !SourceView(src, &sdc, &sv)) return FALSE;
  RecordBlit(*ddc, dst, GdiOp::StretchBlt, RECT{x, y, x + w, y + h}, RECT{sx, sy, sx + sw, sy + sh}, sdc.get(),
             rop, 0);
  BlitArgs a{x, y, w, h, sx + (sdc ? sdc->origin.x : 0), sy + (sdc ? sdc->origin.y : 0), sw, sh, rop};
  return DoBlit(*ddc, needSrc ? &sv : nullptr, sdc.get(), a) ? TRUE : FALSE;
}

int StretchDIBits(HDC dst, int x, int y, int w, int h, int xs, int ys, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  Guard g(Gdi_Lock());
  auto ddc = DCOf(dst);
  PixView sv;
  // Filled by DibView and pointed to by the view, so it must live until DoBlit has returned.
  std::vector<RGBQUAD> pal;
  if (!ddc || usage != DIB_RGB_COLORS || !DibView(bits, info, &sv, &pal) || w < 0 || h < 0 || sw < 0 || sh < 0)
    return 0;
  // A bottom-up DIB counts its source rows from the bottom.
  int top = info->bmiHeader.biHeight > 0 ? sv.h - ys - sh : ys;
  // Top is the row from the upper edge: for a bottom-up picture of 10 rows, ys = 2 and sh = 3 give
  // 10 - 2 - 3 = 5. The record holds this converted row, so bottom-up and top-down pictures give
  // comparable records.
  if (Gdi_Recording(dst)) {
    GdiRecord rec;
    rec.op = GdiOp::StretchDIBits;
    rec.hdc = dst;
    rec.dst = RECT{x, y, x + w, y + h};
    rec.src = RECT{xs, top, xs + sw, top + sh};
    rec.rop = rop;
    Gdi_Record(std::move(rec));
  }
  BlitArgs a{x, y, w, h, xs, top, sw, sh, rop};
  return DoBlit(*ddc, &sv, nullptr, a) ? sh : 0;
}

int SetDIBitsToDevice(HDC dst, int x, int y, DWORD w, DWORD h, int xs, int ys, UINT, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  // Passes one size for both sides, so nothing is stretched. On success the answer is the caller's
  // own line count.
  int n = StretchDIBits(dst, x, y, static_cast<int>(w), static_cast<int>(h), xs, ys, static_cast<int>(w),
                        static_cast<int>(h), bits, info, usage, SRCCOPY);
  return n ? static_cast<int>(lines) : 0;
}

BOOL TransparentImage(HDC dst, int x, int y, int w, int h, HANDLE src, int sx, int sy, int sw, int sh,
                      COLORREF transparent) {
  Guard g(Gdi_Lock());
  auto ddc = DCOf(static_cast<HDC>(dst));
  if (!ddc || w < 0 || h < 0 || sw <= 0 || sh <= 0) return FALSE;
  // The source may be a DC or a bitmap.
  std::shared_ptr<GdiDC> sdc = Gdi_Get<GdiDC>(static_cast<HDC>(src), GdiKind::DC);
  PixView sv;
  std::shared_ptr<GdiBitmap> sbm;
  if (sdc) {
    if (!Gdi_DCView(*sdc, &sv)) return FALSE;
  } else if ((sbm = Gdi_Get<GdiBitmap>(src, GdiKind::Bitmap))) {
    sv = Gdi_View(*sbm);
  } else {
    return FALSE;
  }
  if (Gdi_Recording(dst)) {
    RecordBlit(*ddc, dst, GdiOp::TransparentImage, RECT{x, y, x + w, y + h}, RECT{sx, sy, sx + sw, sy + sh},
               sdc.get(), SRCCOPY, transparent & 0xFFFFFF);
    // RecordBlit can name a bitmap only through a DC, so for a bare bitmap the record just added
    // is completed here. Being inside the recording test matters, as otherwise back() might be an
    // older record or none at all.
    if (sbm) {
      auto& last = Rec().records.back();
      last.srcBitmap = static_cast<HBITMAP>(src);
      last.srcTag = sbm->tag;
    }
  }
  BlitArgs a{x, y, w, h, sx + (sdc ? sdc->origin.x : 0), sy + (sdc ? sdc->origin.y : 0), sw, sh, SRCCOPY};
  // The key is packed in the source's format, so it matches after the same rounding: in a 5-6-5
  // source both RGB(255, 0, 255) and RGB(248, 0, 248) are 0xF81F and both are left out.
  a.keyed = true;
  // The high byte of a colour key is not part of the colour.
  a.keyRaw = sv.Pack(transparent & 0xFFFFFF);
  return DoBlit(*ddc, &sv, sdc.get(), a) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent) {
  return TransparentImage(dst, x, y, w, h, src, sx, sy, sw, sh, transparent);
}

BOOL MaskBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, HBITMAP mask, int mx, int my,
             DWORD rop) {
  Guard g(Gdi_Lock());
  auto ddc = DCOf(dst);
  if (!ddc) return FALSE;
  // The high byte holds the index of the background rop, the low three bytes the foreground rop.
  DWORD fore = rop & 0x00FFFFFFu;
  // Moves the background index to the place where Rop3 expects it. 0xAACC0020 gives SRCCOPY for
  // the foreground and 0x00AA0000 for the background.
  DWORD back = (rop >> 8) & 0x00FF0000u;
  auto bm = mask ? Gdi_Get<GdiBitmap>(mask, GdiKind::Bitmap) : nullptr;
  if (!bm) return BitBlt(dst, x, y, w, h, src, sx, sy, fore);
  std::shared_ptr<GdiDC> sdc;
  PixView sv;
  if (!SourceView(src, &sdc, &sv)) return FALSE;
  PixView mv = Gdi_View(*bm);
  mv.monoDDB = true;
  RecordBlit(*ddc, dst, GdiOp::MaskBlt, RECT{x, y, x + w, y + h}, RECT{sx, sy, sx + w, sy + h}, sdc.get(), rop, 0);
  BlitArgs a{x, y, w, h, sx, sy, w, h, fore};
  a.mask = &mv;
  a.mx = mx;
  a.my = my;
  // The other background codes have only their index byte; Rop3 then works from the index and
  // needs no more.
  a.backRop = back == 0x00AA0000u ? 0x00AA0029u : back;  // index 0xAA: leave the destination
  return DoBlit(*ddc, &sv, sdc.get(), a) ? TRUE : FALSE;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || RopUsesSource(rop)) return FALSE;
  // A negative size extends to the left or upwards: x = 10 and w = -4 become x = 6 and w = 4. Done
  // before recording, so the record shows the normal form.
  if (w < 0) { x += w; w = -w; }
  if (h < 0) { y += h; h = -h; }
  if (Gdi_Recording(hdc)) {
    GdiRecord rec;
    rec.op = GdiOp::PatBlt;
    rec.hdc = hdc;
    rec.dst = RECT{x, y, x + w, y + h};
    rec.rop = rop;
    rec.color = dc->s.brush->color;
    Gdi_Record(std::move(rec));
  }
  BlitArgs a{x, y, w, h, 0, 0, 0, 0, rop};
  return DoBlit(*dc, nullptr, nullptr, a) ? TRUE : FALSE;
}

// ---- clipping and regions ----

namespace {
// Appends what is left of a once cut is removed, as at most four pieces that do not overlap. From
// (0,0,10,10) without (2,3,5,7): the bands (0,0,10,3) and (0,7,10,10) over the full width, then
// (0,3,2,7) and (5,3,10,7) beside the hole.
void SubtractRect(const RECT& a, const RECT& cut, std::vector<RECT>* out) {
  RECT i;
  if (!Gdi_Intersect(a, cut, &i)) {
    out->push_back(a);
    return;
  }
  if (a.top < i.top) out->push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out->push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out->push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out->push_back(RECT{i.right, i.top, a.right, i.bottom});
}
// Judged by the number of rectangles alone: two that together form one rectangle still count as
// complex.
int RegionKind(size_t n) { return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION; }
int RegionKind(const std::vector<RECT>& r) { return RegionKind(r.size()); }
// Intersects each pair; if neither list overlaps itself, the result does not either.
std::vector<RECT> AndRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> out;
  for (const RECT& x : a)
    for (const RECT& y : b) {
      RECT r;
      if (Gdi_Intersect(x, y, &r)) out.push_back(r);
    }
  return out;
}
// Takes the cuts one after another, each from what the previous ones left. Once nothing is left,
// the remaining cuts have no effect.
std::vector<RECT> DiffRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  std::vector<RECT> cur = a;
  for (const RECT& cut : b) {
    std::vector<RECT> next;
    for (const RECT& r : cur) SubtractRect(r, cut, &next);
    cur.swap(next);
  }
  return cur;
}
// The whole drawing area in logical coordinates, the starting clip for a DC that has none. With an
// origin of (10, 20) it begins at (-10, -20).
RECT DCArea(GdiDC& dc) {
  PixView v;
  if (!Gdi_DCView(dc, &v)) return RECT{0, 0, 0, 0};
  return RECT{-dc.origin.x, -dc.origin.y, v.w - dc.origin.x, v.h - dc.origin.y};
}
}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
  Guard g(Gdi_Lock());
  auto rg = std::make_shared<GdiRegion>();
  // Corners may come in either order. A region without area is still a valid object, with no
  // rectangles.
  RECT rc = {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  if (rc.left < rc.right && rc.top < rc.bottom) rg->rects.push_back(rc);
  return static_cast<HRGN>(Gdi_Register(rg));
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  Guard g(Gdi_Lock());
  auto d = Gdi_Get<GdiRegion>(dst, GdiKind::Region), ra = Gdi_Get<GdiRegion>(a, GdiKind::Region);
  auto rb = b ? Gdi_Get<GdiRegion>(b, GdiKind::Region) : nullptr;
  // A second region is needed for all modes but the copy.
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  std::vector<RECT> out;
  switch (mode) {
    case RGN_COPY: out = ra->rects; break;
    case RGN_AND: out = AndRects(ra->rects, rb->rects); break;
    case RGN_DIFF: out = DiffRects(ra->rects, rb->rects); break;
    // The overlap is taken out of a before b is added, so the rectangles stay disjoint. DoBlit
    // works through them one by one, and an overlap would apply an XOR twice and undo it.
    case RGN_OR: out = DiffRects(ra->rects, rb->rects); out.insert(out.end(), rb->rects.begin(), rb->rects.end()); break;
    case RGN_XOR:
      out = DiffRects(ra->rects, rb->rects);
      for (const RECT& r : DiffRects(rb->rects, ra->rects)) out.push_back(r);
      break;
    default: return ERROR;
  }
  // Set only after the result is complete, so dst may be the same region as a or b.
  d->rects = out;
  return RegionKind(out);
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return ERROR;
  // Null lifts the clip altogether, whereas a region without rectangles blocks all drawing.
  if (!rgn) {
    dc->s.hasClip = false;
    dc->s.clip.clear();
    return SIMPLEREGION;
  }
  auto r = Gdi_Get<GdiRegion>(rgn, GdiKind::Region);
  if (!r) return ERROR;
  dc->s.hasClip = true;
  // A copy: the region can be changed or deleted afterwards without effect on the DC.
  dc->s.clip = r->rects;
  return RegionKind(dc->s.clip);
}

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return ERROR;
  // Without a clip, the whole drawing area is the starting point, so the first rectangle already
  // narrows it. The new clip is logical, like the stored one.
  std::vector<RECT> cur = dc->s.hasClip ? dc->s.clip : std::vector<RECT>{DCArea(*dc)};
  dc->s.clip = AndRects(cur, {RECT{l, t, r, b}});
  dc->s.hasClip = true;
  return RegionKind(dc->s.clip);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc) return ERROR;
  std::vector<RECT> cur = dc->s.hasClip ? dc->s.clip : std::vector<RECT>{DCArea(*dc)};
  // Leaves up to four rectangles for each present one, so repeated exclusions lengthen the list
  // that each later drawing call walks through.
  dc->s.clip = DiffRects(cur, {RECT{l, t, r, b}});
  dc->s.hasClip = true;
  return RegionKind(dc->s.clip);
}

int GetClipBox(HDC hdc, LPRECT out) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || !out) return ERROR;
  // Unlike the stored clip, this is already cut to the surface and the DC's bounds, so the box
  // covers only what can be drawn. It is turned back to logical coordinates at the end.
  GdiClipList rs = Gdi_DeviceClips(*dc);
  RECT box = {0, 0, 0, 0};
  for (size_t i = 0; i < rs.size(); ++i) {
    if (i == 0) box = rs[i];
    else UnionRect(&box, &box, &rs[i]);
  }
  *out = RECT{box.left - dc->origin.x, box.top - dc->origin.y, box.right - dc->origin.x, box.bottom - dc->origin.y};
  return RegionKind(rs.size());
}

// ---- icons ----

HICON CreateIconIndirect(PICONINFO info) {
  Guard g(Gdi_Lock());
  if (!info) return nullptr;
  auto mask = Gdi_Get<GdiBitmap>(info->hbmMask, GdiKind::Bitmap);
  auto color = info->hbmColor ? Gdi_Get<GdiBitmap>(info->hbmColor, GdiKind::Bitmap) : nullptr;
  if (!mask) return nullptr;
  auto ic = std::make_shared<GdiIcon>();
  ic->info = *info;
  // The icon keeps copies and forgets the caller's handles, which the caller may delete right
  // away; GetIconInfo fills the fields with new ones.
  ic->info.hbmMask = nullptr;
  ic->info.hbmColor = nullptr;
  ic->mask = CopyBitmap(*mask);
  ic->width = mask->width;
  // A 32 x 64 mask without a colour bitmap gives an icon 32 high.
  ic->height = color ? color->height : mask->height / 2;  // without colour the mask holds AND and XOR halves
  if (color) {
    ic->color = CopyBitmap(*color);
    ic->width = color->width;
  }
  if (ic->width <= 0 || ic->height <= 0) return nullptr;
  return static_cast<HICON>(Gdi_Register(ic));
}

BOOL DestroyIcon(HICON icon) {
  Guard g(Gdi_Lock());
  if (!Gdi_Get<GdiIcon>(icon, GdiKind::Icon)) return FALSE;
  Table().Erase(reinterpret_cast<uintptr_t>(icon));
  return TRUE;
}

BOOL GetIconInfo(HICON icon, PICONINFO info) {
  Guard g(Gdi_Lock());
  auto ic = Gdi_Get<GdiIcon>(icon, GdiKind::Icon);
  if (!ic || !info) return FALSE;
  *info = ic->info;
  // Each call registers fresh copies, so the caller owns them and has to delete them, and drawing
  // into them does not change the icon.
  info->hbmMask = static_cast<HBITMAP>(Gdi_Register(CopyBitmap(*ic->mask)));
  info->hbmColor = ic->color ? static_cast<HBITMAP>(Gdi_Register(CopyBitmap(*ic->color))) : nullptr;
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  auto ic = Gdi_Get<GdiIcon>(icon, GdiKind::Icon);
  if (!dc || !ic) return FALSE;
  // A size of 0 means the icon's own; other sizes are stretched by DoBlit.
  int w = cx ? cx : ic->width, h = cy ? cy : ic->height;
  if (Gdi_Recording(hdc)) {
    GdiRecord rec;
    rec.op = GdiOp::DrawIconEx;
    rec.hdc = hdc;
    rec.dst = RECT{x, y, x + w, y + h};
    rec.icon = icon;
    rec.flags = flags;
    Gdi_Record(std::move(rec));
  }
  PixView mv = Gdi_View(*ic->mask);
  mv.monoDDB = true;  // mask bits as stored: 1 keeps the screen
  PixView cv;
  if (ic->color) cv = Gdi_View(*ic->color);
  if (flags & DI_MASK) {
    // First pass: AND with the mask. Where its bit is 1, white keeps the screen; where it is 0,
    // black clears the place for the image, which the second pass puts in with XOR.
    BlitArgs a{x, y, w, h, 0, 0, ic->width, ic->height, SRCAND};
    PixView plain = mv;
    // Without flag and palette, the bits become plain black and white. Otherwise they would take
    // the DC's text and background colours, and the AND would tint the screen.
    plain.monoDDB = false;
    plain.pal = nullptr;
    DoBlit(*dc, &plain, nullptr, a);
  }
  if (flags & DI_IMAGE) {
    // Without a colour bitmap the image is the lower half of the mask, so the source starts at row
    // ic->height. If only the image is asked for, nothing has been cleared and it is copied over
    // instead.
    BlitArgs a{x, y, w, h, 0, ic->color ? 0 : ic->height, ic->width, ic->height,
               (flags & DI_MASK) ? SRCINVERT : SRCCOPY};
    if (ic->color) {
      DoBlit(*dc, &cv, nullptr, a);
    } else {
      PixView plain = mv;
      plain.monoDDB = false;
      plain.pal = nullptr;
      DoBlit(*dc, &plain, nullptr, a);
    }
  }
  return TRUE;
}

// ---- rectangles ----

BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rt, b};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Negative amounts shrink the rectangle and may turn its edges past each other; IsRectEmpty then
// counts it as empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
// Edges that are equal or in the wrong order make a rectangle empty, and null counts as empty too.
BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r;
  // The result is built aside, so d may be one of the inputs. On failure d is cleared and not left
  // as it was.
  if (!Gdi_Intersect(*a, *b, &r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle adds nothing, whatever its position: joining (0,0,0,0) with (5,5,9,9) gives
  // (5,5,9,9) and not a box from the corner. GetClipBox relies on d being allowed to equal a.
  if (IsRectEmpty(a)) { *d = *b; return !IsRectEmpty(b); }
  if (IsRectEmpty(b)) { *d = *a; return TRUE; }
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL PtInRect(const RECT* r, POINT p) {
  // Left and top belong to the rectangle, right and bottom do not, so a point on a shared edge
  // lies in just one of two neighbours.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
// Compares the edges as they are, so two empty rectangles at different places are not equal;
// neither are two null pointers.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

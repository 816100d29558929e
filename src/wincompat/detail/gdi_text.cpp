// Fonts and text: LOGFONTs are resolved through fontconfig to a Japanese face, glyphs are drawn by
// cairo with FreeType without antialiasing, and advances are whole pixels as GDI's are. A character
// that no face has is drawn as a hollow box of one character cell, so that a missing glyph is seen.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "wincompat/detail/gdi_internal.h"

namespace {

// The mutex is recursive because guarded functions call one another: Gdi_KeepTextRuns holds the
// lock and calls Gdi_ForgetTextRuns, which takes it again.
typedef std::lock_guard<std::recursive_mutex> Guard;

// Every caller holds the GDI lock and deletes no DC while drawing.
GdiDC* DCOf(HDC h) { return Gdi_Find<GdiDC>(h, GdiKind::DC); }

std::u16string FaceName(const LOGFONTW& lf) {
  // The bound matters: a name that fills the whole array may have no terminating zero.
  int n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  return std::u16string(lf.lfFaceName, n);
}

// The system's face names, with and without spaces, in full-width and plain letters.
const char* Family(const std::u16string& face) {
  // Reduces the name to one spelling before the search. Full-width letters must be folded before
  // the upper-casing, so that a full-width "ａ" (U+FF41) first becomes "a" and then "A". "ＭＳ 明朝"
  // ends up as "MS明朝".
  std::u16string f;
  for (char16_t c : face) {
    if (c == u' ' || c == u'\u3000') continue;
    if (c >= u'\uFF01' && c <= u'\uFF5E') c = static_cast<char16_t>(c - 0xFEE0);  // full-width letters
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    f.push_back(c);
  }
  // A substring is enough, so proportional and other variants of a Mincho name match too. Any
  // other name, the empty one included, gets the Gothic face.
  if (f.find(u"明朝") != std::u16string::npos || f.find(u"MINCHO") != std::u16string::npos) return "IPAMincho";
  return "IPAGothic";
}

struct Face {
  cairo_font_face_t* face = nullptr;
};

// Answers a face that stays in the cache and belongs to it, so callers must not destroy it. A
// failed match is cached as null as well and is not tried again.
cairo_font_face_t* ResolveFace(const std::string& family, bool bold) {
  static std::map<std::string, cairo_font_face_t*>* cache = new std::map<std::string, cairo_font_face_t*>;
  std::string key = family + (bold ? "/b" : "/r");
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  if (bold) FcPatternAddBool(pat, FC_EMBOLDEN, FcTrue);
  // Both substitutions have to be applied to the pattern before FcFontMatch, which expects the
  // configuration's rules and the defaults to be filled in already.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  cairo_font_face_t* face = nullptr;
  if (match) {
    // cairo takes the synthetic bold from the pattern it is given, so the matched pattern has to
    // carry the flag, not just the request.
    if (bold) FcPatternAddBool(match, FC_EMBOLDEN, FcTrue);
    face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
  }
  (*cache)[key] = face;
  return face;
}

// The fields together give three cases: with a font the glyph is drawn; without one but with a
// positive advance a box is drawn; with neither, as for tabs, line ends and the second half of a
// surrogate pair, nothing is drawn. The font is borrowed from a Scaled and is not released through
// here.
struct Glyph {
  cairo_scaled_font_t* font = nullptr;  // null: missing, drawn as a box
  unsigned long index = 0;
  int advance = 0;
};

// One font at one size and weight. Either cairo font may be null when it could not be made. Copies
// share the glyph table, which Shape fills even through a const reference.
struct Scaled {
  cairo_scaled_font_t* primary = nullptr;
  cairo_scaled_font_t* fallback = nullptr;
  int ascent = 0, descent = 0, em = 12;
  // Each code point's glyph as Shape first found it: a face's glyph and its advance never change,
  // and looking them up again (face lock, character map, extents) cost more than drawing them.
  std::unordered_map<uint32_t, Glyph>* glyphs = nullptr;
};

// The sign is dropped, so heights of -16 and 16 give the same em and share one cache entry.
int EmOf(const LOGFONTW& lf) {
  if (lf.lfHeight < 0) return -lf.lfHeight;
  if (lf.lfHeight == 0) return 12;
  return lf.lfHeight;  // the faces used have a cell height of one em
}

// With a font matrix of em and an identity transform, one unit is one pixel. The caller owns the
// result, which is null when there is no face or cairo refuses it.
cairo_scaled_font_t* MakeScaled(cairo_font_face_t* face, int em) {
  if (!face) return nullptr;
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, em, em);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* opt = cairo_font_options_create();
  cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_FULL);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &fm, &ctm, opt);
  cairo_font_options_destroy(opt);
  // cairo reports failure through the status of the object it returns rather than by a null
  // pointer, so the object must be released here too.
  if (cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(sf);
    return nullptr;
  }
  return sf;
}

// The reference stays valid after later calls: std::map does not move its entries, and none is
// erased. RunKey relies on this, as it uses the entry's address to identify the font.
const Scaled& ScaledFor(const LOGFONTW& lf) {
  // Family answers one of its own literals: the pointer names the family.
  static std::map<std::tuple<const char*, int, bool>, Scaled>* cache =
      new std::map<std::tuple<const char*, int, bool>, Scaled>;
  int em = EmOf(lf);
  bool bold = lf.lfWeight >= FW_SEMIBOLD;
  const char* family = Family(FaceName(lf));
  const std::tuple<const char*, int, bool> key{family, em, bold};
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  Scaled s;
  s.em = em;
  s.glyphs = new std::unordered_map<uint32_t, Glyph>;
  s.primary = MakeScaled(ResolveFace(family, bold), em);
  s.fallback = MakeScaled(ResolveFace("sans-serif", bold), em);
  if (s.primary) {
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(s.primary, &fe);
    // The height asked for is the cell height, as with the device fonts, which have no
    // internal leading: labels are placed by it.
    double sum = fe.ascent + fe.descent;
    // Scales the face's own proportions to a cell of exactly em pixels. For em 16 with an ascent
    // of 15 and a descent of 3, the ascent is 16 * 15 / 18 = 13.3, rounded to 13. Taking the
    // descent as the remainder, 3, keeps rounding from changing the sum.
    if (sum > 0) {
      s.ascent = static_cast<int>(std::lround(em * fe.ascent / sum));
      s.descent = em - s.ascent;
    }
  }
  // Reached when there is no primary font or its extents are unusable. The two parts still add up
  // to em: 12 gives 11 and 1.
  if (s.ascent + s.descent <= 0) {
    s.ascent = em - em / 8;
    s.descent = em / 8;
  }
  return (*cache)[key] = s;
}

// Answers 0, FreeType's index for a missing glyph, also when the font is null or its face cannot
// be locked, so Shape treats all three alike. Each successful lock needs its unlock.
unsigned long GlyphIndex(cairo_scaled_font_t* sf, uint32_t cp) {
  if (!sf) return 0;
  FT_Face f = cairo_ft_scaled_font_lock_face(sf);
  if (!f) return 0;
  unsigned long g = FT_Get_Char_Index(f, cp);
  cairo_ft_scaled_font_unlock_face(sf);
  return g;
}

// One glyph per code point; the second unit of a surrogate pair gets an empty glyph.
std::vector<Glyph> Shape(const LOGFONTW& lf, const std::u16string& text) {
  const Scaled& s = ScaledFor(lf);
  // One entry per UTF-16 unit, not per character, so that glyphs, advances and the caller's
  // spacing arrays share the same index.
  std::vector<Glyph> out(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    bool pair = cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    // Joins the two halves: D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7. A half
    // without its partner keeps its own value and is looked up as that.
    if (pair) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    if (auto known = s.glyphs->find(cp); known != s.glyphs->end()) {
      out[i] = known->second;
      // Skipping the second half leaves its default entry, with no font and an advance of 0, so
      // the pair's width is counted once.
      if (pair) ++i;
      continue;
    }
    Glyph g;
    // Control characters take no room and must not fall through to the missing-glyph box.
    if (cp == u'\t' || cp == u'\r' || cp == u'\n') {
      g.advance = 0;
    } else if ((g.index = GlyphIndex(s.primary, cp)) != 0) {
      g.font = s.primary;
    } else if ((g.index = GlyphIndex(s.fallback, cp)) != 0) {
      g.font = s.fallback;
    }
    if (g.font) {
      cairo_glyph_t cg = {g.index, 0, 0};
      cairo_text_extents_t te;
      cairo_scaled_font_glyph_extents(g.font, &cg, 1, &te);
      g.advance = static_cast<int>(std::lround(te.x_advance));
    } else if (cp != u'\t' && cp != u'\r' && cp != u'\n') {
      // A missing character below 0x100 takes half a cell and others a full one: 6 and 12 pixels
      // at em 12. RenderRun sizes the box from this advance.
      g.advance = cp < 0x100 ? s.em / 2 : s.em;
    }
    out[i] = g;
    (*s.glyphs)[cp] = g;
    if (pair) ++i;
  }
  return out;
}

}  // namespace

// The reference points into the font selected in the DC, so it must not be used after that font is
// replaced. The DC must have a font; this is not checked.
const LOGFONTW& Gdi_DCFont(GdiDC& dc) { return dc.s.font->lf; }

GdiTextMetrics Gdi_FontMetrics(const LOGFONTW& lf) {
  const Scaled& s = ScaledFor(lf);
  GdiTextMetrics m;
  m.ascent = s.ascent;
  m.descent = s.descent;
  m.height = s.ascent + s.descent;
  // The widths are derived from the em, not measured: em 13 gives an average of 6 and a maximum of
  // 13.
  m.aveWidth = s.em / 2;
  m.maxWidth = s.em;
  return m;
}

// The result has as many entries as text has units, ready to be changed by a caller and passed to
// Gdi_DrawTextRun.
std::vector<int> Gdi_Advances(const LOGFONTW& lf, const std::u16string& text) {
  std::vector<Glyph> gs = Shape(lf, text);
  std::vector<int> adv(gs.size());
  for (size_t i = 0; i < gs.size(); ++i) adv[i] = gs[i].advance;
  return adv;
}

namespace {

// The coverage of a run's glyphs on an A8 surface of w x h, the pen starting at (pen, base); null
// when cairo cannot make the surface.
cairo_surface_t* RenderRun(const Scaled& s, const std::vector<Glyph>& gs, const std::vector<int>& adv, int w,
                           int h, int pen, int base) {
  // The caller owns the returned surface and must destroy it. Parts of the run outside w x h are
  // cut off by cairo, so pen may start left of 0.
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surf);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surf);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const int cell = s.ascent + s.descent;
  for (size_t i = 0; i < gs.size(); ++i) {
    // The caller's advance wins over the glyph's own. Placing each glyph separately at pen is what
    // makes such custom spacing take effect.
    int a = i < adv.size() ? adv[i] : gs[i].advance;
    const Glyph& g = gs[i];
    if (g.font) {
      cairo_set_scaled_font(cr, g.font);
      cairo_glyph_t cg = {g.index, static_cast<double>(pen), static_cast<double>(base)};
      cairo_show_glyphs(cr, &cg, 1);
    } else if (g.advance > 0) {
      cairo_set_line_width(cr, 1);
      // The half-pixel offset centres the one-pixel line on whole pixels, and the 3 taken off
      // leaves a gap around the box. For an advance of 12 the sides run at 1.5 and 10.5, in pixel
      // columns 1 and 10. The lower limit of 1 keeps tiny cells from giving an empty or negative
      // box.
      cairo_rectangle(cr, pen + 1.5, base - s.ascent + 1.5, std::max(1, g.advance - 3), std::max(1, cell - 3));
      cairo_stroke(cr);
    }
    pen += a;
  }
  cairo_destroy(cr);
  // Pending drawing must be flushed before the callers read the surface's memory directly.
  cairo_surface_flush(surf);
  return surf;
}

// The coverage of whole runs, kept from one frame to the next: a map draws the same labels every
// frame, and cairo's glyph compositing cost more than the rest of a redraw. Glyphs stand at whole
// pixels, so a run's coverage does not depend on where it is drawn; a drawing cut by a clip takes
// its part of the whole run's. Every caller holds the GDI lock.
struct RunMask {
  // stride is cairo's row length in bytes and may exceed w, so rows must be stepped by it.
  int w = 0, h = 0;
  long stride = 0;
  std::vector<uint8_t> bits;
};
constexpr size_t kRunMaskBytes = size_t{8} << 20;  // all of them; past it they are dropped together
constexpr long kRunMaskArea = 64 * 1024;           // a larger run is drawn for its visible part only
// bytes is the total size of the bits in runs; whoever adds or clears entries must update both
// together.
struct RunMasks {
  std::unordered_map<std::string, RunMask> runs;
  size_t bytes = 0;
  bool keep = true;
};
RunMasks& TheRunMasks() {
  static RunMasks* m = new RunMasks;
  return *m;
}

// The key is raw bytes: font address, text, a zero, then the advances. The advances belong in it
// because the same text can be drawn with different spacing. Colour is left out, since a mask
// holds only coverage and the colour is applied when it is painted.
std::string RunKey(const Scaled& s, const std::vector<Glyph>& gs, const std::vector<int>& adv,
                   const std::u16string& text) {
  std::string key;
  const Scaled* font = &s;  // the font's entry stays in its map for good
  key.append(reinterpret_cast<const char*>(&font), sizeof font);
  key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  key.push_back('\0');
  for (size_t i = 0; i < gs.size(); ++i) {
    const int a = i < adv.size() ? adv[i] : gs[i].advance;
    key.append(reinterpret_cast<const char*>(&a), sizeof a);
  }
  return key;
}

}  // namespace

void Gdi_ForgetTextRuns() {
  Guard g(Gdi_Lock());
  TheRunMasks().runs.clear();
  TheRunMasks().bytes = 0;
}

void Gdi_KeepTextRuns(bool keep) {
  Guard g(Gdi_Lock());
  // Dropping the masks for either value means that switching back on starts with an empty store.
  Gdi_ForgetTextRuns();
  TheRunMasks().keep = keep;
}

void Gdi_DrawTextRun(GdiDC& dc, int x, int y, const std::u16string& text, const std::vector<int>& adv,
                     const RECT* clipRect) {
  if (text.empty()) return;
  const LOGFONTW& lf = Gdi_DCFont(dc);
  const Scaled& s = ScaledFor(lf);
  std::vector<Glyph> gs = Shape(lf, text);
  int total = 0;
  // Uses the same choice of advance as RenderRun and RunKey; if they differed, the box would not
  // fit the run drawn into it.
  for (size_t i = 0; i < gs.size(); ++i) total += i < adv.size() ? adv[i] : gs[i].advance;
  int h = s.ascent + s.descent;
  // The mask covers the cell with room for glyphs that reach out of it.
  RECT box = {x - s.em, y - s.em / 2, x + total + s.em, y + h + s.em / 2};
  RECT all = {0, 0, 0, 0};
  GdiClipList clips = Gdi_DeviceClips(dc);
  // The union is only a bounding box, used to limit the work; it can include gaps between the clip
  // rectangles.
  for (size_t i = 0; i < clips.size(); ++i) UnionRect(&all, &all, &clips[i]);
  if (clipRect && !IntersectRect(&all, &all, clipRect)) return;
  RECT r;
  // r is the visible part of the run's box in device coordinates. Nothing is rendered when it is
  // empty.
  if (!Gdi_Intersect(box, all, &r)) return;
  const int w = r.right - r.left, mh = r.bottom - r.top;
  const long boxW = static_cast<long>(box.right) - box.left, boxH = static_cast<long>(box.bottom) - box.top;
  RunMasks& masks = TheRunMasks();
  if (masks.keep && boxW * boxH <= kRunMaskArea) {
    std::string key = RunKey(s, gs, adv, text);
    auto it = masks.runs.find(key);
    if (it == masks.runs.end()) {
      // x and y cancel out of the last two arguments: the pen starts at em and the baseline at em
      // / 2 + ascent. With em 12 and an ascent of 10 that is (12, 16) wherever the run stands,
      // which is why the mask can be reused.
      cairo_surface_t* surf = RenderRun(s, gs, adv, static_cast<int>(boxW), static_cast<int>(boxH), x - box.left,
                                        y + s.ascent - box.top);
      if (!surf) return;
      RunMask m;
      m.w = static_cast<int>(boxW);
      m.h = static_cast<int>(boxH);
      m.stride = cairo_image_surface_get_stride(surf);
      const uint8_t* data = cairo_image_surface_get_data(surf);
      // The bits are copied because the surface that owns them is destroyed next.
      m.bits.assign(data, data + m.stride * m.h);
      cairo_surface_destroy(surf);
      // This has to come before the new size is added, because it resets the byte count to 0. It
      // also invalidates iterators into runs, and the one used below is set afresh by emplace.
      if (masks.bytes + m.bits.size() > kRunMaskBytes) Gdi_ForgetTextRuns();
      masks.bytes += m.bits.size();
      it = masks.runs.emplace(std::move(key), std::move(m)).first;
    }
    // The mask is entered at the visible part's offset within the box. With the box at (88, 44)
    // and r starting at (100, 50), painting begins at row 6, column 12.
    const RunMask& m = it->second;
    // Clip to clipRect by painting the part of the run's mask inside it.
    Gdi_PaintMask(dc, m.bits.data() + (r.top - box.top) * m.stride + (r.left - box.left), w, mh, m.stride, r.left,
                  r.top, dc.s.text, nullptr);
    return;
  }
  // Here the surface is only as large as r, so positions are relative to it: with x at 20 and
  // r.left at 100 the pen starts at -80.
  cairo_surface_t* surf = RenderRun(s, gs, adv, w, mh, x - r.left, y + s.ascent - r.top);
  if (!surf) return;
  // Clip to clipRect by painting through a mask that ends at it.
  Gdi_PaintMask(dc, cairo_image_surface_get_data(surf), w, mh, cairo_image_surface_get_stride(surf), r.left, r.top,
                dc.s.text, nullptr);
  cairo_surface_destroy(surf);
}

// ---- public text calls ----

namespace {

// A negative count means text ends at its first zero. Otherwise exactly count units are copied,
// embedded zeros included, so that many must be readable.
std::u16string Take(LPCWSTR text, int count) {
  if (!text) return std::u16string();
  if (count < 0) {
    size_t n = 0;
    while (text[n]) ++n;
    return std::u16string(text, n);
  }
  return std::u16string(text, static_cast<size_t>(count));
}

// Adds the half-open range from..to-1 and stops at the end of v if to lies beyond it.
int Sum(const std::vector<int>& v, size_t from, size_t to) {
  int s = 0;
  for (size_t i = from; i < to && i < v.size(); ++i) s += v[i];
  return s;
}

void RecordText(GdiDC& dc, HDC hdc, GdiOp op, const RECT& r, const std::u16string& text, UINT flags) {
  if (!Gdi_Recording(hdc)) return;
  GdiRecord rec;
  rec.op = op;
  rec.hdc = hdc;
  rec.dst = r;
  rec.text = text;
  rec.flags = flags;
  Gdi_RecordState(dc, &rec);
  // Gdi_RecordState also fills in the pen, which plays no part in text, so it is cleared again.
  // These changes must follow that call.
  rec.penStyle = rec.penWidth = 0;
  rec.penColor = 0;
  if (rec.bkMode == OPAQUE) rec.color = dc.s.bk;
  Gdi_Record(std::move(rec));
}

// r and clip are in the DC's logical coordinates, and both are moved by its origin here. Callers
// must therefore pass them unmoved, unlike the clip given to Gdi_DrawTextRun.
void FillBk(GdiDC& dc, RECT r, const RECT* clip) {
  GdiBrush bk;
  bk.color = dc.s.bk;
  PixView v;
  if (!Gdi_DCView(dc, &v)) return;
  OffsetRect(&r, dc.origin.x, dc.origin.y);
  RECT cr;
  if (clip) {
    cr = *clip;
    OffsetRect(&cr, dc.origin.x, dc.origin.y);
  }
  // Each clip rectangle is filled separately, as Gdi_FillDevice expects a rectangle already cut to
  // one of them.
  for (const RECT& c : Gdi_DeviceClips(dc)) {
    RECT x;
    if (!Gdi_Intersect(r, c, &x)) continue;
    if (clip && !Gdi_Intersect(x, cr, &x)) continue;
    Gdi_FillDevice(dc, v, x, bk);
  }
}

bool IsCjk(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x3000 && c <= 0x303F);
}
// Characters that may not begin a line.
bool NoLineStart(char16_t c) {
  static const std::u16string set = u"、。，．・：；？！゛゜ー）」』】〉》ぁぃぅぇぉっゃゅょァィゥェォッャュョ,.)!?:;";
  return set.find(c) != std::u16string::npos;
}

// Breaks one paragraph into lines no wider than width (a word that alone is wider keeps its line).
std::vector<std::u16string> Wrap(const std::u16string& para, const std::vector<int>& adv, int width) {
  std::vector<std::u16string> lines;
  size_t start = 0, n = para.size();
  while (start < n) {
    int w = 0;
    size_t i = start, lastBreak = std::u16string::npos;
    for (; i < n; ++i) {
      if (i > start) {
        // A line may break after a space or on either side of a CJK character, but not before a
        // space or before a character that may not begin a line.
        bool can = para[i - 1] == u' ' || ((IsCjk(para[i]) || IsCjk(para[i - 1])) && para[i] != u' ');
        if (can && !NoLineStart(para[i])) lastBreak = i;
      }
      // Spaces do not overflow a line; they may hang past the edge and are trimmed below.
      // Requiring i > start puts at least one unit on each line, so the loop advances even when
      // width is zero or negative.
      if (para[i] != u' ' && w + adv[i] > width && i > start) break;
      w += adv[i];
    }
    size_t end = i;
    if (i < n && lastBreak != std::u16string::npos && lastBreak > start) end = lastBreak;
    if (i < n && (lastBreak == std::u16string::npos || lastBreak <= start)) {
      // No break opportunity: the word runs on to its end.
      end = i;
      while (end < n && para[end] != u' ' && !IsCjk(para[end])) ++end;
    }
    size_t trim = end;
    while (trim > start && para[trim - 1] == u' ') --trim;
    lines.push_back(para.substr(start, trim - start));
    start = end;
    while (start < n && para[start] == u' ') ++start;
  }
  // An empty paragraph still gives one empty line, so blank lines keep their height in DrawTextW.
  if (lines.empty()) lines.push_back(std::u16string());
  return lines;
}

}  // namespace

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || (count && !text)) return FALSE;
  std::u16string s = Take(text, static_cast<int>(count));
  RecordText(*dc, hdc, GdiOp::ExtTextOut, rect ? *rect : RECT{x, y, x, y}, s, options);
  // This fill does not depend on the text, so a call with a count of 0 can be used to paint just a
  // rectangle.
  if ((options & ETO_OPAQUE) && rect) {
    COLORREF keep = dc->s.bk;
    FillBk(*dc, *rect, nullptr);
    dc->s.bk = keep;
  }
  std::vector<int> adv = Gdi_Advances(Gdi_DCFont(*dc), s);
  // The caller's spacing replaces the font's before the width is summed, so alignment and
  // background follow it. dx must have an entry for every UTF-16 unit.
  if (dx)
    for (size_t i = 0; i < adv.size(); ++i) adv[i] = dx[i];
  GdiTextMetrics m = Gdi_FontMetrics(Gdi_DCFont(*dc));
  int width = Sum(adv, 0, adv.size());
  // TA_CENTER and TA_BASELINE contain the bits of TA_RIGHT and TA_BOTTOM, so they serve as masks
  // and the results must be compared for equality, not tested bit by bit.
  UINT ha = dc->s.align & TA_CENTER, va = dc->s.align & TA_BASELINE;
  int left = ha == TA_CENTER ? x - width / 2 : ha == TA_RIGHT ? x - width : x;
  int top = va == TA_BASELINE ? y - m.ascent : va == TA_BOTTOM ? y - m.height : y;
  const RECT* clip = (options & ETO_CLIPPED) && rect ? rect : nullptr;
  if (dc->s.bkMode == OPAQUE && !(options & ETO_OPAQUE)) FillBk(*dc, RECT{left, top, left + width, top + m.height}, clip);
  RECT devClip;
  if (clip) {
    // Gdi_DrawTextRun wants device coordinates, while FillBk moves the clip itself, so both forms
    // are kept.
    devClip = *clip;
    OffsetRect(&devClip, dc->origin.x, dc->origin.y);
  }
  Gdi_DrawTextRun(*dc, left + dc->origin.x, top + dc->origin.y, s, adv, clip ? &devClip : nullptr);
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || !rect || (!text && count != 0)) return 0;
  std::u16string raw = Take(text, count);
  // A call that only measures draws nothing and leaves no record.
  if (!(format & DT_CALCRECT)) RecordText(*dc, hdc, GdiOp::DrawText, *rect, raw, format);
  std::u16string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    // A single & is dropped and the next character kept, so "&File" becomes "File". For "&&" one &
    // is pushed, then the second is pushed as a zero and popped again, leaving one. An & at the
    // very end disappears.
    if (!(format & DT_NOPREFIX) && raw[i] == u'&') {
      if (i + 1 < raw.size() && raw[i + 1] == u'&') s.push_back(u'&');
      if (i + 1 < raw.size()) ++i, s.push_back(raw[i] == u'&' ? 0 : raw[i]);
      if (!s.empty() && s.back() == 0) s.pop_back();
      continue;
    }
    s.push_back(raw[i]);
  }
  const LOGFONTW& lf = Gdi_DCFont(*dc);
  GdiTextMetrics m = Gdi_FontMetrics(lf);
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : s)
      if (c != u'\r' && c != u'\n') one.push_back(c);
    lines.push_back(one);
  } else {
    size_t start = 0;
    while (true) {
      // Splits at line feeds and drops a carriage return before each. Text ending in a line feed
      // yields a last, empty line, which counts towards the height.
      size_t nl = s.find(u'\n', start);
      std::u16string para = s.substr(start, nl == std::u16string::npos ? std::u16string::npos : nl - start);
      if (!para.empty() && para.back() == u'\r') para.pop_back();
      if (format & DT_WORDBREAK) {
        for (auto& l : Wrap(para, Gdi_Advances(lf, para), rect->right - rect->left)) lines.push_back(l);
      } else {
        lines.push_back(para);
      }
      if (nl == std::u16string::npos) break;
      start = nl + 1;
    }
  }
  std::vector<int> widths;
  int maxw = 0;
  for (auto& l : lines) {
    // Measured again for each finished line, because Wrap has trimmed spaces and the paragraph's
    // advances no longer line up.
    widths.push_back(Sum(Gdi_Advances(lf, l), 0, l.size()));
    maxw = std::max(maxw, widths.back());
  }
  int height = static_cast<int>(lines.size()) * m.height;
  // Only right and bottom change; the width becomes that of the longest line, which can be wider
  // than the rectangle passed in.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + maxw;
    rect->bottom = rect->top + height;
    return height;
  }
  int top = rect->top;
  bool single = format & DT_SINGLELINE;
  // Vertical placement applies to single lines only. A 12-pixel line in a rectangle 30 high starts
  // (30 - 12) / 2 = 9 below its top.
  if (single && (format & DT_VCENTER)) top = rect->top + (rect->bottom - rect->top - m.height) / 2;
  else if (single && (format & DT_BOTTOM)) top = rect->bottom - m.height;
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  RECT devClip;
  if (clip) {
    devClip = *clip;
    OffsetRect(&devClip, dc->origin.x, dc->origin.y);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    int left = rect->left;
    // A line wider than the rectangle gives a negative offset and sticks out on both sides, where
    // the clip cuts it unless DT_NOCLIP is set.
    if (format & DT_CENTER) left = rect->left + (rect->right - rect->left - widths[i]) / 2;
    else if (format & DT_RIGHT) left = rect->right - widths[i];
    int y = top + static_cast<int>(i) * m.height;
    if (dc->s.bkMode == OPAQUE) FillBk(*dc, RECT{left, y, left + widths[i], y + m.height}, clip);
    Gdi_DrawTextRun(*dc, left + dc->origin.x, y + dc->origin.y, lines[i], Gdi_Advances(lf, lines[i]),
                    clip ? &devClip : nullptr);
  }
  // For these placements the result is the distance from the rectangle's top to the text's bottom:
  // 9 + 12 = 21 in a 30-pixel rectangle with a 12-pixel line.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top - rect->top + m.height;
  return height;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  // Unlike DrawTextW, a negative count is refused here rather than taken as zero-terminated text.
  if (!dc || !size || count < 0 || (count && !text)) return FALSE;
  std::u16string s = Take(text, count);
  GdiTextMetrics m = Gdi_FontMetrics(Gdi_DCFont(*dc));
  std::vector<int> adv = Gdi_Advances(Gdi_DCFont(*dc), s);
  size->cx = Sum(adv, 0, adv.size());
  // The height comes from the font alone, so an empty string still reports a full line.
  size->cy = m.height;
  return TRUE;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || !size || count < 0 || (count && !text)) return FALSE;
  std::u16string s = Take(text, count);
  std::vector<int> adv = Gdi_Advances(Gdi_DCFont(*dc), s);
  int total = 0, n = 0;
  // The loop runs on past maxExtent, because dx and size describe the whole string. Advances of 6,
  // 6 and 12 with a limit of 15 give totals of 6, 12 and 24, a fit of 2 and a width of 24. dx
  // needs room for count entries.
  for (size_t i = 0; i < adv.size(); ++i) {
    total += adv[i];
    if (dx) dx[i] = total;
    if (total <= maxExtent) n = static_cast<int>(i) + 1;
  }
  if (fit) *fit = n;
  size->cx = total;
  size->cy = Gdi_FontMetrics(Gdi_DCFont(*dc)).height;
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  Guard g(Gdi_Lock());
  auto dc = DCOf(hdc);
  if (!dc || !tm) return FALSE;
  const LOGFONTW& lf = Gdi_DCFont(*dc);
  GdiTextMetrics m = Gdi_FontMetrics(lf);
  *tm = TEXTMETRICW{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmAveCharWidth = m.aveWidth;
  tm->tmMaxCharWidth = m.maxWidth;
  // A weight of 0 in the LOGFONT means no preference, so it is reported as normal.
  tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = u'?';
  tm->tmBreakChar = u' ';
  tm->tmCharSet = lf.lfCharSet;
  return TRUE;
}

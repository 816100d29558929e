/*
 * Paints decoded tile records into a GDI device context. BeginDraw fixes the geographic view for a
 * run of tiles; DrawTile then sets the tile's origin, magnification, angle and clip, walks the
 * record's blocks and hands each shape of the wanted layers to the method for its kind. Those
 * methods read this shared state and the DC in hdc, so they rely on DrawTile having set it up.
 * Tile-local points go through one scale-and-turn sum, while logo marks carry longitude and
 * latitude and are placed from the view instead. The selected pen and brush are tracked in
 * members, and the DC gets its former objects back when the tile ends.
 */
#include "vistrel/renderer.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "gridsquare/gridsquare.h"
#include "vistrel/visible_tiles.h"

namespace {

// Wraps an angle index into 0..179, where a full turn is 180 steps of 2 degrees. Example: -1 gives
// (-1 + 180) % 180 = 179. The second remainder matters for exact negative turns: -180 gives 0 +
// 180, which must become 0.
int ClampIndex(int a) { return a < 0 || a >= 180 ? ((a % 180) + 180) % 180 : a; }

// Touching edges count as meeting, right and bottom included, so a box lying exactly on the border
// is kept rather than lost.
bool BoxMeetsRect(int l, int t, int r, int b, const RECT& rect) {
  return r >= rect.left && l <= rect.right && b >= rect.top && t <= rect.bottom;
}

// Line colours that DrawLine strokes unbroken even when their style asks for dashes.
bool IsKeptWidthColor(int color) { return (color >= 18 && color <= 22) || (color >= 58 && color <= 62); }

// Sides of the tile border a tile point lies on or beyond.
enum : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };
// The result is a bit set because a corner belongs to two sides: (0, 0) gives kLeft | kTop = 5.
// Two points lie along a common side when the AND of their classes is not zero, which is how
// OutlineRun finds cut edges.
int BorderClass(PmmPoint p) {
  int c = 0;
  if (p.x <= 0) c |= kLeft;
  if (p.x >= kTileBorderX) c |= kRight;
  if (p.y <= 0) c |= kTop;
  if (p.y >= kTileBorderY) c |= kBottom;
  return c;
}

}  // namespace

// The callers shift products right by 8, so a table value of 256 stands for 1.0.
int32_t RendererCos(int a) { return g_cosTable[ClampIndex(a)]; }
int32_t RendererSin(int a) { return g_sinTable[ClampIndex(a)]; }

// Compares the bounding box of the points, not the segments. A diagonal passing near a corner may
// be kept although none of it shows, but a line that does cross the rectangle is not dropped.
bool PointsTouchRect(const POINT* p, int n, const RECT& rect) {
  if (n <= 0) return false;
  int l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
  for (int i = 1; i < n; ++i) {
    l = std::min<int>(l, p[i].x);
    r = std::max<int>(r, p[i].x);
    t = std::min<int>(t, p[i].y);
    b = std::max<int>(b, p[i].y);
  }
  return BoxMeetsRect(l, t, r, b, rect);
}

// The area buffer gets its full size once and does not grow, which is why DrawArea refuses shapes
// above kAreaMaxPoints.
CTileRenderer::CTileRenderer() : areaPoints_(kAreaMaxPoints) { Vistrel_FillTrigTables(); }

CTileRenderer::~CTileRenderer() {
  // The DC the last tile was drawn into gets its own objects back before ours are deleted.
  gdi.Release();
}

void CTileRenderer::SetReferences(const CStyleTable* styles, const CMapPalette* palette) {
  CMapRenderer::SetReferences(styles, palette);
  gdi.stylesRef = styles;
  gdi.paletteRef = palette;
}

void CTileRenderer::CreateResources(HDC) {
  // A missing piece leaves only its symbols undrawn; the map itself still draws.
  (void)gdi.CreateResources();
  // DrawTile widens its cull rectangle by this width, so it has to be computed before the first
  // tile is drawn.
  gdi.ComputeMaxLineWidth();
}

void CTileRenderer::DeleteResources() {
  // Release comes before the deletion because GDI does not delete a pen or brush that is still
  // selected into a DC.
  gdi.Release();
  gdi.DeletePensAndBrushes();
}

void CTileRenderer::SetDrawScale(double scale) {
  CMapRenderer::SetDrawScale(scale);
  // gdi keeps its own copy of the scale for pen widths and plate text; both copies must change
  // together.
  gdi.drawScale = scale;
}

void CTileRenderer::SetExtMark(uint16_t value) {
  CMapRenderer::SetExtMark(value);
  gdi.markSwitch[kExtMarkSwitch] = value;
}

// Call this before the tiles of a view: GeoToScreen measures from the position, scale and centre
// stored here. The labels are reset here and not in DrawTile, so their state carries over from one
// tile of the view to the next.
void CTileRenderer::BeginDraw(int32_t longitude, int32_t latitude, int32_t dataScale, POINT centre) {
  CMapRenderer::BeginDraw(longitude, latitude, dataScale, centre);
  viewLongitude = longitude;
  viewLatitude = latitude;
  viewDataScale = dataScale;
  viewCentre = centre;
  labels.Reset(kLabelSpanX, kLabelSpanY);
}

// Scales first, with 64 meaning 1:1, then turns in 1/256 units, rounding down to whole pixels
// after each stage. Example: x = 100, y = 0 at magnification 128 gives x1 = 200; with c = 256 and
// s = 0 the point lands 200 pixels right of originX. Merging the two shifts would change the
// rounding and move symbols against the shapes from TransformShape.
POINT CTileRenderer::TransformPoint(int x, int y) const {
  const int32_t c = RendererCos(angleIndex), s = RendererSin(angleIndex);
  const int32_t x1 = (magnification * x) >> 6;
  const int32_t y1 = (magnification * y) >> 6;
  return POINT{originX + ((c * x1 - s * y1) >> 8), originY + ((c * y1 + s * x1) >> 8)};
}

// out must have room for shape.pointCount points; nothing is checked here.
void CTileRenderer::TransformShape(const PmmShapeView& shape, POINT* out) const {
  // The same sums as TransformPoint with the view's terms read once: the stores into out could
  // otherwise make the compiler fetch them again for every point.
  const int32_t c = RendererCos(angleIndex), s = RendererSin(angleIndex);
  const int32_t m = magnification, ox = originX, oy = originY;
  for (int i = 0, n = shape.pointCount; i < n; ++i) {
    const PmmPoint p = shape.Point(i);
    const int32_t x1 = (m * p.x) >> 6, y1 = (m * p.y) >> 6;
    out[i] = POINT{ox + ((c * x1 - s * y1) >> 8), oy + ((c * y1 + s * x1) >> 8)};
  }
}

// Returns null for a kind, selector or index without a pen, and UsePen then keeps the current one.
// The count check matters because the ranges share one array: an index past its range would pick a
// pen of another range.
HPEN CTileRenderer::StylePen(int kind, int selector, int index) const {
  if (index < 0) return nullptr;
  auto at = [&](int base, int count) -> HPEN { return index < count ? gdi.pens[base + index] : nullptr; };
  if (kind == kStyleAreas) {
    if (selector == 16) return at(kPenAreas16, kAreaStyles16Count);
    if (selector == 32) return at(kPenAreas32, kAreaStyles32Count);
  } else if (kind == kStyleLines) {
    if (selector == 48) return at(kPenLines48, kLineStyles48Count);
    if (selector == 16) return at(kPenLines16, kLineStyles16Count);
    if (selector == 32) return at(kPenLines32, kLineStyles32Count);
  } else if (kind == 6 && selector == 0 && index == kPaletteOutline) {
    return gdi.pens[kPenOutline];
  }
  return nullptr;
}

// Shapes are numbered across the blocks whose layer matches pass, and those from startIndex to
// *endIndex inclusive are drawn; a null endIndex or a negative value means no upper limit. With a
// null record, or one of another version, nothing is painted but the DC is still prepared and
// restored.
void CTileRenderer::DrawTile(const TileRecord* record, HDC dc, int x, int y, int /*plainX*/, int /*plainY*/,
                            int angle, int mag, int level, int pass, int startIndex, int* endIndex,
                            int countOnly, const RECT& clip) {
  // endIndex works both ways: its value is read as the last shape to draw before it is overwritten
  // with -1, which happens even if there is no DC.
  const int end = endIndex ? *endIndex : -1;
  if (endIndex) *endIndex = -1;
  if (!dc) return;
  // A font chosen for the previous DC says nothing about this one, so the remembered text style is
  // dropped to force a new selection.
  textStyleIndex = -1;
  textStyleVertical = 0;
  gdi.currentTextStyle = -1;
  gdi.drawDC = dc;
  gdi.savedPen = gdi.pens[kPenAreas16] ? SelectObject(dc, gdi.pens[kPenAreas16]) : nullptr;
  gdi.savedBrush = gdi.brushes[kBrushAreas16] ? SelectObject(dc, gdi.brushes[kBrushAreas16]) : nullptr;
  // These two mirror what the DC holds, and UsePen and UseBrush skip a selection that matches
  // them. They must be set again for each tile, or a pen left from the last DC would be taken as
  // already selected.
  selectedPen_ = gdi.pens[kPenAreas16];
  selectedBrush_ = gdi.brushes[kBrushAreas16];
  savedBkMode_ = SetBkMode(dc, TRANSPARENT);
  // Style 0 goes into this tile's DC (not the one of the tile before), so hdc is set first.
  hdc = dc;
  gdi.savedFont = SelectTextStyle(0, 0);

  // magnified switches off the PointsTouchRect culls, so at another scale shapes outside the cull
  // rectangle are also passed to GDI.
  if (gdi.drawScale != 1.0) magnified = 1;
  originX = x;
  originY = y;
  magnification = mag;
  angleIndex = ClampIndex(angle);
  passMask = pass;
  clipRect = clip;
  viewRect = clip;
  labels.clip = clip;
  labels.dc = dc;
  // Widened by the thickest line, since a line whose centre runs just outside the clip can still
  // reach into it with half its stroke.
  cullRect = RECT{clip.left - gdi.maxLineWidth, clip.top - gdi.maxLineWidth, clip.right + gdi.maxLineWidth,
                  clip.bottom + gdi.maxLineWidth};

  if (record && record->version == 1) {
    uint32_t offset = 0;
    int n = 0;
    for (int bi = 0; bi < record->blockCount; ++bi) {
      TileBlock block;
      uint32_t next = 0;
      // Without a readable block the position of the next one is unknown, so the walk ends here
      // and the shapes already drawn stay.
      if (!record->BlockAt(offset, &block, &next)) break;
      offset = next;
      // Skipped blocks do not advance n, so shape numbers depend on pass. Example: after a skipped
      // block of 5 shapes, a matching block of 3 is numbered 0 to 2.
      if ((block.layer & pass) == 0) continue;
      for (int i = 0; i < block.count; ++i, ++n) {
        if (n < startIndex || (end >= 0 && n > end)) continue;
        const uint32_t word = block.ShapeWord(i);
        switch (block.kind) {
          case kPmmAreas:
          case kPmmLines: {
            // countOnly leaves out areas and lines alone; texts and symbols still go to their
            // methods.
            if (countOnly) break;
            PmmShapeView shape;
            if (!ReadPmmShape(*record, word, &shape)) break;
            if (block.kind == kPmmAreas) DrawArea(shape, block.subKind, block.styleIndex);
            else DrawLine(shape, block.subKind, block.styleIndex);
            break;
          }
          case kPmmTexts: {
            PmmTextView text;
            if (ReadPmmText(*record, word, &text)) DrawTextShape(text, block.subKind, block.styleIndex);
            break;
          }
          case kPmmSheetMarks: {
            PmmSheetMarkView mark;
            if (ReadPmmSheetMark(*record, word, &mark)) DrawSheetMark(mark, block.subKind);
            break;
          }
          case kPmmPlates: {
            PmmPlateView plate;
            if (ReadPmmPlate(*record, word, &plate)) DrawNumberPlate(plate, block.subKind);
            break;
          }
          case kPmmMarks: {
            // Direction marks are left out at level 4 in its 1:1 size and appear there at other
            // magnifications.
            if (level == 4 && magnification == 64) break;
            PmmMarkView mark;
            if (ReadPmmMark(*record, word, &mark)) DrawDirectionIcon(mark, block.subKind, angleIndex);
            break;
          }
          case kPlmMarkKind: {
            PlmShapeView shape;
            if (ReadPlmShape(*record, word, &shape)) DrawLogoMarks(shape, block.subKind);
            break;
          }
          default:
            break;
        }
      }
    }
  }

  // What this tile selected leaves the DC: the next tile and the caller find the DC as it was.
  SetBkMode(dc, savedBkMode_);
  if (gdi.savedPen) SelectObject(dc, gdi.savedPen);
  if (gdi.savedBrush) SelectObject(dc, gdi.savedBrush);
  if (gdi.savedFont) SelectObject(dc, gdi.savedFont);
  gdi.savedPen = gdi.savedBrush = gdi.savedFont = nullptr;
  gdi.drawDC = nullptr;
}

// ---- Areas ----

void CTileRenderer::MarkSharedVertices(const POINT* pts, int n) {
  // Most outlined areas are buildings of a few points: comparing every pair costs less than
  // setting up the table. A point compares as one 64-bit word and the marks gather in a mask without
  // a branch: a building's outline is marked thousands of times a frame.
  if (n <= 16) {
    static_assert(sizeof(POINT) == sizeof(uint64_t), "a point compares as one word");
    uint64_t keys[16];
    std::memcpy(keys, pts, static_cast<size_t>(n) * sizeof(POINT));
    uint32_t marked = 0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        // Points A, B, C, A match at i = 0 and j = 3, so bits 0 and 3 are set and marked becomes
        // 9. With at most 16 points the bits fit the 32-bit mask.
        const uint32_t same = keys[i] == keys[j];
        marked |= (same << i) | (same << j);
      }
    shared_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) shared_[static_cast<size_t>(i)] = static_cast<uint8_t>((marked >> i) & 1u);
    return;
  }
  shared_.assign(static_cast<size_t>(n), 0);
  // Walking backwards, each slot holds the nearest later point with that position: a point is marked
  // when one exists, and so is that nearest later one, the same marks a pairwise scan gives.
  size_t size = 16;
  while (size < static_cast<size_t>(n) * 2) size <<= 1;
  // The size is a power of two, so a mask can replace the remainder, and at least twice n, so a
  // free slot exists and the probe ends. Example: 20 points take 64 slots, as 32 is below 40.
  hashSlots_.assign(size, -1);
  const size_t maskBits = size - 1;
  for (int i = n - 1; i >= 0; --i) {
    // Multiplying as unsigned lets large and negative coordinates wrap without signed overflow.
    const uint32_t h = (static_cast<uint32_t>(pts[i].x) * 73856093u) ^ (static_cast<uint32_t>(pts[i].y) * 19349663u);
    size_t slot = h & maskBits;
    while (hashSlots_[slot] >= 0) {
      const POINT& q = pts[hashSlots_[slot]];
      if (q.x == pts[i].x && q.y == pts[i].y) break;
      slot = (slot + 1) & maskBits;
    }
    if (hashSlots_[slot] >= 0) {
      shared_[i] = 1;
      shared_[hashSlots_[slot]] = 1;
    }
    hashSlots_[slot] = i;
  }
}

void CTileRenderer::DrawArea(const PmmShapeView& shape, int selector, int styleIndex) {
  const StyleTableView table = SelectStyleTable(gdi.stylesRef, kStyleAreas, selector);
  if (!table || styleIndex < 0 || styleIndex >= table.count) return;
  const AreaStyle& style = table.areas[styleIndex];
  if (!BoxMeetsRect(shape.minX, shape.minY, shape.maxX, shape.maxY, clipRect)) return;
  HBRUSH brush = selector == 16 ? gdi.brushes[kBrushAreas16 + styleIndex]
                                : (selector == 32 ? gdi.brushes[kBrushAreas32 + styleIndex] : nullptr);
  UseBrush(brush);
  const HGDIOBJ areaPen = StylePen(kStyleAreas, selector, styleIndex);
  const int n = shape.pointCount;
  // areaPoints_ holds kAreaMaxPoints, so a larger shape is left undrawn rather than written past
  // the buffer or cut short.
  if (n > kAreaMaxPoints || n <= 0) {
    UsePen(areaPen);
    return;
  }
  POINT* pts = areaPoints_.data();
  TransformShape(shape, pts);
  const bool visible = magnified || PointsTouchRect(pts, n, cullRect);
  const bool outlined = style.outline == 1 && n >= 2;
  const HGDIOBJ outline = gdi.pens[kPenOutline];
  if (outlined) {
    MarkSharedVertices(pts, n);
    // A building: its outline is the whole ring, one polyline over the very segments the area's own
    // pen strokes (both pens are one pixel wide and solid), so that stroke only ever gets painted
    // over. The polygon is stroked with the outline pen instead: the same pixels, one walk of the
    // ring and no pen changes from one building to the next.
    if (areaPen && outline && IsWholeRing(shape, n)) {
      if (visible) {
        UsePen(outline);
        Polygon(hdc, pts, n);
      }
      return;
    }
  }
  UsePen(areaPen);
  if (visible) Polygon(hdc, pts, n);

  if (!outlined) return;
  // Stays null when there is no outline pen: the runs then use the pen already selected, and the
  // closing UsePen(null) changes nothing.
  HGDIOBJ previous = nullptr;
  if (outline) {
    previous = selectedPen_;
    if (previous) {
      UsePen(outline);
    } else {
      // No pen is on record here, so the one the DC itself held is kept for the restore after the
      // walk.
      previous = SelectObject(hdc, outline);
      selectedPen_ = outline;
    }
  }
  int start = 0;
  // A segment with both ends shared is not stroked, as where a ring is joined to a hole by an edge
  // walked twice. Example: marks 1,0,0,1,1,0,0,1 stroke the runs 0..3 and 4..7 and leave out
  // segment 3-4.
  for (int i = 1; i < n; ++i) {
    if (!shared_[i]) continue;
    if (!shared_[i - 1]) OutlineRun(shape, pts, start, i);
    else start = i;
  }
  UsePen(previous);
}

// Reads shared_, so MarkSharedVertices must have run on the same shape just before.
bool CTileRenderer::IsWholeRing(const PmmShapeView& shape, int n) const {
  // DrawArea's outline walk then draws one run from the first point to the last, uncut: the ends are
  // the only shared points (so they are one point) and no point lies on the tile border.
  if (n < 3 || !shared_[0] || !shared_[static_cast<size_t>(n - 1)]) return false;
  for (int i = 1; i + 1 < n; ++i)
    if (shared_[static_cast<size_t>(i)]) return false;
  for (int i = 0; i < n; ++i)
    if (BorderClass(shape.Point(i)) != 0) return false;
  return true;
}

// Skips null and already selected pens. Code that selects a pen into hdc directly must also update
// selectedPen_, as DrawArea does, or a later selection would be wrongly skipped.
void CTileRenderer::UsePen(HGDIOBJ pen) {
  if (!pen || pen == selectedPen_) return;
  SelectObject(hdc, pen);
  selectedPen_ = pen;
}

void CTileRenderer::UseBrush(HGDIOBJ brush) {
  if (!brush || brush == selectedBrush_) return;
  SelectObject(hdc, brush);
  selectedBrush_ = brush;
}

// Culls single runs, since a visible area can have parts of its outline far outside the view.
void CTileRenderer::PolylineCulled(const POINT* points, int n) {
  if (n < 2) return;
  if (magnified || PointsTouchRect(points, n, cullRect)) Polyline(hdc, points, n);
}

void CTileRenderer::OutlineRun(const PmmShapeView& shape, const POINT* screen, int first, int last) {
  // Pieces along one border side are where the tile cut the area: they are left out.
  int s = first;
  int previous = BorderClass(shape.Point(first));
  for (int j = first; j <= last; ++j) {
    const int cls = BorderClass(shape.Point(j));
    if (cls != 0) {
      // Arriving at a side the previous point was not on ends a piece; moving along a common side
      // restarts it at j. Example: with points 2 and 3 of 0..4 on the left side, 0..2 is stroked
      // at j = 2, s becomes 3 at j = 3, and 3..4 is stroked after the loop, so segment 2-3 is
      // missing.
      if ((cls & previous) == 0) PolylineCulled(screen + s, j - s + 1);
      else s = j;
    }
    previous = cls;
  }
  if (last - s + 1 >= 2) PolylineCulled(screen + s, last - s + 1);
}

// ---- Lines ----

void CTileRenderer::DrawLine(const PmmShapeView& shape, int selector, int styleIndex) {
  const StyleTableView table = SelectStyleTable(gdi.stylesRef, kStyleLines, selector);
  if (!table || styleIndex < 0 || styleIndex >= table.count) return;
  const LineStyle& style = table.lines[styleIndex];
  if (!BoxMeetsRect(shape.minX, shape.minY, shape.maxX, shape.maxY, clipRect)) return;
  const int n = shape.pointCount;
  if (n <= 0) return;
  // The buffer grows to the longest line met and is kept, so later lines need no allocation.
  if (linePoints_.size() < static_cast<size_t>(n)) linePoints_.resize(static_cast<size_t>(n));
  POINT* pts = linePoints_.data();
  TransformShape(shape, pts);
  UsePen(StylePen(kStyleLines, selector, styleIndex));
  const bool visible = magnified || PointsTouchRect(pts, n, cullRect);
  if (!visible) return;
  // Dashes need a stroke of more than one pixel after scaling; thinner lines are drawn solid.
  if ((style.dashed & 1) && gdi.ScaledWidth(style.width) > 1) {
    if (IsKeptWidthColor(style.color)) Polyline(hdc, pts, n);
    else DashPolyline(pts, n, gdi.ScaledWidth(style.width + 1));
    return;
  }
  Polyline(hdc, pts, n);
}

// Walks the line pixel by pixel and switches between dash and gap by count. The counter is not
// reset at vertices, so the pattern runs on round bends. Only the two ends of a dash are stored,
// so one that spans a bend is drawn as a straight piece.
void CTileRenderer::DashPolyline(const POINT* points, int n, int dashLength) {
  if (n < 1) return;
  std::vector<POINT>& dash = dashPoints_;
  dash.clear();
  dash.push_back(points[0]);
  bool on = true;
  int counter = dashLength;
  auto visit = [&](int x, int y) {
    // The switch comes on the visit after the counter reaches 0. With dashLength 4 the fifth visit
    // ends the first dash and the tenth ends the gap.
    if (--counter < 0) {
      // The same push serves both cases: it closes a running dash, or gives the first point of the
      // next one when a gap ends.
      dash.push_back(POINT{x, y});
      if (on) {
        Polyline(hdc, dash.data(), static_cast<int>(dash.size()));
        dash.clear();
      }
      on = !on;
      counter = dashLength;
    }
  };
  for (int k = 0; k + 1 < n; ++k) {
    int x = points[k].x, y = points[k].y;
    const int dx = points[k + 1].x - x, dy = points[k + 1].y - y;
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0), sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int ex = abs(dx) + 1, ey = abs(dy) + 1;
    // Steps along the longer axis and moves the other when the error runs out. Example: dx = 2, dy
    // = 5 gives ex = 3, ey = 6, and the six visits have x offsets 0, 0, 1, 1, 2, 2.
    if (ex <= ey) {
      int err = ey;
      for (int step = 0; step < ey; ++step) {
        visit(x, y);
        y += sy;
        err -= ex;
        if (err < 1) {
          x += sx;
          err += ey;
        }
      }
    } else {
      int err = ex;
      for (int step = 0; step < ex; ++step) {
        visit(x, y);
        x += sx;
        err -= ey;
        if (err < 1) {
          y += sy;
          err += ex;
        }
      }
    }
  }
}

// ---- Point symbols ----

void CTileRenderer::MaskedCopy(HDC sheetDC, const PackedMask& mask, int sheetHeight, int sx, int sy, int w,
                               int h, int x, int y) {
  if (!sheetDC || !mask) return;
  // The mask goes first: AND blackens the symbol's pixels and keeps the rest, then OR adds the
  // picture. The source row is counted from the bottom, as in a bottom-up bitmap: with sheet
  // height 64, h = 16 and sy = 0 it is 48.
  StretchDIBits(hdc, x, y, w, h, sx, sheetHeight - h - sy, w, h, mask.bits(), mask.info(), DIB_RGB_COLORS,
                SRCAND);
  BitBlt(hdc, x, y, w, h, sheetDC, sx, sy, SRCPAINT);
}

void CTileRenderer::DrawSheetMark(const PmmSheetMarkView& mark, int selector) {
  // The sheet holds 160 marks; a larger index in the data has no picture.
  if (mark.markIndex >= kMarkCount) return;
  if (!gdi.markSwitch[mark.markIndex]) return;
  if (!BoxMeetsRect(mark.x - 8, mark.y - 8, mark.x + 8, mark.y + 8, clipRect)) return;
  if (selector != 1) return;
  const POINT p = TransformPoint(mark.x, mark.y);
  if (!BoxMeetsRect(p.x - 8, p.y - 8, p.x + 8, p.y + 8, viewRect) || !gdi.markSheet) return;
  MaskedCopy(gdi.markSheetDC, gdi.markMask, kMarkSheetHeight, kMarkSide * (mark.markIndex % kMarkSheetColumns),
             kMarkSide * (mark.markIndex / kMarkSheetColumns), kMarkSide, kMarkSide, p.x - 8, p.y - 8);
}

void CTileRenderer::DrawNumberPlate(const PmmPlateView& plate, int /*selector*/) {
  const POINT p = TransformPoint(plate.x, plate.y);
  if (!BoxMeetsRect(p.x - 12, p.y - 8, p.x + 12, p.y + 16, viewRect)) return;
  // Numbers above 999 keep their last three digits, as a plate has room for three; the picture is
  // chosen for the number shown, so 1005 gets the short plate of "5".
  const int number = plate.roadNumber % 1000;
  // Four pictures lie side by side: short and long, then both again for the variant. Example: road
  // 1234 with a variant shows 234 and takes 1 + 2 = 3.
  const int index = (number >= 100 ? 1 : 0) + (plate.variant ? 2 : 0);
  MaskedCopy(gdi.plateSheetDC, gdi.plateMask, kPlateSheetHeight, kPlateWidth * index, 0, kPlateWidth,
             kPlateSheetHeight, p.x - 12, p.y - 8);
  HFONT font = gdi.PlateFont();
  HGDIOBJ oldFont = font ? SelectObject(hdc, font) : nullptr;
  const COLORREF oldColor = SetTextColor(hdc, RGB(255, 255, 255));
  const double s = gdi.drawScale;
  char16_t digits[3];
  int count;
  int half;
  if (number < 10) {
    digits[0] = static_cast<char16_t>(u'0' + number);
    count = 1;
    half = 16;
  } else if (number < 100) {
    digits[0] = static_cast<char16_t>(u'0' + number / 10);
    digits[1] = static_cast<char16_t>(u'0' + number % 10);
    count = 2;
    half = 32;
  } else {
    digits[0] = static_cast<char16_t>(u'0' + number / 100);
    digits[1] = static_cast<char16_t>(u'0' + (number / 10) % 10);
    digits[2] = static_cast<char16_t>(u'0' + number % 10);
    count = 3;
    half = 48;
  }
  // The box gives 16 units to either side per digit and grows with the draw scale in width alone.
  // Example: 42 at scale 2.0 has half = 32 and spans p.x - 64 to p.x + 66.
  RECT box{p.x - static_cast<int>(half * s), p.y - 10, p.x + static_cast<int>((half + 1) * s), p.y + 9};
  // digits has no terminating zero, so the count must be passed.
  DrawTextW(hdc, digits, count, &box, kLabelCentre);
  SetTextColor(hdc, oldColor);
  if (oldFont) SelectObject(hdc, oldFont);
}

void CTileRenderer::DrawDirectionIcon(const PmmMarkView& mark, int /*selector*/, int angle) {
  if (!gdi.markSwitch[mark.markType]) return;
  const POINT p = TransformPoint(mark.x, mark.y);
  // An angle index is 2 degrees and an icon cell 11.25, which makes 32 cells to a turn. Example:
  // index 45 is 90 degrees, so turn = 8, and direction 30 becomes 38 & 31 = 6.
  const int turn = static_cast<int>((2 * angle) / 11.25);
  const int cell = (mark.direction + turn) & 31;
  const bool inView = BoxMeetsRect(p.x - 8, p.y - 8, p.x + 8, p.y + 8, viewRect);
  switch (mark.markType) {
    case 0x91:
    case 0x92: {
      HICON icon = gdi.arrowStrips[mark.markType - 0x91].GetIcon(cell);
      if (icon && inView) DrawIconEx(hdc, p.x - 8, p.y - 8, icon, 0, 0, 0, nullptr, DI_NORMAL);
      break;
    }
    // This mark uses one picture whatever the cell, so it does not turn with the map.
    case 0x93:
      if (gdi.bigIcon && inView) DrawIconEx(hdc, p.x - 16, p.y - 16, gdi.bigIcon, 0, 0, 0, nullptr, DI_NORMAL);
      break;
    default:
      break;
  }
}

// Finds the screen corner of the tile under the view position, steps whole tiles to the one
// holding the point, then adds the place within that tile. Offsets are turned by the angle in
// 1/256 units, as in TransformPoint.
POINT CTileRenderer::GeoToScreen(int32_t longitude, int32_t latitude, int32_t dataScale, int32_t m,
                                 int a) const {
  const int32_t step = StepOfScale(dataScale);
  const int32_t W = (m * 320) >> 6, H = (m * 240) >> 6;
  const int32_t c = RendererCos(a), s = RendererSin(a);
  const int32_t gx = AlignGridX(dataScale, viewLongitude), gy = AlignGridY(dataScale, viewLatitude);
  int32_t u = -GridXToPixels(gx, dataScale, viewLongitude, W);
  int32_t v = -GridYToPixels(gy, dataScale, viewLatitude, H);
  const bool top = dataScale == 25600000;
  // At this scale the corner moves by (-160, +120) and the place within the tile by (+160, -120)
  // further down. The two shifts balance, so they must be changed together.
  if (top) {
    u -= 160;
    v += 120;
  }
  const POINT corner{viewCentre.x + ((c * u - s * v) >> 8), viewCentre.y + ((c * v + s * u) >> 8)};
  const POINT ex{(c * W) >> 8, (s * W) >> 8}, ey{(-s * H) >> 8, (c * H) >> 8};
  // Guards the divisions by step below.
  if (step <= 0) return corner;
  const int32_t px0 = AlignGridX(dataScale, longitude), py0 = AlignGridY(dataScale, latitude);
  const int32_t col = (px0 - gx) / step, row = (py0 - gy) / step;
  // A tile spans step * 900 in longitude and step * 600 in latitude. At m = 64 a point halfway
  // across gives px = 160, and one a quarter of the way up gives py = 240 - 60 = 180, as latitude
  // grows upwards and y downwards. The 64-bit products leave room for large steps.
  int64_t px = (int64_t{W} * (longitude - int64_t{px0} * 900)) / (int64_t{step} * 900);
  int64_t py = H - (int64_t{H} * (latitude - int64_t{py0} * 600)) / (int64_t{step} * 600);
  if (top) {
    px += 160;
    py -= 120;
  }
  const int32_t ipx = static_cast<int32_t>(px), ipy = static_cast<int32_t>(py);
  // Rows count northwards while ey points down the screen, hence the minus: a tile one row north
  // lies one tile height up.
  return POINT{corner.x + ex.x * col - ey.x * row + ((c * ipx - s * ipy) >> 8),
               corner.y + ex.y * col - ey.y * row + ((c * ipy + s * ipx) >> 8)};
}

void CTileRenderer::DrawLogoMarks(const PlmShapeView& shape, int /*selector*/) {
  const uint16_t id = static_cast<uint16_t>(shape.id);
  // The high byte of the id picks the visibility switch and the whole id the icon: 0x0203 asks for
  // switch 2.
  if (!GetLogoVisible(static_cast<uint16_t>(id >> 8))) return;
  HICON icon = icons().GetIcon(id);
  if (!icon) return;
  for (int i = 0; i < shape.pointCount; ++i) {
    const PlmPoint g = shape.Point(i);
    // The points are geographic, so the tile's origin plays no part; the view stored by BeginDraw
    // must match the tile being drawn.
    const POINT p = GeoToScreen(g.longitude, g.latitude, viewDataScale, magnification, angleIndex);
    if (BoxMeetsRect(p.x - 8, p.y - 8, p.x + 8, p.y + 8, viewRect))
      DrawIconEx(hdc, p.x - 8, p.y - 8, icon, 0, 0, 0, nullptr, DI_NORMAL);
  }
}

/*
 * Creates, tints and deletes the GDI objects the renderer draws with. CreateResources makes blank
 * sheets and loads their masks, and TintSheets then paints the sheets, so it needs both them and a
 * palette. Pens and brushes have a life of their own: they are rebuilt from the style tables and
 * palette and survive Release, while fonts are made when first asked for and go with it. Whatever
 * is selected into a DC is taken out before it is deleted, and handles are set to null afterwards,
 * so releasing twice does no harm.
 */
#include "vistrel/gdi_resources.h"

#include <string.h>

#include <algorithm>

#include "vistrel/library_resources.h"

namespace {

constexpr uint32_t kFail = 0x80004005u;

// dst must hold LF_FACESIZE characters. The count is tested before src[n] is read, because a
// source field filled to its end has no terminating zero.
void CopyFace(WCHAR* dst, const WCHAR* src, int srcCount) {
  int n = 0;
  for (; n < srcCount && n < LF_FACESIZE - 1 && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
}

// A sheet bitmap compatible with the screen in its own memory DC.
bool MakeSheet(HDC screen, int width, int height, HDC* dc, HBITMAP* sheet, HGDIOBJ* old) {
  *sheet = CreateCompatibleBitmap(screen, width, height);
  *dc = CreateCompatibleDC(screen);
  // Whichever half was made stays in the out parameters, with old still null; DeleteSheet accepts
  // such a pair.
  if (!*sheet || !*dc) return false;
  *old = SelectObject(*dc, *sheet);
  return true;
}

// Fills the sheet with the tint and ANDs the resource picture onto it.
bool Tint(HDC sheetDC, int width, int height, int resourceId, COLORREF tint) {
  HBITMAP picture = LoadResourceBitmap(resourceId);
  if (!picture) return false;
  bool ok = false;
  HDC src = CreateCompatibleDC(sheetDC);
  HBRUSH brush = CreateSolidBrush(tint);
  if (src && brush) {
    RECT all{0, 0, width, height};
    // AND can only clear bits, so each tinting starts from a fresh fill instead of the previous
    // result. White picture pixels take the tint (FF & 80 = 80) and black ones stay black (00 & 80
    // = 00).
    FillRect(sheetDC, &all, brush);
    HGDIOBJ old = SelectObject(src, picture);
    ok = BitBlt(sheetDC, 0, 0, width, height, src, 0, 0, SRCAND) != FALSE;
    // A bitmap still selected into a DC cannot be deleted, so it leaves src first.
    SelectObject(src, old);
  }
  if (brush) DeleteObject(brush);
  if (src) DeleteDC(src);
  DeleteObject(picture);
  return ok;
}

}  // namespace

// Builds a new DIB with a fixed header and colour table and takes only the pixel bits from the
// resource, so its own two colours play no part. Each refusal returns the empty mask.
PackedMask LoadMaskResource(int id, int width, int height) {
  PackedMask mask;
  const uint8_t* dib = nullptr;
  size_t size = 0;
  if (!FindBitmapResource(id, &dib, &size) || size < sizeof(BITMAPINFOHEADER)) return mask;
  BITMAPINFOHEADER h;
  memcpy(&h, dib, sizeof h);
  // The height must match with its sign, so a top-down image (negative height) is refused: its
  // rows would come out upside down.
  if (h.biBitCount != 1 || h.biCompression != BI_RGB || h.biWidth != width || h.biHeight != height ||
      h.biSize > size)
    return mask;
  // A colour count of 0 means the full table, which is two entries for one bit per pixel.
  const size_t colors = (h.biClrUsed == 0 || h.biClrUsed > 2) ? 2 : h.biClrUsed;
  const size_t bitsAt = h.biSize + 4 * colors;
  // Rows are padded to 32 bits: the 256 by 160 mark mask takes 8 words a row, 1280 words or 5120
  // bytes in all.
  const size_t words = static_cast<size_t>((width + 31) / 32) * height;
  if (bitsAt > size) return mask;
  mask.bytes.assign(PackedMask::kBitsOffset + 4 * words, 0);
  BITMAPINFOHEADER out{};
  out.biSize = sizeof out;
  out.biWidth = width;
  out.biHeight = height;
  out.biPlanes = 1;
  out.biBitCount = 1;
  out.biCompression = BI_RGB;
  out.biSizeImage = static_cast<DWORD>(4 * words);
  out.biClrUsed = 2;
  memcpy(mask.bytes.data(), &out, sizeof out);
  const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  memcpy(mask.bytes.data() + sizeof out, table, sizeof table);
  // The resource's own image size says how many bits it holds; never more than it has or the mask
  // takes.
  size_t n = h.biSizeImage ? h.biSizeImage : 4 * words;
  n = std::min({n, size - bitsAt, 4 * words});
  memcpy(mask.bytes.data() + PackedMask::kBitsOffset, dib + bitsAt, n);
  return mask;
}

LOGFONTW TextStyleFont(const TextStyle& s) {
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(s.height);
  lf.lfWeight = s.weight;
  lf.lfItalic = s.italic;
  lf.lfUnderline = s.underline;
  lf.lfStrikeOut = s.strikeOut;
  lf.lfCharSet = static_cast<BYTE>(s.charSet);
  CopyFace(lf.lfFaceName, s.faceName, 20);
  return lf;
}

LOGFONTW PlateStyleFont(const PlateStyle& s) {
  LOGFONTW lf{};
  lf.lfHeight = s.height;
  lf.lfCharSet = static_cast<BYTE>(s.charSet);
  CopyFace(lf.lfFaceName, s.faceName, 20);
  return lf;
}

CGdiResources::CGdiResources() {
  std::fill(std::begin(markSwitch), std::end(markSwitch), static_cast<uint16_t>(0xFFFF));
}

// Release goes first because it selects the saved pen and brush back into the target DC; only then
// are the renderer's own free to be deleted.
CGdiResources::~CGdiResources() {
  Release();
  DeletePensAndBrushes();
}

// Starts with Release, so a repeated call does not leak the earlier set. After a failure the
// pieces that succeeded are kept, not rolled back.
uint32_t CGdiResources::CreateResources() {
  Release();
  bool ok = true;
  HDC screen = GetDC(nullptr);
  if (!screen) return kFail;
  // &= does not short-circuit, so the later pieces are still made after one has failed.
  ok &= MakeSheet(screen, kMarkSheetWidth, kMarkSheetHeight, &markSheetDC, &markSheet, &markSheetOld_);
  markMask = LoadMaskResource(kResMarkMask, kMarkSheetWidth, kMarkSheetHeight);
  ok &= static_cast<bool>(markMask);
  ok &= MakeSheet(screen, kPlateSheetWidth, kPlateSheetHeight, &plateSheetDC, &plateSheet, &plateSheetOld_);
  plateMask = LoadMaskResource(kResPlateMask, kPlateSheetWidth, kPlateSheetHeight);
  ok &= static_cast<bool>(plateMask);
  bigIcon = LoadResourceIcon(kResBigIcon);
  ok &= bigIcon != nullptr;
  ok &= arrowStrips[0].Create(kResArrowStrip1, screen);
  ok &= arrowStrips[1].Create(kResArrowStrip2, screen);
  ReleaseDC(nullptr, screen);
  return ok ? 0 : kFail;
}

// Width 3 at scale 1.5 gives 4. Width 1 at scale 0.5 gives 0, which CreatePen draws one pixel
// wide.
int CGdiResources::ScaledWidth(int width) const {
  if (drawScale <= 0) return width;
  return static_cast<int>(width * drawScale);
}

void CGdiResources::DeletePensAndBrushes() {
  for (HPEN& p : pens) {
    if (p) DeleteObject(p);
    p = nullptr;
  }
  for (HBRUSH& b : brushes) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
}

// Line widths take the drawScale of this moment, so a later change of scale, palette or styles
// shows only after another call.
void CGdiResources::CreatePensAndBrushes() {
  DeletePensAndBrushes();
  const StyleTableView areas16 = SelectStyleTable(stylesRef, kStyleAreas, 16);
  const StyleTableView areas32 = SelectStyleTable(stylesRef, kStyleAreas, 32);
  const StyleTableView roads = SelectStyleTable(stylesRef, kStyleLines, 48);
  const StyleTableView lines16 = SelectStyleTable(stylesRef, kStyleLines, 16);
  const StyleTableView lines32 = SelectStyleTable(stylesRef, kStyleLines, 32);

  // Entry i goes to base + i: entry 5 of the 32 table lands in pens[33] and brushes[33]. The max
  // bound keeps a longer table out of the next group's slots; slots past a shorter table stay
  // null.
  auto areas = [&](const StyleTableView& t, int penBase, int brushBase, int max) {
    for (int i = 0; i < t.count && i < max; ++i) {
      const COLORREF c = PaletteColor(paletteRef, t.areas[i].color);
      pens[penBase + i] = CreatePen(PS_SOLID, 1, c);
      brushes[brushBase + i] = CreateSolidBrush(c);
    }
  };
  areas(areas16, kPenAreas16, kBrushAreas16, kAreaStyles16Count);
  areas(areas32, kPenAreas32, kBrushAreas32, kAreaStyles32Count);

  // Colours in [keepFrom, keepTo] keep their unscaled width (the thin lines that must not grow).
  auto lines = [&](const StyleTableView& t, int base, int max, int keepFrom, int keepTo) {
    for (int i = 0; i < t.count && i < max; ++i) {
      const LineStyle& s = t.lines[i];
      const bool keep = s.color >= keepFrom && s.color <= keepTo;
      pens[base + i] = CreatePen(s.dashed ? PS_DASH : PS_SOLID, keep ? s.width : ScaledWidth(s.width),
                                 PaletteColor(paletteRef, s.color));
    }
  };
  // The range 1 to 0 is empty, so every road width is scaled.
  lines(roads, kPenLines48, kLineStyles48Count, 1, 0);
  // With drawScale 2, a line of width 2 stays 2 in colour 20 but becomes 4 in colour 23.
  lines(lines16, kPenLines16, kLineStyles16Count, 18, 22);
  lines(lines32, kPenLines32, kLineStyles32Count, 58, 62);
  pens[kPenOutline] = CreatePen(PS_SOLID, 1, PaletteColor(paletteRef, kPaletteOutline));
}

uint32_t CGdiResources::TintSheets() {
  if (!paletteRef) return kFail;
  // A missing sheet makes the result a failure, yet the other one is still tinted.
  bool ok = markSheetDC && plateSheetDC;
  if (markSheetDC)
    ok &= Tint(markSheetDC, kMarkSheetWidth, kMarkSheetHeight, kResMarkSheet, paletteRef->colors[kPaletteMarkTint]);
  if (plateSheetDC)
    ok &= Tint(plateSheetDC, kPlateSheetWidth, kPlateSheetHeight, kResPlateSheet,
               paletteRef->colors[kPalettePlateTint]);
  return ok ? 0 : kFail;
}

// Takes the widths as the styles give them, without drawScale, and never answers less than 1.
void CGdiResources::ComputeMaxLineWidth() {
  int widest = 1;
  for (int selector : {16, 32, 48}) {
    const StyleTableView t = SelectStyleTable(stylesRef, kStyleLines, selector);
    for (int i = 0; i < t.count; ++i) widest = std::max<int>(widest, t.lines[i].width);
  }
  maxLineWidth = widest;
}

// The font stays owned by this object and is kept until Release, so a changed style has no effect
// before that. A failed creation leaves null and is tried again on the next call.
HFONT CGdiResources::TextFont(int index) {
  if (index < 0 || index >= kTextFontCount) return nullptr;
  if (!fonts[index]) {
    const StyleTableView t = SelectStyleTable(stylesRef, kStyleTexts, 0);
    if (index >= t.count) return nullptr;
    const LOGFONTW lf = TextStyleFont(t.texts[index]);
    fonts[index] = CreateFontIndirectW(&lf);
  }
  return fonts[index];
}

HFONT CGdiResources::PlateFont() {
  if (!plateFont) {
    const StyleTableView t = SelectStyleTable(stylesRef, kStylePlates, 0);
    if (!t) return nullptr;
    const LOGFONTW lf = PlateStyleFont(t.plates[0]);
    plateFont = CreateFontIndirectW(&lf);
  }
  return plateFont;
}

// The bitmap can be deleted only once it is out of its DC, hence the order: select the old one
// back, delete the DC, then the sheet.
void CGdiResources::DeleteSheet(HDC* dc, HBITMAP* sheet, HGDIOBJ* old) {
  if (*dc) {
    if (*old) SelectObject(*dc, *old);
    DeleteDC(*dc);
  }
  if (*sheet) DeleteObject(*sheet);
  *dc = nullptr;
  *sheet = nullptr;
  *old = nullptr;
}

void CGdiResources::Release() {
  currentTextStyle = -1;
  // The renderer's own objects must leave the target DC before they can be deleted.
  if (drawDC) {
    if (savedPen) SelectObject(drawDC, savedPen);
    if (savedBrush) SelectObject(drawDC, savedBrush);
    if (savedFont) SelectObject(drawDC, savedFont);
  }
  // The target DC is only forgotten, not deleted. Clearing the saved handles keeps a second
  // Release from selecting stale ones.
  drawDC = nullptr;
  savedPen = savedBrush = savedFont = nullptr;
  DeleteSheet(&markSheetDC, &markSheet, &markSheetOld_);
  DeleteSheet(&plateSheetDC, &plateSheet, &plateSheetOld_);
  if (bigIcon) DestroyIcon(bigIcon);
  bigIcon = nullptr;
  arrowStrips[0].Destroy();
  arrowStrips[1].Destroy();
  if (plateFont) DeleteObject(plateFont);
  plateFont = nullptr;
  for (HFONT& f : fonts) {
    if (f) DeleteObject(f);
    f = nullptr;
  }
  markMask.bytes.clear();
  plateMask.bytes.clear();
}

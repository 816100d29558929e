// The renderer's GDI objects: pens and brushes from the styles and the palette, the tinted sheets and
// their masks, the big icon, the fonts of the text styles, and the library's own images.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vistrel/gdi_resources.h"
#include "vistrel/library_resources.h"

namespace {

LOGPEN PenOf(HPEN pen) {
  LOGPEN lp{};
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  return lp;
}

class GdiResources : public ::testing::Test {
 protected:
  void SetUp() override {
    styles_.Load();
    palette_.InitDefault();
    res_.stylesRef = &styles_;
    res_.paletteRef = &palette_;
  }
  CStyleTable styles_;
  CMapPalette palette_;
  CGdiResources res_;
};

TEST_F(GdiResources, PensFollowStylesScaleAndPalette) {
  res_.drawScale = 2.0;
  res_.CreatePensAndBrushes();
  struct Case {
    int pen;
    int style;
    int width;
    int color;  // palette index
  } cases[] = {
      {kPenLines48 + 0, PS_SOLID, 2, 8},      // roads width 1, doubled
      {kPenLines48 + 8, PS_DASH, 2, 8},       // dashed road
      {kPenLines48 + 16, PS_SOLID, 4, 8},     // roads width 2 gives a 4-pixel pen
      {kPenLines48 + 50, PS_SOLID, 2, 154},   // i = 50: colour 152 + 2
      {kPenLines16 + 0, PS_SOLID, 1, 18},     // colours 18..22 keep their width
      {kPenLines16 + 20, PS_SOLID, 2, 22},    // group 2: width 2, kept
      {kPenLines16 + 13, PS_DASH, 2, 23},     // colour 23 is scaled
      {kPenLines32 + 16, PS_SOLID, 2, 58},    // colours 58..62 keep their width
      {kPenLines32 + 21, PS_SOLID, 4, 63},    // colour 63 is scaled
      {kPenAreas16 + 3, PS_SOLID, 1, 31},     // area pens are 1 pixel
      {kPenAreas32 + 40, PS_SOLID, 1, 68},
      {kPenOutline, PS_SOLID, 1, 233},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pen);
    ASSERT_NE(res_.pens[c.pen], nullptr);
    const LOGPEN lp = PenOf(res_.pens[c.pen]);
    EXPECT_EQ(static_cast<int>(lp.lopnStyle), c.style);
    EXPECT_EQ(lp.lopnWidth.x, c.width);
    EXPECT_EQ(lp.lopnColor, PaletteColor(&palette_, c.color));
  }
  for (int i = 0; i < kPenCount; ++i) EXPECT_NE(res_.pens[i], nullptr) << i;
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectW(res_.brushes[kBrushAreas32 + 41], sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, PaletteColor(&palette_, 140));
  for (int i = 0; i < kBrushCount; ++i) EXPECT_NE(res_.brushes[i], nullptr) << i;

  // In the grey mode every pen and brush colour goes through it.
  palette_.colorMode = kPaletteGrey;
  res_.CreatePensAndBrushes();
  EXPECT_EQ(PenOf(res_.pens[kPenOutline]).lopnColor, PaletteColor(&palette_, 233));
  const COLORREF grey = PenOf(res_.pens[kPenLines48]).lopnColor;
  EXPECT_EQ(GetRValue(grey), GetGValue(grey));
  EXPECT_EQ(GetGValue(grey), GetBValue(grey));
}

TEST_F(GdiResources, WidthScalingAndWidestLine) {
  struct {
    double scale;
    int width, expected;
  } cases[] = {{1.0, 3, 3}, {1.5, 3, 4}, {0.5, 1, 0}, {2.75, 2, 5}, {0.0, 3, 3}, {-1.0, 2, 2}};
  for (const auto& c : cases) {
    res_.drawScale = c.scale;
    EXPECT_EQ(res_.ScaledWidth(c.width), c.expected) << c.scale << " x " << c.width;
  }
  res_.ComputeMaxLineWidth();
  EXPECT_EQ(res_.maxLineWidth, 2);
  styles_.lineStyles32[5].width = 9;
  res_.ComputeMaxLineWidth();
  EXPECT_EQ(res_.maxLineWidth, 9);
  // Without tables: at least 1, and no pens at all.
  CGdiResources bare;
  bare.ComputeMaxLineWidth();
  EXPECT_EQ(bare.maxLineWidth, 1);
  bare.CreatePensAndBrushes();
  EXPECT_EQ(bare.pens[kPenLines48], nullptr);
  EXPECT_EQ(bare.brushes[0], nullptr);
  EXPECT_NE(bare.pens[kPenOutline], nullptr);  // the outline pen is black without a palette
  EXPECT_EQ(PenOf(bare.pens[kPenOutline]).lopnColor, 0u);
}

TEST_F(GdiResources, ConstructionState) {
  for (int i = 0; i < kMarkSwitchCount; ++i) ASSERT_EQ(res_.markSwitch[i], 0xFFFF) << i;
  EXPECT_EQ(res_.drawScale, 1.0);
  EXPECT_EQ(res_.AnyLogoVisible(), 0);
  res_.SetLogoVisibility(96, 1);
  EXPECT_EQ(res_.GetLogoVisibility(96), 1);
  EXPECT_EQ(res_.AnyLogoVisible(), 1);
  res_.SetLogoVisibility(96, 0);
  EXPECT_EQ(res_.GetLogoVisibility(96), 0);
  EXPECT_EQ(res_.AnyLogoVisible(), 0);
  res_.SetLogoVisibility(96 + 256, 1);  // no bit above 255
  EXPECT_EQ(res_.AnyLogoVisible(), 0);
}

// Pixels of a DC as COLORREFs.
COLORREF At(HDC dc, int x, int y) { return GetPixel(dc, x, y); }

TEST_F(GdiResources, SheetsTakeTheTint) {
  // Colours a 16-bit display keeps exactly.
  palette_.colors[kPaletteMarkTint] = RGB(255, 0, 0);
  palette_.colors[kPalettePlateTint] = RGB(0, 0, 255);
  ASSERT_EQ(res_.CreateResources(), 0u);
  ASSERT_EQ(res_.TintSheets(), 0u);
  // Mark 0 and mark 17: white inside the disc takes the tint, black outside stays black, the digits
  // stay black.
  for (int n : {0, 17, 159}) {
    const int ox = 16 * (n % 16), oy = 16 * (n / 16);
    SCOPED_TRACE(n);
    EXPECT_EQ(At(res_.markSheetDC, ox + 7, oy + 2), RGB(255, 0, 0));
    EXPECT_EQ(At(res_.markSheetDC, ox + 0, oy + 0), RGB(0, 0, 0));
    EXPECT_EQ(At(res_.markSheetDC, ox + 15, oy + 15), RGB(0, 0, 0));
  }
  EXPECT_EQ(At(res_.markSheetDC, 16 * 8 + 6, 5), RGB(0, 0, 0));  // top bar of the digit 8
  // Plate 0 and plate 3.
  EXPECT_EQ(At(res_.plateSheetDC, 12, 5), RGB(0, 0, 255));
  EXPECT_EQ(At(res_.plateSheetDC, 72 + 12, 5), RGB(0, 0, 255));
  EXPECT_EQ(At(res_.plateSheetDC, 0, 8), RGB(0, 0, 0));

  // A new palette re-tints; without a palette nothing is drawn.
  palette_.colors[kPaletteMarkTint] = RGB(0, 255, 0);
  ASSERT_EQ(res_.TintSheets(), 0u);
  EXPECT_EQ(At(res_.markSheetDC, 7, 2), RGB(0, 255, 0));
  res_.paletteRef = nullptr;
  EXPECT_EQ(res_.TintSheets(), 0x80004005u);
  EXPECT_EQ(At(res_.markSheetDC, 7, 2), RGB(0, 255, 0));
}

bool MaskBit(const PackedMask& m, int x, int y) {
  const BITMAPINFOHEADER& h = m.info()->bmiHeader;
  const int stride = (h.biWidth + 31) / 32 * 4;
  const int row = h.biHeight - 1 - y;  // bottom-up
  return (m.bits()[row * stride + x / 8] >> (7 - x % 8)) & 1;
}

TEST_F(GdiResources, MasksArePackedDibsOfTheSheets) {
  ASSERT_EQ(res_.CreateResources(), 0u);
  ASSERT_TRUE(res_.markMask);
  const BITMAPINFOHEADER& h = res_.markMask.info()->bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 256);
  EXPECT_EQ(h.biHeight, 160);
  EXPECT_EQ(h.biBitCount, 1);
  EXPECT_EQ(res_.markMask.bytes.size(), 40u + 8u + 8u * 4u * 160u);
  const RGBQUAD* table = res_.markMask.info()->bmiColors;
  EXPECT_EQ(table[0].rgbRed + table[0].rgbGreen + table[0].rgbBlue, 0);
  EXPECT_EQ(table[1].rgbRed, 255);
  // Transparent (1) outside each mark, opaque inside, in the mark's own cell.
  EXPECT_TRUE(MaskBit(res_.markMask, 0, 0));
  EXPECT_FALSE(MaskBit(res_.markMask, 7, 7));
  EXPECT_TRUE(MaskBit(res_.markMask, 16 * 3, 16 * 9));
  EXPECT_FALSE(MaskBit(res_.markMask, 16 * 3 + 8, 16 * 9 + 8));
  ASSERT_TRUE(res_.plateMask);
  EXPECT_EQ(res_.plateMask.info()->bmiHeader.biWidth, 96);
  EXPECT_EQ(res_.plateMask.info()->bmiHeader.biHeight, 16);
  EXPECT_FALSE(MaskBit(res_.plateMask, 12, 5));
  EXPECT_TRUE(MaskBit(res_.plateMask, 0, 5));
  EXPECT_FALSE(MaskBit(res_.plateMask, 12, 15));  // the shield's point
  EXPECT_TRUE(MaskBit(res_.plateMask, 5, 15));
  // A resource of another size or depth is no mask.
  EXPECT_FALSE(LoadMaskResource(kResMarkMask, 96, 16));
  EXPECT_FALSE(LoadMaskResource(kResMarkSheet, 256, 160));
  EXPECT_FALSE(LoadMaskResource(999, 256, 160));
}

TEST_F(GdiResources, BigIconDrawsThroughItsMask) {
  ASSERT_EQ(res_.CreateResources(), 0u);
  ASSERT_NE(res_.bigIcon, nullptr);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 32, 32);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, 32, 32};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &all, white);
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, res_.bigIcon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));      // outside the signal
  EXPECT_NE(GetPixel(dc, 6, 15), RGB(255, 255, 255));     // a lamp
  EXPECT_NE(GetPixel(dc, 6, 15), GetPixel(dc, 26, 15));   // green and red lamps differ
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(res_.bigIcon, &ii));
  BITMAP bm{};
  GetObjectW(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 32);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  SelectObject(dc, old);
  DeleteObject(white);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiResources, ReleaseFreesEverythingAndPutsBackTheTargetObjects) {
  res_.CreatePensAndBrushes();
  ASSERT_EQ(res_.CreateResources(), 0u);
  ASSERT_NE(res_.TextFont(0), nullptr);
  ASSERT_NE(res_.PlateFont(), nullptr);
  ASSERT_NE(res_.arrowStrips[0].GetIcon(3), nullptr);
  HDC screen = GetDC(nullptr);
  HDC target = CreateCompatibleDC(screen);
  res_.drawDC = target;
  const HGDIOBJ pen = SelectObject(target, res_.pens[kPenOutline]);
  const HGDIOBJ font = SelectObject(target, res_.fonts[0]);
  res_.savedPen = pen;
  res_.savedFont = font;
  res_.currentTextStyle = 0;
  res_.Release();
  EXPECT_EQ(GetCurrentObject(target, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(target, OBJ_FONT), font);
  EXPECT_EQ(res_.drawDC, nullptr);
  EXPECT_EQ(res_.currentTextStyle, -1);
  EXPECT_EQ(res_.markSheetDC, nullptr);
  EXPECT_EQ(res_.markSheet, nullptr);
  EXPECT_EQ(res_.plateSheetDC, nullptr);
  EXPECT_EQ(res_.bigIcon, nullptr);
  EXPECT_EQ(res_.fonts[0], nullptr);
  EXPECT_EQ(res_.plateFont, nullptr);
  EXPECT_FALSE(res_.markMask);
  EXPECT_EQ(res_.arrowStrips[0].cachedCount(), 0u);
  EXPECT_EQ(res_.arrowStrips[0].GetIcon(3), nullptr);
  // The pens stay, and are no longer held by the target DC.
  ASSERT_NE(res_.pens[kPenOutline], nullptr);
  res_.DeletePensAndBrushes();
  EXPECT_EQ(res_.pens[kPenOutline], nullptr);
  // Creating again works after a release.
  EXPECT_EQ(res_.CreateResources(), 0u);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiResources, StyleFontsAndTheirFaces) {
  struct {
    int index;
    LONG height, weight;
    const char16_t* face;
  } cases[] = {{0, -12, 200, u"ＭＳゴシック"}, {1, -12, 200, u"ＭＳ明朝"}, {2, -12, 600, u"ＭＳゴシック"},
               {5, -12, 0, u"ＭＳゴシック"},    {14, -11, 0, u"ＭＳゴシック"}, {15, -12, 0, u"ＭＳゴシック"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    HFONT f = res_.TextFont(c.index);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(res_.TextFont(c.index), f);  // made once
    LOGFONTW lf{};
    ASSERT_GT(GetObjectW(f, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(lf.lfItalic, 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), c.face);
  }
  EXPECT_EQ(res_.TextFont(16), nullptr);  // only styles 0..15 have fonts
  LOGFONTW plate{};
  ASSERT_GT(GetObjectW(res_.PlateFont(), sizeof plate, &plate), 0);
  EXPECT_EQ(plate.lfHeight, 9);
  EXPECT_EQ(plate.lfWeight, 0);
  EXPECT_EQ(std::u16string(plate.lfFaceName), u"ＭＳゴシック");
}

// The glyphs of a text drawn in black on white, as a string of 0/1 pixels.
std::string Render(HFONT font, const char16_t* text) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 64, 20);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT all{0, 0, 64, 20};
  FillRect(dc, &all, white);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  ExtTextOutW(dc, 2, 2, 0, nullptr, text, static_cast<UINT>(std::u16string(text).size()), nullptr);
  std::string out;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 64; ++x) out.push_back(GetPixel(dc, x, y) == RGB(0, 0, 0) ? '1' : '0');
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(white);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return out;
}

bool Installed(const char* family) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult r;
  FcPattern* match = FcFontMatch(nullptr, pat, &r);
  FcPatternDestroy(pat);
  bool same = false;
  FcChar8* got = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch)
    same = std::string(reinterpret_cast<char*>(got)) == family;
  if (match) FcPatternDestroy(match);
  return same;
}

TEST_F(GdiResources, DeviceFacesDrawInTheInstalledJapaneseFonts) {
  ASSERT_TRUE(Installed("IPAGothic")) << "fonts-ipafont-gothic";
  ASSERT_TRUE(Installed("IPAMincho")) << "fonts-ipafont-mincho";
  // Gothic (style 0) and Mincho (style 1) draw the same name differently, and each exactly as the
  // installed face it stands for.
  auto byFamily = [](const char16_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = 200;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::u16string f(face);
    std::copy(f.begin(), f.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
  };
  const char16_t* name = u"東京駅";
  const std::string gothic = Render(res_.TextFont(0), name);
  const std::string mincho = Render(res_.TextFont(1), name);
  EXPECT_NE(gothic.find('1'), std::string::npos);
  EXPECT_NE(gothic, mincho);
  HFONT ipaGothic = byFamily(u"IPAGothic");
  HFONT ipaMincho = byFamily(u"IPAMincho");
  EXPECT_EQ(gothic, Render(ipaGothic, name));
  EXPECT_EQ(mincho, Render(ipaMincho, name));
  DeleteObject(ipaGothic);
  DeleteObject(ipaMincho);
}

// ---- the library's own images ----

TEST(LibraryResources, ImagesOfTheStatedSizes) {
  struct {
    int id, part, width, height, bits;
  } cases[] = {{101, 0, 96, 16, 24},  {102, 0, 256, 160, 1}, {103, 0, 256, 160, 24}, {104, 0, 96, 16, 1},
               {105, 0, 32, 32, 24},  {105, 1, 32, 32, 1},   {107, 0, 128, 64, 24},  {108, 0, 128, 64, 24}};
  size_t count = 0;
  const VistrelResource* table = VistrelResources(&count);
  EXPECT_EQ(count, std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id * 10 + c.part);
    const VistrelResource* r = nullptr;
    for (size_t i = 0; i < count; ++i)
      if (table[i].id == c.id && table[i].part == c.part) r = &table[i];
    ASSERT_NE(r, nullptr);
    HBITMAP dib = Gdi_LoadBitmapFromMemory(r->data, r->size);
    ASSERT_NE(dib, nullptr);
    BITMAP bm{};
    GetObjectW(dib, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.width);
    EXPECT_EQ(bm.bmHeight, c.height);
    EXPECT_EQ(bm.bmBitsPixel, c.bits);
    DeleteObject(dib);
  }
  // Loaded as the platform loads bitmap resources: in the display's 16-bit format.
  HBITMAP strip = LoadResourceBitmap(kResArrowStrip1);
  BITMAP bm{};
  GetObjectW(strip, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 16);
  DeleteObject(strip);
  EXPECT_EQ(LoadResourceBitmap(106), nullptr);
  EXPECT_EQ(LoadResourceIcon(101), nullptr);  // a bitmap without a mask is no icon
}

// The pixels of each 16 x 16 cell of a bitmap resource.
std::vector<std::string> Cells(int id, int columns, int count) {
  HBITMAP bmp = LoadResourceBitmap(id);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  std::vector<std::string> cells;
  for (int n = 0; n < count; ++n) {
    std::string s;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) s += std::to_string(GetPixel(dc, 16 * (n % columns) + x, 16 * (n / columns) + y)) + ",";
    cells.push_back(s);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
  return cells;
}

TEST(LibraryResources, EveryCellIsItsOwnPicture) {
  for (auto [id, columns, count] : {std::tuple{103, 16, 160}, {107, 8, 32}, {108, 8, 32}}) {
    const std::vector<std::string> cells = Cells(id, columns, count);
    EXPECT_EQ(std::set<std::string>(cells.begin(), cells.end()).size(), static_cast<size_t>(count)) << id;
  }
  EXPECT_NE(Cells(107, 8, 1), Cells(108, 8, 1));  // the two strips are told apart by colour
}

}  // namespace

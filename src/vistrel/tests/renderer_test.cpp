// The tile renderer: transform, areas with their outlines, lines and hand-made dashes, passes and
// numbering, the DC state put back, sheet marks with masks, plates, arrows and logo marks.
#include <gtest/gtest.h>

#include <array>

#include "renderer_fixture.h"
#include "tilewriter/tile_writer.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Checks the tile renderer by drawing small shapes and comparing the recorded GDI calls, and in
// places the pixels, with values worked out by hand. Most tests call one drawer directly on the
// state left by Prepare; the tests of passes, culling and DC state go through DrawTile with a
// built record. At the fixture's origin (0, 0), magnification 64 and angle 0, tile coordinates
// equal pixels, so expected points can be read straight from the input. Record is called before a
// drawing whose calls are counted, since the log otherwise keeps growing.
std::vector<POINT> Pts(std::initializer_list<POINT> p) { return std::vector<POINT>(p); }

TEST_F(RendererTest, TransformPointAtThreeAngles) {
  // The index counts steps of two degrees, so 45 is a quarter turn and 90 a half turn. Truncation
  // makes the results 255 and -255 where 256 and -256 would be exact, and the expected points
  // below depend on that.
  EXPECT_EQ(RendererCos(0), 256);
  EXPECT_EQ(RendererSin(45), 255);  // 256 * sin(1.5707963) truncated
  EXPECT_EQ(RendererCos(90), -255);  // truncation of 256 * cos(3.1415926)
  struct Case {
    int angleIndex;
    // Magnification 128 makes a tile unit two pixels, so (10, 5) lies (20, 10) from the origin. At
    // index 45 that turns into x = -10 * 255 / 256 = -9.96 and y = 20 * 255 / 256 = 19.92. The
    // results 90 and 119 show that fractions are rounded down, for negative offsets too: 100 - 10
    // and 100 + 19.
    POINT expected;
  } cases[] = {{0, {120, 110}}, {45, {90, 119}}, {90, {80, 90}}};
  for (const Case& c : cases) {
    Prepare(100, 100, 128, c.angleIndex);
    const POINT p = r_.TransformPoint(10, 5);
    EXPECT_EQ(p.x, c.expected.x) << c.angleIndex;
    EXPECT_EQ(p.y, c.expected.y) << c.angleIndex;
  }
}

TEST_F(RendererTest, AreaCutByTheEastEdgeIsFilledAndOutlinedWithoutTheCut) {
  // The side from (320, 50) to (320, 150) lies on the tile's east edge, where the area goes on in
  // the next tile. Stroking it would draw a seam through the joined area, so the outline breaks
  // there into two pieces while the polygon keeps all five points.
  ShapeBytes s(Pts({{100, 50}, {320, 50}, {320, 150}, {100, 150}, {100, 50}}));
  Record();
  r_.DrawArea(s.View(), 16, 0);  // style 0 is outlined
  const auto polygons = Calls(GdiOp::Polygon);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].points.size(), 5u);
  const auto lines = Calls(GdiOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points, Pts({{100, 50}, {320, 50}}));
  EXPECT_EQ(lines[1].points, Pts({{320, 150}, {100, 150}, {100, 50}}));
  EXPECT_EQ(lines[0].penColor, PaletteColor(&palette_, kPaletteOutline));
  // The style without outline only fills.
  Record();
  r_.DrawArea(s.View(), 16, 1);
  EXPECT_EQ(Calls(GdiOp::Polygon).size(), 1u);
  EXPECT_TRUE(Calls(GdiOp::Polyline).empty());
}

TEST_F(RendererTest, JoinedRingsAreNotOutlinedBetweenTheirSharedVertices) {
  // One point list holds two rings. A ring ends where its first vertex comes back: point 3 equals
  // point 0, so point 4 starts the next ring. The step from (10, 10) to (100, 100) only joins them
  // and must not be stroked.
  ShapeBytes s(Pts({{10, 10}, {60, 10}, {60, 60}, {10, 10}, {100, 100}, {150, 100}, {150, 150}, {100, 100}}));
  Record();
  r_.DrawArea(s.View(), 16, 0);
  const auto lines = Calls(GdiOp::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points, Pts({{10, 10}, {60, 10}, {60, 60}, {10, 10}}));
  EXPECT_EQ(lines[1].points, Pts({{100, 100}, {150, 100}, {150, 150}, {100, 100}}));
}

// Rings of every size, short areas and long ones: each ring's outline is drawn whole and nothing
// joins one ring to the next.
TEST_F(RendererTest, JoinedRingsOfEverySizeAreOutlinedRingByRing) {
  // The two rings together have 2 * (4 * side + 1) points, so the areas run from 10 points to 114.
  for (int side : {1, 2, 3, 5, 9, 14}) {
    // A square ring of 4 * side points (side points along each edge) from (x, y), closed on its start.
    auto ring = [side](int x, int y) {
      std::vector<POINT> p;
      // Integer division: side 3 gives 13, so an edge has points at 0, 13 and 26. The corners stay
      // exact because the next edge starts from 40 itself and not from a sum of steps.
      const int step = 40 / side;
      for (int i = 0; i < side; ++i) p.push_back(POINT{x + i * step, y});
      for (int i = 0; i < side; ++i) p.push_back(POINT{x + 40, y + i * step});
      for (int i = 0; i < side; ++i) p.push_back(POINT{x + 40 - i * step, y + 40});
      for (int i = 0; i < side; ++i) p.push_back(POINT{x, y + 40 - i * step});
      p.push_back(p.front());
      return p;
    };
    const std::vector<POINT> a = ring(10, 10), b = ring(100, 100);
    std::vector<POINT> both = a;
    both.insert(both.end(), b.begin(), b.end());
    ShapeBytes s(both);
    Record();
    r_.DrawArea(s.View(), 16, 0);
    const auto lines = Calls(GdiOp::Polyline);
    ASSERT_EQ(lines.size(), 2u) << both.size() << " points";
    EXPECT_EQ(lines[0].points, a) << both.size() << " points";
    EXPECT_EQ(lines[1].points, b) << both.size() << " points";
  }
}

// An outlined area must look as if it were filled and stroked with its own pen and its outline then
// drawn over it, whichever way the renderer gets there: a building's ring, whole, is stroked once
// in the outline's colour; where the outline leaves pieces out (a ring open at its end, the tile's
// cut) the area's own pen still shows.
TEST_F(RendererTest, OutlinedAreaHasThePixelsOfItsFillItsPenAndItsOutline) {
  struct Case {
    const char* name;
    std::vector<POINT> ring;
    std::vector<std::vector<POINT>> outline;  // the pieces drawn in the outline's colour
    bool oneCall;                             // a building: one polygon, stroked in the outline's colour
  };
  const std::vector<POINT> box = Pts({{100, 50}, {160, 50}, {160, 90}, {100, 90}, {100, 50}});
  const std::vector<POINT> slanted = Pts({{30, 30}, {75, 41}, {52, 58}, {61, 97}, {18, 70}, {30, 30}});
  const std::vector<POINT> small = Pts({{200, 200}, {201, 200}, {201, 201}, {200, 200}});
  const Case cases[] = {
      {"a box", box, {box}, true},
      {"a slanted concave building", slanted, {slanted}, true},
      {"a building of two pixels", small, {small}, true},
      {"a ring open at its end", Pts({{100, 50}, {160, 50}, {160, 90}, {100, 90}}), {}, false},
      {"a ring cut by the east edge",
       Pts({{100, 50}, {320, 50}, {320, 150}, {100, 150}, {100, 50}}),
       {Pts({{100, 50}, {320, 50}}), Pts({{320, 150}, {100, 150}, {100, 50}})},
       false},
  };
  // Taken from the style table and not written out, so the test follows a change of the built-in
  // colours.
  const COLORREF fill = PaletteColor(&palette_, SelectStyleTable(&styles_, kStyleAreas, 16).areas[0].color);
  const COLORREF outline = PaletteColor(&palette_, kPaletteOutline);
  // With equal colours a missing or misplaced outline would leave the same pixels, and the
  // comparison would prove nothing.
  ASSERT_NE(fill, outline);
  // Compatible with the same screen DC as the fixture's surface, so both store colours at the same
  // depth and GetPixel results can be compared directly.
  HDC expected = CreateCompatibleDC(screen_);
  HBITMAP expectedBmp = CreateCompatibleBitmap(screen_, width_, height_);
  HGDIOBJ oldExpectedBmp = SelectObject(expected, expectedBmp);
  HPEN areaPen = CreatePen(PS_SOLID, 1, fill), outlinePen = CreatePen(PS_SOLID, 1, outline);
  HBRUSH areaBrush = CreateSolidBrush(fill), white = CreateSolidBrush(RGB(255, 255, 255));
  const RECT all{0, 0, width_, height_};
  for (const Case& c : cases) {
    FillRect(expected, &all, white);
    HGDIOBJ oldPen = SelectObject(expected, areaPen), oldBrush = SelectObject(expected, areaBrush);
    // The reference is made the long way: fill and stroke in the area's own colour, then the
    // outline pieces on top. Where no piece covers the border, the area's colour remains visible.
    Polygon(expected, c.ring.data(), static_cast<int>(c.ring.size()));
    SelectObject(expected, outlinePen);
    for (const std::vector<POINT>& piece : c.outline)
      Polyline(expected, piece.data(), static_cast<int>(piece.size()));
    // Put back in each round, so no pen or brush is still selected when they are deleted at the
    // end.
    SelectObject(expected, oldPen);
    SelectObject(expected, oldBrush);

    Fill(RGB(255, 255, 255));
    ShapeBytes s(c.ring);
    Record();
    r_.DrawArea(s.View(), 16, 0);
    // The recorded calls remain readable after this; the pixel comparison that follows adds
    // nothing to them.
    Gdi_StopRecording();
    int wrong = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) wrong += GetPixel(dc_, x, y) != GetPixel(expected, x, y);
    EXPECT_EQ(wrong, 0) << c.name;
    // The pixels alone cannot tell one stroked polygon from a polygon with a polyline over it, so
    // the shorter way is checked by its calls.
    if (c.oneCall) {
      const auto polygons = Calls(GdiOp::Polygon);
      ASSERT_EQ(polygons.size(), 1u) << c.name;
      EXPECT_EQ(polygons[0].penColor, outline) << c.name;
      EXPECT_EQ(polygons[0].color, fill) << c.name;
      EXPECT_TRUE(Calls(GdiOp::Polyline).empty()) << c.name;
    }
  }
  // The bitmap has to leave the DC before the loop deletes it.
  SelectObject(expected, oldExpectedBmp);
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(expectedBmp), static_cast<HGDIOBJ>(areaPen), static_cast<HGDIOBJ>(outlinePen),
        static_cast<HGDIOBJ>(areaBrush), static_cast<HGDIOBJ>(white)})
    DeleteObject(o);
  DeleteDC(expected);
}

TEST_F(RendererTest, AreaOfMoreThan3000PointsIsNotDrawn) {
  for (int n : {3000, 3001}) {
    std::vector<POINT> p;
    // A zigzag of 200 points per row, with rows 10 apart, which stays inside the view so that
    // culling cannot be the reason for a missing polygon. No later point repeats the first one, so
    // the ring closes only at the point added below.
    for (int i = 0; i < n - 1; ++i) p.push_back(POINT{10 + i % 200, 10 + (i / 200) * 10 + (i % 2)});
    p.push_back(p[0]);
    ShapeBytes s(p);
    Record();
    // Style 1 has no outline, so the polygon count alone shows whether the area was accepted. 3000
    // points, the closing one included, are the most that are drawn; with 3001 the area is left
    // out whole, not shortened.
    r_.DrawArea(s.View(), 16, 1);
    EXPECT_EQ(Calls(GdiOp::Polygon).size(), n == 3000 ? 1u : 0u) << n;
  }
}

TEST_F(RendererTest, WideDashedLineGetsHandMadeDashesAndNarrowOneTheDashedPen) {
  ShapeBytes s(Pts({{10, 100}, {30, 100}}));
  Record();
  r_.DrawLine(s.View(), 48, 24);  // dashed, width 2
  const auto dashes = Calls(GdiOp::Polyline);
  ASSERT_EQ(dashes.size(), 3u);
  EXPECT_EQ(dashes[0].points, Pts({{10, 100}, {13, 100}}));  // a dash of 3 pixels
  EXPECT_EQ(dashes[1].points, Pts({{17, 100}, {21, 100}}));
  EXPECT_EQ(dashes[2].points, Pts({{25, 100}, {29, 100}}));  // the open dash at the end is dropped

  // At half scale the line of width 2 becomes one pixel wide, where GDI's own PS_DASH works; it
  // does not dash wider pens. The pens are made again because their widths depend on the scale.
  r_.gdi.drawScale = 0.5;
  r_.gdi.CreatePensAndBrushes();
  Record();
  r_.DrawLine(s.View(), 48, 24);
  const auto plain = Calls(GdiOp::Polyline);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].points, Pts({{10, 100}, {30, 100}}));
  EXPECT_EQ(plain[0].penStyle, PS_DASH);
}

TEST_F(RendererTest, DashesFollowTheBresenhamWalkAcrossSegments) {
  // A steep segment then a flat one: the corner pixel is visited by both segments.
  Record();
  r_.DashPolyline(std::vector<POINT>{{50, 50}, {52, 56}, {60, 56}}.data(), 3, 3);
  const auto d = Calls(GdiOp::Polyline);
  // Steep walk: 7 pixels y 50..56 with x stepping at the error term; the corner (52, 56) twice.
  ASSERT_EQ(d.size(), 2u);
  // Pixel visits count from 0. The dash closes at visit 3, which is (51, 53), and from there the
  // state changes every 4 visits.
  EXPECT_EQ(d[0].points, Pts({{50, 50}, {51, 53}}));
  // Visits 0 to 6 climb the steep segment and visit 7 is the corner again, as the start of the
  // flat one. The second dash opens there and closes at visit 11, (56, 56). Another would open at
  // visit 15, the last pixel, but it never closes and is not drawn. Counting the corner once would
  // shift the flat part by a pixel.
  EXPECT_EQ(d[1].points, Pts({{52, 56}, {56, 56}}));
}

TEST_F(RendererTest, LinesHaveNoPointLimit) {
  std::vector<POINT> p;
  // More points than an area may have. They must reach GDI in a single Polyline, because splitting
  // the line would restart the pen's pattern and change the joins.
  for (int i = 0; i < 5000; ++i) p.push_back(POINT{10 + i % 300, 20 + (i % 7)});
  ShapeBytes s(p);
  Record();
  r_.DrawLine(s.View(), 48, 0);
  const auto lines = Calls(GdiOp::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points.size(), 5000u);
}

TEST_F(RendererTest, PassesNumberingCountOnlyAndMagnified) {
  ShapeBytes a(Pts({{10, 10}, {50, 10}, {50, 50}, {10, 10}}));
  ShapeBytes b(Pts({{60, 10}, {90, 10}, {90, 50}, {60, 10}}));
  ShapeBytes line(Pts({{10, 100}, {100, 100}}));
  // Shapes are numbered on through the blocks: the areas are 0 and 1 and the first line is 2. The
  // pass mask 0x1F used below takes layers 0x01 and 0x04 but not 0x20.
  auto rec = MakeRecord({{kPmmAreas, 16, 1, 0x01, {a.bytes, b.bytes}}, {kPmmLines, 48, 0, 0x04, {line.bytes}},
                         {kPmmLines, 48, 0, 0x20, {line.bytes}}});
  const RECT clip{0, 0, width_, height_};
  // An end of -1 sets no upper limit.
  int end = -1;
  Record();
  // The 1 after &end asks for counting only, so the shapes are walked but nothing reaches GDI.
  r_.DrawTile(rec.get(), dc_, 0, 0, 0, 0, 0, 64, 5, 0x1F, 0, &end, 1, clip);
  EXPECT_TRUE(Calls(GdiOp::Polygon).empty());
  EXPECT_TRUE(Calls(GdiOp::Polyline).empty());

  // Start and end are both inclusive. The x of 60 checked below tells the second area from the
  // first, which starts at 10.
  end = 1;  // only shape 1 (the second area)
  Record();
  r_.DrawTile(rec.get(), dc_, 0, 0, 0, 0, 0, 64, 5, 0x1F, 1, &end, 0, clip);
  // The end is passed by pointer and changed by the call: once the last wanted shape is done it
  // reads -1. It has to be set again before another limited draw.
  EXPECT_EQ(end, -1);
  auto polys = Calls(GdiOp::Polygon);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].points[0].x, 60);
  EXPECT_TRUE(Calls(GdiOp::Polyline).empty());

  end = -1;
  Record();
  r_.DrawTile(rec.get(), dc_, 0, 0, 0, 0, 0, 64, 5, 0x1F, 0, &end, 0, clip);
  EXPECT_EQ(Calls(GdiOp::Polygon).size(), 2u);
  EXPECT_EQ(Calls(GdiOp::Polyline).size(), 1u);  // the 0x20 line is another pass's

  // Culling: a shape far outside the view is skipped until a draw at another scale; from then on
  // every shape is handed to GDI.
  ShapeBytes far(Pts({{10, 10}, {50, 10}}));
  auto farRec = MakeRecord({{kPmmLines, 48, 0, 0x01, {far.bytes}}});
  Record();
  // An origin of -5000 moves the line to x -4990 to -4950, left of the cull rectangle, which
  // begins one maximum line width outside the view.
  r_.DrawTile(farRec.get(), dc_, -5000, 0, 0, 0, 0, 64, 5, 0x1F, 0, &end, 0, clip);
  EXPECT_TRUE(Calls(GdiOp::Polyline).empty());
  EXPECT_EQ(r_.magnified, 0);
  // One draw at another scale is enough to set the magnified flag, and returning the scale to 1.0
  // does not clear it. The last call therefore repeats the culled draw with the same arguments and
  // gets its line.
  r_.gdi.drawScale = 2.0;
  r_.DrawTile(farRec.get(), dc_, 0, 0, 0, 0, 0, 128, 5, 0x1F, 0, &end, 0, clip);
  r_.gdi.drawScale = 1.0;
  Record();
  r_.DrawTile(farRec.get(), dc_, -5000, 0, 0, 0, 0, 64, 5, 0x1F, 0, &end, 0, clip);
  EXPECT_EQ(r_.magnified, 1);
  EXPECT_EQ(Calls(GdiOp::Polyline).size(), 1u);
}

TEST_F(RendererTest, DcStateIsRestoredAfterEveryTile) {
  ShapeBytes a(Pts({{10, 10}, {50, 10}, {50, 50}, {10, 10}}));
  std::u16string name = u"ABC";
  std::vector<uint8_t> textShape(kPmmTextHeadBytes + 8, 0);
  // x, y, then offset and direction, all zero for a plain point text. Byte 12, the form, stays 0
  // as well, and byte 13 is the length in characters, not bytes.
  const int16_t head[6] = {100, 100, 0, 0, 0, 0};
  memcpy(textShape.data(), head, 12);
  textShape[13] = 3;
  memcpy(textShape.data() + kPmmTextHeadBytes, name.data(), 6);
  auto rec = MakeRecord({{kPmmAreas, 16, 1, 0x01, {a.bytes}}, {kPmmTexts, 0, 2, 0x80, {textShape}}});
  // Pen, brush and font are made here with unusual values, so finding them in the DC afterwards
  // cannot be a coincidence with objects the renderer selects itself.
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  LOGFONTW lf{};
  lf.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(dc_, pen);
  SelectObject(dc_, brush);
  SelectObject(dc_, font);
  SetBkMode(dc_, OPAQUE);
  int end = -1;
  Record();
  r_.DrawTile(rec.get(), dc_, 0, 0, 0, 0, 0, 64, 5, 0xFF, 0, &end, 0, RECT{0, 0, width_, height_});
  // Both shapes must really have been drawn; otherwise the DC would be unchanged simply because
  // nothing was selected, and the checks below would pass for no reason.
  EXPECT_EQ(Calls(GdiOp::Polygon).size(), 1u);
  EXPECT_EQ(Calls(GdiOp::ExtTextOut).size(), 1u);
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_BRUSH), brush);
  EXPECT_EQ(GetCurrentObject(dc_, OBJ_FONT), font);
  EXPECT_EQ(GetBkMode(dc_), OPAQUE);
  // Stock objects take the places of the test's own, since an object that is still selected must
  // not be deleted.
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  SelectObject(dc_, GetStockObject(WHITE_BRUSH));
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
}

// The bit of the 1-bit mask for a pixel of a sheet (bottom-up rows, set = transparent).
bool MaskTransparent(const PackedMask& m, int sheetWidth, int sheetHeight, int x, int y) {
  // Rows of a 1-bit bitmap are padded to 32 bits: a width of 100 needs 4 words, or 16 bytes.
  const int stride = ((sheetWidth + 31) / 32) * 4;
  const uint8_t* row = m.bits() + (sheetHeight - 1 - y) * stride;
  // The leftmost pixel is the highest bit. Pixel 85 is in byte 10, at bit 7 - 5 = 2.
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

TEST_F(RendererTest, SheetMarkIsCopiedThroughItsMask) {
  Fill(RGB(10, 200, 30));
  const COLORREF bg = GetPixel(dc_, 0, 0);  // as the surface's depth stores it
  Record();
  // Index 21 is 1 * 16 + 5 on a sheet of 16 marks per row, so its 16 x 16 cell starts at (80, 16).
  // The mark is centred on its point, which puts its corner at 100 - 8 = 92.
  PmmSheetMarkView m{100, 100, 21};  // column 5, row 1
  r_.DrawSheetMark(m, 1);
  const auto dib = Calls(GdiOp::StretchDIBits);
  const auto blt = Calls(GdiOp::BitBlt);
  ASSERT_EQ(dib.size(), 1u);
  ASSERT_EQ(blt.size(), 1u);
  EXPECT_EQ(dib[0].dst.left, 92);
  EXPECT_EQ(dib[0].dst.top, 92);
  // The order of the two copies matters. SRCAND with the mask keeps the background where the bit
  // is 1 and blackens it where the bit is 0; SRCPAINT then ORs the mark into the blackened pixels.
  // The other way round, the mask would wipe out the mark.
  EXPECT_EQ(dib[0].rop, static_cast<DWORD>(SRCAND));
  EXPECT_EQ(dib[0].src.left, 80);
  EXPECT_EQ(dib[0].src.top, 16);
  EXPECT_EQ(blt[0].rop, static_cast<DWORD>(SRCPAINT));
  EXPECT_EQ(blt[0].src.left, 80);
  EXPECT_EQ(blt[0].src.top, 16);
  // Counted so that a mask that is all set or all clear fails, instead of passing with one of the
  // two branches never tested.
  int transparent = 0, opaque = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      const COLORREF px = GetPixel(dc_, 92 + i, 92 + j);
      if (MaskTransparent(r_.gdi.markMask, kMarkSheetWidth, kMarkSheetHeight, 80 + i, 16 + j)) {
        EXPECT_EQ(px, bg) << i << "," << j;
        ++transparent;
      } else {
        EXPECT_EQ(px, GetPixel(r_.gdi.markSheetDC, 80 + i, 16 + j)) << i << "," << j;
        ++opaque;
      }
    }
  EXPECT_GT(transparent, 0);
  EXPECT_GT(opaque, 0);

  // Skipped: an index past the sheet, another selector, a box outside the view.
  Record();
  r_.DrawSheetMark(PmmSheetMarkView{100, 100, 200}, 1);
  r_.DrawSheetMark(PmmSheetMarkView{100, 100, 21}, 2);
  r_.DrawSheetMark(PmmSheetMarkView{600, 100, 21}, 1);
  EXPECT_TRUE(Gdi_Recorded().empty());
}

// Plates are 24 pixels wide on their sheet. Numbers of up to two digits use the first plate and
// three digits the one 24 further right; variants 1 and 3 take the pair that starts at 48. The
// digit box spans 16 pixels per digit to each side, plus one on the right. Drawing scale 2 doubles
// its horizontal extent, from -16..17 to -32..34, but leaves top and bottom alone.
TEST_F(RendererTest, NumberPlatesChooseTheirPlateAndDigitBox) {
  struct Case {
    uint16_t number;
    uint8_t variant;
    double scale;
    int plateX;
    std::u16string digits;
    RECT box;  // relative to the plate's point
  } cases[] = {
      {7, 0, 1.0, 0, u"7", {-16, -10, 17, 9}},     {7, 1, 1.0, 48, u"7", {-16, -10, 17, 9}},
      {42, 0, 1.0, 0, u"42", {-32, -10, 33, 9}},   {123, 0, 1.0, 24, u"123", {-48, -10, 49, 9}},
      {123, 3, 1.0, 72, u"123", {-48, -10, 49, 9}}, {7, 0, 2.0, 0, u"7", {-32, -10, 34, 9}},
      // Above 999 the plate shows the last three digits, on the plate of the number shown.
      {1005, 0, 1.0, 0, u"5", {-16, -10, 17, 9}},   {1234, 0, 1.0, 24, u"234", {-48, -10, 49, 9}},
      {2042, 1, 1.0, 48, u"42", {-32, -10, 33, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    r_.gdi.drawScale = c.scale;
    Record();
    r_.DrawNumberPlate(PmmPlateView{200, 100, c.number, c.variant}, 0);
    const auto blt = Calls(GdiOp::BitBlt);
    ASSERT_EQ(blt.size(), 1u);
    EXPECT_EQ(blt[0].src.left, c.plateX);
    // The plate is centred on its point: 200 - 24 / 2 = 188.
    EXPECT_EQ(blt[0].dst.left, 188);
    EXPECT_EQ(blt[0].dst.right - blt[0].dst.left, 24);  // the plate keeps its size at any scale
    const auto text = Calls(GdiOp::DrawText);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, c.digits);
    EXPECT_EQ(text[0].dst.left, 200 + c.box.left);
    EXPECT_EQ(text[0].dst.top, 100 + c.box.top);
    EXPECT_EQ(text[0].dst.right, 200 + c.box.right);
    EXPECT_EQ(text[0].dst.bottom, 100 + c.box.bottom);
    EXPECT_EQ(text[0].textColor, RGB(255, 255, 255));
    EXPECT_EQ(text[0].flags, 293u);
  }
}

TEST_F(RendererTest, ArrowsTurnWithTheMapAndExtraMarksFollowTheSwitch) {
  Record();
  // Angle index 45 is a quarter turn of the map, which brings an arrow of direction 0 to picture 8
  // of its strip. At angle 0 the direction is the picture number itself, as the 30 below shows.
  r_.DrawDirectionIcon(PmmMarkView{100, 100, 0x91, 0}, 0, 45);
  auto icons = Calls(GdiOp::DrawIconEx);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].icon, r_.gdi.arrowStrips[0].GetIcon(8));
  EXPECT_EQ(icons[0].dst.left, 92);

  Record();
  r_.DrawDirectionIcon(PmmMarkView{100, 100, 0x92, 30}, 0, 0);
  r_.DrawDirectionIcon(PmmMarkView{100, 100, 0x93, 0}, 0, 0);
  // Kind 0x90 has no picture, so the three calls leave two icons.
  r_.DrawDirectionIcon(PmmMarkView{100, 100, 0x90, 0}, 0, 0);
  icons = Calls(GdiOp::DrawIconEx);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].icon, r_.gdi.arrowStrips[1].GetIcon(30));
  EXPECT_EQ(icons[1].icon, r_.gdi.bigIcon);
  // The big icon is 32 pixels wide and centred, hence 100 - 16, where the small arrows start at
  // 100 - 8.
  EXPECT_EQ(icons[1].dst.left, 84);

  // The switch hides mark kind 0x93 and sheet mark 147. Kind 0x91 and sheet mark 146, the last
  // index before the extra ones, must still be drawn.
  r_.SetExtMark(0);
  Record();
  r_.DrawDirectionIcon(PmmMarkView{100, 100, 0x93, 0}, 0, 0);
  r_.DrawSheetMark(PmmSheetMarkView{100, 100, 147}, 1);
  EXPECT_TRUE(Gdi_Recorded().empty());
  // No new Record is needed here, because the log has just been found empty.
  r_.DrawDirectionIcon(PmmMarkView{100, 100, 0x91, 0}, 0, 0);
  r_.DrawSheetMark(PmmSheetMarkView{100, 100, 146}, 1);
  EXPECT_EQ(Calls(GdiOp::DrawIconEx).size(), 1u);
  EXPECT_EQ(Calls(GdiOp::BitBlt).size(), 1u);
}

TEST_F(RendererTest, GeoToScreenOfTheCentreIsTheViewCentre) {
  r_.BeginDraw(128750852, 32889089, 12500, POINT{240, 136});
  for (int a = 0; a < 180; a += 15) {
    // The map turns about the view centre, so the centre's own position must not move at any
    // angle. The tolerance of 2 pixels leaves room for integer rounding.
    const POINT p = r_.GeoToScreen(128750852, 32889089, 12500, 128, a);
    EXPECT_NEAR(p.x, 240, 2) << a;
    EXPECT_NEAR(p.y, 136, 2) << a;
  }
  // One tile east at angle 0 is one tile's width to the right.
  const POINT e = r_.GeoToScreen(128750852 + StepOfScale(12500) * 900, 32889089, 12500, 128, 0);
  // A tile is 320 units wide, and at magnification 128 a unit is two pixels, which makes 640.
  EXPECT_NEAR(e.x, 240 + 640, 2);
}

TEST_F(RendererTest, LogoMarksOfAHiddenKindAreNotDrawn) {
  TempDeviceRoot dev;
  PliLibrary lib;
  lib.palette = {{200, 100, 50}};
  std::array<uint8_t, 256> img;
  img.fill(0);
  // In the code 0x1234 the high byte names the kind and its library file, 0x12, and the low byte
  // the picture in it, 0x34. File, picture and switch below have to agree on these.
  lib.images[0x34] = img;
  std::vector<uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(WritePli(lib, &bytes, &err)) << err;
  dev.Write("Storage Card/logo/" + PliFileName(0x12), std::string(bytes.begin(), bytes.end()));
  r_.icons().SetFolder(u"\\Storage Card\\logo");
  r_.BeginDraw(128750852, 32889089, 12500, POINT{240, 136});
  // Set by hand because DrawLogoMarks is called directly, without DrawTile to set it.
  r_.magnification = 128;
  std::vector<uint8_t> shape(4 + 8);
  const int16_t head[2] = {0x1234, 1};
  const int32_t pt[2] = {128750852, 32889089};
  memcpy(shape.data(), head, 4);
  memcpy(shape.data() + 4, pt, 8);
  // The points follow the 4-byte head as pairs of 32-bit geographic coordinates. This one is the
  // centre given to BeginDraw, so the mark belongs at (240, 136).
  PlmShapeView v{0x1234, 1, shape.data() + 4};
  Record();
  r_.DrawLogoMarks(v, 0);
  // The file and its picture exist at this point, so the missing icon can only come from the kind
  // being hidden, which is the state before SetLogoVisible is called.
  EXPECT_TRUE(Calls(GdiOp::DrawIconEx).empty());
  r_.SetLogoVisible(0x12, true);
  Record();
  r_.DrawLogoMarks(v, 0);
  const auto icons = Calls(GdiOp::DrawIconEx);
  ASSERT_EQ(icons.size(), 1u);
  // The 16-pixel icon is centred on the view centre: 240 - 8 = 232 and 136 - 8 = 128.
  EXPECT_NEAR(icons[0].dst.left, 232, 2);
  EXPECT_NEAR(icons[0].dst.top, 128, 2);
}

}  // namespace

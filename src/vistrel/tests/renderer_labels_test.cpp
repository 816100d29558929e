// Texts and their labels: piece boxes of the text forms, collisions on the label grid, the clip test,
// frames of offset labels, the piece limit and the cached text style, on the recording DC.
#include <gtest/gtest.h>

#include <algorithm>

#include "renderer_fixture.h"

namespace {

std::vector<POINT> Pts(std::initializer_list<POINT> p) { return std::vector<POINT>(p); }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Str(const RECT& r) {
  std::string s = "(";
  for (LONG v : {r.left, r.top, r.right, r.bottom}) s.append(std::to_string(v)).append(",");
  s.back() = ')';
  return s;
}

class LabelTest : public RendererTest {
 protected:
  // Draws a text shape in style `style` and answers the ExtTextOutW calls it made.
  std::vector<GdiRecord> Draw(const TextBytes& t, int style = 0) {
    Record();
    r_.DrawTextShape(t.view, 0, style);
    return Calls(GdiOp::ExtTextOut);
  }
};

TEST_F(LabelTest, PointTextsOneLineTwoLinesAndVertical) {
  const POINT a = r_.TransformPoint(200, 100);
  auto one = Draw(TextBytes(u"ABC", 200, 100, 0));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, u"ABC");
  EXPECT_TRUE(SameRect(one[0].dst, RECT{a.x - 18, a.y - 6, a.x + 18, a.y + 6})) << Str(one[0].dst);
  EXPECT_EQ(one[0].textColor, PaletteColor(&palette_, 118));

  // A line break: two lines, the second 13 pixels below the first for a 12-pixel style.
  const POINT b = r_.TransformPoint(100, 180);
  auto two = Draw(TextBytes(u"AB\nCD", 100, 180, 0));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].text, u"AB");
  EXPECT_EQ(two[1].text, u"CD");
  EXPECT_TRUE(SameRect(two[0].dst, RECT{b.x - 12, b.y - 12, b.x + 12, b.y})) << Str(two[0].dst);
  EXPECT_EQ(two[1].dst.top - two[0].dst.top, 13);
  EXPECT_EQ(two[1].dst.left, two[0].dst.left);

  // Vertical: one piece per character in a column centred on A, the prolonged sound mark upright.
  const POINT c = r_.TransformPoint(40, 150);
  auto col = Draw(TextBytes(u"ア\u30FCイ", 40, 150, 0x10));
  ASSERT_EQ(col.size(), 3u);
  EXPECT_EQ(col[0].text, u"ア");
  EXPECT_EQ(col[1].text, u"\uFF5C");
  EXPECT_EQ(col[2].text, u"イ");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(SameRect(col[i].dst, RECT{c.x - 6, c.y - 12 + 12 * i, c.x + 6, c.y + 12 * i}))
        << i << " " << Str(col[i].dst);
}

TEST_F(LabelTest, CollidingLabelIsDroppedWholeAndMarksNothing) {
  EXPECT_EQ(Draw(TextBytes(u"ABCD", 100, 100, 0)).size(), 1u);
  const int taken = r_.labels.TakenCount();
  EXPECT_GT(taken, 0);
  // The same place again, and a two-line label whose second line alone would be free.
  EXPECT_TRUE(Draw(TextBytes(u"EFGH", 100, 100, 0)).empty());
  EXPECT_TRUE(Draw(TextBytes(u"XY\nZZZZZZZZ", 100, 110, 0)).empty());
  EXPECT_EQ(r_.labels.TakenCount(), taken);
  // Elsewhere a label still draws.
  EXPECT_EQ(Draw(TextBytes(u"IJ", 260, 60, 0)).size(), 1u);
  EXPECT_GT(r_.labels.TakenCount(), taken);
}

TEST_F(LabelTest, GridStartRuleAndShrinkBeforeMarking) {
  CLabelGrid& g = r_.labels;
  g.Reset();
  // (100,100)-(120,112) shrinks to (102,102)-(118,110): columns from pixel 102 (cell 40) to 117 (cell
  // 46), rows from pixel 103 (cell 54) to 109 (cell 58).
  g.Mark(RECT{100, 100, 120, 112});
  EXPECT_EQ(g.TakenCount(), 7 * 5);
  EXPECT_TRUE(g.Taken(40, 54));
  EXPECT_TRUE(g.Taken(46, 58));
  EXPECT_FALSE(g.Taken(39, 54));
  EXPECT_FALSE(g.Taken(47, 54));
  EXPECT_FALSE(g.Taken(40, 53));
  EXPECT_FALSE(g.Taken(40, 59));
  // A box starting at pixel 117 begins its walk at 117 (cell 46, taken); one starting at 118 begins at
  // the first pixel of cell 48, past the mark.
  EXPECT_TRUE(g.Collides(RECT{117, 100, 140, 112}));
  EXPECT_FALSE(g.Collides(RECT{118, 100, 140, 112}));
  // No rows to look at when the start row is at or below the bottom.
  EXPECT_FALSE(g.Collides(RECT{100, 100, 120, 101}));
  EXPECT_TRUE(g.Collides(RECT{100, 100, 120, 104}));
}

TEST_F(LabelTest, DirectionTextsReadLeftToRightAndSteepMarksStandUp) {
  struct Case {
    int dirX, dirY;
    std::u16string expect;  // the characters in call order
    bool reversed;
  } cases[] = {
      {256, 0, u"AB\u30FC", false},   // D = 0
      {-256, 0, u"\u30FCBA", true},   // D = 90: reversed, so that it reads left to right on screen
      {0, 256, u"AB\uFF5C", false},   // D = 45: a steep line, the mark stands up
  };
  const POINT c = r_.TransformPoint(150, 120);
  for (const Case& k : cases) {
    r_.labels.Reset();
    auto calls = Draw(TextBytes(u"AB\u30FC", 150, 120, 0, 0, 0, k.dirX, k.dirY));
    ASSERT_EQ(calls.size(), 3u) << k.dirX << "," << k.dirY;
    std::u16string got;
    for (const auto& g : calls) got += g.text;
    EXPECT_EQ(got, k.expect) << k.dirX << "," << k.dirY;
    // The middle character sits on the centre, the others (h + 1) tile units along the direction.
    EXPECT_TRUE(SameRect(calls[1].dst, RECT{c.x - 6, c.y - 6, c.x + 6, c.y + 6})) << Str(calls[1].dst);
    if (k.dirY == 0) {
      const POINT first = r_.TransformPoint(150 + (k.dirX > 0 ? -13 : 13), 120);
      EXPECT_EQ(calls[0].dst.left, first.x - 6) << k.dirX;
    }
  }
}

TEST_F(LabelTest, ClipTestOnlyAtDrawScaleOne) {
  r_.labels.clip = RECT{0, 0, 100, 100};
  // Outside the clip: not drawn, but its cells are taken.
  EXPECT_TRUE(Draw(TextBytes(u"ABC", 200, 150, 0)).empty());
  const int taken = r_.labels.TakenCount();
  EXPECT_GT(taken, 0);
  EXPECT_TRUE(Draw(TextBytes(u"DEF", 200, 150, 0)).empty());  // and they block
  EXPECT_EQ(r_.labels.TakenCount(), taken);
  // A box that only touches the clip grown by a pixel is drawn.
  const POINT a = r_.TransformPoint(113, 60);
  ASSERT_EQ(a.x - 12, 101);  // the box's left edge, one pixel past the clip
  EXPECT_EQ(Draw(TextBytes(u"GH", 113, 60, 0)).size(), 1u);
  // At another drawing scale the clip test is left out.
  r_.SetDrawScale(2.0);
  EXPECT_EQ(Draw(TextBytes(u"IJK", 250, 200, 0)).size(), 1u);
}

class WideLabelTest : public LabelTest {
 protected:
  WideLabelTest() {
    width_ = 800;
    height_ = 480;
  }
};

TEST_F(WideLabelTest, PiecesBeyond640MarkNothingAndNeverCollide) {
  // At magnification 64 a tile unit is a pixel (x) and y grows downwards.
  const POINT a = r_.TransformPoint(700, 100);
  ASSERT_GT(a.x - 18, 640);
  EXPECT_EQ(Draw(TextBytes(u"ABC", 700, 100, 0)).size(), 1u);
  EXPECT_EQ(r_.labels.TakenCount(), 0);
  EXPECT_EQ(Draw(TextBytes(u"ABC", 700, 100, 0)).size(), 1u);
  // A piece across the limit marks only the cells up to 255.
  EXPECT_EQ(Draw(TextBytes(u"ABCD", 640, 300, 0)).size(), 1u);
  EXPECT_GT(r_.labels.TakenCount(), 0);
  const POINT b = r_.TransformPoint(640, 300);
  const int row = (b.y * 256) / 480;
  EXPECT_TRUE(r_.labels.Taken(255, row));
  EXPECT_FALSE(r_.labels.Taken(0, row));
}

TEST_F(LabelTest, OffsetLabelBoxesEndOrStartAtT) {
  const POINT a = r_.TransformPoint(200, 100);
  // Form 2: the text ends at T (plus half a character); form 1: it starts at T.
  auto left = Draw(TextBytes(u"AB", 200, 100, 2, 20, 0));
  ASSERT_EQ(left.size(), 1u);
  const POINT t{a.x + 20, a.y};
  EXPECT_TRUE(SameRect(left[0].dst, RECT{t.x + 6 - 24, t.y - 6, t.x + 6, t.y + 6})) << Str(left[0].dst);
  const POINT a2 = r_.TransformPoint(200, 200);
  auto right = Draw(TextBytes(u"AB", 200, 200, 1, 10, 5));
  ASSERT_EQ(right.size(), 1u);
  EXPECT_TRUE(SameRect(right[0].dst, RECT{a2.x + 10, a2.y - 1, a2.x + 34, a2.y + 11})) << Str(right[0].dst);
  // Two lines of form 2: the second line first, then the first line h - 1 above it.
  const POINT a3 = r_.TransformPoint(400, 60);
  auto lines = Draw(TextBytes(u"AB\nCDE", 400, 60, 2));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, u"CDE");
  EXPECT_EQ(lines[1].text, u"AB");
  EXPECT_EQ(lines[0].dst.right, a3.x);
  EXPECT_EQ(lines[1].dst.right, a3.x);
  EXPECT_EQ(lines[0].dst.top - lines[1].dst.top, 11);
}

TEST_F(LabelTest, FramedLabelFrameFollowsTheAnchor) {
  const COLORREF frameColor = PaletteColor(&palette_, kPaletteLabelFrame);
  struct Case {
    int offX, offY;
    const char* what;
  } cases[] = {{20, 0, "closed"}, {-10, 20, "side and leader"}, {0, -30, "leader"}};
  for (const Case& k : cases) {
    r_.labels.Reset();
    const POINT a = r_.TransformPoint(200, 120);
    Record();
    r_.DrawTextShape(TextBytes(u"AB", 200, 120, 1, k.offX, k.offY).view, 0, 15);  // style 15 is framed
    const auto text = Calls(GdiOp::ExtTextOut);
    ASSERT_EQ(text.size(), 1u) << k.what;
    const RECT f{text[0].dst.left - 3, text[0].dst.top - 3, text[0].dst.right + 1, text[0].dst.bottom + 1};
    const auto lines = Calls(GdiOp::Polyline);
    ASSERT_EQ(lines.size(), 2u) << k.what;
    for (const auto& l : lines) {
      EXPECT_EQ(l.penColor, frameColor);
      EXPECT_EQ(l.penWidth, 1);
    }
    // A lies left of the frame's middle in every case, so the near side is the left one.
    ASSERT_GT(f.left + (f.right - f.left) / 2, a.x) << k.what;
    EXPECT_EQ(lines[0].points, Pts({{f.right, f.bottom}, {f.left, f.bottom}})) << k.what;
    if (std::string(k.what) == "closed")
      EXPECT_EQ(lines[1].points, Pts({{f.left, f.bottom}, {f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}}));
    else if (std::string(k.what) == "side and leader")
      EXPECT_EQ(lines[1].points, Pts({{f.left, f.bottom}, {f.left, f.top}, a}));
    else
      EXPECT_EQ(lines[1].points, Pts({{f.left, f.bottom}, a}));
  }
  // A framed label that is dropped gets no frame.
  Record();
  r_.DrawTextShape(TextBytes(u"AB", 200, 120, 1, 0, -30).view, 0, 15);
  EXPECT_TRUE(Calls(GdiOp::ExtTextOut).empty());
  EXPECT_TRUE(Calls(GdiOp::Polyline).empty());
}

TEST_F(LabelTest, LabelOfMoreThan60PiecesIsDroppedWhole) {
  r_.labels.clip = RECT{-10000, -10000, 10000, 10000};
  for (int n : {60, 61}) {
    r_.labels.Reset();
    const std::u16string s(static_cast<size_t>(n), u'A');
    auto calls = Draw(TextBytes(s, 200, 100, 0x10));
    EXPECT_EQ(calls.size(), n == 60 ? 60u : 0u) << n;
    if (n == 61) EXPECT_EQ(r_.labels.TakenCount(), 0);
    else EXPECT_GT(r_.labels.TakenCount(), 0);
  }
  // The next label is not affected by the dropped one.
  EXPECT_EQ(Draw(TextBytes(u"OK", 300, 200, 0)).size(), 1u);
}

TEST_F(LabelTest, TextStyleCacheAndStylesWithoutFont) {
  // Style 2: colour 120, weight 600.
  auto bold = Draw(TextBytes(u"AB", 100, 60, 0), 2);
  ASSERT_EQ(bold.size(), 1u);
  EXPECT_EQ(bold[0].textColor, PaletteColor(&palette_, 120));
  EXPECT_EQ(bold[0].fontWeight, 600);
  // Styles 16..31 keep the font, colour and height of the style before.
  auto kept = Draw(TextBytes(u"CD", 300, 60, 0), 20);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].textColor, PaletteColor(&palette_, 120));
  EXPECT_EQ(kept[0].fontWeight, 600);
  EXPECT_EQ(kept[0].dst.right - kept[0].dst.left, 24);
  // The same (index, vertical) pair selects nothing: a colour set in between stays.
  r_.SelectTextStyle(3, 0);
  SetTextColor(dc_, RGB(1, 2, 3));
  EXPECT_EQ(r_.SelectTextStyle(3, 0), nullptr);
  auto same = Draw(TextBytes(u"EF", 100, 200, 0), 3);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].textColor, RGB(1, 2, 3));
  // Another vertical flag is another pair: the style's colour again.
  EXPECT_NE(r_.SelectTextStyle(3, 1), nullptr);
  EXPECT_EQ(GetTextColor(dc_), PaletteColor(&palette_, 121));
}

// A text shape laid out as the tile reader stores it in a record.
std::vector<uint8_t> TextShape(const std::u16string& s, int x, int y) {
  std::vector<uint8_t> b(Pmm_TextShapeBytes(static_cast<uint32_t>(s.size()), 0), 0);
  const int16_t xy[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
  memcpy(b.data(), xy, 4);
  b[13] = static_cast<uint8_t>(s.size());
  memcpy(b.data() + kPmmTextHeadBytes, s.data(), 2 * s.size());
  return b;
}

TEST_F(LabelTest, EveryTileStartsFromStyleZeroAndPutsTheFontBack) {
  const auto record = MakeRecord({{kPmmTexts, kPmmTextPointSubKind, 20, kPmmLabelLayer, {TextShape(u"AB", 100, 100)}},
                                  {kPmmTexts, kPmmTextPointSubKind, 3, kPmmLabelLayer, {TextShape(u"CD", 300, 100)}}});
  HGDIOBJ before = GetCurrentObject(dc_, OBJ_FONT);
  r_.hdc = nullptr;  // as a renderer that has not drawn yet
  const RECT clip{0, 0, width_, height_};
  for (int round = 0; round < 2; ++round) {
    r_.labels.Reset();
    Record();
    int end = -1;
    r_.DrawTile(record.get(), dc_, 0, 0, 0, 0, 0, 64, 1, kPassLabels, 0, &end, 0, clip);
    const auto calls = Calls(GdiOp::ExtTextOut);
    ASSERT_EQ(calls.size(), 2u) << round;
    // Style 20 has no font of its own: at the start of a tile that is style 0's.
    EXPECT_EQ(calls[0].textColor, PaletteColor(&palette_, 118)) << round;
    EXPECT_EQ(calls[0].bkMode, TRANSPARENT);
    EXPECT_EQ(calls[1].textColor, PaletteColor(&palette_, 121)) << round;
    EXPECT_EQ(GetCurrentObject(dc_, OBJ_FONT), before) << round;
  }
}

}  // namespace

// The ".pmm" reader against bytes written by hand from the byte tables of src/vistrel/README.md and
// against tiles made by our own writer from a model and from the sample map: blocks, shapes, texts,
// marks, plates, sections, damage and the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/detail/tile_file.h"
#include "vistrel/pmm_reader.h"
#include "vistrel/style_table.h"
#include "told_damage.h"
#include "vistrel/vistrel.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/wstring.h"

namespace {

struct Block {
  TileBlock b;
  std::vector<uint32_t> words;
};

std::vector<Block> BlocksOf(const TileRecord& r) {
  std::vector<Block> out;
  uint32_t at = 0;
  for (int i = 0; i < r.blockCount; ++i) {
    Block b;
    uint32_t next = 0;
    EXPECT_TRUE(r.BlockAt(at, &b.b, &next));
    for (int k = 0; k < b.b.count; ++k) b.words.push_back(b.b.ShapeWord(k));
    out.push_back(b);
    at = next;
  }
  EXPECT_EQ(at, r.BlockBytes());
  return out;
}

std::vector<PmmPoint> PointsOf(const TileRecord& r, uint32_t word) {
  PmmShapeView s;
  EXPECT_TRUE(ReadPmmShape(r, word, &s));
  std::vector<PmmPoint> pts;
  for (int i = 0; i < s.pointCount; ++i) pts.push_back(s.Point(i));
  return pts;
}

// A block with a one-byte head, position words of a level, and the body.
std::vector<uint8_t> RawBlock(uint8_t tag, int level, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b = {tag, static_cast<uint8_t>(10 + body.size()),
                            static_cast<uint8_t>(level << 4), 0, 0, 0, 0x10, 0, 0, 0};
  for (uint8_t v : body) b.push_back(v);
  return b;
}

class PmmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    styles_.Load();
    builder_.SetStyles(&styles_);
  }
  std::unique_ptr<TileRecord> Decode(const std::vector<uint8_t>& block, int keyLevel = 4) {
    return builder_.Decode(block.data(), static_cast<uint32_t>(block.size()), keyLevel);
  }
  std::unique_ptr<TileRecord> DecodeTile(const PmmSourceTile& t) {
    std::vector<uint8_t> block;
    std::string err;
    EXPECT_TRUE(WritePmmBlock(t, &block, &err)) << err;
    return Decode(block, t.level);
  }
  static bool IsAbsent(const TileRecord& r, int style) {
    if (r.blockCount != 1) return false;
    TileBlock b;
    return r.BlockAt(0, &b, nullptr) && b.kind == kPmmAreas && b.styleIndex == style && b.count == 1;
  }
  CStyleTable styles_;
  CPmmBuilder builder_;
};

PmmSourceTile OneRun(uint8_t type, std::vector<PmmSourceShape> shapes, int level = 4) {
  PmmSourceTile t;
  t.x = 142976;
  t.y = 54784;
  t.level = level;
  PmmSourceRun r;
  r.type = type;
  r.shapes = std::move(shapes);
  t.table.classes.push_back({r});
  return t;
}

TEST(PmmCells, CellTable) {
  EXPECT_EQ(Pmm_CellOf(4, 3, 5), 5419);
  EXPECT_EQ(Pmm_CellOf(7, 0, 0), 5460);
  EXPECT_EQ(Pmm_CellOf(10, 0, 0), 5463);
  EXPECT_EQ(Pmm_CellOf(1, 63, 63), 4095);
  EXPECT_EQ(Pmm_CellOf(13, 0, 0), 5466);
  EXPECT_EQ(Pmm_CellOf(14, 0, 0), -1);
  EXPECT_EQ(Pmm_ScaleY(255), 0);
  EXPECT_EQ(Pmm_ScaleX(255), 320);
}

TEST_F(PmmTest, HandWrittenShapesOfTheTwoListedCases) {
  // Class table: one class, one run of road lines style 3; then head 0x81 (enc 0, 2 more points, last).
  auto r = Decode(RawBlock('M', 4, {0x10, 0x81, 0, 0, 1, 1, 0x03, 0x81, 10, 20, 30, 40, 50, 60}));
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].b.kind, kPmmLines);
  EXPECT_EQ(blocks[0].b.subKind, kPmmRoadSubKind);
  EXPECT_EQ(blocks[0].b.styleIndex, 3);
  EXPECT_EQ(blocks[0].b.layer, 4);  // road styles draw in layer 4
  auto pts = PointsOf(*r, blocks[0].words[0]);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0].x, Pmm_ScaleX(10));
  EXPECT_EQ(pts[0].y, Pmm_ScaleY(20));
  EXPECT_EQ(pts[2].x, Pmm_ScaleX(50));
  EXPECT_EQ(pts[2].y, Pmm_ScaleY(60));
  PmmShapeView s;
  ASSERT_TRUE(ReadPmmShape(*r, blocks[0].words[0], &s));
  EXPECT_EQ(s.minX, Pmm_ScaleX(10));
  EXPECT_EQ(s.maxY, Pmm_ScaleY(20));
  EXPECT_EQ(s.roadTag, (0u << 28) | (1u << 4));
  // Head 0x90 (enc 1, n 0, last) with the first point (100, 100) and the step byte 0xF1: (99, 101).
  r = Decode(RawBlock('M', 4, {0x10, 0x01, 0, 0, 1, 1, 0x23, 0x90, 100, 100, 0xF1}));
  blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].b.subKind, 16);  // a plain line, not detailed
  pts = PointsOf(*r, blocks[0].words[0]);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].x, Pmm_ScaleX(99));
  EXPECT_EQ(pts[1].y, Pmm_ScaleY(101));
}

TEST_F(PmmTest, EveryShapeEncodingRoundTrips) {
  struct Case {
    int enc;
    std::vector<PmmSourcePoint> pts;
  };
  std::vector<PmmSourcePoint> big;  // 40 points: needs a 12-bit count
  for (int i = 0; i < 40; ++i) big.push_back({100 + (i % 5) - 2, 50 + i});
  const Case cases[] = {
      {0, {{0, 0}, {255, 255}, {3, 200}}},
      {1, {{100, 100}, {99, 101}, {106, 94}, {98, 101}}},
      {2, {{10, 50}, {200, 43}, {0, 50}, {255, 57}}},  // absolute x, y steps from the first y
      {3, {{50, 10}, {43, 200}, {50, 0}}},             // absolute y, x steps
      {4, big},
      {5, big},
      {6, big},
      {7, {{5, 0}, {6, 255}, {7, 3}, {0, 9}, {7, 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enc);
    auto r = DecodeTile(OneRun(0x25, {PmmSourceShape{c.pts, c.enc}}));
    auto blocks = BlocksOf(*r);
    ASSERT_EQ(blocks.size(), 1u);
    auto pts = PointsOf(*r, blocks[0].words[0]);
    ASSERT_EQ(pts.size(), c.pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      EXPECT_EQ(pts[i].x, Pmm_ScaleX(c.pts[i].x)) << i;
      EXPECT_EQ(pts[i].y, Pmm_ScaleY(c.pts[i].y)) << i;
    }
  }
  // The writer's choice is the shortest that holds the shape.
  EXPECT_EQ(PmmBestEncoding({{100, 100}, {99, 101}}), 1);
  EXPECT_EQ(PmmBestEncoding({{0, 0}, {255, 255}}), 0);
}

TEST_F(PmmTest, AreasAndOnePointBoxes) {
  auto r = DecodeTile(OneRun(0x40 | 7, {PmmSourceShape{{{0, 0}, {255, 0}, {255, 255}}, 0}}, 1));
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].b.kind, kPmmAreas);
  EXPECT_EQ(blocks[0].b.subKind, 32);  // level 1 in the position word: detailed
  EXPECT_EQ(blocks[0].b.styleIndex, 7);
  auto pts = PointsOf(*r, blocks[0].words[0]);
  ASSERT_EQ(pts.size(), 4u);  // closed ring
  EXPECT_EQ(pts[3].x, pts[0].x);
  EXPECT_EQ(pts[3].y, pts[0].y);
  // Two equal points: the box is 2 units wide and high around them.
  r = DecodeTile(OneRun(0x21, {PmmSourceShape{{{51, 51}, {51, 51}}, 0}}));
  PmmShapeView s;
  ASSERT_TRUE(ReadPmmShape(*r, BlocksOf(*r)[0].words[0], &s));
  EXPECT_EQ(s.maxX - s.minX, 2);
  EXPECT_EQ(s.maxY - s.minY, 2);
}

TEST_F(PmmTest, RoadOrdinalsAttributesAndSections) {
  PmmSourceTile t;
  t.x = 142976;
  t.y = 54784;
  t.level = 4;
  const PmmSourceShape line{{{1, 1}, {2, 2}}, kPmmEncAuto};
  // Classes 0..2; class 2 has 8 roads in two runs of different styles (ordinals run across them).
  t.table.classes.resize(3);
  t.table.classes[0].push_back({0x01, {line}, {}});
  t.table.classes[1].push_back({0x02, {line}, {}});
  t.table.classes[2].push_back({0x03, {line, line, line}, {}});
  t.table.classes[2].push_back({0x04, {line, line, line, line, line}, {}});
  PmmSourceSection a1;
  a1.kind = 1;
  a1.roadClass = 2;
  a1.value2 = true;
  a1.flags = {0x81};  // roads 1 and 8
  PmmSourceSection a2 = a1;
  a2.value2 = false;
  a2.flags = {0x00, 0x80};  // road 9: above the class's 8 roads, ignored
  PmmSourceSection marks;
  marks.kind = 2;
  marks.groups = {{1, 5, {{10, 20}, {30, 40}}}, {3, 0, {{50, 60}}}};
  PmmSourceSection runs;
  runs.kind = 3;
  runs.runs = {{{70, 80}}, {{90, 100}, {110, 120}}};
  PmmSourceSection unknown;
  unknown.kind = 42;
  unknown.payload = {0x01, 0x05, 0xFF};  // would read as a section head if not skipped by length
  PmmSourceSection second;
  second.kind = 99;
  second.table.classes.resize(1);
  second.table.classes[0].push_back({0x05, {line}, {}});
  PmmSourceLabel label;
  label.sjis = "A";
  second.table.classes[0].push_back({0x82, {}, {label}});
  t.sections = {a1, a2, unknown, marks, runs, second};
  auto r = DecodeTile(t);
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 7u);
  auto tagOf = [&](int block, int i) {
    PmmShapeView s;
    EXPECT_TRUE(ReadPmmShape(*r, blocks[block].words[i], &s));
    return s.roadTag;
  };
  EXPECT_EQ(tagOf(0, 0), (0u << 28) | (1u << 4));
  EXPECT_EQ(tagOf(1, 0), (1u << 28) | (1u << 4));
  EXPECT_EQ(tagOf(2, 0), (2u << 28) | (1u << 4) | 2);  // road 1 of class 2 marked
  EXPECT_EQ(tagOf(3, 0), (2u << 28) | (4u << 4));      // ordinals continue in the next run
  EXPECT_EQ(tagOf(3, 4), (2u << 28) | (8u << 4) | 2);  // road 8 exists, so it is marked
  // Marks: groups (type 0x91 direction 5, type 0x93 direction 0), then runs (0x93, 0).
  ASSERT_EQ(blocks[4].b.kind, kPmmMarks);
  EXPECT_EQ(blocks[4].b.layer, kPmmMarkLayer);
  ASSERT_EQ(blocks[4].words.size(), 6u);
  PmmMarkView m;
  ASSERT_TRUE(ReadPmmMark(*r, blocks[4].words[0], &m));
  EXPECT_EQ(m.markType, 0x91);
  EXPECT_EQ(m.direction, 5);
  EXPECT_EQ(m.x, Pmm_ScaleX(10));
  EXPECT_EQ(m.y, Pmm_ScaleY(20));
  ASSERT_TRUE(ReadPmmMark(*r, blocks[4].words[2], &m));
  EXPECT_EQ(m.markType, 0x93);
  ASSERT_TRUE(ReadPmmMark(*r, blocks[4].words[5], &m));
  EXPECT_EQ(m.markType, 0x93);
  EXPECT_EQ(m.direction, 0);
  EXPECT_EQ(m.x, Pmm_ScaleX(110));
  // The second table: road style | 0x20, text style | 0x10, counters restarted.
  EXPECT_EQ(blocks[5].b.styleIndex, 0x25);
  EXPECT_EQ(tagOf(5, 0), (0u << 28) | (1u << 4));
  EXPECT_EQ(blocks[6].b.kind, kPmmTexts);
  EXPECT_EQ(blocks[6].b.styleIndex, 0x12);
}

TEST_F(PmmTest, ClassSixteenAliasesClassZero) {
  // Only the low 4 bits of the class reach the tag: class 16 shares its tags with class 0, so an
  // attribute of class 16's road 1 lands on class 0's road 1. Kept: stored tiles were made so.
  PmmSourceTile t = OneRun(0x01, {PmmSourceShape{{{1, 1}, {2, 2}}, kPmmEncAuto}});
  t.table.classes.resize(17);
  t.table.classes[16].push_back({0x02, {PmmSourceShape{{{3, 3}, {4, 4}}, kPmmEncAuto}}, {}});
  PmmSourceSection a;
  a.roadClass = 16;
  a.flags = {0x80};
  t.sections = {a};
  auto r = DecodeTile(t);
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 2u);
  PmmShapeView s0, s16;
  ASSERT_TRUE(ReadPmmShape(*r, blocks[0].words[0], &s0));
  ASSERT_TRUE(ReadPmmShape(*r, blocks[1].words[0], &s16));
  EXPECT_EQ(s16.roadTag & ~0xFu, s0.roadTag & ~0xFu);
  EXPECT_EQ(s0.roadTag & 0xF, 1u);
  EXPECT_EQ(s16.roadTag & 0xF, 0u);
}

TEST_F(PmmTest, ZeroSectionByteEndsTheBody) {
  // Sections flagged, then 0x00 and trailing garbage that must not be read.
  auto r = Decode(RawBlock('M', 4, {0x10, 0x81, 0x80, 0, 1, 1, 0x03, 0x90, 1, 1, 0x11, 0x00, 0x63, 0xFF}));
  EXPECT_EQ(r->blockCount, 1);
  EXPECT_FALSE(IsAbsent(*r, kPmmAbsentStyle));
}

TEST_F(PmmTest, DBlocks) {
  PmmSourceTile t = OneRun(0x01, {PmmSourceShape{{{1, 1}, {2, 2}}, 0}, PmmSourceShape{{{3, 3}, {4, 4}}, 0}});
  t.tag = 'D';
  t.dBytes[0] = 0xAB;
  t.dBytes[1] = 0xCD;
  PmmSourceLabel text;
  text.sjis = "xy";
  t.table.classes[0].push_back({0x21, {PmmSourceShape{{{5, 5}, {6, 6}}, 0}}, {}});
  t.table.classes[0].push_back({0x80, {}, {text}});
  auto r = DecodeTile(t);
  // headWord: date 2008-04-01 (0x10 0x81) and the next two bytes.
  EXPECT_EQ(r->headWord, 0x1081ABCDu);
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 1u);  // road lines counted, not entered; the text not decoded
  EXPECT_EQ(blocks[0].b.subKind, 16);
}

TEST_F(PmmTest, TextsMarksAndPlates) {
  PmmSourceTile t;
  t.x = 142976;
  t.y = 54784;
  t.level = 4;
  std::string kanji;
  ASSERT_TRUE(PmmToShiftJis("\xE6\x9D\xB1\xE4\xBA\xAC", &kanji));  // two double-byte characters
  ASSERT_EQ(kanji.size(), 4u);
  // A French name is labelled without the accents the code page lacks (it was left unlabelled).
  std::string french;
  ASSERT_TRUE(PmmToShiftJis("Avenue Pr\xC3\xA9sident Kennedy", &french));
  EXPECT_EQ(french, "Avenue President Kennedy");
  auto text = [](int x, int y, const std::string& s) {
    PmmSourceLabel l;
    l.x = x;
    l.y = y;
    l.sjis = s;
    return l;
  };
  PmmSourceLabel point = text(10, 20, kanji);
  PmmSourceLabel longHead = text(30, 40, std::string(16, 'a'));
  longHead.longHead = true;
  longHead.variant = true;
  PmmSourceLabel offset = text(50, 60, "of");
  offset.flagged = true;
  offset.step1 = 3;
  offset.step2 = -2;
  offset.extra = 9;
  PmmSourceLabel rotated = text(70, 80, "ro");
  rotated.angle = 45;  // -90 degrees
  PmmSourceLabel raw = text(0, 0, "rw");
  raw.variant = true;
  raw.raw[0] = 64 + 10;
  raw.raw[1] = 64 - 5;
  raw.raw[2] = 64 + 100;
  raw.raw[3] = 64;
  PmmSourceLabel path = text(0, 0, "abcdef");
  path.path = {{64, 64}, {66, 63}, {60, 70}};
  PmmSourceLabel vec = text(0, 0, "v");
  vec.path = {{512, 512}, {612, 412}};  // up and to the right: 45 degrees
  PmmSourceLabel sheet;
  sheet.sort = PmmSourceLabel::kSheetMark;
  sheet.x = 100;
  sheet.y = 102;
  sheet.markIndex = 147;
  PmmSourceLabel plate;
  plate.sort = PmmSourceLabel::kPlate;
  plate.x = 4;
  plate.y = 10;  // b = 0x85
  plate.roadNumber = 0x1234;
  plate.plateVariant = 2;
  t.table.classes.resize(1);
  auto& c = t.table.classes[0];
  c.push_back({0x83, {}, {point, longHead}});  // sk 0, style 3: one block for both
  c.push_back({0xA3, {}, {offset}});           // sk 2, same style: still the same block
  c.push_back({0xC4, {}, {rotated, raw}});     // sk 4, style 4: a new block
  c.push_back({0xD4, {}, {path}});
  c.push_back({0xE4, {}, {vec}});
  c.push_back({0xF0, {}, {sheet, plate}});
  auto r = DecodeTile(t);
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].b.kind, kPmmTexts);
  EXPECT_EQ(blocks[0].b.styleIndex, 3);
  EXPECT_EQ(blocks[0].b.layer, kPmmLabelLayer);
  ASSERT_EQ(blocks[0].words.size(), 3u);
  PmmTextView v;
  ASSERT_TRUE(ReadPmmText(*r, blocks[0].words[0], &v));
  EXPECT_EQ(v.length, 2);
  EXPECT_EQ(v.Text(), u"\u6771\u4EAC");
  EXPECT_EQ(v.x, Pmm_ScaleX(10));
  EXPECT_EQ(v.y, Pmm_ScaleY(20));
  EXPECT_EQ(v.form, kPmmTextPlain);
  ASSERT_TRUE(ReadPmmText(*r, blocks[0].words[1], &v));
  EXPECT_EQ(v.length, 16);
  ASSERT_TRUE(ReadPmmText(*r, blocks[0].words[2], &v));
  EXPECT_EQ(v.form, kPmmTextOffsetFlagged);
  EXPECT_EQ(v.offsetX, 6);
  EXPECT_EQ(v.offsetY, 4);
  EXPECT_EQ(v.extra, 9);
  EXPECT_EQ(v.y, Pmm_ScaleY(60));
  ASSERT_EQ(blocks[1].words.size(), 4u);
  EXPECT_EQ(blocks[1].b.styleIndex, 4);
  ASSERT_TRUE(ReadPmmText(*r, blocks[1].words[0], &v));
  EXPECT_EQ(v.dirX, 0);  // trunc(256 * cos(-90 degrees)) with the float constant
  EXPECT_EQ(v.dirY, -256);
  EXPECT_EQ(v.raw, 0);
  ASSERT_TRUE(ReadPmmText(*r, blocks[1].words[1], &v));
  EXPECT_EQ(v.raw, 1);
  EXPECT_EQ(v.x, 20);
  EXPECT_EQ(v.y, -10);
  EXPECT_EQ(v.dirX, 200);
  EXPECT_EQ(v.dirY, 0);
  ASSERT_TRUE(ReadPmmText(*r, blocks[1].words[2], &v));
  EXPECT_EQ(v.form, kPmmTextPath);
  ASSERT_EQ(v.pathCount, 3);
  EXPECT_EQ(v.PathPoint(1).x, Pmm_ScaleX((66 - 64) * 2));
  EXPECT_EQ(v.PathPoint(1).y, Pmm_ScaleY((63 - 64) * 2));
  EXPECT_EQ(v.PathPoint(2).x, Pmm_ScaleX((60 - 64) * 2));
  ASSERT_TRUE(ReadPmmText(*r, blocks[1].words[3], &v));
  EXPECT_EQ(v.dirX, 181);  // file y grows northward: a step up the file is +45 degrees
  EXPECT_EQ(v.dirY, 181);
  EXPECT_EQ(v.x, Pmm_ScaleX(0));
  EXPECT_EQ(blocks[2].b.kind, kPmmSheetMarks);
  EXPECT_EQ(blocks[2].b.styleIndex, 6);
  PmmSheetMarkView sm;
  ASSERT_TRUE(ReadPmmSheetMark(*r, blocks[2].words[0], &sm));
  EXPECT_EQ(sm.markIndex, 147);
  EXPECT_EQ(sm.y, Pmm_ScaleY(102));
  EXPECT_EQ(blocks[3].b.kind, kPmmPlates);
  PmmPlateView pv;
  ASSERT_TRUE(ReadPmmPlate(*r, blocks[3].words[0], &pv));
  EXPECT_EQ(pv.roadNumber, 0x1234);
  EXPECT_EQ(pv.variant, 2);
  EXPECT_EQ(pv.x, Pmm_ScaleX(4));
}

TEST_F(PmmTest, HandWrittenTextHeads) {
  // 0x00 0x1F: 16 bytes with the variant bit; 0xA3 (one head byte): 4 bytes; both point texts.
  std::vector<uint8_t> body = {0x10, 0x81, 0, 0, 1, 1, 0x81, 0x00, 0x1F, 5, 6};
  for (int i = 0; i < 16; ++i) body.push_back('a' + i);
  body.insert(body.end(), {0xA3, 7, 8, 0x93, 0x8C, 0x8B, 0x9E});  // 東京 in Shift_JIS
  auto r = Decode(RawBlock('M', 4, body));
  auto blocks = BlocksOf(*r);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].words.size(), 2u);
  PmmTextView v;
  ASSERT_TRUE(ReadPmmText(*r, blocks[0].words[0], &v));
  EXPECT_EQ(v.length, 16);
  EXPECT_EQ(v.Text(), u"abcdefghijklmnop");
  ASSERT_TRUE(ReadPmmText(*r, blocks[0].words[1], &v));
  EXPECT_EQ(v.Text(), u"\u6771\u4EAC");
  EXPECT_EQ(v.form, kPmmTextPlain);
}

TEST_F(PmmTest, DamageGivesTheAbsentTile) {
  const std::vector<uint8_t> good = {0x10, 0x81, 0x80, 0, 1, 1, 0x03, 0x81, 10, 20, 30, 40, 50, 60};
  ASSERT_FALSE(IsAbsent(*Decode(RawBlock('M', 4, good)), kPmmAbsentStyle));
  for (size_t n = 0; n + 1 < good.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_TRUE(IsAbsent(*Decode(RawBlock('M', 4, cut)), kPmmAbsentStyle));
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  const Case cases[] = {
      {"25 classes", {0x10, 0x81, 0, 0, 25}},
      {"attribute class at the count", {0x10, 0x81, 0x80, 0, 1, 1, 0x03, 0x90, 1, 1, 0x11, 0x01, 0x04, 0x01, 0x80}},
      {"section past the block", {0x10, 0x81, 0x80, 0, 1, 1, 0x03, 0x90, 1, 1, 0x11, 0x2A, 0x09, 0x00}},
      {"section shorter than its head", {0x10, 0x81, 0x80, 0, 1, 1, 0x03, 0x90, 1, 1, 0x11, 0x2A, 0x01}},
      {"mark group past its section", {0x10, 0x81, 0x80, 0, 1, 1, 0x03, 0x90, 1, 1, 0x11, 0x02, 0x04, 0x80, 0x01}},
      // Coordinates are bytes: steps that leave 0..255 were never written.
      {"x steps past 255", {0x10, 0x81, 0, 0, 1, 1, 0x03, 0x90, 250, 10, 0x70}},
      {"y steps below 0", {0x10, 0x81, 0, 0, 1, 1, 0x03, 0xA0, 10, 2, 20, 0x80}},
      {"path text steps past 255", {0x10, 0x81, 0, 0, 1, 1, 0xD1, 0xA3, 'a', 'b', 'c', 'd', 250, 100, 0x70}},
      // The normal area table has 28 styles.
      {"area style 30", {0x10, 0x81, 0, 0, 1, 1, 0x5E, 0x81, 10, 20, 30, 40, 50, 60}},
      {"bytes after the elements", {0x10, 0x81, 0, 0, 1, 1, 0x03, 0x81, 10, 20, 30, 40, 50, 60, 0x12}},
      // A lead byte and then no trail byte of code page 932.
      {"a text that is no character", {0x10, 0x81, 0, 0, 1, 1, 0x80, 0xA1, 10, 20, 0x81, 0x20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(IsAbsent(*Decode(RawBlock('M', 4, c.body), 4), kPmmAbsentStyle));
  }
  // Their sound neighbours: steps that end on 255 and 0, the last area style, a filler of zeros, a
  // text of one double-byte character.
  const std::vector<uint8_t> sound[] = {
      {0x10, 0x81, 0, 0, 1, 1, 0x03, 0x90, 248, 10, 0x70},
      {0x10, 0x81, 0, 0, 1, 1, 0x03, 0xA0, 10, 8, 20, 0x80},
      {0x10, 0x81, 0, 0, 1, 1, 0xD1, 0xA3, 'a', 'b', 'c', 'd', 248, 100, 0x70},
      {0x10, 0x81, 0, 0, 1, 1, 0x5B, 0x81, 10, 20, 30, 40, 50, 60},
      {0x10, 0x81, 0, 0, 1, 1, 0x03, 0x81, 10, 20, 30, 40, 50, 60, 0, 0},
      {0x10, 0x81, 0, 0, 1, 1, 0x80, 0xA1, 10, 20, 0x93, 0x8C},
  };
  for (const auto& body : sound) EXPECT_FALSE(IsAbsent(*Decode(RawBlock('M', 4, body)), kPmmAbsentStyle));
  // The detailed levels have 43 area styles.
  EXPECT_FALSE(IsAbsent(*Decode(RawBlock('M', 1, {0x10, 0x81, 0, 0, 1, 1, 0x6A, 0x81, 10, 20, 30, 40, 50, 60}), 1),
                        kPmmAbsentDetailedStyle));
  // The absent tile of a damaged block follows the key's level.
  EXPECT_TRUE(IsAbsent(*Decode(RawBlock('M', 4, {0x10}), 1), kPmmAbsentDetailedStyle));
}

TEST_F(PmmTest, ScratchOverflowGivesTheAbsentTile) {
  // 1,300 one-segment lines: 5,200 bytes of entries do not fit the 5,120-byte record area.
  std::vector<PmmSourceShape> many(1300, PmmSourceShape{{{1, 1}, {2, 2}}, kPmmEncAuto});
  EXPECT_TRUE(IsAbsent(*DecodeTile(OneRun(0x21, many)), kPmmAbsentStyle));
  many.resize(1200);
  EXPECT_EQ(DecodeTile(OneRun(0x21, many))->blockCount, 1);
}

TEST(PmmReader, AbsentTilesForMissingDataAndTheCache) {
  TempDeviceRoot dev;
  CStyleTable styles;
  styles.Load();
  CPmmReader reader;
  reader.SetStyles(&styles);
  int32_t x = 0, y = 0;
  MeshToGrid(533945, 4, 3, 5, &x, &y);
  const TileRecord* r = nullptr;
  auto absentStyle = [](const TileRecord* t) {
    TileBlock b;
    return t->blockCount == 1 && t->BlockAt(0, &b, nullptr) && b.kind == kPmmAreas ? b.styleIndex : -1;
  };
  // No folder.
  TileKey k4 = MakeTileKey(x, y, 4);
  reader.GetTile(k4.low, k4.high, &r);
  EXPECT_EQ(absentStyle(r), 26);
  TileKey k1 = MakeTileKey(x, y, 1);
  reader.GetTile(k1.low, k1.high, &r);
  EXPECT_EQ(absentStyle(r), 41);
  // A folder without the file; levels past 13.
  reader.SetFolder(u"\\My Flash Disk\\MAP");
  TileKey k2 = MakeTileKey(x, y, 2);
  reader.GetTile(k2.low, k2.high, &r);
  EXPECT_EQ(absentStyle(r), 41);
  TileKey k14 = MakeTileKey(108544, 17408, 14);
  reader.GetTile(k14.low, k14.high, &r);
  EXPECT_EQ(absentStyle(r), 26);

  // A file with one tile at level 4, sub-tile (3, 5).
  PmmSourceTile t = OneRun(0x01, {PmmSourceShape{{{1, 1}, {200, 2}}, kPmmEncAuto}});
  t.x = x;
  t.y = y;
  std::vector<uint8_t> file;
  std::string err;
  ASSERT_TRUE(WritePmmFile(5339, {t}, &file, &err)) << err;
  dev.Write("My Flash Disk/MAP/5339.pmm", std::string(file.begin(), file.end()));
  TileKey k4b = MakeTileKey(x, y, 4);
  // The old record of the key stays cached; a new key reads the file.
  reader.GetTile(k4b.low, k4b.high, &r);
  EXPECT_EQ(absentStyle(r), 26);
  CPmmReader fresh;
  fresh.SetStyles(&styles);
  fresh.SetFolder(u"\\My Flash Disk\\MAP");
  fresh.GetTile(k4b.low, k4b.high, &r);
  ASSERT_EQ(r->blockCount, 1);
  TileBlock b;
  ASSERT_TRUE(r->BlockAt(0, &b, nullptr));
  EXPECT_EQ(b.kind, kPmmLines);
  const TileRecord* again = nullptr;
  fresh.GetTile(k4b.low, k4b.high, &again);
  EXPECT_EQ(again, r);
  // The neighbouring sub-tile has no block: absent.
  int32_t nx = 0, ny = 0;
  MeshToGrid(533945, 4, 4, 5, &nx, &ny);
  TileKey kn = MakeTileKey(nx, ny, 4);
  fresh.GetTile(kn.low, kn.high, &r);
  EXPECT_EQ(absentStyle(r), 26);
}

std::vector<std::u16string> gToldDamage;

// A damaged file (cut, emptied, a block that does not decode) is drawn as the absent tile, like a
// missing one, but unlike a missing one it is told, once, naming the file and what is wrong.
TEST(PmmReader, ADamagedFileIsToldOnceByNameAndDrawnAsTheAbsentTile) {
  TempDeviceRoot dev;
  CStyleTable styles;
  styles.Load();
  int32_t x = 0, y = 0;
  MeshToGrid(533945, 4, 3, 5, &x, &y);
  PmmSourceTile t = OneRun(0x01, {PmmSourceShape{{{1, 1}, {200, 2}}, kPmmEncAuto}});
  t.x = x;
  t.y = y;
  std::vector<uint8_t> written;
  std::string err;
  ASSERT_TRUE(WritePmmFile(5339, {t}, &written, &err)) << err;
  const std::string good(written.begin(), written.end());
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(good[at])) | uint32_t(uint8_t(good[at + 1])) << 8 | uint32_t(uint8_t(good[at + 2])) << 16 |
           uint32_t(uint8_t(good[at + 3])) << 24;
  };
  const int section = 4 * 8 + 5;  // square 37: second-level code 45
  const uint32_t sectionAt = le32(4 * section);
  const uint32_t blockAt = sectionAt + le32(sectionAt + 6 * Pmm_CellOf(4, 3, 5));
  const size_t classCountAt = blockAt + 2 + (uint8_t(good[blockAt + 1]) >> 6) + 8 + 4;
  std::string undecodable = good;
  undecodable[classCountAt] = char(0x7F);  // more classes than a tile can have
  const struct {
    const char* what;
    std::string file;
    const char16_t* told;  // null: nothing told
  } cases[] = {
      {"sound", good, nullptr},
      {"0 bytes", "",
       u"the section offset of square 37, cell 5419, at 148 (4 bytes) lies beyond the file's end (the file has 0 "
       u"bytes)"},
      {"cut inside the section index", good.substr(0, 4 * section + 2), u"the section offset of square 37"},
      {"cut inside the block", good.substr(0, blockAt + 3), u"the block's bytes of square 37"},
      {"a block that does not decode", undecodable, u"the block of square 37, cell 5419, at "},
  };
  fnVistrelSetDamageListener([](const WCHAR* text) { gToldDamage.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Vistrel_ForgetDamageForTest();
    gToldDamage.clear();
    dev.Write("My Flash Disk/MAP/5339.pmm", c.file);
    CPmmReader reader;
    reader.SetStyles(&styles);
    reader.SetFolder(u"\\My Flash Disk\\MAP");
    const TileKey key = MakeTileKey(x, y, 4);
    const TileRecord* r = nullptr;
    reader.GetTile(key.low, key.high, &r);
    ASSERT_NE(r, nullptr);
    TileBlock b;
    ASSERT_TRUE(r->BlockAt(0, &b, nullptr));
    EXPECT_EQ(b.kind == kPmmAreas && b.styleIndex == kPmmAbsentStyle, c.told != nullptr) << "the absent tile";
    // Another tile of the same file: the damage is told once only.
    const TileKey other = MakeTileKey(x, y, 5);
    CPmmReader second;
    second.SetFolder(u"\\My Flash Disk\\MAP");
    second.GetTile(other.low, other.high, &r);
    if (!c.told) {
      EXPECT_TRUE(gToldDamage.empty());
      continue;
    }
    ASSERT_EQ(gToldDamage.size(), 1u);
    EXPECT_EQ(gToldDamage[0].rfind(u"\\My Flash Disk\\MAP\\5339.pmm: ", 0), 0u) << "names the file";
    EXPECT_NE(gToldDamage[0].find(c.told), std::u16string::npos) << WStr_ToUtf8(gToldDamage[0]);
  }
  fnVistrelSetDamageListener(nullptr);
  Vistrel_ForgetDamageForTest();
}

// A small map drawn in its source: a sea bay in the south-west, a park with a building in it, a
// railway and a road across. The tiles draw each in its kind's style, the ground before the buildings,
// the buildings before the lines and the lines before the roads; the building only at the detailed
// levels, and an area cut by the tile keeps only the part inside it.
TEST_F(PmmTest, AreasAndLinesOfTheMapTextBecomeTheirStylesRuns) {
  const char* kText = R"(
origin 139.70 35.60
spacing 40
grid
  a-------b
end
road general : a b
area sea : 139.6990,35.5990 139.7003,35.5990 139.7003,35.5996 139.6990,35.5990
area park name="中央公園" : 139.7005,35.6001 139.7020,35.6001 139.7020,35.6008 139.7005,35.6008 139.7005,35.6001
area building : 139.7010,35.6003 139.7012,35.6003 139.7012,35.6005 139.7010,35.6003
line railway : 139.7000,35.6010 139.7030,35.6012
)";
  MapText map;
  std::string err;
  ASSERT_TRUE(MapText_Parse(kText, &map, &err)) << err;
  std::vector<PmmSourceTile> tiles;
  ASSERT_TRUE(PmmTilesFromMap(map, {1, 4}, &tiles, &err)) << err;
  struct Want {
    int level;
    std::vector<std::pair<int, int>> kindAndStyle;  // blocks of areas and lines in order
  } wants[] = {
      // Detailed tables: sea 6, park 2, building 19, railway 24; then the road.
      {1, {{kPmmAreas, 6}, {kPmmAreas, 2}, {kPmmAreas, 19}, {kPmmLines, 24}, {kPmmLines, 5}}},
      // Normal tables: sea 8, park 12, no building, railway 24; then the road.
      {4, {{kPmmAreas, 8}, {kPmmAreas, 12}, {kPmmLines, 24}, {kPmmLines, 5}}},
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.level);
    // Every kind of the fixture lies in one tile at level 4 and in several at level 1: gather them.
    std::vector<std::pair<int, int>> seen;
    for (const PmmSourceTile& t : tiles) {
      if (t.level != want.level) continue;
      auto r = DecodeTile(t);
      ASSERT_NE(r, nullptr);
      std::vector<std::pair<int, int>> here;
      for (const Block& b : BlocksOf(*r)) {
        if (b.b.kind != kPmmAreas && b.b.kind != kPmmLines) continue;
        here.push_back({b.b.kind, b.b.styleIndex});
        if (b.b.kind == kPmmAreas && b.b.styleIndex == (want.level < 3 ? 2 : 12)) {
          // The park's ring is closed and lies inside the tile.
          for (uint32_t w : b.words) {
            const auto pts = PointsOf(*r, w);
            ASSERT_GE(pts.size(), 4u);
            EXPECT_EQ(pts.front().x, pts.back().x);
            for (const PmmPoint& p : pts) {
              EXPECT_TRUE(p.x >= 0 && p.x <= kPmmTileWidth && p.y >= 0 && p.y <= kPmmTileHeight);
            }
          }
        }
      }
      // Within a tile the order of the kinds is the drawing order.
      std::vector<std::pair<int, int>> order;
      for (const auto& ks : want.kindAndStyle)
        if (std::find(here.begin(), here.end(), ks) != here.end()) order.push_back(ks);
      EXPECT_EQ(here, order);
      for (const auto& ks : here)
        if (std::find(seen.begin(), seen.end(), ks) == seen.end()) seen.push_back(ks);
    }
    std::sort(seen.begin(), seen.end());
    std::vector<std::pair<int, int>> all = want.kindAndStyle;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
  }
}

TEST(PmmSample, EveryTileOfTheSampleDecodesAsWritten) {
  MapText map;
  std::string err;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) << err;
  std::vector<PmmSourceTile> tiles;
  ASSERT_TRUE(PmmTilesFromMap(map, {1, 4, 8, 13}, &tiles, &err)) << err;
  TempDeviceRoot dev;
  std::filesystem::create_directories(dev.HostPath("MAP"));
  ASSERT_TRUE(WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) << err;
  CStyleTable styles;
  styles.Load();
  CPmmReader reader;
  reader.SetStyles(&styles);
  reader.SetFolder(u"\\MAP");
  int roadsSeen = 0, textsSeen = 0, platesSeen = 0, areasSeen = 0, plainLinesSeen = 0;
  std::set<int> areaLevels;
  for (const auto& t : tiles) {
    const TileKey k = MakeTileKey(t.x, t.y, t.level);
    const TileRecord* r = nullptr;
    reader.GetTile(k.low, k.high, &r);
    ASSERT_NE(r, nullptr);
    // Compare the runs of the model with the blocks: one block per non-empty run, in order.
    std::vector<const PmmSourceRun*> runs;
    for (const auto& c : t.table.classes)
      for (const auto& run : c) runs.push_back(&run);
    auto blocks = BlocksOf(*r);
    ASSERT_EQ(blocks.size(), runs.size()) << t.level << " " << t.x << " " << t.y;
    for (size_t i = 0; i < runs.size(); ++i) {
      const auto& run = *runs[i];
      if (run.type & 0x80) {
        EXPECT_EQ(blocks[i].words.size(), run.labels.size());
        (blocks[i].b.kind == kPmmTexts ? textsSeen : platesSeen) += blocks[i].b.count;
        continue;
      }
      const bool area = (run.type & 0xC0) == 0x40, road = (run.type & 0xE0) == 0;
      EXPECT_EQ(blocks[i].b.kind, area ? kPmmAreas : kPmmLines);
      EXPECT_EQ(blocks[i].b.styleIndex, run.type & (area ? 0x3F : 0x1F));
      if (!road) {
        EXPECT_EQ(blocks[i].b.subKind, t.level < 3 ? 32 : 16);
      }
      ASSERT_EQ(blocks[i].words.size(), run.shapes.size());
      for (size_t s = 0; s < run.shapes.size(); ++s) {
        const auto pts = PointsOf(*r, blocks[i].words[s]);
        // The reader closes an area by repeating its first point; the engine draws up to 3000.
        ASSERT_EQ(pts.size(), run.shapes[s].points.size() + (area ? 1 : 0));
        if (area) {
          EXPECT_LE(pts.size(), 3000u);
          EXPECT_EQ(pts.front().x, pts.back().x);
          EXPECT_EQ(pts.front().y, pts.back().y);
        }
        EXPECT_EQ(pts.front().x, Pmm_ScaleX(run.shapes[s].points.front().x));
        EXPECT_EQ(pts.front().y, Pmm_ScaleY(run.shapes[s].points.front().y));
        PmmShapeView v;
        ASSERT_TRUE(ReadPmmShape(*r, blocks[i].words[s], &v));
        if (road) {
          EXPECT_EQ(pts.back().x, Pmm_ScaleX(run.shapes[s].points.back().x));
          EXPECT_EQ(pts.back().y, Pmm_ScaleY(run.shapes[s].points.back().y));
          EXPECT_EQ((v.roadTag >> 4) & 0xFFFFFF, s + 1);
          ++roadsSeen;
        } else {
          EXPECT_EQ(v.roadTag, 0u);
          ++(area ? areasSeen : plainLinesSeen);
          if (area) areaLevels.insert(t.level);
        }
      }
    }
  }
  EXPECT_GT(roadsSeen, 1700);
  EXPECT_GT(textsSeen, 0);
  EXPECT_GT(platesSeen, 0);
  // The sample's sea, green and buildings at every level written, its rivers and railways.
  EXPECT_GT(areasSeen, 1000);
  EXPECT_GT(plainLinesSeen, 20);
  EXPECT_EQ(areaLevels, (std::set<int>{1, 4, 8, 13}));
}

// The roads of the map whose kind a level shows that its tiles do not draw. The middle of every
// segment that lies inside a tile (off its rim) must have a road line of the road's kind, carrying
// the road's toll and one-way attributes, within 3 tile units in the tile as the reader decodes it:
// the byte grid, the reader's truncation and a generalisation within a byte move a line by less.
// A road that falls on one byte of the tile's grid is not asked for. Answers "level L road R kind K
// at (x, y)" for each road missed (once a level) and counts the middles checked per level.
std::vector<std::string> RoadsNotDrawn(const MapText& map, const std::vector<PmmSourceTile>& tiles,
                                       std::map<int, int>* checked) {
  TempDeviceRoot dev;
  std::filesystem::create_directories(dev.HostPath("MAP"));
  std::string err;
  EXPECT_TRUE(WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) << err;
  CStyleTable styles;
  styles.Load();
  CPmmReader reader;
  reader.SetStyles(&styles);
  reader.SetFolder(u"\\MAP");
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<std::string> missed;
  std::set<std::pair<int, size_t>> told;
  for (const PmmSourceTile& t : tiles) {
    const TileKey key = MakeTileKey(t.x, t.y, t.level);
    const TileRecord* r = nullptr;
    reader.GetTile(key.low, key.high, &r);
    if (!r) {
      ADD_FAILURE() << "no record for a written tile";
      continue;
    }
    // The drawn road lines by (style, attribute value).
    std::map<std::pair<int, int>, std::vector<Segment>> drawn;
    for (const Block& b : BlocksOf(*r)) {
      if (b.b.kind != kPmmLines || b.b.subKind != 48) continue;
      for (uint32_t w : b.words) {
        PmmShapeView v;
        if (!ReadPmmShape(*r, w, &v)) continue;
        auto& list = drawn[{b.b.styleIndex, static_cast<int>(v.roadTag & 15)}];
        for (int i = 0; i + 1 < v.pointCount; ++i)
          list.push_back({double(v.Point(i).x), double(v.Point(i).y), double(v.Point(i + 1).x),
                          double(v.Point(i + 1).y)});
        if (v.pointCount == 1) list.push_back({double(v.Point(0).x), double(v.Point(0).y), double(v.Point(0).x),
                                               double(v.Point(0).y)});
      }
    }
    const double step = StepOfScale(ScaleOfLevel(t.level));
    const double lon0 = double(t.x) * kGridUnitX, lat0 = double(t.y) * kGridUnitY;
    const double w = step * kGridUnitX, h = step * kGridUnitY;
    for (size_t ri = 0; ri < map.roads.size(); ++ri) {
      const MapRoad& road = map.roads[ri];
      const int kind = static_cast<int>(road.kind);
      if (kind >= PmmRoadKindsOfLevel(t.level)) continue;
      const int attr = (road.toll ? 1 : 0) | (road.oneway != MapOneWay::Both ? 2 : 0);
      // A road whose every point falls on one byte of the tile's grid has no line to draw there.
      auto byteOf = [&](const MapShapePoint& p) {
        return std::make_pair(lround((p.pos.lon - lon0) * 255 / w), lround((p.pos.lat - lat0) * 255 / h));
      };
      bool onOneByte = true;
      for (const MapShapePoint& p : road.shape) onOneByte = onOneByte && byteOf(p) == byteOf(road.shape[0]);
      if (onOneByte) continue;
      for (size_t i = 0; i + 1 < road.shape.size(); ++i) {
        const double bx = ((road.shape[i].pos.lon + road.shape[i + 1].pos.lon) / 2.0 - lon0) * 255 / w;
        const double by = ((road.shape[i].pos.lat + road.shape[i + 1].pos.lat) / 2.0 - lat0) * 255 / h;
        if (bx < 2 || bx > 253 || by < 2 || by > 253) continue;
        ++(*checked)[t.level];
        const double x = bx * kPmmTileWidth / 255, y = (255 - by) * kPmmTileHeight / 255;
        double best = 1e9;
        for (const Segment& s : drawn[{kPmmRoadStyles[kind], attr}]) {
          const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
          const double u = len2 > 0 ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / len2, 0.0, 1.0) : 0.0;
          best = std::min(best, std::hypot(x - s.x0 - u * dx, y - s.y0 - u * dy));
        }
        if (best > 3 && told.emplace(t.level, ri).second)
          missed.push_back("level " + std::to_string(t.level) + " road " + std::to_string(ri) + " (" + road.id +
                           ") kind " + std::to_string(kind) + " at (" + std::to_string(int(x)) + ", " +
                           std::to_string(int(y)) + ") of tile " + std::to_string(t.x) + " " +
                           std::to_string(t.y));
      }
    }
  }
  return missed;
}

// Every road of the sample is drawn at every level whose kinds include it, in every tile it
// crosses: the scales the program shows, 1:12,500 and 1:6,250 among them (level 4), hold the
// streets the route runs on.
TEST(PmmSample, EveryRoadOfTheKindsALevelShowsIsDrawnInEveryTileItCrosses) {
  MapText map;
  std::string err;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) << err;
  const std::vector<int> levels(std::begin(kPmmSampleLevels), std::end(kPmmSampleLevels));
  std::vector<PmmSourceTile> tiles;
  ASSERT_TRUE(PmmTilesFromMap(map, levels, &tiles, &err)) << err;
  std::map<int, int> checked;
  const std::vector<std::string> missed = RoadsNotDrawn(map, tiles, &checked);
  EXPECT_TRUE(missed.empty()) << missed.size() << " roads missed, the first: " << missed.front();
  // Not a check of nothing: the sample's segments are met at every level.
  for (int level : levels) EXPECT_GT(checked[level], 500) << level;
}

// More streets in a tile than the reader's scratch areas hold as they come: too many short links for
// the record area, or too many points for the shape area. The tile keeps every kind, the links
// joined where they meet and the shapes generalised, each street still with its own attributes.
TEST(PmmRoads, AStreetGridBeyondTheScratchAreasIsJoinedAndGeneralisedNotDropped) {
  const int32_t scale = ScaleOfLevel(4), step = StepOfScale(scale);
  const int32_t x0 = AlignGridX(scale, static_cast<int32_t>(139.70 * kMapUnitsPerDegree));
  const int32_t y0 = AlignGridY(scale, static_cast<int32_t>(35.60 * kMapUnitsPerDegree));
  // A place in the level-4 tile at (x0, y0), in tile bytes.
  auto at = [&](double bx, double by) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.7f %.7f", (x0 + bx * step / 255.0) * kGridUnitX / kMapUnitsPerDegree,
             (y0 + by * step / 255.0) * kGridUnitY / kMapUnitsPerDegree);
    return std::string(buf);
  };
  auto inl = [&](double bx, double by) {
    std::string s = at(bx, by);
    s[s.find(' ')] = ',';
    return s;
  };
  struct Case {
    const char* what;
    std::function<std::string()> text;
  } cases[] = {
      {"a grid of 30 by 30 crossings 8 bytes apart: 870 minor links east-west, one way on every other "
       "row, 870 general links north-south, toll on every third column",
       [&] {
         auto node = [](int i, int j) { return "c" + std::to_string(i) + "_" + std::to_string(j); };
         std::string s;
         for (int i = 0; i < 30; ++i)
           for (int j = 0; j < 30; ++j) s += "node " + node(i, j) + " " + at(12 + 8 * i, 12 + 8 * j) + "\n";
         for (int j = 0; j < 30; ++j)
           for (int i = 0; i + 1 < 30; ++i)
             s += std::string("road minor") + (j % 4 == 1 ? " oneway" : j % 4 == 3 ? " reverse" : "") + " : " +
                  node(i, j) + " " + node(i + 1, j) + "\n";
         for (int i = 0; i < 30; ++i)
           for (int j = 0; j + 1 < 30; ++j)
             s += std::string("road general") + (i % 3 == 0 ? " toll" : "") + " : " + node(i, j) + " " +
                  node(i, j + 1) + "\n";
         return s;
       }},
      {"125 straight rows 2 bytes apart, minor and general in turn, each with a point every byte: "
       "some 30,000 points",
       [&] {
         std::string s;
         for (int j = 0; j < 125; ++j) {
           s += "node w" + std::to_string(j) + " " + at(8, 4 + 2 * j) + "\nnode e" + std::to_string(j) + " " +
                at(247, 4 + 2 * j) + "\n";
           s += std::string("road ") + (j % 2 ? "general" : "minor") + " : w" + std::to_string(j);
           for (int x = 9; x < 247; ++x) s += " " + inl(x, 4 + 2 * j);
           s += " e" + std::to_string(j) + "\n";
         }
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapText map;
    std::string err;
    ASSERT_TRUE(MapText_Parse(c.text(), &map, &err)) << err;
    std::vector<PmmSourceTile> tiles;
    ASSERT_TRUE(PmmTilesFromMap(map, {4}, &tiles, &err)) << err;
    std::map<int, int> checked;
    const std::vector<std::string> missed = RoadsNotDrawn(map, tiles, &checked);
    EXPECT_TRUE(missed.empty()) << missed.size() << " roads missed, the first: " << missed.front();
    EXPECT_GT(checked[4], 200);
  }
}

}  // namespace

namespace {

// A tile of the sample with 16 bytes of one of its blocks flipped, as a worn card gives it: either
// the reader tells the file as damaged and draws the missing-data tile, or what it draws is what the
// format can hold, every point inside the tile and every style one the engine has. A flip that sends
// a line across the map is told, never drawn.
TEST(PmmSample, FlippedBytesOfATileAreToldOrDrawInsideTheTile) {
  MapText map;
  std::string err;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) << err;
  std::vector<PmmSourceTile> all;
  ASSERT_TRUE(PmmTilesFromMap(map, {1, 4}, &all, &err)) << err;
  std::map<int32_t, std::vector<PmmSourceTile>> byFile;
  for (const auto& t : all) byFile[PmmFirstLevelCodeOf(t)].push_back(t);
  // The file with the most tiles, and its tiles' blocks.
  auto most = byFile.begin();
  for (auto it = byFile.begin(); it != byFile.end(); ++it)
    if (it->second.size() > most->second.size()) most = it;
  const std::vector<PmmSourceTile>& tiles = most->second;
  std::vector<uint8_t> good;
  ASSERT_TRUE(WritePmmFile(most->first, tiles, &good, &err)) << err;
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | good[at + static_cast<size_t>(i)];
    return v;
  };
  struct At {
    TileKey key;
    uint32_t offset, size;
  };
  std::vector<At> blocks;
  for (const auto& t : tiles) {
    int32_t mesh = 0, subX = 0, subY = 0;
    ASSERT_TRUE(GridToMesh(t.x, t.y, t.level, &mesh, &subX, &subY));
    const uint32_t section = le(4 * static_cast<size_t>(((mesh % 100) / 10) * 8 + mesh % 10), 4);
    const size_t entry = section + 6 * static_cast<size_t>(Pmm_CellOf(t.level, subX, subY));
    if (le(entry + 4, 2) >= 32) blocks.push_back({MakeTileKey(t.x, t.y, t.level), section + le(entry, 4), le(entry + 4, 2)});
  }
  ASSERT_GT(blocks.size(), 4u);
  CStyleTable styles;
  styles.Load();
  TempDeviceRoot dev;
  ToldDamage told;
  const std::u16string name = u"\\MAP\\" + WStr_FromUtf8(PmmFileName(most->first));
  uint32_t seed = 93;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int toldCount = 0, drawn = 0;
  std::vector<int> outside;
  for (int round = 0; round < 600; ++round) {
    // One, four and sixteen bytes flipped.
    const int flips = round % 3 == 0 ? 1 : round % 3 == 1 ? 4 : 16;
    const At& b = blocks[next() % blocks.size()];
    std::vector<uint8_t> bytes = good;
    // Past the block head and position words, where a flip leaves a block that still opens.
    for (int i = 0; i < flips; ++i) bytes[b.offset + 11 + next() % (b.size - 11)] ^= static_cast<uint8_t>(1 + next() % 255);
    dev.Write("MAP/" + PmmFileName(most->first), std::string(bytes.begin(), bytes.end()));
    ToldDamage::Texts().clear();
    Vistrel_ForgetDamageForTest();
    CPmmReader reader;
    reader.SetStyles(&styles);
    reader.SetFolder(u"\\MAP");
    const TileRecord* r = nullptr;
    reader.GetTile(b.key.low, b.key.high, &r);
    ASSERT_NE(r, nullptr);
    if (!ToldDamage::Texts().empty()) {
      ++toldCount;
      EXPECT_EQ(ToldDamage::Texts()[0].rfind(name, 0), 0u);
      continue;
    }
    ++drawn;
    // What the renderer would draw: areas and lines, each in a style of its table.
    bool inside = true;
    uint32_t at = 0;
    for (int i = 0; i < r->blockCount; ++i) {
      TileBlock tb;
      ASSERT_TRUE(r->BlockAt(at, &tb, &at));
      if (tb.kind != kPmmAreas && tb.kind != kPmmLines) continue;
      if (tb.styleIndex >= SelectStyleTable(&styles, tb.kind, tb.subKind).count) inside = false;
      for (int k = 0; k < tb.count; ++k) {
        PmmShapeView s;
        ASSERT_TRUE(ReadPmmShape(*r, tb.ShapeWord(k), &s));
        for (int p = 0; p < s.pointCount; ++p) {
          const PmmPoint pt = s.Point(p);
          if (pt.x < 0 || pt.x > kPmmTileWidth || pt.y < 0 || pt.y > kPmmTileHeight) inside = false;
        }
      }
    }
    if (!inside) outside.push_back(round);
  }
  EXPECT_EQ(outside, std::vector<int>{}) << "rounds drawn outside their tile or in no style";
  // Both ways are taken: most flips are told, a flip inside a point's bytes moves the point.
  EXPECT_GT(toldCount, 300);
  EXPECT_GT(drawn, 100);
}

}  // namespace

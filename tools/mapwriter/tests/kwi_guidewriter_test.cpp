// The guidance record writer: the layout the item makers read (bases, entries in flag order, texts
// two bytes per word), what the format cannot hold, and the directory's second entry table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "maptext/maptext.h"
#include "mapwriter/kwi_guidewriter.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_writer.h"

namespace {
uint32_t D(const std::vector<uint16_t>& w, size_t at) { return (static_cast<uint32_t>(w[at]) << 16) | w[at + 1]; }
uint16_t At16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}
}  // namespace

TEST(KwiGuideWriterTest, EntriesPointIntoTheirListsFromTheBases) {
  KWW_GuideRecord r;
  r.firstKey = 0x00123400;
  r.secondKey = 0x00567800;
  KWW_GuideEntry e;
  e.roadNames = {{1, "AB"}};
  e.offsets = {{0x6000, 0, 0, 2, 150}};
  e.signs.push_back({1, 2, {"東京"}, {{0, 1, {}}}});
  r.entries = {KWW_GuideEntry(), e};
  std::vector<uint16_t> w, at;
  std::string error;
  ASSERT_TRUE(KWW_GuideRecordWords(r, &w, &at, &error)) << error;
  EXPECT_EQ(D(w, 1), r.firstKey);
  EXPECT_EQ(D(w, 3), r.secondKey);
  ASSERT_EQ(at.size(), 2u);
  // An entry without data is its four words; the second one has flags 0x800 | 0x40 | 0x2000.
  EXPECT_EQ(at[1], at[0] + 4);
  EXPECT_EQ(w[at[1] + 1], 0x2840);
  const uint32_t items = D(w, 10), names = D(w, 13), signs = D(w, 16);
  // Road name: direction code in the top bits, then the index of "AB" (one word of text).
  const uint16_t roadAt = w[at[1] + 4];
  EXPECT_EQ(w[items + roadAt], 0x4000);
  const uint16_t name = w[items + roadAt + 1];
  EXPECT_EQ(w[names + name], 1);
  EXPECT_EQ(w[names + name + 2], 0x4142);
  // Point offset: kind, code B 2 with its distance of 30 x 5 m.
  const uint16_t offsetAt = w[at[1] + 6];
  EXPECT_EQ(w[items + offsetAt], 0x6100);
  EXPECT_EQ(w[items + offsetAt + 1], 30u << 7);
  // Signboard list header, then the entry with its one panel of two characters.
  const uint16_t header = w[at[1] + 8];
  EXPECT_EQ(w[signs + header + 1], 0xFFFF);
  EXPECT_EQ(w[signs + header + 4], 1);
  const uint32_t sign = items + w[signs + header + 3];
  EXPECT_EQ(w[sign], (1u << 14) | (1u << 11) | (1u << 8) | 2u);
  EXPECT_EQ(w[sign + 1], 2 + 1 + 2);
  EXPECT_EQ(w[signs + w[sign + 2]], 2);
}

TEST(KwiGuideWriterTest, WhatTheFormatCannotHoldIsRefused) {
  struct Row {
    const char* name;
    void (*make)(KWW_GuideEntry*);
  };
  const Row rows[] = {
      {"panel of eleven characters", [](KWW_GuideEntry* e) { e->signs.push_back({1, 1, {"東東東東東東東東東東東"}, {}}); }},
      {"panel of half-width characters", [](KWW_GuideEntry* e) { e->signs.push_back({1, 1, {"AB"}, {}}); }},
      {"four panels", [](KWW_GuideEntry* e) { e->signs.push_back({1, 1, {"東", "西", "南", "北"}, {}}); }},
      {"signboard type 8", [](KWW_GuideEntry* e) { e->signs.push_back({1, 8, {"東"}, {}}); }},
      {"offset of 7 m", [](KWW_GuideEntry* e) { e->offsets.push_back({0x3000, 0, 0, 1, 7}); }},
      {"offset kind 0x4000", [](KWW_GuideEntry* e) { e->offsets.push_back({0x4000, 0, 0, 1, 50}); }},
      {"landmark too far", [](KWW_GuideEntry* e) { e->landmarks.push_back({1, "", 4096, 0}); }},
      // Sixteen would carry into the direction bits above the count's four.
      {"sixteen lanes", [](KWW_GuideEntry* e) { e->lanes.push_back({3, 16, 0, 0, {{0, 1, 0x8000, 0, {}, 0, 0, 0}}}); }},
  };
  for (const Row& row : rows) {
    KWW_GuideRecord r;
    r.entries.emplace_back();
    row.make(&r.entries[0]);
    std::vector<uint16_t> w, at;
    std::string error;
    EXPECT_FALSE(KWW_GuideRecordWords(r, &w, &at, &error)) << row.name;
    EXPECT_FALSE(error.empty()) << row.name;
  }
}

TEST(KwiGuideWriterTest, SecondEntryTableFollowsTheFirstAndLeavesItAsItWas) {
  KWW_DirectoryBlock dir;
  dir.parcels.resize(4);
  dir.parcels[1].kind = KWW_ParcelEntry::kSingle;
  dir.parcels[1].data = std::string(40, 'p');
  KWW_NamedFiles named;
  KWW_CellBlock plain, guided;
  std::string error;
  ASSERT_TRUE(KWW_DirectoryBlockBytes(dir, 0, 512, 4096, &named, &plain, &error)) << error;
  EXPECT_EQ(At16(plain.block, 2), 2);
  dir.guideParcels.resize(4);
  dir.guideParcels[1].kind = KWW_ParcelEntry::kSingle;
  dir.guideParcels[1].data = std::string(20, 'g');
  ASSERT_TRUE(KWW_DirectoryBlockBytes(dir, 0, 512, 4096, &named, &guided, &error)) << error;
  // The first table and the parcel data keep their bytes; the header word names the second table.
  const size_t second = 2u * At16(guided.block, 2);
  ASSERT_EQ(second, 4 + 6 * 4u);
  EXPECT_EQ(guided.block.substr(4, second - 4), plain.block.substr(4, second - 4));
  EXPECT_EQ(guided.trailer.substr(0, 512), plain.trailer.substr(0, 512));
  EXPECT_EQ(At16(guided.block, second + 6 * 0 + 0), 0xFFFF);  // no data
  EXPECT_EQ(At16(guided.block, second + 6 * 1 + 4), 1);       // one size unit
  EXPECT_EQ(guided.trailer.substr(512, 20), std::string(20, 'g'));
  // One entry per parcel, never divided.
  dir.guideParcels.resize(3);
  EXPECT_FALSE(KWW_DirectoryBlockBytes(dir, 0, 512, 4096, &named, &guided, &error));
  dir.guideParcels.resize(4);
  dir.guideParcels[2].kind = KWW_ParcelEntry::kDivided;
  EXPECT_FALSE(KWW_DirectoryBlockBytes(dir, 0, 512, 4096, &named, &guided, &error));
}

TEST(KwiGuideWriterTest, LanesAndPicturesAsTheirSectionsHoldThem) {
  KWW_GuideRecord r;
  KWW_GuideEntry e;
  KWW_GuideLanes lanes;
  lanes.direction = 2;
  lanes.count = 3;
  lanes.leftEdge = 1;
  lanes.patterns = {{0, 1, 0x8000, 315, {}, 0, 0, 0}, {2, 2, 0x6000, 0, {{1, 4, 7, 2, false}}, 1, 200, 5}};
  e.lanes = {lanes};
  KWW_GuideIllust il;
  il.entryKind = 0x2400;
  il.metres = 300;
  il.picture = std::string(600, 'x');
  e.illusts = {il, il};
  r.entries = {e};
  std::vector<uint16_t> w, at;
  std::string error;
  EXPECT_FALSE(KWW_GuideRecordWords(r, &w, &at, &error));  // pictures need their file
  KWW_PictureFile file;
  file.bytes = "before";
  ASSERT_TRUE(KWW_GuideRecordWords(r, &w, &at, &error, &file)) << error;
  const uint32_t items = D(w, 10);
  // Flags 0x100 then 0x80: illustration offset and count, lane offset and count.
  EXPECT_EQ(w[at[0] + 1], 0x0180);
  const uint32_t lane = items + w[at[0] + 6];
  EXPECT_EQ(w[at[0] + 7], 1);
  EXPECT_EQ(w[lane], (2u << 14) | (3u << 10) | ((1u << 6) << 2));
  EXPECT_EQ(w[lane + 1], 2);
  EXPECT_EQ(w[lane + 2], 1u << 10);
  EXPECT_EQ(w[lane + 3], 0x8000);
  EXPECT_EQ(w[lane + 5], 315u << 5);
  // The second way on carries branch information: shape in word 0, type beside the count, kind 1.
  EXPECT_EQ(w[lane + 6], (2u << 12) | (2u << 10) | (5u << 1));
  EXPECT_EQ(w[lane + 7], 0x6000);
  EXPECT_EQ(w[lane + 8], (1u << 8) | 200u);
  EXPECT_EQ(w[lane + 9], 1u << 14);
  // The reference: block 1, record 4, point 7, side code 2.
  EXPECT_EQ(D(w, lane + 10), (1u << 21) | (4u << 9) | 7u);
  EXPECT_EQ(w[lane + 12], 2u << 14);
  // Pictures at whole units after what the file held, each named by address and size in units.
  ASSERT_EQ(file.bytes.size(), 5u * 512);
  const uint32_t pic = items + w[at[0] + 4];
  EXPECT_EQ(w[pic], 0x2400 | (3u << 14));
  EXPECT_EQ(w[pic + 1], 60u << 7);  // 60 x 5 m
  EXPECT_EQ(w[pic + 2], 1);
  EXPECT_EQ(w[pic + 3], 0x800 | 1 | (3u << 4));
  uint32_t first = 0, second = 0;
  ASSERT_TRUE(KWW_Address(512, 512, 4096, &first));
  ASSERT_TRUE(KWW_Address(1536, 512, 4096, &second));
  EXPECT_EQ(D(w, pic + 8), first);
  EXPECT_EQ(w[pic + 10], 2);
  EXPECT_EQ(D(w, pic + 19), second);
  EXPECT_EQ(file.bytes.substr(512, 600), std::string(600, 'x'));
}

TEST(KwiGuideWriterTest, LaneBranchTypesFollowTheArrowSectorsAndSplitAFork) {
  // One way on each: the sector edges, in degrees clockwise from straight on.
  const struct { uint16_t angle; uint8_t type; } kEdges[] = {
      {0, 0},    {23, 0},   {24, 2},   {43, 2},   {44, 3},  {90, 3},   {143, 3},
      {144, 6},  {179, 6},  {180, 8},  {214, 8},  {215, 9}, {270, 9},  {314, 9},
      {315, 12}, {334, 12}, {335, 0},  {359, 0}};
  for (const auto& c : kEdges) EXPECT_EQ(KWW_LaneBranchTypes({c.angle}), std::vector<uint8_t>{c.type}) << c.angle;
  // Ways on together: two or more straight on fork, left of straight on counting below zero.
  const struct { std::vector<uint16_t> angles; std::vector<uint8_t> types; } kLines[] = {
      {{0, 90}, {0, 3}},
      {{2, 9}, {12, 2}},
      {{352, 4}, {12, 2}},
      {{10, 350, 0, 270}, {2, 12, 0, 9}},
  };
  for (const auto& c : kLines) EXPECT_EQ(KWW_LaneBranchTypes(c.angles), c.types) << c.angles[0];
  // A shape beyond its four bits is refused, not cut.
  KWW_GuideRecord r;
  KWW_GuideEntry e;
  KWW_GuideLanes lanes;
  lanes.count = 1;
  lanes.patterns = {{0, 3, 0x8000, 0, {}, 1, 0, 16}};
  e.lanes = {lanes};
  r.entries = {e};
  std::vector<uint16_t> w, at;
  std::string error;
  EXPECT_FALSE(KWW_GuideRecordWords(r, &w, &at, &error));
}

TEST(KwiGuideWriterTest, JunctionSketchTurnsTheArrivalDownAndMarksTheWayThrough) {
  constexpr double kPi = 3.14159265358979323846;
  // Arriving from the west arm and leaving by the north one: turned, they point down and left.
  const std::string bmp = KWW_JunctionSketch({0, kPi / 2, kPi, -kPi / 2}, 2, 1);
  ASSERT_EQ(bmp.size(), 54u + 32 * 32 * 3);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  auto pixel = [&](int x, int y) { return static_cast<uint8_t>(bmp[54 + static_cast<size_t>(y * 32 + x) * 3 + 2]); };
  EXPECT_EQ(pixel(16, 2), 0xE0);   // the arrival, marked
  EXPECT_EQ(pixel(2, 16), 0xE0);   // the way on, marked
  EXPECT_EQ(pixel(16, 29), 0xF0);  // another arm, a plain road
  EXPECT_EQ(pixel(29, 16), 0xF0);
  EXPECT_EQ(pixel(3, 3), 0x60);    // ground
}

TEST(KwiGuideWriterTest, PictureFileNameLandsInTheHeader) {
  KWW_DataSet set;
  set.levels = {KWW_Level()};
  set.header.illustFile = "JCT01.DAT";
  KWW_Output out;
  std::string error;
  ASSERT_TRUE(KWW_Build(set, &out, &error)) << error;
  EXPECT_EQ(out.files["ALLDATA.KWI"].substr(2144, 12), std::string("JCT01.DAT\0\0\0", 12));
  set.items.push_back({5, "", "x"});
  EXPECT_FALSE(KWW_Build(set, &out, &error));
}

TEST(KwiGuideWriterTest, WaysOnThatLeaveAlikeNameTheirLinks) {
  // At c, going on towards d and towards n both follow stored order; towards s goes against it,
  // as only going back to a does from the west, and s's road is closed that way from the east.
  const char kMap[] = R"(
origin 139.0 35.0
spacing 30
grid
    n
    |
a---c---d
    |
    s
end
road general : a c d
road general : c n
road general oneway : s c
sign a c d="東" n="北" s="南"
sign d c a="西" n="北"
)";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kMap, &map, &error)) << error;
  // Each way's reference names its road and the ordinal it goes on to.
  std::vector<std::tuple<int, int, int>> asked;
  auto refs = [&](int road, int at, int other) {
    asked.emplace_back(road, at, other);
    return std::vector<KWW_GuideRef>{{0, static_cast<uint16_t>(road), static_cast<uint16_t>(other), 1, false}};
  };
  auto units = [](const MapPoint&, const MapPoint&) { return std::make_pair(0, 0); };
  std::map<std::pair<int, int>, KWW_GuideEntry> entries;
  ASSERT_TRUE(KWW_MapGuideEntries(map, units, &entries, &error, refs)) << error;
  const KWW_GuideEntry& at = entries[std::make_pair(0, 1)];
  ASSERT_EQ(at.signs.size(), 2u);
  struct Way {
    size_t sign, pattern;
    uint8_t code;
    int road;  // -1: no references
  };
  const Way ways[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 2, 2, -1}, {1, 0, 2, -1}, {1, 1, 1, -1}};
  for (const Way& w : ways) {
    SCOPED_TRACE(std::to_string(w.sign) + "/" + std::to_string(w.pattern));
    const KWW_GuideSignPattern& p = at.signs[w.sign].patterns[w.pattern];
    EXPECT_EQ(p.nextCode, w.code);
    ASSERT_EQ(p.refs.size(), w.road < 0 ? 0u : 1u);
    if (w.road >= 0) {
      EXPECT_EQ(p.refs[0].record, w.road);
    }
  }
  EXPECT_EQ(asked, (std::vector<std::tuple<int, int, int>>{{0, 1, 2}, {1, 0, 1}}));
  // Without a way to name them, alike ways go without references.
  ASSERT_TRUE(KWW_MapGuideEntries(map, units, &entries, &error)) << error;
  EXPECT_TRUE((entries[{0, 1}].signs[0].patterns[0].refs.empty()));
}

TEST(KwiGuideWriterTest, LinkSectionReferencesNameTheSegmentAfterTheFirst) {
  // One road in parcels of 0.01 degree: a-b of two segments, b-c of one, c-d of one that crosses
  // into the next parcel at 139.01 E, d-e of one inside that parcel; and a second road whose node
  // q lies on that edge, so that p-q ends in the west parcel and q-r begins in the east one.
  const char kMap[] = R"(
node a 139.002 35.003
node b 139.004 35.003
node c 139.008 35.003
node d 139.012 35.003
node e 139.016 35.003
node p 139.006 35.006
node q 139.010 35.006
node r 139.014 35.006
road general : a 139.003,35.003 b c d e
road general : p q r
)";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kMap, &map, &error)) << error;
  KWW_LinkGrid grid;
  grid.west = 139 * 921600;
  grid.south = 35 * 921600;
  grid.parcelWidth = grid.parcelHeight = 9216;
  grid.columns = 2;
  grid.rows = 1;
  KWW_MapLinkSections links;
  ASSERT_TRUE(KWW_BuildMapLinkSections(map, grid, &links, &error)) << error;
  const KWW_GuideWayRefs refs = KWW_LinkSectionWayRefs(map, links);
  struct Case {
    int at, other;
    int record;  // -1: none
    uint16_t point;
    uint8_t side;
    int crossing;  // -1: the record the first segment is left in
  };
  const Case cases[] = {
      {0, 1, 0, 1, 1, -1},  // a towards b: its second segment, left at point 1 in stored order
      {1, 0, 0, 1, 2, -1},  // b towards a: the first segment, left at point 1 against stored order
      {2, 1, 0, 2, 2, -1},  // c towards b: on to a-b's last segment, left at b (point 2)
      {1, 2, 2, 0, 1, -1},  // b towards c: on to c-d, whose first piece lies in this parcel
      {2, 3, 0, 0, 1, 2},   // c towards d: on to c-d's own piece in the east parcel (its first record)
      {3, 2, 2, 1, 2, 6},   // d towards c: on to c-d's piece in the west parcel, entered at its end
      {4, 3, 0, 1, 2, -1},  // e towards d: on to c-d's east piece, entered at its end (point 1)
      {3, 4, -1, 0, 0, -1}, // d towards e: the road ends after it
  };
  // The second road: the way on's next link lies across the edge from where the first is left.
  const Case across[] = {
      {0, 1, 2, 0, 1, 2},  // p towards q: on to q-r (the east parcel's third record), across the east edge
      {2, 1, 3, 1, 2, 6},  // r towards q: on to p-q (the west parcel's fourth), entered at q (point 1)
  };
  for (const Case& c : across) {
    SCOPED_TRACE("second road " + std::to_string(c.at) + " to " + std::to_string(c.other));
    const std::vector<KWW_GuideRef> r = refs(1, c.at, c.other);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].record, c.record);
    EXPECT_EQ(r[0].point, c.point);
    EXPECT_EQ(r[0].side, c.side);
    EXPECT_TRUE(r[0].neighbour);
    EXPECT_EQ(r[0].crossing, c.crossing);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " to " + std::to_string(c.other));
    const std::vector<KWW_GuideRef> r = refs(0, c.at, c.other);
    ASSERT_EQ(r.size(), c.record < 0 ? 0u : 1u);
    if (c.record < 0) continue;
    EXPECT_EQ(r[0].block, 0);
    EXPECT_EQ(r[0].record, c.record);
    EXPECT_EQ(r[0].point, c.point);
    EXPECT_EQ(r[0].side, c.side);
    EXPECT_EQ(r[0].neighbour, c.crossing >= 0);
    if (c.crossing >= 0) {
      EXPECT_EQ(r[0].crossing, c.crossing);
    }
  }
}

TEST(KwiGuideWriterTest, ANeighbourReferenceCarriesItsFlagAndTheEdgeItCrosses) {
  // Block 3, record 5, point 7, reached across the east edge (2), left in stored order; then the
  // same link in the facility's own parcel.
  KWW_GuideRecord r;
  KWW_GuideEntry e;
  KWW_GuideFacility f;
  f.name = "AB";
  f.refs = {{3, 5, 7, 1, true, 2}, {3, 5, 7, 1, false, 2}};
  e.facilities = {f};
  r.entries = {e};
  std::vector<uint16_t> w, at;
  std::string error;
  ASSERT_TRUE(KWW_GuideRecordWords(r, &w, &at, &error)) << error;
  const uint32_t across = 0x10000000u | (2u << 25) | (3u << 21) | (5u << 9) | 7u;
  const uint32_t here = (3u << 21) | (5u << 9) | 7u;
  const std::vector<uint16_t> refs = {static_cast<uint16_t>(across >> 16), static_cast<uint16_t>(across), 0x4000,
                                      static_cast<uint16_t>(here >> 16), static_cast<uint16_t>(here), 0x4000};
  EXPECT_NE(std::search(w.begin(), w.end(), refs.begin(), refs.end()), w.end());
}

TEST(KwiGuideWriterTest, CellSidesOfTouchingRecords) {
  struct Case {
    KWW_LinkCell from, to;
    int side;
  };
  const Case cases[] = {
      {{1, 1, -1}, {1, 2, -1}, 0},  // the parcel north
      {{1, 1, -1}, {2, 2, -1}, 1},  // north-east corner
      {{1, 1, -1}, {2, 1, -1}, 2},
      {{1, 1, -1}, {2, 0, -1}, 3},
      {{1, 1, -1}, {1, 0, -1}, 4},
      {{1, 1, -1}, {0, 0, -1}, 5},
      {{1, 1, -1}, {0, 1, -1}, 6},
      {{1, 1, -1}, {0, 2, -1}, 7},
      {{1, 1, -1}, {3, 1, -1}, -1},  // one parcel between
      {{1, 1, -1}, {1, 1, -1}, -1},  // the same record
      // Sub-parcels of a 2 x 2 parcel, row-major from the south-west: 0 1 below, 2 3 above.
      {{1, 1, 0}, {1, 1, 1}, 2},
      {{1, 1, 0}, {1, 1, 2}, 0},
      {{1, 1, 0}, {1, 1, 3}, 1},
      {{1, 1, 3}, {1, 1, 0}, 5},
      {{1, 1, -1}, {2, 1, 2}, 2},   // into a divided parcel's upper west sub-parcel
      {{2, 1, 1}, {1, 1, -1}, -1},  // the east sub-parcel does not touch the parcel west
      {{2, 1, 0}, {1, 1, -1}, 6},
      {{2, 1, 2}, {1, 2, -1}, 7},   // corner: north of the row, west of the column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(std::get<0>(c.to)) + "," + std::to_string(std::get<1>(c.to)) + "," +
                 std::to_string(std::get<2>(c.to)) + " from " + std::to_string(std::get<0>(c.from)) + "," +
                 std::to_string(std::get<1>(c.from)) + "," + std::to_string(std::get<2>(c.from)));
    EXPECT_EQ(KWW_CellSide(c.from, c.to, 2, 2), c.side);
  }
}

TEST(KwiGuideWriterTest, LinkNameRecordsAreLaidOutByTheirIndexesAndRefuseWhatCannotBeRead) {
  std::vector<uint16_t> words, indexes;
  std::string error;
  ASSERT_TRUE(KWW_LinkNameWords({"AB", "CDE"}, &words, &indexes, &error)) << error;
  // Six header words, the length word (marker word and text), the marker, "AB," then "CDE,".
  const std::vector<uint16_t> want = {0, 0, 0, 0, 0, 0, 3, 0x3100, 0x4142, 0x2C00,
                                      0, 0, 0, 0, 0, 0, 3, 0x3100, 0x4344, 0x452C};
  EXPECT_EQ(words, want);
  EXPECT_EQ(indexes, (std::vector<uint16_t>{0, 10}));
  EXPECT_FALSE(KWW_LinkNameWords({""}, &words, &indexes, &error));
  EXPECT_FALSE(KWW_LinkNameWords({std::string(78, 'x')}, &words, &indexes, &error));
  EXPECT_TRUE(KWW_LinkNameWords({std::string(77, 'x')}, &words, &indexes, &error)) << error;
}

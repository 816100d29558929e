// The link sections of a small map: records per map link and parcel, cut at parcel and sub-parcel
// edges with the two sides naming each other, node rings, ids shared with the route network, and
// the shape runs inside the records.
#include "mapwriter/kwi_linksection.h"

#include <gtest/gtest.h>

#include <functional>

#include "maptext/maptext.h"
#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_tollwriter.h"

namespace {
// Parcels of 0.01 degree (9,216 map units) from 139 E, 35 N: local unit = map unit x 4096 / 9216.
constexpr int64_t kWest = 139 * 921600, kSouth = 35 * 921600, kSide = 9216;

// a-b-c runs east along 35.003 N and leaves parcel (0, 0) at 139.01 E into parcel (1, 0); b-d turns
// north, one way. Parcel (1, 0) is divided 2 x 2 when the test asks: e-f then crosses its
// sub-parcel line at 139.015 E.
const char* kMap = R"(
node a 139.002 35.003
node b 139.006 35.003
node c 139.014 35.003
node d 139.006 35.008
node e 139.012 35.001
node f 139.018 35.001
road national name="Main" : a b c
road general oneway : b d
road minor name="Side" : e f
)";

struct Section {
  explicit Section(const std::vector<uint16_t>& w) : words(w) {}
  uint16_t W(size_t i) const { return words.at(i); }
  size_t Blocks() const { return W(2) >> 8; }
  size_t Records(size_t b) const { return W(5 + 2 * b); }
  // Word offset of record r of block 0.
  size_t Record(size_t r) const {
    size_t at = W(4) + 1u;
    for (size_t k = 0; k < r; ++k) at += W(at) & 0xFFF;
    return at;
  }
  size_t Entry(size_t r, size_t j) const { return Record(r) + (W(Record(r) + 1) & 0xFF) + W(Record(r) + 3) + 4 * j; }
  uint32_t Ref(size_t r, size_t j) const { return static_cast<uint32_t>(W(Entry(r, j))) << 16 | W(Entry(r, j) + 1); }
  // The point of entry j read through its node data's shape run.
  std::pair<int, int> Point(size_t r, size_t j) const {
    size_t run = W(W(Entry(r, j) + 3));
    return {W(run + 1) & 0x1FFF, W(run + 2) & 0x1FFF};
  }
  std::vector<uint16_t> words;
};

// The parcels from (0, 0) east, one row.
KWW_LinkGrid Grid(int columns) {
  KWW_LinkGrid grid;
  grid.west = kWest;
  grid.south = kSouth;
  grid.parcelWidth = grid.parcelHeight = kSide;
  grid.columns = columns;
  grid.rows = 1;
  return grid;
}

class LinkSectionTest : public ::testing::Test {
 protected:
  void Build(bool divideEast, std::function<uint16_t(int, int)> guideEntry = nullptr, bool names = false,
             const std::string& extra = "") {
    std::string error;
    ASSERT_TRUE(MapText_Parse(kMap + extra, &map_, &error)) << error;
    KWW_LinkGrid grid = Grid(2);
    grid.divided = [divideEast](int column, int) { return divideEast && column == 1; };
    grid.guideEntry = guideEntry;
    grid.linkNames = names;
    ASSERT_TRUE(KWW_BuildMapLinkSections(map_, grid, &out_, &error)) << error;
  }
  Section At(int column, int row, int sub) {
    auto it = out_.sections.find({column, row, sub});
    EXPECT_NE(it, out_.sections.end());
    return Section(it == out_.sections.end() ? std::vector<uint16_t>(8, 0) : it->second);
  }
  MapText map_;
  KWW_MapLinkSections out_;
};

TEST_F(LinkSectionTest, RecordsCarryTheNetworkIdsAndAttributes) {
  Build(false);
  Section west = At(0, 0, -1), east = At(1, 0, -1);
  ASSERT_EQ(west.Blocks(), 1u);
  ASSERT_EQ(west.Records(0), 3u);  // a-b, the west part of b-c, b-d
  ASSERT_EQ(east.Records(0), 2u);  // the east part of b-c, e-f
  struct Case {
    Section* s;
    size_t record;
    uint16_t attr;
    uint32_t firstId;
    uint16_t span;
  } cases[] = {
      {&west, 0, 0x2850, KWW_NetLinkStartId(0), 1},      // national: class 2, ids by index, network bit
      {&west, 1, 0x2850, KWW_NetLinkStartId(1), 1},      // b to the edge
      {&west, 2, 0x5840, KWW_NetLinkStartId(2), 1},      // general: class 5, no network bit
      {&east, 0, 0x2850, KWW_NetLinkStartId(1), 1},  // the edge to c: still the id of segment b-c
      {&east, 1, 0x8840, KWW_NetLinkStartId(3), 1},      // minor: class 8
  };
  for (const Case& c : cases) {
    size_t r = c.s->Record(c.record);
    SCOPED_TRACE(c.record);
    EXPECT_EQ(c.s->W(r + 4), c.attr);
    EXPECT_EQ(static_cast<uint32_t>(c.s->W(r + 5)) << 16 | c.s->W(r + 6), c.firstId);
    EXPECT_EQ(c.s->W(r + 7), c.span);
    EXPECT_EQ(c.s->W(r + 2) & 0x7FF, c.span + 1u);
  }
}

TEST_F(LinkSectionTest, CutAtAParcelEdgeNamesTheOtherSide) {
  Build(false);
  Section west = At(0, 0, -1), east = At(1, 0, -1);
  // The west piece ends at x 4096 on the east edge (side 2) and names the east piece's point 0;
  // that one starts at x 0 on its west edge (side 6) and names the west piece's point 1.
  uint32_t out = west.Ref(1, 1), in = east.Ref(0, 0);
  EXPECT_EQ(out, 2u << 30 | KWW_LS_BOUNDARY | 2u << 25 | KWW_LinkPosition(0, 0, 0));
  EXPECT_EQ(in, 1u << 30 | KWW_LS_BOUNDARY | 6u << 25 | KWW_LinkPosition(0, 1, 1));
  EXPECT_EQ(west.Point(1, 1), std::make_pair(4096, east.Point(0, 0).second));
  EXPECT_EQ(east.Point(0, 0).first, 0);
  EXPECT_EQ(east.Point(0, 0).second, 1228);  // 35.003 N: 2,765 map units above the parcels' south edge
}

// The regulation record of a link end, found as the parcel-road search finds it: entry word 2 bit 10
// (mask bit 2) and, in the node data, past N0 and the words of mask bits 6-3, the record's offset.
TEST_F(LinkSectionTest, TurnRulesBecomeRegulationRecordsOfTheArrivingEnds) {
  // At b the ring runs a-b's end, b-c's start, b-d's start (record order).
  Build(false, [](int, int) { return uint16_t{0x1234}; }, false, "noturn a b d\nnoturn a b a\nnoturn c b d\nnoturn c b a\n");
  Section west = At(0, 0, -1);
  auto record = [&](size_t r, size_t j) {
    std::vector<uint16_t> words;
    const size_t e = west.Entry(r, j);
    if (!(west.W(e + 2) & 0x400)) return words;
    size_t at = west.W(e + 3) + 1;  // past N0
    for (uint16_t bit : {0x4000, 0x2000, 0x1000, 0x0800})
      if (west.W(e + 2) & bit) ++at;
    const size_t rec = west.W(at);
    const size_t entries = west.W(rec) >> 10;
    for (size_t k = 0; k < 1 + (entries + 1) / 2; ++k) words.push_back(west.W(rec + k));
    return words;
  };
  struct Row {
    const char* what;
    size_t record, point;
    std::vector<uint16_t> words;  // header (simple entries in bits 10-15), then entry bytes low first
  } rows[] = {
      // Arriving along a-b's stored direction (travel 0); b-d third in the ring, left from its start;
      // turning back names the arriving end itself (1), left against its direction.
      {"a b d and a b a", 0, 1, {0x0800, 0x2326}},
      // Arriving at b-c's start, against its direction (travel 1): b-d second, a-b third and left
      // from its last point (direction bit 1).
      {"c b d and c b a", 1, 0, {0x0800, 0x3734}},
      {"no rule arrives along b-d", 2, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(record(r.record, r.point), r.words);
  }
  // The guidance word O5 stays readable beside O2.
  EXPECT_EQ(west.W(west.Entry(1, 0) + 2) >> 8, 0x24);
}

TEST_F(LinkSectionTest, AWayOnBeyondTheSeventhRingEndIsRefused) {
  const std::string star = R"(
node v 139.005 35.005
node a1 139.001 35.005
node a2 139.009 35.005
node a3 139.005 35.001
node a4 139.005 35.009
node a5 139.002 35.002
node a6 139.008 35.008
node a7 139.002 35.008
node a8 139.008 35.002
road general : a1 v
road general : a2 v
road general : a3 v
road general : a4 v
road general : a5 v
road general : a6 v
road general : a7 v
road general : a8 v
noturn a1 v a8
)";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(star, &map, &error)) << error;
  KWW_MapLinkSections out;
  EXPECT_FALSE(KWW_BuildMapLinkSections(map, Grid(1), &out, &error));
  EXPECT_NE(error.find("seventh"), std::string::npos) << error;
}

TEST_F(LinkSectionTest, LinkEndsAtANodeFormARing) {
  Build(false);
  Section west = At(0, 0, -1);
  // b: the end of a-b, the start of b-c, the start of b-d, and round again.
  EXPECT_EQ(west.Ref(0, 1) & KWW_LS_NO_ENTRY, KWW_LinkPosition(0, 1, 0));
  EXPECT_EQ(west.Ref(1, 0) & KWW_LS_NO_ENTRY, KWW_LinkPosition(0, 2, 0));
  EXPECT_EQ(west.Ref(2, 0) & KWW_LS_NO_ENTRY, KWW_LinkPosition(0, 0, 1));
  // a and d are dead ends: no other entry.
  EXPECT_EQ(west.Ref(0, 0), 1u << 30 | KWW_LS_NO_ENTRY);
  EXPECT_EQ(west.Ref(2, 1), 2u << 30 | KWW_LS_NO_ENTRY);
  // A node that a road of the level network touches carries the junction mark, d does not.
  EXPECT_EQ(west.W(west.Entry(2, 0) + 2) & 0x20, 0x20);
  EXPECT_EQ(west.W(west.Entry(2, 1) + 2) & 0x20, 0);
}

// A node on the edge between two parcels (h at 139.01 E): g-h ends in the west parcel, h-i and h-j
// start in the east one, and h's ring runs through both, naming the other parcel across the edge as
// a cut does. With a ring per parcel each side of h was a dead end to the parcel-road search.
TEST_F(LinkSectionTest, TheRingOfANodeOnAParcelEdgeRunsAcrossIt) {
  Build(false, nullptr, false, R"(
node g 139.004 35.006
node h 139.010 35.006
node i 139.014 35.006
node j 139.012 35.008
road minor : g h i
road minor : h j
)");
  Section west = At(0, 0, -1), east = At(1, 0, -1);
  ASSERT_EQ(west.Records(0), 4u);  // a-b, the west part of b-c, b-d, g-h
  ASSERT_EQ(east.Records(0), 4u);  // the east part of b-c, e-f, h-i, h-j
  EXPECT_EQ(west.Ref(3, 1), 2u << 30 | KWW_LS_BOUNDARY | 2u << 25 | KWW_LinkPosition(0, 2, 0));
  EXPECT_EQ(east.Ref(2, 0), 1u << 30 | KWW_LinkPosition(0, 3, 0));
  EXPECT_EQ(east.Ref(3, 0), 1u << 30 | KWW_LS_BOUNDARY | 6u << 25 | KWW_LinkPosition(0, 3, 1));
  EXPECT_EQ(west.Point(3, 1), std::make_pair(4096, east.Point(2, 0).second));
  EXPECT_EQ(east.Point(2, 0).first, 0);
}

// Every point entry of a record carries its road's link kind in bits 0-2 of its flag byte, beside
// the junction mark (bit 5), which guidance judges a junction by.
TEST(LinkSectionKinds, PointEntriesCarryTheLinkKindOfTheirRoad) {
  const char* map = R"(
node a 139.002 35.003
node b 139.004 35.003
node c 139.006 35.003
node d 139.004 35.005
node e 139.004 35.001
node f 139.008 35.003
node g 139.006 35.005
road expressway oneway : a b c
road national : b d
road general ramp : b e
road ferry : c f
road general roundabout : c g
)";
  MapText text;
  std::string error;
  ASSERT_TRUE(MapText_Parse(map, &text, &error)) << error;
  KWW_MapLinkSections out;
  ASSERT_TRUE(KWW_BuildMapLinkSections(text, Grid(1), &out, &error)) << error;
  ASSERT_EQ(out.sections.count({0, 0, -1}), 1u);
  const Section s(out.sections.at({0, 0, -1}));
  // One record per map link, in road order.
  const struct {
    size_t record;
    uint8_t kind;
  } cases[] = {
      {0, KWW_LINK_KIND_ROAD},      // a-b, an expressway's main line: an ordinary road
      {1, KWW_LINK_KIND_ROAD},      // b-c
      {2, KWW_LINK_KIND_NATIONAL},  // a national road
      {3, KWW_LINK_KIND_RAMP},      // a ramp of a general road
      {4, KWW_LINK_KIND_NO_ROAD},   // a ferry
      {5, KWW_LINK_KIND_NO_ROAD},   // a roundabout's ring
  };
  ASSERT_EQ(s.Records(0), 6u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(s.W(s.Record(c.record) + 2) & 0x7FF, 2u);
    for (size_t j = 0; j < 2; ++j) EXPECT_EQ(s.W(s.Entry(c.record, j) + 2) & 7, c.kind) << j;
  }
  // b lies on roads of the level network: its entries keep the junction mark beside the kind.
  EXPECT_EQ(s.W(s.Entry(2, 0) + 2) & 0x27, 0x20 | KWW_LINK_KIND_NATIONAL);
}

TEST_F(LinkSectionTest, GuidanceEntryLiesInNodeWordFiveOfTheRoadsEndsAtItsNode) {
  // Main (road 0) has a guidance entry at b; the road b-d does not.
  Build(false, [this](int road, int node) -> uint16_t { return road == 0 && node == map_.FindNode("b") ? 0x1234 : 0; });
  Section west = At(0, 0, -1);
  struct Case {
    size_t record, point;
    bool entry;
  } cases[] = {{0, 1, true}, {1, 0, true}, {2, 0, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + "/" + std::to_string(c.point));
    const size_t e = west.Entry(c.record, c.point);
    // Bit 13 of the flag word marks node word O5, the only node word after the run offset here.
    EXPECT_EQ(west.W(e + 2) & 0x2000, c.entry ? 0x2000 : 0);
    if (c.entry) {
      EXPECT_EQ(west.W(west.W(e + 3) + 1), 0x1234);
    }
  }
}

// Each record's name data hold the names of its roads once, in the order its links first name them;
// a named road's records carry the word offset of its name there (high half of the shape
// reference, bit 9), an unnamed road's records no shape reference.
TEST_F(LinkSectionTest, NamedRoadsCarryTheirNameInTheRecordsNameData) {
  Build(false, nullptr, true);
  Section west = At(0, 0, -1), east = At(1, 0, -1);
  // "Main," in two words a character, the first in the high byte, behind six header words, the
  // length word (the words from the marker on) and the marker "1".
  const std::vector<uint16_t> main = {0, 0, 0, 0, 0, 0, 4, '1' << 8, 'M' << 8 | 'a', 'i' << 8 | 'n', ',' << 8};
  std::vector<uint16_t> both = main;
  for (uint16_t w : {0, 0, 0, 0, 0, 0, 4, '1' << 8, 'S' << 8 | 'i', 'd' << 8 | 'e', ',' << 8}) both.push_back(w);
  EXPECT_EQ(out_.names.at({0, 0, -1}), main);  // b-d has no name
  EXPECT_EQ(out_.names.at({1, 0, -1}), both);
  struct Case {
    Section* s;
    size_t record;
    bool named;
    uint16_t index;
  } cases[] = {{&west, 0, true, 0}, {&west, 1, true, 0}, {&west, 2, false, 0}, {&east, 0, true, 0}, {&east, 1, true, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const size_t r = c.s->Record(c.record);
    EXPECT_EQ(c.s->W(r + 4) & 0x200, c.named ? 0x200 : 0);
    // The ids stay where they were; the shape reference follows them.
    EXPECT_EQ(c.s->W(r + 7), 1u);
    if (c.named) {
      EXPECT_EQ(c.s->W(r + 8), c.index);
      EXPECT_EQ(c.s->W(r + 9), 0xFFFF);
    }
  }
  // The same map without names has no name data.
  Build(false);
  EXPECT_TRUE(out_.names.empty());
}

TEST_F(LinkSectionTest, ShapeRunsLieInsideTheRecordWithTheOneWayCode) {
  Build(false);
  Section west = At(0, 0, -1);
  size_t r = west.Record(2), head = west.W(r + 1) & 0xFF, w3 = west.W(r + 3);
  EXPECT_EQ(w3, 6u);  // two points: the run of point 0 and the end record
  // Point records from the head: the parcel-road search walks them in place.
  EXPECT_EQ(west.W(west.W(west.Entry(2, 0) + 3)), r + head);
  EXPECT_EQ(west.W(r + head) & 0x6000, 0x2000);  // drivable in the stored direction only
  EXPECT_EQ(west.Point(2, 0), std::make_pair(2457, 1228));
  EXPECT_EQ(west.Point(2, 1), std::make_pair(2457, 3276));
}

TEST_F(LinkSectionTest, SubParcelsOfADividedParcelAreCutToo) {
  Build(true);
  // The east piece of b-c lies in sub-parcel 0 (south-west), e-f runs from sub-parcel 0 into 1.
  Section sw = At(1, 0, 0), se = At(1, 0, 1);
  ASSERT_EQ(sw.Records(0), 2u);
  ASSERT_EQ(se.Records(0), 1u);
  EXPECT_EQ(sw.Ref(1, 1), 2u << 30 | KWW_LS_BOUNDARY | 2u << 25 | KWW_LinkPosition(0, 0, 0));
  EXPECT_EQ(se.Ref(0, 0), 1u << 30 | KWW_LS_BOUNDARY | 6u << 25 | KWW_LinkPosition(0, 1, 1));
  // Sub-parcels keep the parcel's local units: the cut lies at x 2048 in both.
  EXPECT_EQ(sw.Point(1, 1).first, 2048);
  EXPECT_EQ(se.Point(0, 0).first, 2048);
}

TEST(LinkSectionWords, RefusesWhatTheFormatCannotHold) {
  KWW_LinkRecordSpec far = KWW_LinkThrough(64, {{0, 0}, {400, 0}});
  far.points[0].via = {{200, 0}};  // a step of 200 does not fit the delta byte
  struct Case {
    const char* what;
    KWW_LinkRecordSpec link;
  } cases[] = {
      {"one point", KWW_LinkThrough(64, {{1, 1}})},
      {"negative coordinate", KWW_LinkThrough(64, {{-1, 1}, {2, 2}})},
      {"step beyond a byte", far},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> words;
    std::string error;
    EXPECT_FALSE(KWW_LinkSectionWords({KWW_LinkBlock{false, 7, {c.link}}}, &words, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(LinkSectionWords, UnevenGridIsRefused) {
  MapText map;
  KWW_LinkGrid grid;
  grid.parcelWidth = 9215;  // not divisible into two sub-parcel columns
  grid.parcelHeight = 9216;
  grid.columns = grid.rows = 1;
  KWW_MapLinkSections out;
  std::string error;
  EXPECT_FALSE(KWW_BuildMapLinkSections(map, grid, &out, &error));
  EXPECT_FALSE(error.empty());
}
}  // namespace

// A toll gate's facility pair stands in the segment attribute record of every link end at its node:
// the records follow the point entries (one per point, a bare zero head where the point has none),
// and a record without a gate has none at all.
TEST_F(LinkSectionTest, TollGateFacilityPairsLieOnTheLinkEndsAtItsNode) {
  Build(false, nullptr, false, "tollgate @b name=\"Gate\"\n");
  Section west = At(0, 0, -1);
  auto segments = [&](size_t r) {
    std::vector<uint16_t> words;
    const size_t rec = west.Record(r);
    if (!(west.W(rec) & 0x2000)) return words;
    const size_t points = west.W(rec + 2) & 0x7FF;
    for (size_t at = west.Entry(r, points) + 1; at < rec + (west.W(rec) & 0xFFF); ++at) words.push_back(west.W(at));
    return words;
  };
  // The first key after the (absent) junctions that leaves the branch restriction bits clear.
  const uint16_t key = 4;
  struct Row {
    const char* what;
    size_t record;
    std::vector<uint16_t> words;
  } rows[] = {
      {"a-b ends at the gate", 0, {0, KWW_TOLL_GATE_SEGMENT_HEAD, key, KWW_TOLL_GATE_ATTRIBUTE}},
      {"b-c starts there, cut at the parcel edge", 1, {KWW_TOLL_GATE_SEGMENT_HEAD, key, KWW_TOLL_GATE_ATTRIBUTE, 0}},
      {"b-d starts there", 2, {KWW_TOLL_GATE_SEGMENT_HEAD, key, KWW_TOLL_GATE_ATTRIBUTE, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(segments(r.record), r.words);
  }
  Section east = At(1, 0, -1);
  for (size_t r = 0; r < east.Records(0); ++r) EXPECT_EQ(east.W(east.Record(r)) & 0x2000, 0) << "no gate in record " << r;
}

// A gate at an inline shape point: the record's middle point carries the pair, its ends none.
TEST_F(LinkSectionTest, ATollGateAtAShapePointMarksThatPointOnly) {
  Build(false, nullptr, false, "node g 139.004 35.006\nroad general : a 139.003,35.005 g\ntollgate 139.003 35.005\n");
  Section west = At(0, 0, -1);
  const size_t rec = west.Record(3);  // after a-b, b-c and b-d
  ASSERT_EQ(west.W(rec + 2) & 0x7FF, 3);
  ASSERT_NE(west.W(rec) & 0x2000, 0);
  std::vector<uint16_t> words;
  for (size_t at = west.Entry(3, 3) + 1; at < rec + (west.W(rec) & 0xFFF); ++at) words.push_back(west.W(at));
  EXPECT_EQ(words, (std::vector<uint16_t>{0, KWW_TOLL_GATE_SEGMENT_HEAD, 4, KWW_TOLL_GATE_ATTRIBUTE, 0}));
}

// Expressway forks drawn to show each junction kind word: an eastbound main line a..e with an exit
// to the right (south) at b, to the left at c, to both sides at d, a fork into two main lines at e
// and a ramp joining at z; a two-way main line p-q-s at 35.008 N with a ramp north from q (the left
// of eastbound travel, the right of westbound); a ramp's own fork at r (no main line arrives).
const char* kForks = R"(
node a 139.000 35.003
node z 139.001 35.003
node b 139.002 35.003
node c 139.004 35.003
node d 139.006 35.003
node e 139.008 35.003
node y 139.0005 35.002
node r 139.003 35.002
node r2 139.004 35.001
node r3 139.002 35.001
node l 139.005 35.004
node dr 139.007 35.002
node dl 139.007 35.004
node f 139.009 35.004
node g 139.009 35.002
node p 139.000 35.008
node q 139.002 35.008
node s 139.004 35.008
node t 139.0025 35.009
road expressway oneway : a z b c d e
road expressway oneway : e f
road expressway oneway : e g
road expressway oneway ramp : y z
road expressway oneway ramp : b r
road expressway oneway ramp : r r2
road expressway oneway ramp : r r3
road expressway oneway ramp : c l
road expressway oneway ramp : d dr
road expressway oneway ramp : d dl
road urban_expressway : p q s
road urban_expressway oneway ramp : q t
)";

TEST(JunctionKindWords, EachExpresswayForkGetsTheWordOfItsWaysOn) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kForks, &map, &error)) << error;
  // The link between two nodes, and the direction of travel from the first to the second.
  auto link = [&](const char* from, const char* to) -> std::pair<size_t, int> {
    const int a = map.FindNode(from), b = map.FindNode(to);
    for (const KWW_MapLink& l : KWW_MapLinks(map)) {
      const int s = l.road->shape[l.from].node, e = l.road->shape[l.to].node;
      if (s == a && e == b) return {l.number, 0};
      if (s == b && e == a) return {l.number, 1};
    }
    ADD_FAILURE() << from << "-" << to;
    return {~size_t{0}, 0};
  };
  const struct {
    const char *from, *via;
    uint16_t word;  // 0: none
  } cases[] = {
      {"a", "z", 0},                         // a ramp joins: one way on
      {"z", "b", KWW_JUNCTION_EXIT_RIGHT},   // the ramp leaves south of the eastbound main line
      {"b", "c", KWW_JUNCTION_EXIT_LEFT},    // north of it
      {"c", "d", KWW_JUNCTION_EXIT},         // both sides
      {"d", "e", KWW_JUNCTION_EXPRESSWAYS},  // two main lines go on
      {"b", "r", 0},                         // a fork of the ramp itself
      {"p", "q", KWW_JUNCTION_EXIT_LEFT},    // eastbound on the two-way main line: the ramp is north
      {"s", "q", KWW_JUNCTION_EXIT_RIGHT},   // westbound: the same ramp on the right
      {"y", "z", 0},                         // a ramp's arrival
  };
  const std::map<std::pair<size_t, int>, uint16_t> words = KWW_JunctionKindWords(map);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.via);
    auto it = words.find(link(c.from, c.via));
    EXPECT_EQ(it == words.end() ? 0 : it->second, c.word);
  }
  EXPECT_EQ(words.size(), 6u);

  // A facility line of kind JCT makes the exit at d a junction between expressways.
  ASSERT_TRUE(MapText_Parse(std::string(kForks) + "hwyfacility c d dr kind=JCT side=exit name=\"South\"\n", &map,
                            &error))
      << error;
  EXPECT_EQ(KWW_JunctionKindWords(map).at(link("c", "d")), KWW_JUNCTION_EXPRESSWAYS);
}

// The word rides in the node attribute record {R0, R1 flags, A along, A against} at node word O3 of
// the first point of each record of the arriving link; other records have none.
TEST(JunctionKindWords, TheArrivingLinksRecordsCarryTheirWordInTheNodeAttributeRecord) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kForks, &map, &error)) << error;
  KWW_MapLinkSections out;
  ASSERT_TRUE(KWW_BuildMapLinkSections(map, Grid(2), &out, &error)) << error;
  const Section s(out.sections.at({0, 0, -1}));
  // One record per map link, in road order: a-z, z-b, b-c, c-d, d-e, e-f, ..., p-q (14), q-s, q-t.
  const struct {
    size_t record;
    std::vector<uint16_t> attr;  // empty: no record
  } cases[] = {
      {0, {}},
      {1, {0, 0, KWW_JUNCTION_EXIT_RIGHT, 0xFFFF}},
      {2, {0, 0, KWW_JUNCTION_EXIT_LEFT, 0xFFFF}},
      {3, {0, 0, KWW_JUNCTION_EXIT, 0xFFFF}},
      {4, {0, 0, KWW_JUNCTION_EXPRESSWAYS, 0xFFFF}},
      {5, {}},
      {14, {0, 0, KWW_JUNCTION_EXIT_LEFT, 0xFFFF}},
      {15, {0, 0, 0xFFFF, KWW_JUNCTION_EXIT_RIGHT}},
  };
  ASSERT_EQ(s.Records(0), 17u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const size_t e = s.Entry(c.record, 0);
    ASSERT_EQ((s.W(e + 2) & 0x0800) != 0, !c.attr.empty());
    for (size_t j = 1; j < 2; ++j) EXPECT_EQ(s.W(s.Entry(c.record, j) + 2) & 0x0800, 0);
    if (c.attr.empty()) continue;
    // O3 follows N0 and the words of mask bits 7-4 (none here).
    const size_t at = s.W(s.W(e + 3) + 1);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < c.attr.size(); ++i) words.push_back(s.W(at + i));
    EXPECT_EQ(words, c.attr);
  }
}

// A national road's number is value A of its records' first point for both directions; other roads,
// national roads without a number and numbers beyond 16 bits carry no record, and an expressway's
// junction word is not touched by it.
TEST(RoadNumbers, ANumberedNationalRoadCarriesItsNumberAsValueAForBothDirections) {
  const char* text = R"(
node a 139.000 35.003
node b 139.002 35.003
node c 139.004 35.003
node d 139.006 35.003
node e 139.008 35.003
node f 139.008 35.005
road national number=6007 : a b
road national : b c
road main_local number=6098 : c d
road national number=70000 : d e
road expressway oneway number=8 : e f
)";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  KWW_MapLinkSections out;
  ASSERT_TRUE(KWW_BuildMapLinkSections(map, Grid(2), &out, &error)) << error;
  const Section s(out.sections.at({0, 0, -1}));
  const struct {
    size_t record;
    std::vector<uint16_t> attr;  // empty: no record
  } cases[] = {
      {0, {0, 0x8000, 6007}},
      {1, {}},
      {2, {}},
      {3, {}},
      {4, {}},
  };
  ASSERT_EQ(s.Records(0), 5u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const size_t e = s.Entry(c.record, 0);
    ASSERT_EQ((s.W(e + 2) & 0x0800) != 0, !c.attr.empty());
    if (c.attr.empty()) continue;
    const size_t at = s.W(s.W(e + 3) + 1);
    std::vector<uint16_t> words;
    for (size_t i = 0; i < c.attr.size(); ++i) words.push_back(s.W(at + i));
    EXPECT_EQ(words, c.attr);
  }
  EXPECT_EQ(KWW_RoadNumberOf(map.roads[0]), 6007);
  EXPECT_EQ(KWW_RoadNumberOf(map.roads[4]), 0xFFFF);
}

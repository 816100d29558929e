// The lane item over lane sections built word by word: arrow sectors and picture codes, the merge
// of exit patterns into lane arrows, the lane record and its refusals, side lanes, the route's own
// lanes, and the branch questions of the guide-point search.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "guidance/gud_lane_item.h"
#include "guidance/tests/support/ext_record_builder.h"
#include "guidance/tests/support/node_table.h"

namespace {

struct Exit {
  uint16_t angle;  // degrees clockwise from straight on; 511 none
  uint16_t mask;   // bit 15 lane 0
  uint16_t layer = 0, nextCode = 3;
  uint16_t type = 0, shape = 0, kind = 0;
};

struct LaneEntry {
  uint16_t lanes;
  uint16_t layout;  // B
  std::vector<Exit> exits;
  uint16_t direction = 3;
  uint16_t word0Bits = 0;
};

// A record with one link entry whose lane section holds the given lane entries.
struct LaneRecord {
  explicit LaneRecord(const std::vector<LaneEntry>& entries) {
    const uint16_t offset = b.ItemOffset();
    for (const LaneEntry& e : entries) {
      b.Add({static_cast<uint16_t>((e.direction << 14) | (e.lanes << 10) | (e.layout << 2) | e.word0Bits),
             static_cast<uint16_t>(e.exits.size())});
      for (const Exit& x : e.exits) {
        b.Add({static_cast<uint16_t>((x.layer << 12) | (x.nextCode << 10) | (x.shape << 1)), x.mask, x.type,
               static_cast<uint16_t>((x.angle << 5) | (x.kind << 14))});
      }
    }
    entry = b.Decode(b.AddEntry({{0x80, offset, static_cast<uint16_t>(entries.size())}}));
  }
  ExtRecordBuilder b;
  GUD_GP_LinkExtEntry entry{};
};

constexpr uint16_t Lane(int i) { return static_cast<uint16_t>(0x8000u >> i); }

GUD_LinkRecord GuideLink(uint8_t direction = 0) {
  GUD_LinkRecord r = {};
  r.item.head.direction = direction;
  return r;
}

TEST(LaneItem, ArrowSectors) {
  GUD_GP_LaneItem item;
  const struct {
    uint32_t r;
    uint8_t bit;
  } rows[] = {{0, 1},    {34, 1},   {35, 2},   {134, 2},  {135, 4},  {154, 4},  {155, 8}, {180, 8},
              {203, 8},  {204, 16}, {223, 16}, {224, 32}, {323, 32}, {324, 64}, {358, 64}, {359, 0}};
  for (const auto& row : rows) EXPECT_EQ(item.AngleToArrowBit(row.r), row.bit) << row.r;
}

TEST(LaneItem, PictureCodesOfArrowSets) {
  GUD_GP_LaneItem item;
  const uint8_t sets[28] = {2, 4, 8, 16, 32, 1, 64, 6, 12, 24, 48, 10, 20, 40,
                            80, 18, 36, 72, 17, 34, 68, 9, 5, 66, 3, 96, 33, 65};
  for (uint8_t i = 0; i < 28; ++i) {
    EXPECT_EQ(item.ArrowCode(sets[i]), i + 1) << int{sets[i]};
    EXPECT_EQ(item.ArrowCode(static_cast<uint8_t>(sets[i] | 0x80)), (i + 1) | 0x80) << int{sets[i]};
  }
  EXPECT_EQ(item.ArrowCode(0), 0);
  EXPECT_EQ(item.ArrowCode(7), 0);     // three arrows
  EXPECT_EQ(item.ArrowCode(0x80), 0);  // a route lane without arrows
  EXPECT_EQ(item.CountArrowBits(0xFF), 7u);
}

// The lane strip draws code k with the map's lane arrow image k (and route arrow k - 1): each image
// must show the sectors of its code, its heads turned by the sectors' middle angles (bit 1 sharp
// left -135 ... bit 8 ahead 0 ... bit 64 sharp right 135), as assets/ui/map/images.tsv draws them.
TEST(LaneItem, TheLaneArrowImagesShowTheirCodesSectors) {
  std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/assets/ui/map/images.tsv");
  ASSERT_TRUE(in);
  GUD_GP_LaneItem item;
  const int kMiddle[7] = {-135, -90, -45, 0, 45, 90, 135};
  int images = 0;
  std::string line;
  while (std::getline(in, line)) {
    int id = 0, a = 0, oa = 0, b = 0, ob = 0;
    const size_t at = line.find(" a=");
    if (line.empty() || line[0] == '#' || at == std::string::npos ||
        std::sscanf(line.c_str(), "%d", &id) != 1 ||
        std::sscanf(line.c_str() + at, " a=%d oa=%d b=%d ob=%d", &a, &oa, &b, &ob) != 4)
      continue;
    int code = 0;
    if (id >= 3141 && id <= 3168) code = id - 3140;
    else if (id >= 3170 && id <= 3197) code = id - 3169;
    else continue;
    uint8_t bits = 0;
    for (int k = 0; k < 7; ++k) {
      if (oa && a == kMiddle[k]) bits = static_cast<uint8_t>(bits | (1u << k));
      if (ob && b == kMiddle[k]) bits = static_cast<uint8_t>(bits | (1u << k));
    }
    EXPECT_EQ(item.ArrowCode(bits), code) << line;
    ++images;
  }
  EXPECT_EQ(images, 56);
}

TEST(LaneItem, LaneRecordOfSeparateExits) {
  // Three lanes: left lane left (270 degrees), middle straight, right lane straight and right.
  LaneRecord rec({{3, (1 << 6) | (0 << 4), {{270, Lane(0)}, {0, Lane(1) | Lane(2)}, {90, Lane(2)}}}});
  GUD_GP_LaneItem item;
  GUD_LaneRecord out;
  ASSERT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 1);
  EXPECT_EQ(out.laneCount, 3);
  EXPECT_EQ(out.layout, 1 << 6);
  EXPECT_EQ(out.lanes[0], 1);   // set 2
  EXPECT_EQ(out.lanes[1], 3);   // set 8
  EXPECT_EQ(out.lanes[2], 14);  // set 8 | 32
  EXPECT_EQ(out.lanes[3], 0);
  EXPECT_EQ(item.RouteFound(), 0);
}

// Exits at 90 and 100 degrees fall into one sector (r 270 and 280, centre 270).
TEST(LaneItem, TwoExitsIntoOneSectorShareItOut) {
  GUD_GP_LaneItem item;
  GUD_LaneRecord out;
  {
    // The first is nearer the centre: the second moves on to the next sector.
    LaneRecord rec({{2, 0, {{90, Lane(0)}, {100, Lane(0) | Lane(1)}}}});
    ASSERT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 1);
    EXPECT_EQ(out.lanes[0], 26);  // 32 | 64
    EXPECT_EQ(out.lanes[1], 7);   // 64
  }
  {
    // The second is nearer: the first moves on to the sector on its side.
    LaneRecord rec({{2, 0, {{100, Lane(0)}, {90, Lane(0) | Lane(1)}}}});
    ASSERT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 1);
    EXPECT_EQ(out.lanes[0], 26);  // 32 | 64 (moved)
    EXPECT_EQ(out.lanes[1], 5);   // 32
  }
  {
    // Equally far from the centre (80 and 100 degrees: r 260 and 280), but on no common lane.
    LaneRecord rec({{2, 0, {{80, Lane(0)}, {100, Lane(1)}}}});
    ASSERT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 0);
  }
  {
    LaneRecord rec({{2, 0, {{80, Lane(0)}, {100, Lane(0) | Lane(1)}}}});
    ASSERT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 1);
    EXPECT_EQ(out.lanes[0], 11);  // 16 (moved) | 32
    EXPECT_EQ(out.lanes[1], 5);
  }
  {
    // A third exit into a settled sector fails the record.
    LaneRecord rec({{2, 0, {{90, Lane(0)}, {100, Lane(0) | Lane(1)}, {95, Lane(1)}}}});
    EXPECT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 0);
    EXPECT_EQ(out.laneCount, 0);
  }
  {
    // The sector to move into is taken.
    LaneRecord rec({{3, 0, {{150, Lane(2)}, {90, Lane(0)}, {100, Lane(0) | Lane(1)}}}});
    EXPECT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 0);
  }
}

TEST(LaneItem, RecordsThatCannotBeShown) {
  GUD_GP_LaneItem item;
  GUD_LaneRecord out;
  std::vector<Exit> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back({0, Lane(0)});
  const struct {
    const char* what;
    std::vector<LaneEntry> entries;
  } rows[] = {
      {"17 patterns", {{2, 0, seventeen}}},
      {"three arrows in a lane", {{2, 0, {{0, Lane(0)}, {90, Lane(0)}, {270, Lane(0)}}}}},
      {"an exit angle of 511", {{2, 0, {{0, Lane(0)}, {511, Lane(1)}}}}},
      {"an exit angle of 360", {{2, 0, {{0, Lane(0)}, {360, Lane(1)}}}}},
      {"an exit in no arrow sector", {{2, 0, {{179, Lane(0)}}}}},
      {"no entry for this direction", {{2, 0, {{0, Lane(0)}}, 2}}},
      {"no lanes", {{0, 0, {{0, Lane(0)}}}}},
  };
  for (const auto& r : rows) {
    LaneRecord rec(r.entries);
    EXPECT_EQ(item.MakeLaneInfo(&out, GuideLink(0), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 0) << r.what;
    EXPECT_EQ(out.laneCount, 0) << r.what;
  }
}

TEST(LaneItem, PatternsOfTwoEntriesNeverPassTheMergeState) {
  // Two applicable entries of 16 patterns each: the 17th accepted pattern is refused.
  std::vector<Exit> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({0, Lane(0)});
  LaneRecord rec({{2, 0, sixteen}, {2, 0, sixteen}});
  GUD_GP_LaneItem item;
  GUD_LaneRecord out;
  EXPECT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 0);
}

TEST(LaneItem, RingModeWithoutARoutePatternMakesNoRecord) {
  LaneRecord rec({{2, 0, {{0, Lane(0)}, {90, Lane(1)}}}});
  GUD_GP_LaneItem item;
  GUD_LaneRecord out;
  EXPECT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_NONE, 0), 1);
  EXPECT_EQ(item.MakeLaneInfo(&out, GuideLink(), rec.b.View(), rec.entry, GUD_LANE_MODE_RING, 0), 0);
}

TEST(LaneItem, SideLanesOfTheGuidePoint) {
  GUD_GP_LaneItem item;
  const GUD_GP_CrossLinks plain = NodeTable("in, *0");
  const GUD_GP_CrossLinks highway = NodeTable("in hw, *0");
  // Picture codes: 3 straight, 1 left, 5 right.
  const struct {
    const char* what;
    uint32_t mode;
    GUD_LaneRecord lanes;
    const GUD_GP_CrossLinks* node;
    uint16_t flags;
  } rows[] = {
      {"straight lanes on the right", 2, {4, 0, {1, 3, 3, 3}}, &plain, 0x100},
      {"straight lanes on the left", 2, {4, 0, {3, 3, 5, 5}}, &plain, 0x200},
      {"straight lanes in the middle", 2, {4, 0, {1, 3, 3, 5}}, &plain, 0},
      {"the left edge lane left out", 2, {4, 1 << 6, {1, 3, 3, 3}}, &plain, 0},
      {"the right edge lane left out", 2, {4, 1 << 4, {3, 3, 3, 5}}, &plain, 0},
      {"on a highway", 2, {4, 0, {1, 3, 3, 3}}, &highway, 0},
      {"route lanes on the left", 1, {3, 0, {0x81, 0x83, 5}}, &plain, 0x200},
      {"no lane counted", 1, {3, 0, {1, 3, 5}}, &plain, 0},
  };
  for (const auto& r : rows) {
    uint16_t flags = 0;
    const GUD_SideLaneInput in = {&flags, &r.lanes, nullptr, 0, nullptr, 0};
    item.MarkSideLanes(r.mode, GuideLink(), *r.node, in);
    EXPECT_EQ(flags, r.flags) << r.what;
  }
}

TEST(LaneItem, TheRoutesOwnLanes) {
  // The route leaves to the right (layer 2, direction code 1 for the next link); the other exits.
  GUD_LinkRecord links[2] = {GuideLink(0), GuideLink(0)};
  links[1].item.ringClosed = 2;
  GUD_GP_LaneItem item;
  uint16_t arrow = 0, mask = 0;
  {
    LaneRecord rec({{3, 0, {{0, Lane(0) | Lane(1), 1}, {90, Lane(2), 2, 1}}}});
    EXPECT_EQ(item.CheckTurnLanes(rec.b.View(), rec.entry, links, 0, &arrow, &mask), 1);
    EXPECT_EQ(arrow, 32 | (3 << 8));
    EXPECT_EQ(mask, Lane(2));
  }
  {
    // Another exit uses the route's lane.
    LaneRecord rec({{3, 0, {{0, Lane(0) | Lane(2), 1}, {90, Lane(2), 2, 1}}}});
    EXPECT_EQ(item.CheckTurnLanes(rec.b.View(), rec.entry, links, 0, &arrow, &mask), 0);
  }
  {
    // No exit leads along the route (next link direction 1).
    links[1].item.head.direction = 1;
    LaneRecord rec({{3, 0, {{0, Lane(0) | Lane(1), 1}, {90, Lane(2), 2, 1}}}});
    EXPECT_EQ(item.CheckTurnLanes(rec.b.View(), rec.entry, links, 0, &arrow, &mask), 0);
  }
}

TEST(LaneItem, BranchClassOfAPattern) {
  GUD_GP_LaneItem item;
  EXPECT_EQ(item.ClassifyPattern(nullptr), 4);
  const struct {
    uint16_t kind, type, shape, answer;
  } rows[] = {{0, 5, 1, 0},   {2, 5, 1, 0},   {1, 255, 1, 4}, {1, 0, 1, 1},   {1, 12, 7, 1},  {1, 12, 0, 2},
              {1, 12, 8, 2},  {1, 13, 1, 4},  {1, 31, 1, 4},  {1, 32, 3, 1},  {1, 43, 3, 1},  {1, 44, 3, 4},
              {1, 48, 9, 2},  {1, 60, 1, 4},  {1, 64, 1, 1},  {1, 78, 1, 1},  {1, 79, 1, 4},  {1, 80, 1, 1},
              {1, 247, 1, 1}, {1, 248, 1, 4}};
  for (const auto& r : rows) {
    const GUD_LanePatternHeader h = {{static_cast<uint16_t>(r.shape << 1), 0, r.type,
                                      static_cast<uint16_t>(r.kind << 14)}};
    EXPECT_EQ(item.ClassifyPattern(&h), r.answer) << r.kind << "/" << r.type << "/" << r.shape;
  }
}

TEST(LaneItem, DirectionCodeAndGuideKindOfABranch) {
  GUD_GP_LaneItem item;
  const GUD_GP_CrossLinks node = NodeTable("in, *3000, -3000");
  const GUD_GP_CrossLinks highwayNode = NodeTable("in hw, *3000, -3000");
  const struct {
    uint16_t type, shape, heldTurn;
    const GUD_GP_CrossLinks* node;
    uint32_t answer;
    uint16_t turnKind, kind;
    uint8_t typeByte;
  } rows[] = {
      {0, 1, 0, &node, 1, 0x8000, 270, 0},      {1, 2, 0, &node, 1, 0x8000, 17, 0},
      {2, 3, 0, &node, 1, 0x8001, 18, 0},       {3, 4, 0, &node, 1, 0x8002, 16, 0},
      {5, 5, 0, &node, 1, 0x8002, 275, 0},      {6, 6, 0, &node, 1, 0x8003, 270, 0},
      {7, 7, 0, &node, 1, 0x8003, 269, 0},      {8, 1, 0, &node, 1, 0x8013, 270, 0},
      {9, 1, 0, &node, 1, 0x8012, 270, 0},      {11, 1, 0, &node, 1, 0x8012, 270, 0},
      {12, 1, 0, &node, 1, 0x8011, 270, 0},     {32, 1, 0, &node, 1, 0x8000, 270, 32},
      {33, 1, 0, &node, 1, 0x8002, 270, 33},    {50, 1, 0, &node, 1, 0x8012, 270, 50},
      {80, 1, 0, &node, 1, 0x8000, 270, 80},    {86, 1, 0, &node, 1, 0x8011, 270, 86},
      {247, 1, 0, &node, 1, 0x8011, 270, 247},  {2, 0, 0, &node, 2, 0x8001, 14, 0},
      {2, 8, 0, &highwayNode, 2, 0x8001, 270, 0},
      // A candidate that held a branch code 4 or 5 keeps it, on the side of the new code.
      {2, 1, 0x8004, &node, 1, 0x8004, 270, 0}, {9, 1, 0x8014, &node, 1, 0x8014, 270, 0},
      {3, 1, 0x8005, &node, 1, 0x8005, 270, 0}, {10, 1, 0x8015, &node, 1, 0x8015, 270, 0},
      {0, 1, 0x8004, &node, 1, 0x8000, 270, 0},
  };
  for (const auto& r : rows) {
    const GUD_LanePatternHeader h = {{static_cast<uint16_t>(r.shape << 1), 0, r.type, 1 << 14}};
    GUD_GuideInfoEntry e = {};
    e.turnKind = r.heldTurn;
    EXPECT_EQ(item.ClassifyBranch(GuideLink(), *r.node, &h, &e), r.answer) << r.type << "/" << r.shape;
    EXPECT_EQ(e.turnKind, r.turnKind) << r.type << "/" << r.shape;
    EXPECT_EQ(e.guidePointKind, r.kind) << r.type << "/" << r.shape;
    EXPECT_EQ(e.flagByte, r.typeByte) << r.type;
    EXPECT_EQ(e.turnAngle, 3000);
  }
  // No branch information; an unknown type leaves the candidate alone.
  GUD_GuideInfoEntry e = {};
  const GUD_LanePatternHeader plain = {{2, 0, 2, 0}}, none = {{2, 0, 255, 0}}, unknown = {{2, 0, 20, 1 << 14}};
  EXPECT_EQ(item.ClassifyBranch(GuideLink(), node, &plain, &e), 0u);
  EXPECT_EQ(item.ClassifyBranch(GuideLink(), node, &none, &e), 4u);
  EXPECT_EQ(item.ClassifyBranch(GuideLink(), node, &unknown, &e), 4u);
  EXPECT_EQ(e.turnKind, 0);
}

TEST(LaneItem, ExitsOfAForkBesideARoadOfKindSix) {
  GUD_GP_LaneItem item;
  const struct {
    const char* node;
    uint32_t answer;
    uint16_t turnKind;
  } rows[] = {
      {"in, *3000, -3000", 1, 0},                 // no kind 6: nothing to tell apart
      {"in, *3000, -2000 k6", 1, 0x8001},         // the kind-6 road is straighter, on the left
      {"in, *-3000, 2000 k6", 1, 0x8011},
      {"in, *3000, -4000 k6", 0, 0},              // the route is the sharper of the two
      {"in, *3000 k6, -2000", 0, 0},              // the route itself is of kind 6
      {"in, *3000, -4000 k6 ow1 d1", 1, 0},       // a one-way road towards the node is left aside
  };
  for (const auto& r : rows) {
    const GUD_GP_CrossLinks node = NodeTable(r.node);
    GUD_GuideInfoEntry e = {};
    EXPECT_EQ(item.ClassifyNodeExit(GuideLink(), node, &e), r.answer) << r.node;
    EXPECT_EQ(item.CheckForkExits(node), r.answer) << r.node;
    if (r.answer == 1) {
      EXPECT_EQ(e.turnKind, r.turnKind) << r.node;
      EXPECT_EQ(e.guidePointKind, 14) << r.node;
    }
  }
}

}  // namespace

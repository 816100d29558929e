// The guide item builders on routes through small maps: the crossing item from the item makers'
// answers, the arrow item's branches at the node, the side branches before a turn, the walk round
// a roundabout, and the roundabout's item kept for the point after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_gp_search.h"
#include "guidance/gud_item_data.h"
#include "guidance/gud_item_figure.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidance/tests/support/judge_doubles.h"
#include "guidance/tests/support/route_fixture.h"
#include "mapdata/kwi_parcel.h"

namespace {

// 50 m per column. A straight road a..f with a turn at f (south to g, north to h); side roads to
// the south at b, c and d, to the north at e. From f: e 100 m, d 300 m, c 500 m, b 800 m back.
const char kStraight[] = R"(
origin 139.0330 35.0215
spacing 50
grid
                z h
                | |
a-b-----c---d---e-f
  |     |   |     |
  v     x   y     g
end
road general : a b c d e f
road general : f g
road general : f h
road minor : b v
road minor : c x
road minor : d y
road minor : e z
)";

// A four-arm roundabout, its ring one way c -> d -> a -> b -> c; arms s (the entry), e, n, w.
const char kRoundabout[] = R"(
origin 139.0330 35.0215
spacing 50
grid
  n
  a
wb de
  c
  s
end
road general : s c
road general oneway roundabout : c d
road general oneway roundabout : d a
road general oneway roundabout : a b
road general oneway roundabout : b c
road general : d e
road general : a n
road general : b w
)";

class ItemBuilderTest : public RouteFixture {
 protected:
  GUD_GuideInfoEntry& Entry(uint32_t sequence) { return *GUD_WorkMemory::GuideInfoEntry(sequence); }
  GUD_ArrowItem& Arrow(uint32_t sequence) { return *GUD_WorkMemory::ArrowItem(sequence); }
  GUD_CrossingItem& Crossing(uint32_t sequence) { return *GUD_WorkMemory::CrossingItem(sequence); }
  // A guide point at the end of ring link `ring`; `after` the ring index the next entry names as
  // the link the route goes on with (records written).
  GUD_GuideInfoEntry& Point(uint16_t sequence, uint16_t ring, uint16_t kind, uint16_t turnCode) {
    GUD_GuideInfoEntry& e = Entry(sequence);
    e = {};
    e.sequence = sequence;
    e.ringIndex = ring;
    e.recordsWritten = static_cast<uint16_t>(ring + 1);
    e.guidePointKind = kind;
    e.turnKind = static_cast<uint16_t>(GUD_TURN_GUIDE_POINT | turnCode);
    const RT_LinkItem& link = GUD_WorkMemory::RouteRingRecord(ring)->item;
    e.parcel = link.head.parcel;
    e.position = GUD_PointXY(link, link.head.direction == 0 ? GUD_P3 : GUD_P0);
    e.linkWord = 1;
    return e;
  }
  bool Route(const char* map, const std::vector<std::string>& path) {
    return LoadMap(map) && MakeRoute(path) && FillRing();
  }
  uint32_t BuildArrow(uint16_t sequence) {
    GUD_GP_GuideArrowData arrow(&save);
    return arrow.Build(sequence);
  }

  GUD_GP_RoundaboutSave save;
};

TEST_F(ItemBuilderTest, TheNodeArrowHasEveryBranchWithTheRouteAndTheArrivingLinkMarked) {
  ASSERT_TRUE(Route(kStraight, {"a", "b", "c", "d", "e", "f", "g"}));
  Point(0, 4, 0, 3);  // at f, right into g
  ASSERT_EQ(BuildArrow(0), 1u);
  const GUD_ArrowItem& a = Arrow(0);
  EXPECT_EQ(a.sequence, 0);
  EXPECT_EQ(a.itemType, GUD_ARROW_TYPE_ORDINARY);
  ASSERT_EQ(a.branchCount, 3);
  int route = -1, arriving = -1, other = -1;
  for (int i = 0; i < 3; ++i) {
    if (a.branchFlags[i] & GUD_ARROW_BRANCH_ROUTE) route = i;
    else if (a.branchFlags[i] & GUD_ARROW_BRANCH_ARRIVING) arriving = i;
    else other = i;
    EXPECT_TRUE(a.branchFlags[i] & GUD_ARROW_BRANCH_ENTERABLE) << i;
  }
  ASSERT_GE(route, 0);
  ASSERT_GE(arriving, 0);
  ASSERT_GE(other, 0);
  // Heading east: south is a quarter turn to the right (positive), north one to the left.
  EXPECT_NEAR(a.branchAngles[route], 0x4000, 200);
  EXPECT_NEAR(a.branchAngles[other], -0x4000, 200);
}

TEST_F(ItemBuilderTest, SideBranchesOnTheTurningSideWithinTheRangeAndAfterThePreviousPoint) {
  const struct Case {
    const char* name;
    std::vector<std::string> path;
    uint16_t kind, turnCode;
    int previousRing;  // -1: the first guide point
    std::vector<uint16_t> rings;  // ring links whose end nodes were recorded
  } cases[] = {
      {"right, 400 m: d only", {"a", "b", "c", "d", "e", "f", "g"}, 0, 3, -1, {2}},
      {"right, 1,000 m: d and c, at most two", {"a", "b", "c", "d", "e", "f", "g"}, 0x100, 3, -1, {2, 1}},
      {"left, 400 m: e", {"a", "b", "c", "d", "e", "f", "h"}, 0, 19, -1, {3}},
      {"right, 1,000 m, previous point at c", {"a", "b", "c", "d", "e", "f", "g"}, 0x100, 3, 1, {2}},
      {"straight on: none", {"a", "b", "c", "d", "e", "f", "g"}, 0, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Route(kStraight, c.path));
    uint16_t sequence = 0;
    if (c.previousRing >= 0) {
      Point(0, static_cast<uint16_t>(c.previousRing), 0, 0);
      sequence = 1;
    }
    Point(sequence, 4, c.kind, c.turnCode);
    ASSERT_EQ(BuildArrow(sequence), 1u);
    const GUD_ArrowItem& a = Arrow(sequence);
    ASSERT_EQ(a.sideBranchCount, c.rings.size());
    EXPECT_EQ(a.sideBranchCountCopy, c.rings.size());
    for (size_t i = 0; i < c.rings.size(); ++i) {
      EXPECT_EQ(a.sideBranches[i].ringIndex, c.rings[i]);
      EXPECT_EQ(a.sideBranches[i].linkId, GUD_WorkMemory::RouteRingRecord(c.rings[i] + 1u)->item.head.linkId);
      EXPECT_EQ(a.sideBranchFlags[i], 1) << "every side road can be entered";
    }
  }
}

TEST_F(ItemBuilderTest, ItemTypesAndSideCodesByKindAndAFailedBuildKeepsOnlyTheSequence) {
  ASSERT_TRUE(Route(kStraight, {"a", "b", "c", "d", "e", "f", "g"}));
  const struct {
    uint16_t kind;
    uint16_t type, sideCode;
  } cases[] = {{3, GUD_ARROW_TYPE_TURN, 1}, {4, GUD_ARROW_TYPE_TURN, 0}, {8, GUD_ARROW_TYPE_VIA, 1},
               {6, GUD_ARROW_TYPE_VIA, 2},  {10, GUD_ARROW_TYPE_KIND10, 0}};
  for (const auto& c : cases) {
    Point(0, 4, c.kind, 3);
    EXPECT_EQ(BuildArrow(0), 1u) << c.kind;
    EXPECT_EQ(Arrow(0).itemType, c.type) << c.kind;
    EXPECT_EQ(Arrow(0).sideCode, c.sideCode) << c.kind;
  }
  // The route link after the point is not at the node: the slot is cleared but for its sequence.
  Point(5, 2, 0, 3);
  *GUD_WorkMemory::RouteRingRecord(3) = *GUD_WorkMemory::RouteRingRecord(5);
  EXPECT_EQ(BuildArrow(5), GUD_ERR_ARROW_NO_ROUTE_LINK);
  GUD_ArrowItem cleared = {};
  cleared.sequence = 5;
  EXPECT_EQ(std::memcmp(&Arrow(5), &cleared, sizeof cleared), 0);
  // A turn code without a side.
  Point(6, 4, 0, 7);
  EXPECT_EQ(BuildArrow(6), GUD_ERR_ARROW_NO_SIDE);
}

TEST_F(ItemBuilderTest, TheRoundaboutWalkCountsTheExitsAndGrowsTheBox) {
  ItemServicesDouble makers;
  ASSERT_TRUE(Route(kRoundabout, {"s", "c", "d", "a", "n"}));
  // Ring: 0 s-c, 1 c-d, 2 d-a, 3 a-n. The roundabout point at c, the exit point at a.
  Point(0, 0, 17, 18);
  Point(1, 2, 18, 18).recordsWritten = 3;
  ASSERT_EQ(BuildArrow(0), 1u);
  const GUD_ArrowItem& a = Arrow(0);
  EXPECT_EQ(a.itemType, GUD_ARROW_TYPE_ROUNDABOUT);
  EXPECT_EQ(a.turnCode, 18);
  // Four arms: the entry, e, n (the exit) and w; the exit is the second one the route reaches.
  ASSERT_EQ(a.branchCount, 4);
  EXPECT_EQ(a.exitsPassed, 2);
  int exits = 0, arriving = 0;
  for (int i = 0; i < 4; ++i) {
    exits += (a.branchFlags[i] & GUD_ARROW_BRANCH_ROUTE) != 0;
    arriving += (a.branchFlags[i] & GUD_ARROW_BRANCH_ARRIVING) != 0;
  }
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(arriving, 1);
  EXPECT_TRUE(a.branchFlags[0] & GUD_ARROW_BRANCH_ARRIVING) << "the walk starts with the entry";
  // The branch lengths grow round the ring: c-d, then c-d-a, then the whole way to b.
  EXPECT_EQ(a.branchLengths[0], 0);
  EXPECT_LT(a.branchLengths[1], a.branchLengths[2]);
  EXPECT_LT(a.branchLengths[2], a.branchLengths[3]);
  EXPECT_EQ(a.lengthWalked, GUD_LinkLength(Link("c", "d")) + GUD_LinkLength(Link("d", "a")) +
                                GUD_LinkLength(Link("a", "b")) + GUD_LinkLength(Link("b", "c")));
  // The box spans the ring: from w's column to e's, from c's line to a's.
  ASSERT_EQ(makers.roundabouts.size(), 1u);
  const GUD_CoordBox& box = makers.roundabouts[0].second;
  EXPECT_EQ(box.minLon, NodePosition("b").longitude);
  EXPECT_EQ(box.maxLon, NodePosition("d").longitude);
  EXPECT_EQ(box.minLat, NodePosition("c").latitude);
  EXPECT_EQ(box.maxLat, NodePosition("a").latitude);
  // The point after the roundabout, built by another builder (a later run), gets its item.
  ASSERT_EQ(BuildArrow(1), 1u);
  EXPECT_EQ(Arrow(1).itemType, GUD_ARROW_TYPE_AFTER_ROUNDABOUT);
  EXPECT_EQ(Arrow(1).branchCount, 4);
  EXPECT_EQ(Arrow(1).exitsPassed, 2);
  EXPECT_EQ(Arrow(1).sequence, 1);
}

TEST_F(ItemBuilderTest, TheRoundaboutFigureTakesTheRouteBranchStraightThrough) {
  ItemServicesDouble makers;
  ASSERT_TRUE(Route(kRoundabout, {"s", "c", "d", "a", "n"}));
  Point(0, 0, 17, 18);
  Point(1, 2, 18, 18).recordsWritten = 3;
  ASSERT_EQ(BuildArrow(0), 1u);
  ASSERT_EQ(makers.roundabouts.size(), 1u);
  GUD_ArrowItem& a = Arrow(0);
  GUD_GP_BranchFigureItem figure;
  // In from the south, out to the north: the route angle is straight on.
  ASSERT_EQ(figure.MakeFigure(&a, 0, makers.roundabouts[0].second), 1u);
  int route = -1;
  for (int i = 0; i < a.branchCount; ++i) {
    if (a.branchFlags[i] & GUD_ARROW_BRANCH_ROUTE) route = i;
  }
  ASSERT_GE(route, 0);
  EXPECT_NEAR(a.branchAngles[route], 0, 300);
  // Branches before the route branch lie below its angle, those after it above.
  for (int i = 1; i < a.branchCount; ++i) {
    if (i < route) {
      EXPECT_LT(a.branchAngles[i], a.branchAngles[route]) << i;
    } else if (i > route) {
      EXPECT_GT(a.branchAngles[i], a.branchAngles[route]) << i;
    }
  }
  // Without a route branch the figure is refused.
  for (int i = 0; i < a.branchCount; ++i) a.branchFlags[i] &= static_cast<uint16_t>(~GUD_ARROW_BRANCH_ROUTE);
  EXPECT_EQ(figure.MakeFigure(&a, 0, makers.roundabouts[0].second), GUD_ERR_FIGURE_NO_ROUTE_BRANCH);
}

TEST_F(ItemBuilderTest, ABrokenRingEndsWithoutContinuationAndClearsTheKeptItem) {
  // The ring is missing its link from a to b: the walk finds the exit at a but cannot go on.
  std::string map = kRoundabout;
  map.replace(map.find("road general oneway roundabout : a b\n"), 37, "");
  ASSERT_TRUE(Route(map.c_str(), {"s", "c", "d", "a", "n"}));
  save.record[0] = 7;
  Point(0, 0, 17, 18);
  Point(1, 2, 18, 18).recordsWritten = 3;
  EXPECT_EQ(BuildArrow(0), GUD_ERR_ARROW_NO_CONTINUATION);
  GUD_ArrowItem cleared = {};
  EXPECT_EQ(std::memcmp(&Arrow(0), &cleared, sizeof cleared), 0);
  EXPECT_EQ(save.record[0], 0);
}

// A ring of n links round a circle, entered at its southernmost node c from s below it.
std::string RingMap(int n) {
  std::string text = "node s 139.0400 35.0250\n";
  const double kPi = 3.14159265358979;
  for (int i = 0; i < n; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / n;
    char line[96];
    std::snprintf(line, sizeof line, "node %s %.6f %.6f\n", i == 0 ? "c" : ("r" + std::to_string(i)).c_str(),
                  139.0400 + 0.004 * std::cos(a), 35.0300 + 0.004 * std::sin(a));
    text += line;
  }
  text += "road general : s c\n";
  std::string half1 = "road general roundabout :", half2 = "road general roundabout :";
  for (int i = 0; i <= n / 2; ++i) half1 += i == 0 ? " c" : " r" + std::to_string(i);
  for (int i = n / 2; i <= n; ++i) half2 += i == n ? " c" : " r" + std::to_string(i);
  return text + half1 + "\n" + half2 + "\n";
}

// Malformed data cannot keep the walk going: a ring of 70 links (a 4-arm roundabout comes back in
// five steps, above) has not come back to its entry when its 64 steps are used up.
TEST_F(ItemBuilderTest, TheWalkRoundARingEndsAfter64Steps) {
  ASSERT_TRUE(Route(RingMap(70).c_str(), {"s", "c", "r1", "r2"}));
  Point(0, 0, 17, 18);
  Point(1, 0, 18, 18).recordsWritten = 0;  // an exit the walk never meets
  EXPECT_EQ(BuildArrow(0), GUD_ERR_ARROW_NO_CONTINUATION);
}

TEST_F(ItemBuilderTest, TheSearchKeepsTheRoundaboutItemAcrossRunsUntilItsClear) {
  GUD_GP_SearchGuidePoint search;
  search.Init();
  GUD_GP_RoundaboutSave* kept = const_cast<GUD_GP_RoundaboutSave*>(&search.RoundaboutSave());
  kept->record[3] = 9;
  kept->head[1] = 4;
  search.Clear();
  EXPECT_EQ(kept->record[3], 0);
  EXPECT_EQ(kept->head[1], 0);
}

// --- Crossing items ---

TEST_F(ItemBuilderTest, ACrossingItemTakesItsFlagBitsFromTheMakers) {
  ASSERT_TRUE(Route(kStraight, {"a", "b", "c", "d", "e", "f", "g"}));
  const struct Case {
    const char* name;
    uint16_t records;
    uint16_t kind;
    void (*script)(ItemServicesDouble&);
    uint16_t flags;
  } cases[] = {
      {"nothing recorded", 0, 0, [](ItemServicesDouble&) {}, 0},
      {"lanes, first part", GUD_NODE_LANES, 0, [](ItemServicesDouble&) {}, GUD_CROSSING_LANE_A},
      {"lanes, both parts", GUD_NODE_LANES, 0, [](ItemServicesDouble& d) { d.lanes.second = 2; },
       GUD_CROSSING_LANE_A | GUD_CROSSING_LANE_B},
      {"lanes fail", GUD_NODE_LANES, 0, [](ItemServicesDouble& d) { d.lanes.ok = false; }, 0},
      {"signs", GUD_NODE_SIGNS, 0, [](ItemServicesDouble& d) { d.signboard.second = 5; },
       GUD_CROSSING_SIGN_A | GUD_CROSSING_SIGN_B},
      {"signs on a kind with bit 8 also fill the lanes", GUD_NODE_SIGNS, 0x100,
       [](ItemServicesDouble&) {}, GUD_CROSSING_SIGN_A | GUD_CROSSING_LANE_A},
      {"name", GUD_NODE_NAME, 0, [](ItemServicesDouble&) {}, GUD_CROSSING_NAME},
      {"extra lanes", GUD_NODE_EXTRA_LANES, 0, [](ItemServicesDouble&) {}, GUD_CROSSING_EXTRA_LANE},
      {"direction signs with their extra", GUD_NODE_DIRECTION_SIGNS, 0,
       [](ItemServicesDouble& d) { d.directionSigns.second = 1; },
       GUD_CROSSING_DIRECTION_SIGN | GUD_CROSSING_DIRECTION_EXTRA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemServicesDouble makers;
    makers.recordFlags = c.records;
    c.script(makers);
    GUD_GuideInfoEntry& e = Point(2, 4, c.kind, 3);
    GUD_GP_GuideItemData data;
    data.Bind(77, &e);
    EXPECT_EQ(data.Build(), 0u);
    EXPECT_EQ(Crossing(2).flagWord, c.flags | GUD_CROSSING_BASIC);
  }
}

TEST_F(ItemBuilderTest, ACrossingItemsBasicDataAndItsOrderOfMakers) {
  ASSERT_TRUE(Route(kStraight, {"a", "b", "c", "d", "e", "f", "g"}));
  ItemServicesDouble makers;
  makers.recordFlags = GUD_NODE_LANES | GUD_NODE_SIGNS | GUD_NODE_NAME | GUD_NODE_EXTRA_LANES |
                       GUD_NODE_DIRECTION_SIGNS;
  makers.forkCodes[0] = 3;  // left
  makers.forkCodes[1] = 1;  // middle
  GUD_GuideInfoEntry& e = Point(3, 4, 2, 3);
  e.laneCount = 4;
  e.laneValue2 = 0x55;
  e.holdFlag = 1;
  e.forkCode = 512;
  GUD_GP_GuideItemData data;
  data.Bind(0xFFFF, &e);  // the route change counter can reach 0xFFFF: still a route id
  ASSERT_EQ(data.Build(), 0u);
  EXPECT_EQ(makers.calls, (std::vector<std::string>{"node", "lanes", "signboard", "name", "extra lanes",
                                                    "direction signs", "fork list", "link reference",
                                                    "item helper"}));
  const GUD_CrossingItem& item = Crossing(3);
  EXPECT_EQ(item.routeId, 0xFFFFu);
  EXPECT_EQ(item.itemId, 0x30011u);
  EXPECT_EQ(item.turnKind, e.turnKind);
  EXPECT_EQ(item.guidePointKind, 2);
  EXPECT_EQ(item.holdFlag, 1);
  EXPECT_EQ(item.linkKind, GUD_LinkKindOf(GUD_WorkMemory::RouteRingRecord(4)->item));
  EXPECT_EQ(item.nameRouteId, 0xFFFFu);
  EXPECT_EQ(item.nameSequence, 3u);
  EXPECT_EQ(item.laneCountTimes10, 40u);
  EXPECT_EQ(item.laneValue3, 0x55u);
  EXPECT_EQ(item.laneMaskCount, 3);
  EXPECT_EQ(item.laneMask, 0x5);  // bits 15 and 13 of the second word, reversed
  int32_t lon = 0, lat = 0;
  KWI_ParcelToLonLat(e.parcel.latWord, e.parcel.lonWord, e.position, 0, &lon, &lat);
  EXPECT_EQ(item.longitude, lon);
  EXPECT_EQ(item.latitude, lat);
  EXPECT_EQ(e.forkCode, 514) << "left and middle narrow the fork";
  EXPECT_EQ(item.doubleFlag, 0);
}

TEST_F(ItemBuilderTest, UnboundViaPointsFailingMakersAndTheDoubleMark) {
  ASSERT_TRUE(Route(kStraight, {"a", "b", "c", "d", "e", "f", "g"}));
  ErrorCapture errors;
  ItemServicesDouble makers;
  makers.recordFlags = GUD_NODE_NAME;
  GUD_GuideInfoEntry& e = Point(4, 4, 0, 3);
  {
    GUD_GP_GuideItemData unbound;
    EXPECT_EQ(unbound.Build(), GUD_ERR_ITEM_UNBOUND);
  }
  // A via point: basic data only, no maker asked.
  e.linkWord = 0xFFFF;
  GUD_GP_GuideItemData via;
  via.Bind(5, &e);
  EXPECT_EQ(via.Build(), 0u);
  EXPECT_EQ(Crossing(4).flagWord, GUD_CROSSING_BASIC);
  EXPECT_EQ(makers.calls, (std::vector<std::string>{"item helper"}));
  // A failed name leaves no name behind; the link reference's status is the build's, reported.
  e.linkWord = 1;
  makers.name.ok = false;
  makers.linkRefStatus = 0xF00B0A10u;
  GUD_GP_GuideItemData failing;
  failing.Bind(5, &e);
  EXPECT_EQ(failing.Build(), 0xF00B0A10u);
  EXPECT_EQ(Crossing(4).name[0], 0);
  EXPECT_EQ(Crossing(4).flagWord, GUD_CROSSING_BASIC);
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{0xF00B0A10u}));
  // Two links with bit 4 and the helper's marker: heard as one.
  GUD_WorkMemory::RouteRingRecord(4)->item.linkAttr |= 0x10;
  GUD_WorkMemory::RouteRingRecord(5)->item.linkAttr |= 0x10;
  makers.linkRefStatus = 0;
  makers.marker = 1;
  GUD_GP_GuideItemData twice;
  twice.Bind(5, &e);
  twice.Build();
  EXPECT_EQ(Crossing(4).doubleFlag, 1);
  e.guidePointKind = 0x100;
  twice.Build();
  EXPECT_EQ(Crossing(4).doubleFlag, 0) << "not for kinds with bit 8";
}

}  // namespace

// Guide-point creation: the record filled from the written guidance data of a route's link, the
// carried point offset, the merge test and side-link marks, the link name decoding with its cache,
// and the crossing detectors' distance test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_item_data.h"
#include "guidance/gud_item_makers.h"
#include "guidance/gud_item_pictures.h"
#include "guidance/gud_item_point.h"
#include "guidance/gud_lane_item.h"
#include "guidance/gud_link.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_point_create.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidance/gud_event.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_publish.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/tests/support/gdm_test_support.h"

namespace {

// 30 m per character; the guidance data lie on the way b-c through c.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
        o
        |
        n
        |
a---b---c---d---e
end
road general : a b c d e
road general name="北通り" : o n c
roadname b c name="中央通り"
picture b c n metres=300 highway
illustfile JCT01.DAT
sign b c d="東京" n="北町"
offset b c kind=3 metres=150
hwyfacility b c n kind=JCT side=exit suffix name="東"
)";

// The lane item: answers as told and records its side-lane calls.
class LaneMakerDouble : public GUD_PC_LaneMaker {
 public:
  LaneMakerDouble() { GUD_PC_SetLaneMaker(this); }
  ~LaneMakerDouble() override { GUD_PC_SetLaneMaker(nullptr); }
  int32_t MakeLaneInfo(uint8_t laneInfo[20], const GUD_LinkRecord&, const KWI_BlockView&, const GUD_GP_LinkExtEntry&,
                       uint32_t mode, uint32_t index) override {
    calls.push_back({mode, index});
    if (answer == 1) laneInfo[0] = 3;
    return answer;
  }
  void MarkSideLanes(uint32_t, const GUD_LinkRecord&, const GUD_BranchTable&, GUD_AdviserEntry* record,
                     uint32_t index) override {
    sideLanes.push_back(index);
    record->laneInfo[1] = 0x40;
  }
  int32_t CheckTurnLanes(const KWI_BlockView&, const GUD_GP_LinkExtEntry&, const GUD_LinkRecord*, uint32_t, uint16_t*,
                         uint16_t*) override {
    return 0;
  }
  int32_t answer = 1;
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  std::vector<uint32_t> sideLanes;
};

GUD_BranchTable ThreeWay() {
  GUD_BranchTable t = {};
  t.count = 3;
  t.comeFrom = 0;
  t.chosen = 1;
  t.angle[0] = GUD_NO_ANGLE;
  return t;
}

std::u16string Text(const uint16_t* s) {
  std::u16string out;
  while (*s != 0) out.push_back(static_cast<char16_t>(*s++));
  return out;
}

class PointCreateTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    GUD_GP_LinkNameCache::Instance().Clear();
  }
  GUD_LinkRecord& Ring(uint32_t i) { return *GUD_WorkMemory::RouteRingRecord(i); }
};

TEST_F(PointCreateTest, TheRouteAheadPassFillsTheGuidePointRecordsOfTheRouteInOrder) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(FillRing());
  // Guidance start has installed creation as the passes' recorder.
  ASSERT_TRUE(GUD_HasGuidePointMakerFactory());
  Ring(1).item.head.end.flags |= GUD_END_FACILITY;  // a facility at c, which the map text does not write
  EXPECT_EQ(RouteAheadPass("a", "b", 4), GUD_PASS_NOTHING_NEW);
  ASSERT_EQ(GUD_State().ring32Window & 0xFFFF, 4u);

  // One record per link, at the node where it is left, tagged with the link's route index; the
  // guidance data of b-c (signboard, and with the facility road name and sequence) land in its
  // record only.
  const char* const nodes[] = {"b", "c", "d", "e"};
  for (uint16_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(nodes[i]);
    const GUD_AdviserEntry& record = *GUD_WorkMemory::AdviserEntry(i);
    const GEO_Pair at = NodePosition(nodes[i]);
    EXPECT_EQ(record.longitude, at.longitude);
    EXPECT_EQ(record.latitude, at.latitude);
    EXPECT_EQ(record.tag, i);
    EXPECT_EQ(record.linkLength, GUD_LinkLength(Ring(i).item));
    EXPECT_EQ((record.flags & GUD_PF_SIGNS) != 0, i == 1);
    EXPECT_EQ((record.flags & GUD_PF_ROAD_NAME) != 0, i == 1);
    EXPECT_EQ((record.flags & GUD_PF_SEQUENCE) != 0, i == 1);
  }
  EXPECT_EQ(Text(GUD_WorkMemory::AdviserEntry(1)->roadName), u"中央通り");
}

TEST_F(PointCreateTest, MakeFillsTheRecordFromTheLinksGuidanceData) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "n", "o"}));
  ASSERT_TRUE(FillRing());
  LaneMakerDouble lanes;
  ErrorCapture errors;
  // A facility at c (the point entry's facility bit, which the map text does not write).
  GUD_LinkRecord link = Ring(1);
  link.item.head.end.flags |= GUD_END_FACILITY;
  GUD_AdviserEntry* record = GUD_WorkMemory::AdviserEntry(5);
  std::memset(record, 0xA5, sizeof *record);  // whatever lay there before
  GUD_BranchTable cross = ThreeWay();
  cross.restriction[2] = 1;  // the side link carries the extra mark
  GUD_PC_MakeGuidePoint maker;
  maker.Make(1, link, 5, 77, 1, cross);

  EXPECT_EQ(record->flags, GUD_PF_SEQUENCE | GUD_PF_ROAD_NAME | GUD_PF_LANES | GUD_PF_SIGNS | GUD_PF_SIDE_LINK |
                               GUD_PF_ILLUSTRATION);
  EXPECT_EQ(record->linkLength, GUD_LinkLength(link.item));
  EXPECT_EQ(record->tag, 77);
  EXPECT_EQ(record->sequence, 0);
  const GEO_Pair c = NodePosition("c");
  EXPECT_EQ(record->longitude, c.longitude);
  EXPECT_EQ(record->latitude, c.latitude);
  EXPECT_EQ(Text(record->roadName), u"中央通り");
  EXPECT_EQ(lanes.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
  EXPECT_EQ(lanes.sideLanes, std::vector<uint32_t>{1});  // the route ring index of the link
  EXPECT_EQ(record->laneInfo[0], 3);
  const auto* signs = reinterpret_cast<const GUD_SignRecord*>(record->signs);
  EXPECT_EQ(signs->panelCount, 2);
  EXPECT_EQ(signs->routePanel, 2);  // the way on to n
  GUD_PictureSlot slots[2];
  std::memcpy(slots, record->laneBlocks, sizeof slots);
  EXPECT_EQ(std::u16string(slots[0].path), u"\\00\\MAP\\JCT01.DAT");
  EXPECT_GT(slots[0].size, 0u);
  // Cleared first: nothing of what lay there survives where creation writes nothing.
  EXPECT_EQ(record->extraMarkWord, 0);
  EXPECT_EQ(record->reserved[0], 0);
  EXPECT_EQ(record->linkNameState, GUD_NAME_NONE);  // the map data carry no name data
  EXPECT_EQ(record->mergeSide, 0);
  // The 150 m offset lies beyond c: this record has none, the next guide point gets 150 - its length.
  EXPECT_EQ(record->pointOffset, 0);
  int16_t pending = 0;
  ASSERT_TRUE(maker.PendingOffset(&pending));
  EXPECT_EQ(pending, 150);
  const GUD_LinkRecord next = Ring(3);
  maker.Make(1, next, 6, 0, 3, ThreeWay());
  const GUD_AdviserEntry* after = GUD_WorkMemory::AdviserEntry(6);
  EXPECT_EQ(after->flags, GUD_PF_POINT_OFFSET);
  EXPECT_EQ(after->pointOffset, 150 - static_cast<int32_t>(GUD_LinkLength(next.item)));
  EXPECT_FALSE(maker.PendingOffset(&pending));
  // The sequence counts on at the next facility; Reset starts again.
  maker.Make(1, link, 7, 0, 1, ThreeWay());
  EXPECT_EQ(GUD_WorkMemory::AdviserEntry(7)->sequence, 1);
  maker.Reset();
  maker.Make(1, link, 7, 0, 1, ThreeWay());
  EXPECT_EQ(GUD_WorkMemory::AdviserEntry(7)->sequence, 0);
  EXPECT_TRUE(errors.Codes().empty());
}

TEST_F(PointCreateTest, ASignboardWithoutTheRoutesPanelIsReportedWithTheLinkId) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "n", "o"}));
  ASSERT_TRUE(FillRing());
  ErrorCapture errors;
  // The route leaves c on a layer no panel's way on lies on.
  Ring(2).item.ringClosed = 3;
  GUD_PC_MakeGuidePoint maker;
  maker.Make(1, Ring(1), 2, 0, 1, ThreeWay());
  const GUD_AdviserEntry* record = GUD_WorkMemory::AdviserEntry(2);
  EXPECT_EQ(record->flags & GUD_PF_SIGNS, 0);
  const uint8_t zero[sizeof record->signs] = {};
  EXPECT_EQ(std::memcmp(record->signs, zero, sizeof zero), 0);
  ASSERT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_SIGN_NO_ROUTE});
  EXPECT_EQ(errors.errors[0].option, Ring(1).item.head.linkId);
}

TEST_F(PointCreateTest, TheLinkNameIsReadFromTheParcelsNameDataThenFromTheCache) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "n", "o"}));
  ASSERT_TRUE(FillRing());
  GUD_PC_MakeGuidePoint maker;
  struct Step {
    const char* what;
    uint32_t ring;
    uint16_t state;
    std::u16string name;
  };
  const Step steps[] = {
      {"the side road's name from the map", 2, GUD_NAME_FROM_MAP, u"北通り"},
      {"its next link has the same name record", 3, GUD_NAME_FROM_MAP, u"北通り"},
      {"the same link again: from the cache", 3, GUD_NAME_FROM_CACHE, u"北通り"},
      {"a road without a name", 1, GUD_NAME_NONE, u""},
      {"the cache was emptied", 3, GUD_NAME_FROM_MAP, u"北通り"},
  };
  for (const Step& step : steps) {
    maker.Make(1, Ring(step.ring), 9, 0, step.ring, ThreeWay());
    const GUD_AdviserEntry* record = GUD_WorkMemory::AdviserEntry(9);
    EXPECT_EQ(record->linkNameState, step.state) << step.what;
    EXPECT_EQ(Text(record->linkName), step.name) << step.what;
  }
}

TEST_F(PointCreateTest, TheCrossingItemOfTheGuidePointCarriesTheWrittenGuidance) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "n", "o"}));
  ASSERT_TRUE(FillRing());
  GUD_GP_ItemMakers makers;
  GUD_SetItemServices(&makers);
  struct Row {
    const char* what;
    uint16_t kind;
    std::u16string slot0;
    std::u16string laneBoard;
  };
  const Row rows[] = {
      {"an ordinary guide point: the road name", 2, u"中央通り", u""},
      {"a highway guide point: the exit's facility name, also on the lane board", 0x110, u"東JCT", u"東JCT"},
  };
  for (const Row& row : rows) {
    GUD_GuideInfoEntry& e = *GUD_WorkMemory::GuideInfoEntry(2);
    e = {};
    e.sequence = 2;
    e.ringIndex = 1;
    e.recordsWritten = 2;
    e.guidePointKind = row.kind;
    e.turnKind = GUD_TURN_GUIDE_POINT | 18;
    e.parcel = Ring(1).item.head.parcel;
    e.position = GUD_LinkArrivalPoint(Ring(1));
    e.linkWord = 1;
    GUD_GP_GuideItemData data;
    data.Bind(5, &e);
    ASSERT_EQ(data.Build(), 0u) << row.what;
    const GUD_CrossingItem& item = *GUD_WorkMemory::CrossingItem(2);
    EXPECT_TRUE(item.flagWord & GUD_CROSSING_SIGN_A) << row.what;
    EXPECT_TRUE(item.flagWord & GUD_CROSSING_NAME) << row.what;
    // The way's picture is a highway picture, which is no junction illustration.
    EXPECT_FALSE(item.flagWord & GUD_CROSSING_DIRECTION_SIGN) << row.what;
    const auto* signs = reinterpret_cast<const GUD_SignRecord*>(&item.signs.part[0]);
    EXPECT_EQ(signs->panelCount, 2) << row.what;
    EXPECT_EQ(signs->routePanel, 2) << row.what;
    char16_t name[GUD_NAME_CHARS + 1] = {};
    std::memcpy(name, item.name, 2 * GUD_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), row.slot0) << row.what;
    uint16_t shown = 0;
    std::memcpy(&shown, item.name + 160, 2);
    EXPECT_EQ(shown, 1) << row.what;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, &item.lanes.part[1], 2 * GUD_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), row.laneBoard) << row.what;
    GUD_GP_PointRecord point;
    std::memcpy(&point, item.point, sizeof point);
    EXPECT_EQ(point.longitude, NodePosition("c").longitude) << row.what;
    EXPECT_EQ(point.nextRingIndex, 2u) << row.what;
  }
  GUD_SetItemServices(nullptr);
}

// The sample's motorway through its exits at n197 and n367 (RouteFixture::SampleMotorwayWindow),
// with the real guide-point search, the route-ahead pass calling creation, the guide item data of
// the first guide point, and the data manager that shows it after event 13.
class SampleMotorwayTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    GUD_GP_LinkNameCache::Instance().Clear();
    MapText cut;
    ASSERT_TRUE(SampleMotorwayWindow(&cut));
    ASSERT_TRUE(LoadMap(cut));
    ASSERT_TRUE(MakeRoute({"n382", "n197", "n367", "n383", "n1027"}));
  }
  GUD_LinkRecord& Ring(uint32_t i) { return *GUD_WorkMemory::RouteRingRecord(i); }
};

// The route-ahead pass over the route: one record per link where it is left, with the motorway's
// name from the parcel's link names on each, the signboards of both exits with the motorway's panel
// as the route panel, each exit's point offset 100 m on carried to the next record, and each exit's
// lane record. Neither exit's picture (each shows its exit ramp) is the route's. The lanes, checked
// by hand against the map text (lines 4280 and 4290: three lanes, the left two on along the
// motorway at 2 and 352 degrees, the right one to the ramp, given its own sector at 34 degrees):
// straight on (arrow code 3) on the route's lanes 0 and 1, bearing right (code 4) on lane 2.
TEST_F(SampleMotorwayTest, GuidePointRecordsCarryTheMotorwaysNameAndTheExitsGuidance) {
  ASSERT_TRUE(FillRing());
  ASSERT_TRUE(GUD_HasGuidePointMakerFactory());
  ErrorCapture errors;
  EXPECT_EQ(RouteAheadPass("n382", "n197", 4), GUD_PASS_NOTHING_NEW);
  ASSERT_EQ(GUD_State().ring32Window & 0xFFFF, 4u);
  EXPECT_TRUE(errors.Codes().empty());
  const std::u16string motorway = StoredMapText("La Provençale");
  struct Row {
    const char* node;
    uint16_t flags;
    int16_t offset;         // the offset of the exit before, less this link's length
    std::u16string route;   // the route panel's name
    uint16_t nameState;
    bool lanes;             // the exit's lane record
  };
  const int16_t first = static_cast<int16_t>(100 - GUD_LinkLength(Ring(1).item));
  const int16_t second = static_cast<int16_t>(100 - GUD_LinkLength(Ring(2).item));
  const Row rows[] = {
      {"n197", GUD_PF_SIGNS | GUD_PF_LANES, 0, u"Ａ８", GUD_NAME_FROM_MAP, true},
      {"n367", GUD_PF_SIGNS | GUD_PF_POINT_OFFSET | GUD_PF_LANES, first, u"Ａ８", GUD_NAME_FROM_MAP, true},
      {"n383", GUD_PF_POINT_OFFSET, second, u"", GUD_NAME_FROM_MAP, false},
      {"n1027", 0, 0, u"", GUD_NAME_FROM_MAP, false},  // the motorway's next way, named alike
  };
  const uint8_t exitLanes[GUD_LANES] = {3 | GUD_LANE_ROUTE, 3 | GUD_LANE_ROUTE, 4};
  for (uint16_t i = 0; i < 4; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.node);
    const GUD_AdviserEntry& record = *GUD_WorkMemory::AdviserEntry(i);
    EXPECT_EQ(record.longitude, NodePosition(row.node).longitude);
    EXPECT_EQ(record.flags, row.flags);
    EXPECT_EQ(record.pointOffset, row.offset);
    EXPECT_EQ(Text(record.linkName), motorway);
    EXPECT_EQ(record.linkNameState, row.nameState);
    if (row.lanes) {
      GUD_LaneRecord lanes;
      std::memcpy(&lanes, record.laneInfo, sizeof lanes);
      EXPECT_EQ(lanes.laneCount, 3);
      for (size_t l = 0; l < GUD_LANES; ++l) EXPECT_EQ(lanes.lanes[l], exitLanes[l]) << "lane " << l;
    }
    if (!row.route.empty()) {
      GUD_SignRecord signs;
      std::memcpy(&signs, record.signs, sizeof signs);
      ASSERT_EQ(signs.panelCount, 2);
      ASSERT_GE(signs.routePanel, 1);
      EXPECT_EQ(std::u16string(signs.panels[signs.routePanel - 1].name), row.route);
    }
  }
}

// The route adviser names the road being driven from the first look-ahead record's road-name block,
// which creation fills from the link's name. The motorway's value A holds a number below 65535 (8,
// of the A8), but the motorway is no national road: without its name the road is not named at all,
// never "国道8号線".
TEST_F(SampleMotorwayTest, TheAdviserNamesTheMotorwayByItsLinkNameAndNeverAsANationalRoad) {
  ASSERT_TRUE(FillRing());
  EXPECT_EQ(RouteAheadPass("n382", "n197", 4), GUD_PASS_NOTHING_NEW);
  const uint32_t firstIndex = GUD_State().ring32Window >> 16;
  const GUD_LinkRecord& first = *GUD_WorkMemory::Ring32Record(firstIndex);
  ASSERT_EQ(first.item.head.linkId, Link("n382", "n197").head.linkId);
  EXPECT_EQ(first.item.head.attrA, 8);
  EXPECT_NE(GUD_RoadClassOf(first.item), 2);
  GUD_GM_RouteAdviser* adviser = Task()->GetOwnRouteAdviser();
  ASSERT_NE(adviser, nullptr);
  GUD_State().routeMatchState = 1;
  adviser->SetLatch(1);  // no road-mode decisions: the look-ahead stays as the pass left it
  GUD_PositionRecord p;
  PositionScript script(600);
  script.On(first.item, 100, 0, &p);
  adviser->Evaluate(p);
  const GDM_RoadName& sent = Harness().Gdm().lastRoadName;
  EXPECT_EQ(sent.code, GUD_ROAD_NAME_KIND);
  EXPECT_EQ(std::u16string(sent.text), StoredMapText("La Provençale"));

  GUD_AdviserEntry& entry = *GUD_WorkMemory::AdviserEntry(firstIndex);
  entry.linkNameState = GUD_NAME_NONE;
  GUD_SetRoadNameBlock(&entry);
  Harness().clock.Advance(3000);
  adviser->Evaluate(p);
  EXPECT_EQ(adviser->LastRoadName().kind, 0);
  EXPECT_EQ(sent.code, 0u);
  EXPECT_EQ(std::u16string(sent.text), u"");
}

// The search's first guide point (n197), its crossing item made by the real item makers, and the
// data manager that shows it after event 13: the exit's facility name (a highway guide point names
// the exit), the signboard with the motorway's panel as the route's, and the exit's lane strip.
TEST_F(SampleMotorwayTest, TheDataManagerShowsTheFirstGuidePointWithItsExitAndSignboard) {
  GUD_GP_SearchGuidePoint search;
  ASSERT_TRUE(SearchToEnd(&search));
  ASSERT_GE(search.Sequence(), 1u);
  const GUD_GuideInfoEntry& entry = *GUD_WorkMemory::GuideInfoEntry(0);
  ASSERT_EQ(GUD_WorkMemory::RouteRingRecord(entry.ringIndex)->item.head.linkId, Link("n382", "n197").head.linkId);
  GUD_GP_ItemMakers makers;
  GUD_SetItemServices(&makers);
  GUD_GP_GuideItemData data;
  data.Bind(5, &entry);
  ASSERT_EQ(data.Build(), 0u);
  GUD_SetItemServices(nullptr);
  const GUD_CrossingItem& item = *GUD_WorkMemory::CrossingItem(entry.sequence);
  EXPECT_TRUE(item.flagWord & GUD_CROSSING_SIGN_A);
  EXPECT_TRUE(item.flagWord & GUD_CROSSING_NAME);
  EXPECT_FALSE(item.flagWord & GUD_CROSSING_DIRECTION_SIGN);  // the picture shows the exit ramp

  GdmHarness gdmHarness;
  GDM_Proxy* gdm = gdmHarness.Started();
  ASSERT_NE(gdm, nullptr);
  gdm->SetPointListEnabled(1);
  GUD_GM_SetGuidePointCount(1);
  GUD_GM_SetGuidePoint(0, item, entry.sequence);
  GUD_GM_QueueEvent(GUD_EV_GUIDE_POINT_CHG);
  GUD_Event event = {};
  ASSERT_TRUE(GUD_PopEvent(&event));
  ASSERT_EQ(event.id, GUD_EV_GUIDE_POINT_CHG);
  gdm->AckGuidePointChange();
  GDM_GuidePointDisplay display;
  ASSERT_EQ(gdm->GetGuidePointDisplay(entry.sequence, &display), 0u);
  EXPECT_EQ(std::u16string(display.name), u"MonacoIC");
  // The signboard as the item holds it: two panels, the motorway's the route's.
  EXPECT_EQ(std::memcmp(&display.signs, &item.signs.part[0], sizeof display.signs), 0);
  GUD_SignRecord signs;
  std::memcpy(&signs, &display.signs, sizeof signs);
  ASSERT_EQ(signs.panelCount, 2);
  ASSERT_EQ(signs.routePanel, 2);
  EXPECT_EQ(std::u16string(signs.panels[0].name), u"Ｍｏｎａｃｏ");
  EXPECT_EQ(std::u16string(signs.panels[1].name), u"Ａ８");
  // The lane strip (map text line 4280): three lanes, the left two straight on (arrow code 3) and
  // the route's, the right one bearing right (code 4) to the exit ramp. With no distance to the point
  // yet, every route lane is lit.
  EXPECT_EQ(display.lanes.count, 3);
  const uint8_t lit = 3 | GDM_LANE_ROUTE | GDM_LANE_HIGHLIGHT;
  const uint8_t strip[16] = {lit, lit, 4};
  for (size_t l = 0; l < 16; ++l) EXPECT_EQ(display.lanes.lanes[l], strip[l]) << "lane " << l;
  GUD_ClearEvents();
}

TEST(PointCreate, TheMergeTestAsksForThreeHighwayLinksAndASideRamp) {
  GuidanceHarness harness;
  struct Row {
    const char* what;
    uint16_t inKind, outKind, thirdKind;
    uint8_t thirdDirection;  // with a one-way regulation: 1 leads into the node
    int16_t thirdAngle, outAngle;
    bool allHighway;
    int32_t answer;
    uint16_t side;
  };
  const Row rows[] = {
      {"a ramp joins from the right", 1, 2, 3, 1, 30000, 0, true, 1, 1},
      {"a ramp joins from the left", 1, 2, 5, 1, -30000, 0, true, 1, 2},
      {"a ramp too close to the main road", 1, 2, 7, 1, 20000, 0, true, 0, 0},
      {"a ramp that leaves the node", 1, 2, 3, 0, 30000, 0, true, 0, 0},
      {"from a ramp onto the main road", 3, 1, 2, 1, 0, 8191, true, 1, 0},
      {"from a ramp, bending too much", 3, 1, 2, 1, 0, 8192, true, 0, 0},
      {"one link off the highway", 1, 2, 3, 1, 30000, 0, false, 0, 0},
      {"leaving onto a ramp", 1, 3, 3, 1, 30000, 0, true, 0, 0},
  };
  for (const Row& row : rows) {
    GUD_BranchTable t = ThreeWay();
    t.roadClass[0] = row.inKind;
    t.roadClass[1] = row.outKind;
    t.roadClass[2] = row.thirdKind;
    t.p0Word[2] = 0x2000;  // one way
    t.direction[2] = row.thirdDirection;
    t.angle[2] = row.thirdAngle;
    t.angle[1] = row.outAngle;
    for (int i = 0; i < 3; ++i) t.kindWord[i] = (row.allHighway || i != 2) ? 0x100 : 0;
    GUD_AdviserEntry record = {};
    GUD_PC_MakeGuidePoint maker;
    EXPECT_EQ(maker.IsHighwayMerge(t, &record), row.answer) << row.what;
    EXPECT_EQ(record.mergeSide, row.side) << row.what;
  }
  GUD_BranchTable four = ThreeWay();
  four.count = 4;
  GUD_AdviserEntry record = {};
  EXPECT_EQ(GUD_PC_MakeGuidePoint().IsHighwayMerge(four, &record), 0);
}

// A name record: header byte 3 and word 3, the text length word at word h + 3, the marker at byte 3
// of the text area, the text bytes from 4 bytes after the length word with each unit's bytes swapped.
std::vector<uint8_t> NameRecord(uint8_t byte3, uint16_t word3, uint32_t h, uint16_t lengthWord, uint8_t marker,
                                const std::string& text) {
  const size_t at = 2 * (h + 3);
  std::vector<uint8_t> b(at + 4 + text.size() + (text.size() & 1) + 2, 0);
  b[3] = byte3;
  b[6] = static_cast<uint8_t>(word3);
  b[7] = static_cast<uint8_t>(word3 >> 8);
  b[at] = static_cast<uint8_t>(lengthWord);
  b[at + 1] = static_cast<uint8_t>(lengthWord >> 8);
  b[at + 3] = marker;
  for (size_t i = 0; i < text.size(); ++i) b[at + 4 + (i ^ 1)] = static_cast<uint8_t>(text[i]);
  return b;
}

TEST(LinkName, TheDecoderFindsTheTextByItsHeaderAndCutsItAsTold) {
  const std::string road = "\x8D\x91\x93\xB9" "1\x8D\x86";  // 国道1号 in Shift-JIS
  struct Row {
    const char* what;
    uint8_t byte3;
    uint16_t word3;
    uint32_t h;
    uint16_t lengthWord;
    uint8_t marker;
    std::string text;
    uint32_t maxChars;
    int32_t answer;
    std::u16string name;
  };
  const Row rows[] = {
      {"header of 3 words, cut at the comma", 0x00, 0, 3, 10, '1', "ABC,DEF", 80, 1, u"ABC"},
      {"0x400: the low bits of word 3 plus 2", 0x04, 0x13, 5, 10, '1', "EAST", 80, 1, u"EAST"},
      {"0x200: 4 words", 0x02, 0, 4, 10, '1', "WEST", 80, 1, u"WEST"},
      {"0x500: 4 words", 0x05, 0, 4, 10, '1', "WEST", 80, 1, u"WEST"},
      {"0x600: 4 words", 0x16, 0, 4, 10, '1', "WEST", 80, 1, u"WEST"},
      {"0x700: 3 words", 0x07, 0, 3, 10, '1', "NORTH", 80, 1, u"NORTH"},
      {"the length word's top bit is no length", 0x00, 0, 3, 0x8000 | 4, '1', "ABCDEFGH", 80, 1, u"ABCDEF"},
      {"min(maxChars, n) - 2 bytes", 0x00, 0, 3, 10, '1', "ABCDEFG", 5, 1, u"ABC"},
      {"a length word of 0 gives an empty name", 0x00, 0, 3, 0, '1', "ABC", 80, 1, u""},
      {"a length word of 1 too", 0x00, 0, 3, 1, '1', "ABC", 80, 1, u""},
      {"Shift-JIS", 0x00, 0, 3, 10, '1', road, 80, 1, u"国道1号"},
      {"a cut inside a character drops its lead byte", 0x00, 0, 3, 10, '1', road, 5, 1, u"国"},
      {"a marker other than 1", 0x00, 0, 3, 10, '2', "ABC", 80, 0, u""},
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> bytes = NameRecord(row.byte3, row.word3, row.h, row.lengthWord, row.marker, row.text);
    char16_t out[81];
    std::memset(out, 0x55, sizeof out);
    uint32_t length = 99;
    EXPECT_EQ(GUD_GP_ExtractNameText(KWI_BlockView(bytes.data(), bytes.size()), row.maxChars, out, &length),
              row.answer)
        << row.what;
    if (row.answer != 1) continue;
    EXPECT_EQ(std::u16string(out), row.name) << row.what;
    EXPECT_EQ(length, row.name.size()) << row.what;
  }
  // A record cut short is reported, and gives no name.
  ErrorCapture errors;
  const std::vector<uint8_t> whole = NameRecord(0, 0, 3, 10, '1', "ABCDEFGHIJ");
  char16_t out[81];
  uint32_t length = 0;
  EXPECT_EQ(GUD_GP_ExtractNameText(KWI_BlockView(whole.data(), 16), 80, out, &length), 0);
  EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_RECORD_OUTSIDE});
}

TEST(LinkName, TheCacheServesTheSameLinkAgainAndIsEmptiedOnlyByFailures) {
  GuidanceHarness harness;
  GUD_GP_LinkNameCache& cache = GUD_GP_LinkNameCache::Instance();
  cache.Clear();
  // Name data: a good record at word 0 and one with a bad marker at word 32.
  std::vector<uint8_t> data = NameRecord(0, 0, 3, 10, '1', "MAIN,1");
  data.resize(64, 0);
  const std::vector<uint8_t> bad = NameRecord(0, 0, 3, 10, '2', "SIDE");
  data.insert(data.end(), bad.begin(), bad.end());
  const KWI_BlockView names(data.data(), data.size());
  auto linkWith = [](uint32_t id, uint16_t nameIndex) {
    GUD_LinkRecord l = {};
    l.item.head.linkId = id;
    l.item.shapeRef = static_cast<uint32_t>(nameIndex) << 16;
    l.item.head.nodeO4 = 9;
    return l;
  };
  struct Step {
    const char* what;
    GUD_LinkRecord link;
    uint16_t state;
    std::u16string name;
    bool validAfter;
  };
  const Step steps[] = {
      {"an empty cache does not match a link of id 0 and name index 0", linkWith(0, 32), GUD_NAME_NONE, u"", false},
      {"read from the map", linkWith(0, 0), GUD_NAME_FROM_MAP, u"MAIN", true},
      {"the same link again: from the cache", linkWith(0, 0), GUD_NAME_FROM_CACHE, u"MAIN", true},
      {"another link is read anew", linkWith(7, 0), GUD_NAME_FROM_MAP, u"MAIN", true},
      {"a failed read empties the cache", linkWith(7, 32), GUD_NAME_NONE, u"", false},
      {"so the link after it is read from the map", linkWith(7, 0), GUD_NAME_FROM_MAP, u"MAIN", true},
  };
  for (const Step& step : steps) {
    GUD_AdviserEntry record = {};
    cache.LookupIn(step.link, names, &record);
    EXPECT_EQ(record.linkNameState, step.state) << step.what;
    EXPECT_EQ(Text(record.linkName), step.name) << step.what;
    EXPECT_EQ(cache.Valid(), step.validAfter) << step.what;
  }
  // A link without a name (index 0xFFFF) asks for nothing and empties the cache.
  GUD_AdviserEntry record = {};
  record.linkNameState = 2;
  cache.Lookup(linkWith(7, 0xFFFF), &record);
  EXPECT_EQ(record.linkNameState, GUD_NAME_NONE);
  EXPECT_FALSE(cache.Valid());
}

TEST(CrossDetector, TheReferenceMovesByDistanceOnOrdinaryRoadsAndByTheFlagOnOthers) {
  GuidanceHarness harness;
  GEO_Pair base;
  base.longitude = static_cast<int32_t>(139.5 * 3600 * 256);
  base.latitude = static_cast<int32_t>(35.5 * 3600 * 256);
  // The point due north of base exactly `metres` away as the distance test measures.
  auto north = [&](uint32_t metres) {
    GEO_Pair p = base;
    for (int32_t u = 0; u < 100000; ++u) {
      p.latitude = base.latitude + u;
      uint32_t d = 0;
      GEO_DistanceAndBearing(base, p, &d, nullptr);
      if (d == metres) return p;
    }
    ADD_FAILURE() << metres;
    return p;
  };
  struct Row {
    const char* what;
    uint16_t attr;       // road class in bits 12-15, bit 8 highway
    bool linkFlag;       // bit 13 of the link's flag word
    uint32_t flag;
    uint32_t reference;  // metres from the current position
    uint32_t second;
    bool moves;
  };
  const Row rows[] = {
      {"ordinary road, 1,001 m", 0x2000, false, 0, 1001, 0, true},
      {"ordinary road, 1,000 m", 0x2000, true, 0, 1000, 0, false},
      {"with the flag: the second position over 1,000 m", 0x2000, false, 1, 10, 1001, true},
      {"with the flag: the reference at 501 m", 0x2000, false, 1, 501, 1000, true},
      {"with the flag: neither", 0x2000, false, 1, 500, 1000, false},
      {"road class 1: the link flag", 0x1000, true, 0, 0, 0, true},
      {"road class 0 without the link flag", 0x0000, false, 0, 5000, 0, false},
      {"a highway link: the link flag", 0x2100, true, 0, 0, 0, true},
  };
  for (const Row& row : rows) {
    GUD_LinkRecord link = {};
    link.item.linkAttr = row.attr;
    link.item.head.start.ref = row.linkFlag ? 0x20000000u : 0;
    GUD_GP_DetectorPositions positions = {base, north(row.second), row.flag};
    GEO_Pair reference = north(row.reference);
    const GEO_Pair before = reference;
    EXPECT_EQ(GUD_GP_CheckDistance(link, positions, &reference), row.moves) << row.what;
    EXPECT_EQ(reference.latitude, row.moves ? base.latitude : before.latitude) << row.what;
  }
}

}  // namespace

// The re-search's view of the current route: the marking flags by mode, the moving-away test, the
// vehicle's place and the next guide point on a built current route, the route-ahead ids for the
// parcel search, the percentage and bounding-box helpers, and the marking of the route's links in a
// search section written from a drawn map.
#include "routeplan/path_route_link_flags.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_intl_record.h"
#include "routeplan/path_route_points.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "grid_conversion.h"
#include "route_data_double.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/tests/net_fixture.h"

namespace {

// Rows sit on both sides of each decision. In mode 2 a straight distance of 3,000 m is refused and
// 3,001 m accepted; in mode 0 the limit decides, so 9,000 m without one is still refused; in mode
// 1 class 3 is refused while classes 4 and 1 pass with different flags.
TEST(RouteLinkFlags, MarkingFlagsByModeDistanceAndClass) {
  struct Row {
    const char* what;
    uint16_t mode;
    uint32_t limit;
    uint8_t routeKind;
    uint32_t straight;
    uint8_t cls;
    int32_t code;
    uint32_t flags;
  } rows[] = {
      {"mode 2 at 3,000 m refuses", 2, 0, 0, 3000, 0, PATH_ERR_MARK_REFUSED, 0},
      {"mode 2 at 3,001 m", 2, 0, 0, 3001, 0, 0, 0x10111},
      {"mode 0 without a limit refuses", 0, 0, 0, 9000, 0, PATH_ERR_MARK_REFUSED, 0},
      {"mode 0 with a limit", 0, 5000, 0, 10, 0, 0, 0x100011},
      {"mode 0, route kind 1", 0, 5000, 1, 10, 0, 0, 0x101011},
      {"mode 1, class 3 refuses", 1, 0, 0, 10, 3, PATH_ERR_MARK_REFUSED, 0},
      {"mode 1, class 4", 1, 0, 0, 10, 4, 0, 0x11},
      {"mode 1, class 1", 1, 0, 0, 10, 1, 0, 0x100},
      {"another mode refuses", 3, 5000, 0, 9000, 0, PATH_ERR_MARK_REFUSED, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PATH_RouteCondition c;
    c.mode = r.mode;
    c.distanceLimit = r.limit;
    c.routeKind = r.routeKind;
    // No row expects 7, so a refused row passes only when the function itself writes 0.
    uint32_t flags = 7;
    EXPECT_EQ(PATH_RerouteMarkFlags(c, r.straight, r.cls, &flags), r.code);
    EXPECT_EQ(flags, r.flags);
  }
}

// The growth is a share of the new distance, not of the old one: 1,000 to 1,600 is 600 / 1,600 =
// 37 % and does not count, 1,000 to 2,100 is 1,100 / 2,100 = 52 % and does. Two distances are
// compared only when they belong to the same guide link.
TEST(RouteLinkFlags, MovingAwayNeedsMoreThanHalfTheDistanceAsGrowth) {
  struct Row {
    const char* what;
    uint32_t before, now;
    uint32_t link;
    bool away;
  } rows[] = {
      {"1,000 to 1,600: growth 37 %", 1000, 1600, 7, false},
      {"1,000 to 2,100: growth 52 %", 1000, 2100, 7, true},
      {"another guide point", 1000, 2100, 8, false},
      {"coming nearer", 2100, 1000, 7, false},
      {"5,000 m and beyond is not looked at", 1000, 5000, 7, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t flags = 0;
    PATH_CheckMovingAway(1, r.before, 7, &flags);  // the first re-route restarts the history
    EXPECT_EQ(flags, 0u);
    PATH_CheckMovingAway(2, r.now, r.link, &flags);
    EXPECT_EQ(flags != 0, r.away);
  }
  // The older pair is still compared; an unknown distance clears both.
  uint32_t flags = 0;
  PATH_CheckMovingAway(0, 1000, 7, &flags);
  PATH_CheckMovingAway(2, 1400, 9, &flags);
  // The pair just before belongs to link 9, so the flag has to come from the pair two calls back:
  // 1,000 m to 2,100 m for link 7.
  PATH_CheckMovingAway(3, 2100, 7, &flags);
  EXPECT_EQ(flags, PATH_MF_MOVING_AWAY);
  flags = 0;
  PATH_CheckMovingAway(4, 0xFFFFFFFF, 7, &flags);
  PATH_CheckMovingAway(5, 2100, 7, &flags);
  EXPECT_EQ(flags, 0u);
}

// The share is (at - from) / (to - from) with the remainder dropped, so 1 of 3 gives 33. Equal
// ends would divide by zero and answer 100 instead. The flag of PATH_PercentOf picks the part
// covered (30 % of 1,000 = 300) or the part left (700).
TEST(RouteLinkFlags, PercentAlongAndOf) {
  EXPECT_EQ(PATH_PercentAlong(10, 10, 99), 100u);
  EXPECT_EQ(PATH_PercentAlong(10, 20, 20), 100u);
  EXPECT_EQ(PATH_PercentAlong(10, 20, 10), 0u);
  EXPECT_EQ(PATH_PercentAlong(10, 20, 13), 30u);
  EXPECT_EQ(PATH_PercentAlong(0, 3, 1), 33u);
  EXPECT_EQ(PATH_PercentOf(true, 10, 20, 13, 1000), 300u);
  EXPECT_EQ(PATH_PercentOf(false, 10, 20, 13, 1000), 700u);
}

// A current route of five links (ids 100.., span 4, 200 m each); link 2 starts a section.
class CurrentRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    RRB_Link l;
    l.span = 4;
    l.lengthCode = 200;
    RouteRecordBuilder b;
    b.Parcel(1, 1);
    for (uint32_t i = 0; i < 5; ++i) {
      // With a span of 4 the items cover 100-103, 110-113, 120-123 and so on, so id 121 is the
      // second of item 2 and 112 the third of item 1.
      l.first = 100 + 10 * i;
      l.kind = i == 0 ? 2 : i == 3 ? 1 : 0;
      l.byte12 = i == 3 ? 2 : 0;
      // Item 1 alone runs in reverse; a vehicle matches it with direction 1 and the other items
      // with direction 0.
      l.reverse = i == 1;
      const uint16_t xs[5] = {0, 100, 200, 4000, 0}, ys[5] = {0, 50, 100, 10, 0};
      l.x = xs[i];
      l.y = ys[i];
      if (i == 2) b.Section();
      b.Link(l);
    }
    area = b.BuildCurrentRoute(1);
    // The facade keeps a pointer into the bytes of area, which is therefore a member and must not
    // be resized while route is attached.
    data.facade.current = area.data() + RouteRecordBuilder::kCurrentRecordOffset;
    ASSERT_EQ(route.Attach(-1), 1);
  }
  // stateC chooses the source of the position: at 0 it is worked out from where the id lies in the
  // item's range, at 1 valueD is taken as metres.
  PATH_RouteCondition Vehicle(uint32_t number, uint16_t backward, uint8_t stateC = 0, uint16_t valueD = 0) {
    PATH_RouteCondition c;
    c.vehicleFlag = 1;
    PATH_PutLinkRefFirst(c.linkId, number);
    c.valueB = backward;
    c.stateC = stateC;
    c.valueD = valueD;
    return c;
  }
  std::vector<uint8_t> area;
  RouteDataDouble data;
  PDM_RouteAccessor route;
};

// Id 121 is one step of four into item 2, 50 of its 200 m, which leaves 150 to the end. Id 112 is
// two steps into item 1, so half of the 200 m is left.
TEST_F(CurrentRoute, VehiclePositionOnTheRoute) {
  uint16_t item = 9;
  uint32_t position = 9;
  EXPECT_EQ(PATH_FindRoutePosition(route, Vehicle(121, 0), &item, &position), 0);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(position, 150u) << "a quarter into the range, counted from its end";
  EXPECT_EQ(PATH_FindRoutePosition(route, Vehicle(112, 1), &item, &position), 0);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(position, 100u);
  EXPECT_EQ(PATH_FindRoutePosition(route, Vehicle(121, 0, 1, 77), &item, &position), 0);
  EXPECT_EQ(position, 77u) << "on the road: the metres the vehicle record gives";
  EXPECT_EQ(PATH_FindRoutePosition(route, Vehicle(112, 0), &item, &position), PATH_ERR_ROUTE_POSITION)
      << "the direction must agree";
  PATH_RouteCondition off = Vehicle(121, 0);
  off.vehicleFlag = 0;
  EXPECT_EQ(PATH_FindRoutePosition(route, off, &item, &position), PATH_ERR_ROUTE_POSITION);
  // Without the vehicle flag there is no link to look up; mode 2 then answers with the first item,
  // where the mode before was refused.
  off.mode = 2;
  EXPECT_EQ(PATH_FindRoutePosition(route, off, &item, &position), 0);
  EXPECT_EQ(item, 0);
}

// The distance of 400 m is that of items 1 and 2, which lie between item 0 and the guide point at
// item 3. Item 0 was built with kind 2 and item 1 with kind 0, which is why the query from 1 finds
// nothing.
TEST_F(CurrentRoute, NextGuidePoint) {
  PATH_GuidePoint g;
  ASSERT_TRUE(PATH_NextRouteGuidePoint(route, 0, &g));
  EXPECT_EQ(g.notedItem, 1);
  EXPECT_EQ(g.guideItem, 3);
  EXPECT_EQ(g.linkNumber, 130u);
  EXPECT_EQ(g.distance, 400u);
  EXPECT_FALSE(PATH_NextRouteGuidePoint(route, 1, &g)) << "point kind below 2";
}

TEST_F(CurrentRoute, RouteAheadIdsAreSortedAndBoundedByBufferAndLimit) {
  PATH_RouteCondition c = Vehicle(121, 0);
  // 26 bytes hold the 4-byte count and three 6-byte entries. The buffer has to stay zero
  // throughout, count included, although the limit of 100,000 m shuts nothing out.
  uint8_t small[26] = {};
  PATH_CollectRouteIds(route, c, 2, 0, 100000, small, sizeof small);
  EXPECT_EQ(std::vector<uint8_t>(small, small + 26), std::vector<uint8_t>(26, 0)) << "room for 3 ids only";
  uint8_t buffer[4 + 6 * 8] = {};
  // The position argument is the distance the count starts from. From 0, item 3 begins at 0 m and
  // item 4 at 200 m, both within 250 m, so both follow the vehicle's own link.
  PATH_CollectRouteIds(route, c, 2, 0, 250, buffer, sizeof buffer);
  ASSERT_EQ(PATH_Le32(buffer), 3u);
  std::vector<std::pair<uint32_t, uint16_t>> ids;
  // An entry is a first id and the number of ids from there on: 121 with 3 stands for 121 to 123,
  // the rest of item 2's range.
  for (uint32_t i = 0; i < 3; ++i) ids.push_back({PATH_LinkRefFirst(buffer + 4 + 6 * i), PATH_Le16(buffer + 8 + 6 * i)});
  EXPECT_EQ(ids, (std::vector<std::pair<uint32_t, uint16_t>>{{121, 3}, {130, 4}, {140, 4}}))
      << "the vehicle's link from its position to the end, then links while within 250 m";
  PATH_CollectRouteIds(route, c, 2, 300, 250, buffer, sizeof buffer);
  EXPECT_EQ(PATH_Le32(buffer), 1u) << "a position beyond the limit";
}

// Here mode, limit, vehicle and buffer all come from the bound step, so it must be bound before
// the call. Id 141 lies on the last item, which leaves a single entry.
TEST_F(CurrentRoute, RouteAheadForTheBoundStep) {
  PATH_SearchStep step;
  step.setting.roadMode = 0;
  step.setting.extraCondition = 1000;
  step.planning.vehicleFlag = 1;
  PATH_PutLinkRefFirst(step.planning.linkId, 141);
  step.planning.valueB = 0;
  uint8_t buffer[64] = {};
  step.planning.routeAhead = buffer;
  step.planning.routeAheadSize = sizeof buffer;
  PATH_BindSearchStep(&step);
  PATH_RouteAheadForStep(10);
  EXPECT_EQ(PATH_Le32(buffer), 1u);
  EXPECT_EQ(PATH_LinkRefFirst(buffer + 4), 141u);
  PATH_DetachRouteAhead();
  EXPECT_EQ(step.planning.routeAhead, nullptr);
  step.setting.extraCondition = 0;
  step.planning.routeAhead = buffer;
  // Clearing the low byte of the count left by the first collection makes a new one visible, as it
  // would write a count above 0 there.
  buffer[0] = 0;
  PATH_RouteAheadForStep(10);
  EXPECT_EQ(buffer[0], 0) << "mode 0 without a limit collects nothing";
  step.setting.roadMode = 2;
  PATH_RouteAheadForStep(2999);
  EXPECT_EQ(buffer[0], 0) << "mode 2 below 3,000 m";
  // The step is a local variable, so the binding has to be dropped before it goes out of scope.
  PATH_BindSearchStep(nullptr);
}

// The box is least longitude, least latitude, greatest longitude, greatest latitude. In the first
// call item 2 gives 4296, item 3 gives 8096, and the two given points give 4100 and 4200.
TEST_F(CurrentRoute, BoundingBoxWidensByTheItemsAfterTheFirstIndex) {
  PDM_SetParcelConversion(&kGrid);
  int32_t box[4];
  // Items 2 and 3 lie at (4296, 4196) and (8096, 4106); items 1 and 4 would widen it further.
  PATH_RouteBoundingBox(route, 1, 3, GEO_Pair{5000, 4200}, GEO_Pair{4300, 4100}, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{4296, 4100, 8096, 4200}));
  // Of the indexes 4 to 9 only item 4 exists; it lies at the parcel's origin (4096, 4096) and
  // pulls both minima down.
  PATH_RouteBoundingBox(route, 3, 9, GEO_Pair{5000, 4200}, GEO_Pair{4300, 4100}, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{4096, 4096, 5000, 4200}))
      << "indexes beyond the route are not read";
  PDM_SetParcelConversion(nullptr);
}

}  // namespace

namespace {

TEST(RouteLinkFlags, WalkLimitsAndTheSectionsASideMarks) {
  struct Row {
    const char* what;
    uint16_t mode;
    uint8_t routeKind, cls;
    uint32_t flags;
    bool refused;
    uint32_t limitA, limitB;
  } rows[] = {
      {"refused", 1, 0, 3, 0, true, 0xFFFFFFFF, 0},
      {"near 500 m, mode 2: guide point plus 3,000 m", 2, 0, 0, 0x10111, false, 500, 4200},
      {"route kind 1, mode 0: the distance limit", 0, 1, 0, 0x101011 & ~1u, false, 1000, 6000},
      {"heading agrees, mode 1: a quarter of the straight distance", 1, 0, 1, 0x10, false, 2000, 25000},
      {"mode 1 at most 30,000 m", 1, 0, 0, 0x10, false, 3000, 30000},
      {"without limit B", 1, 0, 0, 0x100, false, 3000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    PATH_RouteCondition c;
    c.mode = r.mode;
    c.routeKind = r.routeKind;
    c.distanceLimit = 6000;
    // The straight distance is chosen by the expected result: a quarter of 100,000 m is 25,000 and
    // stays as it is, a quarter of 200,000 m is 50,000 and is cut to 30,000.
    uint32_t straight = r.limitB == 30000 ? 200000 : 100000;
    // A refused section gets the largest limit A and a limit B of 0, so no link lies in between.
    // Among the other rows those with flag bit 0x10 get a limit B, and the one with 0x100 alone
    // gets 0. In mode 2 it is 1,200 + 3,000 = 4,200.
    PATH_WalkLimits w = PATH_MakeSectionWalk(c, r.flags, r.refused, r.cls, 1200, straight);
    EXPECT_EQ(w.limitA, r.limitA);
    EXPECT_EQ(w.limitB, r.limitB);
  }
  // Bit 0 of the marker shuts out side 1 and bit 1 shuts out side 0, so marker 3 shuts out both.
  // Side 2 is let through by every marker, and bit 0x8000 lets every side through whatever the low
  // bits say.
  const bool applies[4][3] = {{true, true, true}, {true, false, true}, {false, true, true}, {false, false, true}};
  for (uint16_t marker = 0; marker < 4; ++marker)
    for (uint16_t side = 0; side < 3; ++side) {
      EXPECT_EQ(PATH_SectionApplies(marker, side), applies[marker][side]) << marker << " " << side;
      EXPECT_TRUE(PATH_SectionApplies(static_cast<uint16_t>(marker | 0x8000), side));
    }
}

}  // namespace


namespace {

// A route along a row of 400 m links a-b, b-c, ... e-f, the region's search section over the same
// network; the section's flag bytes show what the walk marked (attribute record k is link k).
class MarkRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    KWW_NetBlockLayout layout;
    // The first build is needed only for its node numbers. The ranges added to the layout refer to
    // them, and the second build of the same map writes the block with those ranges.
    ASSERT_TRUE(net_.Build(kRow, {layout}));
    for (uint32_t k = 0; k < 5; ++k)
      layout.ranges.push_back({KWW_NetLinkStartId(k), 1, static_cast<uint16_t>(net_.blocks[0]->written.nodeNumber[k])});
    ASSERT_TRUE(net_.Build(kRow, {layout}));
    // The section list is shared by the whole process, so what another test left there would be
    // walked too.
    PATH_SectionList::Clear();
    net_.sections.Append(net_.blocks[0]->data, 0);
    RRB_Link l;
    l.span = 1;
    l.lengthCode = 400;
    l.kind = 2;
    RouteRecordBuilder b;
    b.Parcel(1, 1);
    for (uint32_t k = 0; k < 5; ++k) {
      l.first = KWW_NetLinkStartId(k);
      // The vehicle's item is stored longer than its region link: the walk counts the region's.
      l.lengthCode = k == 0 ? 2000 : 400;
      b.Link(l);
    }
    area_ = b.BuildCurrentRoute(1);
    data_.facade.current = area_.data() + RouteRecordBuilder::kCurrentRecordOffset;
    PATH_BindSearchStep(&step_);
    PATH_BindLevelProc(&levelProc_);
    PATH_IntlReset();
    // The distance history outlives a test as well; a leftover pair could raise the moving-away
    // flag and turn the refusal expected in mode 1, class 3 into a marking.
    PATH_ResetMovingAwayHistory();
  }
  void TearDown() override {
    PATH_BindSearchStep(nullptr);
    PATH_BindLevelProc(nullptr);
    PATH_SectionList::Clear();
  }
  std::vector<uint8_t> Marks() const { return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 5); }

  // Neighbouring letters are four columns apart at 100 m a column, which makes the 400 m links.
  static constexpr const char* kRow = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---d---e---f
end
road national : a b c d e f
)";
  NetFixture net_;
  std::vector<uint8_t> area_;
  RouteDataDouble data_;
  PATH_SearchStep step_;
  PATH_LevelProc levelProc_;
  // The filling 0xEE differs from both 0 and 2, so the zeros expected of the first row show that
  // unmarked links are written too.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(51200, 0xEE);
};

// Link 1 stays unmarked only because link 0 is not counted with its stored 2,000 m, which would
// already lie beyond the 500 m of limit A.
TEST_F(MarkRoute, WalksFromTheVehicleMarkingLinksBeyondLimitAUntilLimitB) {
  struct Row {
    const char* what;
    uint16_t mode;
    uint32_t limit;
    uint8_t cls;
    uint32_t straight;
    int32_t code;
    std::vector<uint8_t> marks;
  } rows[] = {
      {"mode 2: near from the start, beyond 500 m, no guide point to end it", 2, 0, 0, 3001, 0, {0, 0, 2, 2, 2}},
      {"mode 0: near after 300 m, beyond 500 m, up to the 1,000 m limit", 0, 1000, 0, 10, 0, {0, 0, 2, 0, 0}},
      {"mode 1, class 3 without moving away: nothing", 1, 0, 3, 10, PATH_ERR_MARK_REFUSED, {0, 0, 0, 0, 0}},
      {"mode 2 at 3,000 m: refused", 2, 0, 0, 3000, PATH_ERR_MARK_REFUSED, {0, 0, 0, 0, 0}},
  };
  // The buffer is not refilled between rows: the mode 0 row has to clear links 3 and 4 marked by
  // the row before, and the refusal after it has to clear link 2.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    step_.setting.roadMode = r.mode;
    step_.setting.extraCondition = r.limit;
    step_.planning.vehicleFlag = 1;
    step_.planning.stateC = 1;
    step_.planning.valueD = 0;
    PATH_PutLinkRefFirst(step_.planning.linkId, KWW_NetLinkStartId(0));
    // The class is not an argument of the call; it is read from the first byte of the current
    // record.
    PATH_IntlCurrent.bytes[0] = r.cls;
    EXPECT_EQ(PATH_RouteLinkFlags(2, r.straight, buffer_.data()), r.code);
    EXPECT_EQ(Marks(), r.marks);
  }
  // A section marked for side 1 only is left alone by side 0.
  PATH_SectionList::Clear();
  net_.sections.Append(net_.blocks[0]->data, 2);
  step_.setting.roadMode = 2;
  // A section that does not apply to the side is no error: the call returns 0, yet the marks of an
  // earlier call are not kept.
  EXPECT_EQ(PATH_RouteLinkFlags(0, 3001, buffer_.data()), 0);
  EXPECT_EQ(Marks(), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(PATH_RouteLinkFlags(1, 3001, buffer_.data()), 0);
  EXPECT_EQ(Marks(), (std::vector<uint8_t>{0, 0, 2, 2, 2}));
}

}  // namespace

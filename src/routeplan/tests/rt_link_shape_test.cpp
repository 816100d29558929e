// Link shapes of the current route: the continuing route link at a node (next entry preferred, at
// most five section boundaries crossed, the last link), the vehicle's link or the route's first link
// with its shape in travel order, and the small route facts beside them.
#include "routeplan/rt_link_shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "link_item_at.h"
#include "parcel_fixture.h"
#include "position_store_double.h"
#include "route_data_double.h"
#include "routeplan/path_position.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

// One stored route entry: ids first .. first + span, reversed when travelled against stored order,
// and whether a section begins with it.
struct Entry {
  uint32_t first;
  uint16_t span;
  bool reverse;
  bool section;
};

// The middle parcel holds a plain crossing: road A (links 100 and 101) runs west to east through
// (2000, 2000), road B (links 200 and 201) south to north through it.
//
//              (2000,3000)
//                  | 201
//   (1000,2000) ---+--- (3000,2000)
//             100  | 101
//                  | 200
//              (2000,1000)
class LinkShapeTest : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    PF_Link a = PF_Road(100, {{1000, 2000}, {2000, 2000}, {3000, 2000}});
    PF_Link b = PF_Road(200, {{2000, 1000}, {2000, 2000}, {2000, 3000}});
    a.points[1].ring = rtMakePosition(0, 1, 1);
    b.points[1].ring = rtMakePosition(0, 0, 1);
    PF_Grid g;
    g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {a, b}}};
    ASSERT_TRUE(Load(g));
    access_ = {&Store, nullptr};
    LOC_SetPositionAccess(access_);
    store_ = &position_;
  }
  void TearDown() override {
    LOC_SetPositionAccess(LOC_PositionAccess{});
    store_ = nullptr;
    ParcelFixture::TearDown();
  }

  // The item of point k of record (0, record) of the middle parcel, travelled in stored order.
  RT_LinkItem Item(uint32_t record, uint16_t k) { return LinkItemAt(Code(1, 1), 0, record, k, KWI_PackXY(1000, 2000)); }

  // Makes the entries the current route, with a route point on link 100 at (1500, 2000) and the
  // destination at (x, 2000) of the middle parcel.
  void Route(const std::vector<Entry>& entries, uint16_t destinationX = 3000) {
    RouteRecordBuilder b;
    b.Parcel(Code(1, 1).latWord, Code(1, 1).lonWord);
    for (const Entry& e : entries) {
      if (e.section) b.Section();
      RRB_Link l;
      l.first = e.first;
      l.span = e.span;
      l.reverse = e.reverse;
      b.Link(l);
    }
    RRB_RoutePoint start;
    start.parcelLat = Code(1, 1).latWord;
    start.parcelLon = Code(1, 1).lonWord;
    start.x = 1500;
    start.y = 2000;
    start.linkFirst = 100;
    start.packed = rtMakePosition(0, 0, 0);
    RRB_RoutePoint goal = start;
    goal.x = destinationX;
    b.RoutePoint(start).RoutePoint(goal);
    int32_t lon = 0, lat = 0, goalLon = 0, goalLat = 0;
    LonLatOf(1, 1, 1500, 2000, &lon, &lat);
    LonLatOf(1, 1, static_cast<int16_t>(destinationX), 2000, &goalLon, &goalLat);
    b.Points({{lon, lat}, {goalLon, goalLat}});
    area_ = b.BuildCurrentRoute(1);
    ASSERT_FALSE(area_.empty());
    pdm_.facade.current = area_.data() + RouteRecordBuilder::kCurrentRecordOffset;
  }

  // Puts the vehicle on link id of record (0, record), entered at point from, at local (x, y).
  void Vehicle(uint32_t id, uint16_t record, uint16_t from, uint32_t direction, int16_t x, int16_t y) {
    PATH_PositionLink link;
    link.linkId = id;
    link.parcel = Code(1, 1);
    link.block = 0;
    link.record = record;
    link.fromNode = direction == 0 ? from : static_cast<uint16_t>(from + 1);
    link.toNode = direction == 0 ? static_cast<uint16_t>(from + 1) : from;
    link.direction = direction;
    link.linkKind = 0;
    link.roadClass = 1;
    PATH_SetPositionLink(&position_.record, link);
    int32_t lon = 0, lat = 0;
    LonLatOf(1, 1, x, y, &lon, &lat);
    position_.record.position = GeoPoint(GEO_Pair{lon, lat});
  }

  // rtGetLinkShapeForSrch2 from link 100 (toward the crossing) at route link `index`.
  AL_Status Next(uint32_t index, rtShapeResult* result, uint32_t capacity = sizeof(buffer_)) {
    rtNextShapeRequest request;
    request.item = Item(0, 0);
    request.routeLink = index;
    request.buffer = buffer_;
    request.capacity = capacity;
    return rtGetLinkShapeForSrch2(request, result);
  }

  static LOC_PositionIf* Store() { return store_; }
  static inline FakePositionStore* store_ = nullptr;
  FakePositionStore position_;
  LOC_PositionAccess access_;
  RouteDataDouble pdm_;
  std::vector<uint8_t> area_;
  alignas(RT_LinkItem) uint8_t buffer_[RT_CANDIDATE_AREA_BYTES + 64 * sizeof(RT_ShapePoint)] = {};
};

RT_LinkItem Candidate(uint32_t id, uint8_t direction, uint8_t cameFrom = 0) {
  RT_LinkItem c;
  c.head.linkId = id;
  c.head.direction = direction;
  c.ringClosed = cameFrom;
  return c;
}

RT_RouteLinkEntry RouteEntry(uint32_t first, uint16_t span, uint8_t direction) {
  RT_RouteLinkEntry e;
  e.idHigh = static_cast<uint16_t>(first >> 16);
  e.idLow = static_cast<uint16_t>(first);
  e.span = span;
  e.direction = direction;
  return e;
}

TEST(LinkShapeStep, TheNextEntryWinsAndASpanCoversItsIdsOnly) {
  RT_RouteLinkPair pair{RouteEntry(0x10000, 0xFFFF, 0), RouteEntry(0x1FFFF, 2, 0)};
  struct {
    RT_LinkItem candidate;
    int answer;
    const char* shows;
  } rows[] = {
      {Candidate(0x1FFFF, 0), 2, "in both entries: the next one"},
      {Candidate(0x20001, 0), 2, "the next entry's last id"},
      {Candidate(0x20002, 0), 0, "one beyond the next entry's span"},
      {Candidate(0x10000, 0), 1, "the current entry's first id"},
      {Candidate(0x1FFFF, 1), 0, "the other direction"},
      {Candidate(0x1FFFF, 0, 1), 0, "the link the walk came from"},
  };
  for (const auto& row : rows) EXPECT_EQ(rtShapeQuery_Step(pair, row.candidate), row.answer) << row.shows;
  // No next entry: its all-ones id range holds no link.
  RT_RouteLinkPair last{RouteEntry(100, 0, 0), RT_RouteLinkEntry()};
  EXPECT_EQ(rtShapeQuery_Step(last, Candidate(0xFFFFFFFFu, 0xFF)), 0);
}

TEST_F(LinkShapeTest, TheNextRouteLinkComesWithItsShapeInTravelOrder) {
  struct {
    std::vector<Entry> route;
    uint32_t id, index;
    uint8_t direction;
    std::vector<std::pair<int16_t, int16_t>> points;
    const char* shows;
  } rows[] = {
      {{{100, 0, false, true}, {201, 0, false, false}}, 201, 1, 0, {{2000, 2000}, {2000, 3000}}, "north"},
      {{{100, 0, false, true}, {200, 0, true, false}}, 200, 1, 1, {{2000, 2000}, {2000, 1000}}, "south, reversed"},
      {{{100, 1, false, true}, {300, 0, false, false}}, 101, 0, 0, {{2000, 2000}, {3000, 2000}}, "on in the entry"},
  };
  for (const auto& row : rows) {
    Route(row.route);
    rtShapeResult result;
    ASSERT_EQ(Next(0, &result), 0u) << row.shows;
    EXPECT_EQ(result.item.head.linkId, row.id) << row.shows;
    EXPECT_EQ(result.item.head.direction, row.direction) << row.shows;
    EXPECT_EQ(result.routeLink, row.index) << row.shows;
    ASSERT_EQ(result.shape.count, row.points.size()) << row.shows;
    for (size_t n = 0; n < row.points.size(); ++n) {
      EXPECT_EQ(result.shape.points[n].x, row.points[n].first) << row.shows << n;
      EXPECT_EQ(result.shape.points[n].y, row.points[n].second) << row.shows << n;
    }
    // The candidate area is the buffer's front, the shape points lie behind it.
    EXPECT_GE(reinterpret_cast<uint8_t*>(result.shape.points), buffer_ + RT_CANDIDATE_AREA_BYTES);
  }
}

TEST_F(LinkShapeTest, TheNextLinkIsLookedForAcrossAtMostFiveSectionBoundaries) {
  // Every section begins on link 100 again (a turn at a via point), so the crossing never offers its
  // entry; link 201 follows the last of them.
  for (int boundaries : {1, 5, 6}) {
    std::vector<Entry> route = {{100, 0, false, true}};
    for (int k = 0; k < boundaries; ++k) route.push_back({100, 0, false, true});
    route.push_back({201, 0, false, false});
    Route(route);
    rtShapeResult result;
    if (boundaries <= 5) {
      ASSERT_EQ(Next(0, &result), 0u) << boundaries;
      EXPECT_EQ(result.item.head.linkId, 201u);
      EXPECT_EQ(result.routeLink, static_cast<uint32_t>(boundaries + 1));
    } else {
      EXPECT_EQ(Next(0, &result), 0xF0070001u) << boundaries;
    }
  }
}

TEST_F(LinkShapeTest, TheNextLinkSearchFailures) {
  rtShapeResult result;
  Route({{100, 0, false, true}});
  EXPECT_EQ(Next(0, &result), RT_ERR_LAST_ROUTE_LINK) << "the request's link is the route's last";
  EXPECT_EQ(Next(1, &result), 0xF0070001u) << "an index beyond the route";
  Route({{100, 0, false, true}, {300, 0, false, false}, {201, 0, false, false}});
  EXPECT_EQ(Next(0, &result), 0xF0070001u) << "the next entry does not continue at the node, in the section";
  Route({{100, 0, false, true}, {201, 0, false, false}});
  EXPECT_EQ(Next(0, &result, RT_CANDIDATE_AREA_BYTES - 1), 0xF0070001u) << "no room for the candidates";
  // Room for the candidates only: the link without its shape.
  result = rtShapeResult();
  ASSERT_EQ(Next(0, &result, RT_CANDIDATE_AREA_BYTES), 0u);
  EXPECT_EQ(result.item.head.linkId, 201u);
  EXPECT_EQ(result.shape.count, 0);
}

TEST_F(LinkShapeTest, TheLinkShapeOfTheVehicleTheRequestOrTheRouteStart) {
  alignas(RT_ShapePoint) RT_ShapePoint points[32];
  rtShapeRequest request;
  request.item = Item(1, 0);  // link 200, for when the vehicle is not on the route
  request.routeLink = 0;
  request.buffer = points;
  request.capacity = sizeof points;
  Route({{100, 1, false, true}, {201, 0, false, false}});
  struct {
    uint32_t vehicleId;
    uint16_t record, from;
    uint32_t direction;
    uint16_t startFlag;
    uint32_t id, index;
    std::pair<int16_t, int16_t> first, last;
    const char* shows;
  } rows[] = {
      {101, 0, 1, 0, 0, 101, 0, {2000, 2000}, {3000, 2000}, "the vehicle on the route's first entry"},
      {201, 1, 1, 0, 0, 201, 1, {2000, 2000}, {2000, 3000}, "the vehicle on the second"},
      {101, 0, 1, 1, 0, 101, 0, {3000, 2000}, {2000, 2000}, "the vehicle against stored order"},
      {200, 1, 0, 0, 0, 200, 0, {2000, 1000}, {2000, 2000}, "the vehicle off the route: the request's link"},
      {PATH_POSITION_NO_LINK, 0, 0, 0, 0, 200, 0, {2000, 1000}, {2000, 2000}, "no vehicle link"},
      {201, 1, 1, 0, 1, 100, 0, {1000, 2000}, {2000, 2000}, "the route's first link"},
  };
  for (const auto& row : rows) {
    Vehicle(row.vehicleId, row.record, row.from, row.direction, 2500, 2000);
    request.startFlag = row.startFlag;
    rtShapeResult result;
    ASSERT_EQ(rtGetLinkShapeForSrch(request, &result), 0u) << row.shows;
    EXPECT_EQ(result.item.head.linkId, row.id) << row.shows;
    EXPECT_EQ(result.routeLink, row.index) << row.shows;
    ASSERT_EQ(result.shape.count, 2) << row.shows;
    EXPECT_EQ(result.shape.points, points);
    EXPECT_EQ(result.shape.points[0].x, row.first.first) << row.shows;
    EXPECT_EQ(result.shape.points[0].y, row.first.second) << row.shows;
    EXPECT_EQ(result.shape.points[1].x, row.last.first) << row.shows;
    EXPECT_EQ(result.shape.points[1].y, row.last.second) << row.shows;
  }
  // Failures: no link to go by, an unreadable parcel.
  request.startFlag = 0;
  Vehicle(PATH_POSITION_NO_LINK, 0, 0, 0, 2500, 2000);
  rtShapeRequest none = request;
  none.item.head.linkId = 0xFFFFFFFFu;
  rtShapeResult result;
  EXPECT_EQ(rtGetLinkShapeForSrch(none, &result), 0xF0070001u);
  server_->FailReads(1, 0x1234);
  EXPECT_EQ(rtGetLinkShapeForSrch(request, &result), 0xF0070005u);
}

TEST(LinkShapeCollect, TheNearestSegmentTheFirstOfEqualOnes) {
  const RT_ShapePoint points[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  uint32_t index = 99;
  EXPECT_FALSE(rtShapeQuery_Collect(KWI_PackXY(50, 10), 1, points, &index));
  EXPECT_EQ(index, 99u);
  ASSERT_TRUE(rtShapeQuery_Collect(KWI_PackXY(90, 60), 4, points, &index));
  EXPECT_EQ(index, 2u);
  ASSERT_TRUE(rtShapeQuery_Collect(KWI_PackXY(50, 50), 4, points, &index));
  EXPECT_EQ(index, 1u);  // all three segments are 50 away
  RT_ShapeOutput shape{const_cast<RT_ShapePoint*>(points), 0, 0};
  RT_ShapePoint copy[3] = {{1, 1}, {2, 2}, {3, 3}};
  shape.points = copy;
  shape.count = 3;
  rtReverseShapePoints(&shape);
  EXPECT_EQ(copy[0].x, 3);
  EXPECT_EQ(copy[1].x, 2);
  EXPECT_EQ(copy[2].x, 1);
}

TEST_F(LinkShapeTest, SectionDistanceAndTheDestinationCheck) {
  Route({{100, 0, false, true}, {201, 0, false, false}}, 2800);
  uint32_t a[2] = {7, 7}, b[2] = {7, 7};
  rtGetRouteLinkForSrch(0, a, b);
  EXPECT_EQ(a[0], 7u);
  EXPECT_EQ(a[1], b[0]);
  EXPECT_EQ(b[1], 0u);
  uint32_t c[2] = {7, 7}, d[2] = {7, 7};
  rtGetRouteLinkForSrch(1, c, d);  // the route has one section
  EXPECT_EQ(c[1], 7u);
  EXPECT_EQ(d[0], 7u);

  // The destination lies at x 2800; a local unit is about 0.69 m.
  struct {
    int16_t x;
    uint16_t kind, roadClass;
    uint8_t byte12, present;
    bool answer;
    const char* shows;
  } rows[] = {
      {2000, 0, 1, 0, 1, true, "about 550 m away"},
      {2700, 0, 1, 0, 1, false, "about 70 m away"},
      {2000, 10, 1, 0, 1, false, "link kind 10"},
      {2000, 0, 7, 0, 1, false, "road class 7"},
      {2000, 0, 1, 1, 1, false, "byte 12 set"},
      {2000, 0, 1, 0, 0, false, "no link references"},
  };
  for (const auto& row : rows) {
    Vehicle(101, 0, 1, 0, row.x, 2000);
    PATH_PositionLink link = PATH_GetPositionLink(position_.record);
    link.linkKind = row.kind;
    link.roadClass = row.roadClass;
    PATH_SetPositionLink(&position_.record, link);
    PATH_PositionLinkByte12(position_.record) = row.byte12;
    PATH_PositionLinksPresent(position_.record) = row.present;
    EXPECT_EQ(rtGetRouteShapeSegment(position_.record), row.answer) << row.shows;
  }
  EXPECT_FALSE(rtShapeQuery_InitPoint(position_.record));
  PATH_PositionHighwayFlag(position_.record) = 1;
  EXPECT_TRUE(rtShapeQuery_InitPoint(position_.record));
}

}  // namespace

// Whole route requests over small drawn maps: the route control over the real search engine and the
// map writer's data set of the drawing, each committed route read back and measured against the
// drawing's own ways.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "mapwriter/kwi_mapset.h"
#include "maptext/maptext.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"

namespace {

// A ring over four level-0 parcels (the sample's grid: edges at 139.6875 E and 35.625 N): a-b
// crosses 139.6875, a-c crosses 35.625, b-e runs one way south across 35.625 and d-e crosses
// 139.6875 between d and e. From e, a and b lie only the long way round, west over
// d-e into the south-western parcel, which no end of such a request lies in: the search must load
// it across its eastern edge.
constexpr char kRing[] = R"(
origin 139.680 35.620
spacing 150
grid
  a-------b
  |       |
  c---d---e
      |
      f
end
road main_local : a b
road general oneway : b e
road general : c d e
road general : a c
road minor : d f
)";

// Town streets joined only by a toll expressway that climbs away from them at a slant and comes back
// down: b and d are reached from each other by b-a, the expressway, e-d.
constexpr char kSlant[] = R"(
origin 139.680 35.620
spacing 200
grid
  a---b-------d---e
end
road general : a b
road general : d e
road expressway toll : a 139.6820,35.6240 139.6880,35.6262 e
)";

// A one-way roundabout p-q-r-s-t-u with a one-way road leaving it at q for x, and a two-way way back
// from x over y into the roundabout at s. Every end lies exactly at a node where several links meet at
// 0 m, one of them one-way.
constexpr char kRoundabout[] = R"(
node p 139.7000000 35.6301349
node q 139.7001437 35.6300674
node r 139.7001437 35.6299326
node s 139.7000000 35.6298651
node t 139.6998563 35.6299326
node u 139.6998563 35.6300674
node x 139.7033194 35.6308993
node y 139.7033194 35.6291007
road national oneway roundabout : p q r s t u p
road national oneway : q x
road general : x y
road general : y s
)";

MapText ParseMap(const char* text) {
  MapText m;
  std::string error;
  EXPECT_TRUE(MapText_Parse(text, &m, &error)) << error;
  return m;
}

const MapText& RingMap() {
  static const MapText map = ParseMap(kRing);
  return map;
}

const MapText& SlantMap() {
  static const MapText map = ParseMap(kSlant);
  return map;
}

const MapText& RoundaboutMap() {
  static const MapText map = ParseMap(kRoundabout);
  return map;
}

KWW_DeviceSet DeviceSetOf(const MapText& map) {
  KWW_DeviceSet s;
  std::string error;
  EXPECT_TRUE(KWW_BuildMapDataSet(map, &s, &error)) << error;
  return s;
}

MapPoint Node(const MapText& map, const std::string& name) {
  for (const MapNode& n : map.nodes)
    if (n.name == name) return n.pos;
  ADD_FAILURE() << "no node " << name;
  return MapPoint{};
}

uint32_t Metres(const GEO_Pair& a, const GeoPoint& b) {
  uint32_t d = 0;
  GEO_Distance(a, GEO_Pair{b.GetLongitude(), b.GetLatitude()}, &d);
  return d;
}

class DrawnMapRouteTest : public SampleDeviceTest {
 protected:
  virtual const MapText& Map() { return RingMap(); }
  const KWW_DeviceSet& DeviceSet() override {
    static const KWW_DeviceSet set = DeviceSetOf(RingMap());
    return set;
  }
  void SetUp() override {
    SampleDeviceTest::SetUp();
    ASSERT_TRUE(rig_.Start());
  }
  void TearDown() override {
    rig_.Stop();
    SampleDeviceTest::TearDown();
  }

  // A request from one node to another under the shortest condition as the route facade sends it
  // (the start of the given kind, the destination as a via point, request word 1), its route
  // committed.
  int32_t Search(const std::string& from, const std::string& to, uint16_t startKind) {
    PATH_SearchRequest request;
    request.Clear();
    const std::string names[2] = {from, to};
    for (uint16_t i = 0; i < 2; ++i) {
      const MapPoint p = Node(Map(), names[i]);
      ends_[i] = GEO_Pair{p.lon, p.lat};
      PATH_RequestPoint& point = request.points[i];
      point.SetCoordinate(ends_[i]);
      point.SetPositionCount(1);
      point.positions[0].SetCoordinate(ends_[i]);
      point.positions[0].SetFlags(i == 0 && startKind == 1 ? PATH_POINT_KIND_START : PATH_POINT_KIND_VIA);
      point.positions[0].SetEntryId(PATH_ENTRY_ID_NONE);
      request.SetCondition(i, 0x0001);
    }
    request.SetRequestWord(1);
    request.SetRoutesWanted(1);
    request.SetPointCount(2);
    for (uint32_t i = 0; i < PATH_SPEED_COUNT; ++i) request.SetSpeed(i, i % 3 == 2 ? 30 : 60);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    const int32_t code = rig_.control.Execute(&request, 0, &result);
    if (code != 0) return code;
    if (result.GetRouteCount() < 1) return -1;
    return rig_.control.CommitRoute(0);
  }

  SampleRouteRig rig_;
  GEO_Pair ends_[2] = {};
};

// Each request keeps its ends and is no shorter than the drawing's shortest way (metres along the
// grid: 150 m a column, 150 m a row). Before the load across an edge took the parcel the link leads
// into, a start at e found nothing west of d-e's edge and the search began at b instead: 1,199 m
// from e to a, 2 m from e to b.
TEST_F(DrawnMapRouteTest, TheLongWayRoundIsSearchedIntoTheParcelNoEndLiesIn) {
  struct Case {
    const char* from;
    const char* to;
    uint32_t shortest;
  };
  const Case cases[] = {
      {"e", "a", 1500},  // e-d-c-a
      {"e", "b", 2700},  // e-d-c-a-b
      {"d", "b", 2100},  // d-c-a-b
  };
  for (uint16_t kind : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.from) + " to " + c.to + ", start kind " + std::to_string(kind));
      ASSERT_EQ(Search(c.from, c.to, kind), 0);
      PDM_RouteAccessor route;
      ASSERT_EQ(route.Attach(0), 1);
      const uint16_t links = route.GetLinkCount();
      ASSERT_GT(links, 0);
      GeoPoint first, last;
      ASSERT_EQ(route.GetLinkPos(0, &first), 1);
      ASSERT_EQ(route.GetLinkEndPos(static_cast<uint16_t>(links - 1), &last), 1);
      EXPECT_LE(Metres(ends_[0], first), 5u) << "the route begins at its start";
      EXPECT_LE(Metres(ends_[1], last), 5u) << "the route ends at its destination";
      uint32_t distance = 0;
      ASSERT_EQ(route.GetDistance(&distance), 0);
      EXPECT_GE(distance, c.shortest * 99 / 100) << "no route is shorter than the shortest way";
      EXPECT_LE(distance, c.shortest * 101 / 100 + 10) << "the shortest way is the way";
    }
  }
}

class SlantMapRouteTest : public DrawnMapRouteTest {
 protected:
  const MapText& Map() override { return SlantMap(); }
  const KWW_DeviceSet& DeviceSet() override {
    static const KWW_DeviceSet set = DeviceSetOf(SlantMap());
    return set;
  }
};

// A route's stored distance is the length of its roads: the drawn lines measured on the ground,
// within 0.5 % and a metre a link. The lengths the search wrote for the expressway's links were its
// quick cost measure (the longer side plus 53/128 of the shorter, on coarser scales), up to 8 % long
// on a slant: 3,291 m stored for 3,244 m of the town fixture's expressway.
TEST_F(SlantMapRouteTest, TheStoredDistanceIsTheLengthOfTheRoadsDriven) {
  double drawn = 0;
  for (const MapRoad& road : Map().roads)
    for (size_t i = 1; i < road.shape.size(); ++i) drawn += MapPoint_DistanceMetres(road.shape[i - 1].pos, road.shape[i].pos);
  for (const auto& [from, to] : {std::pair{"b", "d"}, std::pair{"d", "b"}}) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    ASSERT_EQ(Search(from, to, 0), 0);
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    uint32_t distance = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    EXPECT_NEAR(distance, drawn, drawn * 0.005 + route.GetLinkCount());
  }
}

class RoundaboutMapRouteTest : public DrawnMapRouteTest {
 protected:
  const MapText& Map() override { return RoundaboutMap(); }
  const KWW_DeviceSet& DeviceSet() override {
    static const KWW_DeviceSet set = DeviceSetOf(RoundaboutMap());
    return set;
  }
  double Along(std::initializer_list<const char*> nodes) {
    double metres = 0;
    const char* last = nullptr;
    for (const char* n : nodes) {
      if (last != nullptr) metres += MapPoint_DistanceMetres(Node(Map(), last), Node(Map(), n));
      last = n;
    }
    return metres;
  }
};

// A start exactly at a node takes a link there that can be driven into the node, so that every way
// out of it stays open. The start at q took the one-way link q-r leaving the node and drove round the
// roundabout (540 m for the 302 m of the one-way q-x).
TEST_F(RoundaboutMapRouteTest, AStartAtANodeKeepsEveryWayOutOfTheNodeOpen) {
  struct Case {
    const char* from;
    const char* to;
    double shortest;
  };
  const Case cases[] = {
      {"q", "x", Along({"q", "x"})},
      {"s", "x", Along({"s", "y", "x"})},
      {"r", "x", Along({"r", "s", "y", "x"})},
  };
  for (uint16_t kind : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.from) + " to " + c.to + ", start kind " + std::to_string(kind));
      ASSERT_EQ(Search(c.from, c.to, kind), 0);
      PDM_RouteAccessor route;
      ASSERT_EQ(route.Attach(0), 1);
      uint32_t distance = 0;
      ASSERT_EQ(route.GetDistance(&distance), 0);
      EXPECT_NEAR(distance, c.shortest, c.shortest * 0.01 + 2 * route.GetLinkCount());
    }
  }
}

}  // namespace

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

// Five roads round n67 cut from the sample: Boulevard de la Princesse Alice from n401 and Avenue
// d'Ostende from n1538 meet at n67, where a one-way road leaves for n68 and on to n1415; the turn
// from n401's road into n67-n68 is banned, as is the turn back to n401.
constexpr char kBannedTurn[] = R"(
node n1 139.6929405 35.6214377
node n1149 139.6924132 35.6200727
node n1415 139.6944998 35.6214692
node n1420 139.6945801 35.6213227
node n1421 139.6946343 35.6211556
node n1538 139.6922635 35.6200152
node n401 139.6932292 35.6212641
node n67 139.6934332 35.6203743
node n68 139.6937934 35.6204015
road national : n401 139.6932682,35.6212381 139.6934375,35.6211263 139.6936838,35.6209722 139.6937261,35.6209397 139.6937587,35.6209115 139.6937880,35.6208746 139.6938108,35.6208301 139.6938325,35.6207726 139.6938379,35.6207303 139.6938368,35.6206793 139.6938292,35.6206521 139.6938173,35.6206217 139.6938021,35.6205957 139.6937717,35.6205577 139.6937294,35.6205143 139.6937001,35.6204883 139.6936686,35.6204655 139.6935981,35.6204319 139.6935308,35.6204047 n67
road national : n1538 n1149 139.6926714,35.6201758 139.6927507,35.6202072 139.6928407,35.6202409 139.6929362,35.6202669 139.6932096,35.6203331 139.6933670,35.6203624 n67
road general oneway : n67 n68
road general oneway : n68 139.6939464,35.6204275 139.6941048,35.6204677 139.6942166,35.6205176 139.6943262,35.6205805 139.6944021,35.6206348 139.6944683,35.6206923 139.6945150,35.6207368 139.6945584,35.6207856 139.6945866,35.6208192 139.6946148,35.6208637 139.6946343,35.6209093 139.6946484,35.6209668 139.6946506,35.6210276 139.6946474,35.6210905 n1421 139.6946213,35.6212218 139.6945909,35.6213010 n1420 139.6945486,35.6213889 n1415
road national : n1 139.6930762,35.6213585 n401
noturn n401 n67 n68
noturn n401 n67 n401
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

const MapText& BannedTurnMap() {
  static const MapText map = ParseMap(kBannedTurn);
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

class BannedTurnMapRouteTest : public DrawnMapRouteTest {
 protected:
  const MapText& Map() override { return BannedTurnMap(); }
  const KWW_DeviceSet& DeviceSet() override {
    static const KWW_DeviceSet set = DeviceSetOf(BannedTurnMap());
    return set;
  }
};

// A destination beyond a banned turn is reached the legal way, and the legal routes past the turn's
// node stay as short as they are. From n401 the one way on to n1415 is down Ostende and back to n67
// (pgRouting over the map text: 536 m); the search drove n401-n67-n68 (340 m), since the end it met
// at n67 was tested with the turn into Ostende while the destination's access route went on to n68.
TEST_F(BannedTurnMapRouteTest, ARouteNeverDrivesTheBannedTurnAtItsDestinationsEnd) {
  struct Case {
    const char* from;
    const char* to;
    uint32_t least;  // pgRouting's shortest legal way, metres
    uint32_t most;
    bool refusable;  // the one legal way turns round, which the search does nowhere
  };
  const Case cases[] = {
      {"n401", "n1415", 536, 1000, true},  // the legal way turns round at n1149 on Ostende
      {"n1538", "n401", 255, 255, false},  // Ostende, n67, Princesse Alice
  };
  const MapPoint n67 = Node(Map(), "n67"), n68 = Node(Map(), "n68");
  for (uint16_t kind : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.from) + " to " + c.to + ", start kind " + std::to_string(kind));
      const int32_t code = Search(c.from, c.to, kind);
      if (c.refusable && code != 0) {
        EXPECT_EQ(code, 0x2010) << "refused as a destination no legal way reaches";
        continue;
      }
      ASSERT_EQ(code, 0);
      PDM_RouteAccessor route;
      ASSERT_EQ(route.Attach(0), 1);
      const uint16_t links = route.GetLinkCount();
      uint32_t distance = 0;
      ASSERT_EQ(route.GetDistance(&distance), 0);
      EXPECT_GE(distance + links, c.least * 996 / 1000) << "no route is shorter than the shortest legal way";
      EXPECT_LE(distance, c.most * 101 / 100 + 2 * links);
      // Princesse Alice comes into n67 from the north (every point of it lies north of n67, every
      // point of Ostende south of it): such a link followed by n67-n68 is the banned turn.
      for (uint16_t i = 0; i + 1 < links; ++i) {
        GeoPoint from, at, next, to;
        ASSERT_EQ(route.GetLinkPos(i, &from), 1);
        ASSERT_EQ(route.GetLinkEndPos(i, &at), 1);
        ASSERT_EQ(route.GetLinkPos(static_cast<uint16_t>(i + 1), &next), 1);
        ASSERT_EQ(route.GetLinkEndPos(static_cast<uint16_t>(i + 1), &to), 1);
        const bool intoN67FromTheNorth = Metres(GEO_Pair{n67.lon, n67.lat}, at) <= 2 && from.GetLatitude() > n67.lat;
        const bool n67ToN68 = Metres(GEO_Pair{n67.lon, n67.lat}, next) <= 2 && Metres(GEO_Pair{n68.lon, n68.lat}, to) <= 2;
        EXPECT_FALSE(intoN67FromTheNorth && n67ToN68) << "links " << i << " and " << i + 1 << " drive the banned turn";
      }
    }
  }
}

}  // namespace

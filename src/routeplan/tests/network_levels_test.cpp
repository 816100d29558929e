// The route network's levels on a drawn map whose roads cross three level-0 units
// (tools/routecheck/fixtures/levels.map): what the map writer puts on each level as the map data
// service hands it out, and the routes that route planning finds by climbing to the upper level.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_netindex.h"
#include "mapsynth/mapsynth.h"
#include "mapwriter/kwi_linksection.h"
#include "routeplan/path_map_regions.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/bound_units.h"
#include "routeplan/tests/levels_fixture.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_sections.h"

namespace {

MapRoadKind KindOf(size_t mapLink) {
  const std::vector<KWW_MapLink>& links = LevelsMapLinks();
  return mapLink < links.size() ? links[mapLink].road->kind : MapRoadKind::Ferry;
}

using NetworkLevelsTest = LevelsDeviceTest<2>;
using LevelZeroOnlyTest = LevelsDeviceTest<1>;

// Level 0 holds every road, the upper level exactly the national road's links; a level-0 node is
// named on the upper level exactly when a national link meets it, and its counterpart there holds
// the national links it has below. The region record of each level-0 unit leads to that unit above.
TEST_F(NetworkLevelsTest, TheUpperLevelHoldsTheNationalRoadAndNamesItsNodesBelow) {
  KWI_NetIndex* index = Index();
  ASSERT_TRUE(index->IsLoaded());
  ASSERT_EQ(index->GetLevelEntryCount(), 2);
  EXPECT_EQ(index->GetLevelCodeAt(0), 0);
  EXPECT_EQ(index->GetLevelCodeAt(1), 2);
  const size_t mapLinks = KWW_MapLinks(LevelsMap()).size();
  std::set<size_t> national;
  for (size_t l = 0; l < mapLinks; ++l)
    if (KindOf(l) == MapRoadKind::National) national.insert(l);
  ASSERT_EQ(national.size(), 19u);

  PATH_MapNetworkRegions regions;
  std::set<size_t> onLevel[2];
  int unitsWithRoads = 0;
  std::set<uint32_t> named;  // upper nodes that a level-0 node names
  for (int32_t u = 0; u < index->GetFileEntryCount(0); ++u) {
    PATH_LoadedRegion low, high;
    if (!regions.LoadRegion(0, 0, static_cast<uint16_t>(u), &low)) continue;
    const std::vector<uint32_t> nodes = NodesOf(low);
    if (nodes.empty()) {
      regions.ReleaseRegion(&low);
      continue;
    }
    ++unitsWithRoads;
    SCOPED_TRACE(::testing::Message() << "level-0 unit " << u);
    ASSERT_TRUE(regions.LoadRegionUp(low, &high));
    BoundUnits bound;
    bound.Bind({low, high});
    for (uint32_t n : nodes) {
      const uint32_t r = PATH_NodeRef(0, n);
      const std::set<size_t> links = bound.LinksAt(r, LevelsMapLinkOf);
      onLevel[0].insert(links.begin(), links.end());
      std::set<size_t> above;
      for (size_t l : links)
        if (national.count(l)) above.insert(l);
      const bool climbs = PATH_Net_GetUpperLevelCount(bound.Net(), r) > 0;
      EXPECT_EQ(climbs, !above.empty()) << "node " << n;
      if (!climbs) continue;
      const uint32_t upper = PATH_Net_MapNodeToLevel(bound.Net(), r, 1);
      ASSERT_LT(upper, 8192u) << "node " << n;
      EXPECT_EQ(bound.LinksAt(PATH_NodeRef(1, upper), LevelsMapLinkOf), above) << "node " << n;
      named.insert(upper);
    }
    for (uint32_t n : NodesOf(high)) {
      const std::set<size_t> links = bound.LinksAt(PATH_NodeRef(1, n), LevelsMapLinkOf);
      onLevel[1].insert(links.begin(), links.end());
    }
    regions.ReleaseRegion(&high);
    regions.ReleaseRegion(&low);
  }
  EXPECT_EQ(unitsWithRoads, 3);
  EXPECT_EQ(named.size(), 20u) << "each of the national road's nodes is named from below";
  EXPECT_EQ(onLevel[0].size(), mapLinks);
  EXPECT_EQ(onLevel[1], national);
  EXPECT_EQ(regions.Held(), 0);
}

// A map set asked for level 0 alone has one network level.
TEST_F(LevelZeroOnlyTest, HasTheLowestLevelAlone) {
  ASSERT_TRUE(Index()->IsLoaded());
  EXPECT_EQ(Index()->GetLevelEntryCount(), 1);
  EXPECT_EQ(Index()->GetLevelCodeAt(0), 0);
  EXPECT_GE(Index()->GetFileEntryCount(0), 3);
}

class LevelRouteTest : public NetworkLevelsTest {
 protected:
  void SetUp() override {
    NetworkLevelsTest::SetUp();
    ASSERT_TRUE(rig_.Start());
  }
  void TearDown() override {
    rig_.Stop();
    NetworkLevelsTest::TearDown();
  }

  SampleRouteRig rig_;
};

// Metres along the road of the given kind from the middle of its segment `from` to the middle of its
// segment `to` (segments counted from the road's first point).
double AlongRoad(MapRoadKind kind, size_t from, size_t to) {
  for (const MapRoad& road : LevelsMap().roads) {
    if (road.kind != kind) continue;
    std::vector<MapPoint> line;
    for (const MapShapePoint& p : road.shape) line.push_back(p.pos);
    return SampleMetresAlong(line, from, to + 1) - SampleMetresAlong(line, from, from + 1) / 2 -
           SampleMetresAlong(line, to, to + 1) / 2;
  }
  return 0;
}

// Requests between the middles of two links, searched by the route control and read back: a far one
// climbs (its middle links are placed on the upper level, and every one of them is a national link)
// and, between two points of the national road, drives it alone; between two points of the general
// road it drives the national road in the middle, longer than the general road by at most the two
// minor roads up and down (the upper level holds the national road alone). A near request stays on
// level 0.
TEST_F(LevelRouteTest, FarRequestsClimbToTheNationalRoad) {
  struct Case {
    const char* name;
    char from[2], to[2];
    bool far;
    MapRoadKind along;  // the road whose way between the points is the shortest
    size_t fromSegment, toSegment;
    double detour;  // metres a route may add to that way
  };
  const Case cases[] = {
      {"national to national, far", {'b', 'c'}, {'r', 's'}, true, MapRoadKind::National, 1, 17, 0},
      {"general to general, far", {'B', 'C'}, {'R', 'S'}, true, MapRoadKind::General, 1, 17, 2 * 750 + 10},
      {"national, near", {'b', 'c'}, {'e', 'f'}, false, MapRoadKind::National, 1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PATH_SearchRequest request =
        TwoPointRequest(LevelsBetween(c.from[0], c.from[1]), LevelsBetween(c.to[0], c.to[1]));
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    ASSERT_EQ(rig_.control.Execute(&request, 0, &result), 0);
    ASSERT_GE(result.GetRouteCount(), 1);
    ASSERT_EQ(rig_.control.CommitRoute(0), 0);
    std::vector<RouteLinkPlace> links;
    ASSERT_TRUE(CommittedRouteLinks(&links));
    int upper = 0;
    for (size_t i = 0; i < links.size(); ++i) {
      if (links[i].level == 0) continue;
      ++upper;
      EXPECT_EQ(links[i].level, 2);
      EXPECT_EQ(KindOf(LevelsMapLinkOf(links[i].id)), MapRoadKind::National) << "link " << i;
    }
    if (c.far) {
      EXPECT_GE(upper, 10) << "the middle of the route runs on the upper level";
    } else {
      EXPECT_EQ(upper, 0);
    }
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    uint32_t distance = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    const double shortest = AlongRoad(c.along, c.fromSegment, c.toSegment);
    // Stored lengths are whole metres a link, kept to the parcels' grid.
    const double slack = 3.0 * route.GetLinkCount() + 0.005 * shortest;
    EXPECT_GE(distance, shortest - slack);
    EXPECT_LE(distance, shortest + c.detour + slack);
  }
}

// A via request whose two legs both climb to the same upper unit: the second leg's one-sided
// searches bind level-0 units between the two joins, and its join must bind the upper unit again
// rather than take the network as the first join left it. Found, each section as long as its leg
// searched alone.
TEST_F(LevelRouteTest, AViaRequestWhoseLegsJoinInOneUpperUnitRoutesLikeItsLegs) {
  const GEO_Pair points[3] = {LevelsBetween('b', 'c'), LevelsBetween('r', 's'), LevelsBetween('B', 'C')};
  auto distanceOf = [&](PATH_SearchRequest request) -> uint32_t {
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    EXPECT_EQ(rig_.control.Execute(&request, 0, &result), 0);
    if (result.GetRouteCount() < 1 || rig_.control.CommitRoute(0) != 0) return 0;
    PDM_RouteAccessor route;
    uint32_t distance = 0;
    if (route.Attach(0) != 1 || route.GetDistance(&distance) != 0) return 0;
    return distance;
  };
  const uint32_t legs[2] = {distanceOf(TwoPointRequest(points[0], points[1])),
                            distanceOf(TwoPointRequest(points[1], points[2]))};
  ASSERT_GT(legs[0], 10000u);
  ASSERT_GT(legs[1], 10000u);
  PATH_SearchRequest request = SampleRequest();
  request.points[2] = request.points[kSampleRequestPoints - 1];
  for (int k = 0; k < 3; ++k) {
    request.points[k].SetCoordinate(points[k]);
    request.points[k].positions[0].SetCoordinate(points[k]);
  }
  request.SetPointCount(3);
  ASSERT_GT(distanceOf(request), 0u);
  // The first section is the first leg; the second leaves the via point in the first leg's direction
  // of travel, so it may first go round the block of the next minor roads (3 km) to turn back west.
  PDM_RouteAccessor route;
  ASSERT_EQ(route.Attach(0), 1);
  ASSERT_EQ(route.GetSectionCount(), 2);
  uint32_t sections[2] = {};
  for (uint16_t i = 0; i < 2; ++i) ASSERT_EQ(route.GetSectionDistance(i, &sections[i]), 0);
  EXPECT_NEAR(static_cast<double>(sections[0]), static_cast<double>(legs[0]), 10.0);
  EXPECT_GE(sections[1] + 10, legs[1]);
  EXPECT_LE(sections[1], legs[1] + 3000 + 10);
}

// Roads of 9 km with no shape point between their ends: each crosses a parcel that holds no point of
// it. A point there lies on its road all the same, and the route joins two of them.
class LongLinkTest : public SampleDeviceTest {
 protected:
  static const MapText& Map() {
    static MapText map = [] {
      MapText m;
      std::string error;
      EXPECT_TRUE(MapText_Parse(R"(
origin 139.52 35.55
spacing 1500
grid
  a-----b
  |     |
  c-----d
end
road national : a b
road general : c d
road minor : a c
road minor : b d
)",
                                &m, &error))
          << error;
      return m;
    }();
    return map;
  }
  const KWW_DeviceSet& DeviceSet() override {
    static KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      EXPECT_TRUE(KWW_BuildMapDataSet(Map(), &s, &error)) << error;
      return s;
    }();
    return set;
  }
  static GEO_Pair Middle(const char* a, const char* b) {
    const MapPoint& p = Map().nodes.at(static_cast<size_t>(Map().FindNode(a))).pos;
    const MapPoint& q = Map().nodes.at(static_cast<size_t>(Map().FindNode(b))).pos;
    return GEO_Pair{(p.lon + q.lon) / 2, (p.lat + q.lat) / 2};
  }
};

TEST_F(LongLinkTest, APointWhereTheRoadCrossesAParcelWithoutAShapePointRoutes) {
  SampleRouteRig rig;
  ASSERT_TRUE(rig.Start());
  PATH_SearchRequest request = TwoPointRequest(Middle("a", "b"), Middle("c", "d"));
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  EXPECT_EQ(rig.control.Execute(&request, 0, &result), 0);
  EXPECT_GE(result.GetRouteCount(), 1);
  uint32_t distance = 0;
  if (result.GetRouteCount() >= 1 && rig.control.CommitRoute(0) == 0) {
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    ASSERT_EQ(route.GetDistance(&distance), 0);
  }
  // Half of each long road and one of the minor roads between them: 4.5 + 3 + 4.5 km.
  EXPECT_NEAR(distance, 12000.0, 100.0);
  rig.Stop();
}

// The synthetic country at three tenths of its streets (mapsynth), as the country benches write it.
const MapText& LightCountry() {
  static MapText map = [] {
    MapText m;
    std::string text, error;
    MS_Options o;
    o.streetScale = 0.3;
    MS_Counts counts;
    EXPECT_TRUE(MS_WriteCountry(o, &text, &counts, &error) && MapText_Parse(text, &m, &error)) << error;
    return m;
  }();
  return map;
}

// Requests on the synthetic country between two of its nodes, the destination asked as the route
// confirmation asks for every point after the start: any road may take it.
class LightCountryTest : public MapRouteTest<LightCountry, 3> {
 protected:
  static GEO_Pair At(const char* name) {
    const MapPoint& p = LightCountry().nodes.at(static_cast<size_t>(LightCountry().FindNode(name))).pos;
    return GEO_Pair{p.lon, p.lat};
  }
  int32_t Execute(const char* from, const char* to, PATH_SearchResult* result) {
    PATH_SearchRequest request = TwoPointRequest(At(from), At(to));
    PATH_RequestPoint& goal = request.points[1];
    goal.positions[0].SetFlags(
        static_cast<uint16_t>((goal.positions[0].GetFlags() & ~PATH_POINT_KIND_MASK) | PATH_POINT_KIND_VIA));
    std::memset(result, 0, sizeof *result);
    return rig_.control.Execute(&request, 0, result);
  }
};

// A destination exactly at an expressway node that lies on the edge of its level-0 unit, between two
// interchanges: every end of the point lies on the one link that leaves the unit for the next, which
// neither unit holds whole (the expressway's links alone take the point, not a street beside it), so
// the point's own region gives it no entry and the search must take the link's node in that region,
// the way in along the expressway.
TEST_F(LightCountryTest, ADestinationAtAnExpresswayNodeOnItsUnitsEdgeIsFound) {
  // From town streets 95 and 140 km away by road, south-west and north-east of the nodes.
  const char* const cases[][2] = {{"t464_7_1", "xe23"}, {"t731_6_13", "xe19"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c[0] << " to " << c[1]);
    PATH_SearchResult result;
    EXPECT_EQ(Execute(c[0], c[1], &result), 0);
    EXPECT_GE(result.GetRouteCount(), 1);
  }
}

// Two far requests to one village from two upper units, each the goal's neighbour: the second keeps
// the goal unit's table of join-level counterparts from the first, and its start unit's build must
// not leave that table empty (the goal's tree then ran dry, 0x2012, 120 km from the start).
TEST_F(LightCountryTest, ASecondFarRequestToTheSameUnitFindsItsJoinLevel) {
  const char* const froms[] = {"t295_0_0", "t308_17_20"};
  for (const char* from : froms) {
    SCOPED_TRACE(from);
    PATH_SearchResult result;
    EXPECT_EQ(Execute(from, "t235_0_0", &result), 0);
    EXPECT_GE(result.GetRouteCount(), 1);
  }
}

// A corner of the synthetic country: one grid square of 3 x 3 settlement cells, whose national roads
// pass the towns on bypasses.
const MapText& CountryCorner() {
  static MapText map = [] {
    MapText m;
    std::string text, error;
    MS_Options o;
    o.squaresEast = o.squaresNorth = 1;
    o.cells = 3;
    o.bypasses = true;
    MS_Counts counts;
    EXPECT_TRUE(MS_WriteCountry(o, &text, &counts, &error) && MapText_Parse(text, &m, &error)) << error;
    return m;
  }();
  return map;
}

class CountryCornerTest : public MapRouteTest<CountryCorner, 3> {};

// An 81 km request under the main-roads condition whose destination's parcel search begins on a
// bypass link in the piece beyond a parcel edge that cuts the link's long middle segment: the route
// comes down to the link's node at the town's north end and runs the link from there. The stretch
// of the cut segment before the edge lies in neither the end link's own segments nor the parcel
// search's piece; the end link was stored as 106 m from the node to the edge, 1,750 m away in a
// straight line. No stored link may be shorter than the straight line between its ends.
TEST_F(CountryCornerTest, EveryStoredLinkIsAtLeastAsLongAsTheLineBetweenItsEnds) {
  auto at = [](const char* name) {
    const MapPoint& p = CountryCorner().nodes.at(static_cast<size_t>(CountryCorner().FindNode(name))).pos;
    return GEO_Pair{p.lon, p.lat};
  };
  PATH_SearchRequest request = TwoPointRequest(at("t8_0_0"), at("t3_11_1"));
  for (uint32_t i = 0; i < 2; ++i) request.SetCondition(i, 0x5002);
  PDM_RouteAccessor route;
  ASSERT_TRUE(SearchAndCommit(rig_, &request, &route));
  uint32_t distance = 0;
  ASSERT_EQ(route.GetDistance(&distance), 0);
  EXPECT_GT(distance, 80000u);
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    GeoPoint from, to;
    ASSERT_EQ(route.GetLinkPos(i, &from), 1) << i;
    ASSERT_EQ(route.GetLinkEndPos(i, &to), 1) << i;
    uint32_t line = 0;
    const GEO_Pair a{from.GetLongitude(), from.GetLatitude()}, b{to.GetLongitude(), to.GetLatitude()};
    GEO_Distance(a, b, &line);
    // The line is the quick measure through the middle latitude, a few per cent long on some links.
    EXPECT_GE(route.GetLinkLength(i) + 2, line * 0.96) << "link " << i << " of " << route.GetLinkCount();
  }
}

}  // namespace

// A far request from node to node that comes down from the upper level at p, a node short of its
// destination q: the last link p-q is cut by a parcel edge, and the destination's parcel search
// ends at the edge. Under the shortest condition the goal tree meets it there, and the stretch from
// p to the edge, in the piece beyond it, belongs to the route as much as the piece the parcel search
// ran: the route is stored as long as the national road between the two nodes, as it is under the
// standard condition, which stays on the upper level to q.
TEST_F(LevelRouteTest, AFarRouteComingDownShortOfItsGoalKeepsTheLinkAcrossTheParcelEdge) {
  std::vector<MapPoint> national;
  for (const MapRoad& road : LevelsMap().roads)
    if (road.kind == MapRoadKind::National)
      for (const MapShapePoint& p : road.shape) national.push_back(p.pos);
  const double shortest = SampleMetresAlong(national, 0, 16);  // a to q
  for (uint16_t condition : {0x0000, 0x0001}) {
    SCOPED_TRACE(condition);
    PATH_SearchRequest request = TwoPointRequest(LevelsBetween('a', 'a'), LevelsBetween('q', 'q'));
    for (uint32_t i = 0; i < 2; ++i) request.SetCondition(i, condition);
    PDM_RouteAccessor route;
    ASSERT_TRUE(SearchAndCommit(rig_, &request, &route));
    uint32_t distance = 0, links = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    for (uint16_t i = 0; i < route.GetLinkCount(); ++i) links += route.GetLinkLength(i);
    EXPECT_EQ(links, distance);
    EXPECT_NEAR(distance, shortest, 3.0 * route.GetLinkCount() + 0.005 * shortest);
  }
}

// Far requests from node to node, whose starts' parcel searches end at national nodes off the
// network: such an end has no arriving link there, whichever way its access route left its first
// link. From O the nearest end is o, up the minor road; from g and G, g itself. The node must still
// climb when the tree comes back to it by a link, or every climb heads away from the goal and the
// upper tree runs dry on U-turns (0x2011); and the ends whose access route began against its link
// (from f and F) are searched at all.
TEST_F(LevelRouteTest, FarRequestsFromNodesWithoutAnArrivingLinkAreFound) {
  const char* pairs[][2] = {{"O", "f"}, {"G", "O"}, {"g", "O"}, {"f", "p"}, {"F", "P"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(::testing::Message() << p[0] << " to " << p[1]);
    PATH_SearchRequest request =
        TwoPointRequest(MapMiddleBetween(LevelsMap(), p[0], p[0]), MapMiddleBetween(LevelsMap(), p[1], p[1]));
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    EXPECT_EQ(rig_.control.Execute(&request, 0, &result), 0);
    EXPECT_GE(result.GetRouteCount(), 1);
  }
}

// A whole route request on the sample's map data: a start, two via points and a destination on the
// sample's own roads, searched by the route control over the real search engine, committed and read
// back link by link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"

namespace {

// Metres from a point to a map link's polyline.
double ToLink(const GeoPoint& p, const KWW_MapLink& link) {
  return SampleMetresToLine(p.GetLongitude(), p.GetLatitude(), link.points);
}

// The middle of a map link's shape: a point on one of the sample's roads.
GEO_Pair RoadMiddle(const KWW_MapLink& link) {
  const std::vector<MapPoint>& p = link.points;
  const MapPoint& a = p[(p.size() - 1) / 2];
  const MapPoint& b = p[p.size() / 2];
  return GEO_Pair{(a.lon + b.lon) / 2, (a.lat + b.lat) / 2};
}

uint32_t Metres(const GeoPoint& a, const GeoPoint& b) {
  uint32_t d = 0;
  GEO_Distance(GEO_Pair{a.GetLongitude(), a.GetLatitude()}, GEO_Pair{b.GetLongitude(), b.GetLatitude()}, &d);
  return d;
}

// The metres of the shape segments a stored link's identifier covers on its map link: its first
// segment and as many more as its span (a span of 0 names the one segment of a parcel piece).
double SegmentMetres(const KWW_MapLink& road, uint32_t segment, uint16_t span) {
  return SampleMetresAlong(road.points, segment, segment + std::max<uint32_t>(span, 1));
}

class SampleRouteTest : public SampleDeviceTest {
 protected:
  void SetUp() override {
    SampleDeviceTest::SetUp();
    ASSERT_TRUE(rig_.Start());
  }
  void TearDown() override {
    rig_.Stop();
    SampleDeviceTest::TearDown();
  }

  SampleRouteRig rig_;
  PATH_Ctrl& control_ = rig_.control;
};

// Checks every committed route of the result: its sections and points, its totals, and each link
// a piece of the sample road its identifier names, starting where the one before it ended.
void CheckStoredRoutes(PATH_Ctrl& control, const PATH_SearchResult& result, uint16_t sections, uint16_t points,
                       uint32_t straight) {
  for (uint16_t r = 0; r < result.GetRouteCount(); ++r) ASSERT_EQ(control.CommitRoute(r), 0) << r;
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  for (uint16_t r = 0; r < result.GetRouteCount(); ++r) {
    SCOPED_TRACE(r);
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(r), 1);
    EXPECT_EQ(route.GetSectionCount(), sections);
    EXPECT_EQ(route.GetPointCount(), points);
    const uint16_t links = route.GetLinkCount();
    ASSERT_GT(links, 0);
    uint32_t distance = 0, summed = 0;
    int32_t standard = 0, learned = 0, toll = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    ASSERT_EQ(route.GetTimes(&standard, &learned), 0);
    ASSERT_EQ(route.GetToll(&toll), 0);
    EXPECT_GT(distance, 0u);
    EXPECT_GE(distance, straight) << "no route is shorter than the straight line";
    EXPECT_GT(standard, 0);
    // The route pays the flat fees of the gates it passes (a far route may take a toll ramp through
    // its gate); without a gate it pays nothing.
    int32_t fees = 0;
    for (uint16_t i = 0; i < links; ++i) {
      for (uint16_t j = 0; j < route.GetLinkAttr2(i); ++j) {
        uint16_t key = 0, attribute = 0, fee = 0;
        uint8_t flagA = 0;
        ASSERT_EQ(route.GetLinkRoadInfo(i, j, &key, &attribute, &fee, &flagA), 1);
        fees += fee;
      }
    }
    if (fees > 0) {
      EXPECT_EQ(toll, fees);
    } else {
      EXPECT_LE(toll, 0);
    }
    GeoPoint previousEnd;
    double previousBound = 3.0;
    for (uint16_t i = 0; i < links; ++i) {
      SCOPED_TRACE(i);
      uint8_t id[6];
      ASSERT_EQ(route.GetLinkId(i, id), 1);
      const uint32_t number = PATH_LinkRefFirst(id);
      summed += route.GetLinkLength(i);
      GeoPoint from, to;
      ASSERT_EQ(route.GetLinkPos(i, &from), 1);
      ASSERT_EQ(route.GetLinkEndPos(i, &to), 1);
      const double fromBound = SampleLinkPositionBound(route, i, false), toBound = SampleLinkPositionBound(route, i, true);
      // Each link is a piece of the sample road its identifier names (64 per map link).
      const size_t mapLink = KWW_NetLinkOfId(SampleStartIds(), number);
      ASSERT_LT(mapLink, mapLinks.size());
      const KWW_MapLink& road = mapLinks[mapLink];
      EXPECT_LT(ToLink(from, road), fromBound);
      EXPECT_LT(ToLink(to, road), toBound);
      // and starts where the one before it ended.
      if (i > 0) {
        EXPECT_LT(Metres(previousEnd, from), std::max(previousBound, fromBound));
      }
      previousEnd = to;
      previousBound = toBound;
    }
    // The route's distance is that of its links (whole metres per link).
    EXPECT_NEAR(static_cast<double>(distance), static_cast<double>(summed), links + 1.0);
  }
}

// The sample request through the points in order, the last with the destination's kind, every point
// under the route condition.
PATH_SearchRequest RequestThrough(const std::vector<GEO_Pair>& points, uint16_t condition = 0) {
  const uint16_t n = static_cast<uint16_t>(points.size());
  PATH_SearchRequest request = SampleRequest();
  request.points[n - 1] = request.points[kSampleRequestPoints - 1];
  for (uint16_t k = 0; k < n; ++k) {
    request.points[k].SetCoordinate(points[k]);
    request.points[k].positions[0].SetCoordinate(points[k]);
    request.SetCondition(k, condition);
  }
  request.SetPointCount(n);
  return request;
}

// Checks each link of a stored route against the map text: its length is that of the shape
// segments its identifier names, and no segment is run twice within a section the same way, nor
// back at once. A road may be run back after a way round other roads: the legal way past a banned
// turn (n660 -> n661 -> n1538 on the sample) goes on from n661 to n45, round the loop there and
// back to n661 (538 m, the shortest way over the map text's roads under its turn rules).
void CheckLinksRunTheirSegmentsOnce(PDM_RouteAccessor& route) {
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  struct Run {
    uint16_t link;
    int against;
  };
  std::map<uint32_t, Run> runBy;  // shape segment -> the link of this section that runs it
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    SCOPED_TRACE(i);
    uint8_t id[6];
    ASSERT_EQ(route.GetLinkId(i, id), 1);
    const uint32_t number = PATH_LinkRefFirst(id);
    const uint16_t span = PATH_Le16(id + 4);
    const size_t mapLink = KWW_NetLinkOfId(SampleStartIds(), number);
    ASSERT_LT(mapLink, mapLinks.size());
    const KWW_MapLink& road = mapLinks[mapLink];
    const uint32_t length = route.GetLinkLength(i);
    // Its length is that of the segments it names; a section's first and last link may end at a
    // route point inside its segment and be shorter. Lengths are whole metres of shapes kept to a
    // parcel's grid, so a few metres and a fifth either way are allowed.
    const double metres = SegmentMetres(road, number % 64, span);
    const bool atPoint = route.IsSectionEnd(i) != 0 || route.IsSectionBoundary(i) != 0;
    EXPECT_LE(length, metres * 1.2 + 3) << "link " << number << " (" << span << ") of " << metres << " m";
    if (!atPoint) {
      EXPECT_GE(length, metres * 0.8 - 3) << "link " << number << " (" << span << ") of " << metres << " m";
    }
    // No piece of road is run twice the same way within a section, nor back by the next link (a
    // via point's segment ends one section and begins the next).
    if (route.IsSectionEnd(i)) runBy.clear();
    const int against = route.IsLinkFlagSet(i);
    for (uint32_t q = number; q < number + std::max<uint16_t>(span, 1); ++q) {
      const auto [at, fresh] = runBy.emplace(q, Run{i, against});
      const bool roundAndBack = at->second.against != against && i > at->second.link + 1;
      EXPECT_TRUE(fresh || roundAndBack) << "segment " << q << " is run by links " << at->second.link << " and " << i;
    }
  }
}

TEST_F(SampleRouteTest, StartTwoViasAndDestination) {
  const PATH_SearchRequest request = SampleRequest();
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
  ASSERT_GE(result.GetRouteCount(), 1);
  CheckStoredRoutes(control_, result, 3, kSampleRequestPoints, 0);
}

// A start given as the route facade gives it (point kind 1) on an ordinary street of the sample, and
// a destination likewise: both find their links and the route is stored.
TEST_F(SampleRouteTest, StartOnAnOrdinaryStreet) {
  PATH_SearchRequest request = SampleRequest();
  request.points[0].positions[0].SetFlags(PATH_POINT_KIND_START);
  request.points[1] = request.points[kSampleRequestPoints - 1];
  request.SetPointCount(2);
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
  ASSERT_GE(result.GetRouteCount(), 1);
  CheckStoredRoutes(control_, result, 1, 2, 0);
}

// Ends far enough apart that the parcel-road search hands the section to the network search: the
// middle of the sample's first road to the middle of others 170 m to 5 km away.
TEST_F(SampleRouteTest, FarEndsGoThroughTheNetworkSearch) {
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  auto middle = [&](size_t i) { return RoadMiddle(mapLinks.at(i)); };
  const GEO_Pair start = middle(0);
  // Road 749's route crosses between the sub-parcels of a divided parcel and ends at a search end
  // that gave the network search two end links.
  for (size_t goalRoad : {57, 99, 260, 749, 1021}) {
    const GEO_Pair goal = middle(goalRoad);
    uint32_t straight = 0;
    GEO_Distance(start, goal, &straight);
    SCOPED_TRACE(::testing::Message() << "road " << goalRoad << ", " << straight << " m");
    PATH_SearchRequest request = TwoPointRequest(start, goal);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
    ASSERT_GE(result.GetRouteCount(), 1);
    CheckStoredRoutes(control_, result, 1, 2, straight);
  }
}

// Six routes wanted between far ends: every route is a whole route between the ends, and the first
// condition step's two routes are two ways. Before the section end asked the search for the step's
// count, the search took one route a step and slot 1 was a copy of slot 0.
TEST_F(SampleRouteTest, SeveralRoutesWantedTakeTwoWaysFromTheFirstStep) {
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  const GEO_Pair start = RoadMiddle(mapLinks.at(0));
  for (size_t goalRoad : {260, 1021}) {
    const GEO_Pair goal = RoadMiddle(mapLinks.at(goalRoad));
    uint32_t straight = 0;
    GEO_Distance(start, goal, &straight);
    SCOPED_TRACE(::testing::Message() << "road " << goalRoad << ", " << straight << " m");
    PATH_SearchRequest request = TwoPointRequest(start, goal);
    request.SetRoutesWanted(6);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
    ASSERT_EQ(result.GetRouteCount(), 6);
    CheckStoredRoutes(control_, result, 1, 2, straight);
    std::vector<std::pair<int32_t, int32_t>> links[2];
    for (uint16_t r = 0; r < 2; ++r) {
      PDM_RouteAccessor route;
      ASSERT_EQ(route.Attach(r), 1);
      for (uint16_t k = 0; k < route.GetLinkCount(); ++k) {
        GeoPoint p;
        ASSERT_EQ(route.GetLinkPos(k, &p), 1);
        links[r].emplace_back(p.GetLongitude(), p.GetLatitude());
      }
    }
    EXPECT_NE(links[0], links[1]) << "the first step's two routes";
  }
}

// Far ends, alone and with a via point between them, through the network search: each stored link
// lies on its road, starting where the one before it ended, is as long as the segments it names,
// and no segment is run twice, so the route never turns back on the link it came along. Where a
// piece ended at the junction before its end label (via on road 57), the end link up to the network
// node must begin with that label's segment and carry the stretch's length; where the goal piece
// begins at the network node itself (road 260), no end link lies between them. Guidance finds no
// next route link where either goes wrong.
TEST_F(SampleRouteTest, FarEndsKeepToTheirRoadsWhereTheyJoinTheUpperLevel) {
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  auto middle = [&](size_t i) { return RoadMiddle(mapLinks.at(i)); };
  const std::vector<std::vector<size_t>> requests = {{0, 260}, {0, 57, 260}, {0, 99, 260}};
  for (const std::vector<size_t>& roads : requests) {
    SCOPED_TRACE(::testing::Message() << "roads " << roads.front() << " .. " << roads.back() << ", "
                                      << roads.size() << " points");
    const uint16_t n = static_cast<uint16_t>(roads.size());
    std::vector<GEO_Pair> points;
    for (size_t road : roads) points.push_back(middle(road));
    const PATH_SearchRequest request = RequestThrough(points);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
    ASSERT_GE(result.GetRouteCount(), 1);
    CheckStoredRoutes(control_, result, static_cast<uint16_t>(n - 1), n, 0);
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    CheckLinksRunTheirSegmentsOnce(route);
    for (uint16_t i = 0; i + 1 < route.GetLinkCount(); ++i) {
      uint8_t a[6], b[6];
      ASSERT_EQ(route.GetLinkId(i, a), 1);
      ASSERT_EQ(route.GetLinkId(static_cast<uint16_t>(i + 1), b), 1);
      EXPECT_FALSE(std::memcmp(a, b, 6) == 0 && route.IsLinkFlagSet(i) != route.IsLinkFlagSet(static_cast<uint16_t>(i + 1)))
          << "the route turns back on link " << i;
    }
  }
}

// The position of a sample node by its name in the map text.
GEO_Pair SampleNode(const char* name) {
  for (const MapNode& n : SampleMap().nodes)
    if (n.name == name) return GEO_Pair{n.pos.lon, n.pos.lat};
  ADD_FAILURE() << "no node " << name;
  return GEO_Pair{};
}

// Shortest-condition routes whose ends meet their nodes at the far end of a link's drawing keep to
// the shortest way (pgRouting's over the map text's roads). From n1150 the minor road is drawn
// from n1149, so the start's search end at n1149 was reached against its drawing and the network
// search dropped it: the route went east from n67 and came back round (1,732 m for 888 m). The
// destination n1125 was held to the one-way Rue Plati, which ends there, and the route came round
// to its top rather than in over Boulevard Rainier III from n1332 (3,443 m for 1,886 m).
TEST_F(SampleRouteTest, EndsDrawnAwayFromTheirNodesKeepToTheShortestWay) {
  struct Case {
    const char* from;
    const char* to;
    uint32_t shortest;
  };
  const Case cases[] = {{"n1150", "n835", 888}, {"n1323", "n1125", 1886}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    const PATH_SearchRequest request = RequestThrough({SampleNode(c.from), SampleNode(c.to)}, 0x0001);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
    ASSERT_GE(result.GetRouteCount(), 1);
    ASSERT_EQ(control_.CommitRoute(0), 0);
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    uint32_t distance = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    EXPECT_NEAR(distance, c.shortest, c.shortest / 50 + 2 * route.GetLinkCount());
  }
}

// Every link of a route keeps its road's class, its end links too, which the parcel-road search
// writes from its end records: the travel-time rules take a class 0 or 1 link at the expressway's
// speed, and a route starting on 2.9 km of the main local road from 139.6247743,35.6303841 was
// shown as 13 min for the 15 its roads take, its first link stored as class 0.
TEST_F(SampleRouteTest, EveryLinkKeepsItsRoadsClassToTheRoutesEnds) {
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  const PATH_SearchRequest request =
      RequestThrough({SampleAt(139.6247743, 35.6303841), SampleAt(139.6355404, 35.6122873)});
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
  ASSERT_EQ(control_.CommitRoute(0), 0);
  PDM_RouteAccessor route;
  ASSERT_EQ(route.Attach(0), 1);
  ASSERT_GE(route.GetLinkCount(), 2);
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    uint8_t id[6];
    ASSERT_EQ(route.GetLinkId(i, id), 1);
    const size_t mapLink = KWW_NetLinkOfId(SampleStartIds(), PATH_LinkRefFirst(id));
    ASSERT_LT(mapLink, mapLinks.size());
    EXPECT_EQ(route.GetLinkKind(i) & 0xF, KWW_NetLinkType(mapLinks[mapLink].road->kind))
        << "link " << i << " of " << route.GetLinkCount();
  }
}

// Requests between nodes of the sample that were refused though their roads join (each via
// request's legs route alone): a first search end of a point that lies on a link leaving its network
// unit (the point is searched in the unit of another of its ends), destinations in the sliver of a
// network unit at the sample's north edge (n770, n763: of their four search ends that unit enters only
// the one whose network link leads into a dead end, while the unit south enters a sound one both ways;
// 0x2011 before a point that its own unit enters by one way alone took the unit with the most
// entries; under the main-roads condition only two search ends are left, the dead end's and one on a
// link that crosses into the unit south, which neither unit holds whole: 0x2011 before such an end
// took the entry at the link's far node), and via requests whose legs join in one upper
// unit one after the other (the second join binds that unit again). Each is found under the standard
// and the main-roads condition, its links on their roads and joined, with a section per leg.
TEST_F(SampleRouteTest, RequestsWhoseLegsRouteAreFoundWhole) {
  constexpr uint16_t kConditions[] = {0x0000, 0x5002};  // standard, main roads
  const std::vector<std::vector<GEO_Pair>> requests = {
      {SampleAt(139.6247743, 35.6303841), SampleAt(139.6355404, 35.6122873)},
      {SampleAt(139.6920464, 35.6131934), SampleAt(139.6661675, 35.6516081)},
      {SampleAt(139.6933333, 35.6348231), SampleAt(139.6661306, 35.6490473)},
      {SampleAt(139.6876845, 35.6187261), SampleAt(139.7255610, 35.6445844), SampleAt(139.6826118, 35.6218739),
       SampleAt(139.6942980, 35.6142470), SampleAt(139.6909364, 35.6228223)},
      {SampleAt(139.6755534, 35.6282758), SampleAt(139.7476736, 35.6482270), SampleAt(139.6397222, 35.6132867),
       SampleAt(139.6728277, 35.6035829)},
  };
  for (const uint16_t condition : kConditions) {
    for (const std::vector<GEO_Pair>& points : requests) {
      const uint16_t n = static_cast<uint16_t>(points.size());
      SCOPED_TRACE(::testing::Message() << "condition " << condition << ", " << n << " points from "
                                        << points.front().longitude << "," << points.front().latitude);
      const PATH_SearchRequest request = RequestThrough(points, condition);
      PATH_SearchResult result;
      std::memset(&result, 0, sizeof result);
      ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
      ASSERT_GE(result.GetRouteCount(), 1);
      CheckStoredRoutes(control_, result, static_cast<uint16_t>(n - 1), n, 0);
    }
  }
}

// Goals spread over the whole sample (every 68th road, 16 m to 6 km from the first road's middle):
// each gives a stored route whose links join, or fails with the code its ends are known to give.
// Roads 681 and 2721 are one-way service roads and car-park aisles beside the toll motorway La
// Provençale, entered only from it (service road w76100507, one-way from the node where the
// motorway's link 1040 ends and 1041 begins), and that carriageway comes into the sample from beyond
// its edge: no road from the start leads there. The goal's one end record (the access route from
// that node, with the end's own restriction: not from link 1041, which only leaves it) is searched
// back along the motorway to where it enters the sample, and the goal's tree runs out: 0x2100.
// Road 953 lies on an island of 38 nodes (prefectural road 21 and its one-way loop) whose only open
// ends are dead ends at the sample's edge: it meets the rest of the sample only beyond the edge,
// whichever way one drives, so both sides' searches run out: 0x2100.
TEST_F(SampleRouteTest, EveryFarRequestGivesAJoinedRouteOrItsFailure) {
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  auto middle = [&](size_t i) { return RoadMiddle(mapLinks.at(i)); };
  const std::map<size_t, int32_t> failures = {
      {681, 0x2100}, {953, 0x2100}, {2721, 0x2100}};
  const GEO_Pair start = middle(0);
  for (size_t goalRoad = 1; goalRoad < mapLinks.size() && goalRoad <= 2721; goalRoad += 68) {
    const GEO_Pair goal = middle(goalRoad);
    SCOPED_TRACE(::testing::Message() << "road " << goalRoad);
    PATH_SearchRequest request = TwoPointRequest(start, goal);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    const int32_t code = control_.Execute(&request, 0, &result);
    const auto failure = failures.find(goalRoad);
    if (failure != failures.end()) {
      EXPECT_EQ(code, failure->second);
      continue;
    }
    ASSERT_EQ(code, 0);
    ASSERT_GE(result.GetRouteCount(), 1);
    // No straight-line bound here: a goal in the middle of an expressway is taken to the nearest
    // street a destination may lie on, which can be nearer to the start (road 2041).
    CheckStoredRoutes(control_, result, 1, 2, 0);
  }
}

}  // namespace

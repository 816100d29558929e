// The drawn shape of a route over long links, through the route facade's own search on a drawn map:
// a long link lies in one piece a level-0 parcel, and a run reaching over several parcels (one of the
// join level, or one of level 0 whose network unit spans them) reads every piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/scripted_search.h"
#include "platform/file_access.h"
#include "routeplan/tests/sample_map_set.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Level-0 parcels are 1/64 degree wide and 1/96 degree high; the join fixture's national road runs at
// 35.52 N, 92 m south of the parcel row's north edge.
constexpr double kParcelNorthEdge = 3410.0 / 96.0;
constexpr double kEdgeRoadLat = 35.5215;

// The join fixture (a national road over three grid squares, nodes n<k> every 1.5 km) with three of
// its stretches of four links made one long link each. From n60 (and from n120) a straight 5.9 km to
// a corner 55 m short of n64 and 60 m north of the road, then down to n64. From n88 to a node e88
// 270 m on, on the parcel row's north edge, then one link up into the row north of it, 5.9 km along
// it to a corner 55 m short of n92, and down across the edge to n92. Level 0 cuts each straight
// segment into a piece a parcel it crosses.
const MapText& LongLinkMap() {
  static MapText map = [] {
    std::ifstream in(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/join.map");
    std::string line, text;
    const std::set<std::string> dropped = {"n61", "n62", "n63", "n89", "n90", "n91", "n121", "n122", "n123"};
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    auto position = [&](const std::string& node, double* lon, double* lat) {
      for (const std::string& l : lines)
        if (l.rfind("node " + node + " ", 0) == 0) std::sscanf(l.c_str() + 6 + node.size(), "%lf %lf", lon, lat);
    };
    double lon88 = 0, lat88 = 0;
    position("n88", &lon88, &lat88);
    char point[64];
    for (const std::string& l : lines) {
      if (l.rfind("node ", 0) == 0 && dropped.count(l.substr(5, l.find(' ', 5) - 5))) continue;
      if (l.rfind("road national : ", 0) != 0) {
        text += l + "\n";
        continue;
      }
      std::snprintf(point, sizeof point, "node e88 %.9f %.9f\n", lon88 + 0.003, kParcelNorthEdge);
      text += point;
      std::string road = "road national :", word;
      std::istringstream words(l.substr(16));
      while (words >> word) {
        if (dropped.count(word)) continue;
        double lon = 0, lat = 0;
        position(word, &lon, &lat);
        if (word == "n64" || word == "n124") {
          std::snprintf(point, sizeof point, " %.6f,%.6f", lon - 0.0006, lat + 0.00054);
          road += point;
        }
        if (word == "n92") {
          std::snprintf(point, sizeof point, " e88 %.6f,%.6f %.6f,%.6f", lon88 + 0.0038, kEdgeRoadLat, lon - 0.0006,
                        kEdgeRoadLat);
          road += point;
        }
        road += " " + word;
      }
      text += road + "\n";
    }
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_Parse(text, &m, &error)) << error;
    return m;
  }();
  return map;
}

// The corner of the long link that ends at a node.
MapPoint CornerBefore(const std::string& node) {
  const MapPoint& p = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(node))).pos;
  const int32_t lat = node == "n92" ? static_cast<int32_t>(std::lround(kEdgeRoadLat * kMapUnitsPerDegree))
                                     : p.lat + static_cast<int32_t>(std::lround(0.00054 * kMapUnitsPerDegree));
  return MapPoint{p.lon + static_cast<int32_t>(std::lround(-0.0006 * kMapUnitsPerDegree)), lat};
}

GEO_Pair Between(const std::string& a, const std::string& b) {
  const MapPoint& p = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(a))).pos;
  const MapPoint& q = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(b))).pos;
  return GEO_Pair{(p.lon + q.lon) / 2, (p.lat + q.lat) / 2};
}

class FacadeFarShape : public ::testing::Test {
 protected:
  void SetUp() override {
    static const KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      EXPECT_TRUE(KWW_BuildMapDataSet(LongLinkMap(), &s, &error)) << error;
      return s;
    }();
    ASSERT_FALSE(set.files.empty());
    for (const auto& [name, bytes] : set.files) device_.Write(name, bytes);
    device_.Write("Storage Card/kiwi/HOLIDAY.DAT", SampleHolidayFile());
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    KWI_ResetStartupTables();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    ASSERT_NE(NC_RouteFacade::Instance(), nullptr);
  }
  void TearDown() override {
    NC_RouteFacade::Destroy();
    KWI_ResetStartupTables();
  }

  // The route searched from one point to the other under the shortest condition, and its drawn shape.
  static std::vector<GEO_Pair> DrawnRoute(const GEO_Pair& from, const GEO_Pair& to) {
    NC_RouteFacade::ResetRequest();
    NC_RouteFacade::AddPoint(&from, 0);
    NC_RouteFacade::AddPoint(&to, 0);
    NC_RouteFacade::SetSearchFlags(1);
    NC_RouteFacade::SetPointFlags(0x0001);
    EXPECT_TRUE(NC_RouteFacade::Search());
    if (NC_RouteFacade::GetRouteCount() < 1) return {};
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    std::vector<GEO_Pair> shape(n);
    for (uint16_t j = 0; j < n; ++j) EXPECT_TRUE(NC_RouteFacade::GetShapePoint(&shape[j], 0, j));
    return shape;
  }

  static double DrawnMetres(const std::vector<GEO_Pair>& shape) {
    double metres = 0;
    for (size_t j = 1; j < shape.size(); ++j)
      metres += MapPoint_DistanceMetres(MapPoint{shape[j - 1].longitude, shape[j - 1].latitude},
                                        MapPoint{shape[j].longitude, shape[j].latitude});
    return metres;
  }

  // The shape keeps to the roads (every shape point on one, and the middle of every piece between two
  // within 25 m of one) and passes the corner before each of the nodes named.
  static void ExpectOnTheRoadsThroughTheCorners(const std::vector<GEO_Pair>& shape,
                                                const std::vector<std::string>& cornersBefore) {
    ASSERT_GE(shape.size(), 2u);
    const std::vector<KWW_MapLink> links = KWW_MapLinks(LongLinkMap());
    auto toRoad = [&](int32_t lon, int32_t lat) {
      double best = std::numeric_limits<double>::max();
      for (const KWW_MapLink& l : links) best = std::min(best, SampleMetresToLine(lon, lat, l.points));
      return best;
    };
    for (size_t j = 0; j < shape.size(); ++j)
      EXPECT_LE(toRoad(shape[j].longitude, shape[j].latitude), 10.0) << "point " << j;
    for (size_t j = 1; j < shape.size(); ++j) {
      const int32_t lon = (shape[j - 1].longitude + shape[j].longitude) / 2, lat = (shape[j - 1].latitude + shape[j].latitude) / 2;
      EXPECT_LE(toRoad(lon, lat), 25.0) << "between points " << j - 1 << " and " << j;
    }
    for (const std::string& node : cornersBefore) {
      const MapPoint corner = CornerBefore(node);
      double nearest = std::numeric_limits<double>::max();
      for (const GEO_Pair& s : shape)
        nearest = std::min(nearest, MapPoint_DistanceMetres(corner, MapPoint{s.longitude, s.latitude}));
      EXPECT_LE(nearest, 5.0) << "the corner before " << node;
    }
  }

  TempDeviceRoot device_;
};

// From the west square to the east one, over both long links. With each long link's first parcel
// piece alone, the route ran from that piece's parcel edge straight to n64, 60 m off the road at the
// corner.
TEST_F(FacadeFarShape, AJoinLevelRunKeepsEveryParcelPieceOfALongLink) {
  ExpectOnTheRoadsThroughTheCorners(DrawnRoute(Between("n10", "n11"), Between("n160", "n161")), {"n64", "n92", "n124"});
}

// Between a point on the long link that leaves e88 and a point west of n88, either way: the route's
// level-0 run beside e88 holds the long link and the short one up from e88 (a level-0 network unit
// reaches over the parcels they cross). Drawn from each link's first piece alone, the shape went from
// that piece's parcel edge straight to the piece two parcels on, 37 m off the road.
TEST_F(FacadeFarShape, ALevelZeroRunKeepsEveryParcelPieceOfALongLink) {
  const MapPoint corner = CornerBefore("n92");
  const GEO_Pair onTheLink{corner.lon - static_cast<int32_t>(0.003 * kMapUnitsPerDegree), corner.lat};
  for (const bool east : {true, false}) {
    SCOPED_TRACE(east ? "eastward" : "westward");
    const GEO_Pair west = Between("n87", "n88");
    ExpectOnTheRoadsThroughTheCorners(east ? DrawnRoute(west, onTheLink) : DrawnRoute(onTheLink, west), {});
  }
}

// From one node of the national road to another 16 km away, either way: the route's first run is
// the start's link from the node, and the next run lists the link again from its parcel's edge,
// where the piece that goes on lies in the parcel across. Drawn from the piece in its own parcel,
// the shape went back over the link to the start and forth again: 2.8 km more than the route's
// stored distance.
TEST_F(FacadeFarShape, ALinkListedAgainFromAParcelEdgeIsDrawnOnce) {
  auto at = [](const char* node) {
    const MapPoint& p = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(node))).pos;
    return GEO_Pair{p.lon, p.lat};
  };
  for (const bool west : {true, false}) {
    SCOPED_TRACE(west ? "westward" : "eastward");
    const std::vector<GEO_Pair> shape = west ? DrawnRoute(at("n115"), at("n104")) : DrawnRoute(at("n104"), at("n115"));
    ASSERT_GE(shape.size(), 2u);
    const double drawn = DrawnMetres(shape);
    const double stored = NC_RouteFacade::GetRouteDistance(0);
    EXPECT_NEAR(drawn, stored, 0.005 * stored + 20.0);
    ExpectOnTheRoadsThroughTheCorners(shape, {});
  }
}

// A route that starts or ends on the link from n88 to e88, e88 lying on a level-0 parcel edge: the
// shortest way to the stretch beyond n92 goes on through e88 along the long link, either way. Starting
// there, the search turned back at n88 and went round by the general road, twice as far.
TEST_F(FacadeFarShape, ARouteBesideANodeOnAParcelEdgeGoesOnThroughIt) {
  const MapPoint& e88 = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode("e88"))).pos;
  double longLink = 0;
  for (const KWW_MapLink& l : KWW_MapLinks(LongLinkMap()))
    if (l.points.front().lon == e88.lon && l.points.front().lat == e88.lat)
      longLink = SampleMetresAlong(l.points, 0, l.points.size());
  ASSERT_GT(longLink, 5000.0);
  auto half = [](const std::string& a, const std::string& b) {
    return MapPoint_DistanceMetres(LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(a))).pos,
                                   LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(b))).pos) / 2;
  };
  const double shortest = half("n88", "e88") + longLink + half("n92", "n93");
  const GEO_Pair besideTheEdge = Between("n88", "e88"), beyondN92 = Between("n92", "n93");
  for (const bool fromTheEdge : {true, false}) {
    SCOPED_TRACE(fromTheEdge ? "from beside e88" : "to beside e88");
    const std::vector<GEO_Pair> shape =
        fromTheEdge ? DrawnRoute(besideTheEdge, beyondN92) : DrawnRoute(beyondN92, besideTheEdge);
    ASSERT_FALSE(shape.empty());
    EXPECT_NEAR(NC_RouteFacade::GetRouteDistance(0), shortest, 0.02 * shortest);
  }
}

// The route from beyond n96 to s88 drives the long link to e88 and on over n88: the destination's
// end lies at n88 on the link from n88 to e88, which the route runs whole from e88. Its length
// was measured over the link's parcel piece and on across the edge at e88 into the long link,
// which found no piece of it there and gave up: the route was then stored 294 m too long (16,545 m
// for a drawn 16,251 m).
TEST_F(FacadeFarShape, ARouteOverTheLinkToANodeOnAParcelEdgeStoresTheLengthItDraws) {
  const MapPoint& s88 = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode("s88"))).pos;
  const std::vector<GEO_Pair> shape = DrawnRoute(Between("n96", "n97"), GEO_Pair{s88.lon, s88.lat});
  ASSERT_GE(shape.size(), 2u);
  const double drawn = DrawnMetres(shape);
  EXPECT_NEAR(NC_RouteFacade::GetRouteDistance(0), drawn, 0.005 * drawn + NC_RouteFacade::GetRouteLinkCount(0));
}

}  // namespace

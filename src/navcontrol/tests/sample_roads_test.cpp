// The facade over the sample's own roads: a scripted route along two links of a sample street is
// drawn from the map data's link records (every point on the map text's road, the shape running
// from foot to foot of the route points), and the nearest road of a point is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "navcontrol/nc_route_facade.h"
#include "route_facade_support.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {
using SampleLink = KWW_MapLink;

std::vector<SampleLink> SampleLinks() { return KWW_MapLinks(SampleMap()); }

// Metres east and north of a reference point (a flat projection: the sample spans a few km).
struct Metric {
  explicit Metric(const MapPoint& o) : origin(o) {
    const double lat = o.lat / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180.0;
    perLat = 6371000.0 * M_PI / 180.0 / kMapUnitsPerDegree;
    perLon = perLat * std::cos(lat);
  }
  std::pair<double, double> Of(int32_t lon, int32_t lat) const {
    return {(lon - origin.lon) * perLon, (lat - origin.lat) * perLat};
  }
  MapPoint Back(double x, double y) const {
    return {origin.lon + static_cast<int32_t>(std::lround(x / perLon)), origin.lat + static_cast<int32_t>(std::lround(y / perLat))};
  }
  MapPoint origin;
  double perLon, perLat;
};

// The least distance in metres from a point to a polyline.
double ToPolyline(const Metric& m, int32_t lon, int32_t lat, const std::vector<MapPoint>& line) {
  auto [px, py] = m.Of(lon, lat);
  double best = std::numeric_limits<double>::max();
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    auto [ax, ay] = m.Of(line[i].lon, line[i].lat);
    auto [bx, by] = m.Of(line[i + 1].lon, line[i + 1].lat);
    double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    double t = len > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
  }
  return best;
}

// The point at fraction t of segment (a, b), moved `side` metres to its left.
MapPoint Beside(const Metric& m, const MapPoint& a, const MapPoint& b, double t, double side) {
  auto [ax, ay] = m.Of(a.lon, a.lat);
  auto [bx, by] = m.Of(b.lon, b.lat);
  double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
  return m.Back(ax + t * dx - side * dy / len, ay + t * dy + side * dx / len);
}

double Metres(const GEO_Pair& a, const MapPoint& b) {
  uint32_t d = 0;
  GEO_Distance(a, GEO_Pair{b.lon, b.lat}, &d);
  return d;
}

class SampleRoadsTest : public RouteFacadeTest {
 protected:
  // Two consecutive links of one road of the kind, long enough to trim, whose points all lie in one
  // level-0 parcel.
  static bool PickStreet(MapRoadKind kind, SampleLink* first, SampleLink* second, KWI_ParcelCode* parcel) {
    const std::vector<SampleLink> links = SampleLinks();
    for (size_t i = 0; i + 1 < links.size(); ++i) {
      const SampleLink &a = links[i], &b = links[i + 1];
      if (a.road != b.road || a.road->kind != kind) continue;
      std::vector<MapPoint> all = a.points;
      all.insert(all.end(), b.points.begin(), b.points.end());
      KWI_ParcelCode code{};
      bool one = true;
      for (const MapPoint& p : all) {
        KWI_ParcelCode c;
        int16_t xy[2];
        if (!KWI_ToLocalXY(p.lon, p.lat, 0, &c, xy)) return false;
        if (&p != &all.front() && !(c == code)) one = false;
        code = c;
      }
      double metres = 0;
      for (size_t k = 0; k + 1 < a.points.size(); ++k) metres += MapPoint_DistanceMetres(a.points[k], a.points[k + 1]);
      if (!one || metres < 60 || MapPoint_DistanceMetres(b.points[b.points.size() - 2], b.points.back()) < 60) continue;
      *first = a;
      *second = b;
      *parcel = code;
      return true;
    }
    return false;
  }

  static RRB_Link Run(const SampleLink& l) {
    RRB_Link r;
    r.first = SampleStartIds()[l.number];
    r.span = static_cast<uint16_t>(l.points.size() - 2);  // one id per segment
    r.kind = static_cast<uint8_t>(l.road->kind);
    return r;
  }

  static RRB_RoutePoint PointAt(const KWI_ParcelCode& parcel, const MapPoint& p) {
    KWI_ParcelCode c;
    int16_t xy[2] = {};
    EXPECT_TRUE(KWI_ToLocalXY(p.lon, p.lat, 0, &c, xy));
    RRB_RoutePoint r;
    r.parcelLat = parcel.latWord;
    r.parcelLon = parcel.lonWord;
    r.x = static_cast<uint16_t>(xy[0]);
    r.y = static_cast<uint16_t>(xy[1]);
    return r;
  }
};

TEST_F(SampleRoadsTest, ShapeOfARouteAlongASampleStreetLiesOnTheStreet) {
  SampleLink a, b;
  KWI_ParcelCode parcel{};
  ASSERT_TRUE(PickStreet(MapRoadKind::General, &a, &b, &parcel));
  const Metric m(a.points.front());
  // Start and destination 12 m beside the street: the shape runs from foot to foot.
  const MapPoint start = Beside(m, a.points[0], a.points[1], 0.5, 12);
  const MapPoint goal = Beside(m, b.points[b.points.size() - 2], b.points.back(), 0.5, 12);
  RouteRecordBuilder builder;
  builder.Parcel(parcel.latWord, parcel.lonWord);
  builder.Section();
  builder.Link(Run(a));
  builder.Link(Run(b));
  builder.RoutePoint(PointAt(parcel, start));
  builder.RoutePoint(PointAt(parcel, goal));
  builder.Summary(1, 1, 0);
  script_.routes = {builder.Build()};
  ASSERT_FALSE(script_.routes[0].empty());
  GEO_Pair s{start.lon, start.lat}, g{goal.lon, goal.lat};
  NC_RouteFacade::ResetRequest();
  NC_RouteFacade::AddPoint(&s, 1);
  NC_RouteFacade::AddPoint(&g, 2);
  ASSERT_TRUE(NC_RouteFacade::Search());

  const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
  ASSERT_GE(n, 4);
  // Every point lies on the link of the run that GetShapeSection names: run 0, then run 1.
  const std::vector<MapPoint>* runs[2] = {&a.points, &b.points};
  int32_t previous = 0;
  for (uint16_t j = 0; j < n; ++j) {
    GEO_Pair q{};
    ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&q, 0, j));
    const int32_t run = NC_RouteFacade::GetShapeSection(0, j);
    ASSERT_TRUE(run == previous || run == previous + 1) << j;
    ASSERT_LT(run, 2) << j;
    EXPECT_LT(ToPolyline(m, q.longitude, q.latitude, *runs[run]), 2.0) << j;
    previous = run;
  }
  EXPECT_EQ(previous, 1);
  GEO_Pair first{}, last{};
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&first, 0, 0));
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&last, 0, static_cast<uint16_t>(n - 1)));
  EXPECT_NEAR(Metres(first, start), 12.0, 2.0);
  EXPECT_NEAR(Metres(last, goal), 12.0, 2.0);
  // Metres are whole and local units about 0.7 m: the feet come back within 3 m.
  EXPECT_LE(Metres(first, Beside(m, a.points[0], a.points[1], 0.5, 0)), 3.0);
  EXPECT_LE(Metres(last, Beside(m, b.points[b.points.size() - 2], b.points.back(), 0.5, 0)), 3.0);
}

TEST_F(SampleRoadsTest, DistanceToTheNearestRoad) {
  SampleLink a, b;
  KWI_ParcelCode parcel{};
  ASSERT_TRUE(PickStreet(MapRoadKind::General, &a, &b, &parcel));
  const std::vector<SampleLink> links = SampleLinks();
  auto motorwayLink = std::find_if(links.begin(), links.end(), [](const SampleLink& l) {
    return l.road->kind == MapRoadKind::Expressway && !l.road->ramp && MapPoint_DistanceMetres(l.points[0], l.points[1]) > 40;
  });
  ASSERT_NE(motorwayLink, links.end());
  const Metric m(a.points.front());
  const MapPoint street = Beside(m, a.points[0], a.points[1], 0.5, 20);
  const MapPoint motorway = Beside(m, motorwayLink->points[0], motorwayLink->points[1], 0.5, -6);
  struct Case {
    const char* what;
    bool (*query)(uint32_t*, const GEO_Pair*);
    MapPoint at;
    bool found;
    double metres;
  } cases[] = {
      // A destination is taken on the town's streets; a start on an expressway (side flag B) where
      // one is as near as the nearest road, else on the nearest road (the side-B links alone gave a
      // point beside a street the metres to the nearest expressway).
      {"destination rules, beside a street", &NC_RouteFacade::DistanceToRoad, street, true, 20},
      {"start rules, beside a street", &NC_RouteFacade::DistanceToRoad2, street, true, 20},
      {"start rules, beside the motorway", &NC_RouteFacade::DistanceToRoad2, motorway, true, 6},
      {"start rules, far from any expressway", &NC_RouteFacade::DistanceToRoad2,
       MapPoint{139 * 921600 + 5000, static_cast<int32_t>(35.35 * 921600)}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t distance = 12345;
    GEO_Pair at{c.at.lon, c.at.lat};
    EXPECT_EQ(c.query(&distance, &at), c.found);
    EXPECT_NEAR(static_cast<double>(distance), c.metres, 2.0);
  }
}
}  // namespace

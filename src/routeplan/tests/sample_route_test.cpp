// A whole route request on the sample's map data: a start, two via points and a destination on the
// sample's own roads, searched by the route control over the real search engine, committed and read
// back link by link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "mapwriter/kwi_linksection.h"

#include "routeplan/path_control.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/path_toll_table.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_device.h"

namespace {

GEO_Pair At(double lon, double lat) {
  return GEO_Pair{static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree)),
                  static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree))};
}

// Metres from a point to a map link's polyline (a flat projection: the sample spans a few km).
double ToLink(const GeoPoint& p, const KWW_MapLink& link) {
  const double perLat = 6371000.0 * M_PI / 180.0 / kMapUnitsPerDegree;
  const double perLon = perLat * std::cos(p.GetLatitude() / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180.0);
  double best = std::numeric_limits<double>::max();
  for (size_t i = 0; i + 1 < link.points.size(); ++i) {
    const double ax = (link.points[i].lon - p.GetLongitude()) * perLon, ay = (link.points[i].lat - p.GetLatitude()) * perLat;
    const double bx = (link.points[i + 1].lon - p.GetLongitude()) * perLon,
                 by = (link.points[i + 1].lat - p.GetLatitude()) * perLat;
    const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(-(ax * dx + ay * dy) / len, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
  }
  return best;
}

uint32_t Metres(const GeoPoint& a, const GeoPoint& b) {
  uint32_t d = 0;
  GEO_Distance(GEO_Pair{a.GetLongitude(), a.GetLatitude()}, GEO_Pair{b.GetLongitude(), b.GetLatitude()}, &d);
  return d;
}

class SampleRouteTest : public SampleDeviceTest {
 protected:
  void SetUp() override {
    SampleDeviceTest::SetUp();
    if (TollControl* toll = TollControl_GetInstance()) {
      toll->CreateHeadLoader();
      toll->AttachHeadArea();
    }
    control_.OnStart();
    control_.SetAbortFlag(&abort_);
    pdm_ = PATH_ServiceTable.get();
    ASSERT_NE(pdm_, nullptr);
    pdm_->Init();
    pdm_->Start();
    control_.SetRouteWorkEntry(pdm_->PrepareWorkArea());
  }
  void TearDown() override {
    if (PATH_ServiceTable.destroy != nullptr) PATH_ServiceTable.destroy();
    TollControl_Destroy();
    SampleDeviceTest::TearDown();
  }

  PATH_Ctrl control_;
  uint8_t abort_ = 0;
  PDM_If* pdm_ = nullptr;
};

TEST_F(SampleRouteTest, StartTwoViasAndDestination) {
  PATH_SearchRequest request;
  request.Clear();
  const GEO_Pair points[4] = {At(139.6899317, 35.6148888), At(139.6907460, 35.6151763),
                              At(139.6904166, 35.6147184), At(139.6900912, 35.6146782)};
  for (int i = 0; i < 4; ++i) {
    PATH_RequestPoint& p = request.points[i];
    p.SetCoordinate(points[i]);
    p.SetPositionCount(1);
    p.positions[0].SetCoordinate(points[i]);
    // Any road may take the start; the destination takes the roads a destination may lie on.
    p.positions[0].SetFlags(i == 3 ? PATH_POINT_KIND_DESTINATION : PATH_POINT_KIND_VIA);
    p.positions[0].SetEntryId(PATH_ENTRY_ID_NONE);
  }
  request.SetRequestWord(1);
  request.SetRoutesWanted(1);
  request.SetPointCount(4);
  for (uint32_t i = 0; i < PATH_SPEED_COUNT; ++i) request.SetSpeed(i, i % 3 == 2 ? 30 : 60);
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(control_.Execute(&request, 0, &result), 0);
  ASSERT_GE(result.GetRouteCount(), 1);
  for (uint16_t r = 0; r < result.GetRouteCount(); ++r) ASSERT_EQ(control_.CommitRoute(r), 0) << r;

  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(SampleMap());
  for (uint16_t r = 0; r < result.GetRouteCount(); ++r) {
    SCOPED_TRACE(r);
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(r), 1);
    EXPECT_EQ(route.GetSectionCount(), 3);
    const uint16_t links = route.GetLinkCount();
    ASSERT_GT(links, 0);
    uint32_t distance = 0, summed = 0;
    int32_t standard = 0, learned = 0, toll = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    ASSERT_EQ(route.GetTimes(&standard, &learned), 0);
    ASSERT_EQ(route.GetToll(&toll), 0);
    EXPECT_GT(distance, 0u);
    EXPECT_GT(standard, 0);
    EXPECT_LE(toll, 0);  // no toll road on the way: no fee
    GeoPoint previousEnd;
    for (uint16_t i = 0; i < links; ++i) {
      SCOPED_TRACE(i);
      uint8_t id[6];
      ASSERT_EQ(route.GetLinkId(i, id), 1);
      const uint32_t number = PATH_LinkRefFirst(id);
      summed += route.GetLinkLength(i);
      GeoPoint from, to;
      ASSERT_EQ(route.GetLinkPos(i, &from), 1);
      ASSERT_EQ(route.GetLinkEndPos(i, &to), 1);
      // Each link is a piece of the sample road its identifier names (64 per map link).
      ASSERT_GE(number / 64, 1u);
      ASSERT_LT(number / 64 - 1, mapLinks.size());
      const KWW_MapLink& road = mapLinks[number / 64 - 1];
      EXPECT_LT(ToLink(from, road), 3.0);
      EXPECT_LT(ToLink(to, road), 3.0);
      // and starts where the one before it ended.
      if (i > 0) {
        EXPECT_LT(Metres(previousEnd, from), 3u);
      }
      previousEnd = to;
    }
    // The route's distance is that of its links (whole metres per link).
    EXPECT_NEAR(static_cast<double>(distance), static_cast<double>(summed), links + 1.0);
  }
}

}  // namespace

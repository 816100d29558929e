// Route selection, shape and the link list rebuild over the sample's map data set: the scripted
// search writes routes into the real work store, the facade selects, rebuilds and draws them from
// the map data through route planning's link queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "navcontrol/nc_route_facade.h"
#include "route_facade_support.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

double Metres(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  GEO_Distance(a, b, &d);
  return d;
}

// A point of the sample's first road, as a parcel code and position at level 0.
struct ParcelPoint {
  KWI_ParcelCode code;
  int16_t xy[2];
};

ParcelPoint SamplePoint() {
  const MapPoint& a = SampleMap().roads[0].shape[0].pos;
  ParcelPoint p{};
  EXPECT_TRUE(KWI_ToLocalXY(a.lon, a.lat, 0, &p.code, p.xy));
  return p;
}

GEO_Pair At(const KWI_ParcelCode& code, int16_t x, int16_t y) {
  GEO_Pair g{};
  EXPECT_TRUE(KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(x, y), 0, &g.longitude, &g.latitude));
  return g;
}

// A route of runs whose links the map data does not hold, each at its own position in the parcel.
std::vector<uint8_t> MissingLinksRoute(const KWI_ParcelCode& code, const std::vector<std::pair<uint16_t, uint16_t>>& at,
                                       uint32_t metres) {
  RouteRecordBuilder b;
  b.Parcel(code.latWord, code.lonWord);
  uint32_t first = 0x00FFF000;
  for (const auto& xy : at) {
    RRB_Link e;
    e.first = first;
    first += 0x10;
    e.kind = 6;
    e.x = xy.first;
    e.y = xy.second;
    b.Link(e);
  }
  b.Summary(1, 1, 0);
  b.SummaryFlagsAndDistance(0, metres);
  return b.Build();
}

class RouteShapeTest : public RouteFacadeTest {
 protected:
  void SetUp() override {
    RouteFacadeTest::SetUp();
    point_ = SamplePoint();
    NC_RouteFacade::ResetRequest();
    GEO_Pair p = At(point_.code, point_.xy[0], point_.xy[1]);
    NC_RouteFacade::AddPoint(&p, 1);
    NC_RouteFacade::AddPoint(&p, 2);
  }
  ParcelPoint point_;
};

// Trimming finds the nearest segment in level-0 parcel units: the foot of the perpendicular inside a
// segment, the earlier segment when the point lies on the shape point two segments share, and a
// segment reaching into the neighbouring parcel compared after the 4,096-unit shift.
TEST_F(RouteShapeTest, NearestSegmentOfATrim) {
  const KWI_ParcelCode c = point_.code;
  KWI_ParcelCode east;
  ASSERT_TRUE(KWI_NeighbourParcel(0, 1, 0, c.latWord, c.lonWord, &east));
  const std::vector<GEO_Pair> line = {At(c, 1000, 1000), At(c, 2000, 1000), At(c, 2000, 2000), At(c, 4000, 2000),
                                      At(east, 96, 2000)};
  struct Case {
    const char* what;
    GEO_Pair p;
    size_t segment;
    GEO_Pair foot;
  } cases[] = {
      {"inside the first segment", At(c, 1500, 1300), 1, At(c, 1500, 1000)},
      {"on the shared shape point", At(c, 2000, 1000), 1, At(c, 2000, 1000)},
      {"beside the second segment", At(c, 2100, 1600), 2, At(c, 2000, 1600)},
      {"across the parcel edge", At(east, 40, 2050), 4, At(east, 40, 2000)},
  };
  for (const Case& k : cases) {
    size_t segment = 0;
    GEO_Pair foot{};
    ASSERT_TRUE(NC_FindNearestSegment(line, k.p, &segment, &foot)) << k.what;
    EXPECT_EQ(segment, k.segment) << k.what;
    EXPECT_LT(Metres(foot, k.foot), 1.0) << k.what;
  }
  size_t segment = 7;
  GEO_Pair foot{};
  EXPECT_FALSE(NC_FindNearestSegment({line[0]}, line[0], &segment, &foot));
  EXPECT_EQ(segment, 7u);
}

TEST_F(RouteShapeTest, ARunMissingFromTheMapGivesItsOwnPosition) {
  script_.routes = {MissingLinksRoute(point_.code, {{1234, 2345}}, 100)};
  ASSERT_TRUE(NC_RouteFacade::Search());
  ASSERT_EQ(NC_RouteFacade::BuildRouteShape(0), 1);
  GEO_Pair p{};
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&p, 0, 0));
  EXPECT_LT(Metres(p, At(point_.code, 1234, 2345)), 1.0);
  EXPECT_EQ(NC_RouteFacade::GetShapeSection(0, 0), 0);
  EXPECT_EQ(NC_RouteFacade::GetShapeSection(0, 1), -1);
  EXPECT_EQ(impl_->GetSectionStarts().size(), 1u);
  GEO_Pair untouched{1, 2};
  EXPECT_FALSE(NC_RouteFacade::GetShapePoint(&untouched, 0, 1));
  EXPECT_EQ(untouched.longitude, 1);
  EXPECT_EQ(untouched.latitude, 2);
}

// The first selection after a search rebuilds the temporary route: the links move to word offset
// 0x2A40, the parcels take the links' old offset; a later selection of route 1 rebuilds nothing and
// leaves route 0 the temporary route.
TEST_F(RouteShapeTest, FirstSelectionRebuildsTheTemporaryRoute) {
  script_.routes = {MissingLinksRoute(point_.code, {{100, 100}, {200, 200}}, 4321),
                    MissingLinksRoute(point_.code, {{300, 300}}, 1111)};
  ASSERT_TRUE(NC_RouteFacade::Search());
  PDM_If* pdm = PATH_ServiceTable.get();
  auto head = [&]() {
    uint8_t* record = nullptr;
    EXPECT_EQ(pdm->GetRouteSlot(PDM_CURRENT_ROUTE, &record), 0u);
    return record + PDM_REC_GUIDE_DATA;
  };
  EXPECT_EQ(PATH_Le16(head() + PDM_GD_LINKS_WORD), PDM_GD_LINKS / 2) << "not rebuilt before a selection";
  ASSERT_EQ(NC_RouteFacade::GetRouteDistance(0), 4321u);
  const uint8_t* g = head();
  EXPECT_EQ(PATH_Le16(g + PDM_GD_LINKS_WORD), PDM_REBUILT_LINKS_WORD);
  EXPECT_EQ(PATH_Le16(g + PDM_GD_PARCELS_WORD), PDM_GD_LINKS / 2);
  // The map data holds none of these links: the list has no entry.
  EXPECT_EQ(PATH_Le16(g + PDM_GD_LINK_COUNT), 0);
  std::vector<uint8_t> before(g, g + PDM_GUIDE_DATA_SIZE);
  EXPECT_EQ(NC_RouteFacade::GetRouteDistance(1), 1111u);
  EXPECT_EQ(std::memcmp(before.data(), head(), before.size()), 0);
  PDM_RouteAccessor current;
  ASSERT_TRUE(current.Attach(-1));
  uint32_t metres = 0;
  EXPECT_EQ(current.GetDistance(&metres), 0u);
  EXPECT_EQ(metres, 4321u);
}

// A query that selects the route without drawing it does not leave the previous search's shape
// behind: the next shape is the new route's.
TEST_F(RouteShapeTest, ANewSearchNeverServesTheOldShape) {
  script_.routes = {MissingLinksRoute(point_.code, {{100, 100}, {200, 200}, {300, 300}}, 10)};
  ASSERT_TRUE(NC_RouteFacade::Search());
  ASSERT_EQ(NC_RouteFacade::BuildRouteShape(0), 3);
  script_.routes = {MissingLinksRoute(point_.code, {{900, 900}}, 20)};
  ASSERT_TRUE(NC_RouteFacade::Search());
  EXPECT_TRUE(impl_->GetShapePoints().empty());
  EXPECT_EQ(NC_RouteFacade::GetRouteDistance(0), 20u);  // selects route 0, as the guidance facade does
  EXPECT_EQ(NC_RouteFacade::BuildRouteShape(0), 1);
  GEO_Pair p{};
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&p, 0, 0));
  EXPECT_LT(Metres(p, At(point_.code, 900, 900)), 1.0);
  // A failed search forgets the shape too.
  script_.code = 0x4000;
  NC_RouteFacade::AddPoint(&p, 1);
  EXPECT_FALSE(NC_RouteFacade::Search());
  EXPECT_TRUE(impl_->GetShapePoints().empty());
  EXPECT_EQ(impl_->GetShapeRoute(), NC_NO_ROUTE);
}

}  // namespace

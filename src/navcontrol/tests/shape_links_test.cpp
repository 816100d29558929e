// The route's links read from real link records: route planning's synthetic parcel fixture serves
// a parcel with one road, and the scripted search writes a route along it. (These run after the
// sample device's tests: a map data start after this fixture finds no level table in one process.)
#include <gtest/gtest.h>

#include <vector>

#include "mapdata/kwi_parcel.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/scripted_search.h"
#include "parcel_fixture.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

// The route along the road: runs of the given links, a section (leg) starting at each run that
// says so, the route points at the given local positions.
struct RouteRun {
  uint32_t first;
  uint16_t further;
  bool reverse;
  bool legStart;
  uint8_t kind;
  uint8_t level = 0;  // the map level the run's position is given at
};

class RouteLinksTest : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    // Links 100, 101 and 102 along (500,500) - (1500,500) - (1500,1500) - (2500,1500); link 200
    // from (500,3000) to (2500,3000) with a shape point every 8 units.
    PF_Link road = PF_Road(100, {{500, 500}, {1500, 500}, {1500, 1500}, {2500, 1500}});
    PF_Link dense = PF_Road(200, {{500, 3000}, {2500, 3000}});
    for (int16_t x = 508; x < 2500; x = static_cast<int16_t>(x + 8))
      dense.points[0].via.push_back({x, static_cast<int16_t>(x % 16 == 0 ? 3001 : 3000)});
    // Links 300 and 301 along (500,4000) - (510,4000) - (1500,4000): a first link shorter than the
    // shape's thinning distance.
    PF_Link shortFirst = PF_Road(300, {{500, 4000}, {510, 4000}, {1500, 4000}});
    PF_Grid g;
    g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {road, dense, shortFirst}}};
    ASSERT_TRUE(Load(g));
    CurrentScript() = &script_;
    NC_RouteFacadeImpl::SetCtrlMaker(&MakeScriptedCtrl);
    ASSERT_NE(NC_RouteFacadeImpl::Instance(), nullptr);
  }
  void TearDown() override {
    // The data service takes down the parcel server in place, which the fixture owns.
    server_.release();
    NC_RouteFacade::Destroy();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    CurrentScript() = nullptr;
    ParcelFixture::TearDown();
  }
  // Scripts a search of one route of these runs from the first to the last route point, runs the
  // search and selects route 0.
  void Script(const std::vector<RouteRun>& runs, const std::vector<std::pair<int16_t, int16_t>>& points,
              bool withPoints = true) {
    RouteRecordBuilder b;
    b.Parcel(Code(1, 1).latWord, Code(1, 1).lonWord);
    for (const RouteRun& r : runs) {
      if (r.legStart) b.Section();
      RRB_Link l;
      l.first = r.first;
      l.span = r.further;
      l.reverse = r.reverse;
      l.kind = r.kind;
      l.level = r.level;
      b.Link(l);
    }
    for (const auto& xy : points) {
      RRB_RoutePoint p;
      p.parcelLat = Code(1, 1).latWord;
      p.parcelLon = Code(1, 1).lonWord;
      p.x = static_cast<uint16_t>(xy.first);
      p.y = static_cast<uint16_t>(xy.second);
      if (withPoints) b.RoutePoint(p);
    }
    b.Summary(1, 1, 0);
    script_.routes = {b.Build()};
    ASSERT_FALSE(script_.routes[0].empty());
    NC_RouteFacade::ResetRequest();
    GEO_Pair p = At(points.front().first, points.front().second);
    NC_RouteFacade::AddPoint(&p, 1);
    NC_RouteFacade::AddPoint(&p, 2);
    ASSERT_TRUE(NC_RouteFacade::Search());
  }
  static std::pair<int16_t, int16_t> Local(const GEO_Pair& q) {
    KWI_ParcelCode c;
    int16_t xy[2] = {0, 0};
    KWI_ToLocalXY(q.longitude, q.latitude, 0, &c, xy);
    return {xy[0], xy[1]};
  }
  static double Metres(const GEO_Pair& a, const GEO_Pair& b) {
    uint32_t d = 0;
    GEO_Distance(a, b, &d);
    return d;
  }
  GEO_Pair At(int16_t x, int16_t y) {
    GEO_Pair g{};
    LonLatOf(1, 1, x, y, &g.longitude, &g.latitude);
    return g;
  }
  SearchScript script_;
};

TEST_F(RouteLinksTest, ShapeFollowsTheLinksFromFootToFoot) {
  struct Case {
    const char* what;
    std::vector<RouteRun> runs;
    std::vector<std::pair<int16_t, int16_t>> points;  // route points, local
    std::vector<std::pair<int16_t, int16_t>> shape;   // expected, local
    std::vector<int32_t> sections;                    // run of each shape point
  } cases[] = {
      {"upward",
       {{100, 2, false, true, 6}},
       {{800, 500}, {2000, 1500}},
       {{800, 500}, {1500, 500}, {1500, 500}, {1500, 1500}, {1500, 1500}, {2000, 1500}},
       {0, 0, 0, 0, 0, 0}},
      {"against the link numbering",
       {{100, 2, true, true, 6}},
       {{2000, 1500}, {800, 500}},
       {{2000, 1500}, {1500, 1500}, {1500, 1500}, {1500, 500}, {1500, 500}, {800, 500}},
       {0, 0, 0, 0, 0, 0}},
      {"two legs, a via point on link 101",
       {{100, 1, false, true, 6}, {101, 1, false, true, 6}},
       {{800, 500}, {1500, 1000}, {2000, 1500}},
       {{800, 500}, {1500, 500}, {1500, 500}, {1500, 1000}, {1500, 1000}, {1500, 1500}, {1500, 1500}, {2000, 1500}},
       {0, 0, 0, 0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script(c.runs, c.points);
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    ASSERT_EQ(n, c.shape.size());
    for (uint16_t j = 0; j < n; ++j) {
      GEO_Pair q{};
      ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&q, 0, j));
      const std::pair<int16_t, int16_t> at = Local(q);
      EXPECT_NEAR(at.first, c.shape[j].first, 2) << j;
      EXPECT_NEAR(at.second, c.shape[j].second, 2) << j;
      EXPECT_EQ(NC_RouteFacade::GetShapeSection(0, j), c.sections[j]) << j;
    }
    EXPECT_EQ(NC_RouteFacade::GetShapeSection(0, n), -1);
  }
}

// A route that begins at the far end of a short link, the link a run of its own (as a start on a
// node gets it: the end link before the node, then the route on): the shape begins at the start.
// Thinned to its first point alone, the short run could not be trimmed, and the route was drawn from
// the link's other end.
TEST_F(RouteLinksTest, AShortEndLinkIsTrimmedToTheRoutePoint) {
  ASSERT_LT(Metres(At(500, 4000), At(510, 4000)), NC_RouteFacadeImpl::GetThinning().other) << "the link is short";
  Script({{300, 0, false, true, 6}, {301, 0, false, false, 6}}, {{510, 4000}, {1500, 4000}});
  const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
  ASSERT_GE(n, 2);
  GEO_Pair first{}, last{};
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&first, 0, 0));
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&last, 0, static_cast<uint16_t>(n - 1)));
  EXPECT_NEAR(Local(first).first, 510, 2);
  EXPECT_NEAR(Local(last).first, 1500, 2);
}

// The rebuilt list: one entry per link, the legs' first entries marked; the items carry the leg
// start and the length measured along the shape.
TEST_F(RouteLinksTest, RebuiltLinkListHoldsEveryLink) {
  Script({{100, 1, false, true, 6}, {101, 1, false, true, 6}}, {{800, 500}, {1500, 1000}, {2000, 1500}});
  ASSERT_GT(NC_RouteFacade::GetRouteLinkCount(0), 0);
  uint8_t* record = nullptr;
  ASSERT_EQ(PATH_ServiceTable.get()->GetRouteSlot(PDM_CURRENT_ROUTE, &record), 0u);
  const uint8_t* g = record + PDM_REC_GUIDE_DATA;
  const uint32_t ids[4] = {100, 101, 101, 102};
  const bool marked[4] = {true, false, true, false};
  ASSERT_EQ(PATH_Le16(g + PDM_GD_LINK_COUNT), 4);
  EXPECT_EQ(PATH_Le16(g + PDM_GD_LINKS_WORD), PDM_REBUILT_LINKS_WORD);
  for (uint32_t k = 0; k < 4; ++k) {
    const uint8_t* e = g + PDM_REBUILT_LINKS + k * PDM_LINK_ENTRY_SIZE;
    EXPECT_EQ(PATH_LinkRefFirst(e), ids[k]) << k;
    EXPECT_EQ((e[PDM_LE_MARKS] & PDM_LE_SECTION_START) != 0, marked[k]) << k;
  }
  std::vector<NC_RouteLink> items;
  ASSERT_EQ(NC_RouteFacadeImpl::Instance()->ExpandRouteLinks(&items), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(items[k].legStart, marked[k] ? 1 : 0) << k;
    // 1,000 units between the link's two points: about 0.69 m each east-west, 0.565 m north-south.
    EXPECT_NEAR(items[k].measured, k == 1 || k == 2 ? 565 : 690, 15) << k;
  }
}

// A run of the upper road network (its position given at level 2) names links that the level-0
// parcels hold, where the car drives them: every one of them is found there, its first link too.
TEST_F(RouteLinksTest, ARunOfTheUpperNetworkIsReadWhereItsLinksAre) {
  Script({{100, 2, false, true, 6, 2}}, {{800, 500}, {2000, 1500}});
  ASSERT_GT(NC_RouteFacade::GetRouteLinkCount(0), 0);
  std::vector<NC_RouteLink> items;
  ASSERT_EQ(NC_RouteFacadeImpl::Instance()->ExpandRouteLinks(&items), 3u);
  uint8_t* record = nullptr;
  ASSERT_EQ(PATH_ServiceTable.get()->GetRouteSlot(PDM_CURRENT_ROUTE, &record), 0u);
  const uint8_t* g = record + PDM_REC_GUIDE_DATA;
  ASSERT_EQ(PATH_Le16(g + PDM_GD_LINK_COUNT), 3);
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(PATH_LinkRefFirst(g + PDM_REBUILT_LINKS + k * PDM_LINK_ENTRY_SIZE), 100 + k) << k;
  EXPECT_EQ(items[0].legStart, 1);
}

// Thinning keeps a further shape point only beyond the road kind's distance from the last kept one.
TEST_F(RouteLinksTest, ThinningByRoadKind) {
  struct Case {
    uint8_t kind;
    double metres;
  } cases[] = {{6, 10}, {0, 20}, {10, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Script({{200, 0, false, true, c.kind}}, {{0, 0}, {0, 0}}, false);
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    ASSERT_GE(n, 2);
    std::vector<GEO_Pair> shape(n);
    for (uint16_t j = 0; j < n; ++j) NC_RouteFacade::GetShapePoint(&shape[j], 0, j);
    for (uint16_t j = 1; j + 1 < n; ++j) EXPECT_GT(Metres(shape[j - 1], shape[j]), c.metres) << j;
    // 2,000 units with a shape point every 8: about 250 points before thinning.
    EXPECT_LT(n, 1400 / c.metres + 3);
  }
}

// A link that the map data does not hold is skipped, after the run's parcel and its neighbours were
// read in the listed order, and the next link is found again.
TEST_F(RouteLinksTest, AMissingLinkIsLookedForOnEveryLevelAndNeighbour) {
  Script({{99, 1, false, true, 6}}, {{600, 500}, {1400, 500}}, false);
  server_->requests.clear();
  ASSERT_EQ(NC_RouteFacade::BuildRouteShape(0), 2) << "link 100's two points after the missing 99";
  // The fixture has level 0 only: the reads of the other levels never reach its server.
  std::vector<KWI_ParcelCode> parcels;
  for (const auto& r : server_->requests) {
    if (r.kind == PF_ParcelServer::Request::kLocate) continue;
    if (parcels.empty() || !(parcels.back() == r.parcel)) parcels.push_back(r.parcel);
  }
  const int order[9][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {-1, -1}, {-1, 1}, {1, 0}, {1, -1}, {1, 1}};
  ASSERT_GE(parcels.size(), 10u);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(parcels[i], Code(1 + order[i][0], 1 + order[i][1])) << i;
  EXPECT_EQ(parcels[9], Code(1, 1)) << "link 100 in the run's parcel";
}

}  // namespace

// The route facade over route planning's own search on the sample's map data: the screens' request
// (a start, two via points and a destination on the sample's roads) searched on a worker thread while
// the user-interface thread waits for the route count, the figures of the stored route, and the
// shape of route 0 drawn on the sample's roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "mapwriter/kwi_linksection.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/route_facade_support.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_request.h"

namespace {

// Metres from a point to the nearest road of the sample.
double ToNearestRoad(const GEO_Pair& p, const std::vector<KWW_MapLink>& links) {
  double best = std::numeric_limits<double>::max();
  for (const KWW_MapLink& link : links) best = std::min(best, SampleMetresToLine(p.longitude, p.latitude, link.points));
  return best;
}

// The sample device (map data set and the build's HOLIDAY.DAT) with the facade's own search control.
class FacadeSampleSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFacadeDevice(&device_)) << "the sample map data set could not be made";
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    NC_RouteFacade::Instance();
    impl_ = NC_RouteFacadeImpl::Instance();
    ASSERT_NE(impl_, nullptr);
  }
  void TearDown() override { NC_RouteFacade::Destroy(); }

  static void FillRequest() { FillSampleRequest(); }

  TempDeviceRoot device_;
  NC_RouteFacadeImpl* impl_ = nullptr;
};

TEST_F(FacadeSampleSearch, SearchOnAWorkerStoresARouteOnTheSampleRoads) {
  FillRequest();
  std::atomic<bool> found{false}, done{false};
  std::thread worker([&] {
    found = NC_RouteFacade::Search();
    done = true;
  });
  // The user-interface thread's count waits for the running search and then sees its routes.
  while (NC_RouteFacade::Busy.load() == 0 && !done) std::this_thread::yield();
  const uint16_t count = NC_RouteFacade::GetRouteCount();
  worker.join();
  ASSERT_TRUE(found);
  ASSERT_EQ(count, 1);

  // The figures are those of stored route 0.
  const uint32_t distance = NC_RouteFacade::GetRouteDistance(0);
  const uint32_t minutes = NC_RouteFacade::GetRouteTimes(0);
  const int32_t toll = NC_RouteFacade::GetRouteToll(0);
  EXPECT_GT(distance, 0u);
  {
    PDM_RouteAccessor stored;
    ASSERT_EQ(stored.Attach(0), 1);
    uint32_t metres = 0;
    int32_t standard = 0, learned = 0, fee = 0;
    ASSERT_EQ(stored.GetDistance(&metres), 0);
    ASSERT_EQ(stored.GetTimes(&standard, &learned), 0);
    ASSERT_EQ(stored.GetToll(&fee), 0);
    EXPECT_EQ(distance, metres);
    EXPECT_EQ(minutes, static_cast<uint32_t>(standard));
    EXPECT_EQ(toll, fee);
    EXPECT_EQ(stored.GetPointCount(), kSampleRequestPoints);
    // The link list rebuilt from the selected route holds every single link of the stored one.
    std::vector<NC_RouteLink> items;
    EXPECT_EQ(impl_->ExpandRouteLinks(&items), stored.GetLinkCount());
  }

  // Route planning's own run of the request the facade sent finds the same route.
  PATH_SearchRequest request;
  std::memcpy(&request, &impl_->GetRequest(), sizeof request);
  PATH_SearchResult again;
  std::memset(&again, 0, sizeof again);
  ASSERT_EQ(impl_->GetCtrl()->Execute(&request, 0, &again), 0);
  ASSERT_EQ(again.GetRouteCount(), 1);
  ASSERT_EQ(impl_->GetCtrl()->CommitRoute(0), 0);
  {
    PDM_RouteAccessor stored;
    ASSERT_EQ(stored.Attach(0), 1);
    uint32_t metres = 0;
    ASSERT_EQ(stored.GetDistance(&metres), 0);
    EXPECT_EQ(metres, distance);
  }

  // The shape of route 0 runs on the sample's roads, from near the start to near the destination,
  // run by run.
  const uint16_t points = NC_RouteFacade::BuildRouteShape(0);
  ASSERT_GE(points, 2);
  const std::vector<KWW_MapLink> roads = KWW_MapLinks(SampleMap());
  int32_t lastSection = 0;
  for (uint16_t j = 0; j < points; ++j) {
    SCOPED_TRACE(j);
    GEO_Pair p{};
    ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&p, 0, j));
    EXPECT_LT(ToNearestRoad(p, roads), 3.0);
    const int32_t section = NC_RouteFacade::GetShapeSection(0, j);
    EXPECT_GE(section, lastSection) << "the runs follow each other";
    lastSection = section;
  }
  EXPECT_GT(lastSection, 0);
  GEO_Pair first{}, last{};
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&first, 0, 0));
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&last, 0, points - 1u));
  uint32_t toStart = 0, toEnd = 0;
  GEO_Distance(first, SampleRequestPoints()[0], &toStart);
  GEO_Distance(last, SampleRequestPoints()[kSampleRequestPoints - 1], &toEnd);
  EXPECT_LT(toStart, 30u);
  EXPECT_LT(toEnd, 30u);
}

}  // namespace

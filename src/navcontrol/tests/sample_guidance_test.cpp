// The guidance facade on a route searched over the sample's roads by route planning's own search:
// a vehicle driven along the route's shape is found, fix after fix, on the route links after the
// one the guidance data manager reports, and guidance runs through to the arrival.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/guide_test_support.h"
#include "navcontrol/tests/route_facade_support.h"

namespace {

class FacadeSampleGuidance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFacadeDevice(&device_)) << "the sample map data set could not be made";
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    NC_RouteFacade::Instance();
    ASSERT_NE(NC_GuideFacadeImpl::Instance(), nullptr);
  }
  void TearDown() override {
    NC_GuideFacade::SetListener(nullptr);
    NC_GuideFacade::Destroy();
    NC_RouteFacade::Destroy();
  }

  // Route 0's shape with two more points inside every segment: the fixes of a slow drive.
  static std::vector<GEO_Pair> DriveAlongRoute() {
    std::vector<GEO_Pair> shape;
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    for (uint16_t j = 0; j < n; ++j) {
      GEO_Pair q{};
      if (NC_RouteFacade::GetShapePoint(&q, 0, j) &&
          (shape.empty() || q.longitude != shape.back().longitude || q.latitude != shape.back().latitude))
        shape.push_back(q);
    }
    std::vector<GEO_Pair> fixes;
    for (size_t j = 0; j + 1 < shape.size(); ++j) {
      const GEO_Pair a = shape[j], b = shape[j + 1];
      for (int k = 0; k < 3; ++k)
        fixes.push_back(GEO_Pair{a.longitude + (b.longitude - a.longitude) * k / 3,
                                 a.latitude + (b.latitude - a.latitude) * k / 3});
    }
    // The vehicle stands at the destination for a few seconds.
    for (int k = 0; k < 5 && !shape.empty(); ++k) fixes.push_back(shape.back());
    return fixes;
  }

  static bool Has(const Calls& calls, const std::string& name) {
    for (const std::string& c : calls)
      if (c == name) return true;
    return false;
  }

  TempDeviceRoot device_;
  RecordingListener listener_;
};

TEST_F(FacadeSampleGuidance, EveryFixUpToTheArrivalIsFoundNearTheManagersLink) {
  FillSampleRequest();
  ASSERT_TRUE(NC_RouteFacade::Search());
  ASSERT_EQ(NC_RouteFacade::GetRouteCount(), 1);
  const std::vector<GEO_Pair> fixes = DriveAlongRoute();
  ASSERT_GT(fixes.size(), 20u);

  NC_GuideFacade::SetListener(&listener_);
  NC_GuideFacade::StartGuidance();
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing();

  size_t arrival = fixes.size(), nearLastLink = 0;
  bool guidingMidway = false;
  for (size_t i = 0; i < fixes.size() && arrival == fixes.size(); ++i) {
    listener_.Clear();
    NC_GuideFacade::UpdatePosition(&fixes[i]);
    const NC_Locate how = impl->GetLastLocate();
    if (Has(listener_.calls, "OnGuideEnd")) arrival = i;
    if (i == 0) {
      EXPECT_TRUE(HasRun(listener_.calls, {"OnGuideStateChange", "OnGuideStart"})) << Joined(listener_.calls);
      // The first fix comes before the engine has placed the vehicle: the walk over the route finds it.
      EXPECT_EQ(how, NC_Locate::Reacquire);
      EXPECT_EQ(impl->GetLinksFed(), 0u) << "nothing lies before the route's first link";
      continue;
    }
    // Every later fix lies on the route ahead of the manager's link: the nearest-road search, the
    // way off the route, is never needed.
    EXPECT_EQ(how, NC_Locate::NearLastLink) << "fix " << i << " of " << fixes.size();
    if (how == NC_Locate::NearLastLink) ++nearLastLink;
    if (i == fixes.size() / 2) guidingMidway = NC_GuideFacade::IsGuiding();
  }
  EXPECT_TRUE(guidingMidway);
  ASSERT_LT(arrival, fixes.size()) << "the drive did not arrive";
  EXPECT_GT(arrival, fixes.size() / 2);
  EXPECT_EQ(nearLastLink, arrival);

  // After the arrival the manager no longer reports the vehicle on the route.
  listener_.Clear();
  NC_GuideFacade::UpdatePosition(&fixes.back());
  EXPECT_NE(impl->GetLastLocate(), NC_Locate::NearLastLink);
  EXPECT_EQ(NC_GuideFacade::Busy.load(), 0);

  // Guidance stays ended while the vehicle stands at the destination: no fix starts it again.
  for (size_t i = arrival + 1; i < fixes.size(); ++i) NC_GuideFacade::UpdatePosition(&fixes[i]);
  EXPECT_FALSE(Has(listener_.calls, "OnGuideStart")) << Joined(listener_.calls);
  EXPECT_FALSE(Has(listener_.calls, "OnGuideEnd")) << Joined(listener_.calls);
}

// Down the Monaco ramp through its toll gate (the booth at n199, 150 yen): while the gate is the
// next guide point the display controller's toll item hands the listener the gate's fee, as the
// route's toll list has it, beside the route's toll; once the gate is passed the fee goes.
TEST_F(FacadeSampleGuidance, TheTollItemShowsTheFeeOfTheGateAheadUntilItIsPassed) {
  auto at = [](double lon, double lat) {
    return GEO_Pair{static_cast<int32_t>(std::lround(lon * 3600 * 256)),
                    static_cast<int32_t>(std::lround(lat * 3600 * 256))};
  };
  const GEO_Pair start = at(139.6447125, 35.6273633), destination = at(139.6472949, 35.6271973);
  NC_RouteFacade::ResetRequest();
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&start, 0));
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&destination, 2));
  NC_RouteFacade::SetSearchFlags(1);
  NC_RouteFacade::SetAveSpeed1(60);
  NC_RouteFacade::SetAveSpeed3(30);
  NC_RouteFacade::SetDepartureTime(2026, 1, 17, 9, 30, 0);
  ASSERT_TRUE(NC_RouteFacade::Search());
  ASSERT_EQ(NC_RouteFacade::GetRouteCount(), 1);
  ASSERT_EQ(NC_RouteFacade::GetRouteToll(0), 150) << "the route passes the gate";
  const std::vector<GEO_Pair> fixes = DriveAlongRoute();
  NC_GuideFacade::SetListener(&listener_);
  NC_GuideFacade::StartGuidance();
  const std::string shown = "SetRouteInfo(150,1,150)";
  size_t firstShown = fixes.size(), lastShown = 0, hiddenAfter = 0, arrival = fixes.size();
  for (size_t i = 0; i < fixes.size() && arrival == fixes.size(); ++i) {
    listener_.Clear();
    NC_GuideFacade::UpdatePosition(&fixes[i]);
    if (Has(listener_.calls, "OnGuideEnd")) arrival = i;
    for (const std::string& c : listener_.calls) {
      EXPECT_TRUE(c.rfind("SetRouteInfo", 0) != 0 || c == shown) << c << " at fix " << i;
    }
    if (Has(listener_.calls, shown)) {
      firstShown = std::min(firstShown, i);
      lastShown = i;
    } else if (firstShown < fixes.size() && Has(listener_.calls, "HideRouteInfo") && hiddenAfter == 0) {
      hiddenAfter = i;
    }
  }
  ASSERT_LT(firstShown, fixes.size()) << "the gate's fee was never shown";
  EXPECT_GT(hiddenAfter, lastShown) << "the fee stays after the gate";
  EXPECT_LT(hiddenAfter, arrival) << "the fee goes before the arrival";
}

}  // namespace

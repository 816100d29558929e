// Route times through the route facade on the sample's map data: what the route confirmation shows
// for a route across the sample lies between its length at the request's fastest speed and at
// walking pace.
#include <gtest/gtest.h>

#include <algorithm>

#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/route_facade_support.h"

namespace {

class FacadeSampleTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFacadeDevice(&device_)) << "the sample map data set could not be made";
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    ASSERT_NE(NC_RouteFacade::Instance(), nullptr);
  }
  void TearDown() override { NC_RouteFacade::Destroy(); }

  TempDeviceRoot device_;
};

TEST_F(FacadeSampleTimes, ARouteAcrossTheSampleTakesItsLengthsTime) {
  // About 7 km west to east across the sample, over town roads and the toll expressway; as the
  // route confirmation sends it.
  const GEO_Pair ends[2] = {SampleAt(139.6970822, 35.6333030), SampleAt(139.7404069, 35.6410796)};
  NC_RouteFacade::ResetRequest();
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&ends[0], 0));
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&ends[1], 0));
  NC_RouteFacade::SetSearchFlags(1);
  NC_RouteFacade::SetPointFlags(0);
  NC_RouteFacade::SetAveSpeed1(60);
  NC_RouteFacade::SetAveSpeed3(30);
  NC_RouteFacade::SetDepartureTime(2026, 6, 15, 10, 0, 0);
  ASSERT_TRUE(NC_RouteFacade::Search());
  const double metres = NC_RouteFacade::GetRouteDistance(0);
  ASSERT_GT(metres, 5000.0);
  const double fastest = std::max({NC_RouteFacade::GetAveSpeed1(), NC_RouteFacade::GetAveSpeed2(),
                                   NC_RouteFacade::GetAveSpeed3()});
  const double minutes = NC_RouteFacade::GetRouteTimes(0);
  // Each section's evaluated time reaches the stored route: before, every route showed a minute.
  EXPECT_GE(minutes + 1, metres / (fastest * 1000.0 / 60.0)) << metres << " m";
  EXPECT_LE(minutes, metres / (4.0 * 1000.0 / 60.0)) << metres << " m";
}

}  // namespace

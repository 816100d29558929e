/*
 * Runs the guidance facade together with the route facade, whose search results are scripted.
 * StartGuidance is the centre of it: it makes a controller, hands it the listener and the route
 * facade's speeds, resets the stored position and loads the points of the current route. The tests
 * check what is carried over at that moment, what a position update does afterwards, and that
 * shutting down can be repeated. A search has to come before HasRoute, and HasRoute before the
 * start, for the route's points to be loaded.
 */
#include "navcontrol/nc_guide_facade.h"

#include <gtest/gtest.h>

#include "guidance/gud_service.h"
#include "guidedata/gdm_interface.h"
#include "mapwriter/kwi_linksection.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/tests/guide_test_support.h"
#include "route_facade_support.h"
#include "routeplan/path_position.h"
#include "navcontrol/uic_pt_dest_list.h"
#include "navcontrol/uic_pt_path_point.h"
#include "navcontrol/uic_pt_route_base.h"
#include "routeplan/pdm_if.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

const GEO_Pair kSomewhere{128736000, 32832000};

// A stored route of two runs through three route points: start, one via point, destination.
std::vector<uint8_t> ThreePointRoute() {
  RouteRecordBuilder b;
  b.Parcel(KWW_CodeWord(kSomewhere.latitude), KWW_CodeWord(kSomewhere.longitude));
  RRB_Link pattern;
  pattern.first = 0x100;
  pattern.span = 1;
  pattern.kind = 6;
  b.Links(2, pattern);
  // The middle point, 400 east of the start, is the via point that the loading test looks for
  // again.
  b.Points({RRB_Coord{kSomewhere.longitude, kSomewhere.latitude},
            RRB_Coord{kSomewhere.longitude + 400, kSomewhere.latitude},
            RRB_Coord{kSomewhere.longitude + 900, kSomewhere.latitude}});
  b.Summary(10, 10, 0);
  b.SummaryFlagsAndDistance(0, 1500);
  return b.Build();
}

// The request names only the two end points; the via point comes from the scripted record. A
// failed ASSERT ends this helper but not the calling test, which is why callers check HasRoute
// next.
void SearchThreePoints(SearchScript* script) {
  script->routes = {ThreePointRoute()};
  NC_RouteFacade::ResetRequest();
  const GEO_Pair a = kSomewhere, b{kSomewhere.longitude + 900, kSomewhere.latitude};
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&a, 0));
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&b, 5));
  ASSERT_TRUE(NC_RouteFacade::Search());
}

// The guidance facade over the sample device, with the route facade's search scripted.
class GuideFacadeTest : public RouteFacadeTest {
 protected:
  void SetUp() override {
    RouteFacadeTest::SetUp();
    ASSERT_NE(NC_GuideFacade::Instance(), nullptr);
    ASSERT_NE(NC_GuideFacadeImpl::Instance(), nullptr);
  }
  void TearDown() override {
    // The guidance facade goes before the base class takes down what it was built on.
    NC_GuideFacade::Destroy();
    RouteFacadeTest::TearDown();
  }
  RecordingListener listener_;
};

TEST_F(GuideFacadeTest, StartGuidanceRenewsTheControllerAndKeepsTheListener) {
  NC_GuideFacade::SetListener(&listener_);
  NC_RouteFacade::SetAveSpeed1(60);
  NC_RouteFacade::SetAveSpeed2(50);
  NC_RouteFacade::SetAveSpeed3(40);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed1(), 0) << "copied only when guidance starts";
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed3(), 0);
  NC_GuideFacade::StartGuidance();
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing();
  ASSERT_NE(impl, nullptr);
  GuideDisplayCtrl* first = impl->GetDisplayCtrl();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->listener, &listener_);
  EXPECT_EQ(first->owner, impl);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed1(), 60);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed3(), 40);
  // The route facade's speeds changed during guidance reach the controller at the next start only.
  NC_RouteFacade::SetAveSpeed1(100);
  // The full 16-bit pattern is kept as it is and comes back as -1 once the second start has copied
  // it.
  NC_RouteFacade::SetAveSpeed3(0xFFFF);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed1(), 60);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed3(), 40);

  PDM_If* pdm = PATH_Service::Get();
  // The 9s are values no setting should have, so a getter that reports success without writing its
  // result is noticed.
  uint32_t w0 = 9, w4 = 9, w8 = 9;
  ASSERT_EQ(pdm->GetStgWord0(&w0), 0u);
  ASSERT_EQ(pdm->GetStgWord4(&w4), 0u);
  ASSERT_EQ(pdm->GetStgWord8(&w8), 0u);
  EXPECT_EQ(w0, 1u);
  EXPECT_EQ(w4, 1u);
  EXPECT_EQ(w8, 0u);

  // Starting guidance also resets position slot 0: the located and link-valid flags are 0, and the
  // vehicle counts as not yet located until the first update.
  LOC_PositionRecord stored;
  LOC_PositionFront::Instance()->GetPosition(&stored, 0);
  EXPECT_EQ(stored.word, 0u);
  EXPECT_EQ(stored.byte, 0xFF);
  EXPECT_EQ(PATH_PositionLocated(stored.point), 0);
  EXPECT_EQ(NC_PosLinkValid(stored.point), 0);
  EXPECT_FALSE(NC_GuideFacade::IsGuiding());
  EXPECT_EQ(impl->IsLocatedOnRoute(), 0);

  NC_GuideFacade::StartGuidance();
  EXPECT_EQ(impl->GetDisplayCtrl()->listener, &listener_);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed1(), 100);
  EXPECT_EQ(NC_GuideFacade::GetAveSpeed3(), -1) << "read as a signed half-word";
}

// HasRoute is more than a query: when a route is stored it also makes route 0 the current one.
TEST_F(GuideFacadeTest, HasRouteSelectsRouteZero) {
  EXPECT_FALSE(NC_GuideFacade::HasRoute());
  SearchThreePoints(&script_);
  EXPECT_TRUE(NC_GuideFacade::HasRoute());
  EXPECT_EQ(impl_->GetCurrentRoute(), 0);
}

TEST_F(GuideFacadeTest, GuidanceStartLoadsTheStoredRoutePoints) {
  SearchThreePoints(&script_);
  ASSERT_TRUE(NC_GuideFacade::HasRoute());
  NC_GuideFacade::StartGuidance();
  GuideDisplayCtrl* ctrl = NC_GuideFacadeImpl::Existing()->GetDisplayCtrl();
  ASSERT_NE(ctrl, nullptr);
  UIC_PT_DestListBase* list = ctrl->route->GetDestList();
  ASSERT_NE(list, nullptr);
  // Start, the via point and the destination in route order (the departure point beside the start
  // is not a display position).
  EXPECT_EQ(list->GetCount(UIC_PT_COUNT_ALL), 3);
  EXPECT_EQ(list->GetCount(UIC_PT_COUNT_VIA), 1);
  UIC_PT_PathPoint via;
  // Index 1 lies between the start at 0 and the destination at 2. Its longitude shows that the
  // point came from the stored route, as the search request had no via point.
  ASSERT_EQ(list->GetPointAt(1, &via), UIC_PT_OK);
  GEO_Pair at{};
  via.GetPositionB(&at);
  EXPECT_EQ(at.longitude, kSomewhere.longitude + 400);
}

TEST_F(GuideFacadeTest, TheFirstUpdateLocatesTheVehicleOnTheNearestRoad) {
  NC_GuideFacade::SetListener(&listener_);
  NC_GuideFacade::StartGuidance();
  const std::vector<KWW_MapLink> links = KWW_MapLinks(SampleMap());
  ASSERT_FALSE(links.empty());
  const KWW_MapLink& link = links.front();
  ASSERT_GE(link.points.size(), 2u);
  // The midpoint of the first road's first segment lies on a road of the sample map, whatever that
  // map contains.
  const GEO_Pair on{(link.points[0].lon + link.points[1].lon) / 2, (link.points[0].lat + link.points[1].lat) / 2};
  NC_GuideFacade::UpdatePosition(&on);
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing();
  // No route was searched in this test, so the flag is set by the match with the nearest road
  // alone.
  EXPECT_EQ(impl->IsLocatedOnRoute(), 1);
  EXPECT_NE(impl->GetCurrentLink().head.linkId, 0u);
  EXPECT_EQ(impl->GetLastLocate(), NC_Locate::NearestRoad);
  EXPECT_EQ(NC_GuideFacade::Busy.load(), 0);
}

TEST_F(GuideFacadeTest, ShutDownTwiceAndTheTablesAfterwardsAreHarmless) {
  NC_GuideFacade::StartGuidance();
  NC_GuideFacade::Destroy();
  EXPECT_EQ(NC_GuideFacadeImpl::Existing(), nullptr);
  // The second call finds no implementation left, and the three release functions then run after
  // the shutdown. TearDown calls Destroy once more, so that has to be harmless as well.
  NC_GuideFacade::Destroy();
  GUD_AccessReleaseService();
  GDM_AccessReleaseInstance();
  LOC_PositionFront::DestroyViaTable();
  EXPECT_EQ(NC_GuideFacade::Busy.load(), 0);
}

}  // namespace

// CancelRoute through the shell's seam with the program's own facades registered.
#include "orvikmap/map_guide_facade.h"

#include <gtest/gtest.h>

#include "app/route_setting.h"
#include "guidance/gud_engine_state.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/guide_test_support.h"
#include "orvikmap/map_screen.h"
#include "wincompat/testing/temp_device.h"

namespace {

TEST(CancelRouteWithTheFacades, StopsRunningGuidanceAndEmptiesTheRequest) {
  TempDeviceRoot device;
  MAP_RegisterRouteFacade();
  MAP_RegisterGuideFacade();
  RecordingListener listener;
  for (const uint8_t guiding : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(guiding));
    NC_RouteFacade::ResetRequest();
    // A full request: seven points, an eighth refused.
    const GEO_Pair a{128736000, 32832000};
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(NC_RouteFacade::AddPoint(&a, 0));
    ASSERT_FALSE(NC_RouteFacade::AddPoint(&a, 0));
    NC_GuideFacade::SetListener(&listener);
    NC_GuideFacade::StartGuidance();
    GuideDisplayCtrl* ctrl = NC_GuideFacadeImpl::Existing()->GetDisplayCtrl();
    ASSERT_NE(ctrl, nullptr);
    ctrl->guiding = guiding;  // as the engine's start event leaves it
    // A reroute notice waiting in the queue: the stop delivers it.
    GUD_State().events.push_back(GUD_Event{3, 0, 0, 0});
    listener.Clear();
    EXPECT_EQ(CancelRoute(nullptr, 0), 1);
    EXPECT_TRUE(NC_RouteFacade::AddPoint(&a, 0)) << "the points were cleared";
    const bool delivered = HasRun(listener.calls, {"BeginRouteState", "OnRouteEventA", "OnRouteReturn"});
    EXPECT_EQ(delivered, guiding == 1);
    GUD_State().events.clear();
  }
  NC_GuideFacade::Destroy();
  NC_RouteFacade::Destroy();
  APP_RegisterGuideFacade(nullptr);
  APP_RegisterRouteFacade(nullptr);
}

}  // namespace

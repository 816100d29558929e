// The user interface's requests as the guidance runs them: for each kind the events it queues and
// the values it stages in the guidance data manager, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_forecast.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_ui_requests.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "wincompat/testing/temp_device.h"

namespace {

// The data-manager calls the requests make; the queries, the trace-driven calls and the periodic
// speed sample the controller posts beside each position are left out.
const char* const kStaged[] = {"SetGuidePointCount", "SetArrowCount", "SetTargetBlock", "SetPassedViaCount",
                               "SetRoutePosition", "SetPointListEnabled", "SetLinkWordA", "SetRouteLinkPosition",
                               "SetStateWord", "SetDispInfoFlag", "SetDispSubFlag", "SetHighwayBoards",
                               "SetNextCrossingDisplay", "ResetAverageSpeed", "StartAverageSpeed",
                               "SetGuideFlagA", "SetRouteState"};

class UiRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GUD_SetRequestExecutions(&GUD_GM_DefaultRequestExecutions());
    service = harness.StartService();
    task = harness.RouteTask();
    ASSERT_NE(task, nullptr);
    Settle();
  }
  void Settle() {
    events.Drain();
    events.Clear();
    harness.Gdm().ClearCalls();
  }
  std::vector<std::string> Staged() {
    std::vector<std::string> out;
    for (const std::string& call : harness.Gdm().calls) {
      for (const char* name : kStaged) {
        if (call.rfind(std::string(name) + "(", 0) == 0) out.push_back(call);
      }
    }
    return out;
  }
  std::vector<uint32_t> Events() {
    events.Drain();
    return events.Ids();
  }
  uint32_t RerouteState() const { return task->GetRerouteControl()->GetState(); }

  TempDeviceRoot device;
  GuidanceHarness harness;
  GUD_Service* service = nullptr;
  GUD_RouteTask* task = nullptr;
  EventLog events;
};

using Calls = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

// What every guidance reset stages, in order.
const Calls kReset = {"SetGuidePointCount(0)", "SetArrowCount(0)", "SetTargetBlock(0)", "SetPassedViaCount(0)",
                      "SetRoutePosition()", "SetPointListEnabled(0)", "SetLinkWordA(1)", "SetRouteLinkPosition()",
                      "SetStateWord(0)", "SetGuideFlagA(0)", "SetDispInfoFlag(0)"};
const Ids kResetEvents = {13, 14, 7, 6};

Calls Cat(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Ids Cat(std::initializer_list<Ids> parts) {
  Ids out;
  for (const Ids& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(UiRequestsTest, EachKindQueuesItsEventsAndStagesItsValuesInOrder) {
  struct Case {
    const char* name;
    std::function<void(GUD_Service*)> request;
    Ids events;
    Calls staged;
    uint32_t rerouteState;
    uint32_t mode;
  };
  const Case cases[] = {
      // Only a new guidance forgets the tour's start and the learned speeds; a reroute keeps them.
      {"GUIDE_START", [](GUD_Service* s) { s->RequestGuideStart(); }, Cat({kResetEvents, {18}}),
       Cat({kReset, {"SetHighwayBoards()", "SetNextCrossingDisplay()", "ResetAverageSpeed()"}}), GUD_RR_STARTED, 1},
      {"START_REROUTE", [](GUD_Service* s) { s->RequestStartReroute(); }, Cat({kResetEvents, {18}}),
       Cat({kReset, {"SetHighwayBoards()", "SetNextCrossingDisplay()"}}), GUD_RR_STARTED, 1},
      {"SRAM_LOAD", [](GUD_Service* s) { s->RequestSramLoad(); }, kResetEvents,
       Cat({kReset, {"StartAverageSpeed()"}}), GUD_RR_STARTED, 1},
      // The signals go off and the toll display closes before the reset empties the rest.
      {"ABORT", [](GUD_Service* s) { s->RequestAbort(); }, Cat({{18, 16}, kResetEvents}),
       Cat({{"SetPointListEnabled(0)", "SetNextCrossingDisplay()", "SetStateWord(0)"}, kReset}), GUD_RR_IDLE, 2},
      {"REROUTE_FAIL", [](GUD_Service* s) { s->RequestRerouteFail(); }, {}, {}, GUD_RR_FAILED, 1},
      {"AUTO_RETRY_REROUTE", [](GUD_Service* s) { s->RequestAutoRetryReroute(); }, {}, {}, GUD_RR_IDLE, 1},
      {"DISABLE_ADVISER", [](GUD_Service* s) { s->RequestDisableAdviser(); }, {}, {}, GUD_RR_STARTED, 1},
      {"FINISH_PREGUIDE", [](GUD_Service* s) { s->RequestFinishPreguide(); }, {}, {}, GUD_RR_STARTED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a started guidance whose guide flag is set (it goes out again only
    // because it changes).
    service->RequestGuideStart();
    harness.Gdm().SetGuideFlagA(1);
    Settle();
    c.request(service);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(Staged(), c.staged);
    EXPECT_EQ(RerouteState(), c.rerouteState);
    EXPECT_EQ(task->GetGuidanceMode(), c.mode);
  }
}

TEST_F(UiRequestsTest, TheResetPutsTheGuidanceStateWordsBack) {
  service->RequestGuideStart();
  GUD_EngineState& state = GUD_State();
  state.firstGuidanceState = GUD_FIRST_GUIDANCE_SENT;
  state.pendingRouteEvent = GUD_ROUTE_EVENT_OFF;
  task->SetRouteMatchState(1);
  task->GetOwnTrigControl()->SetFinished();
  GUD_GM_UiRequests::ResetGuidance(task);
  EXPECT_EQ(state.firstGuidanceState, 0);
  EXPECT_EQ(state.pendingRouteEvent, GUD_ROUTE_EVENT_NONE);
  EXPECT_EQ(task->GetRouteMatchState(), -1);
  EXPECT_EQ(task->GetGuidanceState(), 0);
  EXPECT_FALSE(task->GetOwnTrigControl()->IsFinished());
}

// The travel-time forecast runs with the guidance: started by a start or reroute (kind 1) and by a
// load (kind 2), finished by the abort.
TEST_F(UiRequestsTest, TheForecastStartsWithGuidanceAndTheLoadAndEndsWithTheAbort) {
  GUD_VF_Main* forecast = task->GetForecast();
  ASSERT_NE(forecast, nullptr);
  service->RequestGuideStart();
  EXPECT_EQ(forecast->Kind(), 1u);
  EXPECT_TRUE(forecast->Enabled());
  service->RequestAbort();
  EXPECT_FALSE(forecast->Enabled());
  service->RequestSramLoad();
  EXPECT_EQ(forecast->Kind(), 2u);
  EXPECT_TRUE(forecast->Enabled());
  service->RequestStartReroute();
  EXPECT_EQ(forecast->Kind(), 1u);
}

TEST_F(UiRequestsTest, TheAdviserSwitchesFollowTheirRequests) {
  GUD_GM_AdviserData* data = task->GetAdviserData();
  ASSERT_NE(data, nullptr);
  service->RequestGuideStart();
  EXPECT_EQ(data->IsEnabled(), 1u);
  service->RequestDisableAdviser();
  EXPECT_EQ(data->IsEnabled(), 0u);
  service->RequestEnableAdviser();
  EXPECT_EQ(data->IsEnabled(), 1u);
  service->RequestDisableAdviser();
  service->RequestSramLoad();  // a restored guidance advises again
  EXPECT_EQ(data->IsEnabled(), 1u);
}

TEST_F(UiRequestsTest, TheDestinationQueuesTollOffFinishAndGuidePointChangeAndNothingAfter) {
  service->RequestGuideStart();
  task->GetOwnTrigControl()->SetFinished();
  GUD_State().firstGuidanceState = GUD_FIRST_GUIDANCE_SENT;
  Settle();
  GUD_PositionRecord position;
  service->UpdatePosition(position);
  // Locating the position may have told its own changes; from the toll display's end on, the
  // finish is all there is.
  const Ids ids = Events();
  const Ids finish(std::find(ids.begin(), ids.end(), 16u), ids.end());
  EXPECT_EQ(finish, (Ids{16, 2, 13}));
  const Calls staged = Staged();
  const Calls tail(std::find(staged.begin(), staged.end(), "SetDispSubFlag(0)") - 1, staged.end());
  EXPECT_EQ(tail, (Calls{"SetDispInfoFlag(0)", "SetDispSubFlag(0)", "SetStateWord(0)", "SetGuidePointCount(0)",
                         "SetArrowCount(0)", "SetRouteState(4294967295)", "SetPointListEnabled(0)"}));
  EXPECT_EQ(task->GetGuidanceState(), 0);
  EXPECT_EQ(GUD_State().firstGuidanceState, 0);
}

TEST_F(UiRequestsTest, AfterTheDestinationGuidanceStaysEndedUntilANewStart) {
  service->RequestGuideStart();
  task->GetOwnTrigControl()->SetFinished();
  GUD_State().firstGuidanceState = GUD_FIRST_GUIDANCE_SENT;
  service->UpdatePosition(GUD_PositionRecord{});
  GUD_State().routeRingWindow = 1;  // the route's links stay in the ring after the arrival
  Settle();
  for (int i = 0; i < 3; ++i) service->UpdatePosition(GUD_PositionRecord{});
  const Ids ids = Events();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), uint32_t{GUD_EV_GUIDE_START}), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), uint32_t{GUD_EV_FINISH}), 0);
  EXPECT_EQ(GUD_State().firstGuidanceState, 0);

  service->RequestGuideStart();  // a new route guides again
  EXPECT_EQ(task->GetGuidanceMode(), 1u);
  GUD_State().routeRingWindow = 1;
  Settle();
  service->UpdatePosition(GUD_PositionRecord{});
  EXPECT_EQ(Events().front(), uint32_t{GUD_EV_GUIDE_START});
}

TEST_F(UiRequestsTest, APositionForAnOlderRouteAreaDrivesNothingOfTheGuidance) {
  service->RequestGuideStart();
  task->GetOwnTrigControl()->SetFinished();
  task->SetGuidanceSequence(static_cast<uint8_t>(task->GetGuidanceSequence() + 1));
  Settle();
  service->UpdatePosition(GUD_PositionRecord{});
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Staged().empty());
}

TEST_F(UiRequestsTest, LeavingTheRouteQueuesOneRouteChange) {
  service->RequestGuideStart();
  GUD_State().firstGuidanceState = GUD_FIRST_GUIDANCE_SENT;
  GUD_State().onRouteWord = 1;  // on the route before this position
  Settle();
  service->UpdatePosition(GUD_PositionRecord{});  // no link: off the route
  auto changes = [this] {
    events.Clear();
    const Ids ids = Events();
    return std::count(ids.begin(), ids.end(), uint32_t{GUD_EV_ROUTE_STS_CHG});
  };
  EXPECT_EQ(changes(), 1);
  service->UpdatePosition(GUD_PositionRecord{});
  EXPECT_EQ(changes(), 0);  // still off: nothing new
}

TEST_F(UiRequestsTest, TheRetryPostsTheGuideInfoSaveToTheDemoTask) {
  ASSERT_NE(service->GetDemoTask(), nullptr);
  const uint32_t before = harness.guideInfoFile.saves;
  ErrorCapture capture;
  service->RequestRetryTrig();
  EXPECT_EQ(harness.guideInfoFile.saves, before + 1);
  EXPECT_TRUE(capture.Codes().empty());
}

}  // namespace

// The guidance service and controller: lifecycle, requests with their sequence numbers, the counter
// step of each position and the two periodic kinds of the tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/loc_position_if.h"
#include "guidance/gud_save_file.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "platform/file_access.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Runs the real service against the recording doubles of the harness: requests that ran appear in
// executions.runs, position store calls in Store().calls and data manager calls in Gdm().calls.
class ServiceTest : public ::testing::Test {
 protected:
  // Forgets what ran during the start, so a test sees only the requests it makes itself. The
  // returned service is the singleton and is not the caller's to delete.
  GUD_Service* StartedService() {
    GUD_Service* service = harness.StartService();
    harness.executions.runs.clear();
    return service;
  }
  // Fills only the running counter and the change id; the rest of the record keeps its defaults.
  // The counter is a running total, from which the controller works out the step.
  void UpdatePosition(GUD_Service* service, uint32_t counter, uint32_t changeId = 0) {
    GUD_PositionRecord position;
    position.point.travelledDistance = counter;
    position.point.changeId = changeId;
    service->UpdatePosition(position);
  }

  // Declared before the harness, so it is constructed first and destroyed last: the temporary root
  // is still there while the harness is torn down.
  TempDeviceRoot device;  // the speed file the service saves lands here
  GuidanceHarness harness;
};

TEST_F(ServiceTest, IsOneSingletonThatDoesNothingBeforeCreate) {
  GUD_Service* service = GUD_GetService();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(GUD_GetService(), service);
  EXPECT_EQ(GUD_AccessGetService(), service);
  ASSERT_NE(service->GetController(), nullptr);
  EXPECT_EQ(service->GetDemoTask(), nullptr);

  // Requests made before Create are dropped: they run nothing, do not reach the position store,
  // and leave the sequence at 0, although a guide start would otherwise draw a number.
  service->RequestGuideStart();
  service->RequestAbort();
  UpdatePosition(service, 10);
  EXPECT_TRUE(harness.executions.runs.empty());
  EXPECT_EQ(service->GetController()->GetSequence(), 0);  // nothing drawn either
  EXPECT_TRUE(harness.Store().calls.empty());

  GUD_AccessReleaseService();
  // The instance is fetched again after the release and the old pointer is not used any more. The
  // new one must have its controller at once, before Create.
  GUD_Service* again = GUD_GetService();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetController(), nullptr);
}

TEST_F(ServiceTest, StartInitialisesThePositionStoreThenTheDataManager) {
  GUD_Service* service = GUD_GetService();
  service->Create();
  ASSERT_NE(service->GetDemoTask(), nullptr);
  RecordingGdm& gdm = harness.Gdm();
  // Create may already have called the data manager. Clearing here makes the first recorded call
  // one that Start made.
  gdm.ClearCalls();
  service->Start();
  ASSERT_FALSE(harness.Store().calls.empty());
  EXPECT_EQ(harness.Store().calls.front(), "Start1");
  ASSERT_FALSE(gdm.calls.empty());
  EXPECT_EQ(gdm.calls.front(), "Init()");
  // The guidance task's Init hands guidance state 0 to the data manager.
  EXPECT_EQ(gdm.CallsOf("SetStateWord("), std::vector<std::string>{"SetStateWord(0)"});
  // Start connects the demo task to the controller's guidance task. After Create alone the demo
  // task exists but knows no guidance task, a state in which DemoRouteEnd reports an error.
  EXPECT_EQ(service->GetDemoTask()->GetGuidanceTask(), service->GetController()->GetRouteTask());
  service->Stop();
  GUD_ReleaseService();
  // The instance made after the release begins without a demo task, so nothing of the old
  // lifecycle is carried over.
  EXPECT_EQ(GUD_GetService()->GetDemoTask(), nullptr);
}

// A controller that overrides nothing: the base answers every operation with nothing, and only
// Attach reaches out, for the position store front and the data manager proxy.
TEST_F(ServiceTest, ControllerBaseDoesNothingButAttach) {
  struct BareController : GUD_ControllerBase {};
  BareController bare;
  // Both pointers stay null until Attach, so code built on the base has to attach before it uses
  // them.
  EXPECT_EQ(bare.PositionStore(), nullptr);
  EXPECT_EQ(bare.DataManager(), nullptr);

  RecordingGdm& gdm = harness.Gdm();
  gdm.ClearCalls();
  GUD_ControllerBase& base = bare;
  base.Create();
  base.Stop();
  base.UpdatePosition(GUD_PositionRecord{});
  base.SetParamA(1);
  base.SetParamB(2);
  base.SetDemoStep(3);
  base.SetAdviserSwitch(1);
  base.SetRouteId(7);
  base.RequestGuideStart();
  base.RequestSramLoad();
  base.RequestAbort();
  base.RequestGuide();
  base.RequestRerouteFail();
  base.RequestNone();
  base.RequestDisableAdviser();
  base.RequestEnableAdviser();
  base.RequestRetryTrig();
  base.RequestAutoRetryReroute();
  base.RequestFinishPreguide();
  base.SetTrigSelector(1);
  base.RequestStartReroute();
  base.DemoStart();
  base.DemoStop();
  base.DemoRouteEnd();
  base.DemoAdvance();
  base.Tick();
  // Four places would show an operation that reached out: data manager calls, position store
  // calls, executed requests and the event queue. A new base operation belongs in the list of
  // calls above.
  EXPECT_TRUE(gdm.calls.empty());
  EXPECT_TRUE(harness.Store().calls.empty());
  EXPECT_TRUE(harness.executions.runs.empty());
  EXPECT_TRUE(GUD_IsEventQueueEmpty());

  GDM_Proxy* proxy = base.Attach();
  EXPECT_EQ(proxy, GDM_AccessGetInstance());
  EXPECT_EQ(bare.DataManager(), proxy);
  EXPECT_EQ(bare.PositionStore(), LOC_PositionInstanceViaTable());
  EXPECT_NE(bare.PositionStore(), nullptr);
  EXPECT_TRUE(gdm.calls.empty());  // fetched, not initialised
}

TEST_F(ServiceTest, GuideInfoAndSpeedFilesAreTheGuidanceTasks) {
  GUD_Service* service = GUD_GetService();
  // Null until the service has started, so callers must expect null. Afterwards the service hands
  // out the guidance task's own objects, not copies, as the pointer comparisons show.
  EXPECT_EQ(service->GetGuideInfoFile(), nullptr);
  EXPECT_EQ(service->GetSpeedFile(), nullptr);
  service = StartedService();
  GUD_RouteTask* task = service->GetController()->GetRouteTask();
  ASSERT_NE(task->GetGuideInfoFile(), nullptr);
  EXPECT_EQ(service->GetGuideInfoFile(), task->GetGuideInfoFile());
  EXPECT_EQ(service->GetSpeedFile(), task->GetSpeedFile());
}

TEST_F(ServiceTest, SequenceDrawsRunFrom1To255AndBackTo1) {
  GUD_Service* service = StartedService();
  GUD_Controller* controller = service->GetController();
  struct Draw {
    int draws;
    uint8_t expected;
  };
  // The draws are running totals, since done carries over from row to row. After 255 the number
  // returns to 1 and leaves out 0, the value before any draw: draw 256 gives 1 and draw 257 gives
  // 2.
  const Draw table[] = {{1, 1}, {2, 2}, {254, 254}, {255, 255}, {256, 1}, {257, 2}};
  int done = 0;
  for (const Draw& row : table) {
    while (done < row.draws) {
      // Guidance start, load and start-reroute all draw.
      switch (done % 3) {
        case 0: service->RequestGuideStart(); break;
        case 1: service->RequestSramLoad(); break;
        default: service->RequestStartReroute(); break;
      }
      ++done;
    }
    EXPECT_EQ(controller->GetSequence(), row.expected) << "after " << row.draws << " draws";
    EXPECT_EQ(harness.executions.runs.back().sequence, row.expected);
  }
  // The drawn value travels in every later request; other requests draw nothing.
  service->RequestGuide();
  service->RequestAbort();
  // The 257 draws ended at 2. Guide and abort are then sent with that 2 and leave the controller's
  // number as it is.
  EXPECT_EQ(harness.executions.runs.back().sequence, 2);
  EXPECT_EQ(controller->GetSequence(), 2);
}

TEST_F(ServiceTest, EachRequestRunsItsExecutionAndRequestNonePostsNothing) {
  GUD_Service* service = StartedService();
  service->RequestGuideStart();
  service->RequestSramLoad();
  service->RequestAbort();
  service->RequestGuide();
  service->RequestRerouteFail();
  service->RequestNone();
  service->RequestDisableAdviser();
  service->RequestEnableAdviser();
  service->RequestRetryTrig();
  service->RequestAutoRetryReroute();
  service->RequestFinishPreguide();
  service->RequestStartReroute();
  const std::vector<std::string> expected = {"GuideStart",     "SramLoad",         "Abort",          "RequestGuide",
                                             "RerouteFail",    "DisableAdviser",   "EnableAdviser",  "RetryTrigger",
                                             "AutoRetryReroute", "FinishPreguide", "GuideStart"};
  // Twelve requests give eleven executions, in the order they were made, because RequestNone runs
  // nothing.
  EXPECT_EQ(harness.executions.Names(), expected);
  // Guide start and start-reroute share the GuideStart execution, so its name cannot tell them
  // apart; only the request kind does.
  EXPECT_EQ(harness.executions.runs.back().kind, GUD_REQ_START_REROUTE);
  EXPECT_EQ(harness.executions.runs.front().kind, GUD_REQ_GUIDE_START);
}

TEST_F(ServiceTest, CounterStepsAreTheIncreaseOfTheRunningCounter) {
  GUD_Service* service = StartedService();
  const uint32_t counters[] = {100, 130, 130, 50, 80};
  // The first position has nothing to compare with and gives 0; 130 - 100 gives 30; an equal
  // counter gives 0. A fall from 130 to 50 also gives 0, not a huge unsigned difference, and 50
  // becomes the new base: 80 - 50 = 30.
  const uint32_t steps[] = {0, 30, 0, 0, 30};
  for (size_t i = 0; i < 5; ++i) {
    // A different clock value for each position, so the last position tick checked below must have
    // been taken anew each time.
    harness.clock.ticks = 1000 + static_cast<uint32_t>(i);
    UpdatePosition(service, counters[i], static_cast<uint32_t>(i + 1));
    // The raw record went to the store; the request carries the step.
    EXPECT_EQ(harness.Store().current.point.travelledDistance, counters[i]);
    const ExecutedRequest& last = harness.executions.runs.back();
    EXPECT_EQ(last.execution, "PositionUpdate");
    EXPECT_EQ(last.counterStep, steps[i]) << "position " << i;
    EXPECT_EQ(GUD_State().lastPositionTick, 1000 + i);
  }
  // The store saw set then get for every position, with the flag and selector 1.
  EXPECT_EQ(harness.Store().calls[1], "SetPosition(1,1)");
  EXPECT_EQ(harness.Store().calls[2], "GetPosition(1)");
}

TEST_F(ServiceTest, TickPostsTheTwoPeriodicKindsOnTheirPhases) {
  GUD_Service* service = StartedService();
  RecordingGdm& gdm = harness.Gdm();
  struct Phase {
    int16_t saveRequestFlag;
    bool speedsChanged;
    std::vector<std::string> expected;  // over three positions: counters 1, 2, 3
  };
  // SampleSpeed runs before the first position update, and only while the save request flag is 0.
  // JamForecast runs between the first and the second, and only when the data manager reports
  // changed speeds. With flag 1 and changed speeds, JamForecast alone remains.
  const Phase table[] = {
      {0, false, {"SampleSpeed", "PositionUpdate", "PositionUpdate", "PositionUpdate"}},
      {0, true, {"SampleSpeed", "PositionUpdate", "JamForecast", "PositionUpdate", "PositionUpdate"}},
      {1, true, {"PositionUpdate", "JamForecast", "PositionUpdate", "PositionUpdate"}},
  };
  for (const Phase& row : table) {
    // The phases hang on this counter, so each row sets it back to 0; otherwise the second row
    // would go on from 3 and miss them.
    GUD_State().tickCounter = 0;
    GUD_State().saveRequestFlag = row.saveRequestFlag;
    gdm.defaultSpeedsChanged = row.speedsChanged;
    harness.executions.runs.clear();
    for (int i = 0; i < 3; ++i) UpdatePosition(service, 0);
    EXPECT_EQ(harness.executions.Names(), row.expected)
        << "flag " << row.saveRequestFlag << " changed " << row.speedsChanged;
  }
}

TEST_F(ServiceTest, SettersFillTheBlockThatEveryLaterRequestCopies) {
  GUD_Service* service = StartedService();
  GUD_SpeedSetting speeds;
  // Gives the words 10, 20, 30, 40, 50 and 60, all different, so the 60 read back at index 5 also
  // shows that the order was kept.
  for (uint16_t i = 0; i < 6; ++i) speeds.words[i] = static_cast<uint16_t>(10 * (i + 1));
  service->SetSpeedSetting(speeds);
  service->SetParamB(0x12345);
  service->SetAdviserSwitch(1);
  service->SetRouteId(77);
  service->RequestGuideStart();
  const ExecutedRequest& run = harness.executions.runs.back();
  EXPECT_EQ(run.paramB, 0x2345);  // the low 16 bits
  EXPECT_EQ(run.adviserSwitch, 1);
  EXPECT_EQ(run.routeId, 77u);
  GUD_SpeedSetting out;
  GUD_GetSpeedSetting(&out);
  EXPECT_EQ(out.words[5], 60);
  // Unlike the settings above, the demo step is passed on to the data manager at once, without
  // waiting for a request.
  service->SetDemoStep(7);
  EXPECT_EQ(harness.Gdm().CallsOf("DemoSetFixedStep("), std::vector<std::string>{"DemoSetFixedStep(7)"});
}

TEST_F(ServiceTest, TrigSelectorNeverTakesEffect) {
  GUD_Service* service = StartedService();
  service->GetController()->SetTrigSelector(0x55);
  // The setter does store its value, and the block shows it until the next request. It therefore
  // has to be read before RequestGuide.
  EXPECT_EQ(service->GetController()->GetBlock().body.trigSelector, 0x55);
  service->RequestGuide();
  // The pre-step replaced the stored selector with the trigger table's before the execution ran.
  EXPECT_EQ(harness.executions.runs.back().trigSelector, 0);
}

TEST_F(ServiceTest, ToggleJudgeOptionFlipsTheFlag) {
  GUD_Service* service = StartedService();
  EXPECT_EQ(GUD_State().judgeOption, 0);
  service->ToggleJudgeOption();
  EXPECT_EQ(GUD_State().judgeOption, 1);
  // The speed area with the option is saved at once.
  std::string file;
  ASSERT_TRUE(AL_File_ReadWhole(u"\\GDMAVESP.DAT", &file));
  ASSERT_EQ(file.size(), GUD_SPEED_FILE_HEADER + GUD_SPEED_AREA_BYTES);
  // The option is byte 4 of the body, behind the four bytes of the two learnt speeds, so in the
  // file it lies four bytes past the header.
  EXPECT_EQ(file[GUD_SPEED_FILE_HEADER + 4], 1);
  service->ToggleJudgeOption();
  EXPECT_EQ(GUD_State().judgeOption, 0);
}

TEST_F(ServiceTest, DemoRouteEndWithoutAGuidanceTaskReports) {
  ErrorCapture errors;
  GUD_Service* service = GUD_GetService();
  service->Create();  // not started: the demo task knows no guidance task yet
  service->DemoRouteEnd();
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].code, GUD_ERR_DEMO_NO_TASK);
  EXPECT_EQ(errors.errors[0].source, "GUD_Controller");
  service->Start();
  service->DemoRouteEnd();
  // The count is still the 1 from before: once Start has given the demo task its guidance task,
  // the same command reports nothing.
  EXPECT_EQ(errors.errors.size(), 1u);
}

// The demo commands run at once on the demo task: start unless the generator runs, stop, advance
// and the route end (event 20) only while it runs.
TEST_F(ServiceTest, DemoCommandsSwitchTheGeneratorByItsState) {
  GUD_Service* service = StartedService();
  // Inactive, only the start gets through. Active, the start is held back, while stop, advance and
  // the route end work, the last one queuing a single event.
  const struct {
    bool active;
    std::vector<std::string> calls;
    size_t events;
  } cases[] = {{false, {"DemoStart()"}, 0}, {true, {"DemoStop()", "DemoAdvance()"}, 1}};
  for (const auto& c : cases) {
    // The double's flag stays as set here whatever is called, so all four commands of a row see
    // the same state. A DemoStart in the inactive row does not let the DemoStop after it through.
    harness.Gdm().demoActive = c.active;
    harness.Gdm().ClearCalls();
    service->ClearEvents();
    service->DemoStart();
    service->DemoStop();
    service->DemoAdvance();
    service->DemoRouteEnd();
    std::vector<std::string> switched;
    // Keeps the calls that begin with "Demo", which is what rfind with position 0 tests, and drops
    // the state query, since the commands may ask for the state any number of times.
    for (const std::string& call : harness.Gdm().calls)
      if (call != "DemoIsActive()" && call.rfind("Demo", 0) == 0) switched.push_back(call);
    EXPECT_EQ(switched, c.calls) << c.active;
    std::vector<uint32_t> ids;
    GUD_Event e;
    while (service->PopEvent(&e)) ids.push_back(e.id);
    // Only the route end event is counted, so other events in the queue do not disturb the test.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), GUD_EV_UNDEF_EVENT), static_cast<long>(c.events)) << c.active;
  }
}

TEST_F(ServiceTest, EventOperationsWorkOnTheQueue) {
  GUD_Service* service = StartedService();
  EXPECT_TRUE(service->IsEventQueueEmpty());
  GUD_GM_QueueEvent(GUD_EV_FINISH);
  GUD_GM_QueueEvent(GUD_EV_RRT_STOP);
  EXPECT_FALSE(service->IsEventQueueEmpty());
  GUD_Event event = {};
  ASSERT_TRUE(service->PopEvent(&event));
  // Events leave in the order they were queued: the finish event comes out first, and the stop
  // event is still waiting when ClearEvents empties the queue.
  EXPECT_EQ(event.id, GUD_EV_FINISH);
  service->ClearEvents();
  EXPECT_TRUE(service->IsEventQueueEmpty());
  // Popping an empty queue copies nothing and answers false.
  event = {99, 98, 97, 96};
  EXPECT_FALSE(service->PopEvent(&event));
  EXPECT_EQ(event.id, 99u);
}

}  // namespace

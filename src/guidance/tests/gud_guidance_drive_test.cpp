// A drive along a route through a map, with the position step's calls made by the test in their
// order (locate the vehicle, the trigger control's update, the tour time's start): the guide-point
// search builds the ring, the guide points and their items (the judgement scripted), the trigger
// control keeps its window of four and passes the points behind the vehicle, and every
// announcement is heard through the voice engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_request.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_tour_time.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/judge_doubles.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidance/tests/support/voice_doubles.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// 100 m per column: 1,000 m east from a to f with side roads at e (south) and d (north), then
// south to the via point g and on to the destination h (200 m each).
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 100
grid
      y
      |
a-b-c-d-e-f
        | |
        x g
          |
          h
end
road general : a b c d e f
road general : f g h
road minor : e x
road minor : d y
)";

class GuidanceDriveTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    GUD_VoiceOutputManager::Instance()->Init();
  }
  void TearDown() override {
    // The trigger data withdraw their requests from the manager released here.
    if (Task()->GetOwnTrigControl() != nullptr) Task()->GetOwnTrigControl()->Reset();
    GUD_VoiceOutputManager::Release();
    RouteFixture::TearDown();
  }
  uint32_t RouteWord() {
    uint32_t word = 0;
    PATH_Service::Get()->GetCurrentRouteWord(&word);
    return word;
  }
  // The guide-point search's commands until the destination is made, the list handed to the
  // display side as it takes it.
  void Search() {
    search.Init();
    search.AttachViews();
    search.Clear();
    search.SetParams(RouteWord(), 0);
    search.RestartFromRouteStart();
    for (int i = 0; i < 10 && !search.IsFinished(); ++i) {
      GUD_GuideInfoView().SyncWithConsumer();
      search.Run();
      search.PublishWindow(0);
      search.SetPaused();
    }
    ASSERT_TRUE(search.IsFinished());
    const GUD_GuideInfoHeader& header = GUD_State().guideInfoHeader;
    *GUD_GuideInfoView().ConsumerAddress() = {header.entryCount, header.firstIndex, 0};
  }
  // One position step: the vehicle located, the request kept, the trigger control, the tour time.
  void Step(GUD_PositionRecord& p) {
    const int32_t located = GUD_GP_Link::Locate(Task(), p, GUD_LOCATE_ROUTE);
    Task()->SetRouteMatchState(located);
    GUD_RequestBody body;
    body.position.Assign(p);
    Task()->SetLastRequest(1, 0, body);
    GUD_TP_TrigControl& control = *Task()->GetOwnTrigControl();
    control.Update(p);
    if (!control.IsFinished()) Task()->GetOwnTourTime()->Start();
    listener->Drain();
  }

  JudgeDoubles judge;
  VoiceServicesDouble services;
  TrigPoints points;
  RouteControlsDouble controls;
  GUD_GP_SearchGuidePoint search;
  PositionScript script{500};
  // Made once the map has been read: its device folder holds the voice set.
  std::unique_ptr<VoiceListener> listener;
};

TEST_F(GuidanceDriveTest, GuidePointsAreAnnouncedPassedAndTheDestinationReached) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g", "h"}, {"g"}));
  // The judgement: a right turn at f; the search makes the via point and the destination.
  judge.At(Link("e", "f").head.linkId) = NodeScript{0x8003, 0x14};
  GUD_SetGuideItemBuilder(nullptr);  // the real builders
  Search();
  ASSERT_EQ(GUD_GuideInfoView().ConsumerAddress()->count, 3);
  // The turn's arrow item: the two links at f, the route's marked; of the side roads before the
  // right turn only x, on the right, counts.
  const GUD_ArrowItem& turn = *GUD_WorkMemory::ArrowItem(0);
  ASSERT_EQ(turn.branchCount, 2);
  EXPECT_EQ(turn.branchFlags[0] | turn.branchFlags[1], GUD_ARROW_BRANCH_ROUTE | GUD_ARROW_BRANCH_ARRIVING |
                                                          GUD_ARROW_BRANCH_ENTERABLE);
  ASSERT_EQ(turn.sideBranchCount, 1);
  EXPECT_EQ(turn.sideBranches[0].linkId, Link("e", "f").head.linkId);
  EXPECT_EQ(GUD_WorkMemory::CrossingItem(0)->flagWord, GUD_CROSSING_BASIC);

  listener = std::make_unique<VoiceListener>();
  Task()->SetGuidanceState(1);
  // The opening of the drive is consumed without a word; a final trigger waits for the arrival.
  points.script = [](TrigPointDouble& p, int32_t d) {
    if (p.TestFlag(GUD_TP_OPENING)) return 1;
    if (p.TestFlag(GUD_TP_FINAL) || d > p.Record().distance) return 0;
    p.Fire();
    return 1;
  };
  Harness().Store().current.point.valueA = 500;

  std::vector<const RT_LinkItem*> ring;
  for (uint32_t i = 0; i < (GUD_State().routeRingWindow & 0xFFFF); ++i)
    ring.push_back(&GUD_WorkMemory::RouteRingRecord(i)->item);
  const auto along = script.Along(ring, 20);
  std::vector<uint16_t> firstOfWindow;
  std::vector<uint16_t> windowCounts;
  for (const auto& p : along) {
    Step(*p);
    GUD_TP_TrigControl& control = *Task()->GetOwnTrigControl();
    windowCounts.push_back(control.Count());
    if (control.Count() != 0 &&
        (firstOfWindow.empty() || firstOfWindow.back() != control.WindowEntry(0)->GuideNumber())) {
      firstOfWindow.push_back(control.WindowEntry(0)->GuideNumber());
    }
  }
  // The window held every coming point, at most four, and moved on point by point.
  EXPECT_EQ(*std::max_element(windowCounts.begin(), windowCounts.end()), 3);
  EXPECT_EQ(firstOfWindow, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(controls.dropped, std::vector<uint16_t>{1}) << "the via point, route point 1";
  EXPECT_EQ(Task()->GetOwnTourTime()->GetStart(nullptr), 1) << "the tour started on the first metres";

  // Off the end of the route: the destination is said within 50 m, once.
  GUD_PositionRecord beyond;
  script.NoLink(10, &beyond);
  GEO_Pair end = NodePosition("h");
  end.latitude -= 300;  // some 35 m south of h
  GUD_PositionWriter(beyond.point).SetPosition(end);
  Step(beyond);
  Step(beyond);
  EXPECT_TRUE(Task()->GetOwnTrigControl()->IsFinished());

  std::vector<uint32_t> heard;
  for (const GUD_Event& e : listener->voiceEvents) heard.push_back(e.p1);
  // The turn at 700, 300, 150 and 30 m, the via point's trigger and 125 as it is passed, the
  // destination's trigger, 99 within 50 m and the arrival sentence behind it.
  const std::vector<uint32_t> expected = {1, 5, 29, 48, 21, GUD_SENTENCE_VIA_POINT, 46, GUD_SENTENCE_DESTINATION};
  ASSERT_EQ(heard.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<uint32_t>(heard.begin(), heard.end() - 1), expected);
  std::vector<uint32_t> distances;
  for (size_t i = 0; i < 4; ++i) distances.push_back(listener->voiceEvents[i].p2);
  EXPECT_EQ(distances, (std::vector<uint32_t>{700, 300, 150, 30}));
  // Each window change was published: the 152-byte records, then the counts, then event 13; each
  // point passed (none has bits 14-15 in its kind word) switched the toll display off.
  const auto count = [this](uint32_t id) {
    return std::count_if(listener->otherEvents.begin(), listener->otherEvents.end(),
                         [id](const GUD_Event& e) { return e.id == id; });
  };
  EXPECT_GE(count(GUD_EV_GUIDE_POINT_CHG), 3);
  EXPECT_EQ(count(GUD_EV_DISP_TOLL_INFO_OFF), 2) << "the turn and the via point were passed";
}

}  // namespace

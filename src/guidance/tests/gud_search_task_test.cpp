// The guide-point search task on a route through a map: the search step from the route start, its
// continuation to the destination, the load that falls back to a search from the start, the abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_search_task.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/judge_doubles.h"
#include "guidance/tests/support/route_fixture.h"
#include "routeplan/pdm_if.h"

namespace {

// 50 m per character: 2.4 km east with a turn at g.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 50
grid
a-------b-------c-------d-------e-------f-------g
                                                |
                                                h
end
road general : a b c d e f g
road general : g h
)";

class SearchTaskTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g", "h"}));
    judge.rule = [](const GUD_LinkRecord&, const GUD_BranchTable&) { return NodeScript{0x8001, 20}; };
  }
  GUD_StepRecord Step(uint32_t bits) {
    GUD_StepRecord step;
    step.stepBits = bits;
    PATH_Service::Get()->GetCurrentRouteWord(&step.routeId);
    return step;
  }
  GUD_SearchTask& SearchTask() { return *Task()->GetOwnSearchTask(); }
  uint16_t Entries() { return GUD_State().guideInfoHeader.entryCount; }

  JudgeDoubles judge;
};

TEST_F(SearchTaskTest, TheStartStepSearchesFromTheRouteStartAndTheTopUpGoesOnToTheEnd) {
  GUD_State().passedRoutePoints = 3;
  GUD_GM_AdviserData& advice = *Task()->GetAdviserData();
  const uint8_t given[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  advice.PushAdvice(given);
  ASSERT_EQ(Task()->GetFirstAnnounce()->GetState(), 0);
  ASSERT_EQ(Task()->DispatchSearchStep(Step(1)), 1u);
  EXPECT_EQ(GUD_State().guidanceState, 1);
  EXPECT_EQ(GUD_State().passedRoutePoints, 0);
  // A new route: the advice given on the old one becomes the previous advice.
  EXPECT_EQ(std::vector<uint8_t>(advice.LastAdvice(), advice.LastAdvice() + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(std::vector<uint8_t>(advice.PreviousAdvice(), advice.PreviousAdvice() + 8),
            std::vector<uint8_t>(given, given + 8));
  EXPECT_EQ(Task()->GetFirstAnnounce()->GetState(), 1) << "armed once the display window holds an entry";
  EXPECT_EQ(GUD_GP_Link::GetTopUpWait(), GUD_TOP_UP_WAIT);
  EXPECT_TRUE(SearchTask().IsSearchPaused());
  EXPECT_GE(Entries(), 1);
  // The vehicle-position module's top-up posts continue commands until the destination is made.
  ASSERT_EQ(Task()->GetSearchProgress(), &SearchTask());
  for (int i = 0; i < 10 && !SearchTask().IsSearchFinished(); ++i) Task()->GetSearchProgress()->PostContinue();
  EXPECT_TRUE(SearchTask().IsSearchFinished());
  EXPECT_EQ(GUD_State().searchStatus, 1);
  EXPECT_EQ(GUD_WorkMemory::GuideInfoEntry(Entries() - 1u)->turnKind, GUD_TURN_DESTINATION);
}

TEST_F(SearchTaskTest, ALoadWithoutSavedInformationSearchesFromTheStartAndAnAbortCancels) {
  Harness().guideInfoFile.restoreResult = 0xF00B1100u;
  GUD_StepRecord load = Step(16);
  load.param = 4;
  ASSERT_EQ(Task()->DispatchSearchStep(load), 16u);
  EXPECT_EQ(Harness().guideInfoFile.restores, 1u);
  // The restore is checked against the step's route and minimum passed count.
  EXPECT_EQ(Harness().guideInfoFile.routeId, load.routeId);
  EXPECT_EQ(Harness().guideInfoFile.minimum, 4);
  EXPECT_EQ(GUD_State().guidanceState, 1) << "the search from the start ran";
  EXPECT_GE(Entries(), 1);
  GUD_State().ring32Window = 0x00050003;
  ASSERT_EQ(Task()->DispatchSearchStep(Step(32)), 32u);
  EXPECT_EQ(GUD_State().ring32Window, 0u);
  EXPECT_EQ(Task()->DispatchSearchStep(Step(4)), 0u);
}

}  // namespace

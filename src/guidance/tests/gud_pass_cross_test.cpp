// The look-ahead passes over a drawn map: the route-ahead pass copying the route ahead with the other
// branches of every node and going on where it stopped, the road-ahead pass following the road
// straight on, the stop test, and the pass-cross task's commands with their result status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/pass_doubles.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"

namespace {

// 50 m per character: a 1.5 km straight road with a side road at b, c and d.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 50
grid
          q
          |
a----b----c----d----e----f----g
     |         |
     r         s
end
road general : a b c d e f g
road general : b r
road general : q c
road general : d s
)";

class PassCrossTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g"}));
    ASSERT_TRUE(FillRing());
    GUD_State().ring32Window = 0;
  }
  void SetRouteWindow(uint16_t count) { GUD_State().routeRingWindow = count; }
  uint32_t Ring32Count() const { return GUD_State().ring32Window & 0xFFFF; }
  uint32_t Ring32Id(uint32_t i) const { return GUD_WorkMemory::Ring32Record(i)->item.head.linkId; }
  std::vector<uint32_t> StoredBranches(uint32_t i) const {
    const GUD_BranchStoreEntry* e = GUD_WorkMemory::BranchStoreEntry(i);
    std::vector<uint32_t> ids;
    for (uint32_t k = 0; k < e->count && k < GUD_BRANCH_STORE_ITEMS; ++k) ids.push_back(e->items[k].head.linkId);
    return ids;
  }
  GUD_PassCrossTask& PassTask() { return *Task()->GetPassCrossTask(); }

  GuidePointMakerDouble recorder;
  PositionScript script;
};

TEST_F(PassCrossTest, TheRouteAheadPassCopiesTheRouteWithTheOtherBranchesAndGoesOnWhereItStopped) {
  GUD_GP_RouteAheadPass& pass = *PassTask().RouteAhead();
  GUD_PositionRecord p;
  script.On(Link("a", "b"), 200, 0, &p);
  // The search has written three links so far: the third waits for its successor.
  SetRouteWindow(3);
  GUD_State().searchStatus = 0;
  EXPECT_EQ(pass.Detect(p), GUD_PASS_NOTHING_NEW);
  ASSERT_EQ(Ring32Count(), 2u);
  EXPECT_EQ(Ring32Id(0), Link("a", "b").head.linkId);
  EXPECT_EQ(Ring32Id(1), Link("b", "c").head.linkId);
  EXPECT_EQ(StoredBranches(0), std::vector<uint32_t>{Link("b", "r").head.linkId});
  EXPECT_EQ(StoredBranches(1), std::vector<uint32_t>{Link("c", "q").head.linkId});
  // Nothing new in the window: nothing written.
  EXPECT_EQ(pass.Detect(p), GUD_PASS_NOTHING_NEW);
  EXPECT_EQ(Ring32Count(), 2u);

  // The search reached the destination: the pass goes on from the third link and writes the final
  // link, although no route branch follows it.
  SetRouteWindow(6);
  GUD_State().searchStatus = 1;
  EXPECT_EQ(pass.Detect(p), GUD_PASS_NOTHING_NEW);
  ASSERT_EQ(Ring32Count(), 6u);
  EXPECT_EQ(Ring32Id(2), Link("c", "d").head.linkId);
  EXPECT_EQ(Ring32Id(5), Link("f", "g").head.linkId);
  EXPECT_EQ(StoredBranches(2), std::vector<uint32_t>{Link("d", "s").head.linkId});
  EXPECT_TRUE(StoredBranches(3).empty());
  ASSERT_EQ(recorder.steps.size(), 6u);
  for (uint16_t i = 0; i < 6; ++i) {
    EXPECT_EQ(recorder.steps[i].mode, GUD_PASS_ROUTE_AHEAD);
    EXPECT_EQ(recorder.steps[i].ringIndex, i);
    EXPECT_EQ(recorder.steps[i].routeIndex, i);
    EXPECT_EQ(recorder.steps[i].linkId, Ring32Id(i));
  }
}

TEST_F(PassCrossTest, ACutLinkGetsNoBranchesAndAFullOrEmptyRingEndsAtOnce) {
  GUD_GP_RouteAheadPass& route = *PassTask().RouteAhead();
  GUD_GP_RoadAheadPass& road = *PassTask().RoadAhead();
  GUD_PositionRecord p;
  script.On(Link("a", "b"), 200, 0, &p);

  SetRouteWindow(0);
  EXPECT_EQ(route.Detect(p), GUD_PASS_NO_WINDOW);

  SetRouteWindow(6);
  GUD_State().ring32Window = 31;
  EXPECT_EQ(route.Detect(p), GUD_PASS_RING_FULL);
  EXPECT_EQ(road.Detect(p), GUD_PASS_RING_FULL);
  EXPECT_TRUE(recorder.steps.empty());
  EXPECT_EQ(route.Started(), 1);
  EXPECT_EQ(road.Started(), 1);

  // The first link is cut at a via point: its stale branches go.
  route.Reset();
  GUD_GetRouteLinkRing()[0].partialFlag = 1;
  GUD_WorkMemory::BranchStoreEntry(0)->count = 5;
  SetRouteWindow(2);
  GUD_State().searchStatus = 0;
  EXPECT_EQ(route.Detect(p), GUD_PASS_NOTHING_NEW);
  EXPECT_EQ(Ring32Count(), 1u);
  EXPECT_EQ(GUD_WorkMemory::BranchStoreEntry(0)->count, 0u);

  // Two links short of full: the pass ends once the ring holds 31.
  route.Reset();
  GUD_GetRouteLinkRing()[0].partialFlag = 0;
  GUD_State().ring32Window = 29;
  SetRouteWindow(6);
  GUD_State().searchStatus = 1;
  EXPECT_EQ(route.Detect(p), GUD_PASS_RING_FULL);
  EXPECT_EQ(Ring32Count(), 31u);
  EXPECT_EQ(route.RouteIndex(), 2u);
}

TEST_F(PassCrossTest, TheRoadAheadPassFollowsTheRoadStraightOnUntilTheRingIsFull) {
  GUD_GP_RoadAheadPass& pass = *PassTask().RoadAhead();
  GUD_PositionRecord p;
  script.On(Link("a", "b"), 200, 0, &p);
  EXPECT_EQ(pass.Detect(p), GUD_PASS_RING_FULL);
  EXPECT_EQ(Ring32Count(), 31u);
  const char* nodes[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (uint32_t i = 0; i + 1 < 7; ++i) {
    EXPECT_EQ(Ring32Id(i), Link(nodes[i], nodes[i + 1]).head.linkId) << i;
    EXPECT_EQ(recorder.steps[i].mode, GUD_PASS_ROAD_AHEAD);
  }
  EXPECT_EQ(recorder.steps.size(), 31u);
}

// The stop test with the started-flag copy and the vehicle position under the test's control.
class StopTestPass : public GUD_GP_RoadAheadPass {
 public:
  using GUD_GP_RoadAheadPass::GUD_GP_RoadAheadPass;
  bool Stop(const GUD_LinkRecord& link, const GEO_Pair& end, GEO_Pair* start, uint8_t startedCopy,
            const GEO_Pair& vehicle) {
    startedCopy_ = startedCopy;
    vehicle_ = vehicle;
    return StopTest(link, end, start);
  }
};

TEST_F(PassCrossTest, TheStopTestUsesTheDistancesOnOrdinaryLinksAndTheStretchEndOnOthers) {
  auto north = [](int32_t metres) {
    return GEO_Pair{125000000, 32000000 + static_cast<int32_t>(metres * 921600LL / 111195)};
  };
  struct Row {
    uint16_t linkKind;
    bool flag100;
    bool stretchEnd;
    uint8_t startedCopy;
    int32_t fromStart, fromVehicle;  // metres from the end point
    bool stop;
  } rows[] = {
      {2, false, false, 0, 1100, 0, true},    // fresh: beyond 1,000 m from the start
      {2, false, false, 0, 900, 2000, false},
      {2, false, false, 1, 600, 100, true},   // going on: beyond 500 m from the start
      {2, false, false, 1, 400, 1100, true},  // or beyond 1,000 m from the vehicle
      {2, false, false, 1, 400, 900, false},
      {2, true, false, 0, 5000, 5000, false},  // the kind word's bit 8: only the stretch end counts
      {1, false, false, 0, 5000, 5000, false},
      {0, false, true, 1, 0, 0, true},
  };
  StopTestPass pass(Task());
  for (const Row& row : rows) {
    GUD_LinkRecord link = {};
    link.item.linkAttr = static_cast<uint16_t>((row.linkKind << 12) | (row.flag100 ? 0x100 : 0));
    if (row.stretchEnd) link.item.head.end.ref = 0x2000u << 16;
    const GEO_Pair end = north(0);
    GEO_Pair start = north(row.fromStart);
    const bool stop = pass.Stop(link, end, &start, row.startedCopy, north(row.fromVehicle));
    EXPECT_EQ(stop, row.stop) << row.linkKind << " " << row.fromStart << " " << row.fromVehicle;
    EXPECT_EQ(start.latitude, stop ? end.latitude : north(row.fromStart).latitude);
  }
}

TEST_F(PassCrossTest, TheCommandsRunThePassOfTheRoadModeMapTheStatusAndFreeTheLatch) {
  EXPECT_EQ(GUD_PassCrossResultStatus(GUD_PASS_STOPPED, 1), 0);
  EXPECT_EQ(GUD_PassCrossResultStatus(GUD_PASS_RING_FULL, 1), 3);
  EXPECT_EQ(GUD_PassCrossResultStatus(GUD_PASS_NOTHING_NEW, 1), 1);
  EXPECT_EQ(GUD_PassCrossResultStatus(GUD_PASS_NOTHING_NEW, 0), 2);
  EXPECT_EQ(GUD_PassCrossResultStatus(GUD_PASS_NO_LINK, 1), -1);

  GUD_GM_RouteAdviser& adviser = *Task()->GetOwnRouteAdviser();
  JudgeWorkResetDouble judge;
  GUD_PositionRecord p;
  script.On(Link("a", "b"), 200, 0, &p);
  GUD_StepRecord step;
  step.SetPosition(p);
  struct Row {
    int32_t s1, s2;  // route-match and look-ahead states giving the road mode
    bool routeAhead;
  } rows[] = {{-1, 2, false}, {-1, 3, false}, {-1, -2, false}, {1, 2, true}, {0, 2, true}};
  uint16_t resets = GUD_GetPassCrossResets();
  for (const Row& row : rows) {
    adviser.RoadModeCheck(p, row.s1, row.s2, -3);
    EXPECT_EQ(PassTask().SelectPass() == PassTask().RouteAhead(), row.routeAhead) << row.s1 << " " << row.s2;
    // A reset and run: the pass's recorder reset, the counter raised, the judgement's work cleared.
    SetRouteWindow(6);
    GUD_State().searchStatus = 0;
    adviser.SetLatch(1);
    step.stepBits = GUD_STEP_PASS_RESET;
    PassTask().SetResetRecord(step);
    PassTask().PostReset();
    EXPECT_EQ(GUD_GetPassCrossResets(), ++resets);
    EXPECT_EQ(adviser.GetLatch(), 0u);
    EXPECT_EQ(GUD_State().passCrossStatus, row.routeAhead ? 2 : 3);
  }
  EXPECT_EQ(judge.resets, 5u);
  EXPECT_EQ(recorder.resets, 5u);
  // A run goes on without a reset, from where the last route-ahead pass stopped.
  adviser.RoadModeCheck(p, 1, 2, -3);
  adviser.SetLatch(1);
  step.stepBits = GUD_STEP_PASS_RUN;
  PassTask().SetRunRecord(step);
  PassTask().PostRun();
  EXPECT_EQ(GUD_GetPassCrossResets(), resets);
  EXPECT_EQ(adviser.GetLatch(), 0u);
  EXPECT_EQ(GUD_State().passCrossStatus, 2);
}

}  // namespace

namespace {

// National road 246 with signals at b and c, a ramp d-e, a right-angled turn at f.
const char kAdviserMap[] = R"(
origin 139.0330 35.0215
spacing 50
grid
a---b---c---d-e---f
                  |
                  g
end
road national number=246 : a b c d
road general ramp : d e
road general : e f g
signal b c
)";

class LookAheadAdviserTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kAdviserMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g"}));
    ASSERT_TRUE(FillRing());
    // Guide-point creation fills the adviser entry of every step.
    recorder.onMake = [this](const GUD_LinkRecord& link, uint16_t index) {
      *GUD_WorkMemory::AdviserEntry(index) = AdviserEntryFor(link.item);
    };
    GUD_State().ring32Window = 0;
    GUD_State().searchStatus = 1;
    GUD_State().routeMatchState = 1;
    adviser = Task()->GetOwnRouteAdviser();
    adviser->SetTrig(&trig);
  }
  GuidePointMakerDouble recorder;
  AdviserTrigDouble trig;
  PositionScript script{600};
  EventLog log;
  GUD_GM_RouteAdviser* adviser = nullptr;
};

TEST_F(LookAheadAdviserTest, TheAdviserReadsTheLinksThePassLaidAhead) {
  GUD_PositionRecord p;
  script.On(Link("a", "b"), 50, 0, &p);
  // No pass has run: the first position asks for one, which lays the route ahead.
  adviser->Evaluate(p);
  EXPECT_EQ(GUD_GetPassCrossResets(), 1u);
  EXPECT_EQ(GUD_State().ring32Window & 0xFFFF, 6u);
  EXPECT_EQ(adviser->GetLatch(), 0u);
  EXPECT_GT(std::abs(GUD_WorkMemory::AdviserEntry(4)->turnAngle), GUD_SHARP_TURN) << "the turn at f";

  adviser->SetLatch(1);
  log.Drain();
  adviser->Evaluate(p);
  EXPECT_EQ(std::u16string(Harness().Gdm().lastRoadName.text), u"国道246号線");
  // b 50 m ahead, c 250 m: two signals; the ramp beyond d is too far to speak of.
  EXPECT_EQ(adviser->Signals().count, 2);
  EXPECT_EQ(adviser->Signals().distance, 50);
  EXPECT_TRUE(trig.said.empty());

  // 100 m before d the ramp is 100 m ahead and ends 200 m ahead: within 600 / 9 + 160.
  script.On(Link("c", "d"), 100, 500, &p);
  adviser->Evaluate(p);
  EXPECT_EQ(trig.said, (std::vector<AdviserTrigDouble::Said>{{113, 0}}));
  EXPECT_EQ(adviser->Signals().count, 0);
}

}  // namespace

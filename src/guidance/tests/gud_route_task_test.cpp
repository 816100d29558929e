// The guidance task: work memory and its areas, Init, the state words, on-route switching, the ring
// windows and the counter-step sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_trace.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "platform/memory_block.h"

namespace {

// Pins the place and size of every listed area in the work block, then checks that neighbours do
// not run into each other. Code that shares the block depends on these numbers, so changing a
// record size or count means revisiting the areas behind it.
TEST(GuidanceWorkMemory, AreasLieAtTheirOffsetsWithoutOverlap) {
  struct Row {
    GUD_WorkArea area;
    uint32_t offset;
    uint32_t size;
  };
  const Row table[] = {
      {GUD_AREA_ROUTE_RING, 0, 59392},          {GUD_AREA_GUIDE_INFO, 59392, 768},
      {GUD_AREA_RING32, 60160, 3712},           {GUD_AREA_ADVISER, 63872, 23808},
      {GUD_AREA_SEARCH, 87680, 1664},           {GUD_AREA_CROSSING_ITEMS, 105728, 18240},
      {GUD_AREA_SEARCH_ITEM, 123968, 1664},     {GUD_AREA_ARROW_ITEMS, 125632, 3840},
      {GUD_AREA_ITEM_WORK, 130496, 16384},      {GUD_AREA_BRANCH_STORE, 146880, 46720},
      {GUD_AREA_PASS_CROSS_LINKS, 193600, 51200}, {GUD_AREA_PARTIAL_LINKS, 244800, 844},
      {GUD_AREA_DEMO1, 245644, 1664},           {GUD_AREA_DEMO2, 247308, 1664},
      {GUD_AREA_DEMO3, 248972, 16384},
  };
  std::vector<GUD_AreaLayout> sorted;
  for (const Row& row : table) {
    const GUD_AreaLayout& layout = GUD_GetAreaLayout(row.area);
    EXPECT_EQ(layout.offset, row.offset) << row.area;
    EXPECT_EQ(layout.size, row.size) << row.area;
    sorted.push_back(layout);
  }
  // Once sorted by offset, comparing each area with the next is enough to rule out any overlap.
  std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.offset < b.offset; });
  // Gaps are allowed: the search area ends at 87680 + 1664 = 89344, while the crossing items begin
  // at 105728.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1].offset + sorted[i - 1].size, sorted[i].offset);
  // The last area ends at 248972 + 16384 = 265356, which has to fit in the block.
  EXPECT_LE(sorted.back().offset + sorted.back().size, GUD_WORK_BLOCK_SIZE);
}

// Checks that the typed accessors are plain views at base + area offset + index * record size, and
// that an index past the end of a ring wraps to its beginning instead of reaching the next area.
TEST(GuidanceWorkMemory, AreasAreViewsOntoTheOneBlockAndRingIndexesWrap) {
  GuidanceHarness harness;
  // Until Locate has run, an area has no address, so this check must come first.
  EXPECT_EQ(GUD_WorkMemory::Get(GUD_AREA_ROUTE_RING).address, nullptr);
  ASSERT_TRUE(GUD_WorkMemory::Locate());
  AL_WorkMemHandle block(GUD_WORK_BLOCK_ID);
  auto* base = static_cast<uint8_t*>(block.GetAddr());
  EXPECT_EQ(GUD_WorkMemory::Get(GUD_AREA_PARTIAL_LINKS).address, base + 244800);
  EXPECT_EQ(GUD_WorkMemory::Get(GUD_AREA_PARTIAL_LINKS).size, 844u);
  EXPECT_NE(GUD_WorkMemory::SpareBlock(), nullptr);
  // The route ring holds 59392 / 116 = 512 records, so index 512 is record 0 again.
  EXPECT_EQ(GUD_WorkMemory::RouteRingRecord(512), GUD_WorkMemory::RouteRingRecord(0));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::RouteRingRecord(3)), base + 3 * 116);
  // With 3712 / 116 = 32 records, index 33 wraps to 1.
  EXPECT_EQ(GUD_WorkMemory::Ring32Record(33), GUD_WorkMemory::Ring32Record(1));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::Ring32Record(1)), base + 60160 + 116);
  EXPECT_EQ(GUD_WorkMemory::GuideInfoEntry(17), GUD_WorkMemory::GuideInfoEntry(1));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::CrossingItem(2)), base + 105728 + 2 * 1140);
  // The area holds 3840 / 240 = 16 arrow items, so index 18 wraps to 2.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::ArrowItem(18)), base + 125632 + 2 * 240);
  // Index 31 is the last adviser entry, as 23808 / 744 = 32; it does not wrap.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::AdviserEntry(31)), base + 63872 + 31 * 744);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::BranchStoreEntry(1)), base + 146880 + 1460);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GUD_WorkMemory::PartialLinks()), base + 244800);
}

// Fixture with a started service and its guidance task. Calls to the data manager double and
// queued events are cleared after the start, so each test sees just what it causes itself.
class RouteTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.StartService();
    task = harness.RouteTask();
    harness.Gdm().ClearCalls();
    GUD_ClearEvents();
  }
  GuidanceHarness harness;
  // Belongs to the harness; the fixture only borrows it.
  GUD_RouteTask* task = nullptr;
  EventLog log;
};

// Checks the state that Init leaves behind, then calls it again to show that a running task is not
// reset.
TEST_F(RouteTaskTest, InitRunsOnceAndSetsTheStartState) {
  EXPECT_TRUE(task->IsInitialised());
  GUD_RouteAreaView* view = task->GetRouteAreaView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GUD_GetRouteLinkRing(), GUD_WorkMemory::RouteRingRecord(0));
  EXPECT_EQ(view->ring32, GUD_WorkMemory::Get(GUD_AREA_RING32).address);
  EXPECT_EQ(view->adviserSize, 23808u);
  EXPECT_EQ(GUD_State().attachedTask, task);
  EXPECT_EQ(task->GetDataManager(), GDM_GetInstance());
  EXPECT_NE(task->GetPathService(), nullptr);
  EXPECT_EQ(task->GetRouteMatchState(), -1);
  EXPECT_EQ(task->GetGuidanceState(), 0);
  EXPECT_EQ(task->GetGuidanceMode(), 0u);
  EXPECT_TRUE(task->GetLogger()->IsActive());
  EXPECT_EQ(ToAscii(task->GetLogger()->Line()->Name()), "GM ");

  // Mode 2 differs from the start value 0, so a second Init that ran in full would be noticed
  // here.
  task->SetGuidanceMode(2);
  task->Init();  // a second Init does nothing
  EXPECT_EQ(task->GetRouteAreaView(), view);
  EXPECT_EQ(task->GetGuidanceMode(), 2u);
  EXPECT_TRUE(harness.Gdm().calls.empty());
}

TEST_F(RouteTaskTest, GuidanceStateIsHandedToTheDataManager) {
  task->SetGuidanceState(1);
  EXPECT_EQ(task->GetGuidanceState(), 1);
  EXPECT_EQ(harness.Gdm().calls, std::vector<std::string>{"SetStateWord(1)"});
}

// SetOnRoute only notes a pending event; SendOnRoute and SendOffRoute deliver it, each acting on
// its own kind alone. There is one pending slot, so going off the route before the on event was
// sent replaces it.
TEST_F(RouteTaskTest, OnRouteSwitchingAsASequence) {
  struct Step {
    int32_t value;
    uint32_t pending;
    int32_t word;
  };
  const Step steps[] = {
      {1, GUD_ROUTE_EVENT_ON, 1},   // on the route
      {1, GUD_ROUTE_EVENT_ON, 1},   // once only
      {0, GUD_ROUTE_EVENT_OFF, 0},  // off while on
      {-1, GUD_ROUTE_EVENT_OFF, 0},  // no change
  };
  for (const Step& s : steps) {
    task->SetOnRoute(s.value);
    EXPECT_EQ(GUD_State().pendingRouteEvent, s.pending) << s.value;
    EXPECT_EQ(GUD_State().onRouteWord, s.word) << s.value;
  }
  // Off is pending: SendOnRoute does nothing and leaves the guidance state.
  task->SendOnRoute();
  EXPECT_TRUE(log.Drain().empty());
  EXPECT_EQ(task->GetGuidanceState(), 0);
  task->SendOffRoute();
  // Sending empties the slot, which is why a repeated send posts nothing.
  EXPECT_EQ(GUD_State().pendingRouteEvent, GUD_ROUTE_EVENT_NONE);
  EXPECT_EQ(log.Drain().size(), 1u);
  task->SetOnRoute(1);
  task->SendOnRoute();
  // The second call finds nothing pending, so the drain below still yields a single event.
  task->SendOnRoute();
  EXPECT_EQ(log.Drain().size(), 1u);
  // Ids gathers over all drains: one 12 from leaving the route and one from joining it, since both
  // changes use the same event id.
  EXPECT_EQ(log.Ids(), (std::vector<uint32_t>{12, 12}));
  EXPECT_EQ(task->GetGuidanceState(), 1);
  // The state word was handed over once, by the on event that was really sent.
  EXPECT_EQ(harness.Gdm().CallsOf("SetStateWord("), std::vector<std::string>{"SetStateWord(1)"});
}

// The start of guidance is announced once when the ring has links, however often the check runs.
// Setting the first-guidance state back to 0 allows the next announcement.
TEST_F(RouteTaskTest, FirstGuidanceIsSentOncePerGuidance) {
  task->CheckFirstGuidance();  // no guide data yet
  EXPECT_TRUE(log.Drain().empty());
  // Start index 5 in the high half, 3 links in the low half.
  task->SetRouteRingWindow((5u << 16) | 3u);
  task->CheckFirstGuidance();
  task->CheckFirstGuidance();
  // The log learns of events only when it is drained, so the list is still empty although the
  // event is queued.
  EXPECT_EQ(log.Ids(), std::vector<uint32_t>{});
  log.Drain();
  EXPECT_EQ(log.Ids(), std::vector<uint32_t>{GUD_EV_GUIDE_START});
  EXPECT_EQ(harness.Gdm().CallsOf("SetGuideFlagA("), std::vector<std::string>{"SetGuideFlagA(1)"});
  task->SetFirstGuidanceState(0);  // a new guidance
  task->CheckFirstGuidance();
  EXPECT_EQ(log.Drain().size(), 1u);
}

// Covers the two window words. The 32-record ring counts up to its capacity but already reports
// full at 31; the route ring's window also drives a progress mark that only a higher start moves.
TEST_F(RouteTaskTest, RingWindows) {
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(task->CountRing32Link());
  EXPECT_FALSE(task->IsRing32Full());
  EXPECT_TRUE(task->CountRing32Link());
  EXPECT_TRUE(task->IsRing32Full());  // 31
  EXPECT_TRUE(task->CountRing32Link());
  // All 32 records are counted, so the call returns false and leaves the count alone.
  EXPECT_FALSE(task->CountRing32Link());  // stays at 32
  uint32_t window = 0;
  task->GetRing32Window(&window);
  EXPECT_EQ(window, 32u);
  // A non-zero start as well as a count, to show that clearing resets both halves.
  task->SetRing32Window((7u << 16) | 4u);
  task->ClearRing32Window();
  task->GetRing32Window(&window);
  EXPECT_EQ(window, 0u);

  task->SetRouteRingWindow((40u << 16) | 2u);
  EXPECT_EQ(GUD_State().ringProgressMark, 40u);
  task->SetRouteRingWindow((10u << 16) | 2u);  // a lower start leaves the mark
  EXPECT_EQ(GUD_State().ringProgressMark, 40u);
  const GUD_RingWindow halves = task->GetRouteRingWindowHalves();
  EXPECT_EQ(halves.count, 2);
  EXPECT_EQ(halves.start, 10);
}

// The sum is kept while it is at most 500 and drops to 0 once a step takes it beyond. Here 200 +
// 300 = 500 stays, a step of 0 changes nothing, and 1 makes 501, so the sum restarts at 0. Then
// 250 + 251 = 501 resets it again.
TEST_F(RouteTaskTest, CounterStepSumIsKeptUpTo500) {
  struct Row {
    uint32_t step;
    uint32_t sum;
  };
  const Row table[] = {{200, 200}, {300, 500}, {0, 500}, {1, 0}, {250, 250}, {251, 0}};
  for (const Row& row : table) {
    GUD_RequestBody body;
    body.position.point.travelledDistance = row.step;
    // AddCounterStep takes its step from the last request, so the request has to be stored first.
    task->SetLastRequest(0, 0, body);
    task->AddCounterStep();
    EXPECT_EQ(task->GetCounterStepSum(), row.sum) << row.step;
  }
}

// Guidance is current when the task's sequence equals the one in the guide information header and
// is not 0. Two zeros match but still do not count, so a cleared task is never taken for current.
TEST_F(RouteTaskTest, CurrentGuidanceComparesTheSearchSequence) {
  EXPECT_FALSE(task->IsCurrentGuidance());  // sequence 0 never is
  GUD_State().guideInfoHeader.searchSequence = 0;
  EXPECT_FALSE(task->IsCurrentGuidance());
  task->SetGuidanceSequence(4);
  EXPECT_FALSE(task->IsCurrentGuidance());
  GUD_State().guideInfoHeader.searchSequence = 4;
  EXPECT_TRUE(task->IsCurrentGuidance());
  task->ClearGuidanceSequence();
  EXPECT_FALSE(task->IsCurrentGuidance());
}

// Events left over from earlier guidance must not reach the next one, so both ends of the task's
// run empty the queue; an event is queued before each call to show it.
TEST_F(RouteTaskTest, StartAndStopEmptyTheEventQueue) {
  GUD_GM_QueueEvent(GUD_EV_FINISH);
  task->Stop();
  EXPECT_TRUE(GUD_IsEventQueueEmpty());
  GUD_GM_QueueEvent(GUD_EV_FINISH);
  task->Start();
  EXPECT_TRUE(GUD_IsEventQueueEmpty());
}

// Flushing hands the mode over only if it changed since the last flush. The first flush sends 0
// because Init marks it as changed, setting 0 again marks nothing, and 3 is sent, so five steps
// give two calls.
TEST_F(RouteTaskTest, DisplayModeIsHandedOverOnlyWhenChanged) {
  task->FlushDisplayMode();  // changed flag set by Init
  task->FlushDisplayMode();
  task->SetDisplayMode(0);
  task->FlushDisplayMode();
  task->SetDisplayMode(3);
  task->FlushDisplayMode();
  EXPECT_EQ(harness.Gdm().CallsOf("SetDispLevel("), (std::vector<std::string>{"SetDispLevel(0)", "SetDispLevel(3)"}));
  task->StartSpeedLearning();
  EXPECT_EQ(harness.Gdm().calls.back(), "ResetAverageSpeed()");
}

}  // namespace

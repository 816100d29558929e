// The vehicle on the route: matching the ring window, the link-start distance, grace and the sticky
// statuses, passed via points, the top-up of the search, the guide-info save, the distance to a ring
// record, and the guide-info view's consumer window.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidance/tests/support/position_script.h"

namespace {

// Ten links of 100 m in one parcel, ids 1..10.
std::vector<GUD_LinkRecord> TenLinks() {
  std::vector<GUD_LinkRecord> ring;
  for (uint32_t k = 0; k < 10; ++k) {
    RingLinkDesc s;
    // Ids are the ring index plus one, so a test that expects record 3 looks for link id 4. Id 99,
    // used for positions off the ring, is never among them.
    s.linkId = k + 1;
    // Each link starts where the one before it ends: record 0 runs from 100 to 200, record 1 from
    // 200 to 300.
    s.x0 = static_cast<int16_t>(100 + 100 * k);
    s.x3 = static_cast<int16_t>(200 + 100 * k);
    ring.push_back(MakeRingRecord(s));
  }
  return ring;
}

// The window is one word, with its first record in the high half and its record count in the low
// half. A start of 2 with 8 records is (2 << 16) | 8.
uint32_t WindowStart() { return GUD_State().routeRingWindow >> 16; }
uint32_t WindowCount() { return GUD_State().routeRingWindow & 0xFFFF; }

// Fixture for a located vehicle: it starts the service, hangs recording doubles on the route task
// and wraps GUD_GP_Link::Locate, so that a test can place the vehicle on or off the ring in one
// call.
class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.StartService();
    task_ = harness_.RouteTask();
    ASSERT_NE(task_, nullptr);
    GUD_WorkMemory::PartialLinks()->count = 0;
    task_->SetSearchProgress(&search_);
    task_->SetRouteAdviser(&adviser_);
    task_->SetTriggerControl(&trigger_);
    // Locate does not get this state from its own result here; a test that needs the matched state
    // writes 1 itself after a match.
    GUD_State().routeMatchState = -1;
  }
  // The position goes in by reference because Locate may change it: the matching test reads a
  // lowered remaining distance back from the same record.
  int32_t Locate(GUD_PositionRecord& p, GUD_LocateMode mode = GUD_LOCATE_ROUTE) {
    return GUD_GP_Link::Locate(task_, p, mode);
  }
  // The vehicle on ring record i, `remaining` metres before its end.
  int32_t LocateOn(uint32_t i, uint32_t remaining, uint32_t step = 10) {
    GUD_PositionRecord p;
    script_.On(GUD_WorkMemory::RouteRingRecord(i)->item, remaining, step, &p);
    return Locate(p);
  }
  // The position has a link, but one that is not in the ring. That is the case with grace, unlike
  // a position with no link at all, which leaves the route at once.
  int32_t LocateOff(uint32_t step) {
    GUD_PositionRecord p;
    RingLinkDesc elsewhere;
    elsewhere.linkId = 99;
    script_.On(MakeRingRecord(elsewhere).item, 50, step, &p);
    return Locate(p);
  }
  std::vector<std::string> Distances() { return harness_.Gdm().CallsOf("SetRouteDistance("); }

  GuidanceHarness harness_;
  GUD_RouteTask* task_ = nullptr;
  PositionScript script_;
  RecordingSearchTask search_;
  RecordingAdviser adviser_;
  RecordingTriggerControl trigger_;
};

// Each row sets a window and a link-start sum, locates once, and checks everything that one match
// changes: window, sum, published distance, remaining distance, trigger call and published record.
TEST_F(LocatorTest, RouteModeMatchesMoveTheWindowAndSumTheLinkStartDistance) {
  struct Row {
    const char* name;
    uint32_t windowStart;
    uint32_t linkStartBefore;
    int sectionStartAt;  // ring index with the section-start flag, -1 none
    uint32_t match;
    uint32_t remaining;
    uint32_t windowAfter, linkStart, routeDistance, remainingAfter;
  };
  // Row two: records 0 to 2 give a link start of 300, and 100 - 70 = 30 m into record 3 makes 330.
  // With a section start at record 2 only that record counts, so 100 + 30 = 130. In row four the
  // 200 already summed up to record 2 grows by records 2 and 3 to 400. In the last row 150 exceeds
  // the 100 m link, is lowered to 100, and so puts the vehicle at the link's start.
  const Row rows[] = {
      {"a match at the window start", 0, 0, -1, 0, 60, 0, 0, 40, 60},
      {"three links ahead", 0, 0, -1, 3, 70, 3, 300, 330, 70},
      {"a section start restarts the sum", 0, 0, 2, 3, 70, 3, 100, 130, 70},
      {"the sum goes on from the window start", 2, 200, -1, 4, 100, 4, 400, 400, 100},
      {"value D beyond the link is lowered", 0, 0, -1, 1, 150, 1, 100, 100, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<GUD_LinkRecord> ring = TenLinks();
    if (row.sectionStartAt >= 0) ring[row.sectionStartAt].sectionStartFlag = 1;
    LoadRouteRing(ring);
    // The count shrinks as the start grows, so the window ends after the tenth record in every
    // row.
    GUD_State().routeRingWindow = (row.windowStart << 16) | (10 - row.windowStart);
    GUD_GP_Link::SetLinkStartDistance(row.linkStartBefore);
    // The recorders are emptied after the setup, so that the last distance and the single trigger
    // call checked below belong to this row's Locate.
    harness_.Gdm().ClearCalls();
    trigger_.calls.clear();
    GUD_PositionRecord p;
    script_.On(ring[row.match].item, row.remaining, 10, &p);
    EXPECT_EQ(Locate(p), 1);
    EXPECT_EQ(WindowStart(), row.windowAfter);
    EXPECT_EQ(WindowCount(), 10 - row.windowAfter);
    EXPECT_EQ(GUD_GP_Link::GetLinkStartDistance(), row.linkStart);
    EXPECT_EQ(Distances().back(), "SetRouteDistance(" + std::to_string(row.routeDistance) + ")");
    EXPECT_EQ(harness_.Gdm().CallsOf("SetLinkWordA(").back(), "SetLinkWordA(" + std::to_string(row.match) + ")");
    EXPECT_EQ(GUD_PositionView(p.point).RemainingDistance(), row.remainingAfter);
    // This holds whenever the mark is not below the window start. The mark carries over between
    // rows, so an earlier row that got further, such as to record 4, may leave it above this row's
    // 1.
    EXPECT_EQ(GUD_GP_Link::GetProgressMark(), std::max(row.windowAfter, GUD_GP_Link::GetProgressMark()));
    ASSERT_EQ(trigger_.calls.size(), 1u);
    EXPECT_EQ(trigger_.calls[0].first, row.windowAfter);
    // The matched record is published as the current ring record.
    ASSERT_FALSE(harness_.Gdm().lastBlock.empty());
    RT_LinkItem published;
    std::memcpy(&published, harness_.Gdm().lastBlock.data(), sizeof published);
    EXPECT_EQ(published.head.linkId, row.match + 1);
  }
}

TEST_F(LocatorTest, NoLinkIsOffTheRouteAtOnceWithoutGrace) {
  for (bool noValueF : {false, true}) {
    SCOPED_TRACE(noValueF ? "value F missing" : "link id all ones");
    LoadRouteRing(TenLinks());
    // A match comes first, so the -1 below is a real departure from the route and not a status
    // left from the start.
    ASSERT_EQ(LocateOn(0, 50), 1);
    GUD_State().routeMatchState = 1;  // as the position step stores it
    adviser_.linkIds.clear();
    const uint32_t saves = GUD_State().guideInfoSavesPosted;
    GUD_PositionRecord p;
    // The step is 1 m, far below the 30 m of grace, which shows that distance plays no part when
    // there is no link.
    script_.NoLink(1, &p, noValueF);
    EXPECT_EQ(Locate(p), -1);
    EXPECT_EQ(GUD_GP_Link::GetRouteStatus(), -1);
    // Leaving the route hands the position to the route adviser and saves the guide info.
    EXPECT_EQ(adviser_.linkIds.size(), 1u);
    EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + 1);
    // The same position gives -2 in look-ahead mode, because each mode has its own status values.
    EXPECT_EQ(Locate(p, GUD_LOCATE_AHEAD), -2);
    EXPECT_EQ(GUD_GP_Link::GetAheadStatus(), -2);
    // The reroute control tells the two kinds of leaving apart.
    EXPECT_EQ(GUD_GP_Link::OffRouteKind(p), noValueF ? -3 : -4);
  }
}

TEST_F(LocatorTest, OffTheRingTheGraceHoldsFor30MetresThenTheStatusSticks) {
  LoadRouteRing(TenLinks());
  ASSERT_EQ(LocateOn(0, 90), 1);
  std::vector<int32_t> seen;
  // The steps add up to 10, 20 and 30 m; reaching 30 ends the grace, so the third answer is
  // already -1. The 10 m step of the match before them does not count. The last two steps, 0 and
  // 5, show that -1 stays until a new match.
  for (uint32_t step : {10u, 10u, 10u, 0u, 5u}) seen.push_back(LocateOff(step));
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, -1, -1, -1}));
  EXPECT_EQ(WindowStart(), 0u);  // the window does not move while unmatched
  EXPECT_EQ(WindowCount(), 10u);
  EXPECT_EQ(LocateOn(1, 50), 1);
  EXPECT_EQ(LocateOff(10), 0);  // a match restores the grace
}

TEST_F(LocatorTest, PartialRecordsMatchThroughTheirWholeLink) {
  // The last link before a via point is cut 60 m in; its whole link (100 m) is in the table.
  std::vector<GUD_LinkRecord> ring = TenLinks();
  // The copy must be taken before the record is cut, since it supplies the full 100 m that the
  // table entry stands for.
  GUD_LinkRecord whole = ring[0];
  whole.routeLinkIndex = 0;
  ring[0].partialFlag = 1;
  rtEncodeLinkLength(60, &ring[0].item.lengthCode);
  LoadRouteRing(ring);
  AddWholeLink(whole);
  GUD_PositionRecord onPart, beyond;
  // The remaining distance is measured to the end of the whole link, not to the cut: 100 - 70 = 30
  // m in lies before the cut at 60, while 100 - 20 = 80 m lies past it.
  script_.On(ring[0].item, 70, 10, &onPart);   // 30 m into the link
  script_.On(ring[0].item, 20, 10, &beyond);   // 80 m in: past the cut
  EXPECT_EQ(Locate(onPart), 1);
  EXPECT_EQ(GUD_GP_Link::GetLinkOffset(), 30u);
  EXPECT_EQ(GUD_PositionView(onPart.point).RemainingDistance(), 70u);  // below the whole length
  // Past the cut the record no longer matches although the link id is the same; the answer is 0,
  // the grace, and not yet -1.
  EXPECT_EQ(Locate(beyond), 0);
}

TEST_F(LocatorTest, AMissingWholeLinkIsReportedAndTheOffsetFallsBack) {
  ErrorCapture errors;
  GUD_LinkRecord partial = TenLinks()[0];
  partial.partialFlag = 1;
  partial.routeLinkIndex = 4;
  RingLinkDesc other;
  other.linkId = 77;
  AddWholeLink(MakeRingRecord(other));
  other.linkId = 78;
  AddWholeLink(MakeRingRecord(other));
  // A value other than 0 is set first, so that the 0 expected below proves the offset was written.
  GUD_GP_Link::SetLinkOffset(55);
  // Without a loaded level table the start point cannot be converted: the offset is 0.
  GUD_GP_Link::UpdateLinkOffset(partial, 10, {0, 0});
  EXPECT_EQ(GUD_GP_Link::GetLinkOffset(), 0u);
  ASSERT_EQ(errors.errors.size(), 3u);
  // One error names the link that was looked for, id 1, and then one follows for each table entry,
  // 77 and 78, all with the same code.
  const uint32_t options[] = {1, 77, 78};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(errors.errors[k].code, GUD_ERR_NO_WHOLE_LINK);
    EXPECT_EQ(errors.errors[k].option, options[k]);
    EXPECT_EQ(errors.errors[k].source, "GUD_GP_Link");
  }
}

TEST_F(LocatorTest, LookAheadModeUsesThe32LinkRingAndItsOwnStatuses) {
  std::vector<GUD_LinkRecord> ring = TenLinks();
  ring.resize(3);
  // The three records lie at 30, 31 and 0. Window positions are not reduced at the wrap, so a
  // match on the third gives start 32 with one record left.
  LoadRing32(ring, 30);  // the window wraps past index 31
  LoadRouteRing(TenLinks());
  GUD_PositionRecord p;
  script_.On(ring[2].item, 40, 10, &p);
  EXPECT_EQ(Locate(p, GUD_LOCATE_AHEAD), 2);
  EXPECT_EQ(GUD_State().ring32Window, (32u << 16) | 1u);
  EXPECT_EQ(WindowStart(), 0u);  // the route ring is not touched
  std::vector<int32_t> seen;
  // The sums are 10, 20 and 35 m, so the third step ends the grace; the step of 0 shows that -2
  // sticks.
  for (uint32_t step : {10u, 10u, 15u, 0u}) {
    GUD_PositionRecord off;
    script_.NoLink(step, &off);
    RingLinkDesc elsewhere;
    elsewhere.linkId = 99;
    // This second fill decides the case: a position still without a link would answer -2 on the
    // first step instead of the grace value 3.
    script_.On(MakeRingRecord(elsewhere).item, 5, step, &off);
    seen.push_back(Locate(off, GUD_LOCATE_AHEAD));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 3, -2, -2}));
  // The reset puts both modes back to their grace values, 0 for the route and 3 for look-ahead,
  // and so also lifts a status that had stuck.
  GUD_GP_Link::ResetStatus();
  EXPECT_EQ(GUD_GP_Link::GetRouteStatus(), 0);
  EXPECT_EQ(GUD_GP_Link::GetAheadStatus(), 3);
}

TEST_F(LocatorTest, TheFirstMatchAfterAResetSavesTheGuideInfoOnce) {
  LoadRouteRing(TenLinks());
  GUD_GP_Link::SetLinkStartDistance(250);
  GUD_GP_Link::SetSaveRequest(1);
  EXPECT_EQ(LocateOn(0, 50), 1);
  // While the flag was set the distance so far was published before the walk.
  EXPECT_EQ(Distances().front(), "SetRouteDistance(250)");
  // The first match uses up the request, which is why the second match below leaves the save count
  // at 1.
  EXPECT_EQ(GUD_GP_Link::GetSaveRequest(), 0);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, 1u);
  EXPECT_EQ(LocateOn(1, 50), 1);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, 1u);
}

TEST_F(LocatorTest, TheProgressMarkStaysWhileTheLastPositionSuppressesSaves) {
  LoadRouteRing(TenLinks());
  ASSERT_EQ(LocateOn(2, 50), 1);
  EXPECT_EQ(GUD_GP_Link::GetProgressMark(), 2u);
  GUD_RequestBody body;
  // The mark depends on the last request stored in the task, not on the position being located, so
  // the suppress flag has to be put there.
  GUD_PositionWriter(body.position.point).SetSaveSuppress(1);
  task_->SetLastRequest(0, 0, body);
  ASSERT_EQ(LocateOn(5, 50), 1);
  EXPECT_EQ(GUD_GP_Link::GetProgressMark(), 2u);
  GUD_PositionWriter(body.position.point).SetSaveSuppress(0);
  task_->SetLastRequest(0, 0, body);
  // Once saves are allowed again the mark goes straight from 2 to 6; the match on record 5 in
  // between left no trace in it.
  ASSERT_EQ(LocateOn(6, 50), 1);
  EXPECT_EQ(GUD_GP_Link::GetProgressMark(), 6u);
}

// A plain test rather than the fixture, because it needs a service whose tasks are gone and passes
// a null route task.
TEST(LocatorWithoutDemoTask, TheSaveIsReportedAndNotPosted) {
  GuidanceHarness harness;
  harness.StartService();
  LoadRouteRing(TenLinks());
  // The ring is loaded before the release and is still read afterwards: the match answers 1, and
  // only the requested save fails, with an error.
  GUD_ReleaseService();  // a service without its tasks
  ErrorCapture errors;
  GUD_GP_Link::SetSaveRequest(1);
  PositionScript script;
  GUD_PositionRecord p;
  script.On(GUD_WorkMemory::RouteRingRecord(0)->item, 50, 10, &p);
  EXPECT_EQ(GUD_GP_Link::Locate(nullptr, p, GUD_LOCATE_ROUTE), 1);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, 0u);
  ASSERT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_NO_DEMO_TASK}));
  EXPECT_EQ(errors.errors[0].option, AL_NO_OPTION);
}

TEST_F(LocatorTest, TopUpPostsAContinueOnlyWhileTheSearchIsPausedAndHasRoom) {
  struct Row {
    const char* name;
    bool finished, paused;
    int32_t searchStatus;
    uint16_t windowCount, entries;
    int continues;
  };
  // Both limits are tested at the edge: 508 ring records still leave room and 509 do not, and 13
  // guide-info entries are too many.
  const Row rows[] = {
      {"paused with room", false, true, 0, 10, 2, 1},
      {"finished", true, true, 0, 10, 2, 0},
      {"running", false, false, 0, 10, 2, 0},
      {"the last run completed the route", false, true, 1, 10, 2, 0},
      {"509 ring records", false, true, 0, 509, 2, 0},
      {"508 ring records", false, true, 0, 508, 2, 1},
      {"13 guide-info entries", false, true, 0, 10, 13, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Assigning a fresh double clears its counter in place, so the pointer the task was given in
    // SetUp stays valid.
    search_ = RecordingSearchTask{};
    search_.finished = row.finished;
    search_.paused = row.paused;
    task_->SetSearchStatus(row.searchStatus);
    GUD_State().routeRingWindow = row.windowCount;
    GUD_State().guideInfoHeader.entryCount = row.entries;
    // Equal first indices mean that the consumer has taken nothing, so the row's entry count
    // stands as given.
    GUD_State().guideInfoHeader.firstIndex = 3;
    GUD_State().consumerWindow.firstIndex = 3;
    GUD_GP_Link::ArmTopUpWait();
    GUD_GP_Link::TopUpSearch(task_);
    EXPECT_EQ(search_.continues, row.continues);
    // A posted continue clears the wait; a refused attempt leaves it armed at its full value.
    EXPECT_EQ(GUD_GP_Link::GetTopUpWait(), row.continues ? 0 : GUD_TOP_UP_WAIT);
  }
}

TEST_F(LocatorTest, DistanceToARingLinkIsTheSameWithAFreshOneBehindOrStaleCache) {
  // The fixed seed gives the same random sequence on each run, so a failing round can be repeated.
  std::mt19937 random(46);
  std::uniform_int_distribution<int> metres(0, 400), pick(0, 2);
  std::vector<GUD_LinkRecord> ring;
  for (uint32_t k = 0; k < 40; ++k) {
    RingLinkDesc s;
    s.linkId = k + 1;
    s.metres = static_cast<uint32_t>(metres(random));
    ring.push_back(MakeRingRecord(s));
  }
  ring[7].item.lengthCode = 0xFFFF;  // unknown: counts as 0
  // The 40 records fill 500 to 511 and then 0 to 27, so the later targets lie past the wrap.
  LoadRouteRing(ring, 500);  // the ring wraps at 512
  GUD_State().routeMatchState = 1;
  GUD_RingDistanceCache kept;
  for (int round = 0; round < 200; ++round) {
    // The start holds for ten rounds and then moves on by one, from 500 to 519. The kept cache
    // thus meets both an unchanged start and target and a pair that has just moved.
    const uint32_t start = 500 + static_cast<uint32_t>(round / 10);
    GUD_State().routeRingWindow = (start << 16) | (540 - start);
    const uint32_t target = start + 5;
    GUD_PositionRecord p;
    // The 30 m count as given, even if the random length of the start link is smaller, so the
    // expected result is 30 plus the links after it.
    script_.On(GUD_WorkMemory::RouteRingRecord(start)->item, 30, 1, &p);
    uint32_t ahead = 0;  // lengths of (start, target]
    for (uint32_t j = start + 1; j <= target; ++j) ahead += GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(j)->item);
    // The cache the caller keeps from round to round, a new one, and one that is one step behind or
    // stale, as chosen.
    GUD_RingDistanceCache fresh, other = kept;
    switch (pick(random)) {
      case 0:
        // A cache from one record back covers one link more, so its distance includes the length
        // of the present start link, which has to come off again.
        other = {ahead + GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(start)->item), start - 1, target};
        break;
      case 1:
        // The 999 here and the 777 below are wrong distances on purpose, under starts three ahead
        // and two behind; using either would show up in the result.
        other = {999, start + 3, target};
        break;
      default:
        other = {777, start - 2, target};
        break;
    }
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(GUD_DistanceToRingLink(0, target, p, &kept, &a), 0);
    ASSERT_EQ(GUD_DistanceToRingLink(0, target, p, &fresh, &b), 0);
    ASSERT_EQ(GUD_DistanceToRingLink(0, target, p, &other, &c), 0);
    EXPECT_EQ(a, ahead + 30) << round;
    EXPECT_EQ(b, ahead + 30) << round;
    EXPECT_EQ(c, ahead + 30) << round;
  }
}

TEST_F(LocatorTest, AConsumerRunningAheadCannotWrapTheGuideInfoCount) {
  struct Row {
    const char* name;
    uint16_t headerCount, headerFirst, consumerFirst;
    uint16_t countAfter, firstAfter;
    bool reported;
  };
  // What was taken is the difference of the first indices, counted around 16 entries: from 14 to 1
  // is 3, so 5 becomes 2. In the last row 9 - 3 = 6 exceeds the 2 counted, so the count stops at
  // 0, the index still follows the consumer, and an error is reported.
  const Row rows[] = {
      {"nothing taken", 5, 3, 3, 5, 3, false},
      {"two taken", 5, 3, 5, 3, 5, false},
      {"taken across the wrap", 5, 14, 1, 2, 1, false},
      {"all taken", 5, 3, 8, 0, 8, false},
      {"more taken than counted", 2, 3, 9, 0, 9, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ErrorCapture errors;
    GUD_State().guideInfoHeader.entryCount = row.headerCount;
    GUD_State().guideInfoHeader.firstIndex = row.headerFirst;
    GUD_State().consumerWindow.firstIndex = row.consumerFirst;
    GUD_GuideInfoView view;
    view.SyncWithConsumer();
    EXPECT_EQ(GUD_State().guideInfoHeader.entryCount, row.countAfter);
    EXPECT_EQ(GUD_State().guideInfoHeader.firstIndex, row.firstAfter);
    EXPECT_EQ(errors.Codes(), row.reported ? std::vector<uint32_t>{GUD_ERR_CONSUMER_AHEAD} : std::vector<uint32_t>{});
  }
  // The consumer's own window: its count drops by what it took, never below 0; the word is taken.
  struct WindowRow {
    uint16_t headerCount, consumerFirst, inputCount, countAfter;
  };
  // In the first row 5 - 3 = 2 were taken, so 4 becomes 2. In the second, 2 taken exceeds the
  // given 1, and the old count of 7 stays. In the third, 6 were passed but the header counted 1,
  // so only 1 comes off the 3.
  const WindowRow windows[] = {{5, 5, 4, 2}, {5, 5, 1, 7}, {1, 9, 3, 2}};
  for (const WindowRow& w : windows) {
    GUD_State().guideInfoHeader = {};
    GUD_State().guideInfoHeader.entryCount = w.headerCount;
    GUD_State().guideInfoHeader.firstIndex = 3;
    GUD_State().consumerWindow = {7, w.consumerFirst, 0};
    GUD_GuideInfoView view;
    view.SetConsumerWindow({w.inputCount, 0, 0x55});
    EXPECT_EQ(GUD_State().consumerWindow.count, w.countAfter);
    // The first index passed in is 0 and is not adopted: the window keeps its own, while the word
    // is taken over even in the row whose count was not.
    EXPECT_EQ(GUD_State().consumerWindow.firstIndex, w.consumerFirst);
    EXPECT_EQ(GUD_State().consumerWindow.word, 0x55);
  }
}

}  // namespace

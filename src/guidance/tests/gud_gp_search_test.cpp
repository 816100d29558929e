// The guide-point search over a route through a map, with the judgement scripted per node: the
// ring, the guide-info entries, via points and the destination, the held guide point, pausing and
// the errors of a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/judge_doubles.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "platform/log.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_store.h"

namespace {

// 50 m per character: twelve links from a to l, turning at g and at n; side roads at e and j.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 50
grid
            x
            |
a--b--c--d--e--f--g
                  |
   l--k--j--i--h--n
         |
         y
end
road general : a b c d e f g
road general : g n
road general : n h i j k l
road minor : e x
road minor : j y
)";

const std::vector<std::string> kPath = {"a", "b", "c", "d", "e", "f", "g", "n", "h", "i", "j", "k", "l"};

class GuidePointSearchTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
  }
  uint32_t RouteWord() {
    uint32_t word = 0;
    PATH_Service::Get()->GetCurrentRouteWord(&word);
    return word;
  }
  // The initial search command: a fresh start on the current route.
  uint32_t Start() {
    search.Init();
    search.AttachViews();
    search.Clear();
    search.SetParams(RouteWord(), 0x5A);
    search.RestartFromRouteStart();
    return Continue();
  }
  // The continue command.
  uint32_t Continue() {
    GUD_GuideInfoView().SyncWithConsumer();
    const uint32_t r = search.Run();
    search.PublishWindow(0);
    search.SetPaused();
    return r;
  }
  // Runs until the destination is made (at most `runs` runs).
  void RunToEnd(int runs = 20) {
    uint32_t r = Start();
    for (int i = 0; i < runs && !search.IsFinished(); ++i) {
      ASSERT_TRUE(r == GUD_SEARCH_PAUSED || r == 0) << std::hex << r;
      r = Continue();
    }
    ASSERT_TRUE(search.IsFinished());
  }
  uint32_t Id(const std::string& from, const std::string& to) { return Link(from, to).head.linkId; }
  GUD_GuideInfoEntry& EntryAt(uint32_t i) { return *GUD_WorkMemory::GuideInfoEntry(i); }
  GUD_LinkRecord& RingAt(uint32_t i) { return *GUD_WorkMemory::RouteRingRecord(i); }
  uint16_t Count() { return GUD_State().guideInfoHeader.entryCount; }

  JudgeDoubles judge;
  GUD_GP_SearchGuidePoint search;
};

TEST_F(GuidePointSearchTest, TheWalkFillsTheRingAndMakesGuidePointsViaPointAndDestination) {
  ASSERT_TRUE(MakeRoute(kPath, {"n"}));
  judge.At(Id("d", "e")) = NodeScript{0x8002, 14};
  judge.At(Id("i", "j")) = NodeScript{0x8013, 14};
  RunToEnd();

  // One ring record per route link, in route order.
  ASSERT_EQ(search.RecordsWritten(), 12);
  EXPECT_EQ(GUD_State().routeRingWindow & 0xFFFF, 12u);
  for (uint32_t i = 0; i + 1 < kPath.size(); ++i) {
    SCOPED_TRACE(kPath[i] + kPath[i + 1]);
    EXPECT_EQ(RingAt(i).item.head.linkId, Id(kPath[i], kPath[i + 1]));
    EXPECT_EQ(RingAt(i).routeLinkIndex, static_cast<int16_t>(i));
    const bool sectionStart = i == 0 || i == 7;
    EXPECT_EQ(RingAt(i).sectionStartFlag, sectionStart ? 1 : 0);
    EXPECT_EQ(RingAt(i).firstLinkFlag, sectionStart ? 1 : 0);
    EXPECT_EQ(RingAt(i).partialFlag, i == 6 || i == 11 ? 1 : 0);
    EXPECT_EQ(RingAt(i).viaFlag, i == 6 ? 1 : 0);
  }

  // Guide point, via point, guide point, destination.
  ASSERT_EQ(search.Sequence(), 4);
  struct Expected {
    uint16_t turnKind, kind;
    uint32_t ringIndex;
  } expected[] = {{0x8002, 14, 3}, {GUD_TURN_VIA_POINT, 6, 6}, {0x8013, 14, 9}, {GUD_TURN_DESTINATION, 1, 11}};
  for (uint32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(EntryAt(s).sequence, s);
    EXPECT_EQ(EntryAt(s).turnKind, expected[s].turnKind);
    EXPECT_EQ(EntryAt(s).guidePointKind, expected[s].kind);
    EXPECT_EQ(EntryAt(s).ringIndex, expected[s].ringIndex);
  }
  EXPECT_EQ(EntryAt(1).sectionWord, 1);
  EXPECT_EQ(EntryAt(1).turnAngle, GUD_NO_ANGLE);
  EXPECT_EQ(EntryAt(3).branchAttribute, -1);
  EXPECT_EQ(Count(), 4);
  EXPECT_EQ(GUD_State().guideInfoHeader.searchSequence, 0x5A);
  // The distance from the previous guide point: links 4-6 (150, 150, 100 m) to the via point.
  EXPECT_NEAR(EntryAt(1).prevDistance, 400, 8);
  EXPECT_NEAR(EntryAt(0).prevDistance, 600, 8);

  // One whole link per section, before its cut.
  const GUD_PartialLinkTable& table = *GUD_WorkMemory::PartialLinks();
  ASSERT_EQ(table.count, 3u);
  EXPECT_EQ(table.entries[1].link.item.head.linkId, Id("g", "n"));
  EXPECT_EQ(table.entries[2].link.item.head.linkId, Id("k", "l"));
  EXPECT_EQ(table.entries[0].link.item.head.linkId, 0u);
  // The cut links end at their route point with the link word cleared.
  EXPECT_EQ(RingAt(6).item.head.guideWord, 0xFFFF);
  EXPECT_EQ(RingAt(11).item.head.guideWord, 0xFFFF);
  // The look-ahead walker got the route's start, the save was posted once in the first run.
  ASSERT_EQ(judge.startReferences.size(), 1u);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, 1u);
  EXPECT_EQ(judge.worksLive, 0);
}

}  // namespace

namespace {

// The route without a via point; node i is the end of link i (path[i] -> path[i + 1]).
struct HeldCase {
  const char* name;
  std::vector<std::pair<int, NodeScript>> nodes;  // by link index
  struct Made {
    uint16_t kind;
    uint16_t ringIndex;
  };
  std::vector<Made> entries;  // in sequence order, the destination last
};

class HeldGuidePointTest : public GuidePointSearchTest {};

TEST_F(HeldGuidePointTest, PlacementWithdrawalAndReplacementFollowTheHeldPoint) {
  ASSERT_TRUE(MakeRoute(kPath));
  auto gp = [](uint16_t turnKind, uint16_t kind, int16_t back = 0, uint8_t hold = 1) {
    NodeScript s;
    s.turnKind = turnKind;
    s.kind = kind;
    s.back = back;
    s.hold = hold;
    return s;
  };
  const HeldCase cases[] = {
      {"a point judged two links back lies at that ring record", {{4, gp(0x8002, 14, 2)}}, {{14, 2}, {1, 11}}},
      {"back beyond the records written places it at the current record", {{1, gp(0x8002, 14, 5)}}, {{14, 1}, {1, 11}}},
      {"an opposite turn for the held record makes no second point",
       {{3, gp(0x8006, 14)}, {4, gp(0x8016, 14, 1)}},
       {{14, 3}, {1, 11}}},
      {"a kind 18 held at the record suppresses the next while others are counted",
       {{0, gp(0x8002, 14)}, {3, gp(0x8002, 18)}, {4, gp(0x8003, 14, 1)}},
       {{14, 0}, {18, 3}, {1, 11}}},
      {"no point for the held record withdraws it", {{3, gp(0x8002, 14)}, {4, gp(0, 0, 1)}}, {{1, 11}}},
      {"a held kind 6 to 9 is not withdrawn", {{3, gp(0x8002, 7)}, {4, gp(0, 0, 1)}}, {{7, 3}, {1, 11}}},
      {"withdrawing the held point holds the one before again",
       {{1, gp(0x8002, 14)}, {3, gp(0x8002, 14)}, {4, gp(0, 0, 1)}},
       {{14, 1}, {1, 11}}},
      {"a point at the held record replaces a kind of 10 or more",
       {{3, gp(0x8002, 14)}, {4, gp(0x8003, 15, 1)}},
       {{15, 3}, {1, 11}}},
      {"a held kind 17 is replaced by the next point", {{2, gp(0x8002, 17)}, {3, gp(0x8002, 14)}}, {{14, 3}, {1, 11}}},
      {"a held kind 17 stays before a kind 18", {{2, gp(0x8002, 17)}, {3, gp(0x8002, 18)}}, {{17, 2}, {18, 3}, {1, 11}}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    judge.nodes.clear();
    for (const auto& [link, script] : c.nodes) judge.At(Id(kPath[link], kPath[link + 1])) = script;
    RunToEnd();
    ASSERT_EQ(search.Sequence(), c.entries.size());
    for (size_t s = 0; s < c.entries.size(); ++s) {
      EXPECT_EQ(EntryAt(s).guidePointKind & 0xFF, c.entries[s].kind) << s;
      EXPECT_EQ(EntryAt(s).ringIndex, c.entries[s].ringIndex) << s;
      EXPECT_EQ(EntryAt(s).sequence, s);
    }
    // Every point is counted in once the destination is made.
    EXPECT_EQ(Count(), c.entries.size());
  }
  // The point judged back links behind lies at the end of that record's link.
  judge.nodes.clear();
  judge.At(Id("e", "f")) = gp(0x8002, 14, 2);
  RunToEnd();
  GUD_GuideInfoEntry atD = {};
  GUD_PlaceAtTravelEnd(Link("c", "d"), &atD);
  EXPECT_EQ(EntryAt(0).position, atD.position);
  EXPECT_EQ(EntryAt(0).turnKind, 0x8002);
}

TEST_F(HeldGuidePointTest, AHeldPointIsReleasedByTheHoldTestsDistance) {
  ASSERT_TRUE(MakeRoute(kPath));
  const struct {
    uint16_t kind;
    uint32_t limit;
  } cases[] = {{14, 351}, {270, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    judge.nodes.clear();
    judge.holdTests.clear();
    judge.At(Id("a", "b")) = NodeScript{0x8002, c.kind};
    Start();
    while (!search.IsFinished() && Count() == 0) Continue();
    ASSERT_EQ(Count(), 1);  // released before the destination
    ASSERT_FALSE(judge.holdTests.empty());
    EXPECT_FALSE(judge.holdTests.back().held);
    EXPECT_GE(judge.holdTests.back().metres, c.limit);
    for (size_t i = 0; i + 1 < judge.holdTests.size(); ++i) EXPECT_LT(judge.holdTests[i].metres, c.limit);
    // The distance runs from the link after the point's record to the end of the next link.
    bool prefix = false;
    for (uint32_t i = 1, sum = 0; i < search.RecordsWritten() && !prefix; ++i) {
      sum += GUD_LinkLength(RingAt(i).item);
      prefix = sum == judge.holdTests.back().metres;
    }
    EXPECT_TRUE(prefix);
  }
  // Nothing is released while the release-hold word is set.
  judge.holdTests.clear();
  search.Init();
  search.Clear();
  search.SetParams(RouteWord(), 0);
  search.RestartFromRouteStart();
  search.SetReleaseHold(1);
  search.Run();
  EXPECT_TRUE(judge.holdTests.empty());
}

TEST_F(HeldGuidePointTest, LanesForkCodesAndPreJudgedEntries) {
  ASSERT_TRUE(MakeRoute(kPath));
  NodeScript lanes{0x8002, 12};
  lanes.lanes = true;
  lanes.laneCount = 3;
  lanes.laneValue1 = 0x15;
  lanes.laneValue2 = 0x16;
  judge.At(Id("b", "c")) = lanes;
  NodeScript pre;
  pre.preKind = 7;
  pre.preTurnKind = 0x8001;
  pre.preKindWord = 15;
  judge.At(Id("d", "e")) = pre;        // e has the side road to x: three branches
  judge.At(Id("i", "j")) = NodeScript{0x8013, 14};  // j has the side road to y
  RunToEnd();
  ASSERT_EQ(search.Sequence(), 4);
  EXPECT_EQ(EntryAt(0).laneCount, 3);
  EXPECT_EQ(EntryAt(0).laneValue1, 0x15);
  EXPECT_EQ(EntryAt(0).laneValue2, 0x16);
  EXPECT_EQ(search.GetLaneSum(), 3);
  EXPECT_EQ(RingAt(5).item.head.attrB, 3);  // the lane sum travels in the ring records
  EXPECT_EQ(EntryAt(0).forkCode, 0);        // two branches at c
  // The entry the pre-judgement made, with its fork code.
  EXPECT_EQ(EntryAt(1).guidePointKind, 15);
  EXPECT_EQ(EntryAt(1).turnKind, 0x8001);
  EXPECT_TRUE(EntryAt(1).forkCode == 512 || EntryAt(1).forkCode == 513) << EntryAt(1).forkCode;
  EXPECT_TRUE(EntryAt(2).forkCode == 512 || EntryAt(2).forkCode == 514) << EntryAt(2).forkCode;
  EXPECT_EQ(EntryAt(3).forkCode, 0);
  // The judge saw the last kind and the pending word of the held point before it.
  bool sawHeld = false;
  for (const auto& call : judge.judged) {
    if (call.linkId == Id("i", "j")) {
      EXPECT_EQ(call.lastKind, 15);
      sawHeld = true;
    }
  }
  EXPECT_TRUE(sawHeld);
  EXPECT_EQ(judge.worksMade, static_cast<int>(judge.judged.size()));
  EXPECT_EQ(judge.starts, 1);
  EXPECT_GE(judge.resets, 1);
}

TEST_F(GuidePointSearchTest, TheFirstRunPausesAfterTwoPointsOr1500MetresLaterRunsAfter5000) {
  ASSERT_TRUE(MakeRoute(kPath));
  judge.At(Id("b", "c")) = NodeScript{0x8002, 14};
  judge.At(Id("d", "e")) = NodeScript{0x8002, 14};
  EXPECT_EQ(Start(), GUD_SEARCH_PAUSED);
  EXPECT_EQ(search.Sequence(), 2);
  EXPECT_EQ(search.PendingFlag(), 0);
  EXPECT_FALSE(search.IsFinished());
  EXPECT_EQ(search.RunState(), GUD_RUN_STOPPED);
  // Later runs go on to the destination (1,750 m is below 5,000 m).
  EXPECT_EQ(Continue(), 0u);
  EXPECT_TRUE(search.IsFinished());
  EXPECT_EQ(search.Sequence(), 3);

  // Without guide points the first run pauses past 1,500 m.
  judge.nodes.clear();
  EXPECT_EQ(Start(), GUD_SEARCH_PAUSED);
  EXPECT_GT(search.WalkedDistance(), GUD_FIRST_RUN_METRES);
  EXPECT_LT(search.WalkedDistance(), GUD_FIRST_RUN_METRES + 160);
  EXPECT_EQ(Continue(), 0u);
  EXPECT_TRUE(search.IsFinished());
}

TEST_F(GuidePointSearchTest, FullBuffersPauseBeforeTheNextNode) {
  ASSERT_TRUE(MakeRoute(kPath));
  judge.At(Id("b", "c")) = NodeScript{0x8002, 14};
  judge.At(Id("d", "e")) = NodeScript{0x8002, 14};
  ASSERT_EQ(Start(), GUD_SEARCH_PAUSED);
  const size_t judged = judge.judged.size();
  const uint16_t records = search.RecordsWritten();
  GUD_State().guideInfoHeader.entryCount = 15;
  EXPECT_EQ(search.Run(), GUD_SEARCH_PAUSED);
  EXPECT_EQ(judge.judged.size(), judged);
  GUD_State().guideInfoHeader.entryCount = 0;
  GUD_State().routeRingWindow = (GUD_State().routeRingWindow & 0xFFFF0000u) | 511;
  EXPECT_EQ(search.Run(), GUD_SEARCH_PAUSED);
  EXPECT_EQ(search.RecordsWritten(), records);
  // Once the consumer has taken some, the walk goes on.
  GUD_State().routeRingWindow = (GUD_State().routeRingWindow & 0xFFFF0000u) | 100;
  EXPECT_EQ(search.Run(), 0u);
  EXPECT_TRUE(search.IsFinished());
}

TEST_F(GuidePointSearchTest, ARunEndsOnACancelAChangedRouteOrAMissingRoutePoint) {
  ASSERT_TRUE(MakeRoute(kPath, {"n"}));
  search.Init();
  search.Clear();
  search.SetParams(RouteWord() + 1, 0);
  search.RestartFromRouteStart();
  EXPECT_EQ(search.Run(), GUD_ERR_ROUTE_CHANGED);
  EXPECT_EQ(search.RecordsWritten(), 0);
  EXPECT_EQ(search.RunState(), GUD_RUN_STOPPED);

  search.SetParams(RouteWord(), 0x11);
  search.RestartFromRouteStart();
  search.Cancel();
  EXPECT_EQ(search.Run(), GUD_SEARCH_CANCELLED);
  EXPECT_NE(GUD_State().guideInfoHeader.searchSequence, 0x11);  // nothing published

  // The current route loses its route points after the first: the via point cannot be read.
  uint8_t* current = nullptr;
  ASSERT_EQ(PATH_Service::Get()->GetRouteSlot(PDM_CURRENT_ROUTE, &current), 0u);
  PATH_PutLe16(current + PDM_REC_GUIDE_DATA + PDM_GD_POINT_COUNT, 1);
  search.Init();
  search.Clear();
  search.RestartFromRouteStart();
  EXPECT_EQ(search.Run(), GUD_ERR_ROUTE_POINT);
  EXPECT_EQ(search.RecordsWritten(), 7);  // up to the via point's link
}

TEST_F(GuidePointSearchTest, AHeldKind17IsDroppedAtTheSectionEnd) {
  ASSERT_TRUE(MakeRoute(kPath, {"n"}));
  judge.At(Id("f", "g")) = NodeScript{0x8002, 17};
  RunToEnd();
  // The via point took the dropped point's entry.
  ASSERT_EQ(search.Sequence(), 2);
  EXPECT_EQ(EntryAt(0).turnKind, GUD_TURN_VIA_POINT);
  EXPECT_EQ(EntryAt(1).turnKind, GUD_TURN_DESTINATION);
  EXPECT_EQ(Count(), 2);
}

}  // namespace

namespace {

TEST(GuidePointShapes, ForkCodesFromTheBranchAndTurnSides) {
  // BranchSide (a, b): same sign and |a| <= |b| by b's sign, else by a's sign.
  const struct {
    int16_t a, b;
    uint16_t side;
  } sides[] = {{100, 200, 18}, {-100, -200, 2}, {300, 200, 2}, {-300, -200, 18}, {100, -200, 2}, {-100, 200, 18}};
  for (const auto& c : sides) EXPECT_EQ(GUD_GP_SearchGuidePoint::BranchSide(c.a, c.b), c.side) << c.a << " " << c.b;
  const struct {
    uint16_t turnKind, side;
  } turns[] = {{0x0002, 0}, {0x8000, 0}, {0x8001, 2}, {0x8006, 2}, {0x8007, 0}, {0x8011, 18}, {0x8016, 18}, {0x8017, 0}};
  for (const auto& c : turns) EXPECT_EQ(GUD_GP_SearchGuidePoint::TurnSide(c.turnKind), c.side) << c.turnKind;

  // Three branches: come-from 0, chosen 1, the other 2.
  const struct {
    uint16_t count;
    int16_t chosen, other;
    uint16_t turnKind, fork;
  } forks[] = {
      {2, 0, 0, 0x8001, 0},        {4, 0, 0, 0x8001, 768},      {9, 0, 0, 0, 768},
      {3, 200, 100, 0x8000, 514},  {3, 200, 300, 0x8000, 513},  {3, 200, 100, 0x8001, 512},
      {3, 200, 300, 0x8001, 513},  {3, 200, 100, 0x8012, 514},  {3, 200, 300, 0x8012, 512},
  };
  for (const auto& c : forks) {
    GUD_BranchTable table = {};
    table.count = c.count;
    table.comeFrom = 0;
    table.chosen = 1;
    table.angle[0] = GUD_NO_ANGLE;
    table.angle[1] = c.chosen;
    table.angle[2] = c.other;
    GUD_GuideInfoEntry e = {};
    e.turnKind = c.turnKind;
    e.forkCode = 1;
    GUD_GP_SearchGuidePoint::ForkShape(&e, table);
    EXPECT_EQ(e.forkCode, c.fork) << c.count << " " << c.other << " " << c.turnKind;
  }
}

TEST_F(GuidePointSearchTest, RingDistancesAndThePublishedWindow) {
  // Ring distances wrap at 512: 10 m per record, 0xFFFF (unknown) counting 0.
  for (uint32_t i = 0; i < GUD_ROUTE_RING_RECORDS; ++i) {
    RingAt(i) = {};
    rtEncodeLinkLength(10, &RingAt(i).item.lengthCode);
  }
  RingAt(1).item.lengthCode = 0xFFFF;
  EXPECT_EQ(search.RingDistance(510, 2), 40u);  // 510, 511, 0, 1 (unknown), 2
  EXPECT_EQ(search.RingDistance(3, 3), 10u);
  EXPECT_EQ(search.RingDistance(512 + 4, 6), 30u);

  // The previous distance of entry 0 reaches back to entry 15 across the ring's wrap.
  EntryAt(15) = {};
  EntryAt(15).ringIndex = 509;
  EntryAt(0) = {};
  EntryAt(0).sequence = 16;
  EntryAt(0).ringIndex = 512 + 2;
  search.SetPrevDistance(0);
  EXPECT_EQ(EntryAt(0).prevDistance, 40u);  // 510, 511, 0, 1 (unknown), 2
  EntryAt(0).sequence = 0;
  search.SetPrevDistance(0);
  EXPECT_EQ(EntryAt(0).prevDistance, 20u);  // from record 0

  // Published: the held point stays hidden, and below four shown the trailing continued ones too.
  const struct {
    uint16_t count;
    bool held;
    std::vector<uint16_t> kinds;  // of entries 0.. (first index 0)
    uint16_t shown;
  } cases[] = {
      {3, false, {14, 0x200E, 0x200E}, 3},
      {3, true, {14, 0x200E, 0x200E}, 1},
      {5, true, {14, 14, 14, 0x400E, 14}, 4},
      {2, true, {0x200E, 14}, 0},
  };
  for (const auto& c : cases) {
    search.Init();
    search.Clear();
    GUD_State().guideInfoHeader.entryCount = c.count;
    for (size_t i = 0; i < c.kinds.size(); ++i) EntryAt(i).guidePointKind = c.kinds[i];
    if (c.held) {
      // A point made and held: the route's first node judged a guide point.
      ASSERT_TRUE(MakeRoute(kPath));
      judge.At(Id("a", "b")) = NodeScript{0x8002, 14};
      // Stopped at the next node, while the point is still held.
      judge.rule = [&](const GUD_LinkRecord& link, const GUD_BranchTable&) {
        if (link.item.head.linkId == Id("b", "c")) search.Cancel();
        return NodeScript{};
      };
      search.SetParams(RouteWord(), 0);
      search.RestartFromRouteStart();
      EXPECT_EQ(search.Run(), GUD_SEARCH_CANCELLED);
      judge.nodes.clear();
      judge.rule = nullptr;
      ASSERT_EQ(search.PendingFlag(), 1);
      GUD_State().guideInfoHeader.entryCount = c.count;
      for (size_t i = 0; i < c.kinds.size(); ++i) EntryAt(i).guidePointKind = c.kinds[i];
    }
    GUD_State().consumerWindow = {};
    search.PublishWindow(7);
    EXPECT_EQ(GUD_State().consumerWindow.count, c.shown) << c.count << " " << c.held;
    EXPECT_EQ(GUD_State().consumerWindow.word, 7);
  }
}

TEST_F(GuidePointSearchTest, ARestoredCutLinkIsWalkedFromItsWholeLink) {
  ASSERT_TRUE(MakeRoute(kPath, {"n"}));
  GUD_LinkRecord saved = RingRecordOf(Link("h", "i"), 8);
  const RT_LinkItem whole = saved.item;
  saved.partialFlag = 1;
  rtEncodeLinkLength(40, &saved.item.lengthCode);
  saved.item.head.guideWord = 0xFFFF;
  saved.item.head.attrB = 5;  // the lane sum it carried
  search.Init();
  search.Clear();
  search.SetParams(RouteWord(), 0);
  search.StartFrom(saved, 1);
  EXPECT_EQ(search.RouteLinkIndex(), 8);
  EXPECT_EQ(search.SectionIndex(), 1);
  EXPECT_EQ(search.SectionNumber(), 1);
  EXPECT_EQ(search.RecordsWritten(), 1);
  EXPECT_EQ(search.GetLaneSum(), 5);
  EXPECT_EQ(search.CurrentLink().item.lengthCode, whole.lengthCode);
  EXPECT_EQ(search.CurrentLink().routeLinkIndex, 8);
  EXPECT_EQ(search.Run(), 0u);
  EXPECT_TRUE(search.IsFinished());
  EXPECT_EQ(RingAt(1).item.head.linkId, Id("i", "j"));
  // A restored section beyond the partial-link table's seven places is reported, nothing written.
  {
    ErrorCapture errors;
    *GUD_WorkMemory::PartialLinks() = {};
    search.StartFrom(saved, 7);
    EXPECT_FALSE(search.RecordWholeLink());
    EXPECT_EQ(errors.Codes(), std::vector<uint32_t>{GUD_ERR_SECTION_INDEX});
    EXPECT_EQ(GUD_WorkMemory::PartialLinks()->count, 0u);
    search.StartFrom(saved, 6);
    EXPECT_TRUE(search.RecordWholeLink());
    EXPECT_EQ(GUD_WorkMemory::PartialLinks()->count, 7u);
  }
  // Without a link id the search starts over from the route start.
  search.StartFrom(GUD_LinkRecord{}, 1);
  EXPECT_EQ(search.RouteLinkIndex(), 0);
  EXPECT_EQ(search.RecordsWritten(), 0);
  EXPECT_EQ(search.Run(), 0u);
  EXPECT_EQ(RingAt(0).item.head.linkId, Id("a", "b"));
}

// The route's first link is a connector of 1 m: the judgement at its end is dropped, a point can
// come only from the pre-judgement.
const char kShortStart[] = R"(
origin 139.0330 35.0215
spacing 1
grid
ab
end
node c 139.0335 35.0215
node d 139.0335 35.0220
road general : a b
road general : b c
road general : c d
)";

TEST_F(RouteFixture, AFirstLinkShorterThan2MetresDropsTheJudgementAtItsEnd) {
  ASSERT_TRUE(LoadMap(kShortStart));
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d"}));
  JudgeDoubles judge;
  const uint32_t ab = Link("a", "b").head.linkId, bc = Link("b", "c").head.linkId;
  judge.At(ab) = NodeScript{0x8002, 14};
  judge.At(bc) = NodeScript{0x8002, 14};
  uint32_t word = 0;
  PATH_Service::Get()->GetCurrentRouteWord(&word);
  GUD_GP_SearchGuidePoint search;
  search.Init();
  search.Clear();
  search.SetParams(word, 0);
  search.RestartFromRouteStart();
  EXPECT_EQ(search.Run(), 0u);
  ASSERT_EQ(search.Sequence(), 2);
  EXPECT_EQ(GUD_WorkMemory::GuideInfoEntry(0)->ringIndex, 1);  // at c, not at b
  // With a pre-judged entry the node at b is a guide point after all.
  judge.At(ab).preKind = 7;
  search.Init();
  search.Clear();
  search.RestartFromRouteStart();
  EXPECT_EQ(search.Run(), 0u);
  EXPECT_EQ(search.Sequence(), 3);
  EXPECT_EQ(GUD_WorkMemory::GuideInfoEntry(0)->ringIndex, 0);
  EXPECT_EQ(GUD_WorkMemory::GuideInfoEntry(0)->guidePointKind, 14);
}

}  // namespace

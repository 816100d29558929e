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
#include "guidance/tests/support/route_fixture.h"
#include "platform/log.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/path_bytes.h"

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

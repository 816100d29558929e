// The search driver end to end through the engine's search interface: a step whose members the
// engine made, one search section, node-to-node searches in both modes; and the driver's own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/log.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_tree.h"
#include "routesearch/path_engine_frame.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_search_driver.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/peer/road_search_bench.h"
#include "search_rig.h"

namespace {

TEST(SearchDriverTest, BidirectionalRunSearchWritesRouteZeroAtTheOraclesCost) {
  PATH_RoadSearchBench bench;
  std::string error;
  ASSERT_TRUE(bench.Build(kSpokes, &error)) << error;
  SearchRig rig;
  rig.Build(kSpokes, false);
  const char* names[] = {"a", "c", "e", "g", "i"};
  for (const char* from : names) {
    const std::map<uint32_t, uint32_t> oracle = rig.Oracle(from, "");
    for (const char* to : names) {
      if (std::string(from) == to) continue;
      SCOPED_TRACE(std::string(from) + " -> " + to);
      const auto r = bench.Route(static_cast<uint32_t>(bench.NodeOf(from)), static_cast<uint32_t>(bench.NodeOf(to)));
      ASSERT_EQ(r.code, 0);
      EXPECT_EQ(r.routes, 1);
      EXPECT_EQ(r.bestCost, oracle.at(PATH_RefNode(rig.f.Ref(to))));
      EXPECT_EQ(r.route0Cost, r.bestCost);
      // Route 0 at the byte level: its links, its start and goal records, the route head's count.
      EXPECT_GT(r.route0Links, 0);
      const uint8_t* out = bench.Output();
      EXPECT_EQ(PATH_Le16(out + 2), 1);
      const PATH_RouteSlot slot = PATH_NetRouteSlot(bench.Output(), 0);
      EXPECT_EQ(PATH_Le16(slot.header + PATH_RH_START_RECORD), 0);
      EXPECT_EQ(PATH_Le16(slot.header + PATH_RH_GOAL_RECORD), 0);
      EXPECT_EQ(bench.Step()->destinationFlag, 1);
      EXPECT_EQ(bench.Step()->planningFlag, 0);
    }
  }
}

TEST(SearchDriverTest, OneSidedRunSearchFindsTheLevelNodesCandidates) {
  // Two levels are needed for candidates; one level has none, so the tree runs dry.
  PATH_RoadSearchBench bench;
  std::string error;
  ASSERT_TRUE(bench.Build(kSpokes, &error)) << error;
  const auto r = bench.Route(static_cast<uint32_t>(bench.NodeOf("e")), static_cast<uint32_t>(bench.NodeOf("a")), true);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.routes, 0);
}

// A bench on the drawn grid with a start and an end record at one node, the end on the link to b.
class DirectBench : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bench.Build(kSpokes, &error)) << error;
    e = static_cast<uint32_t>(bench.NodeOf("e"));
    b = static_cast<uint32_t>(bench.NodeOf("b"));
  }
  uint32_t SlotToB() {
    PATH_RoadNetwork* net = bench.Step()->network;
    const uint32_t r = PATH_NodeRef(0, e);
    for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(net, r); ++k)
      if (PATH_Net_GetFarNode(net, r, k) == b) return k;
    ADD_FAILURE() << "no link to b";
    return 15;
  }
  PATH_RouteHeader AtE(bool onLinkToB) {
    PATH_RouteHeader r = PATH_RoadSearchBench::NodeRecord(e);
    if (onLinkToB) r.exitMask = static_cast<uint16_t>(1u << SlotToB());
    return r;
  }
  uint32_t TreeEntries() { return PATH_Tree(bench.Area(), 0)->entriesInUse; }
  PATH_RoadSearchBench bench;
  uint32_t e = 0, b = 0;
};

TEST_F(DirectBench, PlainEndsAtOneNodeJoinAtOnceWithoutASearch) {
  bench.Route(e, b);  // the section's blocks bound and the slots known
  const auto r = bench.Run({AtE(false)}, {AtE(true)}, 0);
  EXPECT_EQ(r.code, PATH_DIRECT_AT_NODE);
  EXPECT_EQ(r.routes, 0);
  EXPECT_EQ(TreeEntries(), 0u);  // no tree was set up
  EXPECT_EQ(bench.Step()->conditions.flags & PATH_COND_DIRECT, 0u);
  const PATH_SearchCandidateTable* t =
      PATH_AreaAt<PATH_SearchCandidateTable>(bench.Area(), PATH_Tree(bench.Area(), 0)->candidates);
  EXPECT_EQ(t->candidateCount, 1u);
}

// Route planning asks its sections for no route count of their own; the output it reads the record
// numbers from is whatever the previous search left there.
TEST_F(DirectBench, AJoinAtTheNodeNamesItsRecordsWhateverTheRouteCount) {
  bench.Route(e, b);
  for (const uint16_t wanted : {0, 1}) {
    SCOPED_TRACE(wanted);
    std::memset(bench.Output(), 0xAB, PATH_NET_ROUTE_BYTES);
    // The end record on the link to b is the second of its list.
    const auto r = bench.Run({AtE(false)}, {AtE(false), AtE(true)}, 0, wanted);
    ASSERT_EQ(r.code, PATH_DIRECT_AT_NODE);
    const PATH_RouteSlot slot = PATH_NetRouteSlot(bench.Output(), 0);
    EXPECT_EQ(PATH_Le16(slot.header + PATH_RH_START_RECORD), 0);
    EXPECT_EQ(PATH_Le16(slot.header + PATH_RH_GOAL_RECORD), 1);
  }
}

// Ends met at one node are joined there only when the turn from the start side's link into the goal
// side's is allowed: the start's access route arrives at e from d, the goal's leaves towards b.
TEST(DirectTurnTest, AJoinAtTheNodeObeysTheTurnItDrives) {
  // A record with its own regulation (flag 0x80) takes no slot: its mask names its link.
  const struct {
    const char* rule;
    uint16_t startFlags, goalFlags;
    bool joined;
  } kCases[] = {
      {"", 0, 0, true},         {"noturn d e b\n", 0, 0, false},       {"noturn b e d\n", 0, 0, true},
      {"", 0x80, 0, true},      {"noturn d e b\n", 0x80, 0, false},    {"noturn b e d\n", 0x80, 0, true},
      {"", 0, 0x80, true},      {"noturn d e b\n", 0, 0x80, false},    {"noturn b e d\n", 0, 0x80, true},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.rule) + " start flags " + std::to_string(k.startFlags) + " goal flags " +
                 std::to_string(k.goalFlags));
    PATH_RoadSearchBench bench;
    std::string error;
    ASSERT_TRUE(bench.Build(std::string(kSpokes) + k.rule, &error)) << error;
    const uint32_t e = static_cast<uint32_t>(bench.NodeOf("e"));
    bench.Route(e, static_cast<uint32_t>(bench.NodeOf("b")));  // the section's blocks bound
    PATH_RoadNetwork* net = bench.Step()->network;
    auto atE = [&](const char* towards) {
      PATH_RouteHeader r = PATH_RoadSearchBench::NodeRecord(e);
      const uint32_t far = static_cast<uint32_t>(bench.NodeOf(towards));
      for (uint32_t slot = 0; slot < PATH_Net_GetNodeLinkCount(net, PATH_NodeRef(0, e)); ++slot)
        if (PATH_Net_GetFarNode(net, PATH_NodeRef(0, e), slot) == far) r.exitMask = static_cast<uint16_t>(1u << slot);
      return r;
    };
    PATH_RouteHeader start = atE("d"), goal = atE("b");
    start.recordFlags = k.startFlags;
    goal.recordFlags = k.goalFlags;
    const auto r = bench.Run({start}, {goal}, 0);
    EXPECT_EQ(r.code == PATH_DIRECT_AT_NODE, k.joined) << std::hex << r.code;
  }
}

TEST_F(DirectBench, AMarkedStartIsOnlyRecordedAndTheSearchRuns) {
  bench.Route(e, b);
  PATH_RouteHeader start = AtE(false);
  start.recordFlags = 0x0008;
  const auto r = bench.Run({start}, {AtE(true)}, 0);
  EXPECT_NE(bench.Step()->conditions.flags & PATH_COND_DIRECT, 0u);
  EXPECT_GE(TreeEntries(), 32u);  // the trees were grown
  EXPECT_EQ(bench.Step()->driver->directCode, PATH_DIRECT_AT_NODE);
  // The recorded connection carries the start penalty; the search keeps whichever is cheaper.
  const uint32_t direct = bench.Step()->driver->directCost;
  EXPECT_GE(direct, bench.Step()->driver->policy->GetStartPenalty());
  if (r.bestCost < direct) {
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.routes, 1);
  } else {
    EXPECT_EQ(r.code, PATH_DIRECT_AT_NODE);
    EXPECT_EQ(r.routes, 0);
  }
}

TEST_F(DirectBench, LaterPassesLookForNoDirectConnection) {
  bench.Route(e, b);
  bench.Run({AtE(false)}, {AtE(true)}, 0, 1, 1);
  EXPECT_EQ(bench.Step()->conditions.flags & PATH_COND_DIRECT, 0u);
  EXPECT_GE(TreeEntries(), 32u);
}

// Route planning searches a section again from the records its sides' level searches found (at the
// upper level's nodes) when its points' own ends met nowhere in a pass-0 search. Such a record ends a
// route that only the extraction adds, and the record numbers of a direct answer are read as the
// points' own ends: a join of the two at one node named records 20 and 27 of points that had two
// ends each (0x160A). The same ends at the pass's own level still join at once.
TEST(DirectLevelTest, RecordsAboveThePassAreJoinedOnlyByTheSearch) {
  const struct {
    const char* what;
    uint16_t level;  // of the section and of its records, searched in pass 0
    bool joined;
  } kCases[] = {
      {"the points' own ends", 0, true},
      {"the ends of the sides' level searches", 1, false},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    PATH_RoadSearchBench bench;
    std::string error;
    ASSERT_TRUE(bench.Build(kSpokes, &error, k.level)) << error;
    const uint32_t e = static_cast<uint32_t>(bench.NodeOf("e")), b = static_cast<uint32_t>(bench.NodeOf("b"));
    bench.Route(e, b);  // the section's blocks bound
    // The start at e itself, the goal's end on the link from e to b.
    PATH_RouteHeader start = PATH_RoadSearchBench::NodeRecord(e), goal = start;
    PATH_RoadNetwork* net = bench.Step()->network;
    const uint32_t at = PATH_NodeRef(0, e);
    for (uint32_t slot = 0; slot < PATH_Net_GetNodeLinkCount(net, at); ++slot)
      if (PATH_Net_GetFarNode(net, at, slot) == b) goal.exitMask = static_cast<uint16_t>(1u << slot);
    ASSERT_NE(goal.exitMask, 0);
    start.level = goal.level = k.level;
    const auto r = bench.Run({start}, {goal}, 0);
    EXPECT_EQ(r.code == PATH_DIRECT_AT_NODE, k.joined) << std::hex << r.code;
    EXPECT_EQ(bench.Step()->driver->directCode != 0, k.joined) << "a direct connection recorded";
  }
}

TEST_F(DirectBench, OneSidedFailureOutsideTheSectionSetIsReportedForItsSide) {
  PATH_RouteHeader inside = PATH_RoadSearchBench::NodeRecord(e), outside = inside;
  inside.recordFlags = PATH_END_EXIT_MASK_PENDING;
  outside.blockNo = 7;  // no section of the set
  struct Case {
    uint16_t mode;
    std::vector<PATH_RouteHeader> starts;
    int32_t code;
    uint16_t planningFlag;
  } cases[] = {
      {PATH_MODE_ONE_SIDED, {inside, outside}, PATH_DRIVER_SIDE_OUTSIDE, 0},
      {PATH_MODE_ONE_SIDED | PATH_MODE_FROM_END, {inside, outside}, PATH_DRIVER_SIDE_OUTSIDE, 1},
  };
  for (const Case& k : cases) {
    // The end records are the start side's too when the search grows from the end.
    const auto r = bench.Run(k.starts, k.starts, k.mode);
    EXPECT_EQ(r.code, k.code) << k.mode;
    EXPECT_EQ(bench.Step()->planningFlag, k.planningFlag) << k.mode;
  }
  // With the last record inside, the failure is the search's own.
  const auto r = bench.Run({outside, inside}, {outside, inside}, PATH_MODE_ONE_SIDED);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.code, PATH_DRIVER_SIDE_OUTSIDE);
}

TEST_F(DirectBench, LaterPassesKeepThePositionsOfPassZero) {
  PATH_SearchStep* s = bench.Step();
  s->setting.sectionStart = {1000, 2000};
  s->setting.sectionEnd = {3000, 4000};
  bench.Route(e, b);
  EXPECT_EQ(s->driver->startPos.x, 1000);
  EXPECT_EQ(s->driver->endPos.y, 4000);
  s->setting.sectionStart = {5, 6};
  bench.Run({AtE(false)}, {PATH_RoadSearchBench::NodeRecord(b)}, 0, 1, 1);
  EXPECT_EQ(s->driver->startPos.x, 1000);
  EXPECT_EQ(s->driver->startPos.y, 2000);
  bench.Run({AtE(false)}, {PATH_RoadSearchBench::NodeRecord(b)}, 0, 1, 0);
  EXPECT_EQ(s->driver->startPos.x, 5);
}

// A two-sided run keeps the blocks bound before only while the network holds exactly them: a
// one-sided binding in between (a via request's next leg searches its ends alone before it joins),
// or the same region loaded again elsewhere, makes the sections changed.
TEST(SearchDriverTest, SectionsAreUnchangedOnlyWhileTheirOwnBlocksAreBound) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kSpokes));
  PATH_SearchDriver driver;
  driver.network = &f.net;
  driver.sections = &f.sections;
  driver.conditions = &f.conditions;
  ASSERT_EQ(f.Bind(false), 0);
  EXPECT_FALSE(driver.SectionsChanged()) << "bound by the last two-sided run";
  ASSERT_EQ(f.Bind(true), 0);
  f.conditions.oneSided = 0;
  EXPECT_TRUE(driver.SectionsChanged()) << "a one-sided binding came between";
  ASSERT_EQ(f.Bind(false), 0);
  EXPECT_FALSE(driver.SectionsChanged());
  // The same level and block number, its bytes at another address.
  const KWI_BlockView bound = f.blocks[0]->data.record;
  std::vector<uint16_t> copy(bound.Size() / 2 + 1);
  std::memcpy(copy.data(), bound.Base(), bound.Size());
  PATH_RegionData again = f.blocks[0]->data;
  again.record = KWI_BlockView(copy.data(), bound.Size());
  PATH_SectionList::Clear();
  f.sections.Append(again, 0);
  EXPECT_TRUE(driver.SectionsChanged()) << "the region loaded again lies elsewhere";
}

TEST(SearchDriverTest, IslandWindowMarksFromOneUnitEastOf122Degrees) {
  PATH_SearchDriver d;
  PATH_SearchConditions c;
  d.conditions = &c;
  struct Case {
    int32_t x, y;
    bool marked;
  } cases[] = {{112435200, 24000000, false}, {112435201, 24000000, true}, {119808000, 24000000, false},
               {115000000, 20275200, false}, {115000000, 27647999, true}};
  for (const Case& k : cases) {
    c.flags = 0;
    d.startPos = {k.x, k.y};
    d.endPos = {0, 0};
    d.MarkIslandEnds();
    EXPECT_EQ((c.flags & 0x80000u) != 0, k.marked) << k.x << "," << k.y;
    EXPECT_EQ(c.flags & 0x100000u, 0u);
  }
}

TEST(SearchDriverTest, DirectIsCheaperComparesTheCheapestMeeting) {
  PATH_SearchDriver d;
  PATH_SearchCandidateTable table{};
  EXPECT_FALSE(d.DirectIsCheaper(table));  // nothing recorded
  d.directCost = 500;
  EXPECT_TRUE(d.DirectIsCheaper(table));
  table.candidateCount = 2;
  PATH_Meeting(&table, 0)->cost = 900;
  PATH_Meeting(&table, 1)->cost = 400;
  EXPECT_FALSE(d.DirectIsCheaper(table));
  PATH_Meeting(&table, 1)->cost = 600;
  EXPECT_TRUE(d.DirectIsCheaper(table));
}

std::vector<std::u16string> gLines;
void Capture(void*, const WCHAR* line) { gLines.emplace_back(line); }

TEST(EngineFrameTest, TraceIsLoggedInChunksOf187Characters) {
  LOG_SetSink(Capture, nullptr);
  LOG_SetCategoryOn(PATH_TRACE_CATEGORY, true);
  gLines.clear();
  std::string text(400, 'x');
  text[187] = 'y';
  PATH_Trace(text.c_str());
  PATH_Trace(nullptr);
  ASSERT_EQ(gLines.size(), 3u);
  const size_t sizes[] = {187, 187, 26};
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = gLines[i].find(u"LIB: ");
    ASSERT_NE(at, std::u16string::npos) << i;
    std::u16string chunk = gLines[i].substr(at + 5);
    while (!chunk.empty() && (chunk.back() == u'\n' || chunk.back() == u'\r')) chunk.pop_back();
    EXPECT_EQ(chunk.size(), sizes[i]) << i;
  }
  EXPECT_EQ(gLines[1].substr(gLines[1].find(u"LIB: ") + 5, 1), u"y");
  // Text beyond five chunks is dropped.
  gLines.clear();
  PATH_Trace(std::string(2000, 'z').c_str());
  EXPECT_EQ(gLines.size(), 5u);
  LOG_SetCategoryOn(PATH_TRACE_CATEGORY, false);
  gLines.clear();
  PATH_Trace("silent");
  EXPECT_TRUE(gLines.empty());
  LOG_SetSink(nullptr, nullptr);
}

TEST(EngineFrameTest, StaticAreaIsDescribedOnFirstUse) {
  uint8_t* area = nullptr;
  uint32_t size = 0;
  PATH_GetStaticWorkArea(&area, &size);
  EXPECT_NE(area, nullptr);
  EXPECT_EQ(size, 261556u);
}

}  // namespace

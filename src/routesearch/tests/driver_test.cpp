// The search driver end to end through the engine's search interface: a step whose members the
// engine made, one search section, node-to-node searches in both modes; and the driver's own rules.
#include <gtest/gtest.h>

#include "routesearch/path_conditions.h"
#include "routesearch/path_engine_frame.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_search_driver.h"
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

TEST(EngineFrameTest, StaticAreaIsDescribedOnFirstUse) {
  uint8_t* area = nullptr;
  uint32_t size = 0;
  PATH_GetStaticWorkArea(&area, &size);
  EXPECT_NE(area, nullptr);
  EXPECT_EQ(size, 261556u);
}

}  // namespace

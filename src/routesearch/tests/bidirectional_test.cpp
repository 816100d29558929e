// The bidirectional search against an independent Dijkstra over the same evaluator costs, and the
// loop's rules for the meetings it keeps.
#include "search_rig.h"

#include "routesearch/path_search_candidates.h"

namespace {

class BidirectionalRig : public SearchRig {
 public:
  void Prepare(const char* map) {
    Build(map, false);
    c().oneSided = 0;
    c().routeCount = 1;
    s.labels = nullptr;
  }
  int Run(const std::string& from, const std::string& to) {
    starts = EndList();
    goals = EndList();
    s.endRecords[0] = starts.List();
    s.endRecords[1] = goals.List();
    Start(from);
    Start(to, "", &goals);
    c().flags = 0;
    c().reverse = 0;
    std::memset(area.data(), 0, area.size());
    return s.SearchBidirectional(output, &info);
  }
  PATH_SearchCandidateTable* Meetings() { return PATH_AreaAt<PATH_SearchCandidateTable>(area.data(), Tree()->candidates); }
  uint32_t BestMeeting() {
    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (uint32_t i = 0; i < Meetings()->candidateCount; ++i) best = std::min(best, PATH_Meeting(Meetings(), i)->cost);
    return best;
  }
};

TEST(BidirectionalSearchTest, BestMeetingCostsWhatTheOracleFindsForEveryPair) {
  for (const char* map : {kSpokes, kWideSpokes}) {
    BidirectionalRig rig;
    rig.Prepare(map);
    const std::vector<std::string> nodes = map == kSpokes ? std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}
                                                          : std::vector<std::string>{"a", "c", "e", "f", "h", "j", "k", "l"};
    for (const std::string& from : nodes) {
      const std::map<uint32_t, uint32_t> oracle = rig.Oracle(from, "");
      for (const std::string& to : nodes) {
        if (from == to) continue;
        SCOPED_TRACE(from + " -> " + to);
        rig.extraction.calls = 0;
        ASSERT_EQ(rig.Run(from, to), 0);
        EXPECT_EQ(rig.extraction.calls, 1);
        EXPECT_GT(rig.Meetings()->candidateCount, 0u);
        const uint32_t number = PATH_RefNode(rig.f.Ref(to));
        ASSERT_TRUE(oracle.count(number));
        EXPECT_EQ(rig.BestMeeting(), oracle.at(number));
      }
    }
  }
}

TEST(BidirectionalSearchTest, ChooseSidePrefersTheCheaperHeadAndTiesGoToTreeZero) {
  BidirectionalRig rig;
  rig.Prepare(kSpokes);
  PATH_LayoutTrees(rig.area.data(), 0);
  PATH_SearchTree* trees[2] = {PATH_Tree(rig.area.data(), 0), PATH_Tree(rig.area.data(), 1)};
  const PATH_Coord origin;
  PATH_ResetTree(rig.area.data(), trees[0], origin, origin, rig.c());
  PATH_ResetTree(rig.area.data(), trees[1], origin, origin, rig.c());
  auto put = [&](int side, uint32_t cost) {
    PATH_TreeData d = PATH_TreeDataOf(rig.area.data(), *trees[side]);
    d.cost[0] = cost;
    trees[side]->openCount = 0;
    ASSERT_EQ(rig.s.InsertOpen(trees[side], 0), 0);
  };
  struct Case {
    int64_t cost0, cost1;  // -1: the tree has no open entry
    uint32_t side;
  } cases[] = {{100, 200, 0}, {200, 100, 1}, {150, 150, 0}, {-1, 100, 1}, {100, -1, 0}};
  for (const Case& k : cases) {
    trees[0]->openCount = trees[1]->openCount = 0;
    if (k.cost0 >= 0) put(0, static_cast<uint32_t>(k.cost0));
    if (k.cost1 >= 0) put(1, static_cast<uint32_t>(k.cost1));
    EXPECT_EQ(rig.policy.ChooseSide(trees), k.side) << k.cost0 << " " << k.cost1;
    EXPECT_EQ(rig.c().reverse, k.side);
  }
}

TEST(BidirectionalSearchTest, MeetingLimitEndsTheLoopAndLaterMeetingsStayInTheBand) {
  BidirectionalRig rig;
  rig.Prepare(kSpokes);
  ASSERT_EQ(rig.Run("a", "i"), 0);
  PATH_SearchCandidateTable* t = rig.Meetings();
  ASSERT_GT(t->candidateCount, 0u);
  EXPECT_LE(t->candidateCount, PATH_MeetLimit);
  EXPECT_EQ(PATH_MeetLimit, 20u);  // one route asked for
  // Every meeting the loop kept lies within 1.8 times the first one's cost; the sweep adds two at most.
  const uint64_t first = PATH_Meeting(t, 0)->cost;
  for (uint32_t i = 0; i < t->candidateCount; ++i) {
    const PATH_MeetingRecord* m = PATH_Meeting(t, i);
    EXPECT_EQ(m->cost, m->score);
    if (i + 2 < t->candidateCount) {
      EXPECT_LE(static_cast<uint64_t>(m->cost), first * 18 / 10);
    }
    EXPECT_LT(m->entry0, PATH_Tree(rig.area.data(), 0)->entriesInUse);
    EXPECT_LT(m->entry1, PATH_Tree(rig.area.data(), 1)->entriesInUse);
  }
}

TEST(BidirectionalSearchTest, FirstMeetingSetsTheBandAndTheBudget) {
  BidirectionalRig rig;
  rig.Prepare(kWideSpokes);
  ASSERT_EQ(rig.Run("a", "l"), 0);
  const uint32_t first = PATH_Meeting(rig.Meetings(), 0)->cost;
  // The band is the first cost times 1.8 in double arithmetic, truncated.
  EXPECT_EQ(rig.s.meetingBound, static_cast<uint32_t>(static_cast<double>(first) * 1.8));
  // A small network: twice the entries in use stays below the least budget.
  EXPECT_EQ(rig.s.meetingBudget, 1200u);
  EXPECT_EQ(rig.s.meetingState, 0u);
}

// A ferry across the square's diagonal and the roads round it.
const char* kFerrySquare = R"(
origin 139.5 35.5
spacing 300
grid
  a---b
  |   |
  c---d
end
road general : a 139.49,35.51 b d
road general : a 139.48,35.49 c d
road ferry : a d
)";

TEST(BidirectionalSearchTest, AFerryMeetingFirstLiftsTheBudgetUntilALandMeeting) {
  struct Case {
    int32_t routeCount;
    uint16_t routeCondition;
    uint32_t state;  // after the loop
    uint16_t firstType10;
  } cases[] = {
      {2, 0, 2, 1},           // normal records at both ends: the ferry lifts the budget, land ends it
      {1, 0, 0, 0},           // one route: the ferry rule is off
      {1, 0x0800, 2, 1},      // unless the route condition asks for it
      {2, 0x0400, 0, 0},      // or another condition switches it off
  };
  for (const Case& k : cases) {
    BidirectionalRig rig;
    rig.Prepare(kFerrySquare);
    rig.c().routeCount = k.routeCount;
    rig.c().routeCondition = k.routeCondition;
    ASSERT_EQ(rig.Run("a", "d"), 0);
    PATH_SearchCandidateTable* t = rig.Meetings();
    ASSERT_GT(t->candidateCount, 0u);
    EXPECT_EQ(rig.s.meetingState, k.state) << k.routeCount << " " << k.routeCondition;
    // In state 0 the land meeting lies beyond 1.8 times the ferry's: it is dropped and ends the loop.
    if (k.state == 0) {
      EXPECT_EQ(t->candidateCount, 1u);
      EXPECT_LT(rig.s.meetingBound, 2 * PATH_Meeting(t, 0)->cost);
    }
    EXPECT_EQ(PATH_Meeting(t, 0)->type10, k.firstType10) << k.routeCount << " " << k.routeCondition;
    if (k.state == 2) {
      bool land = false;
      for (uint32_t i = 1; i < t->candidateCount; ++i) land = land || PATH_Meeting(t, i)->type10 == 0;
      EXPECT_TRUE(land);
    }
  }
}

TEST(BidirectionalSearchTest, DryTreesGiveTheirFailureCodes) {
  // Two roads that never meet: the trees run dry and the search fails without extraction.
  const char* apart = R"(
origin 139.5 35.5
spacing 100
grid
  a---b   c---d
end
road general : a b
road general : c d
)";
  BidirectionalRig rig;
  rig.Prepare(apart);
  rig.extraction.calls = 0;
  const int rc = rig.Run("a", "d");
  EXPECT_NE(rc, 0);
  EXPECT_EQ(rig.extraction.calls, 0);
  EXPECT_EQ(rig.Meetings()->candidateCount, 0u);
}

}  // namespace

// The candidate table rules of the one-sided search: making room by eviction, the complete table,
// side branches filling free places, and the start penalties.
#include <gtest/gtest.h>

#include <vector>

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"

namespace {

class CandidateTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area.assign(PATH_SEARCH_AREA_BYTES, 0);
    PATH_LayoutTrees(area.data(), 1);
    tree = PATH_Tree(area.data(), 0);
    table = PATH_AreaAt<PATH_SearchCandidateTable>(area.data(), tree->candidates);
    ASSERT_NE(table, nullptr);
    flags = PATH_AreaAt<uint16_t>(area.data(), tree->flags);
    parent = PATH_AreaAt<uint16_t>(area.data(), tree->parent);
    policy.conditions = &conditions;
    searcher.conditions = &conditions;
    searcher.candidates = table;
  }
  // Fills all 32 candidate places: class c of place i from the list, counted in the pass's block.
  void Fill(const std::vector<uint16_t>& classes, int32_t pass) {
    conditions.pass = pass;
    PATH_ClassBlock& b = table->blocks[2 * pass];
    for (uint32_t i = 0; i < 32; ++i) {
      PATH_CandidateRecord* r = PATH_Candidate(table, i);
      r->entry = static_cast<uint16_t>(100 + i);
      r->directionClass = classes[i % classes.size()];
      ++b.counters[r->directionClass];
    }
    table->candidateCount = 32;
  }
  std::vector<uint8_t> area;
  PATH_SearchTree* tree = nullptr;
  PATH_SearchCandidateTable* table = nullptr;
  uint16_t* flags = nullptr;
  uint16_t* parent = nullptr;
  PATH_SearchConditions conditions;
  PATH_SearchPolicy policy;
  PATH_Searcher searcher;
};

TEST_F(CandidateTableTest, RoomIsMadeInTheMostPopulatedClass) {
  table->candidateCount = 7;
  EXPECT_EQ(policy.MakeCandidateRoom(table), 7u);

  // Pass 1 keeps its classes in block 2. Class 3 is the most populated (places 3, 11, 19, 27 and
  // the rewritten 15, 23, 30, 31); class 7 keeps only place 7.
  Fill({0, 1, 2, 3, 4, 5, 6, 7}, 1);
  PATH_ClassBlock& b = table->blocks[2];
  auto setClass = [&](uint32_t place, uint16_t c) {
    --b.counters[PATH_Candidate(table, place)->directionClass];
    PATH_Candidate(table, place)->directionClass = c;
    ++b.counters[c];
  };
  setClass(31, 3);
  setClass(30, 3);
  setClass(23, 3);
  setClass(15, 3);
  ASSERT_EQ(b.counters[7], 1);
  // The last candidate of the class came from a level link; the next one of it is evicted.
  PATH_Candidate(table, 31)->flags = PATH_CAND_FROM_LEVEL_LINK;
  PATH_Candidate(table, 30)->flags = PATH_CAND_BRANCHING;
  EXPECT_EQ(policy.MakeCandidateRoom(table), 27u);
  EXPECT_EQ(table->candidateCount, 31);
  EXPECT_EQ(b.counters[3], 7);
  EXPECT_EQ(PATH_Candidate(table, 27)->entry, 0);
  EXPECT_EQ(table->blocks[0].counters[3], 0) << "pass 0's block is untouched";

  // Every class holding two or more: no room.
  area.assign(PATH_SEARCH_AREA_BYTES, 0);
  SetUp();
  Fill({0, 1, 2, 3, 4, 5, 6, 7}, 0);
  EXPECT_EQ(policy.MakeCandidateRoom(table), 32u);
  EXPECT_EQ(table->candidateCount, 32);
  // Only protected candidates in the most populated class: no room either.
  area.assign(PATH_SEARCH_AREA_BYTES, 0);
  SetUp();
  Fill({0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0}, 0);
  table->blocks[0].counters[7] = 1;
  for (uint32_t i = 0; i < 32; ++i)
    if (PATH_Candidate(table, i)->directionClass == 0) PATH_Candidate(table, i)->flags = PATH_CAND_BRANCHING;
  EXPECT_EQ(policy.MakeCandidateRoom(table), 32u);
}

TEST_F(CandidateTableTest, ACompleteTableNeedsAllPlacesAndEveryClass) {
  struct Case {
    uint16_t count, classMask, takenMask;
    int32_t pass;
    bool complete;
  } cases[] = {
      {32, 255, 0, 0, true},   {31, 255, 255, 0, false}, {32, 254, 0, 0, false},
      {32, 127, 255, 0, true}, {32, 255, 0, 1, true},    {32, 255, 0, 7, false},
  };
  for (const Case& k : cases) {
    *table = PATH_SearchCandidateTable{};
    conditions.pass = k.pass;
    table->candidateCount = k.count;
    const int block = k.pass < 3 ? 2 * k.pass : 0;
    table->blocks[block].classMask = k.classMask;
    table->blocks[block].takenMask = k.takenMask;
    EXPECT_EQ(searcher.IsCandidateTableComplete(), k.complete)
        << k.count << " " << k.classMask << " " << k.takenMask << " pass " << k.pass;
  }
}

TEST_F(CandidateTableTest, SideBranchesFillFreePlacesFromTheLast) {
  // Paths: 40 <- 35 <- start 2; 42 <- 41 (already on a candidate path) <- 36.
  parent[40] = 35;
  parent[35] = 2;
  parent[42] = 41;
  parent[41] = 36;
  flags[41] = 0x0020;
  table->candidateCount = 30;
  const uint16_t entries[3] = {40, 41, 42};
  for (uint32_t j = 0; j < 3; ++j) PATH_Candidate(table, 32 + j)->entry = entries[j];
  table->sideBranchCount = 3;
  policy.PromoteSideBranches(area.data(), *tree, table);
  // 42 goes first; 41 yields while two branches remain for one place; 40 takes the last place.
  EXPECT_EQ(table->candidateCount, 32);
  EXPECT_EQ(PATH_Candidate(table, 30)->entry, 42);
  EXPECT_EQ(PATH_Candidate(table, 31)->entry, 40);
  for (uint16_t e : {40, 35, 2, 42, 41}) EXPECT_TRUE(flags[e] & 0x0020) << e;
  EXPECT_FALSE(flags[36] & 0x0020) << "marking stops at the first marked entry";

  // With places for all, a branch on a marked path is taken too.
  table->candidateCount = 29;
  policy.PromoteSideBranches(area.data(), *tree, table);
  EXPECT_EQ(table->candidateCount, 32);
  EXPECT_EQ(PATH_Candidate(table, 30)->entry, 41);
}

TEST(EarlyEndTest, CandidatesAgainstEntriesSpent) {
  struct Case {
    uint32_t entries, candidates;
    bool end;
  } cases[] = {
      {1001, 25, true}, {1001, 24, false}, {1000, 32, false}, {2001, 12, true},
      {2001, 11, false}, {3001, 6, true}, {3001, 5, false}, {20000, 0, false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(PATH_Searcher::IsEarlyEnd(k.entries, k.candidates), k.end) << k.entries << " " << k.candidates;
}

TEST(StartPenaltyTest, ByFlagsRoadModeAndSettingWord) {
  struct Case {
    uint32_t flags;
    uint16_t roadMode;
    uint8_t startRoadFlag;
    uint16_t startRoadValue;
    uint32_t settingWord;
    uint32_t penalty;
  } cases[] = {
      {0x4, 1, 0, 0, 200000, 2400},  {0, 0, 0, 0, 200000, 6000},     {0, 0, 1, 0, 200000, 6000},
      {0, 0, 1, 5, 100001, 24000},   {0, 1, 0, 0, 100000, 18000},    {0, 2, 0, 0, 50001, 18000},
      {0, 1, 0, 0, 50000, 12000},
  };
  for (const Case& k : cases) {
    PATH_SearchConditions c;
    PATH_SearchSetting s;
    PATH_SearchPolicy p;
    p.conditions = &c;
    p.setting = &s;
    c.flags = k.flags;
    s.roadMode = k.roadMode;
    s.startRoadFlag = k.startRoadFlag;
    s.startRoadValue = k.startRoadValue;
    s.settingWord = k.settingWord;
    EXPECT_EQ(p.GetStartPenalty(), k.penalty) << k.flags << " mode " << k.roadMode << " word " << k.settingWord;
  }
  PATH_SearchConditions c;
  PATH_SearchPolicy p;
  p.conditions = &c;
  const uint32_t band[5] = {200000, 600000, 1000000, 3000000, 0};
  for (int32_t stage = 0; stage < 5; ++stage) {
    c.stage = stage;
    EXPECT_EQ(p.GetAreaBandCost(), band[stage]) << stage;
  }
}

}  // namespace

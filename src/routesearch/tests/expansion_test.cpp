// Node expansion beyond the plain labelling: entry blocks and their limits, links that leave the
// loaded sections, the back-link penalty of the upper levels, the per-entry values, and the
// candidate rules of the one-sided search (exit masks, side branches, the search from the end).
#include "search_rig.h"

namespace {

// b and c lie in the west block; c's other links lead into the east block.
const char* kFan = R"(
origin 139.5 35.5
spacing 100
grid
  ......1
  ......2
  ......3
  ......4
  a.b.c.5
  ......6
  ......7
  ......8
  ......9
end
road general : a b c
road general : c 1
road general : c 2
road general : c 3
road general : c 4
road general : c 5
road general : c 6
road general : c 7
road general : c 8
road general : c 9
)";

class FanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KWW_NetBlockLayout west, east;
    NetFixture::SplitAt(kFan, "c", &west, &east);
    east.blockNo = 1;
    rig.Build(kFan, {west, east}, 1);
    rig.c().stageLimit = 0;
    rig.Start("b", "a");
  }
  SearchRig rig;
};

TEST_F(FanTest, LinksIntoAnUnloadedSectionAreCountedAndEndTheTree) {
  EXPECT_EQ(rig.Search(), 0x2012) << "counter 7: a level change the search cannot make";
  EXPECT_EQ(rig.s.counters[0][7], 9);
  // Every entry of c towards the east names no far node of a loaded section.
  PATH_TreeData d = rig.Data();
  const uint32_t c = rig.f.Ref("c");
  const uint32_t f0 = d.nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(c)];
  uint32_t elsewhere = 0;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(&rig.f.net, c); ++k)
    if (d.farNode[f0 + k] == PATH_FAR_NODE_ELSEWHERE) ++elsewhere;
  EXPECT_EQ(elsewhere, 9u);
}

TEST_F(FanTest, TheRetryRecordsLevelLinksUpToEight) {
  rig.c().flags |= PATH_COND_RETRY;
  ASSERT_EQ(rig.Search(), 0);
  ASSERT_EQ(rig.Table()->candidateCount, 8u) << "the eighth level link ends the expansion";
  EXPECT_EQ(rig.extraction.calls, 1);
  PATH_TreeData d = rig.Data();
  for (uint32_t i = 0; i < 8; ++i) {
    const PATH_CandidateRecord* cand = PATH_Candidate(rig.Table(), i);
    EXPECT_EQ(cand->node, PATH_RefNode(rig.f.Ref("c")));
    EXPECT_EQ(cand->section, 1) << "the neighbour block";
    EXPECT_NE(cand->flags & PATH_CAND_FROM_LEVEL_LINK, 0);
    EXPECT_EQ(cand->heading, 511);
    EXPECT_NE(d.flags[cand->entry] & PATH_ENTRY_BLOCKED, 0) << "never expanded";
    EXPECT_EQ(d.farNode[cand->entry], PATH_FAR_NODE_ELSEWHERE);
  }
}

TEST_F(FanTest, EntryBlocksWithinTheirCapacities) {
  PATH_SearchTree* t = rig.SetUpTree();
  const uint32_t c = rig.f.Ref("c");
  const uint32_t key = PATH_NodeKeyBase()[0] + PATH_RefNode(c);
  t->keyCapacity = key;
  EXPECT_EQ(rig.s.AllocNodeEntries(c, t), 0x2006);
  t->keyCapacity = 8192;
  t->entryCapacity = t->entriesInUse + 5;
  EXPECT_EQ(rig.s.AllocNodeEntries(c, t), 0x2007) << "one-sided";
  rig.c().oneSided = 0;
  EXPECT_EQ(rig.s.AllocNodeEntries(c, t), 0x2012) << "bidirectional";
  rig.c().oneSided = 1;
  t->entryCapacity = 12000;
  const uint32_t before = t->entriesInUse;
  ASSERT_EQ(rig.s.AllocNodeEntries(c, t), 0);
  EXPECT_EQ(t->entriesInUse, before + PATH_Net_GetNodeLinkCount(&rig.f.net, c));
  EXPECT_EQ(rig.s.AllocNodeEntries(c, t), 0) << "a node has one block";
  EXPECT_EQ(t->entriesInUse, before + PATH_Net_GetNodeLinkCount(&rig.f.net, c));
}

// x, y and z on a national road triangle, held by both levels.
const char* kTriangle = R"(
origin 139.5 35.5
spacing 100
grid
  z
  .
  xy
end
road national : x y
road national : y z
road national : z x
)";

TEST(BackLinkPenaltyTest, ASettledBackLinkCosts3000000OnTheUpperLevel) {
  // From x: z is reached from x first, then again from y; its link back to x, whose entry x-z is
  // settled, costs the penalty on level 1 only.
  for (uint32_t section : {0u, 1u}) {
    SCOPED_TRACE(section);
    SearchRig rig;
    rig.Build(kTriangle);
    rig.Start("x", "", nullptr, section);
    PATH_SearchTree* t = rig.SetUpTree();
    const uint32_t x = rig.f.Ref("x", section), y = rig.f.Ref("y", section), z = rig.f.Ref("z", section);
    rig.Step();  // x
    EXPECT_EQ(rig.Step().farNode, PATH_RefNode(y));
    EXPECT_EQ(rig.Step().farNode, PATH_RefNode(z)) << "z from x";
    PATH_SearchEntryState st = rig.Step();  // z from y
    ASSERT_EQ(st.farNode, PATH_RefNode(z));
    PATH_TreeData d = rig.Data();
    ASSERT_EQ(d.farNode[d.parent[st.entry]], PATH_RefNode(y));
    const uint32_t keyZ = PATH_NodeKeyBase()[section] + PATH_RefNode(z);
    const uint32_t f = d.nodeKeyMap[keyZ] + rig.f.SlotTo(z, "x");
    uint64_t step = 0;
    ASSERT_TRUE(rig.StepCost(z, rig.f.SlotTo(z, "x"), st.arrivingSlot, &step));
    EXPECT_EQ(d.cost[f] - d.cost[st.entry] - step, section == 1 ? 3000000u : 0u);
    (void)x;
    (void)t;
  }
}

TEST(EntryValuesTest, FirstValuesBothWaysAndTimeSentinels) {
  SearchRig rig;
  rig.Build(kTriangle, false);
  rig.Start("x");
  PATH_SearchTree* t = rig.SetUpTree();
  PATH_TreeData d = rig.Data();
  rig.setting.optionF = 1;
  d.parent[40] = 0;
  struct Case {
    uint32_t oneSided, reverse, side;
    uint16_t parent, max;
    uint32_t v;
    uint16_t first, maxAfter;
  } cases[] = {
      {1, 0, 0, 65000, 0, 1000, 65535, 65535},  // growing towards the end: capped, the maximum follows
      {1, 0, 0, 100, 500, 20, 120, 500},
      {1, 1, 0, 10, 5, 20, 5, 5},               // from the end: at least 0, raised to the maximum
      {1, 1, 0, 100, 5, 20, 80, 5},
      {0, 0, 1, 100, 90, 20, 100, 90},          // tree 1: below the maximum the parent's value stays
      {0, 0, 1, 100, 50, 20, 80, 50},
  };
  for (const Case& k : cases) {
    rig.c().oneSided = k.oneSided;
    rig.c().reverse = k.reverse;
    t->side = k.side;
    d.firstValue[0] = k.parent;
    rig.s.maxFirstValue = k.max;
    rig.s.UpdateFirstValue(t, 40, k.v);
    EXPECT_EQ(d.firstValue[40], k.first) << k.parent << " " << k.v;
    EXPECT_EQ(rig.s.maxFirstValue, k.maxAfter);
  }
  t->side = 0;
  rig.setting.optionF = 0;
  d.firstValue[40] = 7;
  rig.s.UpdateFirstValue(t, 40, 3);
  EXPECT_EQ(d.firstValue[40], 7) << "kept only with option F";

  // The link's time in whole seconds; none for upward entries, ferries and times beyond 16 bits.
  const uint32_t x = rig.f.Ref("x"), k = rig.f.SlotTo(x, "y");
  rig.cost.Bind(x, &rig.params, 0);
  rig.cost.PrepareNode();
  uint32_t seconds = 0;
  ASSERT_TRUE(rig.cost.GetTimeSeconds(static_cast<int>(k), &seconds));
  d.flags[40] = 0;
  rig.s.SetEntryValues(k, t, 40, 2);
  EXPECT_EQ(d.secondValue[40], seconds);
  EXPECT_EQ(d.thirdValue[40], 0) << "no turn evaluated";
  rig.s.SetEntryValues(k, t, 40, 10);
  EXPECT_EQ(d.secondValue[40], 0xFFFF);
  d.flags[40] = PATH_ENTRY_UPWARD;
  rig.s.SetEntryValues(k, t, 40, 2);
  EXPECT_EQ(d.secondValue[40], 0xFFFF);
  d.flags[40] = 0;
  rig.cost.time[k] = 700000;
  rig.s.SetEntryValues(k, t, 40, 2);
  EXPECT_EQ(d.secondValue[40], 0xFFFF) << "70,000 s";
  rig.cost.EvaluateTurn(x, k, rig.f.SlotTo(x, "z"), 0);
  uint32_t turnSeconds = 0;
  ASSERT_TRUE(rig.cost.GetTurnSeconds(&turnSeconds));
  rig.s.SetEntryValues(k, t, 40, 2);
  EXPECT_EQ(d.thirdValue[40], turnSeconds);
}

// The corner a reaches the level above by two national roads; no turn from b onto the one to c.
const char* kTwoExits = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
  |   |   |
  d---e---f
end
road general : a b c
road general : d e f
road general : a d
road general : b e
road general : c f
road national : a 139.497,35.506 c
road national : a 139.496,35.495 f
noturn b a c
)";

TEST(CandidateTest, ARegulatedExitIsInTheMaskAndAnOpenOneIsNeeded) {
  SearchRig rig;
  rig.Build(kTwoExits);
  rig.Start("b", "e");
  ASSERT_EQ(rig.Search(), 0);
  const PATH_CandidateRecord* a = rig.CandidateAt("a");
  ASSERT_NE(a, nullptr);
  PATH_TreeData d = rig.Data();
  ASSERT_EQ(d.farNode[d.parent[a->entry]], PATH_RefNode(rig.f.Ref("b"))) << "a is reached from b";
  const uint32_t upper = rig.f.Ref("a", 1);
  EXPECT_EQ(a->exitMask, 1u << rig.f.SlotTo(upper, "c")) << "the level exit towards c, by its slot above";
  EXPECT_EQ(a->flags & PATH_CAND_TOP_ATTRIBUTE, 0);
  EXPECT_EQ(a->heading, PATH_Net_GetLinkField9(&rig.f.net, rig.f.Ref("a"), rig.f.SlotTo(rig.f.Ref("a"), "b")));

  // Without an open exit the candidate cannot be stored.
  SearchRig closed;
  closed.Build(std::string(kTwoExits) + "noturn b a f\n");
  closed.Start("b", "e");
  ASSERT_EQ(closed.Search(), 0);
  EXPECT_EQ(closed.CandidateAt("a"), nullptr);
  PATH_SearchTree* t = closed.Tree();
  PATH_SearchEntryState st;
  st.entry = closed.Data().nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(closed.f.Ref("b"))] +
             closed.f.SlotTo(closed.f.Ref("b"), "a");
  ASSERT_EQ(closed.s.LoadEntryState(t, &st), 0);
  EXPECT_EQ(closed.policy.StoreCandidate(t, closed.f.Ref("a"), st, 5), 0x2016);
  st.arrivingSlot = 0x8000 | 511;
  EXPECT_EQ(closed.policy.StoreCandidate(t, closed.f.Ref("a"), st, 5), 0x200D) << "no arriving link";
}

TEST(CandidateTest, AShortRampAtABranchingNodeBecomesASideBranch) {
  // From c along a-b-c to a: the last link, b-a, made a short link of road class 4.
  std::string text = kTwoExits;
  text.replace(text.find("spacing 100"), 11, "spacing 19");  // b-a: 76 m
  SearchRig rig;
  rig.Build(text);
  const uint32_t b = rig.f.Ref("b");
  auto* attr = const_cast<uint16_t*>(PATH_Net_GetAttrRecord(&rig.f.net, b, rig.f.SlotTo(b, "a")));
  attr[4] = static_cast<uint16_t>((attr[4] & ~0x70u) | 0x40u);
  rig.Start("c", "f");
  ASSERT_EQ(rig.Search(), 0);
  EXPECT_EQ(rig.Table()->sideBranchCount, 1);
  const PATH_CandidateRecord* branch = PATH_Candidate(rig.Table(), PATH_CANDIDATE_PLACES);
  EXPECT_EQ(branch->node, PATH_RefNode(rig.f.Ref("a")));
  // At the end it fills a free candidate place, and its path is marked.
  const PATH_CandidateRecord* promoted = rig.CandidateAt("a");
  ASSERT_NE(promoted, nullptr);
  EXPECT_EQ(promoted->entry, branch->entry);
  EXPECT_NE(rig.Data().flags[branch->entry] & PATH_ENTRY_ON_PATH, 0);
}

// Two-way roads only: the search from the end finds the same candidates, labelled from the end side.
TEST(OneSidedBackwardTest, SearchFromTheEnd) {
  SearchRig rig;
  rig.Build(kSpokes);
  rig.c().reverse = 1;
  rig.Start("e", "", &rig.goals);
  ASSERT_EQ(rig.Search(), 0);
  EXPECT_EQ(rig.extraction.starts, rig.goals.List());
  EXPECT_EQ(rig.Table()->candidateCount, 4u);
  for (const char* name : {"a", "c", "g", "i"}) EXPECT_NE(rig.CandidateAt(name), nullptr) << name;
  EXPECT_NE(rig.Data().labels[PATH_NodeKeyBase()[0] + PATH_RefNode(rig.f.Ref("e"))] & PATH_NODE_END_SIDE, 0);
}

}  // namespace

namespace {

// From x round the triangle x-y-z: the link z-x closes a loop back to the start.
TEST(LoopPenaltyTest, ASmallLoopNearTheStartCosts1200More) {
  struct Case {
    const char* spacing;
    uint32_t extra;
  } cases[] = {{"spacing 100", 1200}, {"spacing 200", 0}};  // loops of 341 m and 683 m
  for (const Case& k : cases) {
    SCOPED_TRACE(k.spacing);
    std::string text = "origin 139.5 35.5\n" + std::string(k.spacing) +
                       "\ngrid\n  z\n  xy\nend\nroad national : x y\nroad general : y z\nroad general : z x\n";
    SearchRig rig;
    rig.Build(text, false);
    rig.Start("x");
    rig.SetUpTree();
    const uint32_t z = rig.f.Ref("z"), y = rig.f.Ref("y");
    PATH_SearchEntryState st;
    for (int i = 0; i < 4 && !(st.farNode == PATH_RefNode(z) && rig.Data().farNode[rig.Data().parent[st.entry]] == PATH_RefNode(y)); ++i) {
      st = rig.Step();
    }
    ASSERT_EQ(st.farNode, PATH_RefNode(z)) << "z reached from y";
    PATH_TreeData d = rig.Data();
    const uint32_t toX = rig.f.SlotTo(z, "x");
    const uint32_t f = d.nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(z)] + toX;
    ASSERT_LT(f, 100u);
    uint64_t step = 0;
    ASSERT_TRUE(rig.StepCost(z, toX, st.arrivingSlot, &step));
    EXPECT_EQ(d.cost[f] - d.cost[st.entry] - step, k.extra);
  }
}

}  // namespace

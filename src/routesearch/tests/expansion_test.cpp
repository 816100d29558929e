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

// A one-sided search runs on its own end's region: the level above is not among its sections. A
// start at a node the level above also holds (a, on both national roads) is no candidate itself
// (no arriving link); its counterpart cannot be resolved, so it is expanded on its own level and
// the search goes on to the candidates beyond it.
TEST(CandidateTest, AOneSidedSearchWithoutTheLevelAboveGrowsOnItsOwnLevel) {
  KWW_NetBlockLayout low, high;
  high.level = 1;
  high.blockNo = 1;
  high.roads = [](const MapRoad& r) { return r.kind == MapRoadKind::National; };
  SearchRig rig;
  rig.Build(kTwoExits, {low, high}, 1);
  rig.Start("a");
  ASSERT_EQ(rig.Search(), 0);
  EXPECT_TRUE(rig.CandidateAt("c") != nullptr || rig.CandidateAt("f") != nullptr);
  EXPECT_EQ(rig.CandidateAt("a"), nullptr);
}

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
  // The end searched from is the first list, as for a search from the start.
  rig.Start("e", "", &rig.starts);
  ASSERT_EQ(rig.Search(), 0);
  EXPECT_EQ(rig.extraction.starts, rig.starts.List());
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

namespace {

// b, reached from a, leads onto an expressway (link type 0) and an urban expressway (type 1).
const char* kRamps = R"(
origin 139.5 35.5
spacing 100
grid
  a-b-c
    |
    d
end
road general : a b
road expressway : b c
road urban_expressway : b d
)";

TEST(RoadTypeRuleTest, ExpresswaysOnlyNearTheStart) {
  SearchRig rig;
  rig.Build(kRamps, false);
  rig.Start("b", "a");
  PATH_SearchTree* t = rig.SetUpTree();
  PATH_SearchEntryState st;
  st.entry = rig.s.PopOpen(t);
  ASSERT_EQ(rig.s.LoadEntryState(t, &st), 0);
  const uint32_t b = rig.f.Ref("b"), toC = rig.f.SlotTo(b, "c"), toD = rig.f.SlotTo(b, "d");
  auto* arriving = const_cast<uint16_t*>(PATH_Net_GetAttrRecord(&rig.f.net, b, rig.f.SlotTo(b, "a")));
  const uint16_t kept = arriving[3];
  struct Case {
    uint16_t routeCondition;
    uint32_t flags, open, candidates;
    bool arrivingBit10;
    uint32_t slot;
    int admitted;
  } cases[] = {
      {0x0000, 0x00, 9, 1, true, toC, 1},   // the rule needs route condition bit 0x2000
      {0x2000, 0x40, 9, 1, true, toC, 1},   // and is off with flags 0x60
      {0x2000, 0x00, 7, 0, true, toC, 1},   // type 0: quiet tree
      {0x2000, 0x00, 8, 0, true, toC, 0},   // type 0: 8 open entries
      {0x2000, 0x00, 7, 1, true, toC, 0},   // type 0: a candidate exists
      {0x2000, 0x00, 9, 1, true, toD, 1},   // type 1 after a link with attribute bit 10
      {0x2000, 0x00, 9, 1, false, toD, 0},
      {0x2000, 0x00, 7, 0, false, toD, 1},
  };
  for (const Case& k : cases) {
    rig.c().routeCondition = k.routeCondition;
    rig.c().flags = k.flags;
    t->openCount = k.open;
    rig.Table()->candidateCount = static_cast<uint16_t>(k.candidates);
    arriving[3] = static_cast<uint16_t>(k.arrivingBit10 ? kept | 0x400 : kept & ~0x400);
    const uint16_t before = rig.s.counters[0][12];
    EXPECT_EQ(rig.s.IsLinkAdmissible(t, b, st, k.slot), k.admitted) << k.routeCondition << " " << k.open << " " << k.slot;
    EXPECT_EQ(rig.s.counters[0][12] - before, 1 - k.admitted);
  }
  arriving[3] = kept;
}

TEST_F(FanTest, ASingleStartAtALevelNodeIsSolvedByItsEndSet) {
  // One start record at c whose access route arrives over a link of the east block.
  rig.starts.List()->head.routeCount = 0;
  PATH_RouteHeader* r = rig.Start("c");
  const uint32_t c = rig.f.Ref("c");
  uint32_t east = 15;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(&rig.f.net, c); ++k)
    if (!PATH_Net_IsLinkInSection(&rig.f.net, c, k)) east = k;
  ASSERT_LT(east, 15u);
  r->exitMask = static_cast<uint16_t>(1u << east);
  std::vector<uint8_t> endSet(35302, 0);
  rig.ends.endSets[0] = reinterpret_cast<PATH_EndRouteSet*>(endSet.data());
  PATH_SearchTree* t = rig.SetUpTree();
  EXPECT_EQ(rig.s.startState[0], 1);
  EXPECT_EQ(rig.s.startBlock[0], 0);
  EXPECT_EQ(endSet[2] | endSet[3] << 8, 1) << "route count";
  EXPECT_EQ(endSet[22] | endSet[23] << 8, 1) << "the exit link's neighbour block";
  // With the start penalty flag the tree is not searched: the start state's code.
  r->recordFlags = 0x0008;
  PATH_ResetTree(rig.area.data(), t, rig.startPos, rig.endPos, rig.c());
  EXPECT_EQ(rig.s.SetUp(t, rig.starts.List()), 0x2020);
}

TEST(LevelPassTest, TheUpperPassReusesTheVerdictsOfTheNodesOwnLevel) {
  struct Case {
    const char* from;
    bool upperOpen;
  } cases[] = {{"b", true}, {"c", false}};  // from c the national road is the U-turn at both levels
  for (const Case& k : cases) {
    SCOPED_TRACE(k.from);
    SearchRig rig;
    rig.Build(kSpokes);
    rig.c().pairCount = 2;
    rig.c().stageLimit = 1;  // the national road's far end above is a dead end, taken on this level only
    rig.Start("a", k.from);
    rig.SetUpTree();
    rig.Step();
    EXPECT_EQ(rig.s.counters[0][2], 1) << "one U-turn, counted at the node's own level";
    PATH_TreeData d = rig.Data();
    const uint32_t upper = rig.f.Ref("a", 1);
    const uint16_t f0 = d.nodeKeyMap[PATH_NodeKeyBase()[1] + PATH_RefNode(upper)];
    ASSERT_NE(f0, 0xFFFF) << "the counterpart above has its entries";
    const uint32_t f = f0 + rig.f.SlotTo(upper, "c");
    EXPECT_EQ((d.flags[f] & PATH_ENTRY_OPEN) != 0, k.upperOpen);
    if (k.upperOpen) {
      EXPECT_EQ(d.parent[f], 0);
      EXPECT_EQ(d.flags[f] & 7, 1) << "the far node lies in the section above";
    }
  }
}

TEST(DetourTest, SlotsInDescendingCostAndOnlyPathsThatDifferEnough) {
  SearchRig rig;
  rig.Build(kSpokes);
  rig.c().oneSided = 0;
  std::vector<uint8_t>& area = rig.area;
  PATH_LayoutTrees(area.data(), 0);
  PATH_SearchTree* t = PATH_Tree(area.data(), 0);
  PATH_ResetTree(area.data(), t, rig.startPos, rig.endPos, rig.c());
  PATH_TreeData d = PATH_TreeDataOf(area.data(), *t);
  // Start entry 0; a chain 32-33 to the entries offered, and entries 35-37 off entry 0 or 32.
  struct Entry {
    uint16_t e, parent;
    uint32_t cost, distance;
  } entries[] = {{32, 0, 100000, 200}, {33, 32, 200000, 250}, {34, 33, 300000, 400}, {35, 0, 150000, 300},
                 {36, 32, 200000, 260}, {37, 33, 400000, 500}, {38, 0, 350000, 450}};
  for (const Entry& x : entries) {
    d.parent[x.e] = x.parent;
    d.cost[x.e] = x.cost;
    d.distance[x.e] = x.distance;
  }
  t->entriesInUse = 40;
  // 34 (cost 300,000) reached again from 35 at 300,100: the paths share nothing.
  rig.s.OfferDetour(t, 34, 35, 300100);
  const PATH_DetourSlot* slots = rig.s.detours[0];
  EXPECT_EQ(slots[0].entry, 34);
  EXPECT_EQ(slots[0].unsharedPercent, 100);
  EXPECT_EQ(slots[0].alternativeParent, 35);
  EXPECT_EQ(slots[0].cost, 300100u);
  EXPECT_EQ(slots[0].difference, 100u);
  // From 36, which leaves the old path at 32: 80 % of the way is shared, the offer is dropped.
  rig.s.OfferDetour(t, 34, 36, 300100);
  EXPECT_EQ(slots[1].entry, 0);
  // A difference above a quarter per cent of the reference cost is no alternative.
  rig.s.OfferDetour(t, 34, 38, 301000);
  EXPECT_EQ(slots[1].entry, 0);
  // A dearer entry goes first; a cheaper offer for an open entry keeps the old parent and cost.
  rig.s.OfferDetour(t, 37, 38, 399900);
  EXPECT_EQ(slots[0].entry, 37);
  EXPECT_EQ(slots[0].alternativeParent, 33);
  EXPECT_EQ(slots[0].cost, 400000u);
  EXPECT_EQ(static_cast<int32_t>(slots[0].difference), -100);
  EXPECT_EQ(slots[1].entry, 34);
  for (const Entry& x : entries) EXPECT_EQ(d.flags[x.e] & PATH_ENTRY_ON_PATH, 0) << "the walk's marks are removed";
}

}  // namespace

namespace {

// At e, two start records arrive from h and from d; the open entry e-b, labelled from record p, is
// offered from record e at no lower cost. It takes the new parent when the turn back to b lies
// between the two arrivals as the direction asks.
TEST(NearStartTest, TheTurnBackHeadingWindows) {
  struct Case {
    const char* what;
    const char* fromP;
    const char* fromE;
    uint32_t reverse;
    uint32_t costE, distanceE;
    uint16_t flagsE;
    bool reparented;
  } cases[] = {
      {"forward, b right of the new arrival", "h", "d", 0, 500, 0, 0, true},
      {"forward, the other way round", "d", "h", 0, 500, 0, 0, false},
      {"backward", "d", "h", 1, 500, 0, 0, true},
      {"the new parent dearer by more than 1,200", "h", "d", 0, 1201, 0, 0, false},
      {"too far from the start", "h", "d", 0, 500, 401, 0, false},
      {"the new record is no plain access", "h", "d", 0, 500, 0, 0x0040, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SearchRig rig;
    rig.Build(kSpokes);
    rig.c().reverse = k.reverse;
    rig.s.endRecords[1] = rig.starts.List();
    rig.Start("e", k.fromP);
    PATH_RouteHeader* second = rig.Start("e", k.fromE);
    second->recordFlags = k.flagsE;
    PATH_SearchTree* t = rig.SetUpTree();
    PATH_TreeData d = rig.Data();
    const uint32_t e = rig.f.Ref("e");
    ASSERT_EQ(rig.s.AllocNodeEntries(e, t), 0);
    const uint32_t slot = rig.f.SlotTo(e, "b");
    const uint32_t f = d.nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(e)] + slot;
    ASSERT_LT(f, 40u);
    d.cost[0] = 0;
    d.cost[1] = k.costE;
    d.distance[1] = k.distanceE;
    d.cost[f] = 5000;
    d.parent[f] = 0;
    d.flags[f] |= PATH_ENTRY_OPEN;
    PATH_SearchEntryState st;
    st.entry = 1;
    ASSERT_EQ(rig.s.RelaxOpenEntry(t, e, st, slot, f, 6000), 0);
    EXPECT_EQ(d.parent[f], k.reparented ? 1 : 0);
    EXPECT_EQ(d.cost[f], 5000u) << "the cost stays";
  }
}

// A ramp b-c with a slow side road beside it: the ramp c-d, first reached over the side road, is
// re-parented onto the ramp that continues straight.
const char* kRampSide = R"(
origin 139.5 35.5
spacing 100
grid
  ...s...
  a.b...c.d
end
road general ramp : a b c d
road general : b s c
)";

TEST(RampTest, AnEntryFromTheSlowSideRoadMovesToTheRamp) {
  struct Case {
    uint32_t costRamp, costSide;
    bool reparented;
  } cases[] = {{8000, 1000, true}, {8001, 1000, false}};
  for (const Case& k : cases) {
    SearchRig rig;
    rig.Build(kRampSide, false);
    rig.Start("a");
    PATH_SearchTree* t = rig.SetUpTree();
    PATH_TreeData d = rig.Data();
    auto ref = [&](const char* n) { return rig.f.Ref(n); };
    for (const char* n : {"a", "b", "s", "c"}) ASSERT_EQ(rig.s.AllocNodeEntries(ref(n), t), 0);
    auto entry = [&](const char* from, const char* to) {
      return d.nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(ref(from))] + rig.f.SlotTo(ref(from), to);
    };
    const uint32_t e1 = entry("a", "b"), ramp = entry("b", "c"), side = entry("b", "s"), sideOn = entry("s", "c");
    const uint32_t f = entry("c", "d");
    d.parent[e1] = 0;
    d.parent[ramp] = static_cast<uint16_t>(e1);
    d.parent[side] = static_cast<uint16_t>(e1);
    d.parent[sideOn] = static_cast<uint16_t>(side);
    d.parent[f] = static_cast<uint16_t>(sideOn);
    d.flags[side] |= PATH_ENTRY_SLOW_CLASS;
    d.flags[sideOn] |= PATH_ENTRY_SLOW_CLASS;
    d.flags[f] |= PATH_ENTRY_SETTLED;
    d.cost[ramp] = k.costRamp;
    d.cost[sideOn] = k.costSide;
    d.cost[f] = 100;
    PATH_SearchEntryState st;
    st.entry = ramp;
    ASSERT_EQ(rig.s.RelaxOpenEntry(t, ref("c"), st, rig.f.SlotTo(ref("c"), "d"), f, 9000), 0);
    EXPECT_EQ(d.parent[f], k.reparented ? ramp : sideOn) << k.costRamp;
  }
}

}  // namespace

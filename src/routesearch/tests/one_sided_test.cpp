// The tree set-up, node expansion and the one-sided search, checked against an independent Dijkstra
// over the same evaluator costs on small drawn networks.
#include "search_rig.h"

namespace {

TEST(OneSidedSearchTest, EveryNodeAtTheOraclesCostAndEveryLevelNodeACandidate) {
  struct Case {
    const char* map;
    const char* start;
    const char* from;
    std::vector<std::string> candidates;
  } cases[] = {
      {kSpokes, "e", "h", {"a", "c", "g", "i"}},
      {kSpokes, "e", "", {"a", "c", "g", "i"}},
      {kSpokes, "b", "a", {"a", "c", "g", "i"}},
      {kWideSpokes, "e", "", {"a", "j", "g", "l"}},
      {kWideSpokes, "f", "e", {"a", "j", "g", "l"}},
      {kWideSpokes, "k", "f", {"a", "j", "g", "l"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start) + " from " + k.from);
    SearchRig rig;
    rig.Build(k.map);
    rig.Start(k.start, k.from);
    ASSERT_EQ(rig.Search(), 0);
    std::map<uint32_t, uint32_t> oracle = rig.Oracle(k.start, k.from);
    for (const auto& node : rig.f.map.nodes) {
      if (node.name.size() != 1) continue;  // the national roads' shape points
      uint32_t number = PATH_RefNode(rig.f.Ref(node.name));
      ASSERT_TRUE(oracle.count(number)) << node.name;
      EXPECT_EQ(rig.SearchCost(node.name), oracle[number]) << node.name;
    }
    EXPECT_EQ(rig.Table()->candidateCount, k.candidates.size());
    PATH_TreeData d = rig.Data();
    for (const std::string& name : k.candidates) {
      const PATH_CandidateRecord* cand = rig.CandidateAt(name);
      ASSERT_NE(cand, nullptr) << name;
      EXPECT_EQ(d.cost[cand->entry], oracle[PATH_RefNode(rig.f.Ref(name))]) << name;
      EXPECT_EQ(cand->nextLevelNode, PATH_RefNode(rig.f.Ref(name, 1))) << name;
      EXPECT_EQ(cand->section, 0);
      EXPECT_EQ(cand->exitMask, 0) << "no turn is regulated";
      EXPECT_NE(cand->flags & PATH_CAND_USABLE, 0);
    }
    // The candidates go to route extraction with the tree and the start list, and no goal list.
    EXPECT_EQ(rig.extraction.calls, 1);
    EXPECT_EQ(rig.extraction.tree, rig.Tree());
    EXPECT_EQ(rig.extraction.starts, rig.starts.List());
    EXPECT_EQ(rig.extraction.goals, nullptr);
    EXPECT_EQ(rig.extraction.output, rig.output);
    EXPECT_EQ(rig.extraction.count, &rig.info);
  }
}

// A national ring round a grid: from a candidate the ring leads on at the level above, so the ring
// nodes reached along it from a candidate are near-duplicates, not candidates.
const char* kRing = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
  |   |   |
  d---e---f
  |   |   |
  g---h---i
end
road national : a b c f i
road national : i h g d a
road general : b e h
road minor : d e f
)";

TEST(OneSidedSearchTest, RingNodesReachedAlongTheRingAreNearDuplicates) {
  SearchRig rig;
  rig.Build(kRing);
  rig.Start("e", "h");
  ASSERT_EQ(rig.Search(), 0);
  EXPECT_EQ(rig.Table()->candidateCount, 3u);
  for (const char* name : {"b", "d", "f"}) EXPECT_NE(rig.CandidateAt(name), nullptr) << name;
  // Every other ring node is counted once as a near-duplicate of its class, in the pass's second block.
  const uint32_t cls = PATH_Candidate(rig.Table(), 0)->directionClass;
  EXPECT_EQ(rig.Table()->blocks[1].counters[cls], 5);
  EXPECT_EQ(rig.Table()->blocks[0].classMask, 1u << cls);
}

TEST(OneSidedSearchTest, ExtractionsAnswerIsTheSearchResult) {
  SearchRig rig;
  rig.Build(kRing);
  rig.Start("e");
  rig.extraction.answer = 0x2001;
  EXPECT_EQ(rig.Search(), 0x2001);
}

// b is reached from a; each of its other links is refused for its own reason but the one to s.
const char* kStar = R"(
origin 139.5 35.5
spacing 100
grid
  p-n-q
  a-b-c
  r-d-s
end
road general : a b
road general : b c
road general reverse : b d
road general : b p
road general : b q
road general : b n
road general : b s
road general : n p
road general : n q
road general : d r
road general : d s
noturn a b n
)";

TEST(NodeExpansionTest, EachRefusalInItsOwnCounter) {
  SearchRig rig;
  rig.Build(kStar, false);
  rig.Start("b", "a");
  PATH_SearchTree* t = rig.Tree();
  PATH_LayoutTrees(rig.area.data(), 1);
  PATH_ResetTree(rig.area.data(), t, rig.startPos, rig.endPos, rig.c());
  rig.s.candidates = rig.Table();
  ASSERT_EQ(rig.s.SetUp(t, rig.starts.List()), 0);
  const uint32_t b = rig.f.Ref("b");
  // The link b-p is closed; the entry of b-q is blocked.
  const_cast<uint16_t*>(rig.f.net.Link(b, rig.f.SlotTo(b, "p")))[0] |= 0x8000;
  ASSERT_EQ(rig.s.AllocNodeEntries(b, t), 0);
  PATH_TreeData d = rig.Data();
  const uint32_t f0 = d.nodeKeyMap[PATH_NodeKeyBase()[0] + PATH_RefNode(b)];
  d.flags[f0 + rig.f.SlotTo(b, "q")] |= PATH_ENTRY_BLOCKED;
  PATH_SearchEntryState st;
  st.entry = rig.s.PopOpen(t);
  ASSERT_EQ(rig.s.LoadEntryState(t, &st), 0);
  EXPECT_EQ(st.arrivingSlot, rig.f.SlotTo(b, "a"));
  ASSERT_EQ(rig.s.ExpandNode(t, b, st), 0);
  const uint16_t expected[16] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rig.s.counters[0][i], expected[i]) << "counter " << i;
  for (const char* to : {"a", "c", "d", "n", "p", "q", "s"}) {
    const uint32_t f = f0 + rig.f.SlotTo(b, to);
    EXPECT_EQ((d.flags[f] & PATH_ENTRY_OPEN) != 0, std::string(to) == "s") << to;
  }
  // The new label: link cost and turn cost from the arriving link, the link's length as distance.
  const uint32_t toS = rig.f.SlotTo(b, "s"), fromA = rig.f.SlotTo(b, "a");
  uint64_t step = 0;
  ASSERT_TRUE(rig.StepCost(b, toS, fromA, &step));
  EXPECT_EQ(d.cost[f0 + toS], step);
  EXPECT_EQ(d.parent[f0 + toS], st.entry);
  EXPECT_EQ(d.distance[f0 + toS], PATH_Net_GetLinkLength(&rig.f.net, b, toS));
  uint32_t seconds = 0;
  rig.cost.Bind(b, &rig.params, 0);
  rig.cost.PrepareNode();
  ASSERT_TRUE(rig.cost.GetTimeSeconds(static_cast<int>(toS), &seconds));
  EXPECT_EQ(d.secondValue[f0 + toS], seconds);
  EXPECT_NE(d.labels[PATH_NodeKeyBase()[0] + PATH_RefNode(b)] & PATH_NODE_EXPANDED, 0);
}

TEST(NodeExpansionTest, ARefusedTreeEndsWithTheCountersCode) {
  // A forbidden turn among the refusals: 0x2100, the planning flag stays, the destination flag drops
  // only when many entries were spent.
  SearchRig rig;
  rig.Build(kStar, false);
  rig.Start("b", "a");
  const_cast<uint16_t*>(rig.f.net.Link(rig.f.Ref("b"), rig.f.SlotTo(rig.f.Ref("b"), "s")))[0] |= 0x8000;
  rig.step.destinationFlag = 1;
  EXPECT_EQ(rig.Search(), 0x2100);
  EXPECT_EQ(rig.extraction.calls, 0);
  EXPECT_EQ(rig.step.destinationFlag, 1) << "few entries spent at pass 0";
}

TEST(TreeSetUpTest, RecordsLookupsAndTheirCodes) {
  struct Case {
    const char* what;
    int count;  // records at e
    uint16_t blockNo, flags;
    uint32_t reverse;
    int code;
    uint16_t planningFlag;
  } cases[] = {
      {"no record", 0, 0, 0, 0, 0x201B, 0},
      {"no section has the block", 2, 7, 0, 0, 0x201B, 0},
      {"every record unusable", 2, 0, 0x0004, 0, 0x2101, 0},
      {"every record unusable, searching from the end", 2, 0, 0x0004, 1, 0x2101, 1},
      {"usable", 1, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SearchRig rig;
    rig.Build(kRing);
    rig.c().reverse = k.reverse;
    EndList& list = k.reverse ? rig.goals : rig.starts;
    for (int i = 0; i < k.count; ++i) {
      PATH_RouteHeader* r = rig.Start("e", "h", &list);
      r->blockNo = k.blockNo;
      r->recordFlags = k.flags;
    }
    PATH_LayoutTrees(rig.area.data(), 1);
    PATH_SearchTree* t = rig.Tree();
    PATH_ResetTree(rig.area.data(), t, rig.startPos, rig.endPos, rig.c());
    EXPECT_EQ(rig.s.SetUp(t, list.List()), k.code);
    EXPECT_EQ(rig.step.planningFlag, k.planningFlag);
    if (k.code == 0) {
      EXPECT_EQ(t->entriesInUse, 32u);
      EXPECT_EQ(t->openCount, 1u);
      EXPECT_NE(rig.Data().labels[PATH_NodeKeyBase()[0] + PATH_RefNode(rig.f.Ref("e"))] & PATH_NODE_START_SIDE, 0);
    }
  }
}

TEST(TreeSetUpTest, AtMost32StartEntriesAndTheirValues) {
  SearchRig rig;
  rig.Build(kRing);
  for (int i = 0; i < 33; ++i) {
    PATH_RouteHeader* r = rig.Start(i % 2 ? "e" : "b", "");
    r->distance = 10u * i;
    r->firstValue = static_cast<uint16_t>(100 + i);
  }
  PATH_LayoutTrees(rig.area.data(), 1);
  PATH_SearchTree* t = rig.Tree();
  PATH_ResetTree(rig.area.data(), t, rig.startPos, rig.endPos, rig.c());
  ASSERT_EQ(rig.s.SetUp(t, rig.starts.List()), 0);
  PATH_TreeData d = rig.Data();
  EXPECT_EQ(t->openCount, 32u);
  EXPECT_EQ(d.flags[32], 0) << "record 32 has no start entry: entry 32 is the first network entry";
  EXPECT_EQ(d.cost[32], 0xFFFFFFFFu);
  EXPECT_EQ(d.distance[31], 310u);
  EXPECT_EQ(d.firstValue[31], 131);
  EXPECT_EQ(d.farNode[30], PATH_RefNode(rig.f.Ref("b")));
  // A record without an exit slot pays its distance as cost.
  EXPECT_EQ(d.cost[31], 310u);
  // A negative stored count is an empty list.
  rig.starts.List()->head.routeCount = 0xFFFF;
  EXPECT_EQ(rig.s.SetUp(t, rig.starts.List()), 0x201B);
}

TEST(TreeSetUpTest, ExitMaskOpenStartsAndRoadPreference) {
  SearchRig rig;
  rig.Build(kRing);
  const uint32_t e = rig.f.Ref("e"), toB = rig.f.SlotTo(e, "b");
  PATH_RouteHeader* r = rig.Start("e");
  r->recordFlags = PATH_END_EXIT_MASK_PENDING;
  r->goalLinkEnd = PATH_Net_GetLinkEndIndex(&rig.f.net, e, toB, 1);
  // The exit link's attribute field 2 turns the road preference on in road mode 1.
  auto* attr = const_cast<uint16_t*>(PATH_Net_GetAttrRecord(&rig.f.net, e, toB));
  attr[3] = static_cast<uint16_t>((attr[3] & ~0x1800u) | 0x1000u);
  rig.setting.roadMode = 1;
  PATH_LayoutTrees(rig.area.data(), 1);
  PATH_SearchTree* t = rig.Tree();
  PATH_ResetTree(rig.area.data(), t, rig.startPos, rig.endPos, rig.c());
  ASSERT_EQ(rig.s.SetUp(t, rig.starts.List()), 0);
  EXPECT_EQ(r->exitMask, 1u << toB);
  EXPECT_NE(rig.c().roadPrefs & 0x0400, 0);
  // e seen from its exit b: a junction of class 1 or 2 is no open start, so the open-start bits are
  // set.
  const int junction = PATH_Net_ClassifyJunction(&rig.f.net, e, toB);
  const bool open = junction != 1 && junction != 2;
  EXPECT_EQ((rig.c().flags & 0x0040) != 0, !open);
  EXPECT_EQ((rig.c().flags & 0x10000) != 0, !open);
}

TEST(StartCostTest, DistanceSharePenaltiesAndLaterPasses) {
  SearchRig rig;
  rig.Build(kRing);
  const uint32_t e = rig.f.Ref("e"), toH = rig.f.SlotTo(e, "h");
  PATH_RouteHeader r{};
  r.distance = 40;
  r.cost = 777;
  PATH_NetLinkCost eval;
  eval.Init(&rig.f.net, &rig.c(), &rig.f.sections, &rig.setting, nullptr, &rig.transition);
  eval.Bind(e, &rig.params, 0);
  eval.PrepareLink(static_cast<int>(toH), static_cast<int>(PATH_Net_GetLinkFlag13(&rig.f.net, e, toH)));
  uint32_t a = 0;
  ASSERT_TRUE(eval.GetCachedCost(static_cast<int>(toH), &a));
  const uint32_t length = PATH_Net_GetLinkLength(&rig.f.net, e, toH);
  EXPECT_EQ(rig.policy.GetStartCost(r, e, toH), 40ull * a / length);
  EXPECT_EQ(rig.policy.GetStartCost(r, e, 0x200A), 40u) << "no exit slot: the distance";
  r.distance = 0;
  EXPECT_EQ(rig.policy.GetStartCost(r, e, toH), 0u);
  r.recordFlags = 0x0008;
  EXPECT_EQ(rig.policy.GetStartCost(r, e, toH), 6000u) << "the start penalty of road mode 0";
  r.recordFlags = 0x0040;
  EXPECT_EQ(rig.policy.GetStartCost(r, e, toH), 777u) << "not a plain start: the access route's cost";
  r.recordFlags = 0;
  rig.c().pass = 1;
  EXPECT_EQ(rig.policy.GetStartCost(r, e, toH), 777u);
  rig.c().pass = 0;
  rig.c().flags |= 0x0002;
  EXPECT_EQ(rig.policy.GetStartCost(r, e, toH), 777u);
}

}  // namespace

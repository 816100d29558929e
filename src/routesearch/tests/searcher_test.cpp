// The open ring of the network searcher and the entry state of a taken entry.
#include <algorithm>
#include <random>
#include <vector>

#include "net_fixture.h"
#include "routesearch/path_searcher.h"

namespace {

// Exercises a route search from its open list up to its failure codes, on maps drawn as text and
// on search trees laid out in one byte buffer. The map tests build the text into network blocks,
// bind them, and then call a searcher, a cost policy or a start-link collector that reaches the
// network through plain pointers. Expected values are either worked out from the drawing, where
// four columns at spacing 100 make a 400 m link, or forced by writing words into blocks, records
// and tree arrays. The section table, the node key bases and the level processor's cache outlive a
// test, so tests that depend on them set or clear them first.
class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area.assign(PATH_SEARCH_AREA_BYTES, 0);
    PATH_LayoutTrees(area.data(), 1);
    tree = PATH_Tree(area.data(), 0);
    conditions.oneSided = 1;
    searcher.area = area.data();
    searcher.conditions = &conditions;
    // The tree holds offsets, not pointers, so cost and ring are resolved against the start of the
    // buffer. They stay valid as long as area is not resized after this point.
    cost = PATH_AreaAt<uint32_t>(area.data(), tree->cost);
    ring = PATH_AreaAt<uint16_t>(area.data(), tree->ring);
  }
  // The cost has to be stored before the insertion, because InsertOpen is given just the entry and
  // finds its place by the value in the cost array.
  void Add(uint16_t entry, uint32_t c) {
    cost[entry] = c;
    ASSERT_EQ(searcher.InsertOpen(tree, entry), 0);
  }
  // Walks logical positions from the head and masks each with 2047, so position 2,048 reads slot
  // 0. This gives the order of taking whether or not the ring has wrapped.
  std::vector<uint16_t> Order() const {
    std::vector<uint16_t> out;
    for (uint32_t p = tree->ringHead; p < tree->ringHead + tree->openCount; ++p) out.push_back(ring[p & 2047]);
    return out;
  }
  std::vector<uint8_t> area;
  PATH_SearchTree* tree = nullptr;
  PATH_SearchConditions conditions;
  PATH_Searcher searcher;
  uint32_t* cost = nullptr;
  uint16_t* ring = nullptr;
};

TEST_F(RingTest, PositionsAndTies) {
  // FindOpenPosition returns a logical position counted from the head, not a ring slot; the slot
  // is head plus position, masked.
  EXPECT_EQ(searcher.FindOpenPosition(*tree, 5, true), 0u) << "empty: the head";
  Add(40, 10);
  EXPECT_EQ(searcher.FindOpenPosition(*tree, 10, true), 0u) << "an equal cost goes before";
  EXPECT_EQ(searcher.FindOpenPosition(*tree, 11, true), 1u) << "a higher one after";
  Add(41, 10);
  Add(42, 10);
  EXPECT_EQ(Order(), (std::vector<uint16_t>{42, 41, 40}));
  // Three equal costs: the halving meets position 1 first.
  Add(43, 10);
  // With positions 0 to 2 all at cost 10, the search hits the middle one and inserts before it,
  // giving position 1. Equal costs are therefore not strictly last in, first out, and callers
  // can't rely on their order.
  EXPECT_EQ(Order(), (std::vector<uint16_t>{42, 43, 41, 40}));
  Add(44, 5);
  Add(45, 20);
  EXPECT_EQ(Order().front(), 44);
  EXPECT_EQ(Order().back(), 45);
  // Moving to a lower cost; the same slot changes only the cost.
  int32_t slot = searcher.FindOpenSlot(*tree, 45);
  ASSERT_GE(slot, 0);
  // The other costs are 5 and 10, so 19 still leaves entry 45 last and no neighbour has to shift.
  // Cost 1 below is under them all and carries it to the front.
  EXPECT_EQ(searcher.MoveOpen(tree, 45, static_cast<uint32_t>(slot), 19), static_cast<uint32_t>(slot));
  EXPECT_EQ(cost[45], 19u);
  searcher.MoveOpen(tree, 45, static_cast<uint32_t>(slot), 1);
  EXPECT_EQ(Order().front(), 45);
  EXPECT_EQ(searcher.PopOpen(tree), 45);
  // Popping does two things: it marks the entry as settled in the flags array and takes it out of
  // the ring, so the slot lookup that follows finds nothing.
  EXPECT_NE(PATH_AreaAt<uint16_t>(area.data(), tree->flags)[45] & PATH_ENTRY_SETTLED, 0);
  EXPECT_EQ(searcher.FindOpenSlot(*tree, 45), -1);
}

TEST_F(RingTest, WrapsPastTheLastSlot) {
  // Starting two slots before the end makes five entries straddle the wrap: 100 and 101 lie in
  // slots 2046 and 2047, and 102 to 104 in slots 0 to 2.
  tree->ringHead = 2046;
  for (uint16_t e = 0; e < 5; ++e) Add(static_cast<uint16_t>(100 + e), 10u * (e + 1));  // 10..50 over slots 2046..2
  EXPECT_EQ(ring[0], 102);
  // Before the wrap point: the wrapped part moves, slot 2,047 goes to slot 0, the upper part moves.
  Add(200, 15);
  // Cost 15 belongs at position 1, which is slot 2047. Entry 101 leaves that slot for slot 0, and
  // 102 to 104 each go up by one; the head stays at 2046.
  EXPECT_EQ(Order(), (std::vector<uint16_t>{100, 200, 101, 102, 103, 104}));
  // Into the wrapped part.
  Add(201, 35);
  EXPECT_EQ(Order(), (std::vector<uint16_t>{100, 200, 101, 102, 201, 103, 104}));
  // A move across the wrap: from slot 3 to logical position 1 at slot 2,047.
  int32_t slot = searcher.FindOpenSlot(*tree, 103);
  // Entry 103 began in slot 1 and was pushed up once by each of the two insertions, hence slot 3.
  ASSERT_EQ(slot, 3);
  // Cost 12 falls between 100 (10) and 200 (15). The four entries in between, 200, 101, 102 and
  // 201, each move one slot towards the end, and 200 crosses from slot 2047 to slot 0.
  EXPECT_EQ(searcher.MoveOpen(tree, 103, 3, 12), 2047u);
  EXPECT_EQ(Order(), (std::vector<uint16_t>{100, 103, 200, 101, 102, 201, 104}));
  EXPECT_EQ(searcher.PopOpen(tree), 100);
  EXPECT_EQ(searcher.PopOpen(tree), 103);
  // The head is stored masked: 2046, then 2047, then 0 rather than 2048.
  EXPECT_EQ(tree->ringHead, 0u) << "popped at slot 2,047, the head goes on at 0";
}

// Runs random inserts, cost reductions and pops against an unsorted vector of cost and entry
// pairs, whose minimum is searched afresh at each pop. The fixed seed makes a failing step
// repeatable.
TEST_F(RingTest, AgreesWithASortedListAndAFullRingIsExhaustion) {
  std::mt19937 random(7);
  std::vector<std::pair<uint32_t, uint16_t>> reference;
  uint16_t next = 32;
  // Starting at slot 2000 lets the ring wrap once 48 entries have been put in or taken past it, so
  // the random steps cover both the wrapped and the unwrapped layout.
  tree->ringHead = 2000;
  for (int step = 0; step < 4000; ++step) {
    int op = static_cast<int>(random() % 10);
    // An empty reference forces an insertion; otherwise the modulo below would divide by zero and
    // the pop would run on an empty ring.
    if (op < 5 || reference.empty()) {
      uint16_t e = next++;
      // Just 50 different costs, 0 to 49, so ties are frequent.
      uint32_t c = random() % 50;
      Add(e, c);
      reference.push_back({c, e});
    } else if (op < 8) {
      size_t i = random() % reference.size();
      // A cost of 0 can't be lowered, and the modulo on the next line would divide by zero. The
      // step is dropped, including its periodic check.
      if (reference[i].first == 0) continue;
      uint32_t lower = random() % reference[i].first;
      int32_t slot = searcher.FindOpenSlot(*tree, reference[i].second);
      ASSERT_GE(slot, 0);
      searcher.MoveOpen(tree, reference[i].second, static_cast<uint32_t>(slot), lower);
      reference[i].first = lower;
    } else {
      uint16_t e = searcher.PopOpen(tree);
      auto it = std::min_element(reference.begin(), reference.end());
      // Compares costs, not entries: among equal costs the ring may give a different entry from
      // the one min_element finds.
      ASSERT_EQ(cost[e], it->first) << step;
      // Erases by entry number for the same reason, since the popped entry need not be the one
      // that the iterator points to.
      reference.erase(std::find_if(reference.begin(), reference.end(), [&](const auto& r) { return r.second == e; }));
    }
    if (step % 97 == 0) {
      std::vector<uint16_t> order = Order();
      // Checks that costs never fall from one position to the next. The loop starts at 1, so an
      // empty or one-entry ring passes.
      for (size_t k = 1; k < order.size(); ++k) ASSERT_LE(cost[order[k - 1]], cost[order[k]]) << step;
      ASSERT_EQ(order.size(), reference.size());
    }
  }
  // Fill the ring to its capacity: the next entry is refused as exhaustion.
  while (tree->openCount < 2048) Add(next++, 1);
  // Writes the cost directly, because Add asserts that the insertion succeeds and this one must be
  // refused.
  cost[next] = 1;
  // The same full ring is reported with different codes depending on oneSided. The second call
  // shows that the refusal depends on the condition at the time of the call, not on a stored
  // result.
  EXPECT_EQ(searcher.InsertOpen(tree, next), PATH_SEARCH_INCONSISTENT) << "one-sided";
  conditions.oneSided = 0;
  EXPECT_EQ(searcher.InsertOpen(tree, next), PATH_SEARCH_EXHAUSTED) << "bidirectional";
}

// A road link followed by a ferry link, so that one path arrives at b by road and then at c by
// ship.
const char* kLine = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
end
road general : a b
road ferry : b c
)";

// Fills by hand the arrays that a running search would have written. An entry number is the start
// of its node's block plus the link slot, and the entry state is worked back from that through the
// parent.
TEST(EntryStateTest, NetworkAndStartEntries) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kLine));
  ASSERT_EQ(f.Bind(), 0);
  std::vector<uint8_t> area(PATH_SEARCH_AREA_BYTES, 0);
  PATH_LayoutTrees(area.data(), 0);
  PATH_SearchTree* t = PATH_Tree(area.data(), 0);
  PATH_Coord origin;
  PATH_ResetTree(area.data(), t, origin, origin, f.conditions);
  uint16_t* parent = PATH_AreaAt<uint16_t>(area.data(), t->parent);
  uint16_t* farNode = PATH_AreaAt<uint16_t>(area.data(), t->farNode);
  uint16_t* keyMap = PATH_AreaAt<uint16_t>(area.data(), t->nodeKeyMap);
  uint32_t a = PATH_RefNode(f.Ref("a")), b = PATH_RefNode(f.Ref("b")), c = PATH_RefNode(f.Ref("c"));
  // Entry 5 started at a; a's block begins at 40; entry 40 is a's link to b.
  farNode[5] = static_cast<uint16_t>(a);
  keyMap[a] = 40;
  parent[40] = 5;
  farNode[40] = static_cast<uint16_t>(b);
  // Room for the list head and eight records, because start entry 5 is looked up as record 5.
  std::vector<uint8_t> starts(sizeof(PATH_RouteHead) + 8 * sizeof(PATH_RouteHeader), 0);
  auto* list = reinterpret_cast<PATH_EndRecordList*>(starts.data());
  list->head.routeCount = 8;
  PATH_Searcher s;
  s.area = area.data();
  s.conditions = &f.conditions;
  s.network = &f.net;
  s.endRecords[0] = list;
  PATH_SearchEntryState st;
  st.entry = 40;
  ASSERT_EQ(s.LoadEntryState(t, &st), 0);
  EXPECT_EQ(st.farNode, b);
  EXPECT_EQ(st.nodeKey, PATH_NodeKeyBase()[0] + b);
  // The arriving slot is numbered at the far node: entry 40 goes from a to b, so the slot is the
  // one at b that leads back to a.
  EXPECT_EQ(st.arrivingSlot, f.SlotTo(f.Ref("b"), "a"));
  EXPECT_EQ(f.conditions.flags & 0x80000u, 0u);
  // A start entry without a matching exit takes the record's arriving-slot word when it is valid.
  st.entry = 5;
  EXPECT_EQ(s.LoadEntryState(t, &st), PATH_NET_NOT_MATCHED);
  // With the word still 0 the load failed above. Once bit 0x8000 is set the word is taken over
  // whole, so the state holds the marker bit as well as the 90.
  const_cast<PATH_RouteHeader*>(list->Record(5))->arrivingSlot = 0x8000 | 90;
  ASSERT_EQ(s.LoadEntryState(t, &st), 0);
  EXPECT_EQ(st.arrivingSlot, 0x8000u | 90);
  // Arriving by the ferry with at most one open entry: the island bit of the search direction.
  parent[45] = 40;
  farNode[45] = static_cast<uint16_t>(c);
  uint32_t toC = f.SlotTo(f.Ref("b"), "c");
  // Places b's block so that entry 45 falls on its link to c: 45 minus the block start gives toC.
  // Without this the entry would be read as another link of b.
  keyMap[b] = static_cast<uint16_t>(45 - toC);
  st.entry = 45;
  ASSERT_EQ(s.LoadEntryState(t, &st), 0);
  EXPECT_EQ(st.arrivingSlot, f.SlotTo(f.Ref("c"), "b"));
  // The load changes the shared conditions as a side effect. The road arrival at b left this bit
  // clear, so it comes from the ferry link.
  EXPECT_NE(f.conditions.flags & 0x80000u, 0u);
}

}  // namespace

#include "routesearch/path_search_policy.h"

namespace {

// Calls SetLimits three times on one policy, so the later expectations also show that values from
// an earlier call are replaced; entry 9 of the percentages goes from 150 to 90.
TEST(SearchPolicyTest, LimitsAndCostFactorsByKind) {
  PATH_SearchPolicy p;
  PATH_SearchSetting s;
  p.setting = &s;
  p.SetLimits(1, 30000, 0);
  EXPECT_EQ(p.k2, 3u);
  EXPECT_EQ(p.k3, 620u);
  EXPECT_EQ(p.k4, 340u);
  EXPECT_EQ(p.k1, -15);
  EXPECT_EQ(p.kindClass, 3);
  EXPECT_EQ(p.percentages[3], 97u) << "halfway to 100";
  EXPECT_EQ(p.percentages[7], 105u);
  EXPECT_EQ(p.separate[0], 107u);
  EXPECT_EQ(p.turnValue, 100);
  p.SetLimits(2 | 0x2000, 10000, 1);
  EXPECT_EQ(p.pair1[0], 320);
  EXPECT_EQ(p.pair1[1], 0);
  EXPECT_EQ(p.k3, 0u);
  EXPECT_EQ(p.k4, 220u);
  EXPECT_EQ(p.k1, 600);
  EXPECT_EQ(p.percentages[3], 85u);
  EXPECT_EQ(p.percentages[9], 150u);
  EXPECT_EQ(p.percentages[10], 200u);
  EXPECT_EQ(p.separate[1], 200u);
  EXPECT_EQ(p.turnValue, 400);
  // The policy keeps a pointer to the setting, so the change takes effect at the next SetLimits
  // call without being handed over again.
  s.roadMode = 1;
  p.SetLimits(0, 60000, 0);
  EXPECT_EQ(p.k2, 25u);
  EXPECT_EQ(p.k3, 1900u);
  EXPECT_EQ(p.k4, 1150u);
  EXPECT_EQ(p.pair2[0], -55);
  EXPECT_EQ(p.pair3[1], -48);
  EXPECT_EQ(p.percentages[9], 90u);
  EXPECT_EQ(p.stepTables[0][1], -10);
  EXPECT_EQ(p.stepTables[0][5], -50);
  EXPECT_EQ(p.steps[3], 8u);

  PATH_SearchConditions c;
  p.conditions = &c;
  p.SetBranchLimit();
  EXPECT_EQ(p.branchLimit, 8);
  c.flags = PATH_COND_ROAD_TYPE_RULE;
  p.SetBranchLimit();
  EXPECT_EQ(p.branchLimit, 2);
  // Bit 0x20 outranks the road type rule: both are set now, and the limit is 12, not 2.
  c.flags |= 0x20;
  p.SetBranchLimit();
  EXPECT_EQ(p.branchLimit, 12);
}

// The ranges include both ends, so 100 with length 10 covers 100 to 110, eleven values. Against
// 102 with length 3, which covers 102 to 105, the overlap is 4.
TEST(SearchPolicyTest, RangeRelations) {
  // Swaps the 16-bit halves, because CompareRanges takes the identifiers with their halves
  // exchanged while the table is written in plain numbers.
  auto rot = [](uint32_t v) { return (v >> 16) | (v << 16); };
  struct Case {
    // Exchanging the two ranges turns code 0 into 1, 3 into 4, 7 into 8 and 9 into 10, so the code
    // tells which range starts first or holds the other. The overlap doesn't depend on the order.
    uint32_t a, la, b, lb, code, overlap;
  } cases[] = {{100, 10, 100, 10, 2, 11}, {100, 10, 100, 20, 6, 11}, {100, 10, 100, 5, 5, 6},
               {100, 10, 200, 5, 0, 0},   {100, 10, 105, 5, 3, 6},   {100, 10, 105, 10, 9, 6},
               {100, 10, 102, 3, 7, 4},   {200, 5, 100, 10, 1, 0},   {105, 5, 100, 10, 4, 6},
               {105, 10, 100, 10, 10, 6}, {102, 3, 100, 10, 8, 4}};
  for (const Case& k : cases) {
    // Starts at 99 so that the cases expecting 0 prove that the overlap is written for separate
    // ranges too.
    uint32_t overlap = 99;
    EXPECT_EQ(PATH_SearchPolicy::CompareRanges(rot(k.a), k.la, rot(k.b), k.lb, &overlap), k.code) << k.a << " " << k.b;
    EXPECT_EQ(overlap, k.overlap) << k.a << " " << k.b;
  }
}

const char* kJunction = R"(
origin 139.5 35.5
spacing 100
grid
  w---m---e
      |
      s
end
road national : w m
road national : m e
road general : m s
)";

// The third argument of GetJunctionCost is the slot arrived on, the second the slot to leave by.
// The test rewrites class, heading and length in the built block and drops the network's cache
// after such edits, so that no lookup is answered from before them.
TEST(SearchPolicyTest, JunctionCostsOfParallelRoadsAndRamps) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kJunction));
  ASSERT_EQ(f.Bind(), 0);
  uint32_t m = f.Ref("m"), toW = f.SlotTo(m, "w"), toE = f.SlotTo(m, "e"), toS = f.SlotTo(m, "s");
  auto attr = [&](uint32_t slot) { return const_cast<uint16_t*>(PATH_Net_GetAttrRecord(&f.net, m, slot)); };
  // The class occupies bits 4 to 6 of word 4; the other bits of the word are kept. Class 2 becomes
  // 0x20.
  auto setClass = [&](uint32_t slot, uint16_t cls) { attr(slot)[4] = static_cast<uint16_t>((attr(slot)[4] & ~0x70u) | (cls << 4)); };
  // The heading is the low nine bits of word 2, wide enough for 0 to 359 degrees.
  auto setDirection = [&](uint32_t slot, uint16_t degrees) {
    uint16_t* link = const_cast<uint16_t*>(PATH_Net_GetLinkEntry(&f.net, 0, m, slot));
    link[2] = static_cast<uint16_t>((link[2] & ~0x1FFu) | degrees);
  };
  setClass(toW, 2);
  setClass(toE, 2);
  PATH_SearchPolicy p;
  p.network = &f.net;
  std::vector<uint8_t> area(PATH_SEARCH_AREA_BYTES, 0);
  PATH_LayoutTrees(area.data(), 1);
  const PATH_SearchTree& tree = *PATH_Tree(area.data(), 0);
  // The link to w points west, at 270 degrees, so 250 is the last heading within 20 degrees on
  // this side and 249 just misses it.
  setDirection(toE, 250);
  f.net.ResetCache();
  EXPECT_EQ(p.GetJunctionCost(m, toE, toW, 0, 40, area.data(), tree), 8000u) << "headings 20 degrees apart";
  setDirection(toE, 249);
  f.net.ResetCache();
  EXPECT_EQ(p.GetJunctionCost(m, toE, toW, 0, 40, area.data(), tree), 0u) << "21 degrees apart";
  // The level comes from the shared section table, not from the block, and multiplies the base: 5
  // times 8,000 is 40,000. It is put back to 0 below so that the ramp cases work with the plain
  // base.
  PATH_SectionList::Table().entries[0].level = 2;
  setDirection(toE, 260);
  f.net.ResetCache();
  EXPECT_EQ(p.GetJunctionCost(m, toE, toW, 0, 40, area.data(), tree), 40000u) << "level 2 five times";
  PATH_SectionList::Table().entries[0].level = 0;

  // A ramp of 29 m arrived on from a start entry whose record gives the heading 255.
  setClass(toS, 4);
  attr(toS)[5] = 29;
  std::vector<uint8_t> starts(sizeof(PATH_RouteHead) + 4 * sizeof(PATH_RouteHeader), 0);
  auto* list = reinterpret_cast<PATH_EndRecordList*>(starts.data());
  list->head.routeCount = 4;
  const_cast<PATH_RouteHeader*>(list->Record(3))->arrivingSlot = 0x4000 | 255;
  p.endRecords[0] = list;
  // Makes start entry 3 the parent of entry 40, the entry passed to GetJunctionCost. That is how
  // the policy gets to record 3 and its heading word.
  PATH_AreaAt<uint16_t>(area.data(), tree.parent)[40] = 3;
  f.net.ResetCache();
  // At 29 m half of the base of 8,000 is charged; at 10 m, below the 15 m bound, all of it.
  EXPECT_EQ(p.GetJunctionCost(m, toE, toS, 0, 40, area.data(), tree), 4000u);
  attr(toS)[5] = 10;
  f.net.ResetCache();
  EXPECT_EQ(p.GetJunctionCost(m, toE, toS, 0, 40, area.data(), tree), 8000u) << "below 15 m the whole base";
}

TEST(SearchPolicyTest, PathShareScore) {
  std::vector<uint8_t> area(PATH_SEARCH_AREA_BYTES, 0);
  PATH_LayoutTrees(area.data(), 1);
  const PATH_SearchTree& t = *PATH_Tree(area.data(), 0);
  uint16_t* parent = PATH_AreaAt<uint16_t>(area.data(), t.parent);
  uint16_t* flags = PATH_AreaAt<uint16_t>(area.data(), t.flags);
  uint16_t* farNode = PATH_AreaAt<uint16_t>(area.data(), t.farNode);
  uint32_t* distance = PATH_AreaAt<uint32_t>(area.data(), t.distance);
  uint8_t* labels = PATH_AreaAt<uint8_t>(area.data(), t.labels);
  // The bases are shared and may still hold another map's values. With zeroes the node key equals
  // the node number, so far node 7 is looked up at label 7.
  for (int i = 0; i < PATH_NODE_KEY_BASES; ++i) PATH_NodeKeyBase()[i] = 0;
  parent[50] = 45;
  parent[45] = 3;
  // Distances run from the start, so entry 50's own link accounts for 600 of the 1,000 and its
  // parent for the other 400.
  distance[50] = 1000;
  distance[45] = 400;
  farNode[45] = 7;
  PATH_SearchPolicy p;
  bool flag = true;
  EXPECT_EQ(p.GetPathShareScore(area.data(), t, 50, &flag), 100) << "back to a start entry off every path";
  EXPECT_FALSE(flag);
  flags[45] = 0x20;
  // Entry 45 now counts as lying on a path, so its 400 no longer adds to the score: 600 of 1,000
  // gives 60.
  EXPECT_EQ(p.GetPathShareScore(area.data(), t, 50, &flag), 60);
  flags[50] = 0x10 | 0x800;
  labels[7] = 0x40;
  EXPECT_EQ(p.GetPathShareScore(area.data(), t, 50, &flag), -60) << "along level links to a candidate node";
  EXPECT_TRUE(flag);
  // The parent is now farther from the start than its child, which would give a negative length;
  // the score is 0 instead.
  distance[45] = 2000;
  EXPECT_EQ(p.GetPathShareScore(area.data(), t, 50, &flag), 0);
  // A total distance of 0 can't serve as a divisor and gives the full 100.
  distance[50] = 0;
  EXPECT_EQ(p.GetPathShareScore(area.data(), t, 50, &flag), 100);
}

}  // namespace

#include "routesearch/path_level_proc.h"
#include "routesearch/path_start_links.h"

namespace {

// Both limits are worked out on each call from the setting, the reroute state and the conditions,
// so changing a field between calls is enough to get a new value.
TEST(StartLinkTest, Limits) {
  PATH_StartLinkCollector c;
  PATH_SearchSetting s;
  PATH_RerouteState r;
  PATH_SearchConditions cond;
  c.setting = &s;
  c.reroute = &r;
  c.conditions = &cond;
  EXPECT_EQ(c.GetSecondLimit(), 0u);
  s.roadMode = 1;
  r.count = 3;
  EXPECT_EQ(c.GetSecondLimit(), 15000u);
  r.count = 1;
  EXPECT_EQ(c.GetSecondLimit(), 500u);
  s.startRoadValue = 3600;
  cond.stage = 2;
  EXPECT_EQ(c.GetFirstLimit(), 1130u);
  cond.stage = 1;
  EXPECT_EQ(c.GetFirstLimit(), 1030u);
  s.extraCondition = 1;
  EXPECT_EQ(c.GetFirstLimit(), 1300u);
  c.walks[0].firstLimit = 1000;
  // The share is the part of walk 0's first limit still left, in percent: (1000 - 250) / 1000 is
  // 75. It isn't held at zero, so 1,500 gives -50.
  EXPECT_EQ(c.GetRemainingShare(250), 75);
  EXPECT_EQ(c.GetRemainingShare(1500), -50);
}

// Six nodes on a straight road with links of 400 m each; the distances in the walk tests are
// multiples of that.
const char* kStraight = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---d---e---f
end
road national : a b c d e f
)";

// Prepares a collector whose marks can be read back link by link. The order matters: the map is
// built and bound, the level processor loads level 0 into its static area, and only then are the
// section flags cleared and the collector connected.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is shared between tests and could still answer for the previous map.
    PATH_LevelProc_ClearCache();
    ASSERT_TRUE(f.Build(kStraight));
    ASSERT_EQ(f.Bind(), 0);
    f.conditions.pairCount = 1;
    step.network = &f.net;
    area.assign(261556, 0);
    proc.AttachStaticArea(area.data(), static_cast<uint32_t>(area.size()));
    proc.Init(&step);
    ASSERT_EQ(proc.Process(0), 0);
    flagBytes.assign(PATH_SECTION_FLAG_BYTES, 0);
    // This call also hands the buffer to the level processor, which is how the collector's marks
    // end up in flagBytes. The vector must keep its storage from here on, so the tests refill it
    // in place.
    proc.ClearSectionFlags(flagBytes.data());
    c.conditions = &f.conditions;
    c.sections = &f.sections;
    c.network = &f.net;
    c.levelProc = &proc;
  }
  // Marks are stored one byte per link number, and a link is looked up from the node and slot it
  // leaves by. Bit 0x04 stands for the first limit and bit 0x08 for the second.
  uint8_t MarkOf(const char* from, const char* to) {
    uint32_t r = f.Ref(from);
    return flagBytes[PATH_Net_GetLinkNo15(&f.net, r, f.SlotTo(r, to))];
  }
  NetFixture f;
  PATH_SearchStep step;
  PATH_LevelProc proc;
  std::vector<uint8_t> area, flagBytes;
  PATH_StartLinkCollector c;
};

TEST_F(WalkTest, TheRoadAheadIsMarkedUpToBothLimits) {
  uint32_t b = f.Ref("b");
  // The slot names the link behind the start: the walk begins at b with its back to a and goes on
  // towards c.
  c.walks[0] = {static_cast<uint16_t>(PATH_RefNode(b)), static_cast<uint16_t>(f.SlotTo(b, "a")), 0, 1000, 0};
  ASSERT_EQ(c.Walk(0, 0), 0);
  EXPECT_EQ(MarkOf("a", "b"), 0x04) << "the start's own link, stored against the walk";
  EXPECT_EQ(MarkOf("b", "c"), 0x04);
  EXPECT_EQ(MarkOf("c", "d"), 0x04);
  // A link is judged by the distance walked up to its near end. At d that is 800, under the limit
  // of 1,000; at e it is 1,200.
  EXPECT_EQ(MarkOf("d", "e"), 0x04) << "800 m walked, within the first limit";
  EXPECT_EQ(MarkOf("e", "f"), 0) << "1,200 m: beyond it, and no second limit";
  std::fill(flagBytes.begin(), flagBytes.end(), 0);
  c.walks[0].secondLimit = 2000;
  ASSERT_EQ(c.Walk(0, 0), 0);
  // Below both limits the two bits are set together, 0x04 and 0x08; past 1,000 just the second
  // remains.
  EXPECT_EQ(MarkOf("b", "c"), 0x0C);
  EXPECT_EQ(MarkOf("e", "f"), 0x08);
  // With bit 0x0004 of the conditions the collector leaves everything alone.
  std::fill(flagBytes.begin(), flagBytes.end(), 0);
  f.conditions.flags = 0x4;
  PATH_StartLinkInput input;
  // The null list shows that the collector returns before it reads any record.
  EXPECT_EQ(c.Collect(nullptr, input), 0);
  EXPECT_EQ(MarkOf("b", "c"), 0);
}

TEST_F(WalkTest, CollectStartsAtTheFirstPlainStartRecord) {
  uint32_t b = f.Ref("b");
  std::vector<uint8_t> starts(sizeof(PATH_RouteHead) + 2 * sizeof(PATH_RouteHeader), 0);
  auto* list = reinterpret_cast<PATH_EndRecordList*>(starts.data());
  list->head.routeCount = 2;
  auto* skipped = const_cast<PATH_RouteHeader*>(list->Record(0));
  skipped->recordFlags = 0x0040;  // not a plain start
  auto* first = const_cast<PATH_RouteHeader*>(list->Record(1));
  first->nodeNo = static_cast<uint16_t>(PATH_RefNode(b));
  // The record gives its exit as a bit mask, not a slot number; the single bit set here leads to
  // the walk's slot towards a.
  first->exitMask = static_cast<uint16_t>(1u << f.SlotTo(b, "a"));
  PATH_SearchSetting setting;
  setting.startRoadValue = 3600;
  c.setting = &setting;
  f.conditions.stage = 2;
  f.conditions.stageLimit = 2;
  PATH_StartLinkInput input;
  ASSERT_EQ(c.Collect(list, input), 0);
  EXPECT_EQ(c.walks[0].record, 1);
  EXPECT_EQ(c.walks[0].firstLimit, 1130);
  EXPECT_EQ(MarkOf("d", "e"), 0x04) << "800 m walked";
  EXPECT_EQ(MarkOf("e", "f"), 0) << "1,200 m: beyond the first limit";
  // A start record whose section is not searched: nothing to walk, nothing marked.
  std::fill(flagBytes.begin(), flagBytes.end(), 0);
  // No section with block number 9 is bound, so the record can't be placed. In the first pass that
  // is no error.
  first->blockNo = 9;
  ASSERT_EQ(c.Collect(list, input), 0);
  EXPECT_EQ(MarkOf("b", "c"), 0);
  f.conditions.pass = 1;
  EXPECT_EQ(c.Collect(list, input), 0) << "a later pass walks from the first record's section";
  // In a later pass record 0 counts even though its flags kept it from being chosen as the start,
  // and its unbound section is reported.
  skipped->blockNo = 9;
  EXPECT_EQ(c.Collect(list, input), 0x2000) << "which must be searched";
}

TEST_F(WalkTest, LeavingTheMarkedRoadCostsTheThroughTurn) {
  uint32_t b = f.Ref("b");
  c.walks[0] = {static_cast<uint16_t>(PATH_RefNode(b)), static_cast<uint16_t>(f.SlotTo(b, "a")), 0, 1000, 0};
  // The walk has to run first: the through-turn cost depends on the marks it leaves and on the
  // first limit kept in walk 0.
  ASSERT_EQ(c.Walk(0, 0), 0);
  PATH_SearchPolicy p;
  p.network = &f.net;
  p.levelProc = &proc;
  p.startLinks = &c;
  uint32_t cNode = f.Ref("c"), fromB = f.SlotTo(cNode, "b"), toD = f.SlotTo(cNode, "d");
  EXPECT_EQ(p.GetThroughTurnCost(cNode, toD, fromB, 0, 400), 0u) << "staying on the road";
  // A U-turn back to b leaves the road ahead: share (1000 - 400) / 1000 = 60 %, (30 + 50) % of 1,400.
  EXPECT_EQ(p.GetThroughTurnCost(cNode, fromB, fromB, 0, 400), 1120u);
  EXPECT_EQ(p.GetThroughTurnCost(cNode, fromB, 9, 0, 400), 0u) << "no valid arriving slot";
}

// Builds a closed ring and turns each corner into a straight continuation, so that neither a
// junction nor a dead end can stop the walk.
TEST_F(WalkTest, AnEndlessStraightRingStopsAfter10000Links) {
  PATH_LevelProc_ClearCache();
  ASSERT_TRUE(f.Build(R"(
origin 139.5 35.5
spacing 100
grid
  a---b
  |   |
  d---c
end
road general : a b c d a
)"));
  ASSERT_EQ(f.Bind(), 0);
  // The fixture has already processed the straight road. Its slots must be dropped before level 0
  // is loaded again for the new map.
  proc.ResetSlots();
  ASSERT_EQ(proc.Process(0), 0);
  proc.ClearSectionFlags(flagBytes.data());
  // Every corner continues "straight" onto the ring's next side.
  for (const char* n : {"a", "b", "c", "d"}) {
    uint32_t r = f.Ref(n);
    for (uint32_t k = 0; k < 2; ++k) {
      uint16_t* link = const_cast<uint16_t*>(PATH_Net_GetLinkEntry(&f.net, 0, r, k));
      // Bits 9 to 12 of word 2 name the slot on which the road continues. Each corner has two
      // links, so k ^ 1 is the other one.
      link[2] = static_cast<uint16_t>((link[2] & ~(15u << 9)) | ((k ^ 1) << 9));
    }
  }
  f.net.ResetCache();
  uint32_t a = f.Ref("a");
  // The second limit is the largest 32-bit value, so distance can't end the walk and the step cap
  // has to.
  c.walks[0] = {static_cast<uint16_t>(PATH_RefNode(a)), 0, 0, 60000, 0xFFFFFFFF};
  ASSERT_EQ(c.Walk(0, 0), 0);
  EXPECT_EQ(c.steps, PATH_WALK_MAX_STEPS);
}

}  // namespace

namespace {

// The limits are recomputed from the conditions on each call. The call also refreshes the branch
// limit of the attached policy, which therefore must be connected first.
TEST(LevelChangeTest, LimitsOfBothSearchKinds) {
  PATH_SearchConditions c;
  PATH_SearchPolicy policy;
  policy.conditions = &c;
  PATH_Searcher s;
  s.conditions = &c;
  s.policy = &policy;
  c.oneSided = 1;
  s.SetLevelChangeLimits();
  EXPECT_EQ(s.factors[0][0], 2u);
  EXPECT_EQ(s.factors[1][0], 3u);
  EXPECT_EQ(s.classLimit1, 16u);
  EXPECT_EQ(policy.branchLimit, 8);
  c.routeCondition = 2;
  s.SetLevelChangeLimits();
  EXPECT_EQ(s.factors[0][0], 1u);
  EXPECT_EQ(s.factors[1][0], 2u);
  EXPECT_EQ(s.classLimit2, 4u);
  c.oneSided = 0;
  c.pairCount = 2;
  c.routeCondition = 0;
  c.flags = PATH_COND_TWINS;
  s.SetLevelChangeLimits();
  EXPECT_EQ(s.upperSwitch, 1u);
  EXPECT_EQ(s.limitA[1], 75u);
  EXPECT_EQ(s.limitB[1], 60u);
  EXPECT_EQ(s.limitC[1], 20u);
  EXPECT_EQ(s.entryLimit, 1000u);
  c.flags |= 0x80;
  c.routeCondition = 1;
  s.SetLevelChangeLimits();
  EXPECT_EQ(s.limitC[1], 120u);
  EXPECT_EQ(s.entryLimit, 3000u);
}

// Each case sets up the candidate table and asks about node c. Result 0 stays on the level, 1
// changes it and 3 skips the pass. Counters and masks are kept per octant, here the one in which c
// lies.
TEST(LevelChangeTest, DecisionsOfTheOneSidedAndTheBidirectionalSearch) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kStraight));
  ASSERT_EQ(f.Bind(true), 0);
  std::vector<uint8_t> area(PATH_SEARCH_AREA_BYTES, 0);
  PATH_LayoutTrees(area.data(), 1);
  PATH_SearchTree* t = PATH_Tree(area.data(), 0);
  PATH_Coord origin;
  PATH_ResetTree(area.data(), t, origin, origin, f.conditions);
  PATH_Coord start, end;
  PATH_Searcher s;
  s.area = area.data();
  s.conditions = &f.conditions;
  s.network = &f.net;
  s.sections = &f.sections;
  s.startPos = &start;
  s.endPos = &end;
  s.SetLevelChangeLimits();
  auto* table = reinterpret_cast<PATH_SearchCandidateTable*>(area.data() + t->candidates);
  const uint32_t r = f.Ref("c");
  std::vector<uint8_t> labels;
  PATH_TreeArrays view = PATH_TreeView(area.data(), *t, nullptr);
  const uint32_t c = PATH_Net_GetOctant(&f.net, view, r);
  PATH_SearchEntryState st;
  // DecideLevelChange records a taken class in the table, and a taken class gives 1 from then on.
  // Without clearing, the later cases would just repeat that answer.
  auto reset = [&]() { std::memset(table, 0, sizeof *table); };
  reset();
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 0) << "no candidates of the class yet";
  table->blocks[0].counters[c] = 8;
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 1) << "a full class, far from the start";
  EXPECT_NE(table->blocks[0].takenMask & (1u << c), 0);
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 1) << "a class once taken";
  reset();
  table->blocks[0].counters[c] = 2;
  int32_t pos[2];
  PATH_Net_GetNodePosition(&f.net, r, pos);
  // Putting the start on the node itself makes the distance zero, which overrules the two
  // candidates in the class; moving it back to the origin lets them count.
  start = {pos[0], pos[1]};
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 0) << "too near the start";
  start = {0, 0};
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 1);
  reset();
  table->candidateCount = 32;
  table->blocks[0].openMask = static_cast<uint16_t>(1u << c);
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 0) << "32 candidates and the class is free";
  // The table isn't cleared here: the 32 candidates stay, so the free bit and the class counter
  // alone turn the answer from 0 to 1.
  table->blocks[0].openMask = 0;
  table->blocks[0].counters[c] = 2;
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 1) << "not free and two in the class";

  // Bidirectional: nothing on the highest level of the pass; many meetings skip the pass.
  f.conditions.oneSided = 0;
  f.conditions.pairCount = 1;
  reset();
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 0);
  f.conditions.pairCount = 2;
  table->candidateCount = 25;
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 3);
  uint8_t switchS = 1;
  s.switchS = &switchS;
  // Five meetings are enough with the switch on; the case before used 25 without it.
  table->candidateCount = 5;
  EXPECT_EQ(s.DecideLevelChange(t, r, st, 0), 3) << "switch S lowers the meeting limit";
}

}  // namespace

namespace {

// Sets rejection counters of side 1 directly and checks which one decides the code. When several
// are set the order of the tests matters: an unresolved level change wins over a forbidden turn
// counted more often.
TEST(FailureCodeTest, FromTheRejectionCounters) {
  std::vector<uint8_t> area(PATH_SEARCH_AREA_BYTES, 0);
  PATH_LayoutTrees(area.data(), 0);
  PATH_SearchTree* tree1 = PATH_Tree(area.data(), 1);
  PATH_SearchConditions c;
  PATH_SearchStep step;
  PATH_Searcher s;
  s.conditions = &c;
  s.step = &step;
  // A list with a single record, because the answer for U-turns alone depends on the number of
  // records.
  std::vector<uint8_t> one(sizeof(PATH_RouteHead) + sizeof(PATH_RouteHeader), 0);
  reinterpret_cast<PATH_EndRecordList*>(one.data())->head.routeCount = 1;
  s.endRecords[1] = reinterpret_cast<PATH_EndRecordList*>(one.data());
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint16_t>> counts;
    uint32_t entries;
    int code;
  } cases[] = {
      {"nothing counted", {}, 40, 0x2101},
      {"an unresolved level change", {{7, 1}, {0, 3}}, 40, 0x2012},
      {"open-entry updates", {{5, 1}}, 40, 0x2010},
      {"open-entry updates past 1,000 entries", {{5, 1}}, 1001, 0x2012},
      {"a conditional regulation", {{1, 2}, {0, 1}}, 40, 0x2103},
      {"U-turns alone, one record", {{2, 4}}, 40, 0x2100},
      {"U-turns and a closed link", {{2, 4}, {8, 1}}, 40, 0x2011},
      // A forbidden turn among U-turns skips the U-turn step: the general code.
      {"a forbidden turn among U-turns", {{2, 4}, {0, 1}}, 40, 0x2100},
      {"a one-way refusal", {{3, 1}}, 40, 0x2100},
  };
  for (const Case& k : cases) {
    s.ResetCounters();
    for (auto [i, n] : k.counts) s.counters[1][i] = n;
    tree1->entriesInUse = k.entries;
    // GetFailureCode writes both step flags, so they are put back before each case.
    step.planningFlag = 0;
    step.destinationFlag = 1;
    EXPECT_EQ(s.GetFailureCode(*tree1), k.code) << k.what;
  }
  // The end side sets the planning flag; the destination flag goes unless the first pass ran small.
  s.ResetCounters();
  s.counters[1][3] = 1;
  tree1->entriesInUse = 40;
  step.destinationFlag = 1;
  EXPECT_EQ(s.GetFailureCode(*tree1), 0x2100);
  EXPECT_EQ(step.planningFlag, 1);
  EXPECT_EQ(step.destinationFlag, 1);
  // The destination flag survived 40 entries and is cleared at 51, so the bound for a small first
  // pass lies between them.
  tree1->entriesInUse = 51;
  EXPECT_EQ(s.GetFailureCode(*tree1), 0x2100);
  EXPECT_EQ(step.destinationFlag, 0);
  // From here each check adds to the state left by the one before, and each new condition
  // overrides the previous code; the steps can't be reordered.
  const_cast<PATH_RouteHeader*>(s.endRecords[1]->Record(0))->recordFlags = 0x80;
  s.counters[1][3] = 0;
  s.counters[1][2] = 2;
  EXPECT_EQ(s.GetFailureCode(*tree1), 0x2102);
  c.flags = 0x2;
  EXPECT_EQ(s.GetFailureCode(*tree1), 0x2010);
  s.startState[1] = 1;
  EXPECT_EQ(s.GetFailureCode(*tree1), 0x2012) << "a single record at a level node, both sides";
  c.oneSided = 1;
  c.reverse = 1;
  EXPECT_EQ(s.GetFailureCode(*tree1), 0x2020);

  c.flags = PATH_COND_TWINS;
  s.detours[0][3].cost = 9;
  // Setting the threshold halves the given 10,000 under this flag and also wipes detour costs left
  // from earlier, such as the 9 stored above.
  s.SetDetourThreshold(10000);
  EXPECT_EQ(s.detourThreshold, 5000u);
  EXPECT_EQ(s.detours[0][3].cost, 0u);
}

}  // namespace

namespace {
// Writes a table entry into the block's directory before binding, then changes one condition at a
// time. The mask and the table are set anew on each call, so a table found earlier doesn't linger.
TEST(LinkRestrictionTest, TheTableOfTheLastSectionUnderAPresetCondition) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kStraight));
  uint16_t* dir = f.blocks[0]->words.data() + 4 + 3 * 12;
  dir[0] = 0;
  dir[1] = 49;
  dir[2] = 4;
  ASSERT_EQ(f.Bind(), 0);
  PATH_SearchStep step;
  PATH_CostParam params;
  step.ends.costParam = &params;
  PATH_Searcher s;
  s.conditions = &f.conditions;
  s.ends = &step.ends;
  s.setting = &step.setting;
  s.sections = &f.sections;
  s.SetLinkRestriction();
  ASSERT_FALSE(s.linkRestriction.Empty());
  // The offset 49 counts 16-bit words from the start of the block, and the table's base lies 8
  // words after it.
  EXPECT_EQ(s.linkRestriction.Base(), reinterpret_cast<const uint8_t*>(f.blocks[0]->words.data() + 49 + 8));
  EXPECT_EQ(s.linkRestrictionMask, 0x7);
  f.conditions.routeCondition = 0x2000;
  s.SetLinkRestriction();
  // The same three bits, moved up by four: 0x7 becomes 0x70 under this route condition.
  EXPECT_EQ(s.linkRestrictionMask, 0x70);
  params.presetFlag = 0;
  s.SetLinkRestriction();
  EXPECT_TRUE(s.linkRestriction.Empty()) << "a preset level or offset keeps no table";
  // Puts the flag back so that the empty table in the next check is due to the switch alone.
  params.presetFlag = 1;
  step.setting.switchR = 1;
  s.SetLinkRestriction();
  EXPECT_TRUE(s.linkRestriction.Empty());
}
}  // namespace

namespace {
// b's turn from a onto d is banned; the other turns are free.
const char* kBan = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
      |
      d
end
road national : a b c
road general : b d
noturn a b d
)";

// TestTurnRegulation returns 0 for a free turn, 1 for a conditional one in force and 2 for a ban.
// The slots are those arrived on and left by.
TEST(TurnRegulationTest, BansAndConditionalCodes) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kBan));
  ASSERT_EQ(f.Bind(), 0);
  PATH_Searcher s;
  s.network = &f.net;
  s.conditions = &f.conditions;
  s.flagMap = &f.flagMap;
  uint32_t b = f.Ref("b"), toA = f.SlotTo(b, "a"), toC = f.SlotTo(b, "c"), toD = f.SlotTo(b, "d");
  EXPECT_EQ(s.TestTurnRegulation(b, toA, toD, 0), 2) << "the banned turn";
  EXPECT_EQ(s.TestTurnRegulation(b, toA, toC, 0), 0) << "straight on";
  // With the last argument set the two slots change roles, as a search from the destination meets
  // the turn in reverse: d to a is tested as a to d.
  EXPECT_EQ(s.TestTurnRegulation(b, toD, toA, 1), 2) << "the same turn seen backwards";
  EXPECT_EQ(s.TestTurnRegulation(b, toD, toA, 0), 0) << "the opposite turn";
  // A conditional code counts while its flag is set and the request has a departure time.
  uint16_t* list = const_cast<uint16_t*>(PATH_Net_GetNodeListsStart(&f.net, b));
  // A record is two bytes, the code first and the slots second. Copying through a byte array keeps
  // that order whatever the byte order of the words.
  uint8_t bytes[2];
  std::memcpy(bytes, list, 2);
  bytes[0] = 0x80 | 41;
  std::memcpy(list, bytes, 2);
  EXPECT_EQ(s.TestTurnRegulation(b, toA, toD, 0), 0);
  f.flagMap.Set(0, 41, true);
  EXPECT_EQ(s.TestTurnRegulation(b, toA, toD, 0), 1);
  f.conditions.flags |= PATH_COND_NO_TIME;
  EXPECT_EQ(s.TestTurnRegulation(b, toA, toD, 0), 0);
  f.conditions.flags = 0;
  bytes[0] = 0x80 | 124;
  std::memcpy(list, bytes, 2);
  EXPECT_EQ(s.TestTurnRegulation(b, toA, toD, 0), 0) << "code 124 frees the turn";
  // A record of the new slot alone (bit 7 clear), matching any arriving slot.
  bytes[0] = 123;
  // The low four bits hold the slot to leave by; 15 in the high four matches whatever slot was
  // arrived on.
  bytes[1] = static_cast<uint8_t>(toD | (15 << 4));
  std::memcpy(list, bytes, 2);
  EXPECT_EQ(s.TestTurnRegulation(b, toC, toD, 0), 2);
  EXPECT_EQ(s.TestTurnRegulation(b, toD, toC, 0), 0);
}
}  // namespace

namespace {
// The road a-b-c-f-g with a side road b-d: two overlapping blocks around c, and the main road on the
// level above.
const char* kAhead = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---f---g
      |
      d
end
road national : a b c f g
road general : b d
)";

// Binds several overlapping or stacked blocks as separate sections and connects the collector to
// them, including the label table needed to go from one block to another. The layouts come from
// the test, so Build is called there and not in a common setup.
struct AheadFixture {
  void Build(std::vector<KWW_NetBlockLayout> layouts) {
    PATH_LevelProc_ClearCache();
    ASSERT_TRUE(f.Build(kAhead, layouts));
    PATH_SectionList::Clear();
    // Blocks are appended in layout order, so the index given to Ref is the position in that list.
    for (auto& b : f.blocks) f.sections.Append(b->data, 0);
    ASSERT_EQ(f.BindAppended(&labels), 0);
    f.conditions.pairCount = 2;
    step.network = &f.net;
    area.assign(261556, 0);
    proc.AttachStaticArea(area.data(), static_cast<uint32_t>(area.size()));
    proc.Init(&step);
    ASSERT_EQ(proc.Process(0), 0);
    flagBytes.assign(PATH_SECTION_FLAG_BYTES, 0);
    proc.ClearSectionFlags(flagBytes.data());
    c.conditions = &f.conditions;
    c.sections = &f.sections;
    c.network = &f.net;
    c.levelProc = &proc;
    c.labels = &labels;
  }
  NetFixture f;
  PATH_LinkLabelTable labels;
  PATH_SearchStep step;
  PATH_LevelProc proc;
  std::vector<uint8_t> area, flagBytes;
  PATH_StartLinkCollector c;
};

TEST(StartWalkTest, ContinuedOnTheLevelAbove) {
  AheadFixture x;
  KWW_NetBlockLayout low, high;
  high.level = 1;
  high.blockNo = 1;
  // Leaves out the side road b-d above, so slots at the upper b can differ from those below and
  // have to be looked up again there.
  high.roads = [](const MapRoad& r) { return r.kind == MapRoadKind::National; };
  x.Build({low, high});
  uint32_t b = x.f.Ref("b");
  x.c.walks[0] = {static_cast<uint16_t>(PATH_RefNode(b)), static_cast<uint16_t>(x.f.SlotTo(b, "a")), 0, 1000, 3000};
  ASSERT_EQ(x.c.Walk(0, 0), 0);
  uint32_t bUp = x.f.Ref("b", 1);
  EXPECT_EQ(x.c.walks[1].node, PATH_RefNode(bUp));
  EXPECT_EQ(x.c.walks[1].slot, x.f.SlotTo(bUp, "a"));
  EXPECT_EQ(x.c.walks[1].firstLimit, 1000) << "nothing walked yet when the road met the level above";
  EXPECT_EQ(x.c.walks[1].secondLimit, 3000u);
}

TEST(StartWalkTest, ContinuedOnThePairedSectionAndStoppedAtALevelNode) {
  AheadFixture x;
  KWW_NetBlockLayout west, east;
  NetFixture::SplitAt(kAhead, "c", &west, &east);
  east.blockNo = 1;
  x.Build({west, east});
  PATH_SectionTable& t = PATH_SectionList::Table();
  t.entries[0].marker = 0x8001;
  t.entries[1].marker = 0x8002;
  // Runs after the markers are in place; the walk below then finds the west block's c again in the
  // east block.
  ASSERT_EQ(x.labels.Build(x.f.hash.data()), 0);
  uint32_t b = x.f.Ref("b", 0);
  x.c.walks[0] = {static_cast<uint16_t>(PATH_RefNode(b)), static_cast<uint16_t>(x.f.SlotTo(b, "a")), 0, 5000, 0};
  ASSERT_EQ(x.c.Walk(0, 0), 0);
  uint32_t cEast = x.f.Ref("c", 1);
  EXPECT_EQ(x.c.walks[3].node, PATH_RefNode(cEast)) << "the walk goes on in the paired section from c";
  // 15 stays if no link qualifies. The loop looks for the link at the east c that belongs to the
  // other block, which is b-c.
  uint32_t towardsWest = 15;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(&x.f.net, cEast); ++k)
    if (!PATH_Net_IsLinkInSection(&x.f.net, cEast, k)) towardsWest = k;
  EXPECT_EQ(x.c.walks[3].slot, towardsWest) << "the slot of b-c at the paired c";
  // The paired walk gets what is left after the 400 m from b to c.
  EXPECT_EQ(x.c.walks[3].firstLimit, 5000 - 400);
  EXPECT_EQ(x.c.steps, 1u) << "c holds a link into the other block: a level node, where the walk stops";
}

TEST(StartWalkTest, PointOnTheStartLinksContinuation) {
  NetFixture f;
  ASSERT_TRUE(f.Build(kStraight));
  ASSERT_EQ(f.Bind(), 0);
  PATH_StartLinkCollector c;
  c.network = &f.net;
  // From c back along c-b: the continuation at b is a-b, identifiers 64 to 65.
  uint32_t cNode = f.Ref("c");
  c.walks[0] = {static_cast<uint16_t>(PATH_RefNode(cNode)), static_cast<uint16_t>(f.SlotTo(cNode, "b")), 0, 1000, 0};
  PATH_StartLinkInput input;
  input.distance = 50;
  struct Case {
    uint16_t low, offset;
    uint32_t distance;
    bool on;
  } cases[] = {{64, 1, 50, true}, {63, 1, 50, false}, {65, 3, 50, false}, {64, 1, 19, false}};
  // The point's identifiers must fit the continuation's 64 to 65: 63 to 64 and 65 to 68 each share
  // just one value with it and fail. A matching range still fails when the distance is 19 instead
  // of 50.
  for (const Case& k : cases) {
    input.link[0] = 0;
    input.link[1] = k.low;
    input.offset = k.offset;
    input.distance = k.distance;
    EXPECT_EQ(c.IsPointOnContinuation(PATH_RefNode(cNode), 0, 0, input), k.on) << k.low << "+" << k.offset;
  }
  input.link[0] = input.link[1] = 0xFFFF;
  input.distance = 50;
  EXPECT_FALSE(c.IsPointOnContinuation(PATH_RefNode(cNode), 0, 0, input));
  // From b back along b-a: a is a dead end, there is no continuation, so the point counts as on it.
  uint32_t b = f.Ref("b");
  c.walks[0].node = static_cast<uint16_t>(PATH_RefNode(b));
  c.walks[0].slot = static_cast<uint16_t>(f.SlotTo(b, "a"));
  // The input still holds the identifier that was refused at c, so the answer comes from the
  // missing continuation and not from a match.
  EXPECT_TRUE(c.IsPointOnContinuation(PATH_RefNode(b), 0, 0, input));
}
}  // namespace

// Route choice between the meetings of a bidirectional search: scores, the candidate list, the
// difference of a meeting's path from a taken route, and variant meetings through the detours.
#include <cstring>

#include "mapdata/kwi_packed.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_route_choice.h"
#include "two_tree_rig.h"

namespace {

// Checks route choice in layers, from hand-filled tables up to a full search. Scores drives the
// scoring and list order without any trees; DetourRig grows two real trees that meet on e-f, so
// that extraction, path tracing and detour variants run on known entries. The extraction tests
// share one pattern: grow the trees, add meetings, place a detour slot if wanted, extract, then
// read the meeting table and the route headers. The last test lets the bidirectional search find
// its own meetings and compares the first route with an independent Dijkstra.
TEST(RouteChoiceTest, ScoreWeighsCostAgainstDifference) {
  struct Case {
    uint32_t cost, d, score;
  } cases[] = {
      {6000, 0, PATH_SCORE_EXCLUDED}, {6000, 29, 12400}, {6000, 30, 12000}, {6000, 49, 9150},
      {6000, 50, 9000},               {6000, 100, 7500}, {2000000, 1, 7866666},  // a long route's cost
  };
  // The expected scores are cost times a factor that falls as the difference grows: 2.0 at 30, 1.5
  // at 50 and 1.25 at 100. Between these it falls in a line, so 49 gives 1.525 and 6000 becomes
  // 9150. In the last row 2000000 times 59/15 is 7866666.67, and the fraction is dropped.
  for (const Case& k : cases) EXPECT_EQ(PATH_CandidateScore(k.cost, k.d), k.score) << k.cost << " " << k.d;
}

// Meetings of the given scores in a fresh table.
struct Scores {
  // The table is zeroed first because the loop uses its candidateCount as the next free index.
  // Cost is set equal to score, and a difference of 100 marks each meeting as sharing nothing with
  // a taken route.
  explicit Scores(std::initializer_list<uint32_t> scores) {
    std::memset(&table, 0, sizeof(table));
    for (uint32_t s : scores) {
      PATH_MeetingRecord* m = PATH_Meeting(&table, table.candidateCount++);
      m->score = s;
      m->cost = s;
      m->difference = 100;
    }
  }
  // Copies out just the part of the list in use, as meeting indices from best to worst once the
  // list is sorted.
  std::vector<uint16_t> Order() const { return std::vector<uint16_t>(list.items, list.items + list.count); }
  PATH_SearchCandidateTable table;
  PATH_CandidateList list;
};

TEST(RouteChoiceTest, TheListStartsWithTheBestAndIsSortedAfterTheFirstRoute) {
  Scores one({50});
  PATH_CandidateListInit(&one.list, &one.table, 1);
  EXPECT_EQ(one.Order(), (std::vector<uint16_t>{0}));

  // Meetings 1 and 3 tie at 10. Initialising only brings meeting 1 to the front and leaves 0, 2, 3
  // as they were; the update for route 1 then sorts the rest by score into 3, 2, 0.
  Scores s({30, 10, 20, 10});
  PATH_CandidateListInit(&s.list, &s.table, 4);
  EXPECT_EQ(s.Order(), (std::vector<uint16_t>{1, 0, 2, 3})) << "the first of the equal best, then index order";
  PATH_CandidateListUpdate(nullptr, 1, &s.list, &s.table, false);
  EXPECT_EQ(s.Order(), (std::vector<uint16_t>{1, 3, 2, 0}));

  // Equal scores: each goes behind the first equal one the binary search meets, not behind all of
  // them, so equal meetings change places.
  Scores ties({10, 20, 20, 20, 20});
  for (uint16_t i = 0; i < 5; ++i) ties.list.Insert(i, i);
  PATH_CandidateListUpdate(nullptr, 1, &ties.list, &ties.table, false);
  EXPECT_EQ(ties.Order(), (std::vector<uint16_t>{0, 2, 4, 3, 1}));
}

// The head's score is worked out anew from its cost and its smallest difference, and the head
// moves back if another meeting now beats it. This repeats with the new head until one keeps its
// place, so meetings further back may hold outdated scores.
TEST(RouteChoiceTest, LaterRoutesRateOnlyTheHeadAgain) {
  struct Case {
    const char* what;
    uint8_t head0, head1;  // the two heads' smallest differences over the routes taken
    std::vector<uint16_t> order;
  } cases[] = {
      {"unchanged", 100, 100, {0, 1, 2, 3}},
      {"still the best", 90, 100, {0, 1, 2, 3}},
      {"falls behind two, the next head stays", 40, 100, {1, 2, 0, 3}},
      {"both heads fall behind", 40, 10, {2, 0, 1, 3}},
  };
  for (const Case& k : cases) {
    Scores s({1000, 1100, 1200, 5000});
    for (uint16_t i = 0; i < 4; ++i) s.list.Insert(i, i);
    // With cost 800 a difference of 100 gives 1000, 90 gives 1040, 40 gives 1400 and 10 gives
    // 2666. In the last case meeting 0 drops to 1400, behind 1100 and 1200; then meeting 1 drops
    // to 2666, behind 1400, which leaves 2, 0, 1, 3.
    for (uint32_t i = 0; i < 4; ++i) PATH_Meeting(&s.table, i)->cost = 800;
    PATH_RouteDiff diff;
    diff.Prepare();
    diff.table[1][0] = k.head0;
    diff.table[1][1] = k.head1;
    PATH_CandidateListUpdate(&diff, 2, &s.list, &s.table, false);
    EXPECT_EQ(s.Order(), k.order) << k.what;
  }
}

// Two ways from a to e: over d (cheaper) and over b; e-f-g leads on to the goal g. The start tree
// reaches f, the goal tree e, and they meet on e-f.
const char* kSquare = R"(
origin 139.5 35.5
spacing 100
grid
  a---b
  |   |
  d---e---f---g
end
road general : a b e
road minor : a d
road general : d e f g
)";

// Holds the grown square together with the tree entries the tests refer to: meet0 and meet1 are
// the two sides of the meeting on e-f, while viaD and viaB are the start tree's two ways of
// reaching e.
struct DetourRig : TwoTreeRig {
  void Grow() {
    const int pops[2] = {5, 2};
    TwoTreeRig::Grow(kSquare, "a", "g", pops);
    ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
    extractor.heap = &heap;
    // Three routes are asked for so that slots beyond the first must be filled. Stage equals
    // stageLimit because detour slots are used for variants only then; a test that wants them
    // ignored lowers the stage after this call.
    c().routeCount = 3;
    c().stage = 2;
    c().stageLimit = 2;
    meet0 = EntryOf(0, "e", "f");
    meet1 = EntryOf(1, "f", "e");
    viaD = EntryOf(0, "d", "e");
    viaB = EntryOf(0, "b", "e");
    // The variant tests depend on this: viaB is a real alternative only while the tree itself
    // arrives at e through viaD.
    ASSERT_EQ(TreeData(0).parent[meet0], viaD) << "the search's path runs over d";
  }
  // The route's links from the start end a over the named node to the goal g.
  std::vector<uint32_t> Over(const char* node) { return LinksAlong({"a", node, "e", "f", "g"}); }
  // Reads the length stored in the network, so expected percentages rest on the same numbers the
  // extraction uses and not on the drawn spacing.
  uint32_t Length(const char* from, const char* to) {
    const uint32_t r = f.Ref(from);
    return PATH_Net_GetLinkLength(&f.net, r, f.SlotTo(r, to));
  }
  PATH_HeapRef heap;
  uint16_t meet0 = 0, meet1 = 0, viaD = 0, viaB = 0;
};

// Each case has one real meeting, so a different second route can come only from a detour slot.
// When no variant arises, or its path cannot be built, the second slot repeats the first route and
// the extraction still succeeds.
TEST(RouteChoiceTest, VariantsRunThroughTheDetoursOfTheTakenRoute) {
  struct Case {
    const char* what;
    bool slot;
    uint16_t alternative;  // 0: the entry that reached e over b
    bool atStageLimit;
    uint32_t meetings;           // in the table afterwards
    bool secondOverB;            // route 1 is the variant; else a copy of route 0
  } cases[] = {
      {"a detour slot at e", true, 0, true, 2, true},
      {"no detour slot", false, 0, true, 1, false},
      {"detours are marked only at the stage limit", true, 0, false, 1, false},
      {"a variant whose build fails", true, 36, true, 2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DetourRig rig;
    rig.Grow();
    rig.c().stage = k.atStageLimit ? 2 : 1;
    rig.AddMeeting(rig.meet0, rig.meet1, 2000);
    if (k.slot) {
      PATH_DetourSlot& d = rig.s.detours[0][0];
      d.entry = rig.meet0;
      // Entry numbers are known only after the trees have grown, so 0 in the case table stands for
      // viaB. Entry 36 is the one made unresolvable below.
      d.alternativeParent = k.alternative ? k.alternative : rig.viaB;
      d.cost = 1200;
      d.difference = 300;
      d.unsharedPercent = 60;
    }
    // An entry no link resolves to: its section does not exist.
    rig.TreeData(0).flags[36] = 7;
    uint32_t count = 0;
    ASSERT_EQ(rig.Extract(&count), 0);
    // The count is the number of routes asked for, even where the table holds a single meeting,
    // because the remaining slots are filled with copies.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(rig.RouteLinks(0), rig.Over("d"));
    EXPECT_EQ(rig.table->candidateCount, k.meetings);
    EXPECT_EQ(rig.TreeData(0).parent[rig.meet0], rig.viaD) << "the trees are left as the search grew them";
    const PATH_RouteSlot second = PATH_NetRouteSlot(rig.out.data(), 1);
    if (k.secondOverB) {
      EXPECT_EQ(rig.RouteLinks(1), rig.Over("b"));
      const PATH_MeetingRecord& v = *PATH_Meeting(rig.table, 1);
      EXPECT_EQ(v.variant, 1);
      // The meeting's 2000 plus the slot's difference of 300.
      EXPECT_EQ(v.cost, 2300u) << "dearer by the detour's difference";
      EXPECT_EQ(PATH_Le32(second.header + PATH_RH_COST), 2300u);
      // Route 0's a-d and d-e are not on the variant's path.
      const uint32_t off = rig.Length("a", "d") + rig.Length("d", "e");
      const uint32_t percent = off * 100 / (off + rig.Length("e", "f") + rig.Length("f", "g"));
      EXPECT_EQ(v.difference, percent);
      EXPECT_EQ(PATH_Le32(second.header + PATH_RH_ARRIVING), percent);
      EXPECT_EQ(rig.extractor.variants.count, 1u);
      // The variant record names the entry whose parent is exchanged, here meet0, which is how the
      // path is led over b instead of d.
      EXPECT_EQ(rig.extractor.variants.records[0].detour[0], rig.meet0);
    } else {
      // Comparing the whole header, not just the cost, shows that the slot was copied from route
      // 0.
      EXPECT_EQ(0, std::memcmp(second.header, PATH_NetRouteSlot(rig.out.data(), 0).header, PATH_ROUTE_HEADER_BYTES));
    }
    // The first route has nothing before it to be compared with, so it counts as wholly different.
    EXPECT_EQ(PATH_Le32(PATH_NetRouteSlot(rig.out.data(), 0).header + PATH_RH_ARRIVING), 100u);
  }
}

// The square with a long road on from e: the two ways to e differ on 600 of the route's metres.
std::string LongSquare(char last) {
  // Draws one more node and link for each letter from f up to last, which must be f or later. The
  // shared part of the route grows while the two ways to e stay the same, so a longer road lowers
  // the percentage of difference.
  std::string row = "  d---e", road = "road general : d e";
  for (char n = 'f'; n <= last; ++n) {
    row += std::string("---") + n;
    road += std::string(" ") + n;
  }
  return "origin 139.5 35.5\nspacing 100\ngrid\n  a---b\n  |   |\n" + row + "\nend\nroad general : a b e\nroad minor : a d\n" +
         road + "\n";
}

// The two goals lie on either side of the limit: with v the variant differs by 8 percent and is
// taken, with x by 7 and is refused. A refused variant stays in the table with its difference, so
// the cost in the second slot tells the cases apart.
TEST(RouteChoiceTest, ASecondRouteMustDifferByEightPercent) {
  struct Case {
    char goal;
    int pops;  // of the goal tree, until it reaches f
    uint16_t difference;
    bool taken;
  } cases[] = {{'v', 17, 8, true}, {'x', 19, 7, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.goal);
    DetourRig rig;
    const int pops[2] = {5, k.pops};
    const char goal[2] = {k.goal, 0};
    // The base class's Grow is named because DetourRig's own always draws the short square. The
    // heap and the stage settings it would have made therefore follow by hand.
    rig.TwoTreeRig::Grow(LongSquare(k.goal), "a", goal, pops);
    ASSERT_EQ(rig.heap.Open(PATH_WORK_HEAP_ID), 1);
    rig.extractor.heap = &rig.heap;
    rig.c().routeCount = 2;
    rig.c().stage = 2;
    rig.c().stageLimit = 2;
    const uint16_t meet0 = rig.EntryOf(0, "e", "f");
    // Confirms that the goal tree was given enough pops to reach f; otherwise the meeting would
    // join a side without a cost.
    ASSERT_NE(rig.TreeData(1).cost[rig.EntryOf(1, "f", "e")], 0xFFFFFFFFu);
    rig.AddMeeting(meet0, rig.EntryOf(1, "f", "e"), 2000);
    PATH_DetourSlot& d = rig.s.detours[0][0];
    d = PATH_DetourSlot{meet0, rig.EntryOf(0, "b", "e"), 1200, 100, 60};
    uint32_t count = 0;
    ASSERT_EQ(rig.Extract(&count), 0);
    ASSERT_EQ(rig.table->candidateCount, 2u);
    EXPECT_EQ(PATH_Meeting(rig.table, 1)->difference, k.difference);
    const uint32_t secondCost = PATH_Le32(PATH_NetRouteSlot(rig.out.data(), 1).header + PATH_RH_COST);
    // A taken variant costs 2000 plus the detour's 100; a refused one leaves a copy of route 0 at
    // 2000.
    EXPECT_EQ(secondCost, k.taken ? 2100u : 2000u);
  }
}

TEST(RouteChoiceTest, AVariantIsDearerByTheDetourDifferenceWhateverItsSign) {
  // The slot keeps a signed difference: an alternative cheaper than its entry's own path is still
  // a detour, never a saving on the taken route.
  for (const uint32_t difference : {100u, 0u - 100u}) {
    // The second value wraps to 0xFFFFFF9C, which reads as -100 when signed. Added as it stands it
    // would give 1900; the expected 2100 needs its magnitude.
    SCOPED_TRACE(static_cast<int32_t>(difference));
    Scores one({2000});
    const PATH_DetourSlot slot{1, 2, 1200, difference, 60};
    uint32_t index = 0;
    ASSERT_TRUE(PATH_CandidateAppendVariant(&one.table, 0, slot, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(PATH_Meeting(&one.table, 1)->cost, 2100u);
    EXPECT_EQ(PATH_Meeting(&one.table, 1)->variant, 1u);
  }
}

TEST(RouteChoiceTest, AVariantThatCannotBeAppliedEndsTheExtraction) {
  DetourRig rig;
  rig.Grow();
  rig.AddMeeting(rig.meet0, rig.meet1, 2000);
  // The mark says that the path needs an exchanged parent, but no record tells which. Unlike a
  // variant whose path fails to build, which is replaced by a copy, this ends the whole extraction
  // with an error.
  rig.AddMeeting(rig.meet0, rig.meet1, 2100).variant = 1;  // no variant record names it
  uint32_t count = 77;
  EXPECT_EQ(rig.Extract(&count), PATH_CHOICE_NO_VARIANT);
  EXPECT_EQ(count, 77u) << "no count is written";
}

// Both meetings join the same two entries, so their paths are identical. The comparison needs a
// heap, taken from the extractor or, if that has none, from the step's planning data; the third
// case offers neither.
TEST(RouteChoiceTest, AMeetingOnTheTakenRouteIsExcluded) {
  enum Heap { kBound, kTheRunsHeap, kNone };
  for (Heap source : {kBound, kTheRunsHeap, kNone}) {
    SCOPED_TRACE(source);
    DetourRig rig;
    rig.Grow();
    const bool heap = source != kNone;
    if (source != kBound) rig.extractor.heap = nullptr;
    if (source == kTheRunsHeap) rig.step.planning.heap = &rig.heap;
    rig.AddMeeting(rig.meet0, rig.meet1, 2000);
    rig.AddMeeting(rig.meet0, rig.meet1, 2100);
    uint32_t count = 0;
    ASSERT_EQ(rig.Extract(&count), 0);
    const PATH_MeetingRecord& m = *PATH_Meeting(rig.table, 1);
    const uint32_t secondCost = PATH_Le32(PATH_NetRouteSlot(rig.out.data(), 1).header + PATH_RH_COST);
    if (heap) {
      EXPECT_EQ(m.difference, 0) << "every link shared";
      EXPECT_EQ(m.score, PATH_SCORE_EXCLUDED);
      EXPECT_EQ(secondCost, 2000u) << "a copy of route 0";
    } else {
      // Without a comparison area every meeting counts as completely different.
      EXPECT_EQ(m.difference, 100);
      EXPECT_EQ(secondCost, 2100u);
    }
  }
}

// A route of one link with the given identifier range and length.
struct OneLinkRoute {
  // Each tuple gives the first identifier, the span of identifiers after it and the length of a
  // link. The slot points into this object's bytes, so a copy of the struct would still refer to
  // the original's buffer.
  OneLinkRoute(const std::vector<std::tuple<uint32_t, uint16_t, uint32_t>>& links) : bytes(PATH_NET_ROUTE_BYTES, 0) {
    slot = PATH_NetRouteSlot(bytes.data(), 0);
    for (size_t i = 0; i < links.size(); ++i) {
      uint8_t* e = slot.Link(static_cast<uint32_t>(i));
      PATH_PutLinkRefFirst(e, std::get<0>(links[i]));
      PATH_PutLe16(e + 4, std::get<1>(links[i]));
      uint16_t length = 0;
      // Route links store their length in the scaled 16-bit form, so it has to be encoded before
      // it is written.
      KWI_EncodeScaled16(std::get<2>(links[i]), &length);
      PATH_PutLe16(e + PATH_LE_LENGTH, length);
    }
    PATH_PutLe16(slot.header + PATH_RH_LINK_COUNT, static_cast<uint16_t>(links.size()));
  }
  std::vector<uint8_t> bytes;
  PATH_RouteSlot slot;
};

TEST(RouteChoiceTest, TheDifferenceIsTheRouteLengthOffTheTracedPath) {
  DetourRig rig;
  rig.Grow();
  rig.AddMeeting(rig.meet0, rig.meet1, 2000);
  PATH_RouteDiff diff(&rig.heap, &rig.s, rig.Tree0());
  diff.Prepare();
  ASSERT_EQ(diff.TracePath(0, &rig.extractor.variants), 0);
  // The trace joins both trees into one run from start to goal: a-d, d-e, e-f and f-g.
  ASSERT_EQ(diff.AreaCount(), 4u);
  const std::vector<uint32_t> path = rig.Over("d");
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PATH_LinkRefFirst(reinterpret_cast<const uint8_t*>(diff.Link(i).id)), path[i]);
  const uint32_t ad = path[0], de = path[1];
  // The span is taken from the traced link itself, so that the cases can be made equal to it,
  // narrower or wider.
  const uint16_t span = diff.Link(1).id[2];
  struct Case {
    const char* what;
    std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> links;
    uint8_t percent;
  } cases[] = {
      {"the same link", {{de, span, 400}}, 0},
      {"inside a traced link", {{de, 0, 400}}, 0},
      {"holding a traced link and more", {{de, 0x3F, 1000}}, 60},
      {"no traced link", {{0x300, 1, 400}}, 100},
      {"in path order", {{ad, span, 400}, {de, span, 400}}, 0},
      {"each link searched from where the last one matched", {{de, span, 400}, {ad, span, 400}}, 50},
      {"no length", {}, 100},
  };
  for (const Case& k : cases) {
    OneLinkRoute route(k.links);
    // A link wider than the traced one counts only with its uncovered part, hence 60 percent of
    // the 1000. In the reversed pair d-e matches at trace position 1, and a-d, at position 0, is
    // no longer found: 400 of 800 is 50. A route without length has no total to divide by and
    // rates 100.
    EXPECT_EQ(diff.DiffPercent(&route.slot), k.percent) << k.what;
  }
  // The route taken from this meeting shares every link with its trace.
  uint32_t count = 0;
  ASSERT_EQ(rig.Extract(&count), 0);
  const PATH_RouteSlot route0 = PATH_NetRouteSlot(rig.out.data(), 0);
  EXPECT_EQ(diff.DiffPercent(&route0), 0);
  EXPECT_EQ(diff.DiffPercent(nullptr), 100);
}

// In a list of nine only positions 0 to 4 are traced against the new route; positions 5 to 8 hold
// the 50 of the route before. A list of seven is traced throughout. The smallest difference over
// both routes is 50 either way.
TEST(RouteChoiceTest, TheBackOfALongListKeepsValuesBelowTheTracedOnes) {
  for (uint32_t meetings : {9u, 7u}) {
    SCOPED_TRACE(meetings);
    DetourRig rig;
    rig.Grow();
    PATH_CandidateList list;
    for (uint32_t i = 0; i < meetings; ++i) {
      rig.AddMeeting(rig.meet0, rig.meet1, 2000);
      list.Insert(i, static_cast<uint16_t>(i));
    }
    PATH_RouteDiff diff(&rig.heap, &rig.s, rig.Tree0());
    diff.Prepare();
    // Stands for an earlier route that rated every meeting 50, which makes a carried-over value
    // distinguishable from a traced 100.
    std::memset(diff.table[0], 50, sizeof(diff.table[0]));
    OneLinkRoute elsewhere({{0x300, 1, 400}});  // shares nothing: every trace rates it 100
    diff.RateCandidates(2, list, elsewhere.slot, &rig.extractor.variants);
    for (uint32_t p = 0; p < meetings; ++p) {
      EXPECT_EQ(diff.table[1][p], meetings == 9 && p >= 5 ? 50 : 100) << "list position " << p;
      EXPECT_EQ(diff.MinDiff(2, p), 50);
    }
    // With no routes taken there is nothing to resemble, so the minimum starts at 100.
    EXPECT_EQ(diff.MinDiff(0, 0), 100);
  }
}

TEST(RouteChoiceTest, ThePathTestLooksAtEveryEntryDownToTheStart) {
  struct Case {
    const char* what;
    bool network, start, result;
  } cases[] = {
      {"on a network entry", true, false, true},
      {"on the start entry", false, true, true},
      {"nowhere", false, false, false},
  };
  for (const Case& k : cases) {
    DetourRig rig;
    rig.Grow();
    PATH_MeetingRecord& m = rig.AddMeeting(rig.meet0, rig.meet1, 2000);
    for (int side = 0; side < 2; ++side) {
      PATH_TreeData d = rig.TreeData(side);
      for (uint32_t e = 0; e < PATH_Tree(rig.area.data(), side)->entriesInUse; ++e) {
        // Entries below PATH_FIRST_NETWORK_ENTRY are start entries. Each case marks one group on
        // one side only, start entries in tree 1 or network entries in tree 0, so a walk that
        // skipped a side or stopped before the start entry would fail.
        const bool on = e < PATH_FIRST_NETWORK_ENTRY ? k.start && side == 1 : k.network && side == 0;
        // Only the usable bit is changed; the other flags, among them the section number in the
        // low bits, must survive for the path to be followed.
        d.flags[e] = static_cast<uint16_t>((d.flags[e] & ~PATH_ENTRY_USABLE) | (on ? PATH_ENTRY_USABLE : 0));
      }
    }
    EXPECT_EQ(PATH_ExtractPathHasUsableEntry(&rig.s, rig.Tree0(), m), k.result) << k.what;
  }
}

}  // namespace

namespace {

// The whole bidirectional search on a grid with the real extraction: the routes after the first come
// from the search's own meetings and detours.
const char* kGrid = R"(
origin 139.5 35.5
spacing 150
grid
  a---b---c---j
  |   |   |   |
  d---e---f---k
  |   |   |   |
  g---h---i---l
end
road general : a b c j
road general : d e f k
road general : g h i l
road general : a d g
road general : b e h
road general : c f i
road general : j k l
)";

TEST(RouteChoiceSearch, AlternativesDifferFromTheRoutesBefore) {
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"a", "l"}, {"g", "j"}, {"a", "k"}}) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    SearchRig rig;
    // A single level is enough and is required here, since the oracle searches level 0 alone.
    rig.Build(kGrid, false);
    rig.c().oneSided = 0;
    rig.c().routeCount = 3;
    rig.c().stage = 0;
    // Stage and limit are equal so that the search's detours may become variants.
    rig.c().stageLimit = 0;
    rig.s.labels = nullptr;
    rig.s.SetDetourThreshold(0);
    PATH_HeapRef heap;
    ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
    rig.step.planning.heap = &heap;
    PATH_RouteExtractor x;
    x.searcher = &rig.s;
    rig.s.extraction = &x;
    rig.Start(from);
    rig.Start(to, "", &rig.goals);
    std::vector<uint8_t> out(PATH_NET_ROUTE_BYTES * PATH_NET_ROUTES, 0);
    uint32_t count = 0;
    ASSERT_EQ(rig.s.SearchBidirectional(out.data(), &count), 0);
    ASSERT_EQ(count, 3u);
    const std::map<uint32_t, uint32_t> oracle = rig.Oracle(from, "");
    // The first route must cost exactly what the Dijkstra finds for the goal node; the later ones
    // are checked only for being different.
    EXPECT_EQ(PATH_Le32(PATH_NetRouteSlot(out.data(), 0).header + PATH_RH_COST), oracle.at(PATH_RefNode(rig.f.Ref(to))));
    std::vector<std::vector<uint32_t>> routes;
    for (uint32_t r = 0; r < count; ++r) {
      const PATH_RouteSlot slot = PATH_NetRouteSlot(out.data(), r);
      std::vector<uint32_t> ids;
      for (uint32_t k = 0; k < PATH_Le16(slot.header + PATH_RH_LINK_COUNT); ++k) ids.push_back(PATH_LinkRefFirst(slot.Link(k)));
      ASSERT_FALSE(ids.empty()) << r;
      if (r > 0) {
        // For routes after the first this field holds the difference in percent, and 8 is the
        // least that is accepted. A copy of route 0 used as filler would also fail the comparison
        // of link identifiers that follows.
        EXPECT_GE(PATH_Le32(slot.header + PATH_RH_ARRIVING), 8u) << r;
        for (const auto& earlier : routes) EXPECT_NE(ids, earlier) << "route " << r << " is new";
      }
      routes.push_back(ids);
    }
  }
}

}  // namespace

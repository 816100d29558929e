/*
 * Exercises a label-based route search over map parcels, first in single steps and then in whole
 * runs. A fixture builds a parcel from a small text map and places it in memory. A test then
 * either calls Prepared and drives one engine function on hand-made labels, or sets start
 * candidates with Starts and calls RunParcelSearch on the controller. Labels made with At are
 * loose templates, while Pooled puts them in the engine's pool, where chains link them by offset.
 * Engine state outlives a single call, so many tables reset it per row and some depend on their
 * row order. The last test checks result costs against a separate Dijkstra search.
 */
#include "routesearch/path_parcel_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "parcel_engine_rig.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_search.h"

namespace {

// a - b - c along x, with a network road from b up to d and on, and a one-way network road from e
// into b. Dead ends are never entered, so the network roads go on beyond d and e.
constexpr const char* kCross = R"(
origin 139.70 35.60
spacing 100
grid
    d---f
    |
a---b---c
    |
    e---g
end
road general : a b
road general : b c
road national : b d
road national : d f
road national reverse : b e
road national : e g
)";


// Fixture for tests that use the tee map as it is. Tests that edit the parcel before it is placed
// derive from ParcelRig directly and call Build and Place themselves.
class EngineTee : public ParcelRig {
 protected:
  // Place works on the parcel that Build leaves in built.parcel, so the order is fixed.
  void SetUp() override {
    Build(kTee);
    Place();
  }
};

// ---- Open list ----
TEST_F(EngineTee, HeapOrdersByCostAndGuardsItsSlots) {
  Prepared();
  // These labels are addressed straight in the work area and not obtained from FindOrAddLabel, so
  // nothing but the test sets their costs and puts them on the heap.
  auto* pool = reinterpret_cast<PATH_ParcelLabel*>(f.work.data() + 289788 + 8192);
  // The cost has to be written before the insert, because the heap sifts by the cost stored in the
  // label. A null return means the label was refused.
  auto add = [&](int i, uint32_t cost) {
    pool[i].cost = cost;
    return engine->HeapOp(PATH_HEAP_INSERT, &pool[i]);
  };
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), nullptr) << "an empty heap";
  add(0, 5), add(1, 3), add(2, 9);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[1]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[0]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[2]);
  EXPECT_EQ(engine->HeapOp(7, &pool[0]), nullptr) << "an unknown operation";

  // Equal children: the left one moves up.
  add(3, 1), add(4, 5), add(5, 5), add(6, 9);
  // The heap holds costs 1, 5, 5, 9 in slots 1 to 4. Popping the 1 leaves a hole at the root that
  // the left 5, pool[4], fills, which is why its index becomes 1: slots count from 1, not 0.
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[3]);
  EXPECT_EQ(pool[4].heapIndex, 1);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[4]);

  // Decrease key moves a label up; a popped label keeps its stale index and is not sifted from it.
  pool[6].cost = 2;
  // After two pops the heap is pool[5] with 5 and pool[6] with 9 in slot 2. Lowering pool[6] to 2
  // makes it swap with its parent and reach slot 1. The caller must change the cost first and then
  // ask for the decrease.
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_DECREASE, &pool[6]), &pool[6]);
  EXPECT_EQ(pool[6].heapIndex, 1);
  pool[4].cost = 1;  // popped above, its index names pool[6]'s old slot
  // The call returns the label even though nothing is moved, so the return value does not prove
  // that the label is queued. The next pop shows it: pool[6] with cost 2 comes out, not pool[4]
  // with cost 1.
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_DECREASE, &pool[4]), &pool[4]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[6]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[5]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), nullptr);

  // Only seven different costs, 100 to 106, are spread over the 2,046 labels, so the heap is full
  // and mostly made of ties.
  for (int i = 0; i < 2046; ++i) ASSERT_NE(add(10 + i, 100 + i % 7), nullptr);
  EXPECT_EQ(add(3000, 1), nullptr) << "the 2,047th label";
  // A refused insert must leave the count alone, otherwise the drain below would read a slot that
  // was not filled.
  EXPECT_EQ(PATH_ParcelSharedStorage().heapCount, 2046u);
  uint32_t last = 0;
  // With so many ties the order among equal costs is left open. The test asks only that costs do
  // not fall from one pop to the next.
  for (int i = 0; i < 2046; ++i) {
    PATH_ParcelLabel* l = engine->HeapOp(PATH_HEAP_POP, nullptr);
    ASSERT_NE(l, nullptr);
    ASSERT_LE(last, l->cost);
    last = l->cost;
  }
  // A label beyond the pool is never handed out.
  auto* beyond = reinterpret_cast<PATH_ParcelLabel*>(f.work.data() + kPoolEnd);
  beyond->cost = 1;
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_INSERT, beyond), nullptr);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), nullptr);
}

// ---- Hash and pool ----
TEST(ParcelEngineHash, OverTheRecordHandleAndThePoint) {
  struct Row {
    uint32_t record, point, hash;
  } rows[] = {{0x01020304, 5, 1551}, {0x7F0, 8, 2047}, {0, 0, 0}, {0x800, 0, 8}};
  for (const Row& r : rows) {
    PATH_ParcelLabel l = {};
    l.linkRecord = r.record;
    // Bit 0x00200000 is set beside the point in every row, yet record 0 with point 0 still hashes
    // to 0, so that bit stays out of the hash. Record 0x7F0 with point 8 gives 2047, the pair the
    // next test uses to work in the last bucket.
    PATH_SetLabelLinkWord(&l, 0x00200000 | r.point);
    EXPECT_EQ(PATH_ParcelSearchEngine::HashOf(l), r.hash) << r.record;
  }
}

TEST_F(EngineTee, FindOrAddRelabelsOnlyWhenCheaper) {
  Prepared();
  // The template is taken by value, so each call starts from the fields the test set, whatever the
  // engine does with the one it is handed.
  auto find = [&](PATH_ParcelLabel t, PATH_ParcelLabel* pred, uint32_t cost, uint16_t side) {
    return engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &t, pred, cost, side);
  };
  PATH_ParcelLabel t = {};
  t.linkRecord = 0x7F0;  // the last bucket
  PATH_SetLabelLinkWord(&t, 8);
  t.flags = PATH_LF_ZONE | PATH_LF_OFFERED;
  t.turnCost = 17;
  t.zoneDistance = 40;
  t.junction[0] = 0xFFFF;
  PATH_ParcelLabel* a = find(t, nullptr, 100, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cost, 100u);
  EXPECT_EQ(a->zoneDistance, 40) << "not a seed: the template's zone distance";
  EXPECT_EQ(a->flags, PATH_LF_ZONE | PATH_LF_OFFERED);
  EXPECT_EQ(a->junction[0], 0xFFFF);
  // The side is part of a label's identity besides the record and the point. This call therefore
  // leaves a second label in the same pool, and the later calls with side 0 must still find the
  // first.
  EXPECT_NE(find(t, nullptr, 100, PATH_SIDE_AGAINST), a) << "the other side is another label";

  PATH_ParcelLabel other = t;
  other.flags = PATH_LF_ZONE;
  other.turnCost = 30;
  // Finding an existing label returns it whether or not it was improved. A caller that needs to
  // know whether its cost was taken has to compare the cost, as the next checks do.
  EXPECT_EQ(find(other, a, 100, 0), a);
  EXPECT_EQ(a->turnCost, 17u) << "an equal cost leaves the label";
  EXPECT_EQ(find(other, a, 150, 0), a);
  EXPECT_EQ(a->cost, 100u);
  // 60 is below the stored 100, so the label is rewritten in place: same address, new cost, new
  // turn cost. The earlier OFFERED flag is gone afterwards.
  PATH_ParcelLabel* b = find(other, nullptr, 60, 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->cost, 60u);
  EXPECT_EQ(a->turnCost, 30u);
  EXPECT_EQ(a->flags, PATH_LF_ZONE) << "flags ANDed with 0x80";

  PATH_ParcelLabel seed = t;
  seed.linkRecord = 0x900;
  seed.flags = PATH_LF_SEED;
  // The template still carries a zone distance of 40, but for a seed it is replaced by the cost,
  // here 500.
  PATH_ParcelLabel* s1 = find(seed, nullptr, 500, 0);
  EXPECT_EQ(s1->zoneDistance, 500) << "a seed's zone distance is its cost";
  EXPECT_EQ(find(seed, nullptr, 10, 0)->cost, 500u) << "a first-side seed is never relabelled";
  // Another record gives another label. With the old one the call would find the first-side seed,
  // which keeps its cost of 500.
  seed.linkRecord = 0x904;
  seed.flags = PATH_LF_SEED | PATH_LF_SECOND_SIDE;
  find(seed, nullptr, 500, 0);
  EXPECT_EQ(find(seed, nullptr, 10, 0)->cost, 10u) << "a second-side seed is";
}

TEST_F(EngineTee, ThePoolRunsOutAfter7400Labels) {
  Prepared();
  PATH_ParcelLabel t = {};
  int stored = 0;
  for (uint32_t i = 0; i < 7401; ++i) {
    // Records 4 apart make every template a new label. A repeated record would be found again and
    // take nothing from the pool.
    t.linkRecord = 0x10000 + 4 * i;
    // Each new label also goes on the open list, which holds 2,046, far fewer than the pool.
    // Without the pop below, the list and not the pool would set the limit.
    if (engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &t, nullptr, i, 0)) ++stored;
    engine->HeapOp(PATH_HEAP_POP, nullptr);  // keep the open list from filling first
  }
  EXPECT_EQ(stored, 7400);
  // An offset of 0 marks the empty pool, so 0 cannot be the offset of a usable label.
  EXPECT_EQ(engine->freeList, 0u);
}

// ---- Positions ----
TEST_F(EngineTee, StepsAlongAndAcrossLinks) {
  Prepared();
  PATH_ParcelLabel from = At("a-b", 0), to = {};
  // Step takes 1 for the next point, 2 for the previous one and 3 for the crossing to a joined
  // link. It returns 0 on success and 1 on failure, the reverse of a truth value.
  EXPECT_EQ(engine->Step(2, &from, &to), 1) << "nothing before point 0";
  ASSERT_EQ(engine->Step(1, &from, &to), 0);
  EXPECT_EQ(PATH_PosPoint(PATH_LabelLinkWord(to)), 1u);
  EXPECT_EQ(engine->Step(1, &to, &from), 1) << "a two-point link ends at point 1";
  EXPECT_EQ(PATH_PosPoint(PATH_LabelLinkWord(from)), 1u) << "the position is copied first";
  // The failed step above has overwritten this label with the position at point 1, so it must be
  // set again. Callers cannot rely on the target being untouched after a failure.
  from = At("a-b", 0);
  EXPECT_EQ(engine->Step(3, &from, &to), 1) << "a dead end leads nowhere";
  PATH_ParcelLabel atB = At("a-b", 1);
  ASSERT_EQ(engine->Step(3, &atB, &to), 0);
  PATH_ParcelLabel want = At("b-c", 0);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&to, &want), 1);
  EXPECT_EQ(to.listWord, 7);
  // An unknown operation fails like a step that leads nowhere.
  EXPECT_EQ(engine->Step(9, &atB, &to), 1);

  PATH_ParcelLabel b0 = At("b-c", 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&b0, &want), 0);
  EXPECT_EQ(PATH_ParcelSearchEngine::SameLink(&b0, &want), 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(nullptr, &want), 0);

  PATH_ParcelLabel up = At("b-d", 0);
  EXPECT_EQ(engine->IsNetworkLink(&up), 1);
  // Both answers count as true in a plain condition, so callers have to compare with 1 or test the
  // sign.
  EXPECT_EQ(engine->IsNetworkLink(&want), -1) << "no is -1, not 0";
  EXPECT_EQ(engine->AttributeWord(&want) >> 12, static_cast<int>(MapRoadKind::General));
  // The check does two things: it returns the answer and stores it as a flag in the label, so
  // later code can read the flag without looking at the parcel again.
  EXPECT_EQ(engine->CheckJunctionMark(&up), 1) << "b touches the network";
  EXPECT_EQ(up.flags & PATH_LF_JUNCTION, PATH_LF_JUNCTION);
  PATH_ParcelLabel atA = At("a-b", 0);
  EXPECT_EQ(engine->CheckJunctionMark(&atA), 0);
}

TEST_F(EngineTee, AStepPastPoint511CountsNoPoints) {
  Prepared();
  // Point counts of 512 and above read as 0: patch the stored count of link a-b.
  PATH_ParcelLabel l = At("a-b", 0), to = {};
  // The record handle is a byte offset, while the arena is an array of 16-bit words, hence the
  // division by 2.
  uint16_t* words = f.arena.data() + l.linkRecord / 2;
  // The count takes the low 11 bits of the word, and the bits above it are kept. 600 fits the
  // field but is above 511, so it reads as 0 and even the step from point 0 to point 1 fails.
  words[2] = static_cast<uint16_t>((words[2] & ~0x7FF) | 600);
  EXPECT_EQ(engine->Step(1, &l, &to), 1);
}

// ---- End rules and statuses ----
TEST(ParcelEngineEndRule, EndPhaseAndFinish) {
  struct Row {
    const char* what;
    uint32_t firstResultRound, results, maximum;
    uint32_t endStart, lastRound;
  } rows[] = {
      {"one result in round 10", 10, 1, 16, 1500, 1531},
      {"one result only in round 1,600", 1600, 1, 16, 1600, 1631},
      {"16 results end at once", 10, 16, 16, 10, 10},
      {"a lower maximum: 30 rounds more", 10, 4, 4, 10, 41},
  };
  for (const Row& r : rows) {
    // Start and phase are carried from round to round by the caller, and 0xFFFF stands for an end
    // phase that has not begun. They must be set afresh for each run, or the start round of the
    // previous row would remain.
    uint32_t start = 0xFFFF, phase = 0, round = 0;
    for (round = 1; round < 5000; ++round)
      if (PATH_ParcelEndRule(round, round >= r.firstResultRound ? r.results : 0, r.maximum, &start, &phase)) break;
    EXPECT_EQ(start, r.endStart) << r.what;
    // The run ends in the first round more than 30 past the start of the end phase: 1500 gives
    // 1531, 1600 gives 1631 and 10 gives 41. With 16 results there is no wait, and start and end
    // are both round 10.
    EXPECT_EQ(round, r.lastRound) << r.what;
  }
  uint32_t start = 0xFFFF, phase = 0;
  EXPECT_FALSE(PATH_ParcelEndRule(4000, 0, 16, &start, &phase)) << "no result, no end";
  EXPECT_EQ(phase, 0u);
}

TEST_F(ParcelRig, ARunWithoutResultNamesTheMostTellingRefusal) {
  Build(kTee);
  // Remove the network: nothing can be a result.
  for (auto& link : built.parcel.lists[0].links) link.g &= static_cast<uint16_t>(~0x10);
  Place();
  Starts({Candidate(Link("a-b"), 0)});
  struct Row {
    const char* what;
    std::vector<int> counters;
    int status;
  } rows[] = {
      {"road kind over all", {PATH_RC_ROAD_KIND, PATH_RC_TIME, PATH_RC_DIRECTION}, PATH_PR_ROAD_KIND},
      {"time condition over direction", {PATH_RC_TIME, PATH_RC_DIRECTION}, PATH_PR_TIME_CONDITION},
      {"direction", {PATH_RC_DIRECTION}, PATH_PR_DIRECTION},
      {"nothing counted", {}, PATH_PR_NOTHING},
  };
  for (const Row& r : rows) {
    // The hook takes the place of the regulation check and returns 3, which refuses nothing by
    // itself, as the last row shows. The counters it raises are then what decides the status.
    engine->onRegulation = [&](RigEngine* e) {
      for (int c : r.counters) ++e->counters[c];
      return 3u;
    };
    // The rows rely on each run starting with cleared counters. Otherwise the road kind counted in
    // the first row would decide the status of all the later ones.
    EXPECT_EQ(ctrl.RunParcelSearch(), r.status) << r.what;
  }
}

// ---- Parcels of a run ----
TEST_F(EngineTee, ParcelLoadingLimits) {
  struct Row {
    uint32_t results, added;
    int may;
  } rows[] = {{0, 9, 1}, {6, 0, 0}, {5, 3, 0}, {5, 2, 1}, {1, 4, 1}, {1, 5, 0}};
  // Without a result, nine added parcels do not stop the loading. With results the allowance
  // shrinks: one result admits four added parcels but not five, five results admit two but not
  // three, and with six results not even the first is loaded.
  for (const Row& r : rows) {
    engine->resultCount = r.results;
    engine->parcelsAdded = static_cast<uint16_t>(r.added);
    EXPECT_EQ(engine->MayLoadParcel(), r.may) << r.results << " results, " << r.added << " added";
  }
  engine->resultCount = 0;
  Prepared();
  PATH_ParcelLabel l = At("b-d", 1);
  // The limit on parcels added in a run is tested on its own first. The counter is then reset so
  // that the second refusal can come only from the full parcel table.
  engine->parcelsAdded = 32;
  EXPECT_EQ(engine->LoadParcelAt(&l), PATH_PR_NOT_LOADED);
  engine->parcelsAdded = 0;
  const uint32_t id[2] = {1, 2};
  // The same id is added over and over. The table does not merge repeats, so it fills up to 32
  // entries, and the loop depends on AddParcel returning false at that point.
  while (engine->AddParcel(id, 0)) {
  }
  EXPECT_EQ(engine->parcelCount, 32);
  EXPECT_EQ(engine->LoadParcelAt(&l), PATH_PR_NOT_LOADED);
}

TEST_F(EngineTee, TheParcelsOfTheLastRunAreReloadedForNearEnds) {
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(engine->hasRun, 1);
  EXPECT_EQ(engine->rememberedCount, 1);
  // The first run fills the list of remembered parcels. The count is taken after it so that only
  // calls made by the later runs are compared.
  const int before = finder.calls;
  settings.sectionDistance = 10001;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(finder.calls, before) << "far ends: no reload";
  // The limit includes 10,000 itself. The run at 10,001 made no finder call at all, so the one
  // extra call here is the reload of the single remembered parcel.
  settings.sectionDistance = 10000;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(finder.calls, before + 1);
}

// ---- Seeding ----
TEST_F(ParcelRig, OneWayCodesDecideTheSeeds) {
  Build(kTee);
  struct Row {
    const char* what;
    bool reverse;
    uint8_t code;          // of the segment a-b
    uint16_t attribute;    // the candidate's one-way bits
    // Zero means only that seeding succeeded. The run may still end without a result, for example
    // when the only seed leads into the dead end at a.
    int status;            // 0: seeds placed
    int64_t backward, forward;  // -1 none
  } rows[] = {
      {"forward, code 3", false, 3, 0, PATH_PR_NO_WAY_OUT, -1, -1},
      {"forward, code 2: backward only", false, 2, 0, 0, 0, -1},
      {"forward, code 1: forward only", false, 1, 0, 0, -1, 0},
      {"both candidate bits", false, 0, 0x3000, PATH_PR_NO_SEED, -1, -1},
      {"forward, candidate bit 13", false, 0, 0x2000, 0, 0, -1},
      {"reverse, code 3", true, 3, 0, PATH_PR_NO_WAY_OUT, -1, -1},
      {"reverse, code 2: forward only", true, 2, 0, 0, -1, 0},
      {"reverse, code 1: backward only", true, 1, 0, 0, 0, -1},
      {"reverse, candidate bit 13", true, 0, 0x2000, 0, -1, 0},
  };
  Place();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    built.parcel.lists[0].links[Link("a-b")].points[0].oneway = r.code;
    std::string bytes, error;
    ASSERT_TRUE(KWW_NetParcelBytes(built.parcel, &bytes, &error));
    std::vector<uint16_t> words = KWW_HostWords(bytes);
    // The rebuilt parcel is written over the placed one, so each row changes the road data while
    // the handle stays valid. The handle counts bytes and the arena 16-bit words.
    std::memcpy(f.arena.data() + parcel / 2, words.data(), words.size() * 2);
    PATH_LinkCandidate c = Candidate(Link("a-b"), 0);
    c.linkWord = r.attribute;
    Starts({c});
    // Type 2 searches in reverse, which swaps the direction each one-way code leaves open: code 2
    // gives the backward seed in a forward search and the forward seed in a reverse one.
    request.searchType = r.reverse ? 2 : 0;
    int rc = ctrl.RunParcelSearch();
    if (r.status) {
      EXPECT_EQ(rc, r.status);
      // A refused run has no seeds of its own, so there are no costs to compare.
      continue;
    }
    EXPECT_NE(rc, PATH_PR_NO_WAY_OUT);
    EXPECT_NE(rc, PATH_PR_NO_SEED);
    auto [backward, forward] = SeedCosts();
    EXPECT_EQ(backward, r.backward);
    EXPECT_EQ(forward, r.forward);
  }
}

TEST_F(EngineTee, SeedCostsShareTheLinkCostAndCarryPenalties) {
  // With a link cost of 400 and lengths of 30 and 10, the backward seed gets 400 * 30 / 40 = 300
  // and the forward seed 400 * 10 / 40 = 100. A penalty adds 5,000 to one of them, giving 5300 or
  // 5100.
  engine->linkCost = 400;
  struct Row {
    const char* what;
    bool reverse;
    uint16_t side;  // the candidate's flag word
    int64_t backward, forward;
  } rows[] = {
      {"la 30, lb 10", false, 0, 300, 100},
      {"side penalty 0x400: direction index x", false, 0x400, 5300, 100},
      {"side penalty 0x800: direction index y", false, 0x800, 300, 5100},
      {"reverse: x and y swap", true, 0x400, 300, 5100},
      {"one-way penalty 0x1000: index x", false, 0x1000, 5300, 100},
      {"one-way penalty 0x2000: index 1 - x", false, 0x2000, 300, 5100},
      {"reverse one-way penalty", true, 0x1000, 300, 5100},
  };
  for (const Row& r : rows) {
    PATH_LinkCandidate c = Candidate(Link("a-b"), 0);
    c.lengthToFoot = 30;
    c.lengthFromFoot = 10;
    c.sideWord = r.side;
    Starts({c});
    request.searchType = r.reverse ? 2 : 0;
    ctrl.RunParcelSearch();
    auto [backward, forward] = SeedCosts();
    EXPECT_EQ(backward, r.backward) << r.what;
    EXPECT_EQ(forward, r.forward) << r.what;
  }
  // A start zone: its lengths scale with the link (k = 640, taken as 128 / 64) and the seeds lie in it.
  settings.currentPosition = 1;
  settings.positionValue = 0;
  settings.movingFlag = 1;
  settings.measuredSpeed = 36;
  settings.startSideValue = -1;
  zone.zoneFactor = 2;
  PATH_LinkCandidate c = Candidate(Link("a-b"), 0);
  c.lengthToFoot = 30;
  c.lengthFromFoot = 10;
  Starts({c});
  request.searchType = 0;
  ctrl.RunParcelSearch();
  // 36 * 8 / 36 is 8, plus 50 is 58, and doubled for the link's scale it is 116.
  EXPECT_EQ(engine->firstZoneLength, (36 * 8 / 36 + 50) * 2);
  EXPECT_EQ(engine->secondZoneLength, 20000u);
  for (const auto& s : engine->seeds) {
    // A direction without a seed has label offset 0, which must not be turned into a label.
    if (!s.label) continue;
    EXPECT_TRUE(engine->Label(s.label)->flags & PATH_LF_ZONE);
  }
}

// ---- Extensions ----
TEST_F(EngineTee, LeavingTheFirstZoneCostsAPenalty) {
  struct Row {
    const char* what;
    uint16_t zoneDistance;
    uint32_t turn;
    bool connection;
    uint32_t cost;
    bool inZone;
  } rows[] = {
      {"a turn of 101 at a connection, distance 0", 0, 101, true, 500 + 1000 + 1400 + 101, false},
      {"just before the zone's end", 999, 101, true, 500 + 1000 + 700 + 101, false},
      {"a slight turn stays in the zone at half cost", 0, 45, true, 500 + 500 + 45, true},
      {"no connection: stays in the zone", 0, 101, false, 500 + 500 + 101, true},
  };
  for (const Row& r : rows) {
    // Each row needs a fresh pool. The third row stores 1045 at a-b point 1, and the fourth, at
    // 1101, would find that label and leave it unchanged because it is cheaper.
    Prepared();
    engine->firstZoneLength = 1000;
    engine->secondZoneLength = 0;
    engine->turnCost = r.turn;
    PATH_ParcelLabel t = At("a-b", 0);
    t.zoneDistance = r.zoneDistance;
    PATH_ParcelLabel* p = Pooled(t, 500, PATH_LF_ZONE);
    p->zoneDistance = r.zoneDistance;
    // The label brings 500 and the link costs 1000. Leaving the zone pays the full link, the turn
    // and a penalty that falls with the distance covered: 500 + 1000 + 1400 + 101 = 3001 at
    // distance 0, but only 700 of penalty at 999. Staying inside pays half the link: 500 + 500 +
    // 45 = 1045.
    EXPECT_EQ(engine->ExtendAlongLink(p, 1000, 500, r.connection), 0);
    PATH_ParcelLabel next = At("a-b", 1);
    // This serves as a pure lookup. The huge cost cannot improve an existing label, so that one
    // comes back unchanged. Had the extension stored nothing, a new label with this cost would
    // fail the check below.
    PATH_ParcelLabel* n = engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &next, nullptr, 0xFFFFFFF0u, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->cost, r.cost) << r.what;
    EXPECT_EQ((n->flags & PATH_LF_ZONE) != 0, r.inZone) << r.what;
    EXPECT_EQ(n->predecessor, engine->OffsetOf(p)) << r.what;
  }
  // A refused direction is counted and stores nothing.
  Prepared();
  engine->onRegulation = [](RigEngine*) { return 0u; };
  PATH_ParcelLabel* p = Pooled(At("b-c", 0), 500);
  // A refused extension returns 0 as well, so the return value does not tell whether a label was
  // stored.
  EXPECT_EQ(engine->ExtendAlongLink(p, 1000, 500, false), 0);
  EXPECT_EQ(engine->counters[PATH_RC_DIRECTION], 1);
}

TEST(ParcelEngineOctant, FromTheStartEndToTheOtherEnd) {
  struct Row {
    int32_t dx, dy;
    uint16_t octant;
  } rows[] = {{-5, -9, 1}, {-9, -5, 0}, {-9, 5, 7}, {-5, 9, 6}, {5, -9, 2}, {9, -5, 3}, {5, 9, 5}, {9, 5, 4}, {0, 0, 4}};
  // Octant 0 lies towards lower x with a small step to lower y, and the numbers run on through
  // lower y, higher x and higher y up to 7. Two equal points count as octant 4, the same as a move
  // of 9, 5.
  for (const Row& r : rows) EXPECT_EQ(PATH_SectionOctant(100, 100, 100 + r.dx, 100 + r.dy), r.octant) << r.dx << "," << r.dy;
}

TEST_F(EngineTee, TheDirectionTestRefusesLabelsAwayFromTheOtherEnd) {
  Prepared();
  PATH_ParcelLabel atC = At("b-c", 1);  // east of b
  PATH_ParcelLabel atA = At("a-b", 0);  // west of b
  int32_t b[2];
  PATH_ParcelLabel atB = At("b-c", 0);
  ASSERT_TRUE(ctrl.GetLabelPosition(&atB, b));
  engine->startEndCoord[0] = b[0];
  engine->startEndCoord[1] = b[1];
  // 100 across and 10 up in y is the case 9, 5 of the octant table, hence 4. Label c then lies on
  // the wanted side of b and label a on the opposite one.
  engine->sectionOctant = PATH_SectionOctant(b[0], b[1], b[0] + 100, b[1] + 10);  // towards the east: 4
  const uint32_t late = kPoolEnd - 1000;  // most of the pool is used
  struct Row {
    const char* what;
    uint32_t distance, freeList, cost;
    const PATH_ParcelLabel* label;
    bool pass, tested;
  } rows[] = {
      {"towards the other end", 1000, late, 5000, &atC, true, true},
      {"away from it", 1000, late, 5000, &atA, false, true},
      {"section above 5,000", 5001, late, 5000, &atA, true, false},
      {"early in the pool", 1000, kPoolEnd - 240001, 5000, &atA, true, false},
      {"cheap labels", 1000, late, 999, &atA, true, false},
  };
  for (const Row& r : rows) {
    // The flag is cleared for each row because passing has two meanings: the label was tested and
    // lies well, or a precondition failed and it was let through untested. Only this flag tells
    // them apart.
    engine->directionTested = 0;
    engine->sectionDistance = r.distance;
    // The free offset tells how much of the pool is gone. With 240,001 bytes left before the
    // pool's end the test is skipped, and with 1,000 left it applies.
    engine->freeList = r.freeList;
    EXPECT_EQ(engine->DirectionTest(r.label, r.cost), r.pass) << r.what;
    EXPECT_EQ(engine->directionTested, r.tested ? 1u : 0u) << r.what;
  }
}

// The time-dependent data as a test scripts it.
class ScriptedTime : public PATH_ParcelTimeSource {
 public:
  // Takes the first four bytes of the reference as two 16-bit words, low word first, and looks the
  // combined number up in closed. The reference is a plain byte array, so it is copied out rather
  // than cast. The time argument plays no part.
  int ReadRecordByRef(const uint8_t ref[6], uint32_t) override {
    uint16_t h[2];
    std::memcpy(h, ref, 4);
    return closed.count(static_cast<uint32_t>(h[1]) << 16 | h[0]) ? 1 : 0;
  }
  uint32_t EvalSection(const uint8_t*, uint32_t, uint32_t) override { return value; }
  bool ClosureSwitch() const override { return closure; }
  bool TravelTimeSwitch() const override { return travel; }
  // Closed links are named by the numbers in their references: 64 for link 0, 128 for link 1, and
  // so on. The tests change these members between calls, and the engine sees the change because it
  // holds a pointer to the object.
  std::set<uint32_t> closed;
  bool closure = true, travel = false;
  uint32_t value = 0;
};

TEST_F(EngineTee, TheTimeDependentTestReadsClosuresAndTravelTimes) {
  Prepared();
  PATH_ParcelLabel l = At("b-c", 0);
  // Having no data gives 65535, which is not the same as data that says nothing about the link,
  // which gives 0.
  EXPECT_EQ(engine->TimeDependentTest(&l, false), 65535u) << "no time-dependent data";
  ScriptedTime time;
  engine->timeData = &time;
  time.closed.insert(64 * (Link("b-c") + 1));
  EXPECT_EQ(engine->TimeDependentTest(&l, false), 100000u);
  // The evaluator's time value is ten times the returned one: 100000 gives 1000000 here, and 77
  // gives 770 below.
  EXPECT_EQ(engine->evaluator->timeValue, 1000000u);
  PATH_ParcelLabel other = At("a-b", 0);
  EXPECT_EQ(engine->TimeDependentTest(&other, false), 0u);
  time.closure = false;
  EXPECT_EQ(engine->TimeDependentTest(&l, false), 0u) << "neither switch";
  time.travel = true;
  time.value = 77;
  EXPECT_EQ(engine->TimeDependentTest(&l, false), 77u);
  EXPECT_EQ(engine->evaluator->timeValue, 770u);

  // In a run, a closed link on the result's chain sets result flag bit 1.
  time.travel = false;
  time.closure = true;
  // The network link b-d is closed here, and a result is still found through it. A closure makes
  // the link dear and marks the result but does not bar the way.
  time.closed = {64 * (Link("b-d") + 1)};
  engine->timeData = &time;
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_NE(Result(0), nullptr);
  EXPECT_TRUE(Result(0)->flags & PATH_LF_CLOSURE);
  // The scripted source is local to this test and the engine belongs to the fixture, so the
  // pointer is cleared before the object goes away.
  engine->timeData = nullptr;
}

// ---- Results ----
TEST_F(EngineTee, AnAccessRouteEndsBeforeTheNetworkLink) {
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(engine->resultCount, 1u);
  PATH_ParcelLabel* q = Result(0);
  ASSERT_NE(q, nullptr);
  // The result label itself lies on the network link, at its far point. The flag says the route
  // already stops at its predecessor, the label at b on a-b.
  PATH_ParcelLabel up = At("b-d", 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(q, &up), 1);
  EXPECT_TRUE(q->flags & PATH_LF_ENDS_AT_PREDECESSOR) << "the junction at b: the route ends there";
  PATH_ParcelLabel* r = engine->Label(q->predecessor);
  ASSERT_NE(r, nullptr);
  PATH_ParcelLabel atB = At("a-b", 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(r, &atB), 1);
  EXPECT_TRUE(r->flags & PATH_LF_ENDS_AT_PREDECESSOR);
  EXPECT_TRUE(q->flags & PATH_LF_RESULT);
  EXPECT_EQ(Results()->costs[0], q->cost) << "a route ending at its predecessor costs the label's cost";
}

TEST_F(EngineTee, AStartOnTheNetworkIsAResultAtOnce) {
  Starts({Candidate(Link("b-d"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  // The seed itself becomes the result. There is no access road before it, so there is no
  // predecessor the route could end at.
  PATH_ParcelLabel* q = Result(0);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->flags & PATH_LF_SEED);
  EXPECT_FALSE(q->flags & PATH_LF_ENDS_AT_PREDECESSOR);
  PATH_ParcelLabel& end = Results()->endLists[0][0];
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&end, q), 1) << "the end list holds the result itself";
  EXPECT_TRUE(end.flags & PATH_LF_END_LINK);
}

TEST_F(EngineTee, TheResultTest) {
  Prepared();
  PATH_ParcelRunHeader header = {};
  header.mode = PATH_PMODE_BASE;
  engine->BindRun(&header, engine->GetWorkArea(11));
  // P on the network link at d (a junction there); its neighbour behind it at b.
  struct Row {
    const char* what;
    uint32_t earlierCost;  // cost of an earlier result on the chain; 0: none
    uint16_t earlierFlags;
    uint32_t cost;
    uint32_t depth;
    bool excludeEnd, excludedNear, endPhase, dropJunction;
    bool accept;
    const char* chainLink = "b-d";  // the predecessor's link: on the network, no end at it
  } rows[] = {
      {"a first result", 0, 0, 1000, 0, false, false, false, false, true},
      {"own part 21 % of the cost", 790, 0, 1000, 0, false, false, false, false, true},
      {"own part 20 %: not above the limit", 800, 0, 1000, 0, false, false, false, false, false},
      {"the earlier result was offered too", 790, PATH_LF_OFFERED, 1000, 0, false, false, false, false, false},
      {"regulation depth 3", 0, 0, 1000, 3, false, false, false, false, false},
      {"regulation depth 2", 0, 0, 1000, 2, false, false, false, false, true},
      {"an excluded end link", 0, 0, 1000, 0, true, false, false, false, false},
      {"an excluded neighbour before a link that is not a network link", 0, 0, 1000, 0, false, true, false, false,
       false, "b-c"},
      {"an excluded neighbour before a network link", 0, 0, 1000, 0, false, true, false, false, true},
      {"ending at the predecessor, before the junction at b", 0, 0, 1000, 0, false, false, false, true, true, "b-c"},
      {"no junction mark", 0, 0, 1000, 0, false, false, false, true, false},
      {"no junction mark in the end phase", 0, 0, 1000, 0, false, false, true, true, true},
  };
  // The own part is the share of the cost paid since the earlier result on the chain: (1000 - 790)
  // / 1000 is 21 %, above the limit of 20, while (1000 - 800) / 1000 is exactly 20 and is refused.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Prepared();
    engine->BindRun(&header, engine->GetWorkArea(11));
    engine->detourLimit = 20;
    engine->depth = r.depth;
    engine->scriptExcluded = true;
    engine->endPhase = r.endPhase;
    engine->excluded.clear();
    engine->excludedNear.clear();
    // Only a chain label flagged as a result counts as an earlier result. With cost 0 the flag is
    // left out, and the label is just the predecessor.
    PATH_ParcelLabel* chain = Pooled(At(r.chainLink, 0), r.earlierCost, static_cast<uint16_t>(r.earlierCost ? PATH_LF_RESULT | r.earlierFlags : 0));
    PATH_ParcelLabel* p = Pooled(At("b-d", 1), r.cost, 0, chain);
    PATH_ParcelLabel n = At("b-d", 0);
    // The two exclusions are looked up by different labels: an excluded end by the record of the
    // neighbour, an excluded neighbourhood by the record of the offered label.
    if (r.excludeEnd) engine->excluded.insert(n.linkRecord);
    if (r.excludedNear) engine->excludedNear.insert(p->linkRecord);
    if (r.dropJunction) {
      // Clear the junction mark of d's element.
      uint8_t* element = const_cast<uint8_t*>(engine->Cache()->RecordView(engine->Cache()->GetLinkEntry(parcel, PATH_LabelLinkWord(*p))).Base());
      element[4] &= static_cast<uint8_t>(~0x20);
    }
    EXPECT_EQ(engine->TestResult(p, &n), r.accept);
    // The label is marked as offered whether it was accepted or not. A later result that finds
    // this mark on an earlier one is refused, as the fourth row shows.
    EXPECT_TRUE(p->flags & PATH_LF_OFFERED);
    if (r.dropJunction) {
      uint8_t* element = const_cast<uint8_t*>(engine->Cache()->RecordView(engine->Cache()->GetLinkEntry(parcel, PATH_LabelLinkWord(*p))).Base());
      // The mark was cleared in the placed parcel itself, which the following rows read too, so it
      // has to be set again.
      element[4] |= 0x20;
    }
  }
}

TEST_F(EngineTee, ResultsAreReplacedOnlyByStrictlyCheaperOnesAndNeverTurnBack) {
  Prepared();
  PATH_ParcelRunHeader header = {};
  engine->BindRun(&header, engine->GetWorkArea(11));
  PATH_ParcelLabel* q = Pooled(At("b-d", 1), 500);
  Results()->results[0] = engine->OffsetOf(q);
  engine->resultCount = 1;
  PATH_ParcelLabel same = At("b-d", 1);
  same.cost = 500;
  // The answer is -1 to drop the candidate, an index to replace that result, or the present number
  // of results to append a new one. With one result stored, 0 replaces it and 1 appends.
  EXPECT_EQ(engine->FindResultForEnd(&same), -1) << "equal cost: dropped";
  same.cost = 499;
  EXPECT_EQ(engine->FindResultForEnd(&same), 0) << "cheaper: replaces";
  same.side = PATH_SIDE_AGAINST;
  EXPECT_EQ(engine->FindResultForEnd(&same), 1) << "the other side: a new result";

  // P on b-c forward, reached from a-b after a label on b-c against its direction: a turn back.
  PATH_ParcelLabel* y = Pooled(At("b-c", 1, PATH_SIDE_AGAINST), 100);
  PATH_ParcelLabel* x = Pooled(At("a-b", 1), 200, 0, y);
  PATH_ParcelLabel* p = Pooled(At("b-c", 1), 300, 0, x);
  // Walking back from p, the chain meets b-c again in the opposite direction, so the way would use
  // the same link both ways and is refused. The offered label p keeps its mark all the same, and
  // only the labels behind it are cleaned.
  EXPECT_FALSE(engine->MarkResultChain(p, 1));
  EXPECT_FALSE(x->flags & PATH_LF_ON_RESULT) << "the marks of the way are removed";
  EXPECT_TRUE(p->flags & PATH_LF_ON_RESULT);
  // The same way without the turn: every label but the seed is marked, and result 0 notes the zone.
  PATH_ParcelLabel* y2 = Pooled(At("b-c", 0), 100);
  PATH_ParcelLabel* x2 = Pooled(At("a-b", 0, PATH_SIDE_AGAINST), 200, PATH_LF_ZONE, y2);
  PATH_ParcelLabel* p2 = Pooled(At("b-d", 0), 300, 0, x2);
  // The flags are cleared first so that the bit checked below can come only from x2, the one label
  // of this chain that lies in the zone.
  engine->resultFlags = 0;
  EXPECT_TRUE(engine->MarkResultChain(p2, 0));
  EXPECT_TRUE(x2->flags & PATH_LF_ON_RESULT);
  EXPECT_FALSE(y2->flags & PATH_LF_ON_RESULT);
  EXPECT_EQ(engine->resultFlags, 1);
}

TEST_F(EngineTee, TheViaCheckFindsTheDirectRoute) {
  Prepared();
  PATH_ParcelRunHeader header = {};
  header.mode = PATH_PMODE_BASE | PATH_PMODE_DIRECT;
  header.startZone = static_cast<uint32_t>(-1);
  header.goalCount = 1;
  header.goalTemplates = PATH_ENGINE_AREA_OFFSET[2];
  auto* templates = reinterpret_cast<PATH_ParcelLabel*>(engine->GetWorkArea(2));
  // The run header passes goal templates as an offset into the work area, so the template must be
  // written into area 2 before the check can find it.
  templates[0] = At("b-c", 0);  // a forward arrival is taken one point further
  PATH_LinkCandidate goal = Candidate(Link("b-c"), 0);
  // The controller keeps a pointer to the candidate, so the changes each row makes to goal take
  // effect without binding the run again.
  ctrl.goalCandidates[0] = &goal;
  engine->BindRun(&header, engine->GetWorkArea(11));
  struct Row {
    const char* what;
    uint16_t linkWord, sideWord;
    uint32_t cost;
    int result;
    uint16_t state;
    bool becomesVia;
  } rows[] = {
      {"an arrival that fits ends the search", 0, 0, 1000, 1, 1, true},
      {"the goal's side refuses the arrival: go on", 0, 0x0080, 1000, 0, 3, true},
      {"a later dearer arrival after a misfit ends with the first", 0, 0x0080, 5000, 1, 3, false},
      {"a later cheaper one replaces it", 0, 0x0080, 800, 0, 3, true},
      {"a side of f2 makes a cheaper arrival fit", 0, 0x0480, 700, 1, 1, true},
      {"one-way bit 13 passes the goal over", 0x2000, 0, 700, 0, 1, false},
  };
  // The rows form one sequence, because the state and the kept arrival carry over. The misfit at
  // 1000 sets state 3, so 5000 ends the search with that arrival, 800 replaces it, and 700, which
  // fits, brings the state back to 1. Reordering the rows would change the expected values.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    goal.linkWord = r.linkWord;
    goal.sideWord = r.sideWord;
    // Taken before the call, so that a row which must not replace the kept arrival can be compared
    // with it.
    const uint32_t before = Results()->viaResult;
    // Arrivals at the same place are distinct labels of the pool.
    PATH_ParcelLabel* p = engine->Label(kPoolEnd - 40 * static_cast<uint32_t>(1 + (&r - rows)));
    *p = At("b-c", 1);
    p->cost = r.cost;
    EXPECT_EQ(engine->ViaCheck(p), r.result);
    EXPECT_EQ(engine->viaState, r.state);
    EXPECT_EQ(Results()->viaResult, r.becomesVia ? engine->OffsetOf(p) : before);
  }
  PATH_ParcelLabel* elsewhere = Pooled(At("a-b", 1), 10);
  EXPECT_EQ(engine->ViaCheck(elsewhere), 0) << "no goal template there";
}

TEST_F(ParcelRig, EndListsHoldTheRefusedNetworkDirectionsAtTheEndNode) {
  Build(kCross);
  Place();
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  PATH_ParcelLabel* q = Result(0);
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(q->flags & PATH_LF_ENDS_AT_PREDECESSOR);
  const PATH_ParcelLabel* list = Results()->endLists[0];
  // Road b-e may be driven only from e to b, so leaving b along it is refused. It is a network
  // direction at the node where the route ends, which is why it goes into the end list with the
  // position at e.
  PATH_ParcelLabel into = At("b-e", 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&list[0], &into), 1)
      << "the one-way road out of b is refused forwards";
  EXPECT_EQ(list[0].side, 0 | 4 * 2);
  // Record 0 ends the list, so b-e is its only entry here.
  EXPECT_EQ(list[1].linkRecord, 0u);
  EXPECT_GE(engine->counters[PATH_RC_DIRECTION], 1);
}

// ---- The parcel evaluator's turn costs ----
// Link A runs east over three points into a node where link B, a network link, runs back west beside it.
class EngineTurn : public ParcelRig {
 public:
  // Builds the parcel by hand because the turn needs exact coordinates: A has points 40 units
  // apart and B starts beside its end. Labels can be made only after Place and Prepared, and the
  // scratch holds one connection that matches the turn from A into B.
  void SetUp() override {
    KWW_NetParcel& p = built.parcel;
    p.code = 0x111;
    p.level = 0x222;
    p.lists.resize(1);
    KWW_NetParcelLink a = ParcelLine(64, 60, 140, 100, 3), b = ParcelLine(128, 140, 60, 102, 2);
    a.points[1].nodeFlags = 4;  // node kind 4 at the middle point
    // The end of A names the first point of B, and B names the end of A in return. Both references
    // are needed for the two links to meet in one node.
    a.points[2].place = KWW_NetParcelPlace(0, 1, 0);
    b.points[0].place = KWW_NetParcelPlace(0, 0, 2);
    // This is the mark of a network link, and it makes the turn into B an entry to the network.
    b.g = 0x10;
    p.lists[0].links = {a, b};
    Place();
    Prepared();
    // The evaluator holds pointers to the fixture's own parameters and settings, so a test can
    // change them between two evaluations.
    engine->evaluator->params = &params;
    engine->evaluator->setting = &step.setting;
    before = Pooled(AtIndex(0, 1), 100, PATH_LF_OFFERED);
    previous = Pooled(AtIndex(0, 2), 200, 0, before);
    first = AtIndex(0, 1);
    entered = AtIndex(1, 0);
    scratch = PATH_ConnectionScratch();
    scratch.lead.roadClass = 0;
    scratch.lead.angle = 0;
    scratch.count = 1;
    scratch.entries[0].roadClass = 2;
    scratch.entries[0].angle = 0;
    // The scratch has its own copy of the entered label. A test that changes entered must change
    // this copy as well, or the connection no longer matches.
    scratch.labels[0] = entered;
  }
  void Evaluate() { engine->evaluator->EvaluateTurn(engine, &first, &entered, previous, 0, &scratch); }
  PATH_ParcelLabel *before = nullptr, *previous = nullptr;
  PATH_ParcelLabel first, entered;
  PATH_ConnectionScratch scratch;
};

TEST_F(EngineTurn, AUTurnAfterA40UnitStepCosts4017) {
  params.presetValue = 333;
  PATH_ParcelLinkCost& c = *engine->evaluator;
  // The table part is fetched from the evaluator with the same classes and angles as the scratch,
  // so the expected sums do not depend on the table's contents.
  const uint32_t t = c.GetTurnCost(0, 0, 2, 0, 0, 0);
  Evaluate();
  // (4017 + 12) * 50 / 100 is 2014 after integer division. The entry penalty and the table part go
  // into the cost but not into the time.
  EXPECT_EQ(c.turnTime, (4017u + 12) * 50 / 100) << "time is half the cost before the weighting";
  EXPECT_EQ(c.turnCost, 4017u + 12 + 333 + t) << "U-turn, a node kind 0, the network entry after an offered label";
  // With both switches set the entry penalty is 7500 instead of the preset 333.
  step.setting.entrySwitch[0] = step.setting.entrySwitch[1] = 1;
  Evaluate();
  EXPECT_EQ(c.turnCost, 4017u + 12 + 7500 + t);
  // The entry penalty hangs on an offered label further back on the chain, not on B alone. It
  // disappears here although both switches are still on.
  before->flags = 0;
  Evaluate();
  EXPECT_EQ(c.turnCost, 4017u + 12 + t) << "no offered label on the way: no entry penalty";
  entered.regulationState = 1;
  scratch.labels[0].regulationState = 1;
  Evaluate();
  EXPECT_EQ(c.turnCost, 4017u + 12 + 8 + t) << "a pending regulation";
}

TEST_F(EngineTurn, WithoutAMatchingConnectionTheTurnCosts17) {
  PATH_ParcelLinkCost& c = *engine->evaluator;
  struct Row {
    const char* what;
    std::function<void(EngineTurn*)> change;
  } rows[] = {
      {"no connections", [](EngineTurn* t) { t->scratch.count = 0; }},
      {"the lead's bearing unknown", [](EngineTurn* t) { t->scratch.lead.angle = 9999; }},
      {"the connection on the other side", [](EngineTurn* t) { t->scratch.labels[0].side = PATH_SIDE_AGAINST; }},
  };
  const PATH_ConnectionScratch saved = scratch;
  for (const Row& r : rows) {
    // Each row breaks a different part of the scratch, so it is restored first to keep the effects
    // apart.
    scratch = saved;
    r.change(this);
    Evaluate();
    EXPECT_EQ(c.turnCost, 17u) << r.what;
    EXPECT_EQ(c.turnTime, 17u) << r.what;
  }
  engine->evaluator->EvaluateTurn(engine, &first, &entered, previous, 0, nullptr);
  EXPECT_EQ(c.turnCost, 17u) << "no scratch";
}

TEST_F(EngineTurn, ShortStepsAndOrdinaryTurns) {
  PATH_ParcelLinkCost& c = *engine->evaluator;
  const uint32_t t = c.GetTurnCost(0, 0, 2, 0, 0, 0);
  // Removes the offered mark, so no entry penalty is mixed into the costs checked below.
  before->flags = 0;
  // The predecessor's node kind 0 makes it an ordinary turn at the junction.
  uint8_t* element = const_cast<uint8_t*>(
      engine->Cache()->RecordView(engine->Cache()->GetLinkEntry(parcel, KWW_NetParcelPlace(0, 0, 1))).Base());
  // The low three bits of byte 4 hold the node kind, which SetUp gave as 4 for the middle point of
  // A. They are cleared in the placed parcel, and the other bits stay.
  element[4] &= static_cast<uint8_t>(~7);
  Evaluate();
  EXPECT_LT(c.turnCost, 4017u);
  EXPECT_GE(c.turnCost, 17u + 12 + t);
  // The entered label at the end of its link has no step of 4 units.
  entered = AtIndex(1, 1);
  scratch.labels[0] = entered;
  Evaluate();
  EXPECT_EQ(c.turnCost, 47u + 12 + t);
}

TEST_F(EngineTurn, ShapeAnglesAndStepLengths) {
  PATH_ParcelLabel moved = AtIndex(0, 0);
  EXPECT_EQ(PATH_ParcelShapeAngle(engine, &moved, &entered), 0) << "back along A and along B: the same bearing";
  PATH_ParcelLabel up = AtIndex(1, 1, PATH_SIDE_AGAINST);  // B against its direction: east
  EXPECT_EQ(PATH_ParcelShapeAngle(engine, &moved, &up), 184) << "-178 - (-2), plus 360";
  PATH_ParcelLabel end = AtIndex(0, 2);
  // The angle function reports a missing step as 9999, the value the turn evaluation reads as an
  // unknown bearing. The length function below reports the same case as 0.
  EXPECT_EQ(PATH_ParcelShapeAngle(engine, &end, &entered), 9999) << "no step past the last point";
  EXPECT_EQ(PATH_ParcelFirstStep(engine, &first), 40u);
  // 512 stands for 2 metres per unit, so the 40 units from the middle point to the end become 80.
  // The plain first step above stays in units.
  engine->scaleFactors[0] = engine->scaleFactors[1] = 512;  // 2 m per unit
  EXPECT_EQ(PATH_ParcelStepLength(engine, &first), 80u);
  EXPECT_EQ(PATH_ParcelStepLength(engine, &end), 0u);
}

// The parcel header's first unit word is metres per local unit east-west, the second north-south
// (the map writer fills them so): a step is weighed by the units of the axis it runs along.
class EngineUnits : public ParcelRig {
 public:
  // The fixture is a test class with an abstract body. An empty one lets a plain test create the
  // rig as a local object.
  void TestBody() override {}
  // The step length along the whole of a straight link of the tee, and the link's extent in local
  // units along and across it.
  void Step(const char* link, uint16_t xWord, uint16_t yWord, uint32_t* length, int32_t* along, int32_t* across) {
    Build(kTee);
    // The unit words must be set after Build and before Place, because Place puts the parcel's
    // header into memory along with its links.
    built.parcel.scaled[0] = xWord;
    built.parcel.scaled[1] = yWord;
    Place();
    Prepared();
    const auto& points = built.parcel.lists[0].links[Link(link)].points;
    const int32_t dx = std::abs(points.back().x - points.front().x), dy = std::abs(points.back().y - points.front().y);
    *along = std::max(dx, dy);
    *across = std::min(dx, dy);
    const PATH_ParcelLabel label = At(link, 0);
    *length = PATH_ParcelStepLength(engine, &label);
  }
};

TEST(ParcelEngineStepLength, EachAxisByItsOwnUnitWord) {
  struct Row {
    const char* link;
    uint16_t xWord, yWord;   // hundredths of a metre, or whole metres with bit 15
    // 0x8002 is 2 whole metres, or 8 quarters, and 25 is 0.25 metres, or 1 quarter. A step of 100
    // units is then 100 * 8 / 4 = 200 or 100 * 1 / 4 = 25 metres. The rows with swapped words
    // would expose an axis read from the wrong word.
    uint32_t quarterMetres;  // per unit of the step's own axis
  } rows[] = {
      {"a-b", 0x8002, 25, 8},  // east-west: 2 m per unit
      {"b-d", 0x8002, 25, 1},  // north-south: 0.25 m per unit
      {"a-b", 25, 0x8002, 1},
      {"b-d", 25, 0x8002, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.link << " with unit words " << r.xWord << " / " << r.yWord);
    // A new rig for each row, so no parcel or scale is left from the one before. The test
    // framework does not run SetUp on a local object, and Step does the building itself.
    EngineUnits rig;
    uint32_t length = 0;
    int32_t along = 0, across = 0;
    rig.Step(r.link, r.xWord, r.yWord, &length, &along, &across);
    // A fatal check inside a helper leaves only the helper, so the test has to stop here on its
    // own before it uses lengths that were not set.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_GT(along, 0);
    ASSERT_EQ(across, 0) << "the link runs along one axis";
    EXPECT_EQ(length, static_cast<uint32_t>(along) * r.quarterMetres / 4);
  }
}

// ---- Whole searches against an independent shortest-path search ----
// Minor, general and prefectural roads cost differently; the national roads are the network.
constexpr const char* kGrid = R"(
origin 139.70 35.60
spacing 100
grid
a---b---c
|   |   |
d---e---f
|   |   |
g---h---i
end
road minor : a b
road general : b c
road prefectural : a d
road general : b e
road minor : c f
road general : d e
road prefectural : e f
road general : d g
road minor : e h
road national : f i
road national : g h
road national : h i
)";

TEST_F(ParcelRig, EveryResultCostsWhatTheShortestPathToItsLinkCosts) {
  // The second argument picks the road kinds that become network links, one bit for each kind.
  Build(kGrid, 1u << static_cast<int>(MapRoadKind::National));
  Place();
  engine->noConnections = true;  // every move then costs 17
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_GT(engine->resultCount, 0u);

  // The oracle: Dijkstra over directed links from the map's roads. A directed link's cost is what
  // the search has paid on reaching its start node, plus 17 for the move (no connection scratch);
  // both seeds cost nothing without candidate lengths.
  struct Directed {
    uint32_t link;
    int from, to;
  };
  std::vector<Directed> directed;
  std::vector<std::pair<int, int>> ends;
  for (size_t i = 0; i < built.linkNames.size(); ++i) {
    const std::string& n = built.linkNames[i];
    int u = -1, v = -1;
    for (size_t k = 0; k < map.nodes.size(); ++k) {
      // Link names have the form a-b, so the part before the dash is the node at point 0 and the
      // part after it the node at the last point.
      if (map.nodes[k].name == n.substr(0, n.find('-'))) u = static_cast<int>(k);
      if (map.nodes[k].name == n.substr(n.find('-') + 1)) v = static_cast<int>(k);
    }
    directed.push_back({static_cast<uint32_t>(i), u, v});
    directed.push_back({static_cast<uint32_t>(i), v, u});
  }
  auto linkCost = [&](const Directed& d) {
    // Node names are single letters, so a link name that begins with the node's name starts at
    // that node. Names that are prefixes of one another would break this test.
    const bool forward = built.linkNames[d.link].find(map.nodes[d.from].name) == 0;
    PATH_ParcelLabel l = forward ? AtIndex(d.link, 0) : AtIndex(d.link, 1, PATH_SIDE_AGAINST);
    return engine->EvaluateLink(&l);
  };
  const size_t n = directed.size();
  std::vector<uint64_t> dist(n, UINT64_MAX);
  std::vector<bool> done(n, false);
  const uint32_t start = Link("a-b");
  for (size_t k = 0; k < n; ++k)
    if (directed[k].link == start) dist[k] = 0;  // both seeds
  // A plain scan for the nearest open entry replaces a priority queue. The graph is tiny, and the
  // check must not share the heap it is meant to verify.
  for (;;) {
    size_t best = n;
    for (size_t k = 0; k < n; ++k)
      if (!done[k] && dist[k] != UINT64_MAX && (best == n || dist[k] < dist[best])) best = k;
    if (best == n) break;
    done[best] = true;
    // A distance covers the way up to the start of a link and leaves the link's own cost out until
    // the search moves on. So b-c is reached at 17, and c-f at 17 + cost of b-c + 17.
    const uint64_t leave = dist[best] + (directed[best].link == start ? 0 : linkCost(directed[best]));
    for (size_t k = 0; k < n; ++k) {
      // Moving back onto the same link is left out, so a link's opposite direction can be reached
      // only by way of other links.
      if (directed[k].from != directed[best].to || directed[k].link == directed[best].link) continue;
      dist[k] = std::min(dist[k], leave + 17);
    }
  }
  for (uint32_t r = 0; r < engine->resultCount; ++r) {
    PATH_ParcelLabel* q = Result(static_cast<int>(r));
    ASSERT_NE(q, nullptr);
    const uint32_t link = PATH_PosRecord(PATH_LabelLinkWord(*q));
    // A result's link can be entered from either end at different costs, so the oracle entry must
    // match in direction as well as in link.
    const bool forward = !(q->side & PATH_SIDE_AGAINST);
    const std::string& name = built.linkNames[link];
    for (size_t k = 0; k < n; ++k) {
      if (directed[k].link != link) continue;
      const bool kForward = name.find(map.nodes[directed[k].from].name) == 0;
      if (kForward != forward) continue;
      EXPECT_EQ(q->cost, dist[k]) << "result " << r << " on " << name;
    }
  }
}

}  // namespace

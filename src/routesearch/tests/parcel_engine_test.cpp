#include "routesearch/path_parcel_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "parcel_fixture.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_search.h"

namespace {

constexpr uint16_t kWhole = 0xC000;
constexpr uint32_t kPoolEnd = 289788 + 320000;

// The engine with the answers a test must control: fixed link and turn costs, and the regulation
// layer's checks.
class RigEngine : public PATH_ParcelSearchEngine {
 public:
  uint32_t EvaluateLink(PATH_ParcelLabel* l) override {
    return linkCost ? *linkCost : PATH_ParcelSearchEngine::EvaluateLink(l);
  }
  uint32_t EvaluateTurnInto(PATH_ParcelLabel* bound, PATH_ParcelLabel* entered, PATH_ParcelLabel* previous) override {
    return turnCost ? *turnCost : PATH_ParcelSearchEngine::EvaluateTurnInto(bound, entered, previous);
  }
  uint32_t EvalNodeRegulations(PATH_ParcelLabel* a, PATH_ParcelLabel* b, int cls) override {
    ++regulationCalls;
    if (onRegulation) return onRegulation(this);
    return PATH_ParcelSearchEngine::EvalNodeRegulations(a, b, cls);
  }
  int IsExcludedLink(const PATH_ParcelLabel* l) override { return excluded.count(l->linkRecord) ? 1 : 0; }
  int HasExcludedNeighbour(const PATH_ParcelLabel* l) override { return excludedNear.count(l->linkRecord) ? 1 : 0; }
  uint32_t RegulationDepth(const PATH_ParcelLabel*) override { return depth; }

  std::optional<uint32_t> linkCost, turnCost;
  std::function<uint32_t(RigEngine*)> onRegulation;
  int regulationCalls = 0;
  std::set<uint32_t> excluded, excludedNear;
  uint32_t depth = 0;
};

class RigCtrl : public PATH_SearchCtrl {
 public:
  int CreateEngine() override {
    engine = rig = new RigEngine;
    parcelCache = new PATH_NetParcelCache(&context_);
    return 1;
  }
  int ReadParcelGrid() override {
    gridElementSize = 4;
    return 0;
  }
  int WriteSections(bool, const PATH_LinkCandidate*, uint8_t*) override { return 0; }
  // Without a level table the parcel-relative position stands for the absolute one.
  bool GetLabelPosition(const PATH_ParcelLabel* l, int32_t out[2]) const override {
    int slot = parcelCache->FindSlot(l->linkRecord);
    if (slot < 0) return false;
    PATH_ParcelPoint p;
    if (!PATH_NetParcel::DecodeNodeXY(Table()->entries[slot].levelWord,
                                      PATH_NetParcel::SkipRecords(parcelCache->RecordView(l->linkRecord),
                                                                  PATH_PosPoint(PATH_LabelLinkWord(*l))),
                                      &p))
      return false;
    out[0] = p.x;
    out[1] = p.y;
    return true;
  }
  RigEngine* rig = nullptr;
};

class Finder : public PATH_NetParcelFinder {
 public:
  int FindNetParcel(uint32_t code, uint32_t level, uint16_t, uint8_t record[20]) override {
    ++calls;
    std::memset(record, 0, 20);
    auto it = parcels.find(code);
    if (it == parcels.end()) return 0;
    std::memcpy(record + 4, &code, 4);
    std::memcpy(record + 8, &level, 4);
    std::memcpy(record + 12, &it->second, 4);
    return 1;
  }
  std::map<uint32_t, uint32_t> parcels;
  int calls = 0;
};

// A map parcel, a controller with its engine, and route planning's records.
class Engine : public ::testing::Test {
 protected:
  void Build(const char* text) {
    std::string error;
    ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
    MapPoint origin = map.nodes[0].pos;
    for (const auto& n : map.nodes) {
      origin.lat = std::min(origin.lat, n.pos.lat);
      origin.lon = std::min(origin.lon, n.pos.lon);
    }
    origin.lat -= 5000;
    origin.lon -= 5000;
    ASSERT_TRUE(KWW_BuildNetParcel(map, origin, 40000, 0x111, 0x222, &built, &error)) << error;
  }
  void Place() {
    parcel = f.Place(built.parcel);
    ASSERT_NE(parcel, 0u);
    finder.parcels[0x111] = parcel;
    ASSERT_EQ(ctrl.Init(&step, &settings, &request, &zone, &finder, f.context.arena), 1);
    engine = ctrl.rig;
    step.ends.costParam = &params;
    request.workMemory = f.work.data();
    request.workMemorySize = static_cast<uint32_t>(f.work.size());
    request.parcelCount = 1;
    request.parcels[0] = {{0, 0}, parcel, 0};
    settings.sectionDistance = 20000;
  }
  // The link named "x-y" of the map.
  uint32_t Link(const std::string& name) const {
    for (size_t i = 0; i < built.linkNames.size(); ++i)
      if (built.linkNames[i] == name) return static_cast<uint32_t>(i);
    ADD_FAILURE() << "no link " << name;
    return 0;
  }
  static PATH_LinkCandidate Candidate(uint32_t link, uint32_t point) {
    PATH_LinkCandidate c = {};
    c.parcelCode[0] = 0x111;
    c.parcelCode[1] = 0x222;
    uint32_t id = 64 * (link + 1) + point;
    c.linkId[0] = static_cast<uint16_t>(id >> 16);
    c.linkId[1] = static_cast<uint16_t>(id);
    c.netAttribute = kWhole;
    c.lengthToFoot = c.lengthFromFoot = 0xFFFF;
    return c;
  }
  void Starts(std::vector<PATH_LinkCandidate> list) {
    starts = std::move(list);
    request.startList = starts.data();
    request.startCount = static_cast<int16_t>(starts.size());
  }
  void Goals(std::vector<PATH_LinkCandidate> list) {
    goals = std::move(list);
    request.goalList = goals.data();
    request.goalCount = static_cast<int16_t>(goals.size());
  }
  // A label of the engine at a place of the map.
  PATH_ParcelLabel At(const std::string& link, uint32_t point, uint16_t side = 0) {
    PATH_ParcelLabel l = {};
    l.linkRecord = f.Record(parcel, 0, Link(link));
    PATH_SetLabelLinkWord(&l, KWW_NetParcelPlace(0, Link(link), point));
    l.listWord = 7;
    l.side = side;
    return l;
  }
  PATH_ParcelResultArea* Results() { return reinterpret_cast<PATH_ParcelResultArea*>(engine->GetWorkArea(11)); }
  PATH_ParcelLabel* Result(int k) { return engine->Label(Results()->results[k]); }
  // Prepares the work memory and the parcel table without running the engine.
  void Prepared() {
    if (!request.startList) Starts({Candidate(0, 0)});
    int32_t zoneValue;
    ASSERT_EQ(ctrl.Prepare(&zoneValue), 0);
    engine->poolEnd = kPoolEnd;
    engine->HeapOp(PATH_HEAP_RESET, reinterpret_cast<PATH_ParcelLabel*>(engine->GetWorkArea(9)));
    engine->FindOrAddLabel(PATH_LABELS_RESET, nullptr, nullptr, 0, 0);
  }

  ParcelFixture f;
  MapText map;
  KWW_NetParcelFromMap built;
  uint32_t parcel = 0;
  PATH_CostParam params;
  PATH_SearchStep step;
  PATH_ParcelSettings settings;
  PATH_ParcelRequest request;
  PATH_StartZoneRecord zone;
  Finder finder;
  RigCtrl ctrl;
  RigEngine* engine = nullptr;
  std::vector<PATH_LinkCandidate> starts, goals;
};

// a - b - c along x, with a network road from b up to d.
constexpr const char* kTee = R"(
origin 139.70 35.60
spacing 100
grid
    d
    |
a---b---c
end
road general : a b
road general : b c
road national : b d
)";

class EngineTee : public Engine {
 protected:
  void SetUp() override {
    Build(kTee);
    Place();
  }
};

// ---- Open list ----
TEST_F(EngineTee, HeapOrdersByCostAndGuardsItsSlots) {
  Prepared();
  auto* pool = reinterpret_cast<PATH_ParcelLabel*>(f.work.data() + 289788 + 8192);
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
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[3]);
  EXPECT_EQ(pool[4].heapIndex, 1);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[4]);

  // Decrease key moves a label up; a popped label keeps its stale index and is not sifted from it.
  pool[6].cost = 2;
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_DECREASE, &pool[6]), &pool[6]);
  EXPECT_EQ(pool[6].heapIndex, 1);
  pool[4].cost = 1;  // popped above, its index names pool[6]'s old slot
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_DECREASE, &pool[4]), &pool[4]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[6]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), &pool[5]);
  EXPECT_EQ(engine->HeapOp(PATH_HEAP_POP, nullptr), nullptr);

  for (int i = 0; i < 2046; ++i) ASSERT_NE(add(10 + i, 100 + i % 7), nullptr);
  EXPECT_EQ(add(3000, 1), nullptr) << "the 2,047th label";
  EXPECT_EQ(PATH_ParcelSharedStorage().heapCount, 2046u);
  uint32_t last = 0;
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
    PATH_SetLabelLinkWord(&l, 0x00200000 | r.point);
    EXPECT_EQ(PATH_ParcelSearchEngine::HashOf(l), r.hash) << r.record;
  }
}

TEST_F(EngineTee, FindOrAddRelabelsOnlyWhenCheaper) {
  Prepared();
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
  EXPECT_NE(find(t, nullptr, 100, PATH_SIDE_AGAINST), a) << "the other side is another label";

  PATH_ParcelLabel other = t;
  other.flags = PATH_LF_ZONE;
  other.turnCost = 30;
  EXPECT_EQ(find(other, a, 100, 0), a);
  EXPECT_EQ(a->turnCost, 17u) << "an equal cost leaves the label";
  EXPECT_EQ(find(other, a, 150, 0), a);
  EXPECT_EQ(a->cost, 100u);
  PATH_ParcelLabel* b = find(other, nullptr, 60, 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->cost, 60u);
  EXPECT_EQ(a->turnCost, 30u);
  EXPECT_EQ(a->flags, PATH_LF_ZONE) << "flags ANDed with 0x80";

  PATH_ParcelLabel seed = t;
  seed.linkRecord = 0x900;
  seed.flags = PATH_LF_SEED;
  PATH_ParcelLabel* s1 = find(seed, nullptr, 500, 0);
  EXPECT_EQ(s1->zoneDistance, 500) << "a seed's zone distance is its cost";
  EXPECT_EQ(find(seed, nullptr, 10, 0)->cost, 500u) << "a first-side seed is never relabelled";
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
    t.linkRecord = 0x10000 + 4 * i;
    if (engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &t, nullptr, i, 0)) ++stored;
    engine->HeapOp(PATH_HEAP_POP, nullptr);  // keep the open list from filling first
  }
  EXPECT_EQ(stored, 7400);
  EXPECT_EQ(engine->freeList, 0u);
}

// ---- Positions ----
TEST_F(EngineTee, StepsAlongAndAcrossLinks) {
  Prepared();
  PATH_ParcelLabel from = At("a-b", 0), to = {};
  EXPECT_EQ(engine->Step(2, &from, &to), 1) << "nothing before point 0";
  ASSERT_EQ(engine->Step(1, &from, &to), 0);
  EXPECT_EQ(PATH_PosPoint(PATH_LabelLinkWord(to)), 1u);
  EXPECT_EQ(engine->Step(1, &to, &from), 1) << "a two-point link ends at point 1";
  EXPECT_EQ(PATH_PosPoint(PATH_LabelLinkWord(from)), 1u) << "the position is copied first";
  from = At("a-b", 0);
  EXPECT_EQ(engine->Step(3, &from, &to), 1) << "a dead end leads nowhere";
  PATH_ParcelLabel atB = At("a-b", 1);
  ASSERT_EQ(engine->Step(3, &atB, &to), 0);
  PATH_ParcelLabel want = At("b-c", 0);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&to, &want), 1);
  EXPECT_EQ(to.listWord, 7);
  EXPECT_EQ(engine->Step(9, &atB, &to), 1);

  PATH_ParcelLabel b0 = At("b-c", 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(&b0, &want), 0);
  EXPECT_EQ(PATH_ParcelSearchEngine::SameLink(&b0, &want), 1);
  EXPECT_EQ(PATH_ParcelSearchEngine::SamePosition(nullptr, &want), 0);

  PATH_ParcelLabel up = At("b-d", 0);
  EXPECT_EQ(engine->IsNetworkLink(&up), 1);
  EXPECT_EQ(engine->IsNetworkLink(&want), -1) << "no is -1, not 0";
  EXPECT_EQ(engine->AttributeWord(&want) >> 12, static_cast<int>(MapRoadKind::General));
  EXPECT_EQ(engine->CheckJunctionMark(&up), 1) << "b touches the network";
  EXPECT_EQ(up.flags & PATH_LF_JUNCTION, PATH_LF_JUNCTION);
  PATH_ParcelLabel atA = At("a-b", 0);
  EXPECT_EQ(engine->CheckJunctionMark(&atA), 0);
}

TEST_F(EngineTee, AStepPastPoint511CountsNoPoints) {
  Prepared();
  // Point counts of 512 and above read as 0: patch the stored count of link a-b.
  PATH_ParcelLabel l = At("a-b", 0), to = {};
  uint16_t* words = f.arena.data() + l.linkRecord / 2;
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
    uint32_t start = 0xFFFF, phase = 0, round = 0;
    for (round = 1; round < 5000; ++round)
      if (PATH_ParcelEndRule(round, round >= r.firstResultRound ? r.results : 0, r.maximum, &start, &phase)) break;
    EXPECT_EQ(start, r.endStart) << r.what;
    EXPECT_EQ(round, r.lastRound) << r.what;
  }
  uint32_t start = 0xFFFF, phase = 0;
  EXPECT_FALSE(PATH_ParcelEndRule(4000, 0, 16, &start, &phase)) << "no result, no end";
  EXPECT_EQ(phase, 0u);
}

TEST_F(Engine, ARunWithoutResultNamesTheMostTellingRefusal) {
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
    engine->onRegulation = [&](RigEngine* e) {
      for (int c : r.counters) ++e->counters[c];
      return 3u;
    };
    EXPECT_EQ(ctrl.RunParcelSearch(), r.status) << r.what;
  }
}

// ---- Parcels of a run ----
TEST_F(EngineTee, ParcelLoadingLimits) {
  struct Row {
    uint32_t results, added;
    int may;
  } rows[] = {{0, 9, 1}, {6, 0, 0}, {5, 3, 0}, {5, 2, 1}, {1, 4, 1}, {1, 5, 0}};
  for (const Row& r : rows) {
    engine->resultCount = r.results;
    engine->parcelsAdded = static_cast<uint16_t>(r.added);
    EXPECT_EQ(engine->MayLoadParcel(), r.may) << r.results << " results, " << r.added << " added";
  }
  engine->resultCount = 0;
  Prepared();
  PATH_ParcelLabel l = At("b-d", 1);
  engine->parcelsAdded = 32;
  EXPECT_EQ(engine->LoadParcelAt(&l), PATH_PR_NOT_LOADED);
  engine->parcelsAdded = 0;
  const uint32_t id[2] = {1, 2};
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
  const int before = finder.calls;
  settings.sectionDistance = 10001;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(finder.calls, before) << "far ends: no reload";
  settings.sectionDistance = 10000;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  EXPECT_EQ(finder.calls, before + 1);
}

}  // namespace

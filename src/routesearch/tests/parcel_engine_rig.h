// Test support: the parcel-road engine and controller with the answers a test must control, over
// one network parcel built from a readable map.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parcel_fixture.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_engine.h"
#include "routesearch/path_parcel_search.h"

// a - b - c along x, with a network road from b up to d and on to e.
constexpr const char* kTee = R"(
origin 139.70 35.60
spacing 100
grid
    d---e
    |
a---b---c
end
road general : a b
road general : b c
road national : b d
road national : d e
)";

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
  int IsExcludedLink(const PATH_ParcelLabel* l) override {
    return scriptExcluded ? (excluded.count(l->linkRecord) ? 1 : 0) : PATH_ParcelSearchEngine::IsExcludedLink(l);
  }
  int HasExcludedNeighbour(const PATH_ParcelLabel* l) override {
    return scriptExcluded ? (excludedNear.count(l->linkRecord) ? 1 : 0) : PATH_ParcelSearchEngine::HasExcludedNeighbour(l);
  }
  uint32_t RegulationDepth(const PATH_ParcelLabel* l) override {
    return depth ? *depth : PATH_ParcelSearchEngine::RegulationDepth(l);
  }
  bool ConditionInForce(const PATH_ParcelLabel*, uint32_t code) override { return inForce.count(code) != 0; }
  uint32_t EvaluateLinkOfLength(PATH_ParcelLabel* l, uint32_t length) override {
    if (!endCost) return PATH_ParcelSearchEngine::EvaluateLinkOfLength(l, length);
    endLengths.push_back(length);
    return *endCost;
  }
  int GatherConnections(int n, PATH_ParcelLabel* e, PATH_ParcelLabel* l) override {
    if (!noConnections) return PATH_ParcelSearchEngine::GatherConnections(n, e, l);
    PATH_ParcelSharedStorage().scratch = PATH_ConnectionScratch();
    return 0;
  }

  std::optional<uint32_t> linkCost, turnCost, endCost;
  std::vector<uint32_t> endLengths;
  std::function<uint32_t(RigEngine*)> onRegulation;
  int regulationCalls = 0;
  bool scriptExcluded = false, noConnections = false;
  std::set<uint32_t> excluded, excludedNear, inForce;
  std::optional<uint32_t> depth;
};

class RigCtrl : public PATH_SearchCtrl {
 public:
  int CreateEngine() override {
    engine = rig = new RigEngine;
    context_.cellSize[0] = 2400;  // identity units / 256 per cell: latitude, longitude
    context_.cellSize[1] = 3600;
    parcelCache = new PATH_NetParcelCache(&context_);
    return 1;
  }
  int ReadParcelGrid() override {
    gridElementSize = 4;
    return 0;
  }
  // The engine tests read the result area themselves; the writer's tests turn writing on.
  int WriteSections(bool reverse, const PATH_LinkCandidate* list, uint8_t* area) override {
    return writes ? PATH_SearchCtrl::WriteSections(reverse, list, area) : 0;
  }
  bool writes = false;
  // Without a level table the parcel-relative position stands for the absolute one.
  bool ParcelPosition(const uint32_t[2], uint16_t x, uint16_t y, int32_t out[2]) const override {
    out[0] = static_cast<int16_t>(x);
    out[1] = static_cast<int16_t>(y);
    return true;
  }
  // The shape reduction as a recording double: it notes the count and the end point.
  int SimplifyShape(const int8_t*, uint8_t out[18], uint32_t n, const int32_t end[2], bool reverse) override {
    simplified.push_back({n, end[0], end[1], reverse});
    std::memset(out, 0xAB, 18);
    return 1;
  }
  // Route planning's identifier lookup as a recording double: the words listed for a link record and
  // point (code -1), nothing elsewhere.
  int WalkLinkShape(const PATH_ParcelLabel* at, int16_t* code, uint16_t words[2]) override {
    walked.push_back({at->linkRecord, PATH_PosPoint(PATH_LabelLinkWord(*at))});
    auto it = identifiers.find({at->linkRecord, PATH_PosPoint(PATH_LabelLinkWord(*at))});
    if (it == identifiers.end()) return 0;
    *code = -1;
    words[0] = it->second.first;
    words[1] = it->second.second;
    return 1;
  }
  std::map<std::pair<uint32_t, uint32_t>, std::pair<uint16_t, uint16_t>> identifiers;
  std::vector<std::pair<uint32_t, uint32_t>> walked;
  using PATH_SearchCtrl::EndPositions;
  using PATH_SearchCtrl::SectionWrite;
  using PATH_SearchCtrl::WriteLinks;
  struct Simplified {
    uint32_t n;
    int32_t x, y;
    bool reverse;
  };
  std::vector<Simplified> simplified;
  RigEngine* rig = nullptr;
};

class ParcelFinderDouble : public PATH_NetParcelFinder {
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
  // The parcel at a position: the one placed as `at` (identity, handle), whatever the position.
  int FindNetParcelAt(int32_t x, int32_t y, uint32_t, uint8_t record[20]) override {
    atCalls.push_back({x, y});
    std::memset(record, 0, 20);
    if (!at[2]) return 0;
    std::memcpy(record + 4, at, 12);
    return 1;
  }
  std::map<uint32_t, uint32_t> parcels;
  int calls = 0;
  uint32_t at[3] = {};  // identity, handle
  std::vector<std::pair<int32_t, int32_t>> atCalls;
};

// A map parcel, a controller with its engine, and route planning's records.
class ParcelRig : public ::testing::Test {
 protected:
  void Build(const char* text, uint32_t networkKinds = KWW_NET_KINDS_MAIN) {
    std::string error;
    ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
    MapPoint origin = map.nodes[0].pos;
    for (const auto& n : map.nodes) {
      origin.lat = std::min(origin.lat, n.pos.lat);
      origin.lon = std::min(origin.lon, n.pos.lon);
    }
    origin.lat -= 5000;
    origin.lon -= 5000;
    ASSERT_TRUE(KWW_BuildNetParcel(map, origin, 40000, 0x111, 0x222, &built, &error, networkKinds)) << error;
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
    PATH_LinkCandidate c = ParcelCandidate(0x111, 0x222, 64 * (link + 1) + point);
    c.lengthToFoot = c.lengthFromFoot = 0xFFFF;
    return c;
  }
  void Starts(std::vector<PATH_LinkCandidate> list) { lists.Starts(&request, std::move(list)); }
  void Goals(std::vector<PATH_LinkCandidate> list) { lists.Goals(&request, std::move(list)); }
  // A label of the engine at a place of the map.
  PATH_ParcelLabel At(const std::string& link, uint32_t point, uint16_t side = 0) {
    return AtIndex(Link(link), point, side);
  }
  PATH_ParcelLabel AtIndex(uint32_t link, uint32_t point, uint16_t side = 0) {
    PATH_ParcelLabel l = {};
    l.linkRecord = f.Record(parcel, 0, link);
    PATH_SetLabelLinkWord(&l, KWW_NetParcelPlace(0, link, point));
    l.listWord = 7;
    l.side = side;
    return l;
  }
  // A label in the pool at a place, with a cost, flags and predecessor.
  PATH_ParcelLabel* Pooled(PATH_ParcelLabel t, uint32_t cost, uint16_t flags = 0, PATH_ParcelLabel* pred = nullptr) {
    t.flags = flags;
    PATH_ParcelLabel* l = engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &t, pred, cost, t.side);
    EXPECT_NE(l, nullptr);
    return l;
  }
  // The registered seed labels' costs by seed side (0 backward, 1 forward; -1 none).
  std::pair<int64_t, int64_t> SeedCosts() {
    int64_t c[2] = {-1, -1};
    for (const auto& s : engine->seeds)
      if (s.label) c[s.side & 1] = engine->Label(s.label)->cost;
    return {c[0], c[1]};
  }
  PATH_ParcelResultArea* Results() { return reinterpret_cast<PATH_ParcelResultArea*>(engine->GetWorkArea(11)); }
  PATH_ParcelLabel* Result(int k) { return engine->Label(Results()->results[k]); }
  // Prepares the work memory and the parcel table without running the engine.
  void Prepared() {
    if (!request.startList) Starts({Candidate(0, 0)});
    int32_t zoneValue;
    ASSERT_EQ(ctrl.Prepare(&zoneValue), 0);
    engine->poolEnd = kPoolEnd;
    std::fill(std::begin(engine->counters), std::end(engine->counters), uint16_t{0});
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
  ParcelFinderDouble finder;
  RigCtrl ctrl;
  RigEngine* engine = nullptr;
  ParcelCandidateLists lists;
};


// Test support for whole network searches: a two-level network (the drawn map at level 0, the
// national roads at level 1), a searcher bound to it with its policy and link cost evaluator, the
// end records the search starts from, a recording stand-in of route extraction, and an independent
// Dijkstra over the same evaluator costs to compare the search with.
#pragma once

#include <cstring>
#include <limits>
#include <map>
#include <queue>
#include <tuple>
#include <vector>

#include "net_fixture.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"

// A grid of ordinary roads whose corners reach the level above by long national roads: the corners
// are reached cheapest over the grid, so each is a connection candidate of its own. Every road is
// a toll road, so that the search's rules on paid links (usability, the junction class) see each.
inline const char* kSpokes = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
  |   |   |
  d---e---f
  |   |   |
  g---h---i
end
road general toll : a b c
road general toll : d e f
road general toll : g h i
road minor toll : a d g
road general toll : b e h
road prefectural toll : c f i
road national toll : a 139.497,35.506 c
road national toll : g 139.497,35.494 i
)";

// The spokes with a one-way street, a wider spacing and one column more (toll roads as well).
inline const char* kWideSpokes = R"(
origin 139.5 35.5
spacing 150
grid
  a---b---c---j
  |   |   |   |
  d---e---f---k
  |   |   |   |
  g---h---i---l
end
road general toll : a b c j
road minor oneway toll : d e f k
road general toll : g h i l
road general toll : a d g
road main_local toll : b e h
road prefectural toll : c f i
road general toll : j k l
road national toll : a 139.497,35.506 j
road national toll : g 139.497,35.494 l
)";


// Records what the search hands to route extraction.
class RecordingExtraction : public PATH_RouteExtraction {
 public:
  int ExtractRoutes(PATH_SearchTree* tree, uint32_t lastNode, const PATH_EndRecordList* startRecords,
                    const PATH_EndRecordList* goalRecords, uint8_t* output, uint32_t* routeCount) override {
    ++calls;
    this->tree = tree;
    this->lastNode = lastNode;
    starts = startRecords;
    goals = goalRecords;
    this->output = output;
    count = routeCount;
    return answer;
  }
  int calls = 0;
  PATH_SearchTree* tree = nullptr;
  uint32_t lastNode = 0;
  const PATH_EndRecordList* starts = nullptr;
  const PATH_EndRecordList* goals = nullptr;
  uint8_t* output = nullptr;
  uint32_t* count = nullptr;
  int answer = 0;
};

// An end-record list of up to 40 records.
struct EndList {
  EndList() : bytes(sizeof(PATH_RouteHead) + 40 * sizeof(PATH_RouteHeader), 0) {}
  PATH_EndRecordList* List() { return reinterpret_cast<PATH_EndRecordList*>(bytes.data()); }
  PATH_RouteHeader* Add() {
    PATH_EndRecordList* l = List();
    auto* r = const_cast<PATH_RouteHeader*>(l->Record(l->head.routeCount));
    ++l->head.routeCount;
    return r;
  }
  std::vector<uint8_t> bytes;
};

class SearchRig {
 public:
  // The map at level 0 (block 0) and its national roads at level 1 (block 1).
  void Build(const std::string& text, bool twoLevels = true) {
    KWW_NetBlockLayout low, high;
    high.level = 1;
    high.blockNo = 1;
    high.roads = [](const MapRoad& r) { return r.kind == MapRoadKind::National; };
    std::vector<KWW_NetBlockLayout> layouts = {low};
    if (twoLevels) layouts.push_back(high);
    Build(text, layouts, layouts.size());
  }
  // The blocks of the layouts, of which the first `bound` become search sections.
  void Build(const std::string& text, const std::vector<KWW_NetBlockLayout>& layouts, size_t bound) {
    PATH_LevelProc_ClearCache();
    ASSERT_TRUE(f.Build(text, layouts));
    PATH_SectionList::Clear();
    for (size_t i = 0; i < bound; ++i) f.sections.Append(f.blocks[i]->data, 0);
    ASSERT_EQ(f.BindAppended(), 0);
    c().oneSided = 1;
    c().pairCount = 1;
    c().stage = 0;
    c().stageLimit = 2;
    area.assign(PATH_SEARCH_AREA_BYTES, 0);
    cost.Init(&f.net, &f.conditions, &f.sections, &setting, nullptr, &transition);
    ends.costParam = &params;
    policy.setting = &setting;
    policy.conditions = &f.conditions;
    policy.network = &f.net;
    policy.searcher = &s;
    s.area = area.data();
    s.conditions = &f.conditions;
    s.network = &f.net;
    s.sections = &f.sections;
    s.setting = &setting;
    s.policy = &policy;
    s.linkCost = &cost;
    s.ends = &ends;
    s.flagMap = &f.flagMap;
    s.step = &step;
    s.extraction = &extraction;
    s.endRecords[0] = starts.List();
    s.endRecords[1] = goals.List();
    s.startPos = &startPos;
    s.endPos = &endPos;
  }
  PATH_SearchConditions& c() { return f.conditions; }

  // A start record at the named node, arrived at from `from` (no arriving link when empty).
  PATH_RouteHeader* Start(const std::string& node, const std::string& from = "", EndList* list = nullptr,
                          uint32_t section = 0) {
    PATH_RouteHeader* r = (list ? list : &starts)->Add();
    uint32_t ref = f.Ref(node, section);
    r->blockNo = f.sections.Entry(static_cast<int>(section))->blockNo;
    r->level = f.sections.Entry(static_cast<int>(section))->level;
    r->nodeNo = static_cast<uint16_t>(PATH_RefNode(ref));
    if (!from.empty()) r->exitMask = static_cast<uint16_t>(1u << f.SlotTo(ref, from));
    r->arrivingSlot = 0x8000 | 0x1FF;
    return r;
  }

  // Lays the tree out and sets it up from the start list, as the search does before its loop.
  PATH_SearchTree* SetUpTree() {
    PATH_LayoutTrees(area.data(), 1);
    PATH_SearchTree* t = Tree();
    PATH_ResetTree(area.data(), t, startPos, endPos, c());
    s.candidates = Table();
    EXPECT_EQ(s.SetUp(t, s.StartList(*t)), 0);
    return t;
  }
  // Takes the cheapest open entry and expands its node; the entry state taken.
  PATH_SearchEntryState Step() {
    PATH_SearchTree* t = Tree();
    PATH_SearchEntryState st;
    st.entry = s.PopOpen(t);
    EXPECT_EQ(s.LoadEntryState(t, &st), 0);
    EXPECT_EQ(s.ExpandNode(t, PATH_NodeRef(st.section, st.farNode), st), 0);
    return st;
  }

  int Search() {
    PATH_LayoutTrees(area.data(), 1);
    return s.SearchOneSided(output, &info);
  }
  PATH_SearchTree* Tree() { return PATH_Tree(area.data(), 0); }
  PATH_TreeData Data() { return PATH_TreeDataOf(area.data(), *Tree()); }
  PATH_SearchCandidateTable* Table() { return PATH_AreaAt<PATH_SearchCandidateTable>(area.data(), Tree()->candidates); }
  // The candidate record of the named node, or null.
  const PATH_CandidateRecord* CandidateAt(const std::string& node) {
    uint32_t number = PATH_RefNode(f.Ref(node));
    for (uint32_t i = 0; i < Table()->candidateCount; ++i)
      if (PATH_Candidate(Table(), i)->node == number) return PATH_Candidate(Table(), i);
    return nullptr;
  }
  // The cheapest settled entry that reached the named level-0 node; UINT32_MAX when none.
  uint32_t SearchCost(const std::string& node) {
    PATH_TreeData d = Data();
    uint32_t number = PATH_RefNode(f.Ref(node)), best = std::numeric_limits<uint32_t>::max();
    for (uint32_t e = 0; e < Tree()->entriesInUse; ++e) {
      if (!(d.flags[e] & PATH_ENTRY_SETTLED) || d.farNode[e] != number || (d.flags[e] & 7) != 0) continue;
      if (e >= 32 || e < static_cast<uint32_t>(starts.List()->Count())) best = std::min(best, d.cost[e]);
    }
    return best;
  }

  // The evaluator's price of leaving node r by slot k after arriving by slot a: link cost plus the
  // turn cost (none without an arriving link); false when the link has no cost.
  bool StepCost(uint32_t r, uint32_t k, uint32_t a, uint64_t* out) {
    PATH_NetLinkCost eval;
    eval.Init(&f.net, &f.conditions, &f.sections, &setting, nullptr, &transition);
    eval.Bind(r, &params, 0);
    eval.PrepareNode();
    uint32_t linkCost = 0, turn = 0;
    if (!eval.GetCachedCost(static_cast<int>(k), &linkCost)) return false;
    *out = linkCost;
    if (a < PATH_Net_GetNodeLinkCount(&f.net, r)) {
      eval.EvaluateTurn(r, k, a, 0);
      if (eval.GetTurnCostValue(&turn)) *out += turn;
    }
    return true;
  }

  // Dijkstra over (node, arriving slot) at level 0: link cost plus turn cost from the evaluator, no
  // U-turns, one-way roads in their direction, no regulations. The cost of every reachable node.
  std::map<uint32_t, uint32_t> Oracle(const std::string& startNode, const std::string& from) {
    using State = std::tuple<uint64_t, uint32_t, uint32_t>;  // cost, node ref, arriving slot
    std::priority_queue<State, std::vector<State>, std::greater<State>> open;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> done;
    uint32_t r0 = f.Ref(startNode);
    open.push({0, r0, from.empty() ? 0x1FFu : f.SlotTo(r0, from)});
    std::map<uint32_t, uint32_t> best;
    while (!open.empty()) {
      auto [c0, r, a] = open.top();
      open.pop();
      if (done.count({r, a})) continue;
      done[{r, a}] = c0;
      if (!best.count(PATH_RefNode(r))) best[PATH_RefNode(r)] = static_cast<uint32_t>(c0);
      uint32_t n = PATH_Net_GetNodeLinkCount(&f.net, r);
      for (uint32_t k = 0; k < n; ++k) {
        if (k == a || !PATH_Net_GetDirFlag(&f.net, r, k, 0) || !PATH_Net_IsLinkInSection(&f.net, r, k)) continue;
        uint64_t step = 0;
        if (!StepCost(r, k, a, &step)) continue;
        const uint64_t c1 = c0 + step;
        uint32_t m = PATH_NodeRef(0, PATH_Net_GetFarNode(&f.net, r, k)), back = 0;
        if (PATH_Net_FindSameLink(&f.net, m, r, k, &back) != 0) continue;
        open.push({c1, m, back});
      }
    }
    return best;
  }

  NetFixture f;
  std::vector<uint8_t> area;
  PATH_SearchSetting setting;
  PATH_CostParam params;
  PATH_SectionEnds ends;
  PATH_SearchStep step;
  uint8_t transition = 0;
  PATH_NetLinkCost cost;
  PATH_SearchPolicy policy;
  PATH_Searcher s;
  RecordingExtraction extraction;
  EndList starts, goals;
  PATH_Coord startPos, endPos;
  uint8_t output[64] = {};
  uint32_t info = 0;
};

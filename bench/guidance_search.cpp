// The guide-point search over a long route on the sample map: the roads of a parcel-sized window
// of the sample (moved into the route fixture's parcel), a node path of at least 10 km through
// them made the current route, and the judgement double marking every node where the route turns
// by more than 45 degrees. One iteration is a whole search: the first run, then continue runs as
// the locator's top-up makes them, the consumer taking everything in between. Reported: the time
// per node judged and per run; every continue run (up to 5,000 m) is compared with 100 ms, the
// longest a position may wait for a top-up. A second case runs the same with the engine's own
// judgement and its lane queries in place of the double.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_link.h"
#include "guidance/tests/support/judge_doubles.h"
#include "guidance/tests/support/route_fixture.h"
#include "platform/geo.h"
#include "routeplan/pdm_if.h"

namespace {

constexpr uint32_t kRouteMetres = 10000;
constexpr double kContinueBoundMs = 100.0;
constexpr int16_t kTurn45 = 8192;

class SampleRoute : public RouteFixture {
 public:
  void TestBody() override {}
  bool Prepare();
  void Teardown() { TearDown(); }
  std::vector<std::string> path;
  uint32_t metres = 0;

 private:
  bool DenseWindow(const MapText& sample, MapText* cut);
  bool LongPath(const MapText& map);
};

uint32_t Distance(const MapPoint& a, const MapPoint& b) {
  uint32_t d = 0;
  GEO_DistanceAndBearing({a.lon, a.lat}, {b.lon, b.lat}, &d, nullptr);
  return d;
}

// The window over the densest part of the sample's roads (most shape points).
bool SampleRoute::DenseWindow(const MapText& sample, MapText* cut) {
  int32_t width = 0, height = 0;
  WindowSize(&width, &height);
  int32_t w0 = 0, s0 = 0;
  size_t most = 0;
  int32_t lonMin = INT32_MAX, latMin = INT32_MAX, lonMax = INT32_MIN, latMax = INT32_MIN;
  for (const MapRoad& r : sample.roads) {
    for (const MapShapePoint& p : r.shape) {
      lonMin = std::min(lonMin, p.pos.lon), lonMax = std::max(lonMax, p.pos.lon);
      latMin = std::min(latMin, p.pos.lat), latMax = std::max(latMax, p.pos.lat);
    }
  }
  for (int32_t lon = lonMin; lon + width <= lonMax; lon += width / 4) {
    for (int32_t lat = latMin; lat + height <= latMax; lat += height / 4) {
      size_t count = 0;
      for (const MapRoad& r : sample.roads) {
        for (const MapShapePoint& p : r.shape) {
          count += p.pos.lon >= lon && p.pos.lon < lon + width && p.pos.lat >= lat && p.pos.lat < lat + height;
        }
      }
      if (count > most) most = count, w0 = lon, s0 = lat;
    }
  }
  return most != 0 && CutWindow(sample, w0, s0, false, cut);
}

// A path of at least 10 km that never turns back on itself: a random walk that takes a road link
// again only when the node offers no other, and steps back out of dead ends for good.
bool SampleRoute::LongPath(const MapText& map) {
  std::map<int, std::vector<std::pair<int, uint32_t>>> next;
  std::map<std::pair<int, int>, int> joins;
  for (const MapRoad& r : map.roads) {
    int last = -1;
    uint32_t along = 0;
    for (size_t s = 0; s < r.shape.size(); ++s) {
      if (s > 0) along += Distance(r.shape[s - 1].pos, r.shape[s].pos);
      if (r.shape[s].node < 0) continue;
      if (last >= 0 && last != r.shape[s].node) {
        // The way the road may be driven; a pair of nodes that two roads join is left out (the
        // route fixture names a link by its two nodes).
        const int a = last, b = r.shape[s].node;
        if (++joins[{std::min(a, b), std::max(a, b)}] == 1) {
          if (r.oneway != MapOneWay::Backward) next[a].push_back({b, along});
          if (r.oneway != MapOneWay::Forward) next[b].push_back({a, along});
        }
      }
      last = r.shape[s].node;
      along = 0;
    }
  }
  for (auto& entry : next) {
    const int node = entry.first;
    std::vector<std::pair<int, uint32_t>>& links = entry.second;
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const auto& l) { return joins[{std::min(node, l.first), std::max(node, l.first)}] > 1; }),
                links.end());
  }
  std::vector<int> starts;
  for (const auto& [node, links] : next) starts.push_back(node);
  std::mt19937 random(47);
  std::vector<int> best;
  uint32_t bestMetres = 0;
  for (int attempt = 0; attempt < 400 && bestMetres < kRouteMetres; ++attempt) {
    std::vector<int> walk = {starts[random() % starts.size()]};
    std::vector<uint32_t> steps;
    std::set<std::pair<int, int>> taken, stuck;
    uint32_t walked = 0;
    for (int guard = 0; guard < 100000 && walked < kRouteMetres + 500; ++guard) {
      const int at = walk.back(), from = walk.size() > 1 ? walk[walk.size() - 2] : -1;
      std::vector<std::pair<int, uint32_t>> options, again;
      for (const auto& [to, m] : next[at]) {
        if (to == from || m == 0 || stuck.count({at, to}) != 0) continue;
        (taken.count({std::min(at, to), std::max(at, to)}) == 0 ? options : again).push_back({to, m});
      }
      if (options.empty()) options = again;
      if (options.empty()) {
        // Nowhere to go but back: step back and never come this way again.
        if (walk.size() < 2) break;
        stuck.insert({from, at});
        walk.pop_back();
        walked -= steps.back();
        steps.pop_back();
        continue;
      }
      const auto& pick = options[random() % options.size()];
      taken.insert({std::min(at, pick.first), std::max(at, pick.first)});
      walk.push_back(pick.first);
      steps.push_back(pick.second);
      walked += pick.second;
    }
    if (walked > bestMetres) bestMetres = walked, best = walk;
  }
  for (int node : best) path.push_back(map.nodes[node].name);
  metres = bestMetres;
  return bestMetres >= kRouteMetres;
}

bool SampleRoute::Prepare() {
  SetUp();
  MapText sample, cut;
  std::string error;
  if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &sample, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (!DenseWindow(sample, &cut) || !LoadMap(cut)) return false;
  if (!LongPath(cut)) {
    std::fprintf(stderr, "the longest path found is %u m\n", metres);
    return false;
  }
  return MakeRoute(path);
}

// One iteration = the first run and the continue runs of a search over the route; nodes() gives the
// number of nodes judged so far.
template <typename Nodes>
void SearchTheRoute(benchmark::State& state, SampleRoute& route, Nodes nodes) {
  uint32_t routeWord = 0;
  PATH_Service::Get()->GetCurrentRouteWord(&routeWord);
  GUD_GP_SearchGuidePoint search;
  double totalMs = 0, worstContinueMs = 0;
  uint64_t runs = 0, continues = 0, over = 0;
  const uint64_t nodesBefore = nodes();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    search.Init();
    search.Clear();
    search.SetParams(routeWord, 0);
    search.RestartFromRouteStart();
    bool first = true;
    for (int guard = 0; guard < 1000 && !search.IsFinished(); ++guard) {
      // The vehicle has used up the window: the consumer takes every entry and the ring restarts at
      // the last record written.
      GUD_EngineState& s = GUD_State();
      s.consumerWindow.firstIndex = static_cast<uint16_t>((s.guideInfoHeader.firstIndex + s.guideInfoHeader.entryCount) & 15);
      GUD_GuideInfoView().SyncWithConsumer();
      const uint32_t last = (search.RecordsWritten() + GUD_ROUTE_RING_RECORDS - 1) & (GUD_ROUTE_RING_RECORDS - 1);
      s.routeRingWindow = search.RecordsWritten() == 0 ? 0 : (last << 16) | 1;
      const Clock::time_point t0 = Clock::now();
      const uint32_t r = search.Run();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      search.PublishWindow(0);
      search.SetPaused();
      if (r != 0 && r != GUD_SEARCH_PAUSED) {
        std::fprintf(stderr, "run %llu ended with %x at record %u\n", static_cast<unsigned long long>(runs), r,
                     search.RecordsWritten());
        state.SkipWithError("the search failed");
        return;
      }
      totalMs += ms;
      ++runs;
      if (!first) {
        ++continues;
        worstContinueMs = std::max(worstContinueMs, ms);
        if (ms > kContinueBoundMs) ++over;
      }
      first = false;
    }
    if (!search.IsFinished()) {
      state.SkipWithError("the search did not reach the destination");
      return;
    }
  }
  const uint64_t judged = nodes() - nodesBefore;
  state.counters["route_m"] = route.metres;
  state.counters["route_nodes"] = static_cast<double>(route.path.size());
  state.counters["runs_per_search"] = static_cast<double>(runs) / static_cast<double>(state.iterations());
  state.counters["us_per_node"] = judged == 0 ? 0 : totalMs * 1000.0 / static_cast<double>(judged);
  state.counters["us_per_run"] = runs == 0 ? 0 : totalMs * 1000.0 / static_cast<double>(runs);
  state.counters["worst_continue_ms"] = worstContinueMs;
  state.counters["continue_bound_ms"] = kContinueBoundMs;
  state.counters["continues_over_bound"] = static_cast<double>(over);
  if (over != 0) state.SkipWithError("a continue run took longer than 100 ms");
  state.counters["continue_runs"] = static_cast<double>(continues) / static_cast<double>(state.iterations());
}

void BM_GuidePointSearch(benchmark::State& state) {
  SampleRoute route;
  if (!route.Prepare()) {
    state.SkipWithError("no 10 km route on the sample map");
    return;
  }
  JudgeDoubles judge;
  judge.rule = [](const GUD_LinkRecord&, const GUD_BranchTable& table) {
    NodeScript s;
    const int16_t turn = table.chosen < GUD_BRANCH_MAX ? table.angle[table.chosen] : 0;
    if (turn > kTurn45 || turn < -kTurn45) {
      s.turnKind = turn > 0 ? 0x8012 : 0x8002;
      s.kind = 14;
    }
    return s;
  };
  SearchTheRoute(state, route, [&judge] { return static_cast<uint64_t>(judge.judged.size()); });
  route.Teardown();
}
BENCHMARK(BM_GuidePointSearch)->Unit(benchmark::kMillisecond);

// The same with the engine's own judgement and its lane queries, each node's branch class read
// through the lane item (the window carries no lane data, so each query ends at the link's entry).
class CountingJudge : public GUD_GP_Judge {
 public:
  using GUD_GP_Judge::Judge;
  uint16_t Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                 GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                 uint32_t pendingWord) override {
    ++judged;
    return GUD_GP_Judge::Judge(link, next, table, entry, back, lastKind, recordsWritten, pendingWord);
  }
  static uint64_t judged;
};
uint64_t CountingJudge::judged = 0;

void BM_GuidePointSearchJudged(benchmark::State& state) {
  SampleRoute route;
  if (!route.Prepare()) {
    state.SkipWithError("no 10 km route on the sample map");
    return;
  }
  GUD_SetJudgeMaker([]() -> std::unique_ptr<GUD_GP_GuidePointJudge> { return std::make_unique<CountingJudge>(); });
  GUD_SetJudgeServices(nullptr);
  GUD_InstallJudgement();
  SearchTheRoute(state, route, [] { return CountingJudge::judged; });
  GUD_SetJudgeMaker(nullptr);
  GUD_SetJudgeServices(nullptr);
  route.Teardown();
}


BENCHMARK(BM_GuidePointSearchJudged)->Unit(benchmark::kMillisecond);

}  // namespace

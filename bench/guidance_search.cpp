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
#include "guidance/tests/support/sample_route.h"
#include "platform/geo.h"
#include "routeplan/pdm_if.h"

namespace {

constexpr double kContinueBoundMs = 100.0;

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
  judge.rule = &JudgeDoubles::TurnsOver45;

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

// Node-to-node searches of the network search on the sample's road network: the same 200 seeded
// random pairs as the peer comparison, one bidirectional search per pair through the engine's
// search interface. Reported: the time per search (the peer comparison prints pgRouting's time for
// all pairs at once).
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routesearch/peer/road_search_bench.h"

namespace {

void BM_SamplePairs(benchmark::State& state) {
  std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map");
  std::stringstream text;
  text << in.rdbuf();
  PATH_RoadSearchBench bench;
  std::string error;
  if (!bench.Build(text.str(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::mt19937 random(20161205);
  std::uniform_int_distribution<uint32_t> pick(0, bench.NodeCount() - 1);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  while (pairs.size() < 200) {
    const uint32_t a = pick(random), b = pick(random);
    if (a != b) pairs.push_back({a, b});
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto r = bench.Route(pairs[i].first, pairs[i].second);
    benchmark::DoNotOptimize(r.bestCost);
    i = (i + 1) % pairs.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SamplePairs)->Unit(benchmark::kMillisecond);

}  // namespace

// Guide-point creation with the real item makers along a route whose every node carries guidance
// data (road name, signboard with two panels, a point offset, a highway picture) and a side road:
// Make for each link of the route-link ring, as the look-ahead pass calls it. Reported: the mean and
// the slowest Make; the slowest is compared with 5 ms (most of a Make is the extension record's
// fetch and the connection checks of its lists).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "guidance/gud_point_create.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"

namespace {

constexpr double kMakeBoundMs = 5.0;
constexpr int kNodes = 20;

class CreateRoute : public RouteFixture {
 public:
  void TestBody() override {}
  bool Prepare();
  void Teardown() { TearDown(); }
  std::vector<std::string> path;
};

// Main road a..t from west to east, 60 m links; a side road from each inner node north to its
// capital letter.
std::string MapOf(int nodes) {
  std::string side, main;
  for (int i = 0; i < nodes; ++i) {
    side += static_cast<char>('A' + i);
    main += static_cast<char>('a' + i);
    if (i + 1 < nodes) {
      side += "..";
      main += "--";
    }
  }
  std::string text = "origin 139.0330 35.0215\nspacing 20\ngrid\n" + side + "\n.\n.\n" + main + "\nend\nroad general :";
  for (int i = 0; i < nodes; ++i) text += std::string(" ") + static_cast<char>('a' + i);
  text += "\n";
  for (int i = 1; i + 1 < nodes; ++i) {
    const char node = static_cast<char>('a' + i), prev = static_cast<char>('a' + i - 1);
    const char next = static_cast<char>('a' + i + 1), up = static_cast<char>('A' + i);
    text += std::string("road general : ") + up + " " + node + "\n";
    text += std::string("roadname ") + prev + " " + node + " name=\"本通り\"\n";
    text += std::string("sign ") + prev + " " + node + " " + next + "=\"東京\" " + up + "=\"北町\"\n";
    text += std::string("offset ") + prev + " " + node + " kind=3 metres=50\n";
    text += std::string("picture ") + prev + " " + node + " " + next + " metres=300 highway\n";
  }
  return text;
}

bool CreateRoute::Prepare() {
  SetUp();
  if (!LoadMap(MapOf(kNodes))) return false;
  for (int i = 0; i < kNodes; ++i) path.push_back(std::string(1, static_cast<char>('a' + i)));
  return MakeRoute(path) && FillRing();
}

void BM_GuidePointCreation(benchmark::State& state) {
  CreateRoute route;
  if (!route.Prepare()) {
    state.SkipWithError("the route could not be made");
    return;
  }
  GUD_BranchTable cross = {};
  cross.count = 3;
  cross.comeFrom = 0;
  cross.chosen = 1;
  GUD_PC_MakeGuidePoint maker;
  using Clock = std::chrono::steady_clock;
  double totalMs = 0, slowestMs = 0;
  uint64_t makes = 0, withSigns = 0, over = 0;
  const uint32_t links = static_cast<uint32_t>(kNodes - 1);
  // One untimed pass: the parcel's blocks are then in the map data's block cache, as they are for
  // the look-ahead pass, which follows the guide-point search over the same links.
  for (uint32_t i = 0; i < links; ++i) maker.Make(1, *GUD_WorkMemory::RouteRingRecord(i), i & 31, 0, i, cross);
  for (auto _ : state) {
    maker.Reset();
    for (uint32_t i = 0; i < links; ++i) {
      const GUD_LinkRecord& link = *GUD_WorkMemory::RouteRingRecord(i);
      const Clock::time_point t0 = Clock::now();
      maker.Make(1, link, i & 31, 0, i, cross);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      totalMs += ms;
      slowestMs = std::max(slowestMs, ms);
      if (ms > kMakeBoundMs) ++over;
      ++makes;
      if ((GUD_WorkMemory::AdviserEntry(i & 31)->flags & GUD_PF_SIGNS) != 0) ++withSigns;
    }
  }
  state.counters["makes_per_route"] = links;
  state.counters["with_signboard"] = static_cast<double>(withSigns) / static_cast<double>(state.iterations());
  state.counters["mean_make_us"] = makes == 0 ? 0 : totalMs * 1000.0 / static_cast<double>(makes);
  state.counters["slowest_make_ms"] = slowestMs;
  state.counters["make_bound_ms"] = kMakeBoundMs;
  if (withSigns == 0) state.SkipWithError("no guide point got its signboard: the guidance data were not read");
  state.counters["makes_over_bound"] = static_cast<double>(over);
  // Not an error: on a loaded machine one preempted call exceeds any bound; the counters show it.
  if (over != 0) std::fprintf(stderr, "%llu of %llu Makes took longer than %.0f ms (slowest %.3f ms)\n",
                              static_cast<unsigned long long>(over), static_cast<unsigned long long>(makes),
                              kMakeBoundMs, slowestMs);
  route.Teardown();
}
BENCHMARK(BM_GuidePointCreation)->Unit(benchmark::kMillisecond);

}  // namespace

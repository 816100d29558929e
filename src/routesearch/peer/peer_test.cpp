// The sample's road network routed between seeded random node pairs by the engine and by pgRouting
// over the same directed links and evaluator costs: the engine's best route must cost what the peer
// finds, and a pair the peer cannot join must fail in the engine too. One rule of the engine has no
// counterpart in the peer: a path that drives back over a link it took before (a loop round a block
// to turn) costs 2,000 more per such link in node expansion, and the meeting test prunes the two
// trees' entries of one link driven both ways. The engine may then cost more, by at most 2,000 per
// link the peer's path drives both ways, and only then. The times of both are printed (the
// benchmark under bench/ times the engine alone).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "routesearch/peer/pgrouting_run.h"
#include "routesearch/peer/road_search_bench.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PeerTest, MonacoPairsCostWhatPgRoutingFinds) {
  PATH_RoadSearchBench bench;
  std::string error;
  ASSERT_TRUE(bench.Build(ReadFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map"), &error)) << error;
  const PATH_PgRoutingRun run("peer");
  {
    std::ofstream edges(run.Path("edges.csv"));
    bench.WriteLinkGraph(edges);
  }
  std::mt19937 random(20161205);
  std::uniform_int_distribution<uint32_t> pick(0, bench.NodeCount() - 1);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  {
    std::ofstream out(run.Path("pairs.csv"));
    while (pairs.size() < 200) {
      const uint32_t a = pick(random), b = pick(random);
      if (a == b) continue;
      out << pairs.size() << ',' << bench.StartVertex(a) << ',' << bench.EndVertex(b) << '\n';
      pairs.push_back({a, b});
    }
  }
  ASSERT_TRUE(run.Run(ORVIK_SOURCE_DIR)) << "the peer did not run";
  std::map<uint32_t, uint64_t> peer = run.Costs();
  std::map<uint32_t, std::vector<uint32_t>> paths = run.Paths();
  const std::string peerMs = run.QueryMs();
  ASSERT_GT(peer.size(), 100u) << "the peer joined too few pairs";

  const auto began = std::chrono::steady_clock::now();
  uint32_t agreed = 0, explained = 0;
  for (uint32_t i = 0; i < pairs.size(); ++i) {
    const auto r = bench.Route(pairs[i].first, pairs[i].second);
    SCOPED_TRACE("pair " + std::to_string(i) + ": nodes " + std::to_string(pairs[i].first) + " -> " +
                 std::to_string(pairs[i].second));
    if (!peer.count(i)) {
      EXPECT_NE(r.code, 0) << "the engine joined a pair the peer cannot";
      continue;
    }
    ASSERT_EQ(r.code, 0);
    EXPECT_GT(r.route0Links, 0);
    EXPECT_EQ(r.route0Cost, r.bestCost) << "route 0 is not the best meeting";
    if (r.bestCost == peer[i]) {
      ++agreed;
      continue;
    }
    // Links the peer's path drives both ways.
    const std::vector<uint32_t>& path = paths[i];
    const std::set<uint32_t> driven(path.begin(), path.end());
    uint64_t turnedBack = 0;
    for (uint32_t v : path) {
      const uint32_t back = bench.ReverseVertex(v);
      if (back != 0 && driven.count(back)) ++turnedBack;
    }
    turnedBack /= 2;
    EXPECT_GT(r.bestCost, peer[i]) << "the engine found a route cheaper than the best";
    EXPECT_GT(turnedBack, 0u) << "the engine's route costs more than the best, and no rule explains it";
    EXPECT_LE(r.bestCost, peer[i] + 2000 * turnedBack);
    ++explained;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  std::printf("engine: %zu searches in %.1f ms; pgRouting: one query in %s ms; of %zu joined pairs %u agree, %u "
              "cost more on a path that turns back\n",
              pairs.size(), ms, peerMs.c_str(), peer.size(), agreed,
              explained);
}

}  // namespace

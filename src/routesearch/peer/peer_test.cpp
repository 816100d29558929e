// The sample's road network routed between seeded random node pairs by the engine and by pgRouting
// over the same directed links and evaluator costs: the engine's best route must cost what the peer
// finds, and a pair the peer cannot join must fail in the engine too. The times of both are printed
// (the benchmark under bench/ times the engine alone).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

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
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvik-peer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream edges(dir / "edges.csv");
    bench.WriteLinkGraph(edges);
  }
  std::mt19937 random(20161205);
  std::uniform_int_distribution<uint32_t> pick(0, bench.NodeCount() - 1);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  {
    std::ofstream out(dir / "pairs.csv");
    while (pairs.size() < 200) {
      const uint32_t a = pick(random), b = pick(random);
      if (a == b) continue;
      out << pairs.size() << ',' << bench.StartVertex(a) << ',' << bench.EndVertex(b) << '\n';
      pairs.push_back({a, b});
    }
  }
  const std::string script = std::string(ORVIK_SOURCE_DIR) + "/src/routesearch/peer/pgrouting_costs.sh";
  ASSERT_EQ(std::system((script + " " + dir.string()).c_str()), 0) << "the peer did not run";
  std::map<uint32_t, uint64_t> peer;
  {
    std::ifstream in(dir / "costs.csv");
    std::string line;
    while (std::getline(in, line)) {
      uint32_t pair = 0;
      unsigned long long cost = 0;
      if (std::sscanf(line.c_str(), "%u,%llu", &pair, &cost) == 2) peer[pair] = cost;
    }
  }
  const std::string peerMs = ReadFile((dir / "query_ms.txt").string());
  std::filesystem::remove_all(dir);
  ASSERT_GT(peer.size(), 100u) << "the peer joined too few pairs";

  const auto began = std::chrono::steady_clock::now();
  uint32_t agreed = 0;
  for (uint32_t i = 0; i < pairs.size(); ++i) {
    const auto r = bench.Route(pairs[i].first, pairs[i].second);
    SCOPED_TRACE("pair " + std::to_string(i) + ": nodes " + std::to_string(pairs[i].first) + " -> " +
                 std::to_string(pairs[i].second));
    if (!peer.count(i)) {
      EXPECT_NE(r.code, 0) << "the engine joined a pair the peer cannot";
      continue;
    }
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.bestCost, peer[i]);
    EXPECT_GT(r.route0Links, 0);
    agreed += r.bestCost == peer[i] ? 1 : 0;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  std::printf("engine: %zu searches in %.1f ms; pgRouting: one query in %s ms; %u of %zu joined pairs agree\n",
              pairs.size(), ms, peerMs.empty() ? "?" : peerMs.substr(0, peerMs.find('\n')).c_str(), agreed, peer.size());
}

}  // namespace

// The peer router's run for the tests: a throw-away folder for its files, pgrouting_costs.sh run
// over it, and its answers read back (see the script for the files).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

class PATH_PgRoutingRun {
 public:
  // The folder for edges.csv and pairs.csv, one per process and name, removed with the object.
  explicit PATH_PgRoutingRun(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("orvik-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~PATH_PgRoutingRun() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PATH_PgRoutingRun(const PATH_PgRoutingRun&) = delete;
  PATH_PgRoutingRun& operator=(const PATH_PgRoutingRun&) = delete;

  std::filesystem::path Path(const char* file) const { return dir_ / file; }

  // Whether PostgreSQL 15 with pgRouting is installed; kMissing says which packages it takes.
  static bool Available() {
    return std::filesystem::exists("/usr/lib/postgresql/15/bin/initdb") &&
           std::filesystem::exists("/usr/share/postgresql/15/extension/pgrouting.control");
  }
  static constexpr const char* kMissing =
      "PostgreSQL 15 with pgRouting is not installed (postgresql-15, postgresql-15-pgrouting)";

  // Runs the script (sourceDir is the source tree's top); false when it failed.
  bool Run(const std::string& sourceDir) const {
    const std::string script = sourceDir + "/src/routesearch/peer/pgrouting_costs.sh";
    return std::system((script + " " + dir_.string()).c_str()) == 0;
  }

  // The best cost of each pair pgRouting joined.
  std::map<uint32_t, uint64_t> Costs() const {
    std::map<uint32_t, uint64_t> out;
    std::ifstream in(Path("costs.csv"));
    std::string line;
    while (std::getline(in, line)) {
      uint32_t pair = 0;
      unsigned long long cost = 0;
      if (std::sscanf(line.c_str(), "%u,%llu", &pair, &cost) == 2) out[pair] = cost;
    }
    return out;
  }

  // The vertices of each pair's best path in order.
  std::map<uint32_t, std::vector<uint32_t>> Paths() const {
    std::map<uint32_t, std::vector<uint32_t>> out;
    std::ifstream in(Path("paths.csv"));
    std::string line;
    while (std::getline(in, line)) {
      uint32_t pair = 0, step = 0;
      long long vertex = 0;
      if (std::sscanf(line.c_str(), "%u,%u,%lld", &pair, &step, &vertex) == 3)
        out[pair].push_back(static_cast<uint32_t>(vertex));
    }
    return out;
  }

  // The cost query's time in milliseconds as the script measured it, or "?".
  std::string QueryMs() const { return Ms("query_ms.txt"); }
  // The path query's (pgr_dijkstra's) time in milliseconds, or "?".
  std::string PathsMs() const { return Ms("paths_ms.txt"); }

 private:
  std::string Ms(const char* file) const {
    std::ifstream in(Path(file));
    std::string ms;
    std::getline(in, ms);
    return ms.empty() ? "?" : ms;
  }

  std::filesystem::path dir_;
};

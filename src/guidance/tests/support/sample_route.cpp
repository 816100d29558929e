#include "guidance/tests/support/sample_route.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "platform/geo.h"

namespace {

uint32_t Distance(const MapPoint& a, const MapPoint& b) {
  uint32_t d = 0;
  GEO_DistanceAndBearing({a.lon, a.lat}, {b.lon, b.lat}, &d, nullptr);
  return d;
}

}  // namespace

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

// A path of at least the asked length that never turns back on itself: a random walk that takes a road link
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
  for (int attempt = 0; attempt < 400 && bestMetres < minMetres_; ++attempt) {
    std::vector<int> walk = {starts[random() % starts.size()]};
    std::vector<uint32_t> steps;
    std::set<std::pair<int, int>> taken, stuck;
    uint32_t walked = 0;
    for (int guard = 0; guard < 100000 && walked < minMetres_ + 500; ++guard) {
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
  return bestMetres >= minMetres_;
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


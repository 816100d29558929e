/*
 * Draws random start and end pairs for a list of distance bands and tallies the search results per
 * band and condition. RC_ParseBands reads the bands, and RC_DrawBandPairs picks pairs within the
 * largest strongly connected part of the road graph, so that one-way roads do not cut an end off
 * from the other. Each pair carries its band's index, which is also the band argument of
 * RC_BandTally::Add and AddCost. The two print methods then go through the same rows band by band.
 */
#include "routecheck/route_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

// ---- Bands ----
bool RC_ParseBands(const std::string& text, std::vector<double>* km) {
  // Accepts strictly ascending distances above 0 and up to 10000 km: "1,2,5" passes, "5,2" and
  // "1,,2" do not. The form !(v > 0) also refuses NaN. After a failure km still holds the items
  // read before the bad one.
  km->clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != 0 || !(v > 0) || v > 10000 || (!km->empty() && v <= km->back())) return false;
    km->push_back(v);
  }
  return !km->empty();
}

namespace {
// The strongly connected parts of the driven network over the map's nodes (-1: on no link).
std::vector<int> Components(const RC_RoadGraph& graph, size_t nodes) {
  // Kosaraju's method in two passes: `out` follows the driving directions, `in` the same links
  // reversed.
  std::vector<std::vector<int>> out(nodes), in(nodes);
  for (size_t l = 0; l < graph.Links().size(); ++l) {
    const int a = graph.FromNode(l), b = graph.ToNode(l);
    if (graph.Forward(l)) out[static_cast<size_t>(a)].push_back(b), in[static_cast<size_t>(b)].push_back(a);
    if (graph.Backward(l)) out[static_cast<size_t>(b)].push_back(a), in[static_cast<size_t>(a)].push_back(b);
  }
  // First pass: the nodes in the order their depth-first search ends.
  std::vector<int> order;
  std::vector<char> seen(nodes, 0);
  // An explicit stack of a node and its next neighbour to try, so a long chain of roads cannot
  // exhaust the call stack.
  std::vector<std::pair<int, size_t>> stack;
  for (int root : graph.RoadNodes()) {
    if (seen[static_cast<size_t>(root)]) continue;
    seen[static_cast<size_t>(root)] = 1;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      // These references point into the stack's top and are invalid after a push or pop; hence
      // next is advanced before the push, and n is stored in order before the pop.
      auto& [n, next] = stack.back();
      const std::vector<int>& adj = out[static_cast<size_t>(n)];
      if (next < adj.size()) {
        const int m = adj[next++];
        if (!seen[static_cast<size_t>(m)]) {
          seen[static_cast<size_t>(m)] = 1;
          stack.push_back({m, 0});
        }
      } else {
        order.push_back(n);
        stack.pop_back();
      }
    }
  }
  // Second pass over the reversed links, latest finished first.
  std::vector<int> part(nodes, -1);
  int parts = 0;
  std::vector<int> todo;
  // With links 1->2, 2->1 and 2->3, searching from 1 ends the nodes as 3, 2, 1. Taken backwards, 1
  // collects 2 over the reversed links as part 0, and 3 is left alone as part 1.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (part[static_cast<size_t>(*it)] >= 0) continue;
    todo.push_back(*it);
    part[static_cast<size_t>(*it)] = parts;
    while (!todo.empty()) {
      const int n = todo.back();
      todo.pop_back();
      for (int m : in[static_cast<size_t>(n)])
        if (part[static_cast<size_t>(m)] < 0) part[static_cast<size_t>(m)] = parts, todo.push_back(m);
    }
    ++parts;
  }
  return part;
}
}  // namespace

// Returns up to perBand pairs for each band, in band order. The same pair may be drawn more than
// once. The order of the random draws decides the result, so adding or moving one changes the
// pairs a given seed yields.
std::vector<RC_BandPair> RC_DrawBandPairs(const RC_RoadGraph& graph, const std::vector<double>& km, size_t perBand,
                                          std::mt19937_64* random) {
  std::vector<RC_BandPair> pairs;
  const std::vector<int>& roadNodes = graph.RoadNodes();
  if (km.empty() || roadNodes.size() < 2 || perBand == 0) return pairs;
  size_t nodes = 0;
  // Node numbers index the arrays of Components, so these must reach the highest road node, not
  // just the count of road nodes.
  for (int n : roadNodes) nodes = std::max(nodes, static_cast<size_t>(n) + 1);
  const std::vector<int> part = Components(graph, nodes);
  // The largest part: ends drawn there are joined to each other.
  std::map<int, size_t> sizes;
  for (int n : roadNodes) ++sizes[part[static_cast<size_t>(n)]];
  int largest = -1;
  // On equal sizes the part with the lower number stays, which keeps the choice repeatable.
  for (const auto& [p, count] : sizes)
    if (largest < 0 || count > sizes[largest]) largest = p;
  std::vector<int> ends;
  for (int n : roadNodes)
    if (part[static_cast<size_t>(n)] == largest) ends.push_back(n);
  // The ends by square kilometre, so that a point's nearest end is found in its neighbourhood.
  const RC_Flat flat(graph.NodePos(ends.front()).lat);
  const double cell = 1000.0;
  auto key = [&](const MapPoint& p) {
    return std::make_pair(static_cast<int64_t>(std::floor(p.lon * flat.perLon / cell)),
                          static_cast<int64_t>(std::floor(p.lat * flat.perLat / cell)));
  };
  std::map<std::pair<int64_t, int64_t>, std::vector<int>> grid;
  for (int n : ends) grid[key(graph.NodePos(n))].push_back(n);
  // Looks only at the point's own square and the eight around it, and returns -1 when they hold no
  // end; a target far off the map is given up this way.
  auto nearest = [&](const MapPoint& p) {
    const auto [cx, cy] = key(p);
    int best = -1;
    double bestMetres = 0;
    for (int64_t dy = -1; dy <= 1; ++dy)
      for (int64_t dx = -1; dx <= 1; ++dx) {
        const auto it = grid.find({cx + dx, cy + dy});
        if (it == grid.end()) continue;
        for (int n : it->second) {
          const double m = RC_Metres(p, graph.NodePos(n));
          if (best < 0 || m < bestMetres) best = n, bestMetres = m;
        }
      }
    return best;
  };
  std::uniform_int_distribution<size_t> anyEnd(0, ends.size() - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t band = 0; band < km.size(); ++band) {
    // A 5 km band accepts straight distances from 4000 to 6000 m.
    const double metres = km[band] * 1000.0, low = 0.8 * metres, high = 1.2 * metres;
    size_t drawn = 0;
    // The limit on tries ends the loop for a band the map is too small for: with perBand 10 it
    // stops after 4000 tries, with fewer pairs or none.
    for (size_t tries = 0; drawn < perBand && tries < 400 * perBand; ++tries) {
      const int a = ends[anyEnd(*random)];
      const MapPoint& at = graph.NodePos(a);
      // The angle runs from north, so its sine goes to the longitude and its cosine to the
      // latitude.
      const double angle = 2 * M_PI * unit(*random), r = low + (high - low) * unit(*random);
      const MapPoint target{static_cast<int32_t>(at.lon + r * std::sin(angle) / flat.perLon),
                            static_cast<int32_t>(at.lat + r * std::cos(angle) / flat.perLat)};
      const int b = nearest(target);
      if (b < 0 || b == a) continue;
      // Moving the target to a real node changes the distance, so it is measured again: a target
      // at 5900 m whose nearest end lies at 6100 m is dropped from the 5 km band.
      const double d = RC_Metres(at, graph.NodePos(b));
      if (d < low || d > high) continue;
      pairs.push_back({a, b, band});
      ++drawn;
    }
  }
  return pairs;
}

// ---- The table ----
namespace {
// Nearest-rank quantile, always one of the values: of 10 values, 0.5 gives the 5th smallest and
// 0.95 the 10th, as 9.5 rounds up. Takes a copy to sort, so the caller's order stays. Empty input
// gives 0.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}
}  // namespace

void RC_BandTally::Add(size_t band, int condition, bool found, double length, double shortest, double ms,
                       uint32_t heapPeak) {
  // Rows lie band after band: with 3 conditions, band 2 and condition 1 share row 2 * 3 + 1 = 7.
  // The other methods must use the same formula.
  Row& row = rows_[band * static_cast<size_t>(conditions_) + static_cast<size_t>(condition)];
  ++row.asked;
  row.ms.push_back(ms);
  row.heapPeak = std::max(row.heapPeak, heapPeak);
  // A failed search still counts in the times and the heap peak, but has no length to compare.
  if (!found) return;
  ++row.found;
  // Without a positive shortest length the route counts as found but adds no ratio, which avoids a
  // division by zero.
  if (shortest > 0) row.ratios.push_back(length / shortest);
}

// conditionNames needs one name per condition. A row without ratios or times prints 0 for them.
void RC_BandTally::Print(const char* const* conditionNames, uint32_t heapPlanned) const {
  std::printf("\nper distance band (straight distance within a fifth of the band's; work heap planned %u bytes)\n",
              heapPlanned);
  std::printf("%7s %-11s %5s %5s %6s %6s %6s %8s %8s %8s %10s %6s\n", "band km", "condition", "asked", "found", "ratio",
              "p95", "max", "ms", "p95 ms", "max ms", "heap peak", "of plan");
  for (size_t b = 0; b < km_.size(); ++b)
    for (int c = 0; c < conditions_; ++c) {
      const Row& row = rows_[b * static_cast<size_t>(conditions_) + static_cast<size_t>(c)];
      std::printf("%7g %-11s %5u %5u %6.3f %6.3f %6.3f %8.1f %8.1f %8.1f %10u %5.1f%%\n", km_[b], conditionNames[c],
                  row.asked, row.found, Quantile(row.ratios, 0.5), Quantile(row.ratios, 0.95),
                  Quantile(row.ratios, 1.0), Quantile(row.ms, 0.5), Quantile(row.ms, 0.95), Quantile(row.ms, 1.0),
                  row.heapPeak, heapPlanned ? 100.0 * row.heapPeak / heapPlanned : 0.0);
    }
  std::printf("(ratio: shape length / pgRouting's shortest way, median; heap peak: the most bytes the route work\n"
              " heap's blocks held at once in one search of the band)\n");
}

// Goes to the row that Add uses for the same band and condition, but leaves the asked and found
// counts to Add.
void RC_BandTally::AddCost(size_t band, int condition, const std::string& verdict) {
  rows_[band * static_cast<size_t>(conditions_) + static_cast<size_t>(condition)].AddCostVerdict(verdict);
}

void RC_BandTally::PrintCosts(const char* const* conditionNames, const std::string& network) const {
  // Prints no table at all when no row holds a costed or unmapped route.
  uint32_t any = 0;
  for (const Row& row : rows_) any += row.costed + row.costUnmapped;
  if (any == 0) return;
  std::printf("\ncost check (e) per distance band, start kind 0 (%s)\n", network.c_str());
  std::printf("%7s %-11s %6s %8s %6s %8s  %s\n", "band km", "condition", "costed", "optimal", "faults",
              "unmapped", "by rule");
  for (size_t b = 0; b < km_.size(); ++b)
    for (int c = 0; c < conditions_; ++c) {
      const Row& row = rows_[b * static_cast<size_t>(conditions_) + static_cast<size_t>(c)];
      // Joins the row's rules and their counts into one cell, such as "a 2, b 1", or "-" when
      // there are none.
      std::string rules;
      for (const auto& [rule, count] : row.costRules)
        rules += (rules.empty() ? "" : ", ") + rule + " " + std::to_string(count);
      // The optimal share is taken of the costed routes alone: 3 of 4 print 75.0%, however many
      // were unmapped.
      std::printf("%7g %-11s %6u %7.1f%% %6u %8u  %s\n", km_[b], conditionNames[c], row.costed,
                  row.costed ? 100.0 * row.costOptimal / row.costed : 0.0, row.costFaults, row.costUnmapped,
                  rules.empty() ? "-" : rules.c_str());
    }
}

// Requests drawn by distance bands, and the route check's figures per band: how many routes were
// found, their length against the shortest way, the search time and the most of the route work heap
// a search held against the heap's planned size.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "routecheck/road_graph.h"
#include "routecheck/route_cost.h"

// "1,10,50" to {1, 10, 50} (kilometres, ascending, each above 0); false for anything else.
bool RC_ParseBands(const std::string& text, std::vector<double>* km);

// Node pairs per band whose straight distance lies within a fifth of the band's distance, each pair
// joined by the roads both ways (the same strongly connected part of the driven network). Fewer
// than `perBand` in a band the map cannot hold (wider than the map, or its nodes too far apart).
struct RC_BandPair {
  int from, to;
  size_t band;
};
std::vector<RC_BandPair> RC_DrawBandPairs(const RC_RoadGraph& graph, const std::vector<double>& km, size_t perBand,
                                          std::mt19937_64* random);

// The route work heap's use: the most bytes its blocks held at once since the last reset, and its
// planned size. Measured by the route check's own allocation hooks on the heap the route search opens
// (route_heap_peak.cpp, linked into route-check alone).
void RC_WorkHeapPeakReset();
uint32_t RC_WorkHeapPeak();
uint32_t RC_WorkHeapPlanned();

// The figures of one band under one search condition.
class RC_BandTally {
 public:
  RC_BandTally(const std::vector<double>& km, int conditions) : km_(km), rows_(km.size() * static_cast<size_t>(conditions)), conditions_(conditions) {}
  // One search: found or not, its shape length against the shortest way (negative: none), its time
  // and the work heap's peak.
  void Add(size_t band, int condition, bool found, double length, double shortest, double ms, uint32_t heapPeak);
  // The table, one line per band and condition, the heap's peaks against its planned size.
  void Print(const char* const* conditionNames, uint32_t heapPlanned) const;
  // One route's cost check (e): its verdict as the check gives it ("" cost-optimal, "fault",
  // "unmapped" or the name of the rule that allows it).
  void AddCost(size_t band, int condition, const std::string& verdict);
  // The cost check's table, one line per band and condition, under a line that says what the
  // network's level 0 holds (`network`); nothing when no route was costed.
  void PrintCosts(const char* const* conditionNames, const std::string& network) const;

 private:
  struct Row : RC_CostTally {
    uint32_t asked = 0, found = 0;
    std::vector<double> ratios, ms;
    uint32_t heapPeak = 0;
  };
  std::vector<double> km_;
  std::vector<Row> rows_;
  int conditions_;
};

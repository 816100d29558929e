// Synthetic GPS traces over a map text: a drive along a chain of connected roads, sampled at a fixed
// spacing with Gaussian position noise, each fix remembering the road it was taken on. For the replay
// command's accuracy figures and the matching benchmark.
#pragma once

#include <stdint.h>

#include <vector>

#include "maptext/maptext.h"

struct TraceLeg {
  int road = -1;
  bool reversed = false;  // driven from its last point to its first
};

struct TraceFix {
  MapPoint pos;    // with noise
  MapPoint truth;  // the point on the road
  int road = -1;
};

// A chain of connected roads from startRoad, at least minMetres long where the network allows: at
// every end node a random road that may be driven away from it (one-way roads only forward), never
// straight back along the road just driven unless it is a dead end.
std::vector<TraceLeg> TraceRoute(const MapText& map, int startRoad, double minMetres, uint32_t seed);
// Fixes every spacingMetres along the route, with independent Gaussian noise of sigmaMetres on each
// axis.
std::vector<TraceFix> TraceFixes(const MapText& map, const std::vector<TraceLeg>& route, double spacingMetres,
                                 double sigmaMetres, uint32_t seed);
// Metres from a point to a road's shape.
double TraceDistanceToRoad(const MapText& map, int road, const MapPoint& p);

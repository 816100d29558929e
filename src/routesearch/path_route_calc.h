// The route calculation classes through which route planning runs its passes: the engines the
// search engine hands to route planning's search runner. The pass loop itself (routes per pass,
// at most ten loads with the next candidate link after a handled code, the next pass skipped when
// one found more than it stood for) is route planning's builder's, which these classes run.
#pragma once

#include <cstdint>

#include "routeplan/path_route_builders.h"

class PATH_RouteCalcA : public PATH_RouteBuildA {
 public:
  ~PATH_RouteCalcA() override = default;
  // The pass values: the second serves pass 1, the first every other pass.
  uint32_t passValues[2] = {0xFFFF, 0xFFFF};
};

class PATH_RouteCalcB : public PATH_RouteBuildB {
 public:
  ~PATH_RouteCalcB() override = default;
};

// A route calculation that runs nothing.
class PATH_RouteCalcC : public PATH_RouteCalcB {
 public:
  ~PATH_RouteCalcC() override = default;
  int32_t Search(PATH_SearchInput*, PATH_SearchResult*) override { return 0; }
};


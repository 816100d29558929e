// A route on the sample map for the guidance tests and benchmarks: the roads of a parcel-sized
// window of the sample (its densest part, moved into the route fixture's parcel), and a node path
// of at least the asked length through them that never turns back on itself, made the current
// route.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guidance/tests/support/route_fixture.h"

class SampleRoute : public RouteFixture {
 public:
  explicit SampleRoute(uint32_t minMetres = 10000) : minMetres_(minMetres) {}
  void TestBody() override {}
  // Sets the fixture up, cuts the window, finds the path and makes the route; false on a failure.
  bool Prepare();
  void Teardown() { TearDown(); }
  std::vector<std::string> path;
  uint32_t metres = 0;

 private:
  bool DenseWindow(const MapText& sample, MapText* cut);
  bool LongPath(const MapText& map);
  uint32_t minMetres_;
};

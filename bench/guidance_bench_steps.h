// The guidance benches' drive: the guidance engine's step per position through the guidance facade,
// one fix a second of the engine's clock along given fixes; at the end of the fixes the route is put
// back in place (`restart`, out of the timing) and the drive begins again. Each step is also timed on
// its own; the slowest is compared with the 10 ms a step may take (counters slowest_ms, bound_ms,
// within_bound).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "guidance/gud_clock.h"
#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/drive_path.h"
#include "platform/file_access.h"

constexpr double kGuidanceStepBoundMs = 10.0;

// The route and guidance facades started on the map data set of the device root, on the drive's clock.
inline bool GuidanceBenchStartFacades() {
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  KWI_ResetStartupTables();
  GUD_SetClock(DriveClock());
  NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
  return NC_RouteFacadeImpl::Instance() != nullptr && NC_GuideFacadeImpl::Instance() != nullptr;
}

// Fixes every metresPerFix along the shape of the route facade's first route.
inline std::vector<GEO_Pair> GuidanceBenchRouteFixes(double metresPerFix) {
  std::vector<GEO_Pair> shape, fixes;
  const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
  for (uint16_t j = 0; j < n; ++j) {
    GEO_Pair q{};
    if (NC_RouteFacade::GetShapePoint(&q, 0, j) && (shape.empty() || DriveMetres(shape.back(), q) > 0.1)) shape.push_back(q);
  }
  double carry = 0;
  DriveAlong(shape, metresPerFix, &carry, &fixes);
  return fixes;
}

inline void GuidanceBenchSteps(benchmark::State& state, const std::vector<GEO_Pair>& fixes, uint32_t links,
                               const std::function<void()>& restart) {
  restart();
  double slowest = 0;
  size_t i = 0;
  for (auto _ : state) {
    DriveTicks() += 1000;
    const auto begin = std::chrono::steady_clock::now();
    NC_GuideFacade::UpdatePosition(&fixes[i]);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
    slowest = std::max(slowest, took.count());
    if (++i == fixes.size()) {
      state.PauseTiming();
      i = 0;
      restart();
      state.ResumeTiming();
    }
  }
  if (NC_GuideFacadeImpl::Existing()->IsLocatedOnRoute() != 1) state.SkipWithError("the vehicle was never located");
  state.counters["fixes_per_drive"] = static_cast<double>(fixes.size());
  state.counters["route_links"] = links;
  state.counters["slowest_ms"] = slowest;
  state.counters["bound_ms"] = kGuidanceStepBoundMs;
  state.counters["within_bound"] = slowest <= kGuidanceStepBoundMs ? 1 : 0;
}

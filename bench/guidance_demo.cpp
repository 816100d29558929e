// The demo drive's ring fill on a route of the sample map: the demo memory block (57,344 bytes)
// gives a ring of 1,024 records, and one fill writes at most half of it, 512 records, reading the
// route's links, resolving each to its map record and sampling its shape. One iteration is one such
// fill after the drive has used up half the ring; it is compared with 20 ms, a tenth of the 200 ms
// between two demo positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "guidance/gud_demo_drive.h"
#include "guidance/tests/support/sample_route.h"
#include "guidedata/gdm_impl.h"
#include "routeplan/loc_position_if.h"

namespace {

constexpr uint32_t kRouteMetres = 3000;
constexpr double kFillBoundMs = 20.0;

void BM_DemoRingFill(benchmark::State& state) {
  SampleRoute route(kRouteMetres);
  if (!route.Prepare()) {
    state.SkipWithError("no route on the sample map");
    return;
  }
  {
    GDM_Impl owner;
    GUD_DM_FakeLocBuffer demo(&owner);
    using Clock = std::chrono::steady_clock;
    double worstMs = 0;
    uint64_t fills = 0, records = 0, over = 0;
    demo.Start();
    if (demo.RingRecords() != 1024 || demo.Available() != 512) {
      state.SkipWithError("the demo ring is not 1,024 records filled by halves");
      return;
    }
    demo.SetFixedStep(1);  // one record per position
    for (auto _ : state) {
      // The drive uses up the half the next fill writes; at the route end it starts again.
      if (demo.FillState() == GUD_DEMO_ROUTE_READ) {
        demo.Start();
        demo.SetFixedStep(1);
      }
      for (int i = 0; i < 512 && demo.Available() > 512; ++i) {
        LOC_PositionRecord record;
        demo.NextPosition(&record);
      }
      const uint32_t before = demo.Available();
      const Clock::time_point t0 = Clock::now();
      demo.Advance();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      state.SetIterationTime(ms / 1000.0);
      records += demo.Available() - before;
      ++fills;
      worstMs = std::max(worstMs, ms);
      if (ms > kFillBoundMs) ++over;
    }
    state.counters["records_per_fill"] = fills == 0 ? 0 : static_cast<double>(records) / static_cast<double>(fills);
    state.counters["worst_fill_ms"] = worstMs;
    state.counters["fill_bound_ms"] = kFillBoundMs;
    state.counters["fills_over_bound"] = static_cast<double>(over);
    if (over != 0) state.SkipWithError("a fill took longer than 20 ms");
    demo.Stop();
  }
  route.Teardown();
}
BENCHMARK(BM_DemoRingFill)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

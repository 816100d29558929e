// The platform operations that run on every GPS fix (distance and bearing) and in route assembly
// (sorting 6-byte link ids).
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "platform/alg_sort.h"
#include "platform/geo.h"
#include "platform/math_fixed.h"

namespace {

std::vector<GEO_Pair> Positions(size_t n) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int32_t> lon(139 * 921600, 140 * 921600);
  std::uniform_int_distribution<int32_t> lat(35 * 921600, 36 * 921600);
  std::vector<GEO_Pair> out(n);
  for (GEO_Pair& p : out) p = GEO_Pair{lon(rng), lat(rng)};
  return out;
}

// The three geodesy calls over the same random pairs, so they compare: the pairs' middle latitudes
// lie a minute or more apart, so nearly every exact call refreshes the latitude cache.
using Bearing = void (*)(const GEO_Pair&, const GEO_Pair&, uint32_t*, uint16_t*);
void RunBearings(benchmark::State& state, const std::vector<GEO_Pair>& p, Bearing measure) {
  size_t k = 0;
  for (auto _ : state) {
    uint32_t d = 0;
    uint16_t b = 0;
    measure(p[k & 1023], p[(k + 1) & 1023], &d, &b);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(b);
    ++k;
  }
}

void BM_GEO_Distance(benchmark::State& state) {
  RunBearings(state, Positions(1024), [](const GEO_Pair& a, const GEO_Pair& b, uint32_t* d, uint16_t*) {
    GEO_Distance(a, b, d);
  });
}
BENCHMARK(BM_GEO_Distance);

void BM_GEO_DistanceAndBearing(benchmark::State& state) {
  RunBearings(state, Positions(1024), [](const GEO_Pair& a, const GEO_Pair& b, uint32_t* d, uint16_t* r) {
    GEO_DistanceAndBearing(a, b, d, r);
  });
}
BENCHMARK(BM_GEO_DistanceAndBearing);

void BM_GEO_DistanceAndBearingExact(benchmark::State& state) {
  RunBearings(state, Positions(1024), [](const GEO_Pair& a, const GEO_Pair& b, uint32_t* d, uint16_t* r) {
    GEO_DistanceAndBearingExact(a, b, d, r);
  });
}
BENCHMARK(BM_GEO_DistanceAndBearingExact);

// Successive fixes of a drive lie close together, so the latitude cache is refreshed only now and
// then: the case the cache is for.
void BM_GEO_DistanceAndBearingExactNearbyFixes(benchmark::State& state) {
  std::vector<GEO_Pair> p = Positions(1024);
  for (size_t k = 1; k < p.size(); ++k) p[k] = GEO_Pair{p[0].longitude + int32_t(k) * 37, p[0].latitude + int32_t(k) * 11};
  RunBearings(state, p, [](const GEO_Pair& a, const GEO_Pair& b, uint32_t* d, uint16_t* r) {
    GEO_DistanceAndBearingExact(a, b, d, r);
  });
}
BENCHMARK(BM_GEO_DistanceAndBearingExactNearbyFixes);

void BM_MATH_Atan2Fixed(benchmark::State& state) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> d(-32767, 32767);
  std::vector<int16_t> v(2048);
  for (int16_t& x : v) x = static_cast<int16_t>(d(rng));
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MATH_Atan2Fixed(v[k & 2047], v[(k + 1) & 2047]));
    ++k;
  }
}
BENCHMARK(BM_MATH_Atan2Fixed);

int CompareId(const void* a, const void* b, void*) { return std::memcmp(a, b, 6); }

void BM_ALG_QuickSort_Id6(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(0, 255);
  std::vector<std::array<uint8_t, 6>> input(static_cast<size_t>(n));
  for (auto& id : input)
    for (uint8_t& b : id) b = static_cast<uint8_t>(d(rng));
  std::vector<std::array<uint8_t, 6>> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    ALG_QuickSort(nullptr, work.data(), static_cast<int16_t>(n), 6, CompareId);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ALG_QuickSort_Id6)->Arg(16)->Arg(256)->Arg(4096)->Arg(32767);

}  // namespace

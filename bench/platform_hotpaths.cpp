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

void BM_GEO_Distance(benchmark::State& state) {
  std::vector<GEO_Pair> p = Positions(1024);
  size_t k = 0;
  for (auto _ : state) {
    uint32_t d;
    GEO_Distance(p[k & 1023], p[(k + 1) & 1023], &d);
    benchmark::DoNotOptimize(d);
    ++k;
  }
}
BENCHMARK(BM_GEO_Distance);

void BM_GEO_DistanceAndBearing(benchmark::State& state) {
  std::vector<GEO_Pair> p = Positions(1024);
  size_t k = 0;
  for (auto _ : state) {
    uint32_t d;
    uint16_t b;
    GEO_DistanceAndBearing(p[k & 1023], p[(k + 1) & 1023], &d, &b);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(b);
    ++k;
  }
}
BENCHMARK(BM_GEO_DistanceAndBearing);

// The same random pairs as the two above, so the three compare: their middle latitudes lie a minute
// or more apart, so nearly every call refreshes the latitude cache.
void BM_GEO_DistanceAndBearingExact(benchmark::State& state) {
  std::vector<GEO_Pair> p = Positions(1024);
  size_t k = 0;
  for (auto _ : state) {
    uint32_t d;
    uint16_t b;
    GEO_DistanceAndBearingExact(p[k & 1023], p[(k + 1) & 1023], &d, &b);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(b);
    ++k;
  }
}
BENCHMARK(BM_GEO_DistanceAndBearingExact);

// Successive fixes of a drive lie close together, so the latitude cache is refreshed only now and
// then: the case the cache is for.
void BM_GEO_DistanceAndBearingExactNearbyFixes(benchmark::State& state) {
  std::vector<GEO_Pair> p = Positions(1024);
  for (size_t k = 1; k < p.size(); ++k) p[k] = GEO_Pair{p[0].longitude + int32_t(k) * 37, p[0].latitude + int32_t(k) * 11};
  size_t k = 0;
  for (auto _ : state) {
    uint32_t d;
    uint16_t b;
    GEO_DistanceAndBearingExact(p[k & 1023], p[(k + 1) & 1023], &d, &b);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(b);
    ++k;
  }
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

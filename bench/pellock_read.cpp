// Random 4-byte and 64-byte reads over a 10 MB stream of assembled compressed blocks through the
// stream interface, beside a memcpy of the same bytes from a plain buffer: the physical bound.
// The bytes each read gives are checked once, after the timed loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "pellock/pellock.h"
#include "pellock_bench_dictionary.h"
#include "wincompat/testing/temp_device.h"

namespace {

struct TenMegabytes {
  TempDeviceRoot dev;
  BenchStream s = MakeBenchStream(10u << 20, 65528, 0);
  TenMegabytes() { dev.Write("ten.mdf", std::string(s.file.begin(), s.file.end())); }
};

TenMegabytes& Data() {
  static TenMegabytes d;
  return d;
}

void RandomReads(benchmark::State& state) {
  TenMegabytes& d = Data();
  dmt_file* f = dmt_fopen(1, u"\\ten.mdf", u"rb");
  if (!f) {
    state.SkipWithError("open failed");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const uint32_t size = static_cast<uint32_t>(d.s.decoded.size());
  std::mt19937 rng(2);
  uint8_t buf[64];
  for (auto _ : state) {
    dmt_fseek(f, static_cast<int32_t>(rng() % (size - n)), 0);
    benchmark::DoNotOptimize(dmt_fread(buf, 1, n, f));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * n);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t pos = rng() % (size - n);
    dmt_fseek(f, static_cast<int32_t>(pos), 0);
    if (dmt_fread(buf, 1, n, f) != n || std::memcmp(buf, d.s.decoded.data() + pos, n) != 0) {
      state.SkipWithError("wrong bytes");
      break;
    }
  }
  dmt_fclose_x(f, 1);
}
BENCHMARK(RandomReads)->Arg(4)->Arg(64);

void MemcpyBound(benchmark::State& state) {
  const TenMegabytes& d = Data();
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const uint32_t size = static_cast<uint32_t>(d.s.decoded.size());
  std::mt19937 rng(2);
  uint8_t buf[64];
  for (auto _ : state) {
    uint32_t pos = rng() % (size - n);
    std::memcpy(buf, d.s.decoded.data() + pos, n);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(MemcpyBound)->Arg(4)->Arg(64);

}  // namespace

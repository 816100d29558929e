// Block lookup by id through a block object, and a 64 KiB read through the process-wide file object.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/memory_block.h"
#include "platform/memory_plan.h"
#include "wincompat/testing/temp_device.h"

namespace {

// A fresh handle per lookup walks the table to the id; the last entries of the on-demand table and
// the first of the static table bound the walk.
void BM_GetAddrById(benchmark::State& state) {
  AL_MemorySystem_Start();
  const uint32_t ids[] = {0x11020000u, 0x1102007Bu, 0x14020009u};
  const uint32_t id = ids[state.range(0)];
  for (auto _ : state) {
    AL_MemBlockHandle h(id);
    benchmark::DoNotOptimize(h.GetAddr());
  }
  AL_MemorySystem_Stop();
}
BENCHMARK(BM_GetAddrById)->Arg(0)->Arg(1)->Arg(2);

// A kept handle: the descriptor is cached after the first use.
void BM_GetAddrCachedHandle(benchmark::State& state) {
  AL_MemorySystem_Start();
  AL_MemBlockHandle h(0x1102007Bu);
  for (auto _ : state) benchmark::DoNotOptimize(h.GetAddr());
  AL_MemorySystem_Stop();
}
BENCHMARK(BM_GetAddrCachedHandle);

// Ids near the end of the on-demand table: the longest walks of the plan (119 descriptors).
void BM_OnDemandLookupNearTableEnd(benchmark::State& state) {
  AL_MemorySystem_Start();
  AL_DynamicMemory d(0x120200C9u);
  d.Alloc();
  for (auto _ : state) {
    AL_DynamicMemory probe(0x120200C8u);
    benchmark::DoNotOptimize(probe.GetSize());
  }
  d.Free();
  AL_MemorySystem_Stop();
}
BENCHMARK(BM_OnDemandLookupNearTableEnd);

void BM_FileRead64KiB(benchmark::State& state) {
  TempDeviceRoot dev;
  const uint32_t kSize = 64 * 1024;
  dev.Write("kiwi/DATA.KWI", std::string(kSize * 4, '\x5A'));
  std::vector<uint8_t> buf(kSize);
  AL_ReadFile reader;
  uint32_t offset = 0;
  for (auto _ : state) {
    AL_FileSegment seg[] = {{kSize, offset, buf.data()}};
    AL_FileReadDesc desc;
    desc.Set(u"\\kiwi\\DATA.KWI", 1, seg);
    if (reader.ReadSegments(&desc) != 1) state.SkipWithError("read failed");
    offset = (offset + kSize) % (kSize * 4);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  AL_FileAccess::ReleaseInstance();
}
BENCHMARK(BM_FileRead64KiB);

}  // namespace

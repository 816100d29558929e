// A pool hit (Find on a full pool: the 256 blocks a buddy pool of 256 leaves holds) and the decoding of
// every link record of a full parcel block.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_bufferpool.h"
#include "mapdata/kwi_records.h"
#include "mapwriter/kwi_netwriter.h"

static void BM_PoolFindOf256(benchmark::State& state) {
  // One block per leaf: the pool is full, and each of its 256 blocks can be found.
  constexpr int kBlocks = 256;
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(uintptr_t{0x10000000}, 256u * 15360u, nullptr));
  for (int i = 0; i < kBlocks; ++i) {
    KWI_NetBlockKey k(2, i);
    void* p = pool->Alloc(7000, &k);
    if (p) pool->Release(p);
  }
  for (int i = 0; i < kBlocks; ++i) {
    KWI_BlockInfo held = pool->Find(KWI_NetBlockKey(2, i));
    if (!held.address) {
      state.SkipWithError("the pool does not hold every block it was given");
      return;
    }
    pool->Release(held.address);
  }
  int i = 0;
  for (auto _ : state) {
    KWI_NetBlockKey k(2, (i++ * 37) % kBlocks);
    KWI_BlockInfo hit = pool->Find(k);
    benchmark::DoNotOptimize(hit.address);
    pool->Release(hit.address);
  }
}
BENCHMARK(BM_PoolFindOf256);

static void BM_DecodeEveryLinkOfABlock(benchmark::State& state) {
  std::vector<KWW_LinkRecord> links(2000);
  for (size_t i = 0; i < links.size(); ++i) {
    links[i].value = static_cast<uint32_t>(i) | ((i & 1) ? 0x80000000u : 0);
    links[i].g = static_cast<uint16_t>(((i & 2) ? 0x800 : 0) | ((i & 4) ? 0x200 : 0) | ((i & 8) ? 0x2 : 0));
  }
  std::string file = KWW_LinkList(0x2, links);
  std::vector<uint8_t> block(file.begin(), file.end());
  KWI_SwapWords(block.data(), static_cast<int32_t>(block.size() / 2));
  KWI_BlockView view(block.data(), block.size());
  for (auto _ : state) {
    uint64_t at = 1;
    uint16_t a[KWI_LINK_PART_A_WORDS], b[KWI_LINK_PART_B_WORDS];
    for (size_t i = 0; i < links.size(); ++i) {
      KWI_BlockView rec = view.From(2 * at);
      KWI_UnpackLinkRecord(rec, 0x2, a, b);
      at += a[0] & 0xFFF;
      benchmark::DoNotOptimize(b[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(links.size()));
}
BENCHMARK(BM_DecodeEveryLinkOfABlock);

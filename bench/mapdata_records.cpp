// A pool hit (Find and Release on a full pool: the 256 blocks a buddy pool of 256 leaves holds, under
// network and under parcel keys) beside the bound, a hash map's lookup of the same 256 keys, and
// the decoding of every link record of a full parcel block.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_bufferpool.h"
#include "mapdata/kwi_parcelserver.h"
#include "mapdata/kwi_records.h"
#include "mapwriter/kwi_netwriter.h"

namespace {

constexpr int kBlocks = 256;

KWI_NetBlockKey NetKey(int i) { return KWI_NetBlockKey(2, i); }
// Parcels of a 16 x 16 patch of third-grid cells, the divided ones by quadrant.
KWI_ParcelBlockKey ParcelKey(int i) { return KWI_ParcelBlockKey(5339, 45, i, 1, i & 1, 0, 0, (i & 3) == 0); }

// held: every block stays held by someone else too, so a hit and its release never touch the
// release queue; otherwise each hit takes a released block out of the queue and the release puts
// it back at the end.
template <typename Key>
void PoolFind(benchmark::State& state, Key (*make)(int), bool held) {
  // One block per leaf: the pool is full, and each of its 256 blocks can be found.
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(uintptr_t{0x10000000}, 256u * 15360u, nullptr));
  for (int i = 0; i < kBlocks; ++i) {
    Key k = make(i);
    void* p = pool->Alloc(7000, &k);
    if (p) pool->Release(p);
  }
  for (int i = 0; i < kBlocks; ++i) {
    KWI_BlockInfo taken = pool->Find(make(i));
    if (!taken.address) {
      state.SkipWithError("the pool does not hold every block it was given");
      return;
    }
    pool->Release(taken.address);
  }
  for (int i = 0; held && i < kBlocks; ++i) pool->Find(make(i));
  int i = 0;
  for (auto _ : state) {
    Key k = make((i++ * 37) % kBlocks);
    KWI_BlockInfo hit = pool->Find(k);
    benchmark::DoNotOptimize(hit.address);
    pool->Release(hit.address);
  }
}

}  // namespace

static void BM_PoolFindOf256(benchmark::State& state) { PoolFind(state, NetKey, false); }
BENCHMARK(BM_PoolFindOf256);

static void BM_PoolFindOf256Parcels(benchmark::State& state) { PoolFind(state, ParcelKey, false); }
BENCHMARK(BM_PoolFindOf256Parcels);

static void BM_PoolFindHeldOf256(benchmark::State& state) { PoolFind(state, NetKey, true); }
BENCHMARK(BM_PoolFindHeldOf256);

// The bound: a hash map from the same keys to the same addresses.
static void BM_HashMapFindOf256(benchmark::State& state) {
  std::unordered_map<uint64_t, void*> map;
  for (int i = 0; i < kBlocks; ++i) map[(uint64_t{2} << 32) | static_cast<uint32_t>(i)] = reinterpret_cast<void*>(0x10000000u + 15360u * i);
  int i = 0;
  for (auto _ : state) {
    auto it = map.find((uint64_t{2} << 32) | static_cast<uint32_t>((i++ * 37) % kBlocks));
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_HashMapFindOf256);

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

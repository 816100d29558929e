#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mapdata/kwi_bufferpool.h"
#include "mapdata/kwi_parcelserver.h"

namespace {

class TestKey : public KWI_BlockKey {
 public:
  explicit TestKey(uint32_t id) : id_(id) {
    length_ = 4;
    data_ = &id_;
  }
  bool Equals(const KWI_BlockKey& other) const override {
    return other.GetLength() == 4 && std::memcmp(other.GetKeyData(), &id_, 4) == 0;
  }
  KWI_BlockKey* Clone() const override { return new TestKey(id_); }

 private:
  uint32_t id_;
};

std::string Indexes(const ItemQueue& q) {
  std::string s;
  for (ItemQueueNode* n = q.head; n; n = n->next) {
    if (!s.empty()) s += ' ';
    s += std::to_string(static_cast<KWI_BlockDesc*>(n->value)->index);
  }
  return s;
}

constexpr uintptr_t kBase = 0x40000000u;

// The node number of a handed-out address, or 0 for none.
int NodeAt(const KWI_BuddyHeap& h, const void* p) {
  if (!p) return 0;
  for (ItemQueueNode* n = h.BlockList().head; n; n = n->next) {
    auto* d = static_cast<KWI_BlockDesc*>(n->value);
    if (h.AddressOf(*d) == p && d->state == KWI_BLOCK_TAKEN) return d->index;
  }
  return -1;
}

}  // namespace

TEST(BufferPool, BlockSizeLadderOfTheParcelArea) {
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(kBase, 3932160, nullptr));
  auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  const uint32_t sizes[9] = {3932160, 1966080, 983040, 491520, 245760, 122880, 61440, 30720, 15360};
  for (int level = 0; level < 9; ++level) {
    int first = 1 << level;
    EXPECT_EQ(h->Node(first).size, sizes[level]) << level;
    EXPECT_EQ(h->Node(2 * first - 1).offset, static_cast<uint32_t>(first - 1) * sizes[level]) << level;
  }
  EXPECT_EQ(Indexes(h->BlockList()), "1");
  TestKey k(1);
  void* p = pool->Alloc(15361, &k);
  ASSERT_EQ(NodeAt(*h, p), 128);
  EXPECT_EQ(h->Node(128).size, 30720u);
  KWI_BlockInfo found = pool->Find(k);
  EXPECT_EQ(found.address, p);
  EXPECT_EQ(found.size, 30720u);
  EXPECT_EQ(found.used, 15361u);
  // Beyond the root, and without a key, nothing is handed out.
  EXPECT_EQ(pool->Alloc(3932161, &k), nullptr);
  EXPECT_EQ(pool->Alloc(100, nullptr), nullptr);
}

// Each row is one step on a pool of 256,000 bytes (leaves of 1,000 bytes) with the block list and
// the release queue after it, oldest first. alloc/find give the node they hit (0: none); release and
// free name a node.
struct PoolStep {
  const char* op;
  uint32_t arg;  // bytes for alloc, node for release/free, unused for find
  uint32_t key;
  int result;
  const char* list;
  const char* released;
};

struct PoolCase {
  const char* name;
  std::vector<PoolStep> steps;
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class BufferPoolSequence : public ::testing::TestWithParam<PoolCase> {};

TEST_P(BufferPoolSequence, TreeAndListsAfterEachStep) {
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(kBase, 256000, nullptr));
  auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  int stepNo = 0;
  for (const PoolStep& s : GetParam().steps) {
    ++stepNo;
    std::string op = s.op;
    TestKey key(s.key);
    if (op == "alloc") {
      EXPECT_EQ(NodeAt(*h, pool->Alloc(s.arg, &key)), s.result) << "step " << stepNo;
    } else if (op == "find") {
      EXPECT_EQ(NodeAt(*h, pool->Find(key).address), s.result) << "step " << stepNo;
    } else if (op == "release") {
      pool->Release(h->AddressOf(h->Node(static_cast<int32_t>(s.arg))));
    } else if (op == "free") {
      pool->Free(h->AddressOf(h->Node(static_cast<int32_t>(s.arg))));
    }
    EXPECT_EQ(Indexes(h->BlockList()), s.list) << "step " << stepNo;
    EXPECT_EQ(Indexes(h->ReleaseQueue()), s.released) << "step " << stepNo;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BufferPoolSequence,
    ::testing::Values(
        PoolCase{"HalvesThenAThirdOnlyAfterARelease",
                 {{"alloc", 128000, 1, 2, "3 2", ""},
                  {"alloc", 128000, 2, 3, "2 3", ""},
                  {"alloc", 128000, 3, 0, "2 3", ""},
                  {"release", 2, 0, 0, "2 3", "2"},
                  {"alloc", 128000, 3, 2, "3 2", ""},
                  {"find", 0, 1, 0, "3 2", ""},
                  {"find", 0, 3, 2, "3 2", ""}}},
        PoolCase{"FindAfterReleaseRevivesAndProtects",
                 {{"alloc", 128000, 1, 2, "3 2", ""},
                  {"alloc", 64000, 2, 6, "2 7 6", ""},
                  {"release", 2, 0, 0, "2 7 6", "2"},
                  {"find", 0, 1, 2, "2 7 6", ""},
                  {"alloc", 128000, 3, 0, "2 7 6", ""},
                  {"release", 2, 0, 0, "2 7 6", "2"},
                  {"alloc", 128000, 3, 2, "7 6 2", ""}}},
        PoolCase{"EvictionOldestFirstWithMergingAndTheRootLast",
                 {{"alloc", 64000, 1, 4, "3 5 4", ""},
                  {"alloc", 64000, 2, 5, "3 4 5", ""},
                  {"alloc", 128000, 3, 3, "4 5 3", ""},
                  {"release", 5, 0, 0, "4 5 3", "5"},
                  {"release", 4, 0, 0, "4 5 3", "5 4"},
                  {"alloc", 256000, 4, 0, "3 2", ""},
                  {"find", 0, 1, 0, "3 2", ""},
                  {"release", 3, 0, 0, "3 2", "3"},
                  {"alloc", 256000, 4, 1, "1", ""}}},
        PoolCase{"FreeLeavesTheReleaseQueueAndMerges",
                 {{"alloc", 64000, 1, 4, "3 5 4", ""},
                  {"alloc", 64000, 2, 5, "3 4 5", ""},
                  {"release", 4, 0, 0, "3 4 5", "4"},
                  {"free", 4, 0, 0, "3 5 4", ""},
                  {"free", 5, 0, 0, "1", ""},
                  {"alloc", 256000, 3, 1, "1", ""}}},
        PoolCase{"HoldersCountAndOnlyTheLastReleaseQueues",
                 {{"alloc", 128000, 1, 2, "3 2", ""},
                  {"find", 0, 1, 2, "3 2", ""},
                  {"release", 2, 0, 0, "3 2", ""},
                  {"release", 2, 0, 0, "3 2", "2"},
                  {"find", 0, 1, 2, "3 2", ""},
                  {"release", 2, 0, 0, "3 2", "2"}}}),
    [](const ::testing::TestParamInfo<PoolCase>& i) { return std::string(i.param.name); });

TEST(BufferPool, DoubleReleaseIsRefused) {
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(kBase, 256000, nullptr));
  auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  TestKey k(1), other(2);
  void* p = pool->Alloc(1000, &k);
  pool->Release(p);
#ifdef NDEBUG
  pool->Release(p);
  EXPECT_EQ(Indexes(h->ReleaseQueue()), std::to_string(NodeAt(*h, p)));
  // Had the block been queued twice, the second eviction would free it again under this holder.
  void* q = pool->Alloc(256000, &other);
  EXPECT_EQ(NodeAt(*h, q), 1);
  EXPECT_EQ(pool->Alloc(256000, &other), nullptr);
#else
  EXPECT_DEATH(pool->Release(p), "released more often");
  (void)h;
#endif
}

// A release or free of an address that starts no listed block changes nothing; one that does start
// one reaches it, whatever the leaf size (15,360 is no power of two; a small area has 1-byte leaves).
TEST(BufferPool, ReleaseAndFreeReachOnlyTheBlockStartingAtTheAddress) {
  struct Case {
    const char* name;
    uint32_t area;
    uint32_t size;  // of the two blocks taken side by side
  };
  const Case cases[] = {
      {"parcel area", 3932160, 15360}, {"power-of-two leaves", 262144, 1024}, {"one-byte leaves", 200, 8}};
  for (const Case& c : cases) {
    std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(kBase, c.area, nullptr));
    auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
    TestKey first(1), second(2);
    auto* a = static_cast<uint8_t*>(pool->Alloc(c.size, &first));
    auto* b = static_cast<uint8_t*>(pool->Alloc(c.size, &second));
    ASSERT_NE(a, nullptr) << c.name;
    ASSERT_EQ(b, a + c.size) << c.name;
    const uint32_t leaf = h->LeafSize();
    const auto* const base = reinterpret_cast<const uint8_t*>(kBase);
    const uint8_t* const missing[] = {a + 1,
                                      b - 1,
                                      b + 1,
                                      a + (leaf > 1 ? leaf / 2 : 2),
                                      base - leaf,
                                      base - 1,
                                      base + h->RootSize(),
                                      base + h->RootSize() + leaf};
    for (const uint8_t* m : missing) {
      pool->Release(m);
      pool->Free(m);
    }
    EXPECT_EQ(h->ReleaseQueue().count, 0) << c.name;
    EXPECT_GT(NodeAt(*h, a), 0) << c.name;
    pool->Release(b);
    EXPECT_EQ(Indexes(h->ReleaseQueue()), std::to_string(NodeAt(*h, b))) << c.name;
    pool->Free(a);
    EXPECT_EQ(NodeAt(*h, a), -1) << c.name;
  }
}

TEST(BufferPool, NetworkPoolReservationsCoverTheFrontPart) {
  // The network pool's area starts 1,228,800 bytes before its memory; the front is reserved at once
  // and nothing handed out afterwards lies outside the real memory.
  std::vector<uint8_t> memory(2048000);
  uintptr_t real = reinterpret_cast<uintptr_t>(memory.data());
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(real - 1228800, 2048000 + 1228800, nullptr));
  auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  EXPECT_EQ(h->LeafSize(), 12800u);
  KWI_NullKey null;
  for (int i = 0; i < 3; ++i) pool->Alloc(409600, &null);
  EXPECT_EQ(h->Node(8).state, KWI_BLOCK_TAKEN);
  EXPECT_EQ(h->Node(9).state, KWI_BLOCK_TAKEN);
  EXPECT_EQ(h->Node(10).state, KWI_BLOCK_TAKEN);
  EXPECT_EQ(h->Node(10).offset + h->Node(10).size, 1228800u);
  EXPECT_EQ(pool->Find(null).address, nullptr);
  TestKey a(1), b(2);
  EXPECT_EQ(pool->Alloc(1638401, &a), nullptr);
  void* big = pool->Alloc(1638400, &a);
  EXPECT_EQ(big, memory.data() + 409600);
  void* small = pool->Alloc(409600, &b);
  EXPECT_EQ(small, memory.data());
  std::memset(big, 0xAB, 1638400);
  std::memset(small, 0xCD, 409600);
  EXPECT_EQ(pool->Alloc(1, &b), nullptr);
  // Releasing the reservations' addresses is not possible for a caller: they hold no references
  // and no key that any search matches, so they never reach the release queue.
  EXPECT_EQ(h->ReleaseQueue().count, 0);
}

// Thousands of mixed operations against a model of which blocks are live and who holds them. After
// every step the listed blocks must tile the area, the release queue must hold exactly the released
// live blocks in release order, and no held block may have moved or vanished.
TEST(BufferPool, RandomisedAgainstAModel) {
  std::mt19937 rng(20240611u);
  constexpr uint32_t kArea = 256 * 1024;
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(kBase, kArea, nullptr));
  auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  struct Live {
    void* address;
    uint32_t used;
    int holders;
  };
  std::map<uint32_t, Live> live;      // key -> block
  std::vector<uint32_t> releaseOrder;  // keys with no holder, oldest first
  uint32_t nextKey = 1;
  const uint32_t sizes[] = {1, 1024, 1025, 3000, 8192, 20000, 40000, 65536, 100000, 131072, 262144};

  auto check = [&](int step) {
    // Listed blocks tile the area without overlap.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (ItemQueueNode* n = h->BlockList().head; n; n = n->next) {
      auto* d = static_cast<KWI_BlockDesc*>(n->value);
      ASSERT_TRUE(d->state == KWI_BLOCK_FREE || (d->state == KWI_BLOCK_TAKEN && d->key)) << step;
      spans.push_back({d->offset, d->size});
    }
    std::sort(spans.begin(), spans.end());
    uint32_t at = 0;
    for (auto& s : spans) {
      ASSERT_EQ(s.first, at) << step;
      at += s.second;
    }
    ASSERT_EQ(at, kArea) << step;
    // Evictions take the oldest released blocks; drop from the model what the pool evicted.
    std::map<uint32_t, int> inPool;
    for (ItemQueueNode* n = h->BlockList().head; n; n = n->next) {
      auto* d = static_cast<KWI_BlockDesc*>(n->value);
      if (d->key) inPool[*static_cast<const uint32_t*>(d->key->GetKeyData())] = d->index;
    }
    while (!releaseOrder.empty() && !inPool.count(releaseOrder.front())) {
      live.erase(releaseOrder.front());
      releaseOrder.erase(releaseOrder.begin());
    }
    for (uint32_t k : releaseOrder) ASSERT_TRUE(inPool.count(k)) << "evicted out of order " << step;
    ASSERT_EQ(inPool.size(), live.size()) << step;
    std::string expectQueue;
    for (uint32_t k : releaseOrder) {
      if (!expectQueue.empty()) expectQueue += ' ';
      expectQueue += std::to_string(inPool[k]);
    }
    ASSERT_EQ(Indexes(h->ReleaseQueue()), expectQueue) << step;
    for (auto& [k, l] : live) {
      const KWI_BlockDesc& d = h->Node(inPool[k]);
      ASSERT_EQ(h->AddressOf(d), l.address) << step;
      ASSERT_EQ(d.references, l.holders) << step;
      ASSERT_EQ(d.used, l.used) << step;
    }
  };

  for (int step = 0; step < 6000; ++step) {
    int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      uint32_t size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
      TestKey key(nextKey);
      void* p = pool->Alloc(size, &key);
      if (p) {
        live[nextKey] = {p, size, 1};
      } else {
        // Only when every released block is gone and no free block is large enough.
        ASSERT_EQ(h->ReleaseQueue().count, 0) << step;
        for (ItemQueueNode* n = h->BlockList().head; n; n = n->next) {
          auto* d = static_cast<KWI_BlockDesc*>(n->value);
          ASSERT_FALSE(d->state == KWI_BLOCK_FREE && d->size >= size) << step;
        }
        releaseOrder.clear();
        for (auto it = live.begin(); it != live.end();) it = it->second.holders ? std::next(it) : live.erase(it);
      }
      ++nextKey;
    } else if (op < 7 && !live.empty()) {
      auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
      if (it->second.holders == 0) continue;
      pool->Release(it->second.address);
      if (--it->second.holders == 0) releaseOrder.push_back(it->first);
    } else if (op < 9) {
      uint32_t k = nextKey > 1 ? 1 + rng() % (nextKey - 1) : 1;
      TestKey key(k);
      check(step);
      KWI_BlockInfo got = pool->Find(key);
      auto it = live.find(k);
      if (it == live.end()) {
        ASSERT_EQ(got.address, nullptr) << step;
      } else {
        ASSERT_EQ(got.address, it->second.address) << step;
        if (it->second.holders++ == 0) releaseOrder.erase(std::find(releaseOrder.begin(), releaseOrder.end(), k));
      }
    } else if (!live.empty()) {
      auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
      if (it->second.holders == 0) continue;
      pool->Free(it->second.address);
      live.erase(it);
    }
    check(step);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A parcel block key equals another on the parcel (cells, level) and the mode; the quadrant counts
// only when the stored key is of a divided parcel, and the searched key's own flag never does. Keys
// that are equal must fall in one bucket, or the pool would miss a block it holds.
TEST(BufferPool, ParcelBlockKeysEqualOnTheParcelAndTheQuadrantOnlyWhenDivided) {
  struct Words {
    int32_t cell1, cell2, cell3, level, sx, sy, mode;
    bool divided;
  };
  struct Case {
    const char* name;
    Words stored;
    Words searched;
    bool equal;
  };
  const Case cases[] = {
      {"the same key", {5339, 45, 7, 1, 0, 1, 0, true}, {5339, 45, 7, 1, 0, 1, 0, true}, true},
      {"undivided: any quadrant", {5339, 45, 7, 1, 0, 0, 0, false}, {5339, 45, 7, 1, 1, 1, 0, true}, true},
      {"divided: another column", {5339, 45, 7, 1, 0, 1, 0, true}, {5339, 45, 7, 1, 1, 1, 0, true}, false},
      {"divided: another row", {5339, 45, 7, 1, 0, 1, 0, true}, {5339, 45, 7, 1, 0, 0, 0, true}, false},
      {"searched flag ignored", {5339, 45, 7, 1, 1, 0, 0, true}, {5339, 45, 7, 1, 1, 0, 0, false}, true},
      {"another first-grid cell", {5339, 45, 7, 1, 0, 0, 0, false}, {5340, 45, 7, 1, 0, 0, 0, false}, false},
      {"another second-grid cell", {5339, 45, 7, 1, 0, 0, 0, false}, {5339, 46, 7, 1, 0, 0, 0, false}, false},
      {"another third-grid cell", {5339, 45, 7, 1, 0, 0, 0, false}, {5339, 45, 8, 1, 0, 0, 0, false}, false},
      {"another level", {5339, 45, 7, 1, 0, 0, 0, false}, {5339, 45, 7, 2, 0, 0, 0, false}, false},
      {"another mode", {5339, 45, 7, 1, 0, 0, 0, false}, {5339, 45, 7, 1, 0, 0, 1, false}, false},
  };
  const auto make = [](const Words& w) {
    return KWI_ParcelBlockKey(w.cell1, w.cell2, w.cell3, w.level, w.sx, w.sy, w.mode, w.divided);
  };
  for (const Case& c : cases) {
    const KWI_ParcelBlockKey stored = make(c.stored), searched = make(c.searched);
    EXPECT_EQ(stored.Equals(searched), c.equal) << c.name;
    if (c.equal) {
      EXPECT_EQ(stored.Hash(), searched.Hash()) << c.name;
    }
  }
  // A key of another length never equals, even where its words would.
  EXPECT_FALSE(make(cases[0].stored).Equals(TestKey(5339)));
}

// The keyed lookup against the rule it replaces: the first block of the block list whose stored
// key equals the searched one. Parcel keys make the hard cases: an undivided parcel's block
// answers for every quadrant, a divided one only for its own, and the same parcel may be cached
// twice (the older block is the one found). Addresses inside a block or of a free block release
// nothing.
TEST(BufferPool, KeyedLookupFindsTheFirstEqualBlockOfTheList) {
  std::mt19937 rng(87u);
  std::unique_ptr<KWI_BlockPool> pool(KWI_BlockPool::Create(kBase, 256 * 4096, nullptr));
  auto* h = static_cast<KWI_BuddyHeap*>(pool->GetHeap());
  auto key = [&]() {
    const int32_t cell = static_cast<int32_t>(rng() % 40);
    return KWI_ParcelBlockKey(cell, 7, cell % 2, 1, static_cast<int32_t>(rng() % 2),
                              static_cast<int32_t>(rng() % 2), 0, rng() % 3 == 0);
  };
  auto walk = [&](const KWI_BlockKey& k) -> void* {
    for (ItemQueueNode* n = h->BlockList().head; n; n = n->next) {
      auto* d = static_cast<KWI_BlockDesc*>(n->value);
      if (d->key && d->key->Equals(k)) return h->AddressOf(*d);
    }
    return nullptr;
  };
  std::vector<void*> held;
  int hits = 0, misses = 0;
  for (int step = 0; step < 5000; ++step) {
    const uint32_t op = rng() % 8;
    if (op < 2) {
      KWI_ParcelBlockKey k = key();
      void* p = pool->Alloc(1 + rng() % 20000, &k);
      if (p) held.push_back(p);
    } else if (op < 5) {
      KWI_ParcelBlockKey k = key();
      void* expected = walk(k);
      KWI_BlockInfo got = pool->Find(k);
      ASSERT_EQ(got.address, expected) << step;
      if (got.address) {
        held.push_back(got.address);
        ++hits;
      } else {
        ++misses;
      }
    } else if (op < 7 && !held.empty()) {
      const size_t i = rng() % held.size();
      pool->Release(held[i]);
      held.erase(held.begin() + static_cast<long>(i));
    } else {
      // Not the start of a listed block: nothing changes.
      const int before = h->ReleaseQueue().count;
      pool->Release(reinterpret_cast<void*>(kBase + 4096 * (rng() % 256) + 1 + rng() % 4095));
      ASSERT_EQ(h->ReleaseQueue().count, before) << step;
    }
  }
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 100);
}

// The buffer pools of the map data blocks: a buddy allocator over one fixed memory area that is at
// the same time the cache of the blocks in it. Every block handed out carries a key naming its data;
// blocks nobody holds stay findable in the release queue until an allocation needs their memory.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/item_queue.h"

// Tag of a cached block. Equals is always asked of the stored key, with the searched key as argument.
class KWI_BlockKey {
 public:
  KWI_BlockKey() = default;
  virtual ~KWI_BlockKey() = default;
  virtual bool Equals(const KWI_BlockKey& other) const = 0;
  // A new key of the same class and data, owned by the caller; null when memory is exhausted.
  virtual KWI_BlockKey* Clone() const = 0;
  // The pool's lookup bucket: two keys of which one Equals the other must answer the same value.
  // The pool takes the bucket from the value's top bits (KWI_HashWords spreads keys over them).
  // A key class without its own answers one bucket for all its keys, which still finds the right
  // block, only by a longer walk.
  virtual uint32_t Hash() const { return 0; }

  uint32_t GetLength() const { return length_; }
  const void* GetKeyData() const { return data_; }

 protected:
  uint32_t length_ = 0;
  const void* data_ = nullptr;
};

// A key that equals no key: its blocks are never found (the network pool's reservations).
class KWI_NullKey : public KWI_BlockKey {
 public:
  bool Equals(const KWI_BlockKey&) const override { return false; }
  KWI_BlockKey* Clone() const override;
};

constexpr int32_t KWI_POOL_LEVELS = 9;
constexpr int32_t KWI_POOL_NODES = 512;
// Lookup buckets of a pool: a power of two, twice as many as there are nodes, so that a hit seldom
// walks past another key of its bucket. A key's bucket is the top bits of its Hash.
constexpr uint32_t KWI_POOL_BUCKET_SHIFT = 22;
constexpr uint32_t KWI_POOL_BUCKETS = 1u << (32 - KWI_POOL_BUCKET_SHIFT);

// The odd multipliers of KWI_HashWords by word position; kept in one table so that a hash reads
// them as constants rather than building them anew on the stack at every call.
inline constexpr uint64_t KWI_HASH_ODD[8] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                             0xD6E8FEB86659FD93u, 0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u,
                                             0x94D049BB133111EBu, 0xBF58476D1CE4E5B9u};

// Mixes 32-bit words into a bucket value (for the keys' Hash). Each word is multiplied by its own
// odd constant and the products summed: they do not wait for one another, so a key of eight words
// costs hardly more than one of two. The high half of the sum is the answer: its top bits, which
// the pool takes for the bucket, step evenly through the buckets as one word counts up (the units
// of a level, the parcels of a cell), so such keys hardly ever share a bucket. A lookup waits for
// this value before it reads anything, hence no further mixing. A key that hashes some of its
// words only adds the term of each to the sum of the others.
constexpr uint64_t KWI_HashTerm(int32_t word, int32_t position) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(word)) + 1) * KWI_HASH_ODD[position & 7];
}
inline uint64_t KWI_HashSum(const int32_t* words, int32_t count) {
  uint64_t h = static_cast<uint64_t>(count);
#pragma GCC unroll 8
  for (int32_t i = 0; i < count; ++i) h += KWI_HashTerm(words[i], i);
  return h;
}
inline uint32_t KWI_HashWords(const int32_t* words, int32_t count) {
  return static_cast<uint32_t>(KWI_HashSum(words, count) >> 32);
}

enum KWI_BlockState : int32_t { KWI_BLOCK_NONE = 0, KWI_BLOCK_FREE = 1, KWI_BLOCK_TAKEN = 2 };

// One tree node. The start is kept as a 32-bit offset from the area's base, so the descriptor keeps
// its 32-bit layout and a pool whose area begins before its real memory never forms an address there.
struct KWI_BlockDesc {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t used = 0;
  std::unique_ptr<KWI_BlockKey> key;
  int32_t references = 0;
  int32_t state = KWI_BLOCK_NONE;
  int32_t index = 0;
};

// What Find answers: the block's address, its size and the bytes asked for.
struct KWI_BlockInfo {
  void* address = nullptr;
  uint32_t size = 0;
  uint32_t used = 0;
};

class KWI_BlockHeap {
 public:
  KWI_BlockHeap() = default;
  virtual ~KWI_BlockHeap() = default;
  KWI_BlockHeap(const KWI_BlockHeap&) = delete;
  KWI_BlockHeap& operator=(const KWI_BlockHeap&) = delete;

  // address is taken as a number: the area may begin in front of the memory that can be used.
  virtual void Init(uintptr_t address, uint32_t size);
  virtual void* Alloc(uint32_t size, const KWI_BlockKey* key) = 0;
  virtual void Release(const void* address) = 0;
  virtual KWI_BlockInfo Find(const KWI_BlockKey& key) = 0;
  virtual void Free(const void* address) = 0;

 protected:
  ItemQueue blocks_;  // every free node and every handed-out node, oldest first
  uint32_t areaSize_ = 0;
  uintptr_t areaAddress_ = 0;
};

class KWI_BuddyHeap : public KWI_BlockHeap {
 public:
  KWI_BuddyHeap() = default;
  ~KWI_BuddyHeap() override;

  void Init(uintptr_t address, uint32_t size) override;
  void* Alloc(uint32_t size, const KWI_BlockKey* key) override;
  void Release(const void* address) override;
  KWI_BlockInfo Find(const KWI_BlockKey& key) override;
  void Free(const void* address) override;

  // Read access for checks and tests.
  const KWI_BlockDesc& Node(int32_t n) const { return nodes_[n]; }
  uint32_t LeafSize() const { return leafSize_; }
  uint32_t RootSize() const { return rootSize_; }
  const ItemQueue& BlockList() const { return blocks_; }
  // The release queue as an item queue of descriptors, oldest first. The queue itself lives in the
  // nodes' slots; this writes it out into entries of its own, valid until the next call.
  const ItemQueue& ReleaseQueue() const;
  void* AddressOf(const KWI_BlockDesc& d) const {
    return reinterpret_cast<void*>(areaAddress_ + d.offset);
  }
  // Number of doublings from the leaf to the root (8 for every area of at least 256 bytes).
  int32_t LeafLevel() const { return leafLevel_; }

 private:
  int32_t TakeFree(int32_t level);
  void FreeNode(int32_t n);
  // The number of the block that starts at address (free or handed out), 0 for none.
  int32_t BlockAt(const void* address) const;
  // The block list in its list order; beside it each node remembers its entry, so that taking a
  // node out costs no walk.
  bool List(KWI_BlockDesc* d);
  void Unlist(const KWI_BlockDesc* d);
  // The release queue changes on every hit and every release: it is linked through the nodes'
  // slots, beside their bucket links, so that neither costs an allocation or another cache line.
  void Queue(int32_t n);
  void Unqueue(int32_t n);
  int32_t PopOldest();
  void EmptyQueue();
  // The keyed blocks by bucket, each bucket in block-list order, so that the first equal key of a
  // bucket is the first equal key of the block list.
  void Index(int32_t n);
  void DropKey(int32_t n);

  // All of a node that a hit and its release read or write besides the descriptor, in 16 bytes: a
  // lookup compares hashes along a bucket's chain before it reads any key, and a hit on a released
  // block unlinks it from the release queue through its neighbours' slots.
  struct Slot {
    uint32_t hash = 0;  // the stored key's Hash
    int16_t next = -1;  // bucket chain
    int16_t prev = -1;
    int16_t newer = -1;  // release queue, -1 at its ends
    int16_t older = -1;
    bool queued = false;
  };
  static_assert(sizeof(Slot) == 16, "four slots to a cache line");

  KWI_BlockDesc nodes_[KWI_POOL_NODES];
  Slot slot_[KWI_POOL_NODES];
  int16_t releasedHead_ = -1;  // oldest
  int16_t releasedTail_ = -1;
  ItemQueueNode* listedAt_[KWI_POOL_NODES] = {};
  int16_t bucketHead_[KWI_POOL_BUCKETS];
  int16_t bucketTail_[KWI_POOL_BUCKETS];
  int16_t bucketOf_[KWI_POOL_NODES];  // -1 when the node is in no bucket
  uint32_t leafSize_ = 0;
  uint32_t rootSize_ = 0;
  // Every release turns an address into a leaf number: dividing by the leaf size (rarely a power
  // of two) is done as a multiplication by its reciprocal, exact for every 32-bit offset.
  uint64_t leafReciprocal_ = 0;
  int32_t leafLevel_ = 8;
  // What ReleaseQueue writes out; its entries are never deleted through it.
  mutable ItemQueue releasedView_;
  mutable ItemQueueNode viewEntry_[KWI_POOL_NODES];
};

class KWI_BlockPool {
 public:
  // A pool over [address, address + size); allocator null makes a KWI_BuddyHeap. The pool owns the
  // allocator either way. Null when the pool cannot be made.
  static KWI_BlockPool* Create(uintptr_t address, uint32_t size, KWI_BlockHeap* allocator);
  static KWI_BlockPool* Create(void* address, uint32_t size, KWI_BlockHeap* allocator) {
    return Create(reinterpret_cast<uintptr_t>(address), size, allocator);
  }
  ~KWI_BlockPool() = default;

  void* Alloc(uint32_t size, const KWI_BlockKey* key) { return heap_ ? heap_->Alloc(size, key) : nullptr; }
  KWI_BlockInfo Find(const KWI_BlockKey& key) { return heap_ ? heap_->Find(key) : KWI_BlockInfo{}; }
  void Release(const void* address) {
    if (heap_) heap_->Release(address);
  }
  void Free(const void* address) {
    if (heap_) heap_->Free(address);
  }
  KWI_BlockHeap* GetHeap() const { return heap_.get(); }

 private:
  KWI_BlockPool() = default;
  std::unique_ptr<KWI_BlockHeap> heap_;
};

#include "mapdata/kwi_bufferpool.h"

#include <cassert>
#include <new>

KWI_BlockKey* KWI_NullKey::Clone() const { return new (std::nothrow) KWI_NullKey(); }

void KWI_BlockHeap::Init(uintptr_t address, uint32_t size) {
  areaAddress_ = address;
  areaSize_ = size;
  blocks_.Clear();
}

KWI_BuddyHeap::~KWI_BuddyHeap() {
  EmptyQueue();
  blocks_.Clear();
}

bool KWI_BuddyHeap::List(KWI_BlockDesc* d) {
  if (listedAt_[d->index]) return true;
  if (!List_Insert(&blocks_, d, nullptr)) return false;
  listedAt_[d->index] = blocks_.tail;
  return true;
}

void KWI_BuddyHeap::Unlist(const KWI_BlockDesc* d) {
  ItemQueueNode*& at = listedAt_[d->index];
  if (!at) return;
  List_Remove(&blocks_, at);
  at = nullptr;
}

void KWI_BuddyHeap::Queue(KWI_BlockDesc* d) {
  ItemQueueNode* e = &queueEntry_[d->index];
  if (e->value) return;
  e->value = d;
  e->next = nullptr;
  e->prev = released_.tail;
  if (released_.tail) {
    released_.tail->next = e;
  } else {
    released_.head = e;
  }
  released_.tail = e;
  ++released_.count;
}

void KWI_BuddyHeap::Unqueue(const KWI_BlockDesc* d) {
  ItemQueueNode* e = &queueEntry_[d->index];
  if (!e->value) return;
  if (e->prev) {
    e->prev->next = e->next;
  } else {
    released_.head = e->next;
  }
  if (e->next) {
    e->next->prev = e->prev;
  } else {
    released_.tail = e->prev;
  }
  e->prev = e->next = nullptr;
  e->value = nullptr;
  --released_.count;
}

KWI_BlockDesc* KWI_BuddyHeap::PopOldest() {
  if (!released_.head) return nullptr;
  auto* d = static_cast<KWI_BlockDesc*>(released_.head->value);
  Unqueue(d);
  return d;
}

// The queue's entries belong to the nodes: the queue must never delete them.
void KWI_BuddyHeap::EmptyQueue() {
  released_.head = released_.tail = nullptr;
  released_.count = 0;
  for (ItemQueueNode& e : queueEntry_) {
    e.prev = e.next = nullptr;
    e.value = nullptr;
  }
}

void KWI_BuddyHeap::Index(int32_t n) {
  ChainLink& link = chain_[n];
  link.hash = nodes_[n].key->Hash();
  const int16_t b = static_cast<int16_t>(link.hash & (KWI_POOL_BUCKETS - 1));
  bucketOf_[n] = b;
  link.next = -1;
  link.prev = bucketTail_[b];
  if (bucketTail_[b] >= 0) {
    chain_[bucketTail_[b]].next = static_cast<int16_t>(n);
  } else {
    bucketHead_[b] = static_cast<int16_t>(n);
  }
  bucketTail_[b] = static_cast<int16_t>(n);
}

void KWI_BuddyHeap::DropKey(int32_t n) {
  const int16_t b = bucketOf_[n];
  if (b >= 0) {
    const ChainLink& link = chain_[n];
    if (link.prev >= 0) {
      chain_[link.prev].next = link.next;
    } else {
      bucketHead_[b] = link.next;
    }
    if (link.next >= 0) {
      chain_[link.next].prev = link.prev;
    } else {
      bucketTail_[b] = link.prev;
    }
    bucketOf_[n] = -1;
  }
  nodes_[n].key.reset();
}

void KWI_BuddyHeap::Init(uintptr_t address, uint32_t size) {
  KWI_BlockHeap::Init(address, size);
  EmptyQueue();
  leafSize_ = size / 256;
  leafLevel_ = KWI_POOL_LEVELS - 1;
  if (leafSize_ == 0) {
    // Too small for 256 leaves: leaves of one byte under the largest power of two that fits.
    leafSize_ = size ? 1 : 0;
    rootSize_ = 0;
    leafLevel_ = -1;
    for (uint32_t r = 1; r && r <= size; r <<= 1) {
      rootSize_ = r;
      ++leafLevel_;
    }
  } else {
    rootSize_ = 256 * leafSize_;
  }
  // ceil(2^64 / leaf size); leaves of one byte need no division at all.
  leafReciprocal_ = leafSize_ > 1 ? UINT64_MAX / leafSize_ + 1 : 0;
  for (int16_t& b : bucketHead_) b = -1;
  for (int16_t& b : bucketTail_) b = -1;
  for (int32_t n = 0; n < KWI_POOL_NODES; ++n) {
    bucketOf_[n] = -1;
    listedAt_[n] = nullptr;
  }
  for (KWI_BlockDesc& d : nodes_) {
    d.key.reset();
    d.references = 0;
    d.state = KWI_BLOCK_NONE;
    d.used = 0;
    d.offset = 0;
    d.size = 0;
  }
  nodes_[0].index = 0;
  uint32_t blockSize = rootSize_;
  for (int32_t level = 0; level < KWI_POOL_LEVELS && blockSize >= 1; ++level, blockSize /= 2) {
    int32_t first = 1 << level;
    for (int32_t k = 0; k < first; ++k) {
      KWI_BlockDesc& d = nodes_[first + k];
      d.offset = static_cast<uint32_t>(k) * blockSize;
      d.size = blockSize;
      d.index = first + k;
    }
  }
  if (rootSize_ == 0) return;
  nodes_[1].state = KWI_BLOCK_FREE;
  List(&nodes_[1]);
}

int32_t KWI_BuddyHeap::TakeFree(int32_t level) {
  if (level < 0 || level > leafLevel_) return -1;
  int32_t first = 1 << level;
  for (int32_t n = first; n < 2 * first; ++n) {
    if (nodes_[n].state == KWI_BLOCK_FREE) {
      nodes_[n].state = KWI_BLOCK_TAKEN;
      Unlist(&nodes_[n]);
      return n;
    }
  }
  int32_t p = TakeFree(level - 1);
  if (p < 0) return -1;
  int32_t c = 2 * p;
  // Children of a block that was free are never blocks of their own; if they were, the tree is
  // damaged: give the parent back rather than hand out memory twice.
  if (nodes_[c].state != KWI_BLOCK_NONE || nodes_[c + 1].state != KWI_BLOCK_NONE) {
    FreeNode(p);
    return -1;
  }
  nodes_[c].state = KWI_BLOCK_TAKEN;
  nodes_[c + 1].state = KWI_BLOCK_FREE;
  DropKey(c + 1);
  List(&nodes_[c + 1]);
  return c;
}

void KWI_BuddyHeap::FreeNode(int32_t n) {
  while (n >= 1) {
    KWI_BlockDesc& d = nodes_[n];
    d.state = KWI_BLOCK_FREE;
    DropKey(n);
    d.references = 0;
    d.used = 0;
    List(&d);
    int32_t b = (n % 2 == 0) ? n + 1 : n - 1;
    if (b < 1 || nodes_[b].state != KWI_BLOCK_FREE) return;
    d.state = KWI_BLOCK_NONE;
    nodes_[b].state = KWI_BLOCK_NONE;
    Unlist(&nodes_[b]);
    Unlist(&d);
    n /= 2;
  }
}

void* KWI_BuddyHeap::Alloc(uint32_t size, const KWI_BlockKey* key) {
  if (size > rootSize_ || leafSize_ == 0 || !key) return nullptr;
  int32_t level = leafLevel_;
  uint64_t block = leafSize_;
  while (size > block) {
    block *= 2;
    --level;
  }
  if (level < 0) return nullptr;
  int32_t n;
  while ((n = TakeFree(level)) < 0) {
    KWI_BlockDesc* oldest = PopOldest();
    if (!oldest) return nullptr;
    Unlist(oldest);
    FreeNode(oldest->index);
  }
  KWI_BlockDesc& d = nodes_[n];
  DropKey(n);
  d.key.reset(key->Clone());
  if (!d.key) {
    FreeNode(n);
    return nullptr;
  }
  d.references = 1;
  d.used = size;
  if (!List(&d)) {
    FreeNode(n);
    return nullptr;
  }
  Index(n);
  return AddressOf(d);
}

// Only the leaf of the address and the ancestors that start where it does can be a listed block
// starting there, and listed blocks never overlap: at most nine nodes to look at.
KWI_BlockDesc* KWI_BuddyHeap::ListedAt(const void* address) {
  // An address below the area wraps round to an offset beyond the root; an empty area has a root
  // of 0 bytes.
  const uintptr_t fromBase = reinterpret_cast<uintptr_t>(address) - areaAddress_;
  if (fromBase >= rootSize_) return nullptr;
  const auto offset = static_cast<uint32_t>(fromBase);
  uint32_t leaf = offset;
  if (leafReciprocal_) {
    // The low half of the product is the remainder's fraction: below the reciprocal exactly when
    // the offset is a whole number of leaves.
    const uint64_t fraction = leafReciprocal_ * offset;
    if (fraction >= leafReciprocal_) return nullptr;
    leaf = static_cast<uint32_t>((static_cast<unsigned __int128>(leafReciprocal_) * offset) >> 64);
  }
  // The tree has 2^leafLevel leaves, root size / leaf size of them.
  uint32_t n = leaf + (1u << leafLevel_);
  for (;;) {
    if (listedAt_[n]) return &nodes_[n];
    if (n % 2 != 0) return nullptr;
    n /= 2;
  }
}

KWI_BlockInfo KWI_BuddyHeap::Find(const KWI_BlockKey& key) {
  const uint32_t hash = key.Hash();
  for (int16_t n = bucketHead_[hash & (KWI_POOL_BUCKETS - 1)]; n >= 0; n = chain_[n].next) {
    KWI_BlockDesc* d = &nodes_[n];
    if (chain_[n].hash != hash || !d->key || !d->key->Equals(key)) continue;
    if (++d->references == 1) Unqueue(d);
    return {AddressOf(*d), d->size, d->used};
  }
  return {};
}

void KWI_BuddyHeap::Release(const void* address) {
  KWI_BlockDesc* d = ListedAt(address);
  if (!d) return;
  // A block enters the release queue once, when its last holder lets it go; a second release of
  // the same block (or of a free one) would queue it twice and a later eviction would free it twice.
  if (d->references <= 0) {
    assert(!"map data block released more often than it was taken");
    return;
  }
  if (--d->references == 0) Queue(d);
}

void KWI_BuddyHeap::Free(const void* address) {
  KWI_BlockDesc* d = ListedAt(address);
  if (!d || d->state != KWI_BLOCK_TAKEN) return;
  d->references = 0;
  Unqueue(d);
  Unlist(d);
  FreeNode(d->index);
}

KWI_BlockPool* KWI_BlockPool::Create(uintptr_t address, uint32_t size, KWI_BlockHeap* allocator) {
  KWI_BlockPool* pool = new (std::nothrow) KWI_BlockPool();
  if (!pool) {
    delete allocator;
    return nullptr;
  }
  if (allocator) {
    pool->heap_.reset(allocator);
  } else {
    pool->heap_.reset(new (std::nothrow) KWI_BuddyHeap());
  }
  if (pool->heap_) pool->heap_->Init(address, size);
  return pool;
}

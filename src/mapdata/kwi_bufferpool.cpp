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
  // The view's entries are members: the item queue must not delete them.
  releasedView_.head = releasedView_.tail = nullptr;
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

// Queue, Unqueue and BlockAt are the whole work of a hit and its release besides the key's own
// calls; they are built into Find and Release rather than called.
__attribute__((always_inline)) inline void KWI_BuddyHeap::Queue(int32_t n) {
  Slot& slot = slot_[n];
  if (slot.queued) return;
  slot.queued = true;
  slot.newer = -1;
  slot.older = releasedTail_;
  if (releasedTail_ >= 0) {
    slot_[releasedTail_].newer = static_cast<int16_t>(n);
  } else {
    releasedHead_ = static_cast<int16_t>(n);
  }
  releasedTail_ = static_cast<int16_t>(n);
}

__attribute__((always_inline)) inline void KWI_BuddyHeap::Unqueue(int32_t n) {
  Slot& slot = slot_[n];
  if (!slot.queued) return;
  if (slot.older >= 0) {
    slot_[slot.older].newer = slot.newer;
  } else {
    releasedHead_ = slot.newer;
  }
  if (slot.newer >= 0) {
    slot_[slot.newer].older = slot.older;
  } else {
    releasedTail_ = slot.older;
  }
  slot.newer = slot.older = -1;
  slot.queued = false;
}

int32_t KWI_BuddyHeap::PopOldest() {
  const int32_t n = releasedHead_;
  if (n >= 0) Unqueue(n);
  return n;
}

void KWI_BuddyHeap::EmptyQueue() {
  releasedHead_ = releasedTail_ = -1;
  for (Slot& slot : slot_) {
    slot.newer = slot.older = -1;
    slot.queued = false;
  }
}

const ItemQueue& KWI_BuddyHeap::ReleaseQueue() const {
  releasedView_.head = releasedView_.tail = nullptr;
  releasedView_.count = 0;
  for (int32_t n = releasedHead_; n >= 0; n = slot_[n].newer) {
    ItemQueueNode& e = viewEntry_[releasedView_.count++];
    e.value = const_cast<KWI_BlockDesc*>(&nodes_[n]);
    e.prev = releasedView_.tail;
    e.next = nullptr;
    if (releasedView_.tail) {
      releasedView_.tail->next = &e;
    } else {
      releasedView_.head = &e;
    }
    releasedView_.tail = &e;
  }
  return releasedView_;
}

void KWI_BuddyHeap::Index(int32_t n) {
  Slot& link = slot_[n];
  link.hash = nodes_[n].key->Hash();
  const int16_t b = static_cast<int16_t>(link.hash >> KWI_POOL_BUCKET_SHIFT);
  bucketOf_[n] = b;
  link.next = -1;
  link.prev = bucketTail_[b];
  if (bucketTail_[b] >= 0) {
    slot_[bucketTail_[b]].next = static_cast<int16_t>(n);
  } else {
    bucketHead_[b] = static_cast<int16_t>(n);
  }
  bucketTail_[b] = static_cast<int16_t>(n);
}

void KWI_BuddyHeap::DropKey(int32_t n) {
  const int16_t b = bucketOf_[n];
  if (b >= 0) {
    const Slot& link = slot_[n];
    if (link.prev >= 0) {
      slot_[link.prev].next = link.next;
    } else {
      bucketHead_[b] = link.next;
    }
    if (link.next >= 0) {
      slot_[link.next].prev = link.prev;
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
    const int32_t oldest = PopOldest();
    if (oldest < 0) return nullptr;
    Unlist(&nodes_[oldest]);
    FreeNode(oldest);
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

// Only the leaf of the address and the ancestors that start where it does can be a block starting
// there. Walking up from the leaf, the first node that is not part of a larger block is the block
// that holds the leaf: it starts at the address, or no block does. Reading the nodes' states rather
// than their block-list entries keeps a release on the cache lines it writes anyway.
__attribute__((always_inline)) inline int32_t KWI_BuddyHeap::BlockAt(const void* address) const {
  // An address below the area wraps round to an offset beyond the root; an empty area has a root
  // of 0 bytes.
  const uintptr_t fromBase = reinterpret_cast<uintptr_t>(address) - areaAddress_;
  if (fromBase >= rootSize_) return 0;
  const auto offset = static_cast<uint32_t>(fromBase);
  uint32_t leaf = offset;
  if (leafReciprocal_) {
    // The low half of the product is the remainder's fraction: below the reciprocal exactly when
    // the offset is a whole number of leaves.
    const uint64_t fraction = leafReciprocal_ * offset;
    if (fraction >= leafReciprocal_) return 0;
    leaf = static_cast<uint32_t>((static_cast<unsigned __int128>(leafReciprocal_) * offset) >> 64);
  }
  // The tree has 2^leafLevel leaves, root size / leaf size of them.
  uint32_t n = leaf + (1u << leafLevel_);
  for (;;) {
    const KWI_BlockDesc& d = nodes_[n];
    if (d.state != KWI_BLOCK_NONE) {
      // A taken node without a key is split: the block starting here is one of its children.
      return d.state == KWI_BLOCK_FREE || d.key ? static_cast<int32_t>(n) : 0;
    }
    if (n % 2 != 0) return 0;
    n /= 2;
  }
}

KWI_BlockInfo KWI_BuddyHeap::Find(const KWI_BlockKey& key) {
  const uint32_t hash = key.Hash();
  for (int32_t n = bucketHead_[hash >> KWI_POOL_BUCKET_SHIFT]; n >= 0; n = slot_[n].next) {
    KWI_BlockDesc& d = nodes_[n];
    if (slot_[n].hash != hash || !d.key || !d.key->Equals(key)) continue;
    if (++d.references == 1) Unqueue(n);
    return {AddressOf(d), d.size, d.used};
  }
  return {};
}

void KWI_BuddyHeap::Release(const void* address) {
  const int32_t n = BlockAt(address);
  if (!n) return;
  KWI_BlockDesc& d = nodes_[n];
  // A block enters the release queue once, when its last holder lets it go; a second release of
  // the same block (or of a free one) would queue it twice and a later eviction would free it twice.
  if (d.references <= 0) {
    assert(!"map data block released more often than it was taken");
    return;
  }
  if (--d.references == 0) Queue(n);
}

void KWI_BuddyHeap::Free(const void* address) {
  const int32_t n = BlockAt(address);
  if (!n || nodes_[n].state != KWI_BLOCK_TAKEN) return;
  nodes_[n].references = 0;
  Unqueue(n);
  Unlist(&nodes_[n]);
  FreeNode(n);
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

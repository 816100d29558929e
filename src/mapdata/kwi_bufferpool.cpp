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
  released_.Clear();
  blocks_.Clear();
}

bool KWI_BuddyHeap::Append(ItemQueue* q, KWI_BlockDesc* d) { return List_Insert(q, d, nullptr) != 0; }

bool KWI_BuddyHeap::Remove(ItemQueue* q, const KWI_BlockDesc* d) {
  for (ItemQueueNode* n = q->head; n; n = n->next) {
    if (n->value == d) {
      List_Remove(q, n);
      return true;
    }
  }
  return false;
}

void KWI_BuddyHeap::Init(uintptr_t address, uint32_t size) {
  KWI_BlockHeap::Init(address, size);
  released_.Clear();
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
  Append(&blocks_, &nodes_[1]);
}

int32_t KWI_BuddyHeap::TakeFree(int32_t level) {
  if (level < 0 || level > leafLevel_) return -1;
  int32_t first = 1 << level;
  for (int32_t n = first; n < 2 * first; ++n) {
    if (nodes_[n].state == KWI_BLOCK_FREE) {
      nodes_[n].state = KWI_BLOCK_TAKEN;
      Remove(&blocks_, &nodes_[n]);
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
  nodes_[c + 1].key.reset();
  Append(&blocks_, &nodes_[c + 1]);
  return c;
}

void KWI_BuddyHeap::FreeNode(int32_t n) {
  while (n >= 1) {
    KWI_BlockDesc& d = nodes_[n];
    d.state = KWI_BLOCK_FREE;
    d.key.reset();
    d.references = 0;
    d.used = 0;
    Append(&blocks_, &d);
    int32_t b = (n % 2 == 0) ? n + 1 : n - 1;
    if (b < 1 || nodes_[b].state != KWI_BLOCK_FREE) return;
    d.state = KWI_BLOCK_NONE;
    nodes_[b].state = KWI_BLOCK_NONE;
    Remove(&blocks_, &nodes_[b]);
    Remove(&blocks_, &d);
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
    auto* oldest = static_cast<KWI_BlockDesc*>(released_.Pop());
    if (!oldest) return nullptr;
    Remove(&blocks_, oldest);
    FreeNode(oldest->index);
  }
  KWI_BlockDesc& d = nodes_[n];
  d.key.reset(key->Clone());
  if (!d.key) {
    FreeNode(n);
    return nullptr;
  }
  d.references = 1;
  d.used = size;
  if (!Append(&blocks_, &d)) {
    FreeNode(n);
    return nullptr;
  }
  return AddressOf(d);
}

KWI_BlockDesc* KWI_BuddyHeap::ListedAt(const void* address) {
  for (ItemQueueNode* q = blocks_.head; q; q = q->next) {
    auto* d = static_cast<KWI_BlockDesc*>(q->value);
    if (AddressOf(*d) == address) return d;
  }
  return nullptr;
}

KWI_BlockInfo KWI_BuddyHeap::Find(const KWI_BlockKey& key) {
  for (ItemQueueNode* q = blocks_.head; q; q = q->next) {
    auto* d = static_cast<KWI_BlockDesc*>(q->value);
    if (!d->key || !d->key->Equals(key)) continue;
    if (++d->references == 1) Remove(&released_, d);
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
  if (--d->references == 0) Append(&released_, d);
}

void KWI_BuddyHeap::Free(const void* address) {
  KWI_BlockDesc* d = ListedAt(address);
  if (!d || d->state != KWI_BLOCK_TAKEN) return;
  d->references = 0;
  Remove(&released_, d);
  Remove(&blocks_, d);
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

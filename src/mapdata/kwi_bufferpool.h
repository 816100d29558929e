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
  const ItemQueue& ReleaseQueue() const { return released_; }
  void* AddressOf(const KWI_BlockDesc& d) const {
    return reinterpret_cast<void*>(areaAddress_ + d.offset);
  }
  // Number of doublings from the leaf to the root (8 for every area of at least 256 bytes).
  int32_t LeafLevel() const { return leafLevel_; }

 private:
  int32_t TakeFree(int32_t level);
  void FreeNode(int32_t n);
  int32_t NodeOfAddress(const void* address) const;
  KWI_BlockDesc* ListedAt(const void* address);
  static bool Remove(ItemQueue* q, const KWI_BlockDesc* d);
  static bool Append(ItemQueue* q, KWI_BlockDesc* d);

  KWI_BlockDesc nodes_[KWI_POOL_NODES];
  ItemQueue released_;
  uint32_t leafSize_ = 0;
  uint32_t rootSize_ = 0;
  int32_t leafLevel_ = 8;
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

/*
 * Serves decoded tiles from a fixed ring of slots, where Store replaces the oldest record once the
 * ring is full.
 */
#include "vistrel/tile_cache.h"

const TileRecord* CTileCache::Find(TileKey key) const {
  for (int i = 0; i < cachedCount_; ++i)
    if (keys_[i] == key) return records_[i].get();
  return nullptr;
}

// An answered pointer dies at the sixteenth later Store, or at Clear. Keys are not checked for
// duplicates, so call Find first.
const TileRecord* CTileCache::Store(TileKey key, std::unique_ptr<TileRecord> record) {
  const int slot = nextSlot_;
  records_[slot] = std::move(record);
  keys_[slot] = key;
  if (cachedCount_ < kSlots) ++cachedCount_;
  nextSlot_ = (nextSlot_ + 1) % kSlots;
  return records_[slot].get();
}

void CTileCache::Clear() {
  for (auto& r : records_) r.reset();
  for (auto& k : keys_) k = TileKey{};
  cachedCount_ = 0;
  nextSlot_ = 0;
}

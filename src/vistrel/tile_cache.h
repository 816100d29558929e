// The round-robin cache of the last 16 decoded tiles of one tile kind. A failed load is cached like
// any other tile, so a damaged or missing file is not read again for that key.
#pragma once

#include <memory>

#include "vistrel/tile_record.h"

class CTileCache {
 public:
  static constexpr int kSlots = 16;

  // The cached record of the key, or null.
  const TileRecord* Find(TileKey key) const;
  // Stores the record in the victim slot (deleting what it held) and answers it.
  const TileRecord* Store(TileKey key, std::unique_ptr<TileRecord> record);
  void Clear();

  int cachedCount() const { return cachedCount_; }
  int nextSlot() const { return nextSlot_; }
  const TileRecord* SlotRecord(int slot) const { return records_[slot].get(); }
  TileKey SlotKey(int slot) const { return keys_[slot]; }

 private:
  std::unique_ptr<TileRecord> records_[kSlots];
  TileKey keys_[kSlots];
  int cachedCount_ = 0;
  int nextSlot_ = 0;
};

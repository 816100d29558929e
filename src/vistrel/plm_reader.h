// The ".plm" mark tiles: positions of logo marks per second-level grid square, read on demand and
// kept in a cache of the last 16 tiles.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "vistrel/tile_cache.h"
#include "vistrel/tile_record.h"
#include "wincompat/wintypes.h"

// The one block of a ".plm" record.
constexpr uint8_t kPlmBlockKind = 8;
constexpr uint8_t kPlmBlockSubKind = 4;
constexpr uint8_t kPlmBlockLayer = 0x40;

constexpr uint32_t kPlmRecordScratch = 3072;
constexpr uint32_t kPlmShapeScratch = 102400;
constexpr int kPlmIndexEntries = 64;
constexpr int kPlmIndexEntryBytes = 6;

// Offsets of the position words: the latitude field carries +90 degrees, the longitude +180 degrees.
constexpr int64_t kPlmLatitudeBias = 82944000;
constexpr int64_t kPlmLongitudeBias = 165888000;

// Body header flags (byte 4).
constexpr uint8_t kPlmHasCoordinates = 0x80;
constexpr uint8_t kPlmGrouped = 0x40;

class CPlmBuilder {
 public:
  CPlmBuilder();
  // Decodes one block of a ".plm" file. A block that ends early, lies about its position or needs more
  // room than the scratch gives the empty record: a damaged tile draws nothing rather than a part.
  std::unique_ptr<TileRecord> Parse(const uint8_t* data, uint32_t size);
  // Whether the last Parse refused its block (and gave the empty record).
  bool ParseRefused() const { return parseRefused_; }

 private:
  std::unique_ptr<TileRecord> Refuse();
  bool parseRefused_ = false;
  void AddPoint(int16_t id, int32_t longitude, int32_t latitude);

  CTileScratch scratch_;
  uint32_t shapeOffset_ = 0;  // byte offset of the current shape
  int16_t shapeId_ = 0;
  int16_t shapePoints_ = 0;
};

class CPlmReader {
 public:
  CPlmReader();
  virtual ~CPlmReader();
  CPlmReader(const CPlmReader&) = delete;
  CPlmReader& operator=(const CPlmReader&) = delete;

  // An empty or null folder leaves none; tiles then come out empty.
  void SetFolder(const WCHAR* folder);
  const WCHAR* GetFolder() const { return folder_.c_str(); }

  // Always 0; the record stays owned by the cache until it is evicted.
  int GetTile(uint32_t keyLow, uint32_t keyHigh, const TileRecord** record);

  const CTileCache& cache() const { return cache_; }

 private:
  std::unique_ptr<TileRecord> Load(TileKey key);

  CTileCache cache_;
  std::u16string folder_;
  CPlmBuilder builder_;
};

// "%s\%04ld.plm" (and the like) for a folder and a first-level square code.
std::u16string Vistrel_TileFileName(const std::u16string& folder, int32_t firstLevelCode,
                                    const char16_t* extension);

// The global table of search sections and the region records it is filled from.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_sections.h"

// The map-data side of a region object: the directory of the level's region records and the loading
// of a region's network block (the network record accessor it derives from).
class PATH_RegionSource {
 public:
  virtual ~PATH_RegionSource() = default;
  virtual uint32_t DataBase() const = 0;
  virtual uint16_t EntryCount(int entry) const = 0;
  virtual uint16_t RecordLength(int entry) const = 0;
  virtual void RecordLengths(int entry, uint16_t out[5]) const = 0;
  // The region record at an offset of the directory data; empty when it cannot be had.
  virtual KWI_BlockView RecordAt(uint32_t offset, uint16_t length) const = 0;
  virtual bool LoadRecord(int16_t blockId, uint16_t recordIndex, KWI_BlockView* data) = 0;
  virtual uint32_t LastError() const = 0;
};

// The per-point block object of route planning: the selected region record (its two corner pairs and
// its count word) and the network block it names, with that block's tables.
class PATH_RegionData {
 public:
  virtual ~PATH_RegionData() = default;

  int16_t blockId = 0;
  uint16_t level = 0;
  uint16_t recordIndex = 0;
  uint16_t recordLengths[5] = {};
  const uint16_t* firstNodeTable = nullptr;
  KWI_BlockView record;    // the region's network block
  uint32_t selectedOffset = 0;
  PATH_NetBlockTables tables;
  KWI_BlockView selected;  // the region record: corners at 0-11, count word at 12
  PATH_RegionSource* source = nullptr;

  // Selects the record of entry n (blockId and recordIndex set) and loads its block.
  bool Select(int entry);
  bool LocateTables();
  // A value of the block's 16-bit value table; -1 when there is none.
  int32_t GetTableEntry(uint32_t i) const;
  // The count word of the selected record (0 when the record is too short).
  uint16_t GetCount() const;
  // The corners of a region record in 1/256 arc-second (x, y each); false when it is too short.
  static bool GetCorners(const KWI_BlockView& record, int32_t a[2], int32_t b[2]);
  // The same corners as stored: each a 24-bit number in the upper three bytes of a 32-bit word.
  static bool GetCornersRaw(const KWI_BlockView& record, uint32_t a[2], uint32_t b[2]);
  // The entry-range block of a network block, 16 bytes in; empty when absent or of another kind.
  static KWI_BlockView GetRangeBlock(const KWI_BlockView& block);
  bool GetSelectedCorners(int32_t a[2], int32_t b[2]) const { return GetCorners(selected, a, b); }
  bool GetSelectedCornersRaw(uint32_t a[2], uint32_t b[2]) const { return GetCornersRaw(selected, a, b); }
};

constexpr uint32_t PATH_VALUE_TABLE_TAG = 0xAF100200u;
constexpr uint32_t PATH_RANGE_BLOCK_TAG = 0xAF100600u;

struct PATH_SectionEntry {
  uint16_t level = 0;
  uint16_t blockId = 0;
  uint16_t marker = 0;
  uint16_t blockNo = 0;
  uint16_t recordCount = 0;
  uint16_t extent[5] = {};  // record-length attributes, halved; [2] is the attribute-record stride
  PATH_NetBlockTables tables;
  uint32_t cornerLow[2] = {};
  uint32_t cornerHigh[2] = {};
  const uint8_t* record = nullptr;  // the section's network block
  uint32_t recordSize = 0;          // its bytes, the bound of every read in it
};

constexpr int PATH_MAX_SECTIONS = 5;

struct PATH_SectionTable {
  uint16_t count = 0;
  uint16_t pairCount = 0;
  int16_t levelCount = 2;
  uint16_t maxLevel = 0;
  PATH_SectionEntry entries[PATH_MAX_SECTIONS];
  KWI_BlockView regionBlocks[PATH_MAX_SECTIONS];
};

constexpr uint16_t PATH_MARK_OVERLAP = 0x8000;

// The range search inside an entry-range block (the view as GetRangeBlock gives it).
bool PATH_FindRangeEntry(const KWI_BlockView& rangeBlock, const uint16_t key[3], uint16_t* kind, uint16_t* value);


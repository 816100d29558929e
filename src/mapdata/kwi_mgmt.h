// The management data: the data rectangle, the map levels with their three nested grids, and where
// the block of every second-grid cell lies. Loaded once into memory block 0x14020004; every
// KWI_MgmtData is a view on that block and on the class-wide loaded state. The level table is the
// compact per-level geometry that the coordinate converters read without any object.
#pragma once

#include <cstdint>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_header.h"
#include "platform/geo.h"

constexpr uint32_t KWI_MGMT_HEAD_SIZE = 30;
constexpr uint32_t KWI_MGMT_SEPARATE_LEVELS = 4;
constexpr uint32_t KWI_MGMT_SEPARATE_ENTRY_WORDS = 6;
constexpr uint32_t KWI_MGMT_NORTH = 8;
constexpr uint32_t KWI_MGMT_SOUTH = 11;
constexpr uint32_t KWI_MGMT_WEST = 14;
constexpr uint32_t KWI_MGMT_EAST = 17;
constexpr uint32_t KWI_MGMT_RECORD_WORDS = 20;
constexpr uint32_t KWI_MGMT_INDEX_ENTRY_WORDS = 22;
constexpr uint32_t KWI_MGMT_LOCATION_ENTRY_WORDS = 24;
constexpr uint32_t KWI_MGMT_LEVEL_COUNT = 26;
constexpr uint32_t KWI_MGMT_EXTRA_WORD = 28;
// Level record fields.
constexpr uint32_t KWI_LVL_CODE = 0;
constexpr uint32_t KWI_LVL_WORD2 = 2;
constexpr uint32_t KWI_LVL_TEN_WORDS = 4;
constexpr uint32_t KWI_LVL_GRID1 = 24;
constexpr uint32_t KWI_LVL_GRID2 = 26;
constexpr uint32_t KWI_LVL_GRID3 = 28;
constexpr uint32_t KWI_LVL_SUB1 = 30;
constexpr uint32_t KWI_LVL_INDEX_TABLE = 36;
constexpr uint32_t KWI_LVL_WORD38 = 38;
constexpr uint32_t KWI_LVL_LIST_SIZES = 40;
constexpr uint32_t KWI_LVL_LISTS = 42;
constexpr uint32_t KWI_LVL_MIN_SIZE = 40;  // every field the level table copies
constexpr uint32_t KWI_SEPARATE_NAME_UNITS = 28;
constexpr uint32_t KWI_MAX_LEVELS = 10;

// Parcels at least half a degree wide are measured in steps of 256 units.
constexpr int32_t KWI_HALF_DEGREE = GEO_UNITS_PER_DEGREE / 2;

constexpr uint32_t KWI_LOCATION_PATH_CHARS = 100;

struct KWI_BlockLocation {
  int64_t offset = 0;
  int64_t size = 0;
  WCHAR path[KWI_LOCATION_PATH_CHARS] = {};
};

struct KWI_LevelLists {
  int32_t count1 = 0, count2 = 0, count3 = 0;
  uint16_t list1[16] = {};
  uint16_t list2[32] = {};
  uint16_t list3[32] = {};
};

class KWI_MgmtDataBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path, uint32_t size, int64_t offset) = 0;
  virtual int32_t FindLevel(int32_t levelCode);
  virtual int32_t GetLatBound(int32_t which);
  virtual int32_t GetLonBound(int32_t which);
  virtual int ContainsPoint(int32_t lon, int32_t lat);
  virtual int GetBlockLocation(int32_t levelCode, int32_t cell1, int32_t cell2, KWI_BlockLocation* out);
  virtual int IsLevelInSeparateFiles(int32_t levelCode);
  virtual int GetBlockFilePath(int32_t levelCode, int32_t cell1, int32_t cell2, WCHAR* out,
                               int32_t capacityBytes);
  virtual int32_t GetLevelRecordSize();
  virtual int32_t GetIndexEntrySize();
  virtual int32_t GetLocationEntrySize();
  virtual int32_t GetLevelCount();
  virtual int32_t GetExtraWord();
  virtual int GetCellIndexes(int32_t levelCode, int32_t lon, int32_t lat, int32_t out[3]);
  virtual int GetLevelLists(int32_t levelCode, KWI_LevelLists* out);
  virtual int32_t GetLevelCode(int32_t levelIndex);
  virtual int32_t GetGrid1Division(int32_t levelIndex, int32_t which);
  virtual int32_t GetGrid2Division(int32_t levelIndex, int32_t which);
  virtual int32_t GetGrid3Division(int32_t levelIndex, int32_t which);
  virtual int64_t GetIndexTableOffset(int32_t levelIndex);
  virtual int32_t GetSubColumns(int32_t which, int32_t levelIndex);
  virtual int32_t GetSubRows(int32_t which, int32_t levelIndex);

 protected:
  // Host word at a byte offset of the loaded data; false when it lies outside.
  bool Word(uint64_t at, uint16_t* v) const;
  bool Dword(uint64_t at, uint32_t* v) const;
  int32_t GridDivision(int32_t levelIndex, uint32_t field, int32_t which);
  // The index entry and location entry of a block: checks common to the location readers.
  const uint8_t* LocationEntry(int32_t levelCode, int32_t cell1, int32_t cell2, bool* separate);
  // Name of a separate-file entry as a plain file name, or false.
  bool SeparateName(const uint8_t* entry, WCHAR name[KWI_SEPARATE_NAME_UNITS + 1]);

  KWI_AllDataHeader* header_ = nullptr;
  const WCHAR* path_ = nullptr;
};

class KWI_MgmtData : public KWI_MgmtDataBase {
 public:
  KWI_MgmtData();
  ~KWI_MgmtData() override = default;

  uint32_t GetSize() override { return s_size; }
  void SetSize(uint32_t size) override {
    s_size = size;
    size_ = size;
  }

  int Load(const WCHAR* path, uint32_t size, int64_t offset) override;
  int32_t FindLevel(int32_t levelCode) override;
  int32_t GetLatBound(int32_t which) override;
  int32_t GetLonBound(int32_t which) override;
  int ContainsPoint(int32_t lon, int32_t lat) override;
  int GetBlockLocation(int32_t levelCode, int32_t cell1, int32_t cell2, KWI_BlockLocation* out) override;
  int IsLevelInSeparateFiles(int32_t levelCode) override;
  int GetBlockFilePath(int32_t levelCode, int32_t cell1, int32_t cell2, WCHAR* out,
                       int32_t capacityBytes) override;
  int32_t GetLevelRecordSize() override;
  int32_t GetIndexEntrySize() override;
  int32_t GetLocationEntrySize() override;
  int32_t GetLevelCount() override;
  int32_t GetExtraWord() override;
  int GetCellIndexes(int32_t levelCode, int32_t lon, int32_t lat, int32_t out[3]) override;
  int GetLevelLists(int32_t levelCode, KWI_LevelLists* out) override;
  int32_t GetLevelCode(int32_t levelIndex) override;
  int32_t GetGrid1Division(int32_t levelIndex, int32_t which) override;
  int32_t GetGrid2Division(int32_t levelIndex, int32_t which) override;
  int32_t GetGrid3Division(int32_t levelIndex, int32_t which) override;
  int64_t GetIndexTableOffset(int32_t levelIndex) override;
  int32_t GetSubColumns(int32_t which, int32_t levelIndex) override;
  int32_t GetSubRows(int32_t which, int32_t levelIndex) override;

  bool IsLoaded();
  const uint8_t* GetData();
  void SetPath(const WCHAR* path);
  KWI_AllDataHeader* GetHeader() { return &header_object_; }

  static void ResetLoaded();

 private:
  KWI_AllDataHeader header_object_;

  static bool s_loaded;
  static uint32_t s_size;
  static WCHAR s_path[KWI_PATH_CHARS];
};

// Checks loaded management data before anything reads it: a shape the readers and the level table
// could not use safely (more than ten levels, records or tables outside the data, a grid whose cells
// come out zero in size or an empty rectangle) is refused. KWI_ST_OK or KWI_ST_EMPTY_ENTRY.
AL_Status KWI_CheckMgmtData(const uint8_t* data, uint32_t size);

// A grid's columns and rows from its division word (columns - 1 in the low byte, rows - 1 above).
inline int32_t KWI_GridColumns(uint32_t division) { return static_cast<int32_t>(division & 0xFF) + 1; }
inline int32_t KWI_GridRows(uint32_t division) { return static_cast<int32_t>((division >> 8) & 0xFF) + 1; }
// Extents that are not exact multiples of the cells leave a strip at the north and east edges
// whose quotient would name a cell past the grid; it belongs to the last row or column.
inline int64_t KWI_ClampToGrid(int64_t index, int32_t count) { return index >= count ? count - 1 : index; }

// ---- The level table ----
struct KWI_LevelEntry {
  int16_t code;
  uint16_t word2;
  uint16_t tenWords[10];
  uint32_t grid1Div, grid2Div, grid3Div;
  int32_t ht1, wd1, ht2, wd2, ht3, wd3;
  uint16_t subDiv[3];
  uint16_t indexTable;
  uint16_t word38;
};

struct KWI_LevelTable {
  int16_t count;
  int16_t unitS, unitA;
  uint16_t separateLevels;
  int32_t north, south, west, east;
  uint16_t words[5];  // management data words at 20, 22, 24, 26, 28
  KWI_LevelEntry entries[KWI_MAX_LEVELS];
  uint8_t ready;
};

extern KWI_LevelTable KWI_g_levelTable;

// Builds the level table from loaded management data of size bytes; 0 (table not ready) when the
// data is refused by KWI_CheckMgmtData.
int KWI_BuildLevelTable(const uint8_t* data, uint32_t size, int32_t unitS, int32_t unitA);
// Back to "not ready".
void KWI_ResetLevelTable();

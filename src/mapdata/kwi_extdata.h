// The extension data of the map data set, "EXTDATA.KWI": per place, lists of items keyed by a 32-bit
// id, some carrying a 16-bit attribute word that the guidance display shows. A multi-stage grid index
// leads from a position to a record block, whose attribute block is read once and kept for the next
// query. Every failure, whether missing file, position without data or damaged block, answers 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/geo.h"
#include "platform/res_string.h"

// One stage-2 entry of a cell record: where its index block lies and how long it is.
struct EXTDATA_Entry {
  EXTDATA_Entry() = default;
  EXTDATA_Entry(uint32_t o, uint32_t s) : offset(o), size(s) {}
  ~EXTDATA_Entry() {}
  uint32_t offset = 0;  // bytes from the file start
  uint32_t size = 0;    // bytes
};

// A level code and a stage-1 cell number, both ordered as signed 16-bit values.
struct EXTDATA_Key {
  int16_t level = 0;
  int16_t cell = 0;
};
struct EXTDATA_KeyLess {
  bool operator()(const EXTDATA_Key& a, const EXTDATA_Key& b) const {
    return a.level != b.level ? a.level < b.level : a.cell < b.cell;
  }
};

// Columns and rows of one grid stage.
struct EXTDATA_Division {
  uint16_t columns = 1;
  uint16_t rows = 1;
};

// Where a position's record block lies.
struct EXTDATA_RecordRef {
  uint32_t offset = 0;  // bytes from the file start
  uint32_t size = 0;    // bytes
};

// The index of the file and the file position it reads from.
class EXTDATA_Reader {
 public:
  explicit EXTDATA_Reader(NC_ReadFile* file) : file_(file) {}

  uint32_t Read(void* buffer, uint32_t count) { return file_ ? file_->Read(buffer, count) : 0; }
  // Seeks from the file start; false when the position cannot be reached.
  bool Seek(uint32_t offset);
  uint32_t Tell() { return file_ ? file_->Tell() : 0xFFFFFFFFu; }

  // Reads the directory entry, the index header, the level and cell records and the stage-2 entry
  // lists. A short read or an inconsistent index leaves the index empty and answers false.
  bool LoadIndex();
  // The record block of a position at level 0; false when the position has no data.
  bool Locate(const GEO_Pair& position, EXTDATA_RecordRef* out);

  bool Empty() const { return divisions_.empty(); }
  int32_t OriginX() const { return originX_; }
  int32_t OriginY() const { return originY_; }
  int32_t ExtentX() const { return extentX_; }
  int32_t ExtentY() const { return extentY_; }
  // Reads exactly count bytes at offset; false on a failed seek or a short read.
  bool ReadAt(uint32_t offset, void* buffer, uint32_t count);

 private:
  using Divisions = std::array<EXTDATA_Division, 6>;  // stages 1-6
  bool LoadIndexSteps();
  void Clear();
  // The record entry of cell number n of an index block or sub-index at at, inside the index block
  // [blockStart, blockEnd).
  bool ReadIndexEntry(uint64_t at, uint64_t blockEnd, uint32_t entryBytes, uint32_t n, uint32_t* field,
                      uint16_t* size);

  NC_ReadFile* file_;
  int32_t originX_ = 0, originY_ = 0, extentX_ = 0, extentY_ = 0;
  std::map<int16_t, Divisions> divisions_;
  std::map<EXTDATA_Key, std::vector<EXTDATA_Entry>, EXTDATA_KeyLess> lists_;
};

// The attribute block of the last record block a query needed.
class EXTDATA_BlockCache {
 public:
  // The attribute word of id in the attribute block of the record block ref; 0 when none.
  uint16_t FindAttribute(EXTDATA_Reader& reader, const EXTDATA_RecordRef& ref, uint32_t id);
  uint32_t GetOffset() const { return offset_; }

 private:
  struct Items {
    uint16_t offsetWords;
    uint16_t count;
  };
  bool Load(EXTDATA_Reader& reader, uint32_t offset, uint32_t bytes);
  uint16_t Search(uint32_t id) const;

  std::vector<uint8_t> block_;
  uint32_t offset_ = 0;
  std::multimap<uint32_t, Items> entries_;
};

class EXTDATA_Service {
 public:
  // Opens the file under the map data root and loads its index.
  EXTDATA_Service();
  uint16_t Query(const GEO_Pair& position, uint32_t id);
  const EXTDATA_Reader& GetReader() const { return reader_; }

 private:
  std::u16string path_;
  NC_ReadFile file_;
  EXTDATA_Reader reader_;
  EXTDATA_BlockCache cache_;
};

struct EXTDATA_Token;

// The service token, created on the first call. Opens nothing.
EXTDATA_Token* EXTDATA_Init();
// The attribute word for id at position {longitude, latitude} in 1/256 arc-second; 0 when there is
// none. The token is not used; the first query creates the service.
uint16_t EXTDATA_Query(EXTDATA_Token* token, const GEO_Pair& position, uint32_t id);
// When the token exists: releases the service (creating it first when no query ran) and the token.
void EXTDATA_Term();
// The service, when one exists (for tests).
EXTDATA_Service* EXTDATA_GetService();

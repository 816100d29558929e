// The writer of parcel directory blocks (types 0, 1 and 100, with division tables of types 0 and
// 100) and of the data set's table files: FACIL.TBL, ROAD.TBL, HWYID.TBL and EXTDATA.KWI.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mapwriter/kwi_writer.h"

// One parcel of a second-grid cell.
struct KWW_ParcelEntry {
  enum Kind { kNoData, kSingle, kDivided } kind = kNoData;
  std::string data;                    // kSingle: the parcel data block (file bytes)
  int which = 1;                       // kDivided: the level's parcel sub-division (1-3) in use
  uint8_t tableType = 0;               // kDivided: division table type 0 or 100
  std::vector<std::string> subBlocks;  // kDivided: column + row x columns; empty ones have no data
  // Type-100 directories (and type-100 tables): the file beside the directory's own that holds
  // the data, a name of the "PD0**.KWI" pattern or any plain name of at most 12 characters.
  std::string file;
};

struct KWW_DirectoryBlock {
  uint8_t type = 0;  // 0 (entries of 6 bytes), 1 or 2 (8 bytes), 100 (30 bytes, with file names)
  std::vector<KWW_ParcelEntry> parcels;  // in parcel-number order
  bool emptyMark = false;                // header length word 0xFFFF (no entries for mode 1)
  // The second entry table, read in mode 1 (the parcels' guidance records): one undivided or empty
  // entry per parcel, after everything else, its start in the header word. Empty: no such table, and
  // mode 1 reads the first one as before.
  std::vector<KWW_ParcelEntry> guideParcels;
};

// The files named by type-100 entries, shared by every cell of a data set.
using KWW_NamedFiles = std::map<std::string, std::string>;

// Lays out a directory block at offset `at` of its file; its parcel data follow it in the trailer,
// or, for type-100 entries, are appended to their named files.
bool KWW_DirectoryBlockBytes(const KWW_DirectoryBlock& dir, uint32_t at, uint16_t unitS, uint16_t unitA,
                             KWW_NamedFiles* named, KWW_CellBlock* out, std::string* error);

// FACIL.TBL: {key, text} sorted by key; texts in the ANSI code page as given.
std::string KWW_FacilityTable(std::vector<std::pair<uint16_t, std::string>> entries);
// ROAD.TBL: names 1..N in the ANSI code page as given.
std::string KWW_RoadTable(const std::vector<std::string>& names);
// Its size in bytes; of `count` names whose texts, each from an even offset, take `textBytes`.
size_t KWW_RoadTableSize(const std::vector<std::string>& names);
constexpr size_t KWW_RoadTableSize(size_t count, size_t textBytes) { return 2 + 2 * count + textBytes; }
// HWYID.TBL: {key, value} sorted by key.
std::string KWW_HwyIdTable(std::vector<std::pair<uint32_t, uint32_t>> pairs);
// UTF-8 text in the system's ANSI code page (932); characters it lacks become '?'.
std::string KWW_ToAnsi(const std::string& utf8);

// ---- EXTDATA.KWI ----
struct KWW_ExtItem {
  uint32_t id = 0;
  bool hasExtension = false;
  uint16_t attribute = 0;
  std::vector<uint16_t> extensionWords;  // length L
  bool flagBit1 = false;                 // two more bytes after the item
};

struct KWW_ExtEntry {
  uint32_t key = 0;
  std::vector<KWW_ExtItem> items;
};

// One record block (one stage-3 cell or sub-cell) with its attribute block.
struct KWW_ExtRecord {
  std::vector<KWW_ExtEntry> entries;
  uint32_t mark = 0xCC000100u;
  bool noAttributes = false;  // a reference of length 0
};

// A stage-3 cell: its record, or a sub-index of sub-cells, or no data.
struct KWW_ExtCell {
  enum Kind { kNoData, kRecord, kSubIndex } kind = kNoData;
  KWW_ExtRecord record;
  int subPair = 1;                      // sub-index: division pair 3 + subPair (1-3)
  std::vector<KWW_ExtRecord> subCells;  // row-major over that pair
};

struct KWW_ExtSet {
  int32_t west = 0, south = 0, east = 0, north = 0;  // 1/256 arc-second
  // Division pairs of stages 1-6 as {columns, rows}; level 0.
  KWW_Grid stages[6] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
  // cells[stage-1 cell][stage-2 cell][stage-3 cell], row-major; missing stage-1 cells have no data.
  std::map<int, std::vector<std::vector<KWW_ExtCell>>> cells;
  bool wideIndexEntries = false;  // 8-byte index block entries
};

bool KWW_ExtDataFile(const KWW_ExtSet& set, std::string* out, std::string* error);

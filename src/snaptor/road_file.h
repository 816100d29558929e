// The ".prm" road files and the cells they are cut into: cell geometry, the loader window, the index
// and the block parser. Everything here runs on the loader thread (or a test's thread); nothing here
// touches the shared road cache.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "snaptor/match_polyline.h"
#include "wincompat/wintypes.h"

// A cell: one eighth of a second-level grid square each way (scale level 4), named by its south-west
// corner, aligned at multiples of its size from coordinate 0.
constexpr int32_t kCellWidth = 14400;
constexpr int32_t kCellHeight = 9600;
constexpr int32_t kCellLevel = 4;
constexpr int32_t kCellUnits = 2048;  // cell-local coordinates 0..2047 each way
constexpr int kPrmIndexEntries = 4096;
constexpr int kPrmIndexEntrySize = 6;
// Blocks of this size or more are not read; their cell counts as loaded without roads.
constexpr int32_t kPrmMaxBlock = 15000;

constexpr int32_t kSnaptorFail = static_cast<int32_t>(0x80004005u);

struct CellKey {
  int32_t lon = 0;  // corner longitude
  int32_t lat = 0;  // corner latitude
  bool operator==(const CellKey& o) const { return lon == o.lon && lat == o.lat; }
};

// The cells that the window of one cell size centred on the position touches, row by row from the
// south-west: 1, 2 or 4 corners.
std::vector<CellKey> Snaptor_CellWindow(int32_t lon, int32_t lat);

// The second-level grid code of a cell and its column and row (0..7) inside it; false when the cell
// lies outside the grid.
bool Snaptor_CellMesh(int32_t cornerLon, int32_t cornerLat, int32_t* mesh, int32_t* subCol,
                      int32_t* subRow);
// The index entry number of a cell inside its first-level square's file.
int32_t Snaptor_CellEntry(int32_t mesh, int32_t subCol, int32_t subRow);

// Parses one cell's block into polylines in map coordinates. Polylines that run past the block end are
// dropped (with everything after them); the block is never read outside [0, size).
void Snaptor_ParseBlock(const uint8_t* block, int32_t size, int32_t cornerLon, int32_t cornerLat,
                        std::vector<MatchPolyline>* out);

// Reads the cell's block from "<folder>\NNNN.prm" and parses it. 0 when the block was parsed (also an
// oversized block: no polylines), 1 when the file cannot be opened or the cell's entry is empty or
// unreadable, kSnaptorFail when the cell has no grid code or the folder is empty.
int32_t Snaptor_LoadCell(const std::u16string& folder, int32_t level, int32_t cornerLon,
                         int32_t cornerLat, std::vector<MatchPolyline>* out);

// The writer of the matching engine's ".prm" road files: one file per first-level grid square, an
// index of 4,096 cells and one block of polylines per cell. Roads come in map coordinates and are cut
// at the cell edges; the block writer also serves the tests that build a cell by hand.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "maptext/maptext.h"

// The attribute byte of a road: class in bits 0-3, direction code in bits 5-7.
// Classes, most important first; 0 is left free because the matcher reads class 0 as "none".
constexpr uint8_t kPrmClassExpressway = 1;
constexpr uint8_t kPrmClassUrbanExpressway = 2;
constexpr uint8_t kPrmClassNational = 3;
constexpr uint8_t kPrmClassMainLocal = 4;
constexpr uint8_t kPrmClassPrefectural = 5;
constexpr uint8_t kPrmClassGeneral = 6;
constexpr uint8_t kPrmClassMinor = 7;
constexpr uint8_t kPrmClassFerry = 10;
// Direction codes: a two-way road may be matched against either heading, a one-way road only along
// its stored direction (the matcher allows the reverse for codes 1-3 alone).
constexpr uint8_t kPrmDirBoth = 3;
constexpr uint8_t kPrmDirOneWay = 4;

uint8_t PrmClassOf(MapRoadKind kind);
uint8_t PrmAttribute(uint8_t roadClass, uint8_t directionCode);

// A road in map coordinates, in the direction it may be driven when one-way.
struct PrmRoad {
  std::vector<MapPoint> points;
  uint8_t attr = 0;
  int source = -1;  // index of the map text road, for reports
};
// The map text's roads: a one-way road stored against its direction is written reversed, so that
// every one-way shape runs the way traffic does.
std::vector<PrmRoad> PrmRoadsFromMap(const MapText& map);

// ---- Blocks ----
struct PrmCellPoint {
  int32_t x = 0, y = 0;  // cell units 0..2047
};
struct PrmCellPolyline {
  uint8_t attr = 0;
  std::vector<PrmCellPoint> points;  // at least two
};
struct PrmBlockOptions {
  int headBytes = 0;  // 0 (no head) or 2..5: a head whose first byte is 0x16
};
// One cell's block: polylines grouped by attribute in order of first appearance. Long steps are split
// into deltas of -64..63. False with a message for a point outside the cell, a polyline of fewer than
// two points, more than 255 attribute groups or a block of 15,000 bytes or more.
bool WritePrmBlock(const std::vector<PrmCellPolyline>& lines, const PrmBlockOptions& options,
                   std::vector<uint8_t>* out, std::string* error);

// ---- Files ----
// Index entry number -> block.
using PrmBlocks = std::map<int32_t, std::vector<uint8_t>>;
bool WritePrmFile(const PrmBlocks& blocks, std::vector<uint8_t>* out, std::string* error);
// "NNNN.prm" of a first-level grid-square code.
std::string PrmFileName(int32_t firstLevelCode);

// The cell of a point (south-west corner), and the file code and index entry of a cell.
void PrmCellOf(const MapPoint& p, int32_t* cornerLon, int32_t* cornerLat);
bool PrmCellAddress(int32_t cornerLon, int32_t cornerLat, int32_t* firstLevelCode, int32_t* entry);
// A map point in the cell's units (0..2047, clamped).
PrmCellPoint PrmToCell(int32_t cornerLon, int32_t cornerLat, const MapPoint& p);

// Every file of the roads: first-level code -> file bytes. Cells whose block would reach 15,000 bytes
// are an error: the reader would skip them.
bool BuildPrmFiles(const std::vector<PrmRoad>& roads, std::map<int32_t, std::vector<uint8_t>>* files,
                   std::string* error);
// The files of a map text written into a host folder; the names of the written files in *written.
bool WritePrmFolder(const MapText& map, const std::string& hostFolder, std::vector<std::string>* written,
                    std::string* error);

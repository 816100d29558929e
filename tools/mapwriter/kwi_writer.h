// The writer of a KIWI map data set: the ALLDATA.KWI header with its data directory, the management
// data with its level records, index and location tables, and the blocks of every second-grid cell,
// in ALLDATA.KWI itself or, for levels kept in files of their own, behind pointer records in a
// separate file. A data set is described by KWW_DataSet; KWW_GridSquareDataSet gives the standard
// one (levels -4, -2, 0, 2 over one first-level grid square).
//
// The block contents come through KWW_DataSet::block (KWW_BuildMapDataSet in kwi_mapset.h writes the
// parcel directory blocks and parcel data of a map text). A layout without contents gets, per cell, a
// small block holding its own key (KWW_KeyBlock), so a test sees each location point at its cell.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct MapText;

struct KWW_Grid {
  int cols = 1;
  int rows = 1;
};

struct KWW_Level {
  int code = 0;  // even, -4 .. 10
  KWW_Grid grid1, grid2, grid3;
  KWW_Grid sub[3] = {{2, 2}, {2, 2}, {2, 2}};  // the parcel sub-divisions 1-3
  bool separate = false;                       // blocks in a file of their own
  std::string separateFile;                    // its name in the map root (at most 28 characters)
  uint16_t codeLowBits = 0;                    // bits 9-0 of the record's first word
  uint16_t word2 = 0;
  uint16_t tenWords[10] = {};
  uint16_t word38 = 0;
  std::vector<uint16_t> list1{0}, list2{0}, list3{0};  // 1-16, 1-32, 1-32 values
};

struct KWW_Key {
  std::string key;  // four letters
  std::string value;
};

struct KWW_IdBlock {
  uint32_t number1 = 0, number2 = 0;
  uint8_t byteValue = 0;
  uint16_t number16 = 0;
  std::string text;
};

struct KWW_Header {
  KWW_IdBlock id[3];
  std::string info;
  std::string version = "DATA VERSION 07/10/05/12";
  std::string region;
  uint8_t attributeFlags = 0;
  std::string attributeBlock;
  uint16_t words[8] = {};
  uint8_t optionFlags = 0;
  std::string extra;
  std::vector<KWW_Key> keys;
  // The junction picture file's name at bytes 2144-2155 (as read into memory, the two bytes of each
  // word swapped), when not the usual one; those bytes are directory kind 5's name field, which then
  // stays unused.
  std::string illustFile;
};

// Further data in the directory: bytes placed in ALLDATA.KWI (file empty) or written as a file of
// the data set, under directory kind `kind`.
struct KWW_DirItem {
  int kind = 0;
  std::string file;  // at most 6 characters; empty: inside ALLDATA.KWI
  std::string bytes;
};

// A second-grid cell's block laid out where it starts (offset at in its file): `block` is what the
// location entry records, `trailer` follows it from the next S boundary (the parcel data its
// directory names).
struct KWW_CellBlock {
  std::string block;
  std::string trailer;
};

struct KWW_DataSet {
  KWW_Header header;
  uint16_t unitS = 2048;  // bytes per size step
  uint16_t unitA = 4096;  // bytes per step of the high address bits
  int32_t north = 0, south = 0, west = 0, east = 0;  // 1/256 arc-second
  std::vector<KWW_Level> levels;                     // in record order
  uint16_t extraWord = 0;
  std::string mgmtFile;  // at most 6 characters; empty: the management data lies in ALLDATA.KWI
  std::vector<KWW_DirItem> items;
  // The bytes of a second-grid cell's block; null gives KWW_KeyBlock.
  std::function<std::string(const KWW_Level&, int cell1, int cell2)> block;
  // Takes the place of `block` when set; false (with *error) stops the build.
  std::function<bool(const KWW_Level&, int cell1, int cell2, uint32_t at, KWW_CellBlock* out,
                     std::string* error)>
      cellBlock;
  // Whether a first-grid cell has blocks at all; null: every cell has.
  std::function<bool(const KWW_Level&, int cell1)> hasData;
};

// Where the writer put things, for tests and for later writer stages.
struct KWW_Placed {
  int level = 0;
  int cell1 = 0, cell2 = 0;
  std::string file;
  uint32_t offset = 0;  // of the block
  uint32_t size = 0;    // bytes as recorded (a multiple of S)
  uint32_t pointerOffset = 0;  // of the pointer record (separate files)
};

struct KWW_Output {
  std::map<std::string, std::string> files;  // file name -> bytes
  uint32_t mgmtOffset = 0;
  uint32_t mgmtSize = 0;  // as recorded (a multiple of S)
  std::string mgmtBytes;  // the management data as written, before padding
  std::vector<KWW_Placed> blocks;
};

std::string KWW_KeyBlock(const KWW_Level& level, int cell1, int cell2);

// The standard data set of one first-level grid square (4-digit code, e.g. 5339).
KWW_DataSet KWW_GridSquareDataSet(int meshCode);
// The first-level grid square holding every point of the map; false when it spans several.
bool KWW_MeshOfMap(const MapText& map, int* meshCode, std::string* error);

// A rectangle of first-level grid squares: the square at its south-west corner and how many squares
// it spans east and north.
struct KWW_Squares {
  int southWest = 0;
  int east = 1, north = 1;
};
// The standard data set of a rectangle of squares: the levels' first grids hold one cell per square
// (level -4 two by two), so that every parcel keeps the size it has in a one-square set.
KWW_DataSet KWW_GridSquaresDataSet(const KWW_Squares& squares);
// The rectangle of squares that holds every point of the map; false when it leaves the grid-square
// system or is wider or higher than the first grids can divide.
bool KWW_SquaresOfMap(const MapText& map, KWW_Squares* squares, std::string* error);

// The 32-bit data address of a byte offset under units S and A; false when it has none.
bool KWW_Address(uint32_t offset, uint16_t unitS, uint16_t unitA, uint32_t* address);

bool KWW_Build(const KWW_DataSet& set, KWW_Output* out, std::string* error);
// Writes every file into hostDir (made when missing).
bool KWW_WriteFiles(const KWW_Output& out, const std::string& hostDir, std::string* error);

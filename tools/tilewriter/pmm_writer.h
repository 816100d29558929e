// Writer of the ".pmm" map tiles: a tile model in file units (bytes 0..255 per axis, y to the north)
// with element classes and runs, texts in Shift_JIS, sheet marks, road-number plates and the sections
// (road attributes, direction marks, a second element table), encoded into blocks and files.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tilewriter/tile_writer.h"

struct PmmSourcePoint {
  int x = 0, y = 0;
};

// Shape encodings 0..7; kPmmEncAuto takes the shortest that holds the shape.
constexpr int kPmmEncAuto = -1;
struct PmmSourceShape {
  std::vector<PmmSourcePoint> points;  // at least two
  int enc = kPmmEncAuto;
};

// One element of a text, sheet-mark or plate run. The run's type byte gives the sort (sk) and style.
struct PmmSourceLabel {
  enum Sort { kText, kSheetMark, kPlate } sort = kText;
  bool variant = false;   // texts: the variant bit
  bool longHead = false;  // texts: the two-byte head also for texts of up to 16 bytes
  std::string sjis;       // texts: 1..256 bytes of Shift_JIS
  int x = 0, y = 0;       // anchor in file bytes (y of offset texts, sheet marks and plates: even)
  bool flagged = false;   // offset texts: the flag bit (form 2)
  int step1 = 0, step2 = 0;  // offset texts: the offset, nibbles (variant 0) or signed bytes
  uint8_t extra = 0;         // offset texts
  uint8_t angle = 0;         // rotated texts (sk 4, variant 0): -2 * angle degrees
  uint8_t raw[4] = {};       // rotated texts in raw units (sk 4, variant 1): p, q, r, s
  // Path texts: sk 5 bytes (one point per two text bytes); sk 6 12-bit points (0..4095): two for the
  // rotated form, one per two text bytes for the path form.
  std::vector<PmmSourcePoint> path;
  uint8_t markIndex = 0;     // sheet marks
  uint16_t roadNumber = 0;   // plates, 14 bits
  uint8_t plateVariant = 0;  // plates, 0..3
};

struct PmmSourceRun {
  uint8_t type = 0;  // the element type byte
  std::vector<PmmSourceShape> shapes;  // lines and areas
  std::vector<PmmSourceLabel> labels;  // texts, sheet marks, plates
};

// Classes (up to 24) of runs.
struct PmmSourceTable {
  std::vector<std::vector<PmmSourceRun>> classes;
};

struct PmmSourceMarkItem {
  int x = 0, y = 0;  // file bytes, y even
};
struct PmmSourceMarkGroup {
  int markType = 0;   // 0..3: type 0x90 + markType
  int direction = 0;  // 0..31
  std::vector<PmmSourceMarkItem> items;
};

struct PmmSourceSection {
  int kind = 1;             // 1 road attributes, 2 mark groups, 3 mark runs, 99 second table, other
  bool longLength = false;  // two-byte length field
  // 1: roads of a class whose flag bit is set get the value (1, or 2 when value2).
  int roadClass = 0;
  bool value2 = false;
  std::vector<uint8_t> flags;
  std::vector<PmmSourceMarkGroup> groups;             // 2
  std::vector<std::vector<PmmSourceMarkItem>> runs;   // 3
  PmmSourceTable table;                               // 99
  std::vector<uint8_t> payload;                       // any other kind
};

struct PmmSourceTile {
  int32_t x = 0, y = 0, level = 0;  // grid corner of the tile and its level (1..13)
  PlmHead head = PlmHead::kShort;
  uint8_t tag = 'M';  // 'D' blocks carry a 6-byte body header and no sections
  int year = 2008, month = 4, day = 1;
  uint8_t dBytes[4] = {};  // 'D' blocks: the four header bytes after the date
  PmmSourceTable table;
  std::vector<PmmSourceSection> sections;
  bool endSections = true;  // a 0 section byte after the sections
};

// The shortest encoding that holds the shape, and the encoded bytes of one shape.
int PmmBestEncoding(const std::vector<PmmSourcePoint>& points);
bool WritePmmShape(const PmmSourceShape& shape, bool last, std::vector<uint8_t>* out, std::string* error);
bool WritePmmBlock(const PmmSourceTile& tile, std::vector<uint8_t>* out, std::string* error);
// A whole ".pmm" file: tiles whose south-west corner lies in the first-level square.
bool WritePmmFile(int32_t firstLevelCode, const std::vector<PmmSourceTile>& tiles,
                  std::vector<uint8_t>* out, std::string* error);
// The first-level square of a tile (the file it is stored in); 0 west or south of the grid.
int32_t PmmFirstLevelCodeOf(const PmmSourceTile& tile);
std::string PmmFileName(int32_t firstLevelCode);

// UTF-8 to Shift_JIS through the host layer's code page 932; false when a character has none.
bool PmmToShiftJis(const std::string& utf8, std::string* sjis);

// ---- The map front end ----

struct MapText;

// Levels whose tiles the engine draws for the scales 781..6,400,000.
extern const int kPmmSampleLevels[9];
// The road kinds (in the map text's kind order) the tiles of a level show: the first n kinds.
int PmmRoadKindsOfLevel(int level);
// The road line style each road kind is written in, in kind order.
extern const uint8_t kPmmRoadStyles[8];
// Makes the tiles of the map at the given levels: areas become area runs of the ground and building
// classes and other lines plain lines (each kind in its own style, at the levels a map shows it), road
// kinds become classes and line styles, one-way and toll roads road attributes, names point texts
// (and path texts at the detailed levels), route numbers plates, signals sheet marks and one-way
// arrows direction marks. A tile whose elements would not fit the reader's scratch areas has its
// road shapes joined end to end where they meet, then generalised within a tile byte; only when
// that is not enough it drops its buildings, then the least important road classes. Each level's
// tiles reach three tiles past the data on every side, so that a turned view centred on the data
// never shows the no-data look; there the sea goes on past the edge where the map's sea was cut
// along it, and the ground elsewhere.
// With a first-level code, only the tiles of that code's file are made.
bool PmmTilesFromMap(const MapText& map, const std::vector<int>& levels,
                     std::vector<PmmSourceTile>* tiles, std::string* error, int32_t onlyFirstLevelCode = 0);
// The first-level codes of the files the map's tiles at these levels fall in, ascending.
std::vector<int32_t> PmmFirstLevelCodesOfMap(const MapText& map, const std::vector<int>& levels);
// Makes and writes the tiles one file at a time, so that a map of many grid squares holds one
// file's tiles at once: *written the file names, *count the tiles.
bool PmmWriteMapTiles(const MapText& map, const std::vector<int>& levels, const std::string& folder,
                      std::vector<std::string>* written, size_t* count, std::string* error);
// Writes the files of the tiles into a host folder; *written gets the file names.
bool WritePmmFolder(const std::vector<PmmSourceTile>& tiles, const std::string& folder,
                    std::vector<std::string>* written, std::string* error);

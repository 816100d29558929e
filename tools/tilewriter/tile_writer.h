// Writers of the drawing engine's own file formats: ".plm" mark tiles, ".pli" logo icon libraries and
// ".plx" palettes. They take records in memory, so that the sample builder's text front end and the
// tests feed the same code.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <string>
#include <vector>

// ---- ".plm" mark tiles ----

struct PlmSourcePoint {
  int16_t id = 0;  // logo code, 0..0x7FFF
  int32_t longitude = 0;
  int32_t latitude = 0;
};

enum class PlmHead {
  kShort,   // tag and a one-byte length when the block is short enough, else the shortest long form
  kLong,    // tag and a four-byte length field (five-byte head)
  kFiller,  // a filler tag and one byte
  kNone,    // no head: the block starts with its first position word, whose top byte must be 0
};

struct PlmSourceTile {
  int32_t mesh = 0;  // second-level grid-square code
  PlmHead head = PlmHead::kShort;
  uint8_t tag = 'D';
  bool withCoordinates = true;
  bool grouped = false;
  int year = 2008, month = 4, day = 1;
  // Plain form: the points in order; runs of equal ids become one shape.
  std::vector<PlmSourcePoint> points;
  // Grouped form: groups of runs of points (each run 1..128 points).
  std::vector<std::vector<std::vector<PlmSourcePoint>>> groups;
  // Position words to write instead of the square's own (the level-7 south-west corner); the points
  // are encoded against the origin these words give.
  bool rawPosition = false;
  uint32_t positionWord1 = 0, positionWord2 = 0;
};

// The position words of a second-level square's level-7 tile.
void PlmPositionWords(int32_t mesh, uint32_t* word1, uint32_t* word2);
// Where the reader will put a point of this tile: positions are stored in 1/4096 of a second-level
// square, so a source point moves to the nearest stored position at or east/north of it.
PlmSourcePoint PlmStoredPoint(const PlmSourceTile& tile, const PlmSourcePoint& p);

// One block; false with a message when the tile cannot be written (a point outside its square, an id
// out of range, a block above 65,534 bytes).
bool WritePlmBlock(const PlmSourceTile& tile, std::vector<uint8_t>* out, std::string* error);
// A whole ".plm" file of one first-level square: the 64-entry index and the blocks. Squares without a
// tile get an index entry without a block.
bool WritePlmFile(const std::vector<PlmSourceTile>& tiles, std::vector<uint8_t>* out, std::string* error);
// "NNNN.plm": the file name of a first-level square.
std::string PlmFileName(int32_t firstLevelCode);

// ---- ".pli" logo icon libraries ----

struct PliRgb {
  uint8_t r = 0, g = 0, b = 0;
};
struct PliLibrary {
  std::vector<PliRgb> palette;  // up to 255 colours
  // Image index 0..255 -> 16 rows of 16 palette indices, top row first; 255 is transparent.
  std::map<int, std::array<uint8_t, 256>> images;
};
bool WritePli(const PliLibrary& lib, std::vector<uint8_t>* out, std::string* error);
// "%X.pli": the file of a logo kind (or of a code below 256).
std::string PliFileName(int kindOrCode);

// ---- ".plx" palettes ----

// Up to 256 COLORREF values (0x00BBGGRR), little-endian.
bool WritePlx(const std::vector<uint32_t>& colors, std::vector<uint8_t>* out, std::string* error);
// A palette source text: COLORREF values in hexadecimal (BBGGRR, as the colour tables write them),
// any number a line, for entries 0, 1, 2, ...; '#' starts a comment.
bool ParsePaletteText(const std::string& text, std::vector<uint32_t>* colors, std::string* error);

// The head of a tile file block (tag and length field) for a body of that many bytes.
bool WriteBlockHead(PlmHead head, uint8_t tag, size_t bodyBytes, std::vector<uint8_t>* out,
                    std::string* error);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

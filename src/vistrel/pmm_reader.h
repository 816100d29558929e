// The ".pmm" map tiles: one file per first-level grid square with the tiles of every level of its 64
// second-level squares; read on demand, kept in a cache of the last 16 decoded tiles, and decoded
// into TileRecords whose shapes are tile-local (320 by 240, y down).
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "vistrel/tile_cache.h"
#include "vistrel/tile_record.h"
#include "wincompat/wintypes.h"

class CStyleTable;

constexpr uint32_t kPmmRecordScratch = 5120;
constexpr uint32_t kPmmShapeScratch = 102400;
constexpr int kPmmSectionCount = 64;
// Cells of a section's index: levels 1..6 in sub-tiles, one cell each for levels 7..13.
constexpr int kPmmCellCount = 5467;
constexpr int kPmmCellEntryBytes = 6;
constexpr int kPmmMaxLevel = 13;
constexpr int kPmmMaxClasses = 24;
// The tile box at magnification 64 that the file's bytes 0..255 are scaled to.
constexpr int kPmmTileWidth = 320;
constexpr int kPmmTileHeight = 240;

// Block kinds of a ".pmm" record.
enum PmmBlockKind : uint8_t {
  kPmmAreas = 1,
  kPmmLines = 2,
  kPmmTexts = 3,
  kPmmSheetMarks = 4,
  kPmmPlates = 5,
  kPmmMarks = 6,
};
constexpr uint8_t kPmmRoadSubKind = 48;
constexpr uint8_t kPmmTextPointSubKind = 3;
constexpr uint8_t kPmmTextOffsetSubKind = 8;
constexpr uint8_t kPmmLabelLayer = 0x80;
constexpr uint8_t kPmmMarkLayer = 0x20;
// The area style of the absent tile (detailed levels use the second).
constexpr uint8_t kPmmAbsentStyle = 26;
constexpr uint8_t kPmmAbsentDetailedStyle = 41;

// Text forms.
enum PmmTextForm : uint8_t {
  kPmmTextPlain = 0,
  kPmmTextOffset = 1,
  kPmmTextOffsetFlagged = 2,
  kPmmTextPath = 3,
  kPmmTextSecondVariant = 0x10,
};

// Cell of a tile level and sub-tile in a section's index; -1 for a level without cells.
int Pmm_CellOf(int32_t level, int32_t subX, int32_t subY);
// File byte to tile-local unit.
inline int32_t Pmm_ScaleX(int32_t bx) { return (bx * kPmmTileWidth) / 255; }
inline int32_t Pmm_ScaleY(int32_t by) { return ((255 - by) * kPmmTileHeight) / 255; }

// ---- Views of the shapes of a decoded record (every read checked against the shape area) ----

struct PmmPoint {
  int16_t x, y;
};

// Areas and lines: bounding box, pointCount, reserved, roadTag, then the points.
constexpr uint32_t kPmmShapeHeadBytes = 16;
struct PmmShapeView {
  int16_t minX = 0, minY = 0, maxX = 0, maxY = 0, pointCount = 0;
  uint32_t roadTag = 0;
  const uint8_t* points = nullptr;
  PmmPoint Point(int i) const {
    PmmPoint p;
    memcpy(&p.x, points + 4 * i, 2);
    memcpy(&p.y, points + 4 * i + 2, 2);
    return p;
  }
};
bool ReadPmmShape(const TileRecord& record, uint32_t wordOffset, PmmShapeView* shape);

// Direction marks (8 bytes): x, y, markType, direction.
struct PmmMarkView {
  int16_t x = 0, y = 0;
  uint8_t markType = 0, direction = 0;
};
bool ReadPmmMark(const TileRecord& record, uint32_t wordOffset, PmmMarkView* mark);

// Sheet marks (8 bytes): x, y, markIndex.
struct PmmSheetMarkView {
  int16_t x = 0, y = 0;
  uint8_t markIndex = 0;
};
bool ReadPmmSheetMark(const TileRecord& record, uint32_t wordOffset, PmmSheetMarkView* mark);

// Road-number plates (8 bytes): x, y, roadNumber, variant.
struct PmmPlateView {
  int16_t x = 0, y = 0;
  uint16_t roadNumber = 0;
  uint8_t variant = 0;
};
bool ReadPmmPlate(const TileRecord& record, uint32_t wordOffset, PmmPlateView* plate);

// Texts: x, y, offsetX, offsetY, dirX, dirY, form, length, pathCount, extra, raw (u16), the UTF-16
// characters, then the path points from the next 4-byte boundary.
constexpr uint32_t kPmmTextHeadBytes = 18;
struct PmmTextView {
  int16_t x = 0, y = 0, offsetX = 0, offsetY = 0, dirX = 0, dirY = 0;
  uint8_t form = 0, length = 0, pathCount = 0, extra = 0;
  uint16_t raw = 0;
  const uint8_t* chars = nullptr;
  const uint8_t* path = nullptr;
  std::u16string Text() const;
  PmmPoint PathPoint(int i) const {
    PmmPoint p;
    memcpy(&p.x, path + 4 * i, 2);
    memcpy(&p.y, path + 4 * i + 2, 2);
    return p;
  }
};
// Bytes of a text shape with its characters and path points, 4-byte aligned.
uint32_t Pmm_TextShapeBytes(uint32_t length, uint32_t pathCount);
bool ReadPmmText(const TileRecord& record, uint32_t wordOffset, PmmTextView* text);

// ---- The record builder and the element decoders ----

class CPmmBuilder {
 public:
  CPmmBuilder();

  void SetStyles(const CStyleTable* styles) { styles_ = styles; }
  const CStyleTable* styles() const { return styles_; }
  int nesting() const { return nesting_; }
  bool detailed() const { return detailed_; }

  // Decodes one block of a ".pmm" file for a tile of the key's level. A block whose lengths, counts
  // or classes leave the block, whose steps take a coordinate out of its byte, with an area style the
  // table has not, with bytes after the elements of a body without sections, or that needs more room
  // than the scratch areas, gives the absent tile: a damaged tile is drawn as "no data" rather than
  // as a part of itself.
  std::unique_ptr<TileRecord> Decode(const uint8_t* data, uint32_t size, int32_t keyLevel);
  // Whether the last Decode refused its block (and gave the absent tile).
  bool DecodeRefused() const { return decodeRefused_; }
  // The tile drawn where no data is: one area over the whole tile.
  std::unique_ptr<TileRecord> Absent(int32_t level);

  // The builder operations the element decoders use, on the current record.
  void ResetState();
  void BeginRecord(uint32_t headWord);
  void BeginShape();
  void AddPoint(int32_t bx, int32_t by);
  void EndPoints();
  void CloseArea(uint8_t styleIndex);
  void AddShapeToBlock(uint8_t styleIndex, uint8_t kind, uint8_t subKind, uint8_t layer,
                       uint32_t roadTag);
  void AddMark(int32_t bx, int32_t by, uint8_t markType, uint8_t direction);
  void AddSheetMark(int32_t bx, int32_t by, uint8_t markIndex);
  void AddPlate(int32_t bx, int32_t by, uint16_t roadNumber, uint8_t variant);
  struct Text {
    int32_t x = 0, y = 0, offsetX = 0, offsetY = 0, dirX = 0, dirY = 0;
    uint8_t form = 0, extra = 0;
    bool raw = false;                // stored unscaled, and marked so
    bool anchorInTileUnits = false;  // stored unscaled (path texts: the first path point)
    std::vector<PmmPoint> path;  // tile-local
  };
  // A text of Shift-JIS bytes; the anchor is scaled unless the text is raw.
  void AddText(uint8_t styleIndex, uint8_t subKind, const Text& text, const uint8_t* sjis,
               uint32_t bytes);
  std::unique_ptr<TileRecord> FinishRecord();
  bool Failed() const { return scratch_.Failed(); }

 private:
  struct Cursor;
  bool DecodeBody(Cursor* c, bool tagD, bool sectionsFollow);
  bool DecodeTable(Cursor* c, bool tagD, bool second);
  bool ReadShape(Cursor* c, bool* last);
  bool DecodeLabel(Cursor* c, uint8_t type, bool second, bool enter, bool* last);
  bool DecodeSection(Cursor* c, int kind, uint32_t payload);
  uint8_t LayerOf(uint8_t kind, uint8_t subKind, uint8_t styleIndex) const;
  bool AreaStyleKnown(uint8_t styleIndex) const;
  void OpenBlock(uint8_t kind, uint8_t subKind, uint8_t styleIndex, uint8_t layer);
  void MarkRoadAttribute(int cls, int ordinal, uint8_t value);

  const CStyleTable* styles_ = nullptr;
  bool detailed_ = false;
  bool decodeRefused_ = false;
  CTileScratch scratch_;
  uint32_t shapeOffset_ = 0;  // byte offset of the current shape
  int32_t pointCount_ = 0;
  int32_t minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  // Identity of the current block; -1 after a reset, so any element opens a new block.
  int blockStyle_ = -1, blockKind_ = -1, blockSubKind_ = -1, textStyle_ = -1;
  int plateOpen_ = -1, sheetOpen_ = -1, markOpen_ = -1;
  int nesting_ = 0;
  int classCount_ = 0;
  int16_t roadCounters_[kPmmMaxClasses] = {};
  // Road lines entered so far, in block order: what attribute sections search.
  std::vector<std::pair<uint32_t, uint32_t>> roads_;  // (roadTag, shape byte offset)
};

class CPmmReader {
 public:
  CPmmReader();
  virtual ~CPmmReader();
  CPmmReader(const CPmmReader&) = delete;
  CPmmReader& operator=(const CPmmReader&) = delete;

  // An empty or null folder leaves none; every tile is then the absent tile.
  void SetFolder(const WCHAR* folder);
  const WCHAR* GetFolder() const { return folder_.c_str(); }
  void SetStyles(const CStyleTable* styles) { builder_.SetStyles(styles); }

  // Always 0; the record stays owned by the cache until it is evicted.
  int GetTile(uint32_t keyLow, uint32_t keyHigh, const TileRecord** record);

  const CTileCache& cache() const { return cache_; }
  CPmmBuilder& builder() { return builder_; }

 private:
  std::unique_ptr<TileRecord> Load(TileKey key);

  std::u16string folder_;
  CTileCache cache_;
  CPmmBuilder builder_;
};

// The tile lists of one view, the 2-degree sine and cosine tables, the tile geometry of a rotated
// view and the search of the tiles the view touches.
#pragma once

#include <stdint.h>

#include "vistrel/tile_record.h"
#include "wincompat/wintypes.h"

constexpr int kTileListSize = 16;

// ".pmm" keys in the order found; a key may appear twice.
class CTileIdList {
 public:
  virtual ~CTileIdList() = default;
  void Clear();
  // The index, or -1 when 16 keys are held.
  virtual int Add(uint32_t keyLow, uint32_t keyHigh);
  // Key 0 for an index outside the list.
  TileKey Get(int i) const;
  int Count() const { return count_; }

 protected:
  TileKey keys_[kTileListSize];
  int count_ = 0;
};

// ".plm" keys, each once.
class CMarkTileIdList : public CTileIdList {
 public:
  int Add(uint32_t keyLow, uint32_t keyHigh) override;
};

// Entry i = truncation of 256 * sin (cos) of 2i degrees.
extern int32_t g_sinTable[180];
extern int32_t g_cosTable[180];
void Vistrel_FillTrigTables();
// The table index of an angle: angles are taken modulo 360 first, so a heading of -10 or 370 turns
// the map as 350 or 10 would instead of reading outside the tables.
int Vistrel_AngleIndex(int angle);

struct TileGeometry {
  int32_t w = 0, h = 0;           // tile size in pixels
  int32_t xc = 0, yc = 0, step = 0;  // the centre tile's grid corner and the tile side
  POINT nw{};                     // rotated north-west corner of the centre tile
  POINT ax{}, ay{};               // one tile east, one tile south, rotated
  POINT plain{};                  // the same corner unrotated
  int32_t level = -1;
};
// The geometry of a view: data scale, magnification, centre, angle index and view centre.
TileGeometry Vistrel_TileGeometry(int32_t dataScale, int32_t magnification, int32_t longitude,
                                  int32_t latitude, int angleIndex, POINT viewCentre);
// Whether the closed polygon p[0..4] touches the rectangle.
bool Vistrel_TileOnScreen(const RECT& rect, const POINT p[5]);
// Lists the tiles the rotated view touches, inner rings first, at most 16 of each kind; ".plm" keys
// only when logos are shown at data levels 3 and 4.
void Vistrel_ComputeVisibleTiles(const TileGeometry& g, const RECT& rect, bool logoShown,
                                 CTileIdList* pmmTiles, CMarkTileIdList* plmTiles);

// Grid squares and scale levels: the grid the drawing tiles, the road shape files and the search data
// are cut on. Pure functions without state; every division truncates toward zero, as the stored data
// was computed that way.
#pragma once

#include <stdint.h>

// Grid origin, in grid units (106 degrees east; 11 degrees 20 minutes north).
constexpr int32_t kGridOriginX = 108544;
constexpr int32_t kGridOriginY = 17408;
// Map units per grid unit.
constexpr int32_t kGridUnitX = 900;
constexpr int32_t kGridUnitY = 600;
constexpr int kScaleLevelCount = 16;
// The requested scales the engine accepts; outside them the data level would fall off the table.
constexpr int32_t kMinRealScale = 781;
constexpr int32_t kMaxRealScale = 25600000;

// The scale denominator of a level 0..15; -1 for any other level.
int32_t ScaleOfLevel(int32_t level);
// The level whose scale equals the argument exactly; -1 otherwise.
int32_t LevelOfScale(int32_t scale);
// The tile side in grid units for a scale (2^L for the scale of level L).
int32_t StepOfScale(int32_t scale);

// The grid x (y) of the west (south) edge of the tile of the scale's level that holds the position.
int32_t AlignGridX(int32_t scale, int32_t longitude);
int32_t AlignGridY(int32_t scale, int32_t latitude);

// Second-level grid-square code of a grid point and the sub-tile of the level inside it; 0 (outputs
// untouched) when the point lies west or south of the grid origin.
int GridToMesh(int32_t x, int32_t y, int32_t level, int32_t* mesh, int32_t* subX, int32_t* subY);
// The grid point of the south-west corner of a sub-tile of a second-level square; returns 1.
int MeshToGrid(int32_t mesh, int32_t level, int32_t subX, int32_t subY, int32_t* x, int32_t* y);

// Pixels from the tile's west edge to the longitude, and from its north edge down to the latitude.
int32_t GridXToPixels(int32_t alignedX, int32_t scale, int32_t longitude, int32_t tilePixels);
int32_t GridYToPixels(int32_t alignedY, int32_t scale, int32_t latitude, int32_t tilePixels);

// The scale level whose tiles show the requested scale, and the magnification in 1/64.
void ChooseDataScale(int32_t requested, int32_t* dataScale, int32_t* magnification);
// ChooseDataScale with the engine's substitution of data levels: what the map canvas draws from.
void AdjustDataScale(int32_t requested, int32_t* dataScale, int32_t* magnification);

// -1, 0 or 1: the side of the directed line p0 -> p1 that p2 lies on; for collinear points -1 behind
// p0, 1 beyond p1, 0 on the segment.
int SideOfLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The address of a point: the prefecture and the land-name area whose polygon holds a position, from
// the land-name files "%04ld.pvp.mdf" (one per first-level square, area polygons of shared arcs per
// second-level square, in the tile item encoding).
#pragma once

#include <cstdint>

#include "searchdb/sch_files.h"

// A point of an outline in the square's local coordinates (0-4079 across the second-level square).
struct SCH_AreaPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// 1 when the point lies inside the closed outline (points on the square's borders that lie on an
// outline edge along that border belong to it), else 0.
int SCH_PointInPolygon(const SCH_AreaPoint* outline, WORD count, LONG x, LONG y);

// The kanji name of a prefecture code 1-47 (JIS X 0401); an empty text for any other code.
const WCHAR* SCH_PrefectureName(int code);

// The prefecture name (prefecture: 10 characters) and area name (area: 129 characters) of the first
// polygon holding the position. 0, or SCH_FAIL with both texts empty when the file, the square's
// data or a containing polygon is missing, or an item is damaged.
LONG SCH_GetAddressOfPoint(const WCHAR* landNameFolder, LONG longitude, LONG latitude, WCHAR* prefecture,
                           WCHAR* area);

constexpr int32_t SCH_AREA_SPAN = 4079;

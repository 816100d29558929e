// A parcel conversion on a plain grid for the stored-route reader: the code is {row, column}, a
// parcel is 4,096 units a side, so a point reads back as column * 4096 + x, row * 4096 + y.
#pragma once

#include "mapdata/kwi_parcel.h"
#include "routeplan/pdm_route_reader.h"

inline int GridToLonLat(uint32_t latWord, uint32_t lonWord, uint32_t xy, int32_t, int32_t* lon, int32_t* lat) {
  *lon = static_cast<int32_t>(lonWord) * 4096 + KWI_XOf(xy);
  *lat = static_cast<int32_t>(latWord) * 4096 + KWI_YOf(xy);
  return 1;
}
inline int GridNeighbour(int32_t rows, int32_t columns, int32_t, uint32_t latWord, uint32_t lonWord,
                         KWI_ParcelCode* out) {
  out->latWord = latWord + static_cast<uint32_t>(rows);
  out->lonWord = lonWord + static_cast<uint32_t>(columns);
  return 1;
}
inline const PDM_ParcelConversion kGrid = {&GridToLonLat, &GridNeighbour};

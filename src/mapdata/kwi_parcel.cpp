/*
 * Converts between absolute positions and a parcel code with local x and y, using the grid sizes
 * in the global level table, which must be ready first. Going in, a point is narrowed through
 * three nested grids to a parcel corner and then scaled to 4096ths of the parcel. Going out, the
 * code word is turned back into a corner and the scaled offset is added. Stepping to a neighbour
 * and normalizing a point combine both directions. Longitudes need care throughout, because the
 * data rectangle may cross the 180 degree meridian.
 */
#include "mapdata/kwi_parcel.h"

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_mgmt.h"

namespace {
// The pointer leads into the global table itself; it is null when the table is not ready or has no
// such level.
const KWI_LevelEntry* Level(int32_t code) {
  int32_t i;
  return KWI_FindLevelEntry(code, &i) ? &KWI_g_levelTable.entries[i] : nullptr;
}

// The same crossing test as the management data's readers.
bool Crosses() { return KWI_g_levelTable.west >= 0 && KWI_g_levelTable.east < 0; }

// Folds by one turn at most, so the input must lie within a full circle of the valid range. Both
// ends of the range stay as they are.
int64_t Wrap(int64_t lon) {
  if (lon < -GEO_HALF_CIRCLE) return lon + GEO_FULL_CIRCLE;
  if (lon > GEO_HALF_CIRCLE) return lon - GEO_FULL_CIRCLE;
  return lon;
}
}  // namespace

// The division by 32 drops the remainder towards zero, so a corner survives the round trip only if
// it is a multiple of 32. For example -6400 becomes magnitude 200 and the word 0x8000C800.
uint32_t KWI_CornerToCodeWord(int32_t corner) {
  int64_t c = corner;
  uint32_t mag = static_cast<uint32_t>((c < 0 ? -c : c) / 32) & 0x7FFFFF;
  return (mag << 8) | (corner < 0 ? 0x80000000u : 0u);
}

int32_t KWI_CodeWordToCorner(uint32_t w) {
  int32_t v = static_cast<int32_t>((w >> 8) & 0x7FFFFF) * 32;
  return (w & 0x80000000u) ? -v : v;
}

// The first entry with the code wins, and index is left untouched when none matches.
int KWI_FindLevelEntry(int32_t levelCode, int32_t* index) {
  const KWI_LevelTable& t = KWI_g_levelTable;
  if (!t.ready || !index) return 0;
  for (int32_t i = 0; i < t.count && i < static_cast<int32_t>(KWI_MAX_LEVELS); ++i) {
    if (t.entries[i].code == levelCode) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

// West and south edges belong to the rectangle, east and north edges do not. Across the meridian
// the sign of the longitude picks the edge to test: with west 170 and east -170 degrees, 175 and
// -175 are inside and 0 is not.
int KWI_InDataRect(int32_t lon, int32_t lat) {
  const KWI_LevelTable& t = KWI_g_levelTable;
  if (!t.ready) return 0;
  bool inLon;
  if (!Crosses()) {
    inLon = t.west <= lon && lon < t.east;
  } else {
    inLon = lon <= 0 ? lon < t.east : lon >= t.west;
  }
  return inLon && t.south <= lat && lat < t.north;
}

int KWI_PointToBlock(int32_t lon, int32_t lat, int32_t levelCode, int32_t corner[2], int32_t parcel[2]) {
  const KWI_LevelTable& t = KWI_g_levelTable;
  const KWI_LevelEntry* e = Level(levelCode);
  if (!e || !corner || !parcel) return 0;
  // The table lies in reverse record order: its first and last codes may come in either order.
  int32_t lo = t.entries[0].code, hi = t.entries[t.count - 1].code;
  if (lo > hi) {
    int32_t s = lo;
    lo = hi;
    hi = s;
  }
  if (levelCode < lo || levelCode > hi || !KWI_InDataRect(lon, lat)) return 0;
  int64_t dLon = static_cast<int64_t>(lon) - t.west;
  // Measures eastwards across the meridian: with west at 170 degrees, -175 gives -345 + 360 = 15.
  if (lon < 0 && Crosses()) dLon += GEO_FULL_CIRCLE;
  int64_t dLat = static_cast<int64_t>(lat) - t.south;
  if (dLon < 0 || dLat < 0) return 0;
  // Each stage clamps as the management data's cell indexes do, so both name the same cell at the
  // far edges of a rectangle that is no multiple of its grid.
  int64_t row1 = KWI_ClampToGrid(dLat / e->ht1, KWI_GridRows(e->grid1Div));
  // Each finer index is taken from what remains after the coarser cells are subtracted, so the
  // clamped index must be used in that subtraction too.
  int64_t col1 = KWI_ClampToGrid(dLon / e->wd1, KWI_GridColumns(e->grid1Div));
  int64_t row2 = KWI_ClampToGrid((dLat - row1 * e->ht1) / e->ht2, KWI_GridRows(e->grid2Div));
  int64_t col2 = KWI_ClampToGrid((dLon - col1 * e->wd1) / e->wd2, KWI_GridColumns(e->grid2Div));
  int64_t cLon = t.west + col1 * e->wd1 + col2 * e->wd2;
  if (cLon > GEO_HALF_CIRCLE) cLon -= GEO_FULL_CIRCLE;
  int64_t cLat = t.south + row1 * e->ht1 + row2 * e->ht2;
  int64_t x = lon;
  // A corner just west of the meridian and a point just east of it differ in sign; the added turn
  // makes their difference the true short distance, as 181 - 179 = 2 degrees.
  if (lon < 0 && cLon > 0) x += GEO_FULL_CIRCLE;
  int64_t column = (x <= GEO_HALF_CIRCLE || cLon >= 0) ? (x - cLon) / e->wd3 : (x - cLon - GEO_FULL_CIRCLE) / e->wd3;
  corner[0] = static_cast<int32_t>(cLon);
  corner[1] = static_cast<int32_t>(cLat);
  parcel[0] = static_cast<int32_t>(KWI_ClampToGrid(column, KWI_GridColumns(e->grid3Div)));
  parcel[1] = static_cast<int32_t>(KWI_ClampToGrid((lat - cLat) / e->ht3, KWI_GridRows(e->grid3Div)));
  return 1;
}

// The code is cleared first, so a failed call leaves a zero code, while xy is written only on
// success.
int KWI_ToLocalXY(int32_t lon, int32_t lat, int32_t levelCode, KWI_ParcelCode* code, int16_t xy[2]) {
  if (!code || !xy) return 0;
  *code = KWI_ParcelCode();
  const KWI_LevelEntry* e = Level(levelCode);
  int32_t corner[2], parcel[2];
  if (!e || !KWI_PointToBlock(lon, lat, levelCode, corner, parcel)) return 0;
  int64_t wd3 = e->wd3, ht3 = e->ht3;
  int64_t pLon = corner[0] + parcel[0] * wd3;
  if (pLon > GEO_HALF_CIRCLE) pLon -= GEO_FULL_CIRCLE;
  int64_t pLat = corner[1] + parcel[1] * ht3;
  // Inside a parcel the offset is below its size; a point in the strip past the last whole parcel
  // (its parcel clamped by KWI_PointToBlock) lies on that parcel's far edge, so x and y stay 0-4095.
  auto inside = [](int64_t offset, int64_t size) { return offset < size ? offset : size - 1; };
  int64_t dLat = inside(lat - pLat, ht3);
  int64_t dLon;
  if (lon < 0 && pLon > 0) {
    dLon = inside(lon - pLon + GEO_FULL_CIRCLE, wd3);
  } else if (lon <= GEO_HALF_CIRCLE || pLon >= 0) {
    dLon = inside(lon - pLon, wd3);
  } else {
    dLon = inside(lon - pLon - GEO_FULL_CIRCLE, wd3);
  }
  uint64_t ux = static_cast<uint64_t>(dLon), uy = static_cast<uint64_t>(dLat);
  uint64_t x, y;
  // The offset is scaled to 4096ths, rounded down: 1000 in a parcel 8000 wide gives 512. The width
  // alone chooses the formula for both axes.
  if (wd3 < KWI_HALF_DEGREE) {
    x = (ux << 12) / static_cast<uint64_t>(wd3);
    y = (uy << 12) / static_cast<uint64_t>(ht3);
  } else {
    // Parcels this large are measured in steps of 256 units; one smaller than a step has none.
    if (wd3 / 256 == 0 || ht3 / 256 == 0) return 0;
    x = (ux << 4) / static_cast<uint64_t>(wd3 / 256);
    y = (uy << 4) / static_cast<uint64_t>(ht3 / 256);
  }
  xy[0] = static_cast<int16_t>(x);
  xy[1] = static_cast<int16_t>(y);
  code->latWord = KWI_CornerToCodeWord(static_cast<int32_t>(pLat));
  code->lonWord = KWI_CornerToCodeWord(static_cast<int32_t>(pLon));
  return 1;
}

// Besides a missing level or output, 0 also means that the point lies outside the data rectangle;
// lon and lat are written in that case, so check the result before using them. x and y are signed
// and may reach beyond the parcel.
int KWI_ParcelToLonLat(uint32_t latWord, uint32_t lonWord, uint32_t xy, int32_t levelCode,
                       int32_t* lon, int32_t* lat) {
  const KWI_LevelEntry* e = Level(levelCode);
  if (!e || !lon || !lat) return 0;
  int64_t lon0 = KWI_CodeWordToCorner(lonWord), lat0 = KWI_CodeWordToCorner(latWord);
  if (levelCode == -4) {
    // The finest parcels' corners do not fall on whole 1/8 arc-seconds; the code word lost the
    // remainder, which the level -2 parcel size gives back.
    const KWI_LevelEntry* e2 = Level(-2);
    if (!e2 || e2->ht3 / 2 == 0 || e2->wd3 == 0) return 0;
    // Half a code word step is added when the latitude is no multiple of half the level -2 parcel
    // height. The longitude gains 1 for every 224 units past a level -2 parcel boundary, so a
    // remainder of 448 adds 2.
    if (lat0 % (e2->ht3 / 2) != 0) lat0 += 16;
    lon0 += (lon0 % e2->wd3) / 224;
  }
  int64_t x = KWI_XOf(xy), y = KWI_YOf(xy);
  int64_t wd3 = e->wd3, ht3 = e->ht3;
  int64_t rLon, rLat;
  if (wd3 < KWI_HALF_DEGREE) {
    rLon = lon0 + (x * wd3) / 4096;
    rLat = lat0 + (y * ht3) / 4096;
  } else {
    // Splitting the size into whole 4096ths and a rest gives the same result with smaller
    // products: for size 10000 and x 2048, 2 * 2048 + 2048 * 1808 / 4096 = 5000.
    int64_t qw = wd3 / 4096, rw = wd3 % 4096, qh = ht3 / 4096, rh = ht3 % 4096;
    rLon = lon0 + qw * x + (x * rw) / 4096;
    rLat = lat0 + qh * y + (y * rh) / 4096;
  }
  rLon = Wrap(rLon);
  *lon = static_cast<int32_t>(rLon);
  *lat = static_cast<int32_t>(rLat);
  return KWI_InDataRect(*lon, *lat);
}

// Steps from the decoded corner by whole parcels and encodes the result again. The starting parcel
// must itself lie in the data rectangle, and the steps are cut to signed 16 bits.
int KWI_NeighbourParcel(int32_t dRow, int32_t dCol, int32_t levelCode, uint32_t latWord,
                        uint32_t lonWord, KWI_ParcelCode* out) {
  const KWI_LevelTable& t = KWI_g_levelTable;
  const KWI_LevelEntry* e = Level(levelCode);
  if (!e || !out) return 0;
  int64_t dr = static_cast<int16_t>(dRow), dc = static_cast<int16_t>(dCol);
  int32_t cLon, cLat;
  if (!KWI_ParcelToLonLat(latWord, lonWord, 0, levelCode, &cLon, &cLat)) return 0;
  int64_t toEast = static_cast<int64_t>(t.east) - cLon;
  if (toEast < 0) toEast += GEO_FULL_CIRCLE;
  int64_t toWest = static_cast<int64_t>(cLon) - t.west;
  if (toWest < 0) toWest += GEO_FULL_CIRCLE;
  // The distance to the east edge starts at this parcel's west side, so the parcel itself is taken
  // off: three widths to the edge leave two neighbours.
  int64_t eastCount = toEast / e->wd3 - 1, westCount = toWest / e->wd3;
  // Without this limit a long step could travel round the circle and land inside the rectangle
  // again.
  if (dc < -westCount || dc > eastCount) return 0;
  int64_t nLon = cLon + dc * e->wd3;
  if (nLon <= -GEO_HALF_CIRCLE) nLon += GEO_FULL_CIRCLE;
  else if (nLon > GEO_HALF_CIRCLE) nLon -= GEO_FULL_CIRCLE;
  int64_t nLat = cLat + dr * e->ht3;
  if (nLat < INT32_MIN || nLat > INT32_MAX) return 0;
  if (!KWI_InDataRect(static_cast<int32_t>(nLon), static_cast<int32_t>(nLat))) return 0;
  out->latWord = KWI_CornerToCodeWord(static_cast<int32_t>(nLat));
  out->lonWord = KWI_CornerToCodeWord(static_cast<int32_t>(nLon));
  return 1;
}

int KWI_NormalizeParcelPoint(int32_t levelCode, uint32_t latWord, uint32_t lonWord, uint32_t xy,
                             KWI_ParcelCode* outCode, uint32_t* outXY) {
  if (!outCode || !outXY) return 0;
  int16_t x = KWI_XOf(xy), y = KWI_YOf(xy);
  int32_t dCol = x >> 12, dRow = y >> 12;
  // A point with neither coordinate at 4096 or more is handed back as it came, even while the
  // level table is not ready.
  if (dCol < 1 && dRow < 1) {
    outCode->latWord = latWord;
    outCode->lonWord = lonWord;
    *outXY = xy;
    return 1;
  }
  const KWI_LevelEntry* e = Level(levelCode);
  if (!e || e->ht3 <= 0 || e->wd3 <= 0) return 0;
  int32_t cLon, cLat;
  if (!KWI_ParcelToLonLat(latWord, lonWord, 0, levelCode, &cLon, &cLat)) return 0;
  int64_t nLon = Wrap(static_cast<int64_t>(cLon) + static_cast<int64_t>(dCol) * e->wd3);
  int64_t nLat = static_cast<int64_t>(cLat) + static_cast<int64_t>(dRow) * e->ht3;
  if (nLat < INT32_MIN || nLat > INT32_MAX) return 0;
  int16_t provisional[2];
  // Only the parcel code is wanted from this call. Its x and y describe the moved corner, so the
  // point's own are the remainders: x 5000 moves one column east and becomes 904.
  if (!KWI_ToLocalXY(static_cast<int32_t>(nLon), static_cast<int32_t>(nLat), levelCode, outCode,
                     provisional)) {
    return 0;
  }
  *outXY = KWI_PackXY(static_cast<int16_t>(x % 4096), static_cast<int16_t>(y % 4096));
  return 1;
}

int64_t KWI_AddrToOffset(const uint16_t* p) {
  const KWI_LevelTable& t = KWI_g_levelTable;
  if (!t.ready || !p) return 0;
  uint32_t hi = p[0], lo = p[1];
  // The upper 24 bits count in unitA and the lowest 6 bits in unitS; bits 6 and 7 are ignored.
  // Words 0x0001 and 0x0203 give 258 * unitA + 3 * unitS.
  return static_cast<int64_t>((hi << 8) | (lo >> 8)) * t.unitA + static_cast<int64_t>(lo & 63) * t.unitS;
}

int32_t KWI_Read24Coord(const uint8_t* p) { return KWI_SignMag24(p); }

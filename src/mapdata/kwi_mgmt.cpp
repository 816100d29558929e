/*
 * Loads the table that divides the map rectangle into levels of nested grids and leads from a
 * level and cell numbers to the place of a data block. Load reads and converts the bytes and lets
 * KWI_CheckMgmtData test their structure before the shared loaded flag is set; the checked readers
 * answer only after that. A lookup normally runs from GetCellIndexes, which turns a position into
 * cell numbers, to GetBlockLocation, which follows the cell's index entry and location table to a
 * file, offset and size. KWI_BuildLevelTable separately unpacks the same converted bytes into a
 * global table with the cell sizes worked out.
 */
#include "mapdata/kwi_mgmt.h"

#include <cstring>
#include <string>

#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_datafile.h"
#include "mapdata/kwi_view.h"

bool KWI_MgmtData::s_loaded = false;
// The size of the loaded data, shared like the flag; each object copies it into its own size_ when
// IsLoaded succeeds.
uint32_t KWI_MgmtData::s_size = 0;
WCHAR KWI_MgmtData::s_path[KWI_PATH_CHARS] = {};
KWI_LevelTable KWI_g_levelTable = {};

namespace {
// The upper end is excluded, so longitude 180 has to be given as -GEO_HALF_CIRCLE. Latitudes
// include both ends, because the two poles are different places.
bool LonInRange(int32_t lon) { return lon >= -GEO_HALF_CIRCLE && lon < GEO_HALF_CIRCLE; }
bool LatInRange(int32_t lat) { return lat >= -GEO_HALF_CIRCLE / 2 && lat <= GEO_HALF_CIRCLE / 2; }

// One test for a rectangle that crosses longitude 180, used by every reader and the level table.
bool CrossesDateLine(int32_t west, int32_t east) { return east < 0 && west >= 0; }

// For data that Load has already converted, and without a bounds check: the caller must have
// compared the size first.
uint16_t RawWord(const uint8_t* data, uint32_t at) { return KWI_Host16(data + at); }

struct Geometry {
  int64_t latExtent;
  int64_t lonExtent;
};

// The differences are taken in 64 bits. In degrees, a rectangle from west 170 to east -170 gives
// -340, and the full circle added for crossing the date line makes that 20.
Geometry Extents(const uint8_t* data) {
  int32_t n = KWI_SignMag24(data + KWI_MGMT_NORTH), s = KWI_SignMag24(data + KWI_MGMT_SOUTH);
  int32_t w = KWI_SignMag24(data + KWI_MGMT_WEST), e = KWI_SignMag24(data + KWI_MGMT_EAST);
  Geometry g{static_cast<int64_t>(n) - s, static_cast<int64_t>(e) - w};
  if (CrossesDateLine(w, e)) g.lonExtent += GEO_FULL_CIRCLE;
  return g;
}

// Even level codes from 10 down to -4 take the bits from 15 down to 8. Any other code gives 0 and
// therefore never counts as a level in separate files.
uint16_t SeparateBit(int32_t code) {
  switch (code) {
    case 10: return 0x8000;
    case 8: return 0x4000;
    case 6: return 0x2000;
    case 4: return 0x1000;
    case 2: return 0x0800;
    case 0: return 0x0400;
    case -2: return 0x0200;
    case -4: return 0x0100;
    default: return 0;
  }
}

}  // namespace

// Expects converted data, with size being the bytes really read. The readers and
// KWI_BuildLevelTable divide by the stored grid numbers and follow the stored offsets, so whatever
// could lead them to a zero cell size or past the end is refused here. Data with zero levels
// passes.
AL_Status KWI_CheckMgmtData(const uint8_t* data, uint32_t size) {
  if (!data || size < KWI_MGMT_HEAD_SIZE) return KWI_ST_EMPTY_ENTRY;
  int32_t count = static_cast<int16_t>(RawWord(data, KWI_MGMT_LEVEL_COUNT));
  // The level table has room for ten levels.
  if (count < 0 || count > static_cast<int32_t>(KWI_MAX_LEVELS)) return KWI_ST_EMPTY_ENTRY;
  uint32_t recordSize = 2u * RawWord(data, KWI_MGMT_RECORD_WORDS);
  if (count > 0 && recordSize < KWI_LVL_MIN_SIZE) return KWI_ST_EMPTY_ENTRY;
  // The product is formed in 64 bits, so a large record size cannot wrap around and pass the
  // comparison.
  if (KWI_MGMT_HEAD_SIZE + static_cast<uint64_t>(count) * recordSize > size) return KWI_ST_EMPTY_ENTRY;
  Geometry g = Extents(data);
  if (count > 0 && (g.latExtent <= 0 || g.lonExtent <= 0)) return KWI_ST_EMPTY_ENTRY;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* r = data + KWI_MGMT_HEAD_SIZE + k * recordSize;
    uint16_t d1 = RawWord(r, KWI_LVL_GRID1), d2 = RawWord(r, KWI_LVL_GRID2), d3 = RawWord(r, KWI_LVL_GRID3);
    // A grid finer than the rectangle has cells of size 0: every conversion would divide by it.
    int64_t ht3 = g.latExtent / KWI_GridRows(d1) / KWI_GridRows(d2) / KWI_GridRows(d3);
    // The division goes stage by stage, with the same truncation as in the readers. An extent of
    // 1000 with 10, 10 and 20 columns gives 100, 10 and then 0, and is refused.
    int64_t wd3 = g.lonExtent / KWI_GridColumns(d1) / KWI_GridColumns(d2) / KWI_GridColumns(d3);
    if (ht3 <= 0 || wd3 <= 0) return KWI_ST_EMPTY_ENTRY;
    // Every first-grid cell's index entry and every location table it names lie inside the data.
    uint64_t cells1 = static_cast<uint64_t>(KWI_GridColumns(d1)) * KWI_GridRows(d1);
    uint64_t cells2 = static_cast<uint64_t>(KWI_GridColumns(d2)) * KWI_GridRows(d2);
    uint64_t indexSize = 2u * RawWord(data, KWI_MGMT_INDEX_ENTRY_WORDS);
    uint64_t indexAt = 2u * RawWord(r, KWI_LVL_INDEX_TABLE);
    // Bytes 2 to 9 of an index entry are read below, hence at least 10 bytes per entry. The table
    // position is stored in 16-bit words, so it is doubled to get bytes.
    if (indexSize < 10 || indexAt + cells1 * indexSize > size) return KWI_ST_EMPTY_ENTRY;
    bool separate = (RawWord(data, KWI_MGMT_SEPARATE_LEVELS) & SeparateBit(KWI_LevelCodeOf(RawWord(r, KWI_LVL_CODE)))) != 0;
    uint64_t entrySize = separate ? 2u * RawWord(data, KWI_MGMT_SEPARATE_ENTRY_WORDS)
                                  : 2u * RawWord(data, KWI_MGMT_LOCATION_ENTRY_WORDS);
    // A location entry needs 6 bytes for address and size; in a level with separate files the
    // units of the file name follow them.
    if (entrySize < (separate ? 6u + 2 * KWI_SEPARATE_NAME_UNITS : 6u)) return KWI_ST_EMPTY_ENTRY;
    for (uint64_t c = 0; c < cells1; ++c) {
      const uint8_t* e = data + indexAt + c * indexSize;
      uint32_t table = (static_cast<uint32_t>(RawWord(e, 2)) << 16) | RawWord(e, 4);
      uint32_t filled = (static_cast<uint32_t>(RawWord(e, 6)) << 16) | RawWord(e, 8);
      // A cell without a table, or with nothing filled in, is allowed and needs no room.
      // LocationEntry reports such a cell as KWI_ST_EMPTY_ENTRY.
      if (table == 0xFFFFFFFFu || filled == 0) continue;
      if (2ull * table + cells2 * entrySize > size) return KWI_ST_EMPTY_ENTRY;
    }
  }
  return KWI_ST_OK;
}

// ---- Readers without the loaded check ----
bool KWI_MgmtDataBase::Word(uint64_t at, uint16_t* v) const {
  // Offsets are computed from stored fields and may wrap; the view's check cannot.
  if (!KWI_BlockView(data_, size_).Has(at, 2)) return false;
  *v = KWI_Host16(data_ + at);
  return true;
}

// The high word comes first. Loading swaps bytes only within 16-bit words, so the order of the two
// words remains that of the file.
bool KWI_MgmtDataBase::Dword(uint64_t at, uint32_t* v) const {
  uint16_t hi, lo;
  if (!Word(at, &hi) || !Word(at + 2, &lo)) return false;
  *v = (static_cast<uint32_t>(hi) << 16) | lo;
  return true;
}

// Stored in 16-bit words and returned in bytes, like the two entry sizes below; -1 when the word
// lies outside the data.
int32_t KWI_MgmtDataBase::GetLevelRecordSize() {
  status_ = 0;
  uint16_t w;
  return Word(KWI_MGMT_RECORD_WORDS, &w) ? 2 * w : -1;
}

int32_t KWI_MgmtDataBase::GetIndexEntrySize() {
  status_ = 0;
  uint16_t w;
  return Word(KWI_MGMT_INDEX_ENTRY_WORDS, &w) ? 2 * w : -1;
}

int32_t KWI_MgmtDataBase::GetLocationEntrySize() {
  status_ = 0;
  uint16_t w;
  return Word(KWI_MGMT_LOCATION_ENTRY_WORDS, &w) ? 2 * w : -1;
}

// The word is signed. Loaded data has 0 to 10 levels, so there -1 can only come from a failed
// read.
int32_t KWI_MgmtDataBase::GetLevelCount() {
  status_ = 0;
  uint16_t w;
  return Word(KWI_MGMT_LEVEL_COUNT, &w) ? static_cast<int16_t>(w) : -1;
}

int32_t KWI_MgmtDataBase::GetExtraWord() {
  status_ = 0;
  uint16_t w;
  return Word(KWI_MGMT_EXTRA_WORD, &w) ? w : -1;
}

// i is the position of the level record in the data, not a level code. The range test comes first,
// so the record size is not used for an index that is out of range.
int32_t KWI_MgmtDataBase::GetLevelCode(int32_t i) {
  int32_t count = GetLevelCount();
  int32_t recordSize = GetLevelRecordSize();
  uint16_t w;
  if (i < 0 || i >= count ||
      !Word(KWI_MGMT_HEAD_SIZE + static_cast<uint64_t>(i) * recordSize + KWI_LVL_CODE, &w)) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  status_ = 0;
  return KWI_LevelCodeOf(w);
}

// Turns a level code into the record index that the other readers take; with duplicate codes the
// first record wins. GetLevelCode changes status_ on the way, so status_ is set again before each
// return.
int32_t KWI_MgmtDataBase::FindLevel(int32_t levelCode) {
  status_ = KWI_ST_BUSY;
  int32_t count = GetLevelCount();
  if (!data_ || count == -1) {
    status_ = KWI_ST_BUSY;
    return -1;
  }
  if (count <= 0) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (GetLevelCode(i) == levelCode) {
      status_ = 0;
      return i;
    }
  }
  status_ = KWI_ST_BAD_ARGUMENT;
  return -1;
}

// 0 asks for the north bound and any other value for the south bound. Since -1 is also a possible
// coordinate, only status_ tells a failure apart.
int32_t KWI_MgmtDataBase::GetLatBound(int32_t which) {
  status_ = 0;
  if (!data_ || size_ < KWI_MGMT_HEAD_SIZE) {
    status_ = KWI_ST_BUSY;
    return -1;
  }
  return KWI_SignMag24(data_ + (which == 0 ? KWI_MGMT_NORTH : KWI_MGMT_SOUTH));
}

// 0 asks for the west bound and any other value for the east bound; as with the latitudes, a
// failure shows in status_.
int32_t KWI_MgmtDataBase::GetLonBound(int32_t which) {
  status_ = 0;
  if (!data_ || size_ < KWI_MGMT_HEAD_SIZE) {
    status_ = KWI_ST_BUSY;
    return -1;
  }
  return KWI_SignMag24(data_ + (which == 0 ? KWI_MGMT_WEST : KWI_MGMT_EAST));
}

// West and south edges belong to the rectangle, east and north edges do not, so a point on the
// border of two adjoining rectangles lies in one of them only.
int KWI_MgmtDataBase::ContainsPoint(int32_t lon, int32_t lat) {
  status_ = 0;
  if (!data_ || size_ < KWI_MGMT_HEAD_SIZE) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  if (!LonInRange(lon) || !LatInRange(lat)) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  int64_t w = KWI_SignMag24(data_ + KWI_MGMT_WEST), e = KWI_SignMag24(data_ + KWI_MGMT_EAST);
  int64_t n = KWI_SignMag24(data_ + KWI_MGMT_NORTH), s = KWI_SignMag24(data_ + KWI_MGMT_SOUTH);
  int64_t x = lon;
  // East and negative longitudes move up by a full circle, so one comparison serves both cases. In
  // degrees, with west 170 and east -170 the east bound becomes 190, and a point at -175 becomes
  // 185, which lies inside.
  if (CrossesDateLine(static_cast<int32_t>(w), static_cast<int32_t>(e))) {
    e += GEO_FULL_CIRCLE;
    if (x < 0) x += GEO_FULL_CIRCLE;
  }
  status_ = 0;
  return w <= x && x < e && s <= lat && lat < n;
}

// field is the byte offset of a packed division word inside the level record; which picks the
// columns with 0 and the rows with 1, and any other value is refused.
int32_t KWI_MgmtDataBase::GridDivision(int32_t i, uint32_t field, int32_t which) {
  uint16_t w;
  int32_t count = GetLevelCount();
  int32_t recordSize = GetLevelRecordSize();
  if (i < 0 || i >= count || (which != 0 && which != 1) ||
      !Word(KWI_MGMT_HEAD_SIZE + static_cast<uint64_t>(i) * recordSize + field, &w)) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  status_ = 0;
  return which == 0 ? KWI_GridColumns(w) : KWI_GridRows(w);
}

int32_t KWI_MgmtDataBase::GetGrid1Division(int32_t i, int32_t which) {
  return GridDivision(i, KWI_LVL_GRID1, which);
}
int32_t KWI_MgmtDataBase::GetGrid2Division(int32_t i, int32_t which) {
  return GridDivision(i, KWI_LVL_GRID2, which);
}
int32_t KWI_MgmtDataBase::GetGrid3Division(int32_t i, int32_t which) {
  return GridDivision(i, KWI_LVL_GRID3, which);
}

// The result counts bytes from the start of the management data, not from the start of the file.
int64_t KWI_MgmtDataBase::GetIndexTableOffset(int32_t i) {
  uint16_t w;
  int32_t count = GetLevelCount();
  int32_t recordSize = GetLevelRecordSize();
  if (i < 0 || i >= count ||
      !Word(KWI_MGMT_HEAD_SIZE + static_cast<uint64_t>(i) * recordSize + KWI_LVL_INDEX_TABLE, &w)) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  status_ = 0;
  return 2 * static_cast<int64_t>(w);
}

// which selects one of three consecutive division words, 1 to 3, and comes before the level index,
// while the grid readers above take the level index first. The comma expression sets status_ and
// yields -1.
int32_t KWI_MgmtDataBase::GetSubColumns(int32_t which, int32_t i) {
  return which >= 1 && which <= 3 ? GridDivision(i, KWI_LVL_SUB1 + 2 * (which - 1), 0)
                                  : (status_ = KWI_ST_BAD_ARGUMENT, -1);
}

int32_t KWI_MgmtDataBase::GetSubRows(int32_t which, int32_t i) {
  return which >= 1 && which <= 3 ? GridDivision(i, KWI_LVL_SUB1 + 2 * (which - 1), 1)
                                  : (status_ = KWI_ST_BAD_ARGUMENT, -1);
}

// 0 also comes back when the word cannot be read; status_ is then KWI_ST_BUSY.
int KWI_MgmtDataBase::IsLevelInSeparateFiles(int32_t levelCode) {
  status_ = 0;
  uint16_t w;
  if (!Word(KWI_MGMT_SEPARATE_LEVELS, &w)) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  return (w & SeparateBit(levelCode)) != 0;
}

// Gives the cell number in each of the three nested grids. Rows count from the south and columns
// from the west, and a number is row * columns + column: row 2, column 1 in a grid of 4 columns is
// 9. The position is tested before the level, so a call with both wrong reports KWI_ST_OUTSIDE.
int KWI_MgmtDataBase::GetCellIndexes(int32_t levelCode, int32_t lon, int32_t lat, int32_t out[3]) {
  int32_t i = FindLevel(levelCode);
  status_ = 0;
  if (!data_ || size_ < KWI_MGMT_HEAD_SIZE || !out) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  if (!ContainsPoint(lon, lat)) {
    status_ = KWI_ST_OUTSIDE;
    return 0;
  }
  if (i < 0) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  int64_t w = GetLonBound(0), e = GetLonBound(1), n = GetLatBound(0), s = GetLatBound(1);
  int64_t x = lon;
  // The same shift as in ContainsPoint; without it dx would be negative for points east of the
  // date line.
  if (CrossesDateLine(static_cast<int32_t>(w), static_cast<int32_t>(e))) {
    e += GEO_FULL_CIRCLE;
    if (x < 0) x += GEO_FULL_CIRCLE;
  }
  int32_t c1 = GetGrid1Division(i, 0), r1 = GetGrid1Division(i, 1);
  int32_t c2 = GetGrid2Division(i, 0), r2 = GetGrid2Division(i, 1);
  int32_t c3 = GetGrid3Division(i, 0), r3 = GetGrid3Division(i, 1);
  // Each size is cut to a whole number and the next stage divides the cut value.
  // KWI_BuildLevelTable does the same, and both must stay alike or they would place cells
  // differently.
  int64_t wd1 = (e - w) / c1, ht1 = (n - s) / r1;
  int64_t wd2 = wd1 / c2, ht2 = ht1 / r2;
  int64_t wd3 = wd2 / c3, ht3 = ht2 / r3;
  if (wd3 <= 0 || ht3 <= 0) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  int64_t dy = lat - s, dx = x - w;
  // The cut sizes can leave a strip at the far edge. With an extent of 1000 and 3 columns the
  // width is 333, and dx 999 gives column 3, one past the last, so the clamp is needed. The rest
  // carried on is then 999 - 2 * 333 = 333, a full width, which is why the finer stages clamp too.
  int64_t row = KWI_ClampToGrid(dy / ht1, r1), col = KWI_ClampToGrid(dx / wd1, c1);
  dy -= row * ht1;
  dx -= col * wd1;
  int64_t row2 = KWI_ClampToGrid(dy / ht2, r2), col2 = KWI_ClampToGrid(dx / wd2, c2);
  dy -= row2 * ht2;
  dx -= col2 * wd2;
  int64_t row3 = KWI_ClampToGrid(dy / ht3, r3), col3 = KWI_ClampToGrid(dx / wd3, c3);
  out[0] = static_cast<int32_t>(row * c1 + col);
  out[1] = static_cast<int32_t>(row2 * c2 + col2);
  out[2] = static_cast<int32_t>(row3 * c3 + col3);
  status_ = 0;
  return 1;
}

// name has one unit more than the entry can fill, so it ends with a NUL even when all units are
// used.
bool KWI_MgmtDataBase::SeparateName(const uint8_t* entry, WCHAR name[KWI_SEPARATE_NAME_UNITS + 1]) {
  std::memset(name, 0, (KWI_SEPARATE_NAME_UNITS + 1) * sizeof(WCHAR));
  // The name units lie swapped in the converted data; the file must lie in the map root itself.
  for (size_t n = 0; n < KWI_SEPARATE_NAME_UNITS; ++n) {
    WCHAR c = static_cast<WCHAR>(KWI_Be16(entry + 6 + 2 * n));
    if (c == 0) break;
    name[n] = c;
  }
  return KWI_IsPlainFileName(name);
}

// Finds the location entry in two steps: the index entry of cell1 names a table, and cell2 selects
// the entry in it. The result points into the data block. *separate tells which of the two entry
// layouts applies and may be used only when the result is not null.
const uint8_t* KWI_MgmtDataBase::LocationEntry(int32_t levelCode, int32_t cell1, int32_t cell2,
                                               bool* separate) {
  int32_t i = FindLevel(levelCode);
  status_ = KWI_ST_BUSY;
  if (!data_ || !header_) return nullptr;
  if (cell1 < 0 || cell2 < 0 || i < 0) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return nullptr;
  }
  // Cell numbers past the grids would index another cell's (or level's) entries.
  int64_t cells1 = static_cast<int64_t>(GetGrid1Division(i, 0)) * GetGrid1Division(i, 1);
  int64_t cells2 = static_cast<int64_t>(GetGrid2Division(i, 0)) * GetGrid2Division(i, 1);
  if (cell1 >= cells1 || cell2 >= cells2) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return nullptr;
  }
  int32_t indexSize = GetIndexEntrySize();
  int64_t indexAt = GetIndexTableOffset(i) + static_cast<int64_t>(cell1) * indexSize;
  uint32_t tableWords = 0, filled = 0;
  if (indexSize < 10 || !Dword(indexAt + 2, &tableWords) || !Dword(indexAt + 6, &filled) ||
      tableWords == 0xFFFFFFFFu || filled == 0) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return nullptr;
  }
  *separate = IsLevelInSeparateFiles(levelCode) != 0;
  // If the word cannot be read, sepWords stays 0 and the size test below refuses the entry.
  uint16_t sepWords = 0;
  Word(KWI_MGMT_SEPARATE_ENTRY_WORDS, &sepWords);
  int64_t entrySize = *separate ? 2 * static_cast<int64_t>(sepWords) : GetLocationEntrySize();
  int64_t needed = *separate ? 6 + 2 * KWI_SEPARATE_NAME_UNITS : 6;
  // The table position is in words and the entry size in bytes: table 0x100 with cell2 3 and
  // 6-byte entries gives 512 + 18 = 530.
  int64_t at = 2 * static_cast<int64_t>(tableWords) + cell2 * entrySize;
  if (entrySize < needed || at + needed > static_cast<int64_t>(size_)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return nullptr;
  }
  status_ = 0;
  return data_ + at;
}

// For an ordinary level the entry holds the block's place in the main file. For a level in
// separate files it names a file and the position of a 6-byte record there, and that record holds
// the final place, so this case reads from disk on each call. out may be partly filled after a
// failure and counts only when the answer is 1.
int KWI_MgmtDataBase::GetBlockLocation(int32_t levelCode, int32_t cell1, int32_t cell2,
                                       KWI_BlockLocation* out) {
  bool separate = false;
  const uint8_t* e = LocationEntry(levelCode, cell1, cell2, &separate);
  if (!e) return 0;
  if (!out) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  *out = KWI_BlockLocation();
  uint32_t address = (static_cast<uint32_t>(KWI_Host16(e)) << 16) | KWI_Host16(e + 2);
  uint16_t size = KWI_Host16(e + 4);
  if (!separate) {
    if (path_) {
      size_t n = KWI_WLen(path_, KWI_LOCATION_PATH_CHARS - 1);
      std::memcpy(out->path, path_, n * sizeof(WCHAR));
    }
    // An address of 0xFFFFFFFF becomes offset -1 here while the answer is still 1, so callers have
    // to look at the offset.
    out->offset = header_->AddrToOffset(address);
    out->size = header_->SizeToBytes(size);
    status_ = 0;
    return 1;
  }
  int64_t offset = header_->AddrToOffset(address);
  int64_t bytes = header_->SizeToBytes(size);
  WCHAR name[KWI_SEPARATE_NAME_UNITS + 1];
  // The file segment below takes a 32-bit offset, so a larger one is refused before the cast could
  // cut it.
  if (offset < 0 || offset > 0xFFFFFFFFll || bytes == 0 || !SeparateName(e, name)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  // Root and name are joined without adding a separator, so the root has to end with one.
  std::u16string path = DataRoot_Get() + name;
  size_t n = path.size() < KWI_LOCATION_PATH_CHARS - 1 ? path.size() : KWI_LOCATION_PATH_CHARS - 1;
  std::memcpy(out->path, path.data(), n * sizeof(WCHAR));
  uint8_t record[6] = {};
  AL_FileSegment segment{6, static_cast<uint32_t>(offset), record};
  AL_FileReadDesc desc;
  desc.Set(out->path, 1, &segment);
  KWI_FileReader reader;
  if (!reader.ReadSegments(&desc)) {
    status_ = reader.GetLastError() == AL_FILE_ERR_MAP_FILE_OPEN ? KWI_ST_NO_FILE : KWI_ST_FILE;
    return 0;
  }
  // This record comes fresh from the file and was not converted, so it is read with KWI_Be16,
  // unlike the entry above.
  uint32_t finalAddress = (static_cast<uint32_t>(KWI_Be16(record)) << 16) | KWI_Be16(record + 2);
  out->offset = header_->AddrToOffset(finalAddress);
  out->size = header_->SizeToBytes(KWI_Be16(record + 4));
  // A pointer record without a usable address is as empty as an entry without one.
  if (out->offset < 0 || out->size == 0) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  status_ = 0;
  return 1;
}

// Gives the same path as GetBlockLocation but does not open the file, so it can succeed for a file
// that does not exist. A path that is too long is cut without an error.
int KWI_MgmtDataBase::GetBlockFilePath(int32_t levelCode, int32_t cell1, int32_t cell2, WCHAR* out,
                                       int32_t capacityBytes) {
  bool separate = false;
  const uint8_t* e = LocationEntry(levelCode, cell1, cell2, &separate);
  if (!e) return 0;
  if (!out || capacityBytes < 1) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  // The capacity counts bytes: 7 bytes hold 3 units, which is two characters and the terminator.
  size_t units = static_cast<size_t>(capacityBytes) / 2;
  std::memset(out, 0, units * sizeof(WCHAR));
  // A capacity of one byte has no room even for a terminator. Returning here also keeps units - 1
  // below from wrapping around.
  if (units == 0) {
    status_ = 0;
    return 1;
  }
  std::u16string path;
  if (!separate) {
    if (path_) path.assign(path_, KWI_WLen(path_, KWI_PATH_CHARS - 1));
  } else {
    uint32_t address = (static_cast<uint32_t>(KWI_Host16(e)) << 16) | KWI_Host16(e + 2);
    WCHAR name[KWI_SEPARATE_NAME_UNITS + 1];
    if (header_->AddrToOffset(address) < 0 || header_->SizeToBytes(KWI_Host16(e + 4)) == 0 ||
        !SeparateName(e, name)) {
      status_ = KWI_ST_EMPTY_ENTRY;
      return 0;
    }
    path = DataRoot_Get() + name;
  }
  size_t n = path.size() < units - 1 ? path.size() : units - 1;
  std::memcpy(out, path.data(), n * sizeof(WCHAR));
  status_ = 0;
  return 1;
}

// Reads three lists of words that follow each other at the end of a level record. out is cleared
// again when they do not fit, so it never keeps counts without their lists.
int KWI_MgmtDataBase::GetLevelLists(int32_t levelCode, KWI_LevelLists* out) {
  status_ = KWI_ST_BUSY;
  int32_t recordSize = GetLevelRecordSize();
  if (recordSize < 0) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  if (recordSize < 41) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  if (!data_ || !out) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  int32_t i = FindLevel(levelCode);
  if (i < 0) return 0;
  uint64_t r = KWI_MGMT_HEAD_SIZE + static_cast<uint64_t>(i) * recordSize;
  uint16_t sizes;
  if (!Word(r + KWI_LVL_LIST_SIZES, &sizes)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  *out = KWI_LevelLists();
  // Each count is stored less one, so a list has at least one element. 0x0443 gives 1, 2 and 3 in
  // the three bit fields, hence 2, 3 and 4 elements. The top two bits are ignored.
  out->count1 = ((sizes >> 10) & 0xF) + 1;
  out->count2 = ((sizes >> 5) & 0x1F) + 1;
  out->count3 = (sizes & 0x1F) + 1;
  // The three lists must lie inside the record.
  int32_t total = out->count1 + out->count2 + out->count3;
  if (static_cast<int64_t>(KWI_LVL_LISTS) + 2 * total > recordSize) {
    *out = KWI_LevelLists();
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  uint64_t at = r + KWI_LVL_LISTS;
  uint16_t w = 0;
  // at runs on through all three loops, so the lists have to be read in this order.
  for (int32_t k = 0; k < out->count1; ++k, at += 2) Word(at, &w), out->list1[k] = w;
  for (int32_t k = 0; k < out->count2; ++k, at += 2) Word(at, &w), out->list2[k] = w;
  for (int32_t k = 0; k < out->count3; ++k, at += 2) Word(at, &w), out->list3[k] = w;
  status_ = 0;
  return 1;
}

// ---- The management data in its memory block ----
KWI_MgmtData::KWI_MgmtData() {
  // The block may not exist yet, in which case Load asks for its address again.
  data_ = static_cast<uint8_t*>(KWI_MgmtBlockAddr());
  path_ = s_path;
  size_ = s_size;
  header_ = &header_object_;
}

// Affects every object at once. The bytes in the block stay as they are; only the cleared flag
// keeps the checked readers away from them.
void KWI_MgmtData::ResetLoaded() {
  s_loaded = false;
  s_size = 0;
  std::memset(s_path, 0, sizeof s_path);
}

// Has a side effect the readers need: it refreshes size_, which is out of date when another object
// did the load after this one was built.
bool KWI_MgmtData::IsLoaded() {
  status_ = 0;
  if (s_loaded) {
    size_ = s_size;
    return true;
  }
  status_ = KWI_ST_FILE;
  return false;
}

const uint8_t* KWI_MgmtData::GetData() { return s_loaded ? data_ : nullptr; }

// The buffer is cleared first, so path must not point into it; at most 127 units are kept.
void KWI_MgmtData::SetPath(const WCHAR* path) {
  std::memset(s_path, 0, sizeof s_path);
  if (path) std::memcpy(s_path, path, KWI_WLen(path, KWI_PATH_CHARS - 1) * sizeof(WCHAR));
  path_ = s_path;
}

// size and offset are in bytes and describe where the data lies in its file. If data is already
// loaded, the call answers 1 and ignores its arguments. The shared block is overwritten before the
// check, so after a failure its bytes are not usable and the flag stays false.
int KWI_MgmtData::Load(const WCHAR* path, uint32_t size, int64_t offset) {
  status_ = KWI_ST_BUSY;
  if (s_loaded) {
    status_ = 0;
    return 1;
  }
  if (!data_) data_ = static_cast<uint8_t*>(KWI_MgmtBlockAddr());
  if (!data_) {
    status_ = KWI_ST_NO_MEMORY;
    return 0;
  }
  if (!path || size == 0 || KWI_WLen(path, KWI_PATH_CHARS) >= KWI_PATH_CHARS) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  // The offset goes into a signed 32-bit seek, hence the upper limit of 0x7FFFFFFF.
  if (KWI_MgmtBlockSize() < size || offset < 0 || offset > 0x7FFFFFFF) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  KWI_DataFile file;
  uint32_t got = 0;
  bool ok = file.Open(path) && file.Seek(0, static_cast<int32_t>(offset)) && file.Read(data_, size, &got);
  file.Close();
  if (!ok) {
    status_ = KWI_ST_FILE;
    return 0;
  }
  KWI_SwapWords(data_, static_cast<int32_t>(size / 2));
  // The four bounds are 3-byte values, not words, so swapping their 12 bytes a second time
  // restores the order that KWI_SignMag24 reads.
  if (size >= KWI_MGMT_NORTH + 12) KWI_SwapWords(data_ + KWI_MGMT_NORTH, 6);
  // Sizes are whole units, so the management data at the end of its file may be cut short in its
  // padding (the tail reads as zeros); a cut into the tables themselves is refused.
  AL_Status check = KWI_CheckMgmtData(data_, got);
  if (check != KWI_ST_OK) {
    status_ = check;
    return 0;
  }
  // The full size is kept rather than the bytes read. The flag is set only after size and path, so
  // the checked readers do not see one without the other.
  s_size = size;
  size_ = size;
  SetPath(path);
  s_loaded = true;
  status_ = 0;
  return 1;
}

// ---- Readers with the loaded check ----
#define KWI_CHECKED(type, name, params, args, notLoaded) \
  type KWI_MgmtData::name params {                       \
    if (!IsLoaded()) return notLoaded;                   \
    return KWI_MgmtDataBase::name args;                  \
  }

// Each generated method runs IsLoaded first, which also refreshes size_, and then calls the base
// version by its qualified name so that it does not call itself. When nothing is loaded, status_
// is KWI_ST_FILE.
KWI_CHECKED(int32_t, FindLevel, (int32_t levelCode), (levelCode), -1)
KWI_CHECKED(int32_t, GetLatBound, (int32_t which), (which), -1)
KWI_CHECKED(int32_t, GetLonBound, (int32_t which), (which), -1)
KWI_CHECKED(int, ContainsPoint, (int32_t lon, int32_t lat), (lon, lat), 0)
KWI_CHECKED(int, GetBlockLocation, (int32_t l, int32_t c1, int32_t c2, KWI_BlockLocation* out),
            (l, c1, c2, out), 0)
KWI_CHECKED(int, IsLevelInSeparateFiles, (int32_t levelCode), (levelCode), 0)
KWI_CHECKED(int, GetBlockFilePath, (int32_t l, int32_t c1, int32_t c2, WCHAR* out, int32_t cap),
            (l, c1, c2, out, cap), 0)
KWI_CHECKED(int32_t, GetLevelRecordSize, (), (), -1)
KWI_CHECKED(int32_t, GetIndexEntrySize, (), (), -1)
KWI_CHECKED(int32_t, GetLocationEntrySize, (), (), -1)
KWI_CHECKED(int32_t, GetLevelCount, (), (), -1)
KWI_CHECKED(int32_t, GetExtraWord, (), (), -1)
KWI_CHECKED(int, GetCellIndexes, (int32_t l, int32_t lon, int32_t lat, int32_t out[3]),
            (l, lon, lat, out), 0)
KWI_CHECKED(int, GetLevelLists, (int32_t levelCode, KWI_LevelLists* out), (levelCode, out), 0)
KWI_CHECKED(int32_t, GetLevelCode, (int32_t i), (i), -1)
KWI_CHECKED(int32_t, GetGrid1Division, (int32_t i, int32_t which), (i, which), -1)
KWI_CHECKED(int32_t, GetGrid2Division, (int32_t i, int32_t which), (i, which), -1)
KWI_CHECKED(int32_t, GetGrid3Division, (int32_t i, int32_t which), (i, which), -1)
KWI_CHECKED(int64_t, GetIndexTableOffset, (int32_t i), (i), -1)
KWI_CHECKED(int32_t, GetSubColumns, (int32_t which, int32_t i), (which, i), -1)
KWI_CHECKED(int32_t, GetSubRows, (int32_t which, int32_t i), (which, i), -1)

#undef KWI_CHECKED

// ---- The level table ----
void KWI_ResetLevelTable() { std::memset(&KWI_g_levelTable, 0, sizeof KWI_g_levelTable); }

// Takes converted data, as Load leaves it. The table is cleared first, so after a failure ready is
// 0 and no old levels remain. The check limits the count to the room in entries and rules out zero
// cell sizes.
int KWI_BuildLevelTable(const uint8_t* data, uint32_t size, int32_t unitS, int32_t unitA) {
  KWI_ResetLevelTable();
  if (KWI_CheckMgmtData(data, size) != KWI_ST_OK) return 0;
  KWI_LevelTable& t = KWI_g_levelTable;
  t.count = static_cast<int16_t>(RawWord(data, KWI_MGMT_LEVEL_COUNT));
  t.unitS = static_cast<int16_t>(unitS);
  t.unitA = static_cast<int16_t>(unitA);
  t.separateLevels = RawWord(data, KWI_MGMT_SEPARATE_LEVELS);
  t.north = KWI_SignMag24(data + KWI_MGMT_NORTH);
  t.south = KWI_SignMag24(data + KWI_MGMT_SOUTH);
  t.west = KWI_SignMag24(data + KWI_MGMT_WEST);
  t.east = KWI_SignMag24(data + KWI_MGMT_EAST);
  for (int k = 0; k < 5; ++k) t.words[k] = RawWord(data, KWI_MGMT_RECORD_WORDS + 2 * k);
  Geometry g = Extents(data);
  uint32_t recordSize = 2u * RawWord(data, KWI_MGMT_RECORD_WORDS);
  for (int32_t k = 0; k < t.count; ++k) {
    const uint8_t* r = data + KWI_MGMT_HEAD_SIZE + k * recordSize;
    // The entries run in the opposite order to the records: with 3 levels, record 0 goes to entry
    // 2 and record 2 to entry 0. An index from FindLevel therefore does not fit this table.
    KWI_LevelEntry& e = t.entries[t.count - 1 - k];
    e.code = KWI_LevelCodeOf(RawWord(r, KWI_LVL_CODE));
    e.word2 = RawWord(r, KWI_LVL_WORD2);
    for (int j = 0; j < 10; ++j) e.tenWords[j] = RawWord(r, KWI_LVL_TEN_WORDS + 2 * j);
    uint16_t d1 = RawWord(r, KWI_LVL_GRID1), d2 = RawWord(r, KWI_LVL_GRID2), d3 = RawWord(r, KWI_LVL_GRID3);
    // The division words are kept packed; KWI_GridColumns and KWI_GridRows take them apart.
    e.grid1Div = d1;
    e.grid2Div = d2;
    e.grid3Div = d3;
    e.ht1 = static_cast<int32_t>(static_cast<uint32_t>(g.latExtent) / static_cast<uint32_t>(KWI_GridRows(d1)));
    e.wd1 = static_cast<int32_t>(static_cast<uint32_t>(g.lonExtent) / static_cast<uint32_t>(KWI_GridColumns(d1)));
    // Divides the already cut size of the stage above, as GetCellIndexes does: an extent of 1000
    // with 3 and then 4 rows gives 333 and 83.
    e.ht2 = e.ht1 / KWI_GridRows(d2);
    e.wd2 = e.wd1 / KWI_GridColumns(d2);
    e.ht3 = e.ht2 / KWI_GridRows(d3);
    e.wd3 = e.wd2 / KWI_GridColumns(d3);
    for (int j = 0; j < 3; ++j) e.subDiv[j] = RawWord(r, KWI_LVL_SUB1 + 2 * j);
    // Kept in 16-bit words as stored, whereas GetIndexTableOffset returns bytes.
    e.indexTable = RawWord(r, KWI_LVL_INDEX_TABLE);
    e.word38 = RawWord(r, KWI_LVL_WORD38);
  }
  // Set last, when all entries are filled. Data with zero levels also ends here, with a count of
  // 0.
  t.ready = 1;
  return 1;
}

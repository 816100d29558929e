/*
 * Finds the road links near a coordinate in parcel map data. The collectors turn the coordinate
 * into a parcel point and choose the sub-parcel that holds it plus up to three neighbours; the
 * loader reads one of these and moves the point into that record's frame. The scans then walk the
 * record's links, project the point on their shape runs and fill an ordered list or keep one link
 * of a given key. The length functions measure along the same runs. A parcel is 4096 units wide
 * and high, and a run is named by its word offset in the link section.
 */
#include "routeplan/rt_near_link.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "platform/math_fixed.h"
#include "routeplan/rt_link_item.h"

namespace {
// The defaults describe an undivided parcel. The word holds columns - 1 in its low byte and rows -
// 1 in its high byte, so 4 columns by 2 rows give 0x0103.
struct Division {
  int32_t columns = 1, rows = 1;
  uint16_t word = 0;
};

// The division of a parcel from its locator: kind 1 has columns x rows sub-parcels; every other
// kind counts as undivided. False when the parcel cannot be located or has no division data.
bool DivisionOf(int32_t level, const KWI_ParcelCode& parcel, Division* out) {
  *out = Division();
  std::unique_ptr<KWI_ParcelLocator> locator(new (std::nothrow) KWI_ParcelLocator());
  if (!locator || !locator->Locate(level, parcel.latWord, parcel.lonWord)) return false;
  int32_t layout[4];
  if (!locator->GetParcelLayout(0, layout)) return false;
  // A count less one must fit a byte of the word, hence the limit of 256. A layout outside the
  // range keeps the undivided defaults and still returns true.
  if (layout[0] == 1 && layout[2] >= 1 && layout[3] >= 1 && layout[2] <= 256 && layout[3] <= 256) {
    out->columns = layout[2];
    out->rows = layout[3];
    out->word = static_cast<uint16_t>(((layout[3] - 1) << 8) | (layout[2] - 1));
  }
  return true;
}

// The cell of v among n cells of `width` units: the first i with v < (i + 1) x width, n when none.
int32_t CellOf(int32_t v, int32_t n, int32_t width) {
  // With two cells of 2048 units, 2047 gives 0 and 2048 gives 1. A negative v lands in cell 0.
  for (int32_t i = 0; i < n; ++i)
    if (v < (i + 1) * width) return i;
  return n;
}

// Computes the cell from the locator's division alone, without reading the parcel record. The
// outputs are written only once the division is known; word 0 means one cell, so column and row
// stay 0.
bool SubParcelOfPoint(int32_t level, const KWI_ParcelCode& parcel, uint32_t point, uint16_t* division,
                      uint16_t* column, uint16_t* row) {
  Division d;
  if (!DivisionOf(level, parcel, &d)) return false;
  *division = d.word;
  *column = *row = 0;
  if (d.word != 0) {
    *column = static_cast<uint16_t>(CellOf(KWI_XOf(point), d.columns, 4096 / d.columns));
    *row = static_cast<uint16_t>(CellOf(KWI_YOf(point), d.rows, 4096 / d.rows));
  }
  return true;
}

// The division word of the coordinate's own parcel and the sub-parcel that holds the point: read
// through a temporary accessor, whose record's selector names the sub-parcel of a divided parcel.
bool LocatePointParcel(int32_t level, const KWI_ParcelCode& parcel, uint32_t point, uint16_t* division,
                       uint16_t* column, uint16_t* row) {
  KWI_ParcelAccessor accessor;
  if (!accessor.ReadEx(level, parcel.latWord, parcel.lonWord, KWI_XOf(point), KWI_YOf(point)) ||
      !accessor.GetDataPtr())
    return false;
  // The selector is taken as a value because the accessor that owns the record ends with this
  // function.
  uint16_t selector = rtParcelSelectorOf(KWI_BlockView(accessor.GetDataPtr(), accessor.GetDataSize()));
  if (!SubParcelOfPoint(level, parcel, point, division, column, row)) return false;
  // With top bits 01 the record names its own cell, which replaces the computed one: 0x4021 gives
  // column 1 and row 2. The division word still comes from the locator.
  if ((selector & 0xC000) == 0x4000) {
    *column = selector & 0xF;
    *row = (selector >> 4) & 0xF;
  }
  return true;
}

// A corner satisfies two of these four tests and an edge one, so NeighbourArea moves along both
// axes for a corner.
bool WestSide(int e) { return e == RT_EDGE_W || e == RT_CORNER_NW || e == RT_CORNER_SW; }
bool EastSide(int e) { return e == RT_EDGE_E || e == RT_CORNER_NE || e == RT_CORNER_SE; }
bool NorthSide(int e) { return e == RT_EDGE_N || e == RT_CORNER_NW || e == RT_CORNER_NE; }
bool SouthSide(int e) { return e == RT_EDGE_S || e == RT_CORNER_SW || e == RT_CORNER_SE; }

struct EdgeTable {
  // 0 is no candidate, 1 is a candidate, 2 is already picked.
  uint16_t flag[RT_EDGES] = {};
  uint16_t distance[RT_EDGES] = {};
};

// The n nearest entries with flag 1, ascending; an entry displaces a later one only when strictly
// nearer. The picked ones get flag 2. Returns how many were picked.
int PickNearestEdges(EdgeTable* t, int n, int picked[2]) {
  // picked stays sorted by distance while it grows. With n = 2 and distances N 100, S 3900, W 50
  // it goes from N to N, S and then to W, N, dropping S.
  int count = 0;
  for (int e = 0; e < RT_EDGES; ++e) {
    if (t->flag[e] != 1) continue;
    int at = count;
    while (at > 0 && t->distance[e] < t->distance[picked[at - 1]]) --at;
    if (at >= n) continue;
    for (int k = (count < n ? count : n - 1); k > at; --k) picked[k] = picked[k - 1];
    picked[at] = e;
    if (count < n) ++count;
  }
  // Flag 2 keeps an entry out of a later call on the same table, so that call chooses among what
  // is left.
  for (int k = 0; k < count; ++k) t->flag[picked[k]] = 2;
  return count;
}

// The coordinate's own position: x and y are units within the whole parcel, not within the
// sub-parcel named by column and row.
struct Place {
  int32_t level;
  KWI_ParcelCode parcel;
  int32_t x, y;
  int32_t columns, rows, column, row;
};

// The area across edge or corner e of the coordinate's sub-parcel; false when it cannot be built.
bool NeighbourArea(int e, const Place& p, uint16_t distance, RT_AreaSet* set, uint16_t index) {
  // The probe moves by one cell while the neighbour lies in the same parcel, and otherwise goes to
  // the facing border of the next parcel. With 2 columns and x = 100 in column 0, east gives px
  // 2148 and dc 0, west gives px 4095 and dc -1.
  int32_t w = 4096 / p.columns, h = 4096 / p.rows;
  int32_t dc = 0, px = p.x, dr = 0, py = p.y;
  if (WestSide(e)) {
    if (p.column > 0)
      px = p.x - w;
    else {
      dc = -1;
      px = 4095;
    }
  } else if (EastSide(e)) {
    if (p.column >= p.columns - 1) {
      dc = 1;
      px = 0;
    } else
      px = p.x + w;
  }
  if (NorthSide(e)) {
    if (p.row >= p.rows - 1) {
      dr = 1;
      py = 0;
    } else
      py = p.y + h;
  } else if (SouthSide(e)) {
    if (p.row > 0)
      py = p.y - h;
    else {
      dr = -1;
      py = 4095;
    }
  }
  KWI_ParcelCode code;
  if (!KWI_NeighbourParcel(dr, dc, p.level, p.parcel.latWord, p.parcel.lonWord, &code)) return false;
  uint32_t probe = KWI_PackXY(static_cast<int16_t>(px), static_cast<int16_t>(py));
  uint16_t division, column, row;
  if (!SubParcelOfPoint(p.level, code, probe, &division, &column, &row)) return false;
  // The slot is written after both lookups have succeeded, so a neighbour that fails leaves it
  // free for the next one.
  set->distance[index] = distance;
  set->probe[index] = probe;
  // The origin moves by whole parcels, so this point may lie outside 0..4095: x = 100 becomes 4196
  // in the western parcel's frame, and x = 4000 becomes -96 in the eastern one's.
  set->relative[index] =
      KWI_PackXY(static_cast<int16_t>(p.x - dc * 4096), static_cast<int16_t>(p.y - dr * 4096));
  set->division[index] = division;
  set->column[index] = column;
  set->row[index] = row;
  set->parcel[index] = code;
  return true;
}

// Compares entry i with the earlier ones only, so the first of several equal sub-parcels is the
// one that is kept.
bool AreaIsListed(const RT_AreaSet& set, uint16_t i) {
  for (uint16_t k = 0; k < i; ++k)
    if (set.parcel[k] == set.parcel[i] && set.column[k] == set.column[i] && set.row[k] == set.row[i])
      return true;
  return false;
}

// A run is a header word, two packed words for the start x and y, then one word per delta. It
// holds no end point; the start of the next run supplies it.
struct Run {
  uint16_t word = 0;
  int32_t x = 0, y = 0;
  uint32_t deltas = 0;
  KWI_BlockView view;
};

// The offset counts words, hence the doubling. The room for the deltas is checked here once, which
// lets Delta ignore the result of its own read. On failure out keeps its old value.
bool ReadRun(const KWI_BlockView& section, uint16_t offset, Run* out) {
  Run r;
  r.view = section.From(2ull * offset);
  uint16_t sx, sy;
  if (!r.view.Word(0, &r.word) || !r.view.Word(1, &sx) || !r.view.Word(2, &sy)) return false;
  r.x = static_cast<int32_t>(KWI_DecodePacked16(sx));
  r.y = static_cast<int32_t>(KWI_DecodePacked16(sy));
  r.deltas = r.word & 0x3FFu;
  if (!r.view.Has(6, 2ull * r.deltas)) return false;
  *out = r;
  return true;
}

// The high byte is dx and the low byte dy, both signed: 0xFF05 is a step of (-1, 5). i must be
// below the run's delta count.
void Delta(const Run& r, uint32_t i, int32_t* dx, int32_t* dy) {
  uint16_t d = 0;
  r.view.Word(3ull + i, &d);
  *dx = static_cast<int8_t>(d >> 8);
  *dy = static_cast<int8_t>(d & 0xFF);
}

uint32_t Pack(int32_t x, int32_t y) { return KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y)); }

// A view of point entry j of the record, for the map data's entry readers.
KWI_BlockView EntryView(const RT_LinkRecord& rec, uint32_t j) {
  // An entry takes four words, so entry j starts 4 x j words after EntriesAt and is 8 bytes long.
  return rec.view.Slice(2ull * (rec.EntriesAt() + 4ull * j), 8);
}

// The link id (number, span) of point j, from the map data's rule.
bool LinkIdOf(const KWI_BlockView& section, const RT_LinkRecord& rec, uint32_t j, uint32_t* number,
              uint16_t* span) {
  // The rule needs entry j and the one after it, so the last point of a record has no link id.
  KWI_BlockView a = EntryView(rec, j), b = EntryView(rec, j + 1);
  uint8_t id[6];
  if (a.Empty() || b.Empty() || !KWI_UnpackLinkShapeRef(section, rec.id, j, a, b, id)) return false;
  uint16_t w[3];
  // The six bytes are three little-endian words, the high half of the number first: 34 12 78 56 02
  // 00 gives number 0x12345678 and span 2.
  for (int i = 0; i < 3; ++i) w[i] = static_cast<uint16_t>(id[2 * i] | (id[2 * i + 1] << 8));
  *number = (static_cast<uint32_t>(w[0]) << 16) | w[1];
  *span = w[2];
  return true;
}

// The near link of point j of rec for the query: foot, distance, segment, direction, ids, places.
bool MakeNearLink(const KWI_BlockView& parcel, const KWI_BlockView& section, const RT_LinkRecord& rec,
                  uint32_t j, const RT_PointEntry& entry, uint16_t runStart, uint16_t runEnd, uint32_t query,
                  PATH_NearLink* n) {
  // Filled as a local and copied at the end, so a failure leaves n as it was. atNode is not set
  // here; rtNearLink_ScanParcel adds it afterwards.
  PATH_NearLink l;
  if (!rtNearestPointOnShape(section, query, runStart, runEnd, &l.footPoint, &l.distance, &l.segment,
                             &l.direction))
    return false;
  if (!LinkIdOf(section, rec, j, &l.linkNumber, &l.linkSpan)) return false;
  Run s, e;
  // The projection above has already read both runs with success, so these results need no test.
  ReadRun(section, runStart, &s);
  ReadRun(section, runEnd, &e);
  l.queryPoint = query;
  l.sideA = (rec.Attr() & 0x10) ? 0 : 1;
  l.sideB = (rec.Attr() & 0x100) ? 1 : 0;
  l.block = static_cast<uint16_t>(rec.block);
  l.record = static_cast<uint16_t>(rec.index);
  l.point = static_cast<uint16_t>(j);
  l.blockFlags = rec.blockFlags;
  // Moves bits 13 and 14 of the run word to bits 5 and 6: 0x2000 becomes 0x20.
  l.regulation = static_cast<uint8_t>((s.word >> 8) & 0x60);
  l.roadClass = static_cast<uint16_t>(rec.Attr() >> 12);
  l.pointFlags = static_cast<uint8_t>(entry.flags & 7);
  l.parcel = parcel;
  l.section = section;
  l.linkRecord = rec.view;
  l.runStart = runStart;
  l.runEnd = runEnd;
  *n = l;
  return true;
}

// Point j's run and point j+1's run; false when the entries or their node data leave the data.
bool RunsOf(const KWI_BlockView& section, const RT_LinkRecord& rec, uint32_t j, RT_PointEntry* entry,
            uint16_t* runStart, uint16_t* runEnd) {
  // The run of j + 1 is needed because its start closes the last segment of run j. Callers must
  // therefore keep j + 1 below the point count.
  RT_PointEntry next;
  uint16_t a[RT_NODE_WORDS], b[RT_NODE_WORDS];
  if (!rec.Entry(j, entry) || !rec.Entry(j + 1, &next) || !rtUnpackNodeData(section, *entry, a) ||
      !rtUnpackNodeData(section, next, b))
    return false;
  *runStart = a[RT_NODE_N0];
  *runEnd = b[RT_NODE_N0];
  return true;
}

// The link section of a scanned parcel: present, with at most 16 link blocks.
bool ScannableSection(const KWI_BlockView& parcel, KWI_BlockView* section) {
  return rtLinkSection(parcel, section) && rtLinkBlockCount(*section) <= RT_MAX_SCAN_BLOCKS;
}

// Bit 16 + class of the mode admits a road class: attribute 0x3800 is class 3 and needs bit 19.
bool Accepted(uint32_t mode, const RT_LinkRecord& rec) {
  uint16_t attr = rec.Attr();
  uint32_t roadClass = attr >> 12;
  if (!((mode >> 16) & (1u << roadClass))) return false;
  // No mode bit waives this requirement.
  if (!(attr & 0x800)) return false;
  if ((rec.fixed[0] & 0x8000) && !(mode & PATH_NL_ADMIT_BIT15)) return false;
  // A set bit 0x10 turns side A off, while a set bit 0x100 turns side B on. A record with both
  // sides needs both admissions.
  bool sideA = !(attr & 0x10), sideB = (attr & 0x100) != 0;
  if (sideA && !(mode & PATH_NL_ADMIT_SIDE_A)) return false;
  if (sideB && !(mode & PATH_NL_ADMIT_SIDE_B)) return false;
  if (!sideA && !sideB && !(mode & PATH_NL_ADMIT_NO_SIDE)) return false;
  return true;
}

// True means that the segment is skipped. The first test holds whatever the mode says, so a word
// of 0xE000 is skipped even when closed segments are admitted.
bool SegmentPassed(uint32_t mode, uint16_t runWord) {
  if ((runWord & 0xC000) == 0xC000) return true;
  if ((runWord & 0x6000) == 0x6000 && !(mode & PATH_NL_ADMIT_CLOSED)) return true;
  if ((runWord & 0x800) && !(mode & PATH_NL_ADMIT_REGULATED)) return true;
  return false;
}
}  // namespace

// Area 0 is the coordinate's own sub-parcel and gets distance 0. Failure to locate it returns 0
// with a count of 0; from then on the result is 1, however few neighbours can be built.
int rtCollectAreaParcels(int32_t lon, int32_t lat, int32_t level, uint16_t* count, RT_AreaSet* set) {
  *count = 0;
  *set = RT_AreaSet();
  KWI_ParcelCode code;
  int16_t xy[2];
  if (!KWI_ToLocalXY(lon, lat, level, &code, xy)) return 0;
  uint32_t p = KWI_PackXY(xy[0], xy[1]);
  uint16_t division, column, row;
  if (!LocatePointParcel(level, code, p, &division, &column, &row)) return 0;
  set->parcel[0] = code;
  set->probe[0] = set->relative[0] = p;
  set->division[0] = division;
  set->column[0] = column;
  set->row[0] = row;
  uint16_t n = 1;
  // The division word stores both counts less one, so each byte gets 1 added back.
  Place place{level, code, xy[0], xy[1], (division & 0xFF) + 1, (division >> 8) + 1, column, row};
  int32_t w = 4096 / place.columns, h = 4096 / place.rows, x0 = column * w, y0 = row * h;
  int32_t x = place.x, y = place.y;
  EdgeTable t;
  // Measured to the last unit inside the cell, so a point on any border unit has distance 0 to
  // that edge.
  t.distance[RT_EDGE_N] = static_cast<uint16_t>(std::abs(y0 + h - 1 - y));
  t.distance[RT_EDGE_S] = static_cast<uint16_t>(std::abs(y - y0));
  t.distance[RT_EDGE_W] = static_cast<uint16_t>(std::abs(x - x0));
  t.distance[RT_EDGE_E] = static_cast<uint16_t>(std::abs(x0 + w - 1 - x));
  for (int e = RT_EDGE_N; e <= RT_EDGE_E; ++e) t.flag[e] = 1;
  int picked[2];
  if (PickNearestEdges(&t, 1, picked) != 1) {
    *count = n;
    return 1;
  }
  int edge = picked[0];
  if (!NeighbourArea(edge, place, t.distance[edge], set, n)) {
    *count = n;
    return 1;
  }
  ++n;
  // The corner beside the nearest edge, towards the nearer of the crossing edges. The choice looks
  // at the plain distances while the edge distances above keep their "- 1".
  int corner;
  uint16_t cornerDistance;
  if (edge == RT_EDGE_N || edge == RT_EDGE_S) {
    bool west = (x - x0) < (x0 + w - x);
    uint16_t across = t.distance[west ? RT_EDGE_W : RT_EDGE_E];
    corner = edge == RT_EDGE_N ? (west ? RT_CORNER_NW : RT_CORNER_NE) : (west ? RT_CORNER_SW : RT_CORNER_SE);
    cornerDistance = MATH_HypotInt(static_cast<int16_t>(across), static_cast<int16_t>(t.distance[edge]));
  } else {
    bool south = (y - y0) < (y0 + h - y);
    uint16_t across = t.distance[south ? RT_EDGE_S : RT_EDGE_N];
    corner =
        edge == RT_EDGE_W ? (south ? RT_CORNER_SW : RT_CORNER_NW) : (south ? RT_CORNER_SE : RT_CORNER_NE);
    cornerDistance = MATH_HypotInt(static_cast<int16_t>(t.distance[edge]), static_cast<int16_t>(across));
  }
  // In an undivided parcel the point (100, 2000) has W 100, S 2000, N 2095 and E 3995. W is picked
  // first, SW becomes the corner at about 2002, and the second pick takes S and SW.
  t.flag[corner] = 1;
  t.distance[corner] = cornerDistance;
  int two[2];
  if (PickNearestEdges(&t, 2, two) == 2) {
    // n advances only for a neighbour that was built, so the areas stay without gaps.
    for (int k = 0; k < 2; ++k)
      if (NeighbourArea(two[k], place, t.distance[two[k]], set, n)) ++n;
  }
  *count = n;
  return 1;
}

// Copies the areas in the order found and leaves out repeated sub-parcels, so the coordinate's own
// area stays first. Entries from count onwards keep their defaults.
int rtNearLink_CollectAreas(int32_t lon, int32_t lat, int32_t level, uint16_t* count,
                            RT_NearLinkArea entries[RT_MAX_AREAS]) {
  *count = 0;
  for (uint32_t i = 0; i < RT_MAX_AREAS; ++i) entries[i] = RT_NearLinkArea();
  RT_AreaSet set;
  uint16_t n;
  if (!rtCollectAreaParcels(lon, lat, level, &n, &set)) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (AreaIsListed(set, i)) continue;
    RT_NearLinkArea& e = entries[(*count)++];
    e.parcel = set.parcel[i];
    e.probe = set.probe[i];
    e.relative = set.relative[i];
    e.distance = set.distance[i];
  }
  return 1;
}

// The number of areas is not returned; entries past the last one filled keep their defaults.
int rtNearLink_CollectAreasShort(int32_t lon, int32_t lat, int32_t level,
                                 RT_EndLinkArea entries[RT_MAX_AREAS]) {
  for (uint32_t i = 0; i < RT_MAX_AREAS; ++i) entries[i] = RT_EndLinkArea();
  RT_AreaSet set;
  uint16_t n;
  if (!rtCollectAreaParcels(lon, lat, level, &n, &set)) return 0;
  uint16_t out = 0;
  for (uint16_t i = 0; i < n; ++i) {
    if (AreaIsListed(set, i)) continue;
    RT_EndLinkArea& e = entries[out++];
    e.parcel = set.parcel[i];
    e.probe = set.probe[i];
    // Row 2, column 3 gives 0x1023.
    if (set.division[i] != 0) e.selector = static_cast<uint16_t>(0x1000 | (set.row[i] << 4) | set.column[i]);
  }
  return 1;
}

// Steps east from the block's own parcel until the longitude word matches, then north until the
// latitude word does. column and row are written only on success.
int rtMergedBlockOffset(int32_t level, const KWI_ParcelCode& target, const KWI_ParcelCode& block,
                        uint16_t selector, uint16_t* column, uint16_t* row) {
  if ((selector & 0xC000) != 0x8000) return 0;
  // Both nibbles hold a count less one: 0x8012 is a block of 3 columns and 2 rows. The counts
  // bound the walks below, so a parcel outside the block ends with 0.
  uint32_t columns = (selector & 15u) + 1, rows = ((selector >> 4) & 15u) + 1;
  uint32_t c = 0, k = 0;
  KWI_ParcelCode at = block;
  while (at.lonWord != target.lonWord) {
    if (++c >= columns ||
        !KWI_NeighbourParcel(0, static_cast<int32_t>(c), level, block.latWord, block.lonWord, &at))
      return 0;
  }
  at = block;
  while (at.latWord != target.latWord) {
    if (++k >= rows ||
        !KWI_NeighbourParcel(static_cast<int32_t>(k), 0, level, block.latWord, block.lonWord, &at))
      return 0;
  }
  *column = static_cast<uint16_t>(c);
  *row = static_cast<uint16_t>(k);
  return 1;
}

// Mode 1 also demands a link section. The record is assigned before that test, so it is already
// filled when RT_ERR_NO_LINK_SECTION is returned.
AL_Status rtReadAreaParcel(int mode, int32_t level, const KWI_ParcelCode& parcel, uint32_t point,
                           KWI_ParcelAccessorBase* accessor, KWI_BlockView* record) {
  if (!accessor || !accessor->ReadEx(level, parcel.latWord, parcel.lonWord, KWI_XOf(point), KWI_YOf(point)) ||
      !accessor->GetDataPtr())
    return RT_ERR_AREA_READ;
  *record = KWI_BlockView(accessor->GetDataPtr(), accessor->GetDataSize());
  KWI_BlockView section;
  if (mode == 1 && !rtLinkSection(*record, &section)) return RT_ERR_NO_LINK_SECTION;
  return 0;
}

int rtNearLink_LoadArea(int32_t level, const KWI_ParcelCode& parcel, uint32_t probe, uint32_t relative,
                        uint16_t loadedCount, const RT_LoadedArea* loaded, KWI_ParcelAccessorBase* accessor,
                        KWI_BlockView* record, RT_LoadedArea* entry) {
  uint16_t c, k;
  // A merged block loaded earlier already holds this parcel's links, and reading it again would
  // scan them twice.
  for (uint16_t i = 0; i < loadedCount; ++i)
    if (rtMergedBlockOffset(level, parcel, loaded[i].parcel, loaded[i].selector, &c, &k)) return 0;
  KWI_BlockView r;
  if (rtReadAreaParcel(1, level, parcel, probe, accessor, &r) != 0) return 0;
  *record = r;
  // The code and selector come from the record, since a merged block may start at another parcel
  // than the one asked for.
  entry->parcel = rtParcelCodeOf(r);
  entry->selector = rtParcelSelectorOf(r);
  entry->point = relative;
  // The block's frame starts at its first parcel, so the point moves by whole parcels: x = 100 in
  // column 1 becomes 4196.
  if (rtMergedBlockOffset(level, parcel, entry->parcel, entry->selector, &c, &k))
    entry->point = KWI_PackXY(static_cast<int16_t>(KWI_XOf(relative) + 4096 * c),
                              static_cast<int16_t>(KWI_YOf(relative) + 4096 * k));
  return 1;
}

// Follows the run from its start through its deltas and projects the query on each segment. Both
// runs must be readable; otherwise 0 is returned and the outputs are untouched.
int rtNearestPointOnShape(const KWI_BlockView& section, uint32_t query, uint16_t runStart, uint16_t runEnd,
                          uint32_t* foot, uint16_t* distance, uint16_t* segment, uint16_t* direction) {
  Run s, e;
  if (!ReadRun(section, runStart, &s) || !ReadRun(section, runEnd, &e)) return 0;
  int32_t x = s.x, y = s.y;
  bool have = false;
  // A run of n deltas has n + 1 segments, the last one going to the start of the end run. With no
  // deltas the shape is one straight segment, so the outputs are set whenever 1 is returned.
  for (uint32_t i = 0; i <= s.deltas; ++i) {
    int32_t nx = e.x, ny = e.y;
    if (i < s.deltas) {
      int32_t dx, dy;
      Delta(s, i, &dx, &dy);
      nx = x + dx;
      ny = y + dy;
    }
    uint32_t a = Pack(x, y), b = Pack(nx, ny);
    uint16_t dir = 0;
    KWI_PointDirection(a, b, &dir);
    uint32_t f = 0;
    int32_t d = 0;
    KWI_ClosestPointOnSegment(query, a, b, dir, &f, &d);
    // Clamped rather than cut to 16 bits, as a distance of 65546 would otherwise turn into 10.
    uint16_t d16 = static_cast<uint16_t>(d < 0 ? 0 : d > 0xFFFF ? 0xFFFF : d);
    // Equal distances keep the earlier segment.
    if (!have || d16 < *distance) {
      *foot = f;
      *distance = d16;
      *segment = static_cast<uint16_t>(i);
      *direction = dir;
      have = true;
    }
    x = nx;
    y = ny;
  }
  return 1;
}

// Adds the first `segments` deltas and then a straight piece to target. For a foot on segment 2
// these are deltas 0 and 1 and the part from their end to the foot. sx and sy scale each axis
// before the hypotenuse is taken.
float rtShapeLengthTo(float sx, float sy, const KWI_BlockView& section, uint16_t run, uint32_t segments,
                      uint32_t target) {
  Run s;
  if (!ReadRun(section, run, &s)) return 0.0f;
  int32_t x = s.x, y = s.y;
  float total = 0.0f;
  uint32_t m = segments < s.deltas ? segments : s.deltas;
  for (uint32_t i = 0; i < m; ++i) {
    int32_t dx, dy;
    Delta(s, i, &dx, &dy);
    total += MATH_HypotFloat(static_cast<float>(dx) * sx, static_cast<float>(dy) * sy);
    x += dx;
    y += dy;
  }
  total += MATH_HypotFloat(static_cast<float>(KWI_XOf(target) - x) * sx,
                           static_cast<float>(KWI_YOf(target) - y) * sy);
  return total;
}

float rtShapeLength(float sx, float sy, const KWI_BlockView& section, uint16_t run, uint16_t endRun) {
  Run e;
  if (!ReadRun(section, endRun, &e)) return 0.0f;
  // 0x3FF is the largest count the ten-bit field can hold, so the whole run is measured.
  return rtShapeLengthTo(sx, sy, section, run, 0x3FF, Pack(e.x, e.y));
}

bool rtRunStartPoint(const KWI_BlockView& section, uint16_t run, uint32_t* point) {
  Run r;
  if (!ReadRun(section, run, &r)) return false;
  *point = Pack(r.x, r.y);
  return true;
}

uint32_t rtLinkLengthsAtFoot(const KWI_BlockView& parcel, uint16_t runStart, uint16_t runEnd,
                             uint16_t segment, uint32_t foot, uint32_t out[2]) {
  float scale[2];
  KWI_GetScaledPair(scale, parcel);
  KWI_BlockView section;
  rtLinkSection(parcel, &section);
  float total = rtShapeLength(scale[0], scale[1], section, runStart, runEnd);
  float head = rtShapeLengthTo(scale[0], scale[1], section, runStart, segment, foot);
  float tail;
  // Rounding can leave head slightly above total. The clamp keeps tail from going negative, which
  // could not be converted to an unsigned value.
  if (total < head) {
    head = total;
    tail = 0.0f;
  } else {
    tail = total - head;
  }
  // Each part drops its fraction by itself, so the sum can be one short: 4.7 and 5.9 give 4 and 5,
  // though the total is 10.6.
  out[0] = static_cast<uint32_t>(head);
  out[1] = static_cast<uint32_t>(tail);
  return out[1];
}

// Measures straight from the query point to its foot, not along the link, and drops the fraction.
uint32_t rtSegmentLengthMeters(const PATH_NearLink& link) {
  float scale[2];
  KWI_GetScaledPair(scale, link.parcel);
  float dx = static_cast<float>(KWI_XOf(link.queryPoint) - KWI_XOf(link.footPoint));
  float dy = static_cast<float>(KWI_YOf(link.queryPoint) - KWI_YOf(link.footPoint));
  return static_cast<uint32_t>(MATH_HypotFloat(dx * scale[0], dy * scale[1]));
}

int rtFindRegulationWord(const KWI_BlockView& section, const RT_LinkRecord& record, uint32_t k, uint32_t m,
                         uint16_t* out) {
  // k itself counts as the first of the m entries: k = 5 and m = 3 look at 5, 4 and 3. The test
  // against k stops the index from going below 0, and an unreadable entry ends the search.
  for (uint32_t back = 0; back < m && back <= k; ++back) {
    RT_PointEntry e;
    uint16_t node[RT_NODE_WORDS];
    if (!record.Entry(k - back, &e)) return 0;
    if (!(e.mask & 0x40)) continue;
    if (!rtUnpackNodeData(section, e, node)) return 0;
    *out = node[RT_NODE_O6];
    return 1;
  }
  return 0;
}

bool rtDataIdTable(const KWI_BlockView& parcel, KWI_BlockView* table) {
  KWI_BlockView found;
  uint32_t mark;
  // The mark is checked because the sub-record alone does not prove that it is this table.
  if (!KWI_GetSubRecord(3, parcel, &found) || !found.Dword(0, &mark) || mark != KWI_DATA_ID_MARK) return false;
  *table = found;
  return true;
}

bool rtInDataIdTable(const KWI_BlockView& parcel, uint32_t number, uint16_t span) {
  KWI_BlockView table;
  return rtDataIdTable(parcel, &table) && KWI_SearchTable(number, span, table) == 1;
}

int rtParcelDivision(int32_t level, const KWI_ParcelCode& parcel, uint16_t* division) {
  Division d;
  if (!DivisionOf(level, parcel, &d)) return 0;
  *division = d.word;
  return 1;
}

// Both ranges include their last id: 100 with span 2 meets 102 but not 103. The sums use 64 bits
// so that a number near the top of the range cannot wrap.
int rtIdRangesOverlap(uint32_t firstA, uint16_t spanA, uint32_t firstB, uint16_t spanB) {
  uint64_t a = firstA, b = firstB;
  return a <= b + spanB && b <= a + spanA ? 1 : 0;
}

int rtIsAtShapeEnd(uint32_t foot, uint32_t a, uint32_t b) { return foot == a || foot == b ? 1 : 0; }

// At b the direction is turned by half the 16-bit range and wraps: 0x2000 becomes 0xA000. A foot
// strictly between the ends gives 0, which is also a possible direction, so test with
// rtIsAtShapeEnd first.
uint16_t rtSegmentDirectionAt(uint32_t foot, uint32_t a, uint32_t b, uint16_t direction) {
  if (foot == a) return direction;
  if (foot == b) return static_cast<uint16_t>(direction - 0x8000);
  return 0;
}

// count and list are not cleared here, so the caller sets them up and may gather several parcels
// in one list.
AL_Status rtNearLink_ScanParcel(uint32_t mode, uint32_t query, const KWI_BlockView& parcel, uint16_t* count,
                                PATH_NearLink* list) {
  KWI_BlockView section;
  if (!ScannableSection(parcel, &section)) return RT_ERR_NOT_SCANNED;
  rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
    if (!Accepted(mode, rec)) return true;
    for (uint32_t j = 0; j + 1 < rec.PointCount(); ++j) {
      RT_PointEntry entry;
      uint16_t runStart, runEnd;
      // An unreadable entry ends this record only; the scan goes on with the next one.
      if (!RunsOf(section, rec, j, &entry, &runStart, &runEnd)) break;
      if (rtRefKind(entry.ref) == RT_POINT_INVALID) continue;
      Run s;
      if (!ReadRun(section, runStart, &s) || SegmentPassed(mode, s.word)) continue;
      PATH_NearLink n;
      if (!MakeNearLink(parcel, section, rec, j, entry, runStart, runEnd, query, &n)) continue;
      Run e;
      ReadRun(section, runEnd, &e);
      // Compared as packed points, so the foot must match an end of the run exactly.
      n.atNode = static_cast<uint8_t>(rtIsAtShapeEnd(n.footPoint, Pack(s.x, s.y), Pack(e.x, e.y)));
      // A link of the data id table is not taken unless the mode admits it; it is left out before
      // the insertion so that it never takes a slot it would not fill.
      if (!(mode & PATH_NL_ADMIT_TABLE) && rtInDataIdTable(parcel, n.linkNumber, n.linkSpan)) continue;
      PATH_NearLinkInsert(mode, list, count, n);
    }
    return true;
  });
  return 0;
}

// out is reset before anything can fail. The mode filters of the parcel scan are not applied, so
// the key's links are found whatever their class or regulation.
AL_Status rtNearLink_ScanRoad(uint8_t firstOnly, uint32_t keyNumber, uint16_t keySpan, uint32_t query,
                              PATH_NearLink* out, const KWI_BlockView& parcel) {
  *out = PATH_NearLink();
  KWI_BlockView section;
  if (!ScannableSection(parcel, &section)) return RT_ERR_NOT_SCANNED;
  bool hit = false;
  rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
    // The record's whole id range is tested first, which spares the projection for records that
    // cannot hold the key. The id of each point is tested again below.
    if (!rec.HasIds() || !rtIdRangesOverlap(rec.FirstId(), rec.id[3], keyNumber, keySpan)) return true;
    for (uint32_t j = 0; j + 1 < rec.PointCount(); ++j) {
      RT_PointEntry entry;
      uint16_t runStart, runEnd;
      if (!RunsOf(section, rec, j, &entry, &runStart, &runEnd)) break;
      if (rtRefKind(entry.ref) == RT_POINT_INVALID) continue;
      PATH_NearLink n;
      if (!MakeNearLink(parcel, section, rec, j, entry, runStart, runEnd, query, &n)) continue;
      if (!rtIdRangesOverlap(n.linkNumber, n.linkSpan, keyNumber, keySpan)) continue;
      // An equal distance keeps the link found earlier.
      if (!hit || n.distance < out->distance) *out = n;
      hit = true;
      // Zero ends the scan at the first hit; any other value goes on to find the nearest.
      if (firstOnly == 0) return false;
    }
    return true;
  });
  return hit ? 0 : RT_ERR_NO_ROAD;
}

/*
 * Finds the closest admitted shape-run start in one parcel, then gathers the links around that
 * node and turns one into a near link. rtNearNodeLink drives the second half: rtNodeSides_Collect
 * follows ring references from entry to entry, rtNodeSides_Pick chooses a side and
 * rtNodeSides_MakeNearLink converts it. Whenever the ring leaves a parcel, the point is mirrored
 * into the neighbour and the record comes from the shared RT_AreaList, which reads it on first
 * need. The list must be initialised before use and must outlive the results, since these hold
 * views into its records.
 */
#include "routeplan/rt_node_links.h"

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "platform/math_fixed.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_near_link.h"

namespace {
// The run word and start point (as stored) of point j's shape run.
bool RunOfPoint(const KWI_BlockView& section, const RT_LinkRecord& rec, int32_t j, uint16_t* runAt,
                uint16_t* word, uint32_t* start) {
  // A negative j is a normal input: callers pass the point before the node without checking that
  // one exists, and the refusal here covers it.
  RT_PointEntry e;
  uint16_t node[RT_NODE_WORDS];
  if (j < 0 || !rec.Entry(static_cast<uint32_t>(j), &e) || !rtUnpackNodeData(section, e, node)) return false;
  // The stored run offset counts 16-bit words from the section start, so it is doubled to bytes.
  // The run opens with its flag word, then x and y.
  KWI_BlockView run = section.From(2ull * node[RT_NODE_N0]);
  uint16_t w, x, y;
  if (!run.Word(0, &w) || !run.Word(1, &x) || !run.Word(2, &y)) return false;
  if (runAt) *runAt = node[RT_NODE_N0];
  if (word) *word = w;
  if (start) *start = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 16);
  return true;
}

bool SideRecord(const RT_LinkSide& s, RT_LinkRecord* rec) {
  rec->block = s.block;
  rec->index = s.record;
  return rtUnpackRecordAt(s.linkRecord, s.blockFlags, rec);
}

// The node point of a side: the start of the node entry's run.
bool NodePoint(const RT_LinkSide& s, uint32_t* point) {
  RT_LinkRecord rec;
  return SideRecord(s, &rec) && RunOfPoint(s.section, rec, s.point, nullptr, nullptr, point);
}

// Block, record and point numbers repeat from parcel to parcel, so the section's address is
// compared too. The ring is therefore seen to close only if a parcel met again yields the same
// record view, which is what the list's stored entries provide.
bool SameEntry(const RT_LinkSide& a, const RT_LinkSide& b) {
  return a.section.Base() == b.section.Base() && a.block == b.block && a.record == b.record &&
         a.point == b.point;
}

const RT_AreaEntry* EntryOfRecord(const RT_AreaList& list, const KWI_BlockView& record) {
  for (uint16_t i = 0; i < list.count; ++i)
    if (list.entries[i].record.Base() == record.Base()) return &list.entries[i];
  return nullptr;
}

// Both bounds are inclusive, so a point on an edge shared by two sub-parcels is inside both and
// the list order decides between them.
bool Inside(uint32_t p, uint32_t lower, uint32_t upper) {
  return KWI_XOf(p) >= KWI_XOf(lower) && KWI_XOf(p) <= KWI_XOf(upper) && KWI_YOf(p) >= KWI_YOf(lower) &&
         KWI_YOf(p) <= KWI_YOf(upper);
}

// The area of the list that holds point p of parcel C: a merged block that contains C, or C's own
// (sub-)parcel whose bounds hold p.
const RT_AreaEntry* AreaOfPoint(const RT_AreaList& list, const KWI_ParcelCode& parcel, uint32_t p) {
  for (uint16_t i = 0; i < list.count; ++i) {
    const RT_AreaEntry& e = list.entries[i];
    uint16_t c, k;
    // Tested before the parcel codes are compared, because a merged block can cover the wanted
    // parcel while carrying another code.
    if (rtMergedBlockOffset(list.level, parcel, e.parcel, e.selector, &c, &k)) return &e;
    uint32_t lower, upper;
    rtSubParcelBounds(e.division, e.selector, &lower, &upper);
    if (e.parcel == parcel && Inside(p, lower, upper)) return &e;
  }
  return nullptr;
}

// The % operator keeps the sign of its left operand, so the second step brings negatives into
// range: -1 gives 4095.
int32_t Mod4096(int32_t v) { return ((v % 4096) + 4096) % 4096; }
}  // namespace

// Defined here, where KWI_ParcelAccessor is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
RT_AreaList::RT_AreaList() = default;
RT_AreaList::~RT_AreaList() = default;

// Drops the accessors the list owns, so record views obtained from them must no longer be used
// after this call.
void rtInitAreaList(RT_AreaList* list, uint16_t level) {
  for (auto& a : list->own) a.reset();
  for (auto& e : list->entries) e = RT_AreaEntry();
  list->level = level;
  list->count = 0;
}

namespace {
bool FillEntry(int32_t level, const KWI_BlockView& record, RT_AreaEntry* out) {
  RT_AreaEntry e;
  e.parcel = rtParcelCodeOf(record);
  e.selector = rtParcelSelectorOf(record);
  e.record = record;
  if (!rtParcelDivision(level, e.parcel, &e.division)) return false;
  *out = e;
  return true;
}
}  // namespace

// Takes a slot without looking for duplicates, so adding a parcel twice uses up two of the four.
// The matching own slot stays empty: the caller has to keep the record alive as long as the list
// is used.
int rtAddAreaParcel(RT_AreaList* list, const KWI_BlockView& record) {
  if (list->count >= RT_MAX_AREA_LIST || record.Empty()) return 0;
  RT_AreaEntry e;
  if (!FillEntry(list->level, record, &e)) return 0;
  list->entries[list->count++] = e;
  return 1;
}

int rtLocateAreaParcel(int mode, int32_t level, const KWI_ParcelCode& parcel, uint32_t point,
                       KWI_ParcelAccessorBase* accessor, RT_AreaEntry* out) {
  KWI_BlockView record;
  if (rtReadAreaParcel(mode, level, parcel, point, accessor, &record) != 0) return 0;
  return FillEntry(level, record, out) ? 1 : 0;
}

void rtSideStep(uint32_t side, int32_t* columnStep, int32_t* rowStep) {
  // Codes run clockwise from 0, one row up; even codes are edges and odd codes corners. Code 2 is
  // one column right, code 5 one column left and one row down.
  static const int8_t kColumn[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  static const int8_t kRow[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  *columnStep = kColumn[side & 7];
  *rowStep = kRow[side & 7];
}

int rtStepParcelPoint(int32_t level, uint32_t side, const KWI_ParcelCode& parcel, uint32_t point,
                      KWI_ParcelCode* outParcel, uint32_t* outPoint) {
  int32_t dc, dr;
  rtSideStep(side, &dc, &dr);
  // The point is pushed one unit over the edge to find the parcel, then pulled back to lie on the
  // shared edge as the neighbour sees it. Side 2 from (4096, 100) gives x 4097, one column right,
  // and the point (0, 100); side 6 from (0, 100) gives x -1, one column left, and (4096, 100). On
  // an inner sub-parcel edge such as x 2048, parcel and point stay the same.
  int32_t x = KWI_XOf(point) + dc, y = KWI_YOf(point) + dr;
  // Negative values need their own case because integer division truncates towards zero: -1 / 4096
  // is 0, which would name the same parcel.
  int32_t rows = y < 0 ? -1 : y / 4096, columns = x < 0 ? -1 : x / 4096;
  if (!KWI_NeighbourParcel(rows, columns, level, parcel.latWord, parcel.lonWord, outParcel)) return 0;
  *outPoint = KWI_PackXY(static_cast<int16_t>(Mod4096(x) - dc), static_cast<int16_t>(Mod4096(y) - dr));
  return 1;
}

void rtSubParcelBounds(uint16_t division, uint16_t selector, uint32_t* lower, uint32_t* upper) {
  // The top two selector bits choose the layout. For 0x8000 the low nibbles hold columns - 1 and
  // rows - 1 of a merged block, so 0x8001 reaches from (0, 0) to (8192, 4096).
  if ((selector & 0xC000) == 0x8000) {
    *lower = KWI_PackXY(0, 0);
    *upper = KWI_PackXY(static_cast<int16_t>(((selector & 15) + 1) * 4096),
                        static_cast<int16_t>((((selector >> 4) & 15) + 1) * 4096));
    return;
  }
  // For 0x4000 the nibbles are the cell's column and row. Division 0x0103 gives cells 1024 wide
  // and 2048 high, so selector 0x4012 covers x 2048 to 3072 and y 2048 to 4096.
  if ((selector & 0xC000) == 0x4000) {
    int32_t w = 4096 / ((division & 0xFF) + 1), h = 4096 / ((division >> 8) + 1);
    int32_t x = (selector & 15) * w, y = ((selector >> 4) & 15) * h;
    *lower = KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y));
    *upper = KWI_PackXY(static_cast<int16_t>(x + w), static_cast<int16_t>(y + h));
    return;
  }
  *lower = KWI_PackXY(0, 0);
  *upper = KWI_PackXY(4096, 4096);
}

// Tells which lateral edge the point touches after a crossing over side. With bounds (0, 0) to
// (2048, 4096), a point (2048, 0) reached over side 0 gives 2. The upper bound is tested first; a
// corner code or a point away from both edges gives 0.
int rtEdgeSide(uint32_t side, uint32_t p, uint32_t lower, uint32_t upper, uint32_t* out) {
  if (side == 0 || side == 4) {
    if (KWI_XOf(p) == KWI_XOf(upper))
      *out = 2;
    else if (KWI_XOf(p) == KWI_XOf(lower))
      *out = 6;
    else
      return 0;
    return 1;
  }
  if (side == 2 || side == 6) {
    if (KWI_YOf(p) == KWI_YOf(upper))
      *out = 0;
    else if (KWI_YOf(p) == KWI_YOf(lower))
      *out = 4;
    else
      return 0;
    return 1;
  }
  return 0;
}

int rtFindAreaForStep(RT_AreaList* list, uint32_t side, const KWI_ParcelCode& parcel, uint32_t point,
                      KWI_BlockView* record) {
  int32_t dc, dr;
  rtSideStep(side, &dc, &dr);
  // Looks one unit beyond the edge, where the areas on either side of it no longer overlap. A
  // point on a lateral edge as well stays ambiguous, which rtNodeSides_Collect settles with its
  // retry.
  uint32_t into =
      KWI_PackXY(static_cast<int16_t>(KWI_XOf(point) + dc), static_cast<int16_t>(KWI_YOf(point) + dr));
  if (const RT_AreaEntry* e = AreaOfPoint(*list, parcel, into)) {
    *record = e->record;
    return 1;
  }
  if (list->count >= RT_MAX_AREA_LIST) return 0;
  auto accessor = std::make_unique<KWI_ParcelAccessor>();
  RT_AreaEntry e;
  // The slot is filled only after the read succeeds, so a failure leaves the list as it was.
  if (!rtLocateAreaParcel(1, list->level, parcel, into, accessor.get(), &e)) return 0;
  // The accessor shares its index with the entry, so it has to be stored before count is raised.
  list->own[list->count] = std::move(accessor);
  list->entries[list->count++] = e;
  *record = e.record;
  return 1;
}

int rtStepAcrossArea(RT_AreaList* list, uint32_t side, const KWI_BlockView& record, uint32_t point,
                     KWI_BlockView* out) {
  // Moves to the sub-parcel beside the one that was tried. Entering rows 0 to 2048 over side 2 at
  // (0, 2048), the point is on the upper edge, so the step goes over side 0 and looks up (0,
  // 2049), which only the upper cell holds. A record that is not in the list gives 0.
  const RT_AreaEntry* e = EntryOfRecord(*list, record);
  if (!e) return 0;
  uint32_t lower, upper, edge;
  rtSubParcelBounds(e->division, e->selector, &lower, &upper);
  if (!rtEdgeSide(side, point, lower, upper, &edge)) return 0;
  KWI_ParcelCode next;
  uint32_t at;
  if (!rtStepParcelPoint(list->level, edge, e->parcel, point, &next, &at)) return 0;
  return rtFindAreaForStep(list, edge, next, at, out);
}

AL_Status rtNearLink_ScanNodes(uint32_t mode, uint32_t query, const KWI_BlockView& parcel,
                               RT_NodeResult* out) {
  KWI_BlockView section;
  if (!rtLinkSection(parcel, &section)) return RT_ERR_NOT_SCANNED;
  uint32_t blocks = rtLinkBlockCount(section);
  if (blocks > RT_MAX_SCAN_BLOCKS) return RT_ERR_NOT_SCANNED;
  if (blocks == 0) return RT_ERR_NO_NODE;
  bool found = false;
  rtForEachLinkRecord(section, [&](const RT_LinkRecord& rec) {
    uint16_t attr = rec.Attr();
    int32_t group = KWI_RoadClassToGroup(attr >> 12);
    // The upper half of mode is a mask of road class groups, one bit for each group 0 to 15.
    if (group < 0 || group > 15 || !((mode >> 16) & (1u << group))) return true;
    if (!(attr & 0x800)) return true;
    // Bit 0x10 is inverted: sideA holds when it is clear. A record with both sides needs mode bits
    // 1 and 2 together, and one with neither needs bit 4.
    bool sideA = !(attr & 0x10), sideB = (attr & 0x100) != 0;
    if (sideA && !(mode & 1)) return true;
    if (sideB && !(mode & 2)) return true;
    if (!sideA && !sideB && !(mode & 4)) return true;
    for (uint32_t j = 0; j < rec.PointCount(); ++j) {
      RT_PointEntry e;
      uint32_t start;
      if (!rec.Entry(j, &e) || rtRefKind(e.ref) == RT_POINT_INVALID) continue;
      if (!RunOfPoint(section, rec, static_cast<int32_t>(j), nullptr, nullptr, &start)) continue;
      uint16_t d = MATH_HypotInt(static_cast<int16_t>(KWI_XOf(query) - KWI_XOf(start)),
                                 static_cast<int16_t>(KWI_YOf(query) - KWI_YOf(start)));
      // The best distance so far is kept in out, which is read only once found is set, so its
      // contents on entry do not matter. Equal distances keep the earlier point.
      if (found && d >= out->distance) continue;
      RT_NodeResult r;
      r.query = query;
      r.node = start;
      r.sideA = sideA ? 1 : 0;
      r.sideB = sideB ? 1 : 0;
      r.distance = d;
      r.block = static_cast<uint16_t>(rec.block);
      r.record = static_cast<uint16_t>(rec.index);
      r.point = static_cast<uint16_t>(j);
      r.blockFlags = rec.blockFlags;
      r.roadClass = static_cast<uint8_t>(attr >> 12);
      r.parcel = parcel;
      *out = r;
      found = true;
    }
    return true;
  });
  return found ? 0 : RT_ERR_NO_NODE;
}

AL_Status rtNodeSides_AtPoint(const KWI_BlockView& parcel, uint16_t block, uint16_t record, uint16_t point,
                              uint16_t* count, RT_LinkSide sides[2]) {
  *count = 0;
  KWI_BlockView section;
  if (!rtLinkSection(parcel, &section)) return RT_ERR_NOT_SCANNED;
  RT_LinkRecord rec;
  RT_PointEntry e;
  if (rtFindLinkRecord(section, block, record, &rec) != 0 || !rec.Entry(point, &e)) return RT_ERR_RING;
  RT_LinkSide s;
  s.blockFlags = rec.blockFlags;
  s.block = block;
  s.record = record;
  s.point = point;
  uint32_t pos = rtRefPosition(e.ref);
  s.ringBlock = static_cast<uint16_t>(rtPosBlock(pos));
  s.ringRecord = static_cast<uint16_t>(rtPosRecord(pos));
  s.ringPoint = static_cast<uint16_t>(rtPosPoint(pos));
  s.ringSide = static_cast<uint16_t>(rtRefSide(e.ref));
  s.ringBoundary = rtRefBoundary(e.ref) ? 1 : 0;
  s.parcel = parcel;
  s.section = section;
  s.linkRecord = rec.view;
  // Both sides share the entry's ring reference and differ only in direction. The two points stay
  // in record order: at point 3, forward spans 3 to 4 and backward 2 to 3.
  RT_LinkSide forward = s, backward = s;
  forward.direction = 0;
  forward.first = point;
  forward.second = point + 1;
  backward.direction = 1;
  backward.first = point - 1;
  backward.second = point;
  switch (rtRefKind(e.ref)) {
    case RT_POINT_FIRST:
      sides[(*count)++] = forward;
      break;
    case RT_POINT_LAST:
      sides[(*count)++] = backward;
      break;
    case RT_POINT_INNER:
      sides[(*count)++] = forward;
      sides[(*count)++] = backward;
      break;
    default:
      return RT_ERR_RING;
  }
  return 0;
}

AL_Status rtNodeSides_Collect(RT_AreaList* list, uint16_t level, const KWI_BlockView& parcel, uint16_t block,
                              uint16_t record, uint16_t point, uint16_t* count,
                              RT_LinkSide sides[RT_MAX_SIDES]) {
  *count = 0;
  KWI_BlockView current = parcel;
  KWI_ParcelCode code = rtParcelCodeOf(parcel);
  bool pending = false, retried = false;
  uint32_t expected = 0, crossingSide = 0;
  // Each ring step is at most one retry and one crossing: the walk is bounded by the side cap.
  for (uint32_t step = 0; step < 4 * RT_MAX_SIDES; ++step) {
    RT_LinkSide found[2];
    uint16_t n = 0;
    AL_Status s = rtNodeSides_AtPoint(current, block, record, point, &n, found);
    if (s != 0) return s;
    // Back at the first entry, the ring is complete. This comes before the sides are stored, so
    // the first links are not added twice.
    if (*count > 0 && SameEntry(found[0], sides[0])) return 0;
    uint32_t node;
    if (!NodePoint(found[0], &node)) return RT_ERR_RING;
    // After a crossing, the entry must lie on the mirrored point; otherwise the reference was
    // looked up in the wrong sub-parcel's record.
    if (pending && node != expected) {
      // Not the mirrored point: the node lies on a sub-parcel edge of the neighbour; try once across.
      if (retried) return 0;
      retried = true;
      KWI_BlockView across;
      if (!rtStepAcrossArea(list, crossingSide, current, expected, &across)) return RT_ERR_RING;
      current = across;
      code = rtParcelCodeOf(current);
      // Repeats the lookup with the same block, record and point in the other record, with pending
      // still set so that the result is checked as well. A second mismatch ends the walk with the
      // links gathered so far.
      continue;
    }
    pending = false;
    retried = false;
    // The found sides already carry their own parcel views, so current can move on to the
    // neighbour before they are stored.
    if (found[0].ringBoundary) {
      KWI_ParcelCode next;
      KWI_BlockView neighbour;
      if (!rtStepParcelPoint(level, found[0].ringSide, code, node, &next, &expected) ||
          !rtFindAreaForStep(list, found[0].ringSide, next, expected, &neighbour))
        return RT_ERR_RING;
      crossingSide = found[0].ringSide;
      current = neighbour;
      code = next;
      pending = true;
    }
    for (uint16_t i = 0; i < n && *count < RT_MAX_SIDES; ++i) sides[(*count)++] = found[i];
    block = found[0].ringBlock;
    record = found[0].ringRecord;
    point = found[0].ringPoint;
    // Record index 0xFFF ends the ring; so does an entry that names no other entry (point 0x1FF),
    // the lone entry of a road end, which would otherwise be followed into nothing.
    if (record == 0xFFF || point == RT_NO_POINT || *count >= RT_MAX_SIDES) return 0;
  }
  return 0;
}

int rtNodeSides_Class(const RT_LinkSide& side) {
  RT_LinkRecord rec;
  uint16_t word = 0;
  // The flags are read from the run between the link's two points, which belongs to the lower one.
  // They are relative to record order, so the direction swaps classes 1 and 2. An unreadable run
  // counts as class 0.
  if (!SideRecord(side, &rec) || !RunOfPoint(side.section, rec, side.first, nullptr, &word, nullptr))
    return 0;
  switch (word & 0x6000) {
    case 0x2000:
      return side.direction == 0 ? 2 : 1;
    case 0x4000:
      return side.direction == 1 ? 2 : 1;
    case 0x6000:
      return 3;
    default:
      return 0;
  }
}

int rtNodeSides_Pick(uint16_t count, const RT_LinkSide* sides, RT_LinkSide* out) {
  if (count == 0) return 0;
  auto sideB = [&](uint16_t i) {
    RT_LinkRecord rec;
    return SideRecord(sides[i], &rec) && (rec.Attr() & 0x100) != 0;
  };
  bool onlyB = false;
  // One side with attribute bit 0x100 is enough to keep all sides without it out of the counts
  // below.
  for (uint16_t i = 0; i < count; ++i) onlyB = onlyB || sideB(i);
  uint32_t c1 = 0, c2 = 0;
  uint16_t i1 = count - 1, i2 = count - 1;
  for (uint16_t i = 0; i < count; ++i) {
    if (onlyB && !sideB(i)) continue;
    int c = rtNodeSides_Class(sides[i]);
    if (c == 1 && c1++ == 0) i1 = i;
    if (c == 2 && c2++ == 0) i2 = i;
  }
  // The rarer class wins: one side of class 1 against two of class 2 picks the class 1 side. At
  // one each, class 2 wins; at equal higher counts, the earlier side. Classes 0 and 3 are not
  // counted, and if nothing was counted side 0 is taken.
  uint16_t pick;
  if (c1 > 0 && c2 == 0)
    pick = i1;
  else if (c1 == 0 && c2 > 0)
    pick = i2;
  else if (c1 == 0 && c2 == 0)
    pick = 0;
  else if (c2 > c1)
    pick = i1;
  else if (c1 > c2)
    pick = i2;
  else if (c1 == 1)
    pick = i2;
  else
    pick = i1 < i2 ? i1 : i2;
  *out = sides[pick];
  return 1;
}

int rtNodeSides_MakeNearLink(const RT_NodeResult& node, const RT_LinkSide& side, PATH_NearLink* out) {
  RT_LinkRecord rec;
  if (!SideRecord(side, &rec)) return 0;
  uint32_t at;
  if (!NodePoint(side, &at)) return 0;
  int32_t first = side.direction == 0 ? side.point : side.point - 1;
  // The link needs both of its points, so a backward side at point 0 or a forward side at the last
  // point is refused.
  if (first < 0 || static_cast<uint32_t>(first) + 1 >= rec.PointCount()) return 0;
  uint16_t runStart, runEnd, word;
  if (!RunOfPoint(side.section, rec, first, &runStart, &word, nullptr) ||
      !RunOfPoint(side.section, rec, first + 1, &runEnd, nullptr, nullptr))
    return 0;
  // An entry is four words, hence 8 bytes, and EntriesAt is a word offset.
  KWI_BlockView a = rec.view.Slice(2ull * (rec.EntriesAt() + 4ull * static_cast<uint32_t>(first)), 8);
  KWI_BlockView b = rec.view.Slice(2ull * (rec.EntriesAt() + 4ull * static_cast<uint32_t>(first + 1)), 8);
  uint8_t id[6];
  if (a.Empty() || b.Empty() ||
      !KWI_UnpackLinkShapeRef(side.section, rec.id, static_cast<uint32_t>(first), a, b, id))
    return 0;
  RT_PointEntry e;
  // The result needs no check, as RunOfPoint has already read this entry.
  rec.Entry(static_cast<uint32_t>(first), &e);
  PATH_NearLink n;
  n.queryPoint = n.footPoint = at;
  uint16_t w[3];
  // The id bytes are little-endian words, the first being the high half of the link number: 01 02
  // 03 04 gives 0x02010403.
  for (int i = 0; i < 3; ++i) w[i] = static_cast<uint16_t>(id[2 * i] | (id[2 * i + 1] << 8));
  n.linkNumber = (static_cast<uint32_t>(w[0]) << 16) | w[1];
  n.linkSpan = w[2];
  n.sideA = (rec.Attr() & 0x10) ? 0 : 1;
  n.sideB = (rec.Attr() & 0x100) ? 1 : 0;
  n.direction = 0;
  n.distance = node.distance;
  n.block = side.block;
  n.record = side.record;
  n.point = static_cast<uint16_t>(first);
  // The node is at the run's start for a forward side and at its end for a backward one, where the
  // low ten bits of the run word give the segment.
  n.segment = side.direction == 0 ? 0 : static_cast<uint16_t>(word & 0x3FF);
  n.blockFlags = side.blockFlags;
  // Moves the bits tested by rtNodeSides_Class down a byte: 0x4000 becomes 0x40.
  n.regulation = static_cast<uint8_t>((word >> 8) & 0x60);
  n.roadClass = static_cast<uint16_t>(rec.Attr() >> 12);
  n.pointFlags = static_cast<uint8_t>(e.flags & 7);
  n.parcel = side.parcel;
  n.section = side.section;
  n.linkRecord = side.linkRecord;
  n.runStart = runStart;
  n.runEnd = runEnd;
  *out = n;
  return 1;
}

// The picked side may lie in another parcel than the node, so out can refer to a record that the
// list owns.
AL_Status rtNearNodeLink(RT_AreaList* list, uint16_t level, const RT_NodeResult& node, PATH_NearLink* out) {
  RT_LinkSide sides[RT_MAX_SIDES];
  uint16_t count = 0;
  AL_Status s =
      rtNodeSides_Collect(list, level, node.parcel, node.block, node.record, node.point, &count, sides);
  if (s != 0) return s;
  RT_LinkSide picked;
  if (!rtNodeSides_Pick(count, sides, &picked)) return RT_ERR_RING;
  return rtNodeSides_MakeNearLink(node, picked, out) ? 0 : RT_ERR_NOT_CONVERTED;
}

/*
 * Compares and measures route-link records, and tracks how far a consumer has read the ring of
 * guide-info entries. The comparisons build on each other: link identity, then the start point,
 * then the travel direction, and for partial links also the place in the route. Geometry starts
 * from packed parcel points, which are converted to longitude and latitude before an angle or a
 * distance is taken. The link functions keep nothing between calls, while the view works on shared
 * engine state and work memory, so a change made through one view shows in the others.
 */
#include "guidance/gud_link.h"

#include "guidance/gud_engine_state.h"
#include "guidance/gud_position.h"
#include "guidance/gud_work_memory.h"
#include "platform/log.h"
#include "platform/math_fixed.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

namespace {
const WCHAR kViewSource[] = u"GUD_GuideInfoView";

// Leaves out the start point and the direction, so two records of one link that begin at different
// points still agree here; the callers add those tests.
bool SameIdentity(const RT_LinkItem& a, const RT_LinkItem& b) {
  return a.head.linkId == b.head.linkId && a.head.parcel.latWord == b.head.parcel.latWord &&
         a.head.parcel.lonWord == b.head.parcel.lonWord && a.head.selector == b.head.selector &&
         a.block == b.block && a.record == b.record;
}
}  // namespace

uint32_t GUD_LinkLength(const RT_LinkItem& r) {
  const int32_t metres = rtDecodeLinkLength(r.lengthCode);
  return metres < 0 ? 0 : static_cast<uint32_t>(metres);
}

// Ignores the travel direction: the same link driven either way counts as the same.
bool GUD_LinkIsSame(const RT_LinkItem& a, const RT_LinkItem& b) {
  return SameIdentity(a, b) && a.startPoint == b.startPoint;
}

bool GUD_LinkIsSameDir(const RT_LinkItem& a, const RT_LinkItem& b) {
  return GUD_LinkIsSame(a, b) && a.head.direction == b.head.direction;
}

bool GUD_LinkMatchesPosition(const PATH_PointRecord& position, const RT_LinkItem& r) {
  const PATH_PositionLink link = PATH_GetPositionLink(position);
  // This test and the next together compare the low 32 bits of the link id, one half at a time.
  if (static_cast<uint16_t>(r.head.linkId >> 16) != static_cast<uint16_t>(link.linkId >> 16)) return false;
  if (static_cast<uint16_t>(r.head.linkId) != static_cast<uint16_t>(link.linkId)) return false;
  if (r.head.parcel.latWord != link.parcel.latWord || r.head.parcel.lonWord != link.parcel.lonWord) return false;
  if (r.head.selector != link.selector || r.block != link.block || r.record != link.record) return false;
  // Other values of B carry no direction and skip the test.
  if (link.direction == 0 && r.head.direction != 0) return false;
  if (link.direction == 1 && r.head.direction != 1) return false;
  return r.startPoint == PATH_PositionStoredStart(link);
}

bool GUD_LinkHoldsVehicle(const PATH_PointRecord& position, const GUD_LinkRecord& r) {
  if (!GUD_LinkMatchesPosition(position, r.item)) return false;
  if (r.partialFlag == 0) return true;
  const GUD_PartialLinkEntry* whole = nullptr;
  if (!GUD_FindPartialLink(r, &whole)) return false;
  // Whole length minus remaining distance is the distance driven on the link. With a whole link of
  // 500 m and a record covering 200 m, 350 m remaining means 150 m driven and the record holds the
  // vehicle; 250 m remaining means 250 m driven and it does not. The subtraction is done in 64
  // bits so that a remaining distance above the whole length goes negative instead of wrapping.
  const uint32_t wholeLength = GUD_LinkLength(whole->link.item);
  const uint32_t remaining = GUD_PositionView(position).RemainingDistance();
  // The vehicle must be on the part of the link the record covers (the part before the route point).
  return static_cast<int64_t>(wholeLength) - remaining <= static_cast<int64_t>(GUD_LinkLength(r.item));
}

uint32_t GUD_LinkEndSegment(const RT_LinkItem& r, bool first, uint32_t points[2], uint16_t* pointWord) {
  struct Case {
    GUD_ShapeEnd a, b, word;   // the segment and the point whose word goes with it
    bool replaceB;             // when A equals B: B (else A) moves to the far end
    GUD_ShapeEnd far;
  };
  // {direction 0 first, 0 last, 1 first, 1 last}
  static constexpr Case kCases[4] = {
      {GUD_P0, GUD_P1, GUD_P1, true, GUD_P3},
      {GUD_P2, GUD_P3, GUD_P2, false, GUD_P0},
      {GUD_P3, GUD_P2, GUD_P2, true, GUD_P0},
      {GUD_P1, GUD_P0, GUD_P1, false, GUD_P3},
  };
  if (r.head.direction > 1) return GUD_ERR_BAD_DIRECTION;
  // Direction 1 with first false selects entry 3: travel against stored order ends at P0, so the
  // segment runs from P1 to P0.
  const Case& c = kCases[r.head.direction * 2 + (first ? 0 : 1)];
  points[0] = GUD_PointXY(r, c.a);
  points[1] = GUD_PointXY(r, c.b);
  *pointWord = GUD_PointWord(r, c.word);
  // Two equal points have no direction, so the inner point is replaced by the link's opposite end,
  // which keeps the segment in travel order. Both ends can still coincide, as on a closed loop;
  // GUD_SegmentDirection then reports a zero segment.
  if (points[0] == points[1]) {
    points[c.replaceB ? 1 : 0] = GUD_PointXY(r, c.far);
    *pointWord = GUD_PointWord(r, c.far);
  }
  return 0;
}

uint32_t GUD_SegmentDirection(const uint32_t points[2], const KWI_ParcelCode& parcel, uint16_t* angle) {
  if (points[0] == points[1]) return GUD_ERR_ZERO_SEGMENT;
  int32_t lon[2] = {}, lat[2] = {};
  for (int i = 0; i < 2; ++i) {
    KWI_ParcelToLonLat(parcel.latWord, parcel.lonWord, points[i], GUD_ROUTE_LEVEL, &lon[i], &lat[i]);
  }
  // Only the low 16 bits of each difference are kept, so the two points must lie within -32768 to
  // 32767 coordinate units of each other on both axes.
  const int16_t dx = static_cast<int16_t>(static_cast<uint32_t>(lon[1] - lon[0]));
  const int16_t dy = static_cast<int16_t>(static_cast<uint32_t>(lat[1] - lat[0]));
  *angle = static_cast<uint16_t>(MATH_Atan2Fixed(dx, dy));
  return 0;
}

// Kind 1 builds the window on b alone, kind 2 on a alone, and kind 3 takes a fixed half circle.
// With flag 1 and b = 16384, kind 1 gives low 49152 and high 16384, a window running through zero;
// with another flag both limits equal b.
void GUD_AngleWindow(uint16_t a, uint16_t b, uint32_t kind, uint32_t flag, uint16_t* low, uint16_t* high) {
  // The opposite direction of an angle, as a 16-bit value.
  auto opposite = [](uint16_t v) {
    return static_cast<uint16_t>(static_cast<int16_t>(v) >= 0 ? v - 32768 : v + 32767);
  };
  switch (kind) {
    case 1:
      *low = flag == 1 ? opposite(b) : b;
      *high = b;
      break;
    case 2:
      *low = a;
      *high = flag == 1 ? opposite(a) : a;
      break;
    case 3:
      *low = flag == 1 ? 32767 : 0;
      *high = flag == 1 ? 0 : 32767;
      break;
    // Other kinds leave low and high untouched, so the caller must have set them beforehand.
    default:
      break;
  }
}

// Gives a pointer into the shared table, not a copy; on false the caller's pointer is unchanged.
bool GUD_FindPartialLink(const GUD_LinkRecord& r, const GUD_PartialLinkEntry** entry) {
  const GUD_PartialLinkTable* table = GUD_WorkMemory::PartialLinks();
  if (table == nullptr) return false;
  // The stored count is capped at the table's capacity so the loop cannot read past the entries.
  const uint32_t count = table->count < GUD_PARTIAL_LINK_ENTRIES ? table->count : GUD_PARTIAL_LINK_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    const GUD_PartialLinkEntry& e = table->entries[i];
    // The route index tells apart two passes over the same link in the same direction.
    if (GUD_LinkIsSameDir(r.item, e.link.item) && e.link.routeLinkIndex == r.routeLinkIndex) {
      *entry = &e;
      return true;
    }
  }
  return false;
}

// The direction is not compared, so a record matches the route point whichever way the link is
// travelled.
bool GUD_LinkMatchesRoutePoint(const RT_LinkItem& r, const PDM_RoutePointInfo& point) {
  const uint32_t linkId = PATH_LinkRefFirst(point.linkRef);
  const KWI_ParcelCode parcel = {PATH_Le32(point.parcelCode), PATH_Le32(point.parcelCode + 4)};
  // The route point's link position: block, record index and point index of its link.
  const uint32_t block = point.packedHigh, record = point.packedMid, node = point.packedLow;
  return r.head.linkId == linkId && r.head.parcel == parcel && r.head.selector == point.value &&
         r.block == block && r.record == record && r.startPoint == node;
}

// The index is checked before the table is read; one beyond the table gives false.
bool GUD_BranchFlag100(const GUD_BranchTable& table, uint32_t i) {
  return i < GUD_BRANCH_MAX && (table.kindWord[i] & 0x100) != 0;
}

// Bits 13-14 hold a side relative to stored order, and travel against that order swaps classes 1
// and 2. Code 0x2000 gives 1 for direction 0 and 2 for direction 1; values 0 and 3 do not depend
// on direction.
uint16_t GUD_SideClass(uint16_t code, uint32_t direction) {
  switch ((code >> 13) & 3) {
    case 0:
      return 0;
    case 1:
      return direction == 0 ? 1 : 2;
    case 2:
      return direction != 0 ? 1 : 2;
    default:
      return 3;
  }
}

void GUD_MakeLinkRef(const RT_LinkItem& r, uint32_t startFlag, GUD_LinkRef* out) {
  // The start in travel direction is the stored start for direction 0.
  const bool storedStart = (startFlag != 0) == (r.head.direction == 0);
  // The same choice picks the point entry and the shape point, so the attributes and the
  // coordinate describe one end. For startFlag 0 and direction 1, the travel end is the stored
  // start, P0.
  const RT_PointEntry& entry = storedStart ? r.head.start : r.head.end;
  out->endPoint = GUD_PointXY(r, storedStart ? GUD_P0 : GUD_P3);
  out->parcel = r.head.parcel;
  out->linkId = r.head.linkId;
  out->endAttr = GUD_EntryAttrWord(entry);
  out->nodeO4 = r.head.nodeO4;
  out->linkKind = GUD_LinkKindOf(r);
  out->lastWord = static_cast<uint16_t>(r.shapeRef >> 16);
  out->flag = static_cast<uint8_t>((r.linkAttr >> 8) & 1);
  out->endFlag = static_cast<uint8_t>((GUD_EntryFlagWord(entry) >> 13) & 1);
}

bool GUD_ShapeEndCoordinate(const RT_LinkItem& r, GUD_ShapeEnd end, GEO_Pair* out) {
  return KWI_ParcelToLonLat(r.head.parcel.latWord, r.head.parcel.lonWord, GUD_PointXY(r, end), GUD_ROUTE_LEVEL,
                            &out->longitude, &out->latitude) == 1;
}

bool GUD_DistanceToShapeEnd(const RT_LinkItem& r, GUD_ShapeEnd end, const GEO_Pair& from, uint32_t* metres) {
  GEO_Pair point;
  if (!GUD_ShapeEndCoordinate(r, end, &point)) return false;
  // Success is 0 here, whereas the parcel conversion reports it as 1.
  return GEO_DistanceAndBearing(from, point, metres, nullptr) == 0;
}

// A service that is not available counts as no match.
bool GUD_IsCurrentRoute(uint32_t routeId) {
  PDM_If* pdm = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
  if (pdm == nullptr) return false;
  uint32_t word = 0;
  pdm->GetCurrentRouteWord(&word);
  return word == routeId;
}

// Only the area address is fetched once; entries, header and window are looked up again on each
// call.
GUD_GuideInfoView::GUD_GuideInfoView() : area_(GUD_WorkMemory::Get(GUD_AREA_GUIDE_INFO).address) {}

uint8_t GUD_GuideInfoView::GetFlag() const { return GUD_State().guideInfoFlag; }
void GUD_GuideInfoView::SetFlag(uint8_t flag) { GUD_State().guideInfoFlag = flag; }

GUD_GuideInfoEntry* GUD_GuideInfoView::GetEntry(uint32_t i) const { return GUD_WorkMemory::GuideInfoEntry(i); }
void GUD_GuideInfoView::CopyHeader(GUD_GuideInfoHeader* out) const { *out = GUD_State().guideInfoHeader; }
GUD_GuideInfoHeader* GUD_GuideInfoView::HeaderAddress() const { return &GUD_State().guideInfoHeader; }
GUD_ConsumerWindow* GUD_GuideInfoView::ConsumerAddress() const { return &GUD_State().consumerWindow; }
GUD_CrossingItem* GUD_GuideInfoView::GetItemEntry(uint32_t i) const { return GUD_WorkMemory::CrossingItem(i); }
GUD_ArrowItem* GUD_GuideInfoView::GetArrowEntry(uint32_t i) const { return GUD_WorkMemory::ArrowItem(i); }

uint16_t GUD_GuideInfoView::ConsumedEntries() const {
  const GUD_EngineState& state = GUD_State();
  // Adding the ring size before the modulo handles an index that has wrapped: header first 14 and
  // consumer first 2 give (2 - 14 + 16) % 16 = 4 entries taken.
  const uint16_t k = static_cast<uint16_t>(
      (state.consumerWindow.firstIndex - state.guideInfoHeader.firstIndex + GUD_GUIDE_INFO_ENTRIES) %
      GUD_GUIDE_INFO_ENTRIES);
  if (k > state.guideInfoHeader.entryCount) {
    LOG_ReportError(kViewSource, __LINE__, GUD_ERR_CONSUMER_AHEAD, k);
    return state.guideInfoHeader.entryCount;
  }
  return k;
}

// Drops the taken entries from the header. With 6 entries from index 14 and the consumer at 2, 2
// entries from index 2 remain, and the next count of taken entries is 0. The subtraction cannot
// wrap because k never exceeds the entry count.
void GUD_GuideInfoView::SyncWithConsumer() {
  GUD_EngineState& state = GUD_State();
  const uint16_t k = ConsumedEntries();
  if (k == 0) return;
  state.guideInfoHeader.entryCount = static_cast<uint16_t>(state.guideInfoHeader.entryCount - k);
  state.guideInfoHeader.firstIndex = state.consumerWindow.firstIndex;
}

// Takes only the count and the word from the input; the consumer's first index stays as it is.
void GUD_GuideInfoView::SetConsumerWindow(const GUD_ConsumerWindow& input) {
  GUD_EngineState& state = GUD_State();
  const uint16_t k = ConsumedEntries();
  // The signed result exposes an input count smaller than the entries already taken: 5 with 2
  // taken stores 3, while 1 with 2 taken gives -1 and keeps the old count. The word is replaced in
  // both cases.
  const int16_t v = static_cast<int16_t>(input.count - k);
  if (v >= 0) state.consumerWindow.count = static_cast<uint16_t>(v);
  state.consumerWindow.word = input.word;
}

/*
 * Fills the position part of a guide item from the guide-info entry set as source. MakePoint
 * converts the entry's parcel position, then derives the approach heading by walking the route
 * ring backwards to a point about 100 m before the guide point and taking the bearing from there.
 * Link and entry data come from GUD_WorkMemory, and without a source MakePoint does nothing.
 */
#include "guidance/gud_item_point.h"

#include <cstdlib>
#include <cstring>

#include "guidance/gud_item_maker.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "platform/math_fixed.h"
#include "routeplan/rt_link_utils.h"

namespace {

constexpr uint32_t kRingMask = GUD_ROUTE_RING_RECORDS - 1;
// One more than GUD_APPROACH_METRES, so the distance handed to PointOnLink is at most 100 and the
// remainder there does not go negative.
constexpr uint32_t kBeforeLimit = 101;  // the backward sum stops once it reaches this
constexpr uint16_t kHighwayBit = 0x100;
constexpr uint16_t kAttributeBit = 0x08;

int16_t ClampS16(int64_t v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

const GUD_LinkRecord* Ring(uint32_t index) { return GUD_WorkMemory::RouteRingRecord(index & kRingMask); }

struct ShapeXY {
  int16_t x, y;
};
ShapeXY Entry(const RT_LinkItem& item, uint32_t e) {
  return {static_cast<int16_t>(item.shape[3 * e + 1]), static_cast<int16_t>(item.shape[3 * e + 2])};
}

}  // namespace

int32_t GUD_GP_PointItem::MakePoint(GUD_GP_PointRecord* out) {
  if (source_ == nullptr) return 0;
  std::memset(out, 0, sizeof(*out));
  const GUD_GuideInfoEntry& e = *source_;
  KWI_ParcelToLonLat(e.parcel.latWord, e.parcel.lonWord, e.position, GUD_ROUTE_LEVEL, &out->longitude, &out->latitude);
  uint16_t heading = 0;
  ApproachHeading(e.sequence, &heading);
  out->heading = heading;
  source_->incomingAngle = static_cast<int16_t>(heading);
  out->highway = static_cast<uint32_t>(IsHighwayPoint(e.sequence, e.guidePointKind));
  out->attributeBit = LinkAttributeBit(e.sequence);
  if (const GUD_LinkRecord* link = Ring(e.ringIndex)) out->roadClass = static_cast<uint16_t>(GUD_RoadClass(*link));
  out->nextRingIndex = (static_cast<uint32_t>(e.ringIndex) + 1) & kRingMask;
  return 1;
}

void GUD_GP_PointItem::ApproachHeading(uint32_t guideNumber, uint16_t* heading) {
  const GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(guideNumber);
  if (entry == nullptr) return;
  *heading = static_cast<uint16_t>(entry->incomingAngle);
  const uint32_t ringIndex = entry->ringIndex;
  const GUD_LinkRecord* link = Ring(ringIndex);
  if (link == nullptr) return;
  // The walk does not go back past ring record 0, so when that link is shorter than 100 m the
  // entry's own angle stays.
  if ((ringIndex & kRingMask) == 0 && GUD_LinkLength(link->item) < GUD_APPROACH_METRES) return;
  uint32_t firstIndex = 0;
  // Numbers divisible by 16 look up no previous entry and keep ring index 0 as the limit;
  // otherwise the walk may go back to the link just after the previous guide point.
  if ((guideNumber & 0xF) != 0) {
    const GUD_GuideInfoEntry* previous = GUD_WorkMemory::GuideInfoEntry(guideNumber - 1);
    if (previous != nullptr) firstIndex = (static_cast<uint32_t>(previous->ringIndex) + 1) & kRingMask;
  }
  GEO_Pair before;
  if (PointBefore(ringIndex, firstIndex, &before) != 1) return;
  GEO_Pair at;
  if (KWI_ParcelToLonLat(entry->parcel.latWord, entry->parcel.lonWord, entry->position, GUD_ROUTE_LEVEL, &at.longitude,
                         &at.latitude) == 0)
    return;
  uint32_t metres = 0;
  uint16_t bearing = 0;
  if (GEO_DistanceAndBearingExact(before, at, &metres, &bearing) == 0 && metres != 0) *heading = bearing;
}

// Adds link lengths backwards until the 100 m point falls inside a link. With lengths 40, 30 and
// 50 the sums are 40 and 70; 70 + 50 passes the limit, so the point is sought 30 m into the third
// link.
int32_t GUD_GP_PointItem::PointBefore(uint32_t ringIndex, uint32_t firstIndex, GEO_Pair* position) {
  uint32_t i = ringIndex & kRingMask;
  firstIndex &= kRingMask;
  uint32_t sum = 0;
  const GUD_LinkRecord* link = nullptr;
  bool found = false;
  int16_t x = 0, y = 0;
  // At most one lap of the ring, however the indexes lie.
  for (uint32_t steps = 0; steps < GUD_ROUTE_RING_RECORDS; ++steps) {
    link = Ring(i);
    if (link == nullptr) return 0;
    const uint32_t length = GUD_LinkLength(link->item);
    if (sum + length >= kBeforeLimit) {
      found = PointOnLink(*link, sum, &x, &y) == 1;
      break;
    }
    sum += length;
    if (i == 0 || i == firstIndex) break;
    i = (i - 1) & kRingMask;
  }
  // When the walk hit its limit, or the four shape entries are shorter than the link's stated
  // length, the far end of the last link visited is used: entry 0 for direction 0, entry 3
  // otherwise.
  if (!found) {
    const ShapeXY start = Entry(link->item, link->item.head.direction == 0 ? 0 : 3);
    x = start.x;
    y = start.y;
  }
  return KWI_ParcelToLonLat(link->item.head.parcel.latWord, link->item.head.parcel.lonWord, KWI_PackXY(x, y),
                            GUD_ROUTE_LEVEL, &position->longitude, &position->latitude) != 0
             ? 1
             : 0;
}

int32_t GUD_GP_PointItem::PointOnLink(const GUD_LinkRecord& link, uint32_t distanceAfter, int16_t* x, int16_t* y) {
  if (distanceAfter > GUD_APPROACH_METRES) return 0;
  int32_t remaining = static_cast<int32_t>(GUD_APPROACH_METRES - distanceAfter);
  double scale[2];
  rtGetParcelScale(scale);
  if (scale[0] <= 0.0 || scale[1] <= 0.0) return 0;
  const RT_LinkItem& item = link.item;
  const bool forward = item.head.direction != 0;  // direction 1 walks entry 0 towards entry 3
  const ShapeXY e0 = Entry(item, 0), e2 = Entry(item, 2);
  // If entries 0 and 2 coincide, only the first segment from the guide point's end is walked.
  const uint32_t segments = (e0.x == e2.x && e0.y == e2.y) ? 1 : 3;
  for (uint32_t s = 0; s < segments; ++s) {
    const ShapeXY a = Entry(item, forward ? s : 3 - s);
    const ShapeXY b = Entry(item, forward ? s + 1 : 2 - s);
    const int32_t dxUnits = b.x - a.x, dyUnits = b.y - a.y;
    // Lengths use absolute metre differences per axis, which keeps the angle within one quadrant;
    // the signs come back when the offset is added to a.
    const int32_t dx = static_cast<int32_t>(std::abs(dxUnits) * scale[0]);
    const int32_t dy = static_cast<int32_t>(std::abs(dyUnits) * scale[1]);
    const int32_t length = static_cast<int32_t>(rtApproxDistance(dx, dy));
    if (length >= remaining) {
      const uint16_t angle = static_cast<uint16_t>(MATH_Atan2Fixed(ClampS16(dx), ClampS16(dy)));
      // The fixed-point cosine and sine have 32767 for 1. For dx 300, dy 400 and 100 m remaining
      // this gives about 60 and 80 m, which are then turned back into parcel units.
      const int32_t mx = static_cast<int32_t>(MATH_CosFixed(angle)) * remaining / 32767;
      const int32_t my = static_cast<int32_t>(MATH_SinFixed(angle)) * remaining / 32767;
      const int32_t ux = static_cast<int32_t>(mx / scale[0]);
      const int32_t uy = static_cast<int32_t>(my / scale[1]);
      *x = ClampS16(a.x + (dxUnits < 0 ? -ux : ux));
      *y = ClampS16(a.y + (dyUnits < 0 ? -uy : uy));
      return 1;
    }
    remaining -= length;
  }
  return 0;
}

int32_t GUD_GP_PointItem::IsHighwayPoint(uint32_t guideNumber, uint16_t flagWord) {
  // The flag alone suffices; without it both the guide link and the next one must carry the
  // highway bit, so a point where only one of them has it does not count.
  if ((flagWord & kHighwayBit) != 0) return 1;
  const GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(guideNumber);
  if (entry == nullptr) return 0;
  const GUD_LinkRecord* link = Ring(entry->ringIndex);
  const GUD_LinkRecord* next = Ring(static_cast<uint32_t>(entry->ringIndex) + 1);
  if (link == nullptr || next == nullptr) return 0;
  return (link->item.linkAttr & kHighwayBit) != 0 && (next->item.linkAttr & kHighwayBit) != 0 ? 1 : 0;
}

uint16_t GUD_GP_PointItem::LinkAttributeBit(uint32_t guideNumber) {
  const GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(guideNumber);
  if (entry == nullptr) return 0;
  const GUD_LinkRecord* link = Ring(entry->ringIndex);
  if (link == nullptr) return 0;
  const RT_PointEntry& end = link->item.head.direction != 0 ? link->item.head.end : link->item.head.start;
  return (GUD_EntryAttrWord(end) & kAttributeBit) != 0 ? 1 : 0;
}

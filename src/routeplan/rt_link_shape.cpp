/*
 * Joins the stored entries of the current route to map link records to answer shape and position
 * questions. One query settles on a starting link (route start, vehicle position or the caller's
 * own item), reads its parcel and returns its item and points. Another takes such an item, asks
 * the map for the links at its end node and keeps a candidate that a stored entry covers. Both put
 * the points into travel order before returning. The other queries give plain route facts or pick
 * the segment nearest to a point.
 */
#include "routeplan/rt_link_shape.h"

#include <climits>
#include <cstdint>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_position.h"
#include "routeplan/pdm_route_reader.h"

namespace {
constexpr const char16_t* kSource = u"rtGetLinkShapeForSrch";
constexpr AL_Status kNotFound = 0xF0070001u;  // no route link, or the link query found nothing
// A next-link query looks across at most this many section boundaries.
constexpr int kNextLinkRounds = 6;
constexpr uint16_t kExcludedLinkKind = 10;
constexpr uint16_t kRoadClassLimit = 7;
constexpr uint32_t kNearDestinationMetres = 100;

// The six id bytes are three little-endian words: id high, id low, span. An entry whose id cannot
// be read comes back all ones, which EntryHolds refuses, so callers need no separate error path.
RT_RouteLinkEntry EntryAt(PDM_RouteReader& route, uint16_t i) {
  RT_RouteLinkEntry e;
  uint8_t id[6];
  if (!route.GetLinkId(i, id)) return e;
  e.idHigh = PATH_Le16(id);
  e.idLow = PATH_Le16(id + 2);
  e.span = PATH_Le16(id + 4);
  e.direction = route.IsLinkFlagSet(i) ? 1 : 0;
  return e;
}

// The upper end is added in 64 bits so that an id near the top of the range cannot wrap. With id
// 0x00010005 and span 2, links 0x00010005 to 0x00010007 match, provided the direction agrees too.
bool EntryHolds(const RT_RouteLinkEntry& e, const RT_LinkItem& candidate) {
  if (e.IsNone()) return false;
  uint64_t id = candidate.head.linkId;
  return e.Id() <= id && id <= static_cast<uint64_t>(e.Id()) + e.span && candidate.head.direction == e.direction;
}

// The vehicle's matched link, when the position store is there to ask.
bool VehiclePosition(PATH_PointRecord* position) {
  LOC_PositionIf* store = LOC_PositionInstanceViaTable();
  if (store == nullptr) return false;
  store->CopyCurrentPosition(position, 1);
  return true;
}
}  // namespace

// Entry b is tested first, so a candidate covered by both entries counts as progress to the next
// one. An answer of 1 means the walk is still among the links that entry a spans.
int rtShapeQuery_Step(const RT_RouteLinkPair& pair, const RT_LinkItem& candidate) {
  if (candidate.ringClosed == 1) return 0;
  if (EntryHolds(pair.b, candidate)) return 2;
  if (EntryHolds(pair.a, candidate)) return 1;
  return 0;
}

int rtNextRouteLinkWithShape(const RT_RouteLinkPair& pair, const RT_LinkItem& item,
                             RT_LinkItem candidates[RT_NEXT_LINKS_MAX], RT_ShapePoint* shapeBuffer,
                             uint32_t shapeCapacity, RT_LinkItem* out, RT_ShapeOutput* outShape) {
  RT_ShapeOutput descriptors[RT_NEXT_LINKS_MAX];
  uint16_t count = 0;
  if (rtGetNextLinkAndShape(item.head, rtItemStartPoint(item), rtItemEndPoint(item), candidates, descriptors, shapeBuffer,
                            shapeCapacity, &count) != 0)
    return 0;
  int answer = 0;
  // The loop does not stop at a match: a later matching candidate replaces an earlier one in both
  // outputs. With no match, out and outShape keep their old contents.
  for (uint16_t n = 0; n < count; ++n) {
    int r = rtShapeQuery_Step(pair, candidates[n]);
    if (r == 0) continue;
    *out = candidates[n];
    answer = r;
    if (shapeCapacity != 0 && outShape != nullptr) *outShape = descriptors[n];
  }
  return answer;
}

void rtReverseShapePoints(RT_ShapeOutput* shape) {
  if (shape == nullptr || shape->points == nullptr) return;
  // j is one past the back element, so a count of 0 or 1 swaps nothing and nothing underflows.
  // With 5 points, 0 and 4 are swapped, then 1 and 3, and the middle one stays.
  for (uint32_t i = 0, j = shape->count; i + 1 < j; ++i, --j) {
    RT_ShapePoint t = shape->points[i];
    shape->points[i] = shape->points[j - 1];
    shape->points[j - 1] = t;
  }
}

AL_Status rtGetLinkShapeForSrch2(const rtNextShapeRequest& request, rtShapeResult* result) {
  // The candidate area must fit in front of the shape points, and hold link items where it lies.
  if (request.buffer == nullptr || request.capacity < RT_CANDIDATE_AREA_BYTES ||
      reinterpret_cast<uintptr_t>(request.buffer) % alignof(RT_LinkItem) != 0)
    return kNotFound;
  auto* candidates = static_cast<RT_LinkItem*>(request.buffer);
  // A capacity of exactly 1664 leaves 0 bytes for points: the shape pointer is then null and only
  // the link item is looked up. A capacity of 2000 leaves 336 bytes.
  uint32_t shapeCapacity = request.capacity - RT_CANDIDATE_AREA_BYTES;
  RT_ShapePoint* shapes =
      shapeCapacity != 0 ? reinterpret_cast<RT_ShapePoint*>(static_cast<uint8_t*>(request.buffer) + RT_CANDIDATE_AREA_BYTES)
                         : nullptr;

  PDM_RouteAccessor route;
  if (!route.Attach(-1) || request.routeLink >= route.GetLinkCount()) return kNotFound;
  auto index = static_cast<uint16_t>(request.routeLink);
  RT_LinkItem from = request.item;
  RT_LinkItem found;
  RT_ShapeOutput shape;
  uint32_t foundIndex = 0;
  // Each round queries the map once against entries index and index + 1. The sixth round returns
  // before the index moves, so the walk makes at most five advances.
  for (int round = 1;; ++round) {
    RT_RouteLinkPair pair;
    pair.a = EntryAt(route, index);
    const bool last = route.IsLastLink(index) != 0;
    // For the last link, b stays all ones and cannot match, but a can still match further links
    // within its own span.
    if (!last) pair.b = EntryAt(route, static_cast<uint16_t>(index + 1));
    int r = rtNextRouteLinkWithShape(pair, from, candidates, shapes, shapeCapacity, &found, &shape);
    if (r != 0) {
      foundIndex = r == 1 ? index : index + 1u;
      break;
    }
    if (last) return RT_ERR_LAST_ROUTE_LINK;
    // A section may begin on the link the previous one ended on, travelled the other way (a via point
    // inside a link): the walk then starts again from that entry.
    if (!route.IsSectionEnd(static_cast<uint16_t>(index + 1)) || round == kNextLinkRounds) return kNotFound;
    ++index;
    // Only the direction changes; link and points stay those of the request. The next query then
    // leaves the same link in the travel direction of the entry now at index.
    from.head.direction = route.IsLinkFlagSet(index) ? 1 : 0;
  }
  // The result is written only from here on, so a failed query leaves the caller's previous one
  // intact.
  result->routeLink = foundIndex;
  result->item = found;
  result->shape = shape;
  if (found.head.direction != 0) rtReverseShapePoints(&result->shape);
  return 0;
}

// Each of the three sources below fills the same set of values: target parcel, link id, position
// key, direction and route index. The common tail then reads the parcel and looks the link up. The
// route index is stored before that lookup, so the result is meaningful only when 0 is returned.
AL_Status rtGetLinkShapeForSrch(const rtShapeRequest& request, rtShapeResult* result) {
  PDM_RouteAccessor route;
  if (!route.Attach(-1)) return kNotFound;
  const uint16_t links = route.GetLinkCount();
  RT_ConnectTarget target;
  uint32_t linkId = 0, key = 0;
  uint8_t direction = 0;
  if (request.startFlag == 1) {
    PDM_RoutePointInfo point;
    if (route.GetRoutePoint(0, &point) != 0) return kNotFound;
    target.parcel.latWord = PATH_Le32(point.parcelCode);
    target.parcel.lonWord = PATH_Le32(point.parcelCode + 4);
    target.point = point.position;
    target.selector = point.value;
    linkId = PATH_LinkRefFirst(point.linkRef);
    key = rtMakePosition(point.packedHigh, point.packedMid, point.packedLow);
    direction = route.IsLinkFlagSet(0) ? 1 : 0;
    result->routeLink = 0;
  } else {
    PATH_PointRecord position;
    PATH_PositionLink vehicle;
    if (VehiclePosition(&position)) vehicle = PATH_GetPositionLink(position);
    uint16_t at = 0;
    // The vehicle's link counts only if it is found on the route at or after the requested entry.
    // Otherwise the request's own item is used.
    if (vehicle.linkId != PATH_POSITION_NO_LINK && request.routeLink < links &&
        route.FindLinkByRefFrom(static_cast<uint16_t>(request.routeLink), vehicle.linkId, &at)) {
      direction = vehicle.direction != 0 ? 1 : 0;
      key = rtMakePosition(vehicle.block, vehicle.record, PATH_PositionStoredStart(vehicle));
      int16_t xy[2];
      // A failed conversion ends the query; it does not fall back to the request's item.
      if (!KWI_ToLocalXY(position.position.GetLongitude(), position.position.GetLatitude(), 0, &target.parcel, xy))
        return kNotFound;
      target.point = KWI_PackXY(xy[0], xy[1]);
      target.selector = vehicle.selector;
      linkId = vehicle.linkId;
      result->routeLink = at;
    } else {
      if (request.item.head.linkId == PATH_POSITION_NO_LINK) return kNotFound;
      const RT_LinkItem& own = request.item;
      target.parcel = own.head.parcel;
      target.point = rtItemStartPoint(own);
      target.selector = own.head.selector;
      linkId = own.head.linkId;
      direction = own.head.direction;
      // Block, record and point are packed into one 25-bit key: block 2, record 5, point 3 give
      // 0x400A03.
      key = rtMakePosition(own.block, own.record, own.startPoint);
      result->routeLink = request.routeLink;
    }
  }
  // Everything needed from the route has been copied by now, so it is released before the parcel
  // is read.
  route.Detach();

  // The parcel view points into the block this accessor holds, so the accessor must live until the
  // link queries are done.
  KWI_ParcelAccessor accessor(254);
  KWI_BlockView parcel;
  AL_Status s = rtGetConnectLink(&accessor, target, &parcel, kSource);
  if (s != 0) return s;
  // High word first: link 0x00012345 becomes 0x0001, 0x2345.
  const uint16_t id[2] = {static_cast<uint16_t>(linkId >> 16), static_cast<uint16_t>(linkId)};
  RT_ShapeRequest shape{&result->shape, request.buffer, request.capacity};
  // The first lookup uses the id together with the position key; if it finds nothing, the second
  // tries the id alone.
  if (rtQueryRouteLinkInfoEx(id, key, parcel, direction, &result->item, shape) != 0 &&
      rtQueryRouteLinkInfo(id, parcel, direction, &result->item, shape) != 0)
    return kNotFound;
  if (direction != 0 && request.capacity != 0) rtReverseShapePoints(&result->shape);
  return 0;
}

bool rtShapeQuery_Collect(uint32_t point, uint32_t count, const RT_ShapePoint* points, uint32_t* index) {
  if (count < 2 || points == nullptr) return false;
  int32_t best = INT32_MAX;
  uint32_t bestIndex = 1;
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t a = KWI_PackXY(points[i - 1].x, points[i - 1].y), b = KWI_PackXY(points[i].x, points[i].y);
    uint16_t heading = 0;
    KWI_PointDirection(a, b, &heading);
    uint32_t foot = 0;
    int32_t distance = INT32_MAX;
    KWI_ClosestPointOnSegment(point, a, b, heading, &foot, &distance);
    // The strict comparison keeps the earliest of equal segments: distances 40, 12, 12 for
    // segments 1 to 3 give index 2. If no distance is below INT32_MAX, index 1 is the answer.
    if (distance < best) {
      best = distance;
      bestIndex = i;
    }
  }
  *index = bestIndex;
  return true;
}

// Failure is not reported, so a caller that must notice it has to preset the arrays. a[0] is not
// written even on success.
void rtGetRouteLinkForSrch(uint16_t section, uint32_t a[2], uint32_t b[2]) {
  if (a == nullptr || b == nullptr) return;
  PDM_RouteAccessor route;
  if (!route.Attach(-1) || section >= route.GetSectionCount()) return;
  uint32_t metres = 0;
  if (route.GetSectionDistance(section, &metres) != 0) return;
  b[0] = metres;
  a[1] = metres;
  b[1] = section;
}

bool rtShapeQuery_InitPoint(const PATH_PointRecord& position) { return PATH_PositionHighwayFlag(position) != 0; }

bool rtGetRouteShapeSegment(const PATH_PointRecord& position) {
  PATH_PositionLink link = PATH_GetPositionLink(position);
  // The tests on the position come first, so an unsuitable link is turned down without attaching
  // the route.
  if (link.linkKind == kExcludedLinkKind || link.roadClass >= kRoadClassLimit || PATH_PositionLinkByte12(position) == 1 ||
      PATH_PositionLinksPresent(position) != 1)
    return false;
  PDM_RouteAccessor route;
  if (!route.Attach(-1)) return false;
  uint16_t points = route.GetPointCount();
  GeoPoint destination;
  // The last route point is the destination. Testing for 0 points first keeps points - 1 from
  // wrapping to 65535.
  if (points == 0 || route.GetPointPos(1, static_cast<uint16_t>(points - 1), &destination) != 0) return false;
  uint32_t metres = 0;
  GEO_Distance(GEO_Pair{position.position.GetLongitude(), position.position.GetLatitude()},
               GEO_Pair{destination.GetLongitude(), destination.GetLatitude()}, &metres);
  // Exactly 100 m still counts as near.
  return metres > kNearDestinationMetres;
}

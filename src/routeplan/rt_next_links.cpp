/*
 * Lists the links that meet at one end of a requested link by walking round that node. Each step
 * resolves the node reference of the current link, makes one or two items from the point it leads
 * to, and continues from the last item made. The walk ends when the requested link comes up again
 * or the item array is full. Shape points of all items share one caller buffer.
 */
#include "routeplan/rt_next_links.h"

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "routeplan/rt_parcel_cross.h"

namespace {

// Point kinds of a reference word: 0 inner, 1 first, 2 last, 3 invalid.
constexpr uint32_t kKindInner = 0, kKindLast = 2;

// The reference of the node the walk stands at: the head's end entry when the node is at its end
// (entry side 0), else its start entry.
RT_LinkRef NodeRef(const RT_LinkItemHead& head, uint8_t entrySide, uint32_t startPoint, uint32_t endPoint) {
  RT_LinkRef ref;
  ref.ref = entrySide == 0 ? head.end.ref : head.start.ref;
  ref.target.point = entrySide == 0 ? endPoint : startPoint;
  ref.target.parcel = head.parcel;
  ref.target.selector = head.selector;
  return ref;
}

}  // namespace

// Direction is not compared, so the request is recognised even when the walk meets it the other
// way round.
int rtIsRequestLink(const RT_LinkItemHead& request, const RT_LinkItem& item) {
  return request.parcel == item.head.parcel && request.linkId == item.head.linkId &&
                 request.selector == item.head.selector
             ? 1
             : 0;
}

// A return of 0 does not prove that the ring closed, since a full array ends the walk too;
// ringClosed on an item tells. On an error count stays 0, though some items may be filled.
AL_Status rtGetNextLinkAndShape(const RT_LinkItemHead& request, uint32_t startPoint, uint32_t endPoint,
                                RT_LinkItem items[RT_NEXT_LINKS_MAX], RT_ShapeOutput descriptors[RT_NEXT_LINKS_MAX],
                                RT_ShapePoint* buffer, uint32_t capacity, uint16_t* count) {
  for (uint32_t n = 0; n < RT_NEXT_LINKS_MAX; ++n) rtClearLinkItem(&items[n]);
  *count = 0;
  KWI_ParcelAccessor accessor;
  KWI_BlockView held;
  // held views the record read through the accessor, so both are dropped together.
  auto release = [&]() {
    accessor.Release();
    held = KWI_BlockView();
  };
  const bool shapes = capacity != 0 && descriptors != nullptr && buffer != nullptr;
  RT_LinkItemHead current = request;
  uint32_t currentStart = startPoint, currentEnd = endPoint;
  uint8_t entrySide = request.direction;
  uint8_t ringStep = 1;
  bool closed = false;
  uint32_t i = 0;

  while (!closed && i < RT_NEXT_LINKS_MAX) {
    RT_LinkRef ref = NodeRef(current, entrySide, currentStart, currentEnd);
    const uint32_t capacityAtStep = capacity;
    uint32_t made = 0;
    for (int attempt = 1;; ++attempt) {
      if (attempt > 2) {
        release();
        return RT_ERR_NO_CROSSING;
      }
      // A rejected first attempt may have used up shape capacity, so the retry starts from the
      // value at the start of the step.
      capacity = capacityAtStep;
      made = 0;
      auto descriptor = [&](uint32_t n) -> RT_ShapeOutput* {
        if (!shapes) return nullptr;
        RT_ShapeOutput* d = &descriptors[n];
        // Each shape starts where the previous one ends, so the items must be made in order.
        d->points = n == 0 ? buffer : descriptors[n - 1].points + descriptors[n - 1].count;
        d->count = 0;
        return d;
      };
      RT_ConnectResult result;
      result.recordSlot = &held;
      uint16_t boundary = 0;
      AL_Status s = rtResolveLinkRef(&accessor, ref, &result, &boundary);
      if (s != 0) {
        release();
        if (boundary == 1 && s == RT_ERR_EMPTY_BLOCK && rtRetryCornerPoint(&ref)) continue;
        return s;
      }
      uint32_t kind = rtRefKind(result.entryWord);
      uint16_t k = result.pointIndex;
      if (kind > kKindLast) {
        release();
        return RT_ERR_BAD_POINT_KIND;
      }
      if (kind == kKindInner) {
        // Both links of an inner point come from its own entry, resolved afresh from the head.
        RT_LinkRef again = NodeRef(current, entrySide, currentStart, currentEnd);
        s = rtResolveLinkRef(&accessor, again, &result, &boundary);
        if (s != 0) {
          release();
          return s;
        }
        k = result.pointIndex;
      }
      auto make = [&](uint16_t first, uint8_t direction) -> AL_Status {
        RT_ConnectResult at = result;
        at.pointIndex = first;
        RT_LinkItem& item = items[i + made];
        rtClearLinkItem(&item);
        AL_Status code =
            rtMakeLinkItem(held, at, direction, &item, descriptor(i + made), shapes ? &capacity : nullptr);
        if (code != 0) return code;
        item.head.direction = direction;
        item.head.parcel = result.parcel;
        item.head.selector = result.selector;
        item.head.level = rtGetCurrentLevel();
        item.ringOrder = ringStep;
        // Must follow the parcel and selector assignments above, as the comparison reads both.
        if (rtIsRequestLink(request, item)) {
          item.ringClosed = 1;
          closed = true;
        }
        ++made;
        return 0;
      };
      // The link before a last point starts at k - 1, which would wrap to 65535 for k = 0.
      if (kind == kKindLast && k == 0) {
        release();
        return RT_ERR_BAD_RECORD;
      }
      // A last point gives the link that ends there, direction 1; a first or inner point gives the
      // link that starts there, direction 0.
      s = make(kind == kKindLast ? static_cast<uint16_t>(k - 1) : k, kind == kKindLast ? 1 : 0);
      if (s != 0) {
        release();
        return s;
      }
      if (boundary == 1 && !rtMatchesBoundaryPoint(current, currentStart, currentEnd, items[i])) {
        release();
        if (rtRetryCornerPoint(&ref)) {
          // The rejected item may have matched the request, so the mark is taken back before the
          // retry.
          closed = false;
          continue;
        }
      }
      if (kind == kKindInner && i + made < RT_NEXT_LINKS_MAX && k > 0) {
        s = make(static_cast<uint16_t>(k - 1), 1);
        if (s != 0) {
          release();
          return s;
        }
      }
      break;
    }
    // The items of the closing step get order 0 in place of their step number; earlier steps keep
    // 1, 2 and so on.
    if (closed)
      for (uint32_t n = 0; n < made; ++n) items[i + n].ringOrder = 0;
    const RT_LinkItem& last = items[i + made - 1];
    current = last.head;
    currentStart = rtItemStartPoint(last);
    currentEnd = rtItemEndPoint(last);
    // Direction 0 means the item starts at the node, so its start entry leads on round the same
    // node.
    entrySide = last.head.direction == 0 ? 1 : 0;
    i += made;
    ++ringStep;
  }
  *count = static_cast<uint16_t>(i);
  release();
  return 0;
}

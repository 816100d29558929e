/*
 * Prepares two things for a new search from the route being driven: marks on the links of the
 * search sections, and a sorted list of the link ids ahead. PATH_RouteLinkFlags drives the
 * marking: it turns the bound step's condition into flags, finds the vehicle's item and the next
 * guide point, tests for moving away, then walks the route for each section that applies.
 * PATH_CollectRouteAhead uses the same condition and position search but fills the step's id
 * buffer. The moving-away history is file-wide state carried from one call to the next. Both paths
 * attach the route themselves and detach it before they return.
 */
#include "routeplan/path_route_link_flags.h"

#include <cstring>

#include "platform/alg_sort.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_intl_record.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_records.h"
#include "routeplan/path_net_end_links.h"
#include "routeplan/pdm_route_reader.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kAheadLimitMode2 = 3000;
constexpr uint32_t kMovingAwayRange = 5000;

struct Remembered {
  uint32_t distance = kUnknown;
  uint32_t link = kUnknown;
};
// The latest pair is in history[0] and the one before it in history[1]. A field of kUnknown means
// there is nothing to compare with.
Remembered history[2];

struct RouteId {
  uint32_t first;
  uint16_t span;
};

RouteId ItemId(PDM_RouteReader& route, uint16_t i) {
  uint8_t id[6];
  route.GetLinkId(i, id);
  return {PATH_LinkRefFirst(id), PATH_Le16(id + 4)};
}

// Writes the layout that ItemId and CompareIds read: the number in the first 4 bytes, the span in
// the last 2.
void PutId(uint8_t* at, const RouteId& id) {
  PATH_PutLinkRefFirst(at, id.first);
  PATH_PutLe16(at + 4, id.span);
}

// Orders by number, then by span. It compares instead of subtracting because the difference of two
// 32-bit numbers may not fit the int result.
int CompareIds(const void* a, const void* b, void*) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint32_t fx = PATH_LinkRefFirst(x), fy = PATH_LinkRefFirst(y);
  if (fx != fy) return fx < fy ? -1 : 1;
  uint16_t sx = PATH_Le16(x + 4), sy = PATH_Le16(y + 4);
  return sx == sy ? 0 : sx < sy ? -1 : 1;
}

// The span is inclusive: first 100 with span 4 holds 100 to 104. The sum is made in 64 bits so
// that a range near the top of the 32-bit numbers cannot wrap round to a small end.
bool Holds(const RouteId& id, uint32_t number) {
  return number >= id.first && static_cast<uint64_t>(number) <= static_cast<uint64_t>(id.first) + id.span;
}
}  // namespace

// Copies the values out, so the condition stays the same if the step changes later.
PATH_RouteCondition PATH_RouteCondition::Of(const PATH_SearchStep& step) {
  PATH_RouteCondition c;
  c.mode = step.setting.roadMode;
  c.distanceLimit = step.setting.extraCondition;
  c.routeKind = step.planning.routeKind;
  std::memcpy(c.linkId, step.planning.linkId, 6);
  c.vehicleFlag = step.planning.vehicleFlag;
  c.stateC = step.planning.stateC;
  c.valueB = step.planning.valueB;
  c.valueD = step.planning.valueD;
  return c;
}

int32_t PATH_RerouteMarkFlags(const PATH_RouteCondition& condition, uint32_t straightDistance, uint8_t rerouteClass,
                              uint32_t* flags) {
  *flags = 0;
  switch (condition.mode) {
    case 2:
      // Exactly 3,000 m is still refused here; 3,001 m is the first distance accepted.
      if (straightDistance <= 3000) return PATH_ERR_MARK_REFUSED;
      *flags = PATH_MF_NEAR_500 | PATH_MF_LIMIT_B | PATH_MF_STOP_AT_SECTION | PATH_MF_A_AGAIN;
      return 0;
    case 0:
      if (condition.distanceLimit == 0) return PATH_ERR_MARK_REFUSED;
      *flags = PATH_MF_NEAR_500 | PATH_MF_LIMIT_B | PATH_MF_NEAR_AFTER_300;
      if (condition.routeKind == 1) *flags |= PATH_MF_ON_AFTER_B;
      return 0;
    case 1:
      // A refusal in this mode is not final: PATH_RouteLinkFlags goes on to the moving-away test,
      // which can still ask for marks.
      if (rerouteClass == PATH_INTL_REPEATED) return PATH_ERR_MARK_REFUSED;
      *flags = rerouteClass == PATH_INTL_FREQUENT ? PATH_MF_NEAR_500 | PATH_MF_LIMIT_B : PATH_MF_STOP_AT_SECTION;
      return 0;
    default:
      return PATH_ERR_MARK_REFUSED;
  }
}

// Whole percent, rounded down within the range: 150 in 100 to 300 gives 50 * 100 / 200 = 25. An
// empty range counts as fully passed, which also avoids a division by zero. The differences are
// signed 64-bit, so a range whose end lies below its start works too.
uint32_t PATH_PercentAlong(uint32_t start, uint32_t end, uint32_t position) {
  if (end == start || position == end) return 100;
  return static_cast<uint32_t>((static_cast<int64_t>(position) - start) * 100 / (static_cast<int64_t>(end) - start));
}

// Scales the value by the share before the position, or by the share after it when forward is
// false. At 25 percent a value of 400 gives 100 forward and 300 otherwise.
uint32_t PATH_PercentOf(bool forward, uint32_t start, uint32_t end, uint32_t position, uint32_t value) {
  uint32_t p = PATH_PercentAlong(start, end, position);
  // The unsigned 100 - p would wrap for a percentage above 100, so that case becomes 0.
  if (!forward) p = p > 100 ? 0 : 100 - p;
  return static_cast<uint32_t>(static_cast<uint64_t>(value) * p / 100);
}

int32_t PATH_FindRoutePosition(PDM_RouteReader& route, const PATH_RouteCondition& c, uint16_t* item,
                               uint32_t* position) {
  *item = 0;
  *position = 0;
  // These modes do not look for the vehicle's link: the route counts from item 0, position 0, as
  // long as it has a link.
  if (c.mode == 1 || c.mode == 2) return route.GetLinkCount() > 0 ? 0 : PATH_ERR_ROUTE_POSITION;
  if (c.vehicleFlag != 1) return PATH_ERR_ROUTE_POSITION;
  uint32_t number = PATH_LinkRefFirst(c.linkId);
  bool backwardBit = c.valueB != 0;
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    RouteId id = ItemId(route, i);
    // The flag must agree with valueB, so the same link driven the other way does not match.
    // Unless stateC is 1, the position is the item's length scaled by the part of its range that
    // PATH_CollectRouteIds keeps. For range 1000 to 1010, number 1004 and length 500, that is 200
    // with valueB set and 300 without.
    if (!Holds(id, number) || (route.IsLinkFlagSet(i) != 0) != backwardBit) continue;
    *item = i;
    *position = c.stateC == 1 ? c.valueD
                              : PATH_PercentOf(c.valueB != 0, id.first, id.first + id.span, number,
                                               route.GetLinkLength(i));
    return 0;
  }
  return PATH_ERR_ROUTE_POSITION;
}

// Walks the items after the vehicle's until one of kind 0 or 1 has a further value of 1 or 2. On
// failure the output keeps its defaults, so callers can test for -1 or the unknown distance
// instead of the result.
bool PATH_NextRouteGuidePoint(PDM_RouteReader& route, uint16_t item, PATH_GuidePoint* out) {
  *out = PATH_GuidePoint();
  uint16_t n = route.GetLinkCount();
  if (item >= n || route.GetLinkKind(item) < 2) return false;
  uint32_t sum = 0;
  int32_t noted = -1;
  for (uint32_t i = item + 1u; i < n; ++i) {
    uint16_t k = static_cast<uint16_t>(i);
    uint16_t kind = route.GetLinkKind(k);
    if (kind <= 1) {
      // Only the first such item is noted, and it may be the guide item itself. It reaches the
      // caller only when a guide item is found.
      if (noted < 0) noted = k;
      uint16_t further = route.GetLinkValue12(k);
      if (further == 1 || further == 2) {
        out->distance = sum;
        out->notedItem = noted;
        out->guideItem = k;
        out->linkNumber = ItemId(route, k).first;
        return true;
      }
    }
    // Added after the test, so the guide item's own length is left out, as is the vehicle's item.
    // Two items of 200 and 300 m before the guide item give a distance of 500.
    sum += route.GetLinkLength(k);
  }
  return false;
}

void PATH_ResetMovingAwayHistory() { history[0] = history[1] = Remembered(); }

// Sets the flag when the distance to the same guide link has grown sharply since one of the two
// remembered calls. It only ever adds its own bit to the flags and leaves the others alone.
void PATH_CheckMovingAway(uint32_t rerouteCount, uint32_t distance, uint32_t guideLink, uint32_t* flags) {
  // A first reroute has nothing earlier to be compared with, so it restarts the history and sets
  // no flag.
  if (rerouteCount <= 1) {
    history[0] = {distance, guideLink};
    history[1] = Remembered();
    return;
  }
  // Without a known guide point the chain of comparisons is broken, so the older pairs are dropped
  // too.
  if (distance == kUnknown || guideLink == kUnknown) {
    PATH_ResetMovingAwayHistory();
    return;
  }
  for (const Remembered& r : history) {
    if (r.link != guideLink || r.distance == kUnknown || r.distance > distance) continue;
    // Zero is skipped because the distance is the divisor below.
    if (distance == 0 || distance >= kMovingAwayRange) continue;
    // The growth is measured against the new distance. From 400 to 1,000 m it is 600 * 100 / 1000
    // = 60 and sets the flag; from 500 to 1,000 m it is exactly 50 and does not.
    if (static_cast<uint64_t>(distance - r.distance) * 100 / distance > 50) *flags |= PATH_MF_MOVING_AWAY;
  }
  // The shift must come after the loop, or the new pair would be compared with itself.
  history[1] = history[0];
  history[0] = {distance, guideLink};
}

void PATH_CollectRouteIds(PDM_RouteReader& route, const PATH_RouteCondition& c, uint16_t item, uint32_t position,
                          uint32_t limit, uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr || size < 4) return;
  // The first 4 bytes are kept for the count. A buffer of 28 bytes has room for exactly 4 ids, the
  // least accepted; below that not even the count is written.
  uint32_t room = (size - 4) / 6;
  if (room < 4 || item >= route.GetLinkCount()) return;
  RouteId first = ItemId(route, item);
  uint32_t number = PATH_LinkRefFirst(c.linkId);
  // Cuts the vehicle's item down to the part from its link number on, in the direction of the
  // item's flag. Range 100 to 110 with number 104 becomes 104 with span 6 when the flag is clear,
  // and 100 with span 4 when it is set.
  if (Holds(first, number)) {
    uint32_t end = first.first + first.span;
    if (route.IsLinkFlagSet(item) == 0)
      first = {number, static_cast<uint16_t>(end - number)};
    else
      first = {first.first, static_cast<uint16_t>(number - first.first)};
  }
  uint8_t* ids = buffer + 4;
  PutId(ids, first);
  uint32_t count = 1;
  // The position counts as the distance already walked on the vehicle's item.
  uint64_t walked = position;
  // The limit is tested before an item is added, so the item that crosses it is still listed. With
  // position 200, limit 3,000 and items of 1,500 m, two more items go in, at 200 and 1,700, and
  // the walk stops at 3,200.
  for (uint32_t i = item + 1u; i < route.GetLinkCount() && count < room && walked <= limit; ++i) {
    PutId(ids + 6 * count++, ItemId(route, static_cast<uint16_t>(i)));
    walked += route.GetLinkLength(static_cast<uint16_t>(i));
  }
  // Sorting loses the driving order, so the list can only tell which links lie ahead, not in which
  // sequence.
  ALG_QuickSort(nullptr, ids, static_cast<int16_t>(count), 6, &CompareIds);
  PATH_PutLe32(buffer, count);
}

void PATH_CollectRouteAhead(PATH_SearchStep* step, uint32_t straightDistance) {
  if (step == nullptr) return;
  PATH_RouteCondition c = PATH_RouteCondition::Of(*step);
  if (c.mode == 0 && c.distanceLimit == 0) return;
  if (c.mode == 2 && straightDistance < kAheadLimitMode2) return;
  PDM_RouteAccessor route;
  // Attached only after the cheap tests have passed; from here on the function must reach Detach.
  if (!route.Attach(-1)) return;
  uint16_t item;
  uint32_t position;
  if (PATH_FindRoutePosition(route, c, &item, &position) == 0)
    PATH_CollectRouteIds(route, c, item, position, c.mode == 2 ? kAheadLimitMode2 : c.distanceLimit,
                         step->planning.routeAhead, step->planning.routeAheadSize);
  route.Detach();
}

void PATH_RouteAheadForStep(uint32_t straightDistance) { PATH_CollectRouteAhead(PATH_BoundSearchStep, straightDistance); }

// Clears the step's pointer and size without freeing the buffer. A later collection then sees a
// null buffer and writes nothing.
void PATH_DetachRouteAhead() {
  if (PATH_BoundSearchStep == nullptr) return;
  PATH_BoundSearchStep->planning.routeAhead = nullptr;
  PATH_BoundSearchStep->planning.routeAheadSize = 0;
}

void PATH_RouteBoundingBox(PDM_RouteReader& route, uint16_t first, uint16_t last, const GEO_Pair& a,
                           const GEO_Pair& b, int32_t box[4]) {
  box[0] = box[2] = a.longitude;
  box[1] = box[3] = a.latitude;
  auto widen = [box](int32_t x, int32_t y) {
    // The else is enough because the box starts as a single point, so its minimum never exceeds
    // its maximum and one coordinate cannot pass both.
    if (x < box[0]) box[0] = x; else if (x > box[2]) box[2] = x;
    if (y < box[1]) box[1] = y; else if (y > box[3]) box[3] = y;
  };
  widen(b.longitude, b.latitude);
  // Item `first` itself is left out, a `last` beyond the route is cut at its end, and items
  // without a position are skipped.
  for (uint32_t i = first + 1u; i <= last && i < route.GetLinkCount(); ++i) {
    GeoPoint p;
    if (route.GetLinkPos(static_cast<uint16_t>(i), &p)) widen(p.GetLongitude(), p.GetLatitude());
  }
}

PATH_WalkLimits PATH_MakeSectionWalk(const PATH_RouteCondition& c, uint32_t flags, bool refused, uint8_t rerouteClass,
                                     uint32_t guideDistance, uint32_t straightDistance) {
  PATH_WalkLimits w;
  // A refused marking keeps the defaults, so the walk marks nothing by distance and only the
  // moving-away stretch remains.
  if (refused) return w;
  w.limitA = (flags & PATH_MF_NEAR_500) != 0 ? 500
             : c.routeKind == 1             ? 1000
             : rerouteClass == PATH_INTL_HEADING_AGREES ? 2000
                                                        : 3000;
  // Limit B depends on the mode: 3,000 m past the guide point, a quarter of the straight distance
  // up to 30,000 m, or the condition's own limit. In mode 1, 80,000 m gives 20,000 and 200,000 m
  // is cut from 50,000 to 30,000.
  if ((flags & PATH_MF_LIMIT_B) != 0) {
    if (c.mode == 2)
      w.limitB = guideDistance == kUnknown ? kUnknown : guideDistance + 3000;
    else if (c.mode == 1)
      w.limitB = straightDistance / 4 > 30000 ? 30000 : straightDistance / 4;
    else
      w.limitB = c.distanceLimit;
  }
  return w;
}

// The low two bits choose the sides: 0 suits any side, 1 rules out side 1, 2 rules out side 0, and
// 3 needs side 2. Bit 0x8000 overrides them.
bool PATH_SectionApplies(uint16_t marker, uint16_t side) {
  if ((marker & 0x8000) != 0) return true;
  switch (marker & 3) {
    case 0: return true;
    case 1: return side != 1;
    case 2: return side != 0;
    default: return side == 2;
  }
}

// ---- Marking the current route in the search sections ----
namespace {
constexpr uint32_t kNearAfter = 300;
constexpr uint32_t kAgainSpan = 7000;
constexpr uint8_t kMarkFar = 2;

struct SectionWalk {
  PATH_NetRegion region;
  uint32_t section = 0;
  PATH_LevelProc* levelProc = nullptr;
};

// Item 0 has no predecessor to compare with, so it counts as a start by itself.
bool IsSectionStart(PDM_RouteReader& route, uint16_t i) {
  return i == 0 || route.GetLinkSection(i) != route.GetLinkSection(static_cast<uint16_t>(i - 1));
}

bool LocateItem(PDM_RouteReader& route, const SectionWalk& w, uint16_t i, PATH_LocatedLink* out) {
  RouteId id = ItemId(route, i);
  uint8_t direction = route.IsLinkFlagSet(i) ? 1 : 0;
  return PATH_LocateNetLink(w.region, id.first, id.span, direction, 0xFFFF, out);
}

void Mark(const SectionWalk& w, const PATH_LocatedLink& l, uint8_t value) {
  if ((l.linkFlags & PATH_LL_RANGE_LEVEL) != 0 || l.linkKind >= 3) return;
  w.levelProc->SetSectionFlag(w.section, l.rangeIndex, value);
}

// Walks the route through one section's region in two passes: the first finds where the region
// joins the route, the second measures the distance and marks. Items the region does not hold are
// not marked but still add their length.
int32_t MarkSection(PDM_RouteReader& route, const SectionWalk& w, uint32_t flags, const PATH_WalkLimits& limits,
                    uint16_t vehicleItem, uint32_t position, const PATH_GuidePoint& guide) {
  uint16_t n = route.GetLinkCount();
  // The walk's start: the first item from the vehicle's on that the region holds.
  uint64_t passed = 0;
  int32_t start = -1;
  PATH_LocatedLink located;
  for (uint16_t i = vehicleItem; i < n; ++i) {
    if ((flags & PATH_MF_STOP_AT_SECTION) != 0 && i != vehicleItem && IsSectionStart(route, i)) break;
    // Limit B can end the search for a start only when neither flag lets the walk continue beyond
    // it.
    if (limits.limitB != 0 && (flags & (PATH_MF_A_AGAIN | PATH_MF_ON_AFTER_B)) == 0 && passed > limits.limitB) break;
    if (LocateItem(route, w, i, &located)) {
      start = i;
      break;
    }
    passed += route.GetLinkLength(i);
  }
  if (start < 0) return PATH_ERR_NO_WALK_START;
  bool near = (flags & PATH_MF_NEAR_500) != 0 && (flags & PATH_MF_NEAR_AFTER_300) == 0;
  // Held in 64 bits because limit A grows during the walk and limit B gets a span added.
  uint64_t limitA = limits.limitA, limitB = limits.limitB;
  bool marking = false, limitBOn = (flags & PATH_MF_LIMIT_B) != 0 && limitB != 0;
  uint64_t againUntil = 0;
  uint64_t walked = position;
  for (uint32_t k = static_cast<uint32_t>(start); k < n; ++k) {
    uint16_t i = static_cast<uint16_t>(k);
    if ((flags & PATH_MF_STOP_AT_SECTION) != 0 && k != static_cast<uint32_t>(start) && IsSectionStart(route, i)) break;
    bool found = LocateItem(route, w, i, &located);
    if ((flags & PATH_MF_NEAR_AFTER_300) != 0 && !near && walked > kNearAfter) near = true;
    // Tests the original limit, not the running copy, because the copy grows and would no longer
    // equal kUnknown.
    if (limits.limitA != kUnknown && found) {
      // The distance is the one at the item's start. With limit A at 500 and items starting at 0,
      // 300 and 600, marking begins with the third and then stays on.
      if (!marking && walked >= limitA && (near || (flags & PATH_MF_A_AGAIN) == 0)) marking = true;
      if (marking) Mark(w, located, near ? 2 : 1);
    }
    // On the vehicle's own item the region's link is what is left to walk.
    walked += found && i == vehicleItem ? located.length : route.GetLinkLength(i);
    // Each located item of kind 0 pushes limit A out by half its length: a 200 m link moves 500 to
    // 600.
    if (found && route.GetLinkKind(i) == 0) limitA += located.length / 2;
    // Marking is switched on by hand here, since with PATH_MF_A_AGAIN the test above needs the
    // near state that has just ended. For a limit B of 4,000 this happens at 11,000 m.
    if (againUntil != 0 && walked >= againUntil) {
      near = false;
      marking = true;
      againUntil = 0;
    }
    // Limit B acts once, hence the cleared switch. Without a flag to carry on, it ends the walk.
    if (limitBOn && walked >= limitB) {
      limitBOn = false;
      if ((flags & (PATH_MF_A_AGAIN | PATH_MF_ON_AFTER_B)) == 0) break;
      if ((flags & PATH_MF_ON_AFTER_B) != 0) {
        near = false;
      } else {
        // Limit A is pending again for up to 7,000 m beyond limit B.
        marking = false;
        limitA = walked;
        againUntil = limitB + kAgainSpan;
      }
    }
    // With no limit A the walk places no marks, so there is nothing to gain beyond the guide item.
    if (limits.limitA == kUnknown && (flags & PATH_MF_MOVING_AWAY) != 0 && guide.guideItem >= 0 &&
        k >= static_cast<uint32_t>(guide.guideItem))
      break;
  }
  // Marks from the noted item to the guide item, both included, whatever the limits said. This
  // runs only if a walk start was found above.
  if ((flags & PATH_MF_MOVING_AWAY) != 0 && guide.notedItem >= 0) {
    for (int32_t k = guide.notedItem; k <= guide.guideItem && k < n; ++k)
      if (LocateItem(route, w, static_cast<uint16_t>(k), &located)) Mark(w, located, kMarkFar);
  }
  return 0;
}
}  // namespace

// Returns a code on early refusal; otherwise it tries each section that applies and reports the
// last failure, so a nonzero result does not mean that nothing was marked.
int32_t PATH_RouteLinkFlags(uint16_t side, uint32_t straightDistance, uint8_t* flagBuffer) {
  PATH_LevelProc* levelProc = PATH_BoundLevelProc;
  if (levelProc == nullptr || flagBuffer == nullptr || PATH_BoundSearchStep == nullptr) return PATH_ERR_MARK_REFUSED;
  levelProc->ClearSectionFlags(flagBuffer);
  PATH_RouteCondition c = PATH_RouteCondition::Of(*PATH_BoundSearchStep);
  uint8_t cls = PATH_IntlGetClass();
  uint32_t flags = 0;
  int32_t refusal = PATH_RerouteMarkFlags(c, straightDistance, cls, &flags);
  // Mode 1 continues despite a refusal, because only the moving-away test below can overrule it.
  // Leaving here in the other modes also leaves the history untouched.
  if (refusal != 0 && c.mode != 1) return refusal;
  PDM_RouteAccessor route;
  if (!route.Attach(-1)) return PATH_ERR_ROUTE_POSITION;
  uint16_t item = 0;
  uint32_t position = 0;
  int32_t code = PATH_FindRoutePosition(route, c, &item, &position);
  if (code != 0) {
    route.Detach();
    return code;
  }
  PATH_GuidePoint guide;
  PATH_NextRouteGuidePoint(route, item, &guide);
  uint8_t intl[PATH_INTL_RECORD_SIZE];
  PATH_IntlCopy(intl);
  PATH_CheckMovingAway(intl[PATH_IntlRecord::kCount], guide.distance,
                       guide.guideItem < 0 ? kUnknown : guide.linkNumber, &flags);
  // The route is attached by now, so each return from here on has to detach it first.
  if (refusal != 0 && (flags & PATH_MF_MOVING_AWAY) == 0) {
    route.Detach();
    return refusal;
  }
  PATH_WalkLimits limits = PATH_MakeSectionWalk(c, flags, refusal != 0, cls, guide.distance, straightDistance);
  const PATH_SectionList list;
  int32_t last = 0;
  for (int s = 0; s < list.Count(); ++s) {
    const PATH_SectionEntry* e = list.Entry(s);
    if (e == nullptr || !levelProc->HasSectionFlags(static_cast<uint32_t>(s)) || !PATH_SectionApplies(e->marker, side))
      continue;
    SectionWalk w;
    w.region.block = KWI_BlockView(e->record, e->recordSize);
    w.region.attrStride = e->extent[2] != 0 ? e->extent[2] : 6;
    w.section = static_cast<uint32_t>(s);
    w.levelProc = levelProc;
    int32_t r = MarkSection(route, w, flags, limits, item, position, guide);
    // A section without a walk start does not stop the others; its code is kept and a later
    // success does not clear it.
    if (r != 0) last = r;
  }
  route.Detach();
  return last;
}

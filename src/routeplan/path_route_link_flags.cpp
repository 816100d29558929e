#include "routeplan/path_route_link_flags.h"

#include <cstring>

#include "platform/alg_sort.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_intl_record.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_records.h"
#include "routeplan/pdm_route_reader.h"

namespace {
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kAheadLimitMode2 = 3000;
constexpr uint32_t kMovingAwayRange = 5000;

struct Remembered {
  uint32_t distance = kUnknown;
  uint32_t link = kUnknown;
};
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

void PutId(uint8_t* at, const RouteId& id) {
  PATH_PutLinkRefFirst(at, id.first);
  PATH_PutLe16(at + 4, id.span);
}

int CompareIds(const void* a, const void* b, void*) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint32_t fx = PATH_LinkRefFirst(x), fy = PATH_LinkRefFirst(y);
  if (fx != fy) return fx < fy ? -1 : 1;
  uint16_t sx = PATH_Le16(x + 4), sy = PATH_Le16(y + 4);
  return sx == sy ? 0 : sx < sy ? -1 : 1;
}

bool Holds(const RouteId& id, uint32_t number) {
  return number >= id.first && static_cast<uint64_t>(number) <= static_cast<uint64_t>(id.first) + id.span;
}
}  // namespace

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
      if (straightDistance <= 3000) return PATH_ERR_MARK_REFUSED;
      *flags = PATH_MF_NEAR_500 | PATH_MF_LIMIT_B | PATH_MF_STOP_AT_SECTION | PATH_MF_A_AGAIN;
      return 0;
    case 0:
      if (condition.distanceLimit == 0) return PATH_ERR_MARK_REFUSED;
      *flags = PATH_MF_NEAR_500 | PATH_MF_LIMIT_B | PATH_MF_NEAR_AFTER_300;
      if (condition.routeKind == 1) *flags |= PATH_MF_ON_AFTER_B;
      return 0;
    case 1:
      if (rerouteClass == PATH_INTL_REPEATED) return PATH_ERR_MARK_REFUSED;
      *flags = rerouteClass == PATH_INTL_FREQUENT ? PATH_MF_NEAR_500 | PATH_MF_LIMIT_B : PATH_MF_STOP_AT_SECTION;
      return 0;
    default:
      return PATH_ERR_MARK_REFUSED;
  }
}

uint32_t PATH_PercentAlong(uint32_t start, uint32_t end, uint32_t position) {
  if (end == start || position == end) return 100;
  return static_cast<uint32_t>((static_cast<int64_t>(position) - start) * 100 / (static_cast<int64_t>(end) - start));
}

uint32_t PATH_PercentOf(bool forward, uint32_t start, uint32_t end, uint32_t position, uint32_t value) {
  uint32_t p = PATH_PercentAlong(start, end, position);
  if (!forward) p = p > 100 ? 0 : 100 - p;
  return static_cast<uint32_t>(static_cast<uint64_t>(value) * p / 100);
}

int32_t PATH_FindRoutePosition(PDM_RouteReader& route, const PATH_RouteCondition& c, uint16_t* item,
                               uint32_t* position) {
  *item = 0;
  *position = 0;
  if (c.mode == 1 || c.mode == 2) return route.GetLinkCount() > 0 ? 0 : PATH_ERR_ROUTE_POSITION;
  if (c.vehicleFlag != 1) return PATH_ERR_ROUTE_POSITION;
  uint32_t number = PATH_LinkRefFirst(c.linkId);
  bool backwardBit = c.valueB != 0;
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    RouteId id = ItemId(route, i);
    if (!Holds(id, number) || (route.IsLinkFlagSet(i) != 0) != backwardBit) continue;
    *item = i;
    *position = c.stateC == 1 ? c.valueD
                              : PATH_PercentOf(c.valueB != 0, id.first, id.first + id.span, number,
                                               route.GetLinkLength(i));
    return 0;
  }
  return PATH_ERR_ROUTE_POSITION;
}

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
    sum += route.GetLinkLength(k);
  }
  return false;
}

void PATH_ResetMovingAwayHistory() { history[0] = history[1] = Remembered(); }

void PATH_CheckMovingAway(uint32_t rerouteCount, uint32_t distance, uint32_t guideLink, uint32_t* flags) {
  if (rerouteCount <= 1) {
    history[0] = {distance, guideLink};
    history[1] = Remembered();
    return;
  }
  if (distance == kUnknown || guideLink == kUnknown) {
    PATH_ResetMovingAwayHistory();
    return;
  }
  for (const Remembered& r : history) {
    if (r.link != guideLink || r.distance == kUnknown || r.distance > distance) continue;
    if (distance == 0 || distance >= kMovingAwayRange) continue;
    if (static_cast<uint64_t>(distance - r.distance) * 100 / distance > 50) *flags |= PATH_MF_MOVING_AWAY;
  }
  history[1] = history[0];
  history[0] = {distance, guideLink};
}

void PATH_CollectRouteIds(PDM_RouteReader& route, const PATH_RouteCondition& c, uint16_t item, uint32_t position,
                          uint32_t limit, uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr || size < 4) return;
  uint32_t room = (size - 4) / 6;
  if (room < 4 || item >= route.GetLinkCount()) return;
  RouteId first = ItemId(route, item);
  uint32_t number = PATH_LinkRefFirst(c.linkId);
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
  for (uint32_t i = item + 1u; i < route.GetLinkCount() && count < room && walked <= limit; ++i) {
    PutId(ids + 6 * count++, ItemId(route, static_cast<uint16_t>(i)));
    walked += route.GetLinkLength(static_cast<uint16_t>(i));
  }
  ALG_QuickSort(nullptr, ids, static_cast<int16_t>(count), 6, &CompareIds);
  PATH_PutLe32(buffer, count);
}

void PATH_CollectRouteAhead(PATH_SearchStep* step, uint32_t straightDistance) {
  if (step == nullptr) return;
  PATH_RouteCondition c = PATH_RouteCondition::Of(*step);
  if (c.mode == 0 && c.distanceLimit == 0) return;
  if (c.mode == 2 && straightDistance < kAheadLimitMode2) return;
  PDM_RouteAccessor route;
  if (!route.Attach(-1)) return;
  uint16_t item;
  uint32_t position;
  if (PATH_FindRoutePosition(route, c, &item, &position) == 0)
    PATH_CollectRouteIds(route, c, item, position, c.mode == 2 ? kAheadLimitMode2 : c.distanceLimit,
                         step->planning.routeAhead, step->planning.routeAheadSize);
  route.Detach();
}

void PATH_RouteAheadForStep(uint32_t straightDistance) { PATH_CollectRouteAhead(PATH_BoundSearchStep, straightDistance); }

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
    if (x < box[0]) box[0] = x; else if (x > box[2]) box[2] = x;
    if (y < box[1]) box[1] = y; else if (y > box[3]) box[3] = y;
  };
  widen(b.longitude, b.latitude);
  for (uint32_t i = first + 1u; i <= last && i < route.GetLinkCount(); ++i) {
    GeoPoint p;
    if (route.GetLinkPos(static_cast<uint16_t>(i), &p)) widen(p.GetLongitude(), p.GetLatitude());
  }
}

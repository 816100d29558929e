// What a new search is told about the current route near the vehicle: the marking flags of the
// re-search, the vehicle's place on the current route and the next guide point, the moving-away test,
// the sorted ids of the route's links ahead for the parcel search, and the route-area helpers for a
// stretch's percentage and bounding box.
#pragma once

#include <cstdint>

class PDM_RouteReader;
class PATH_SearchStep;
struct GEO_Pair;

constexpr int32_t PATH_ERR_MARK_REFUSED = 0x5401;
constexpr int32_t PATH_ERR_ROUTE_POSITION = 0x5402;
constexpr int32_t PATH_ERR_NO_REGION_LINK = 0x5403;
constexpr int32_t PATH_ERR_NO_WALK_START = 0x5404;

// Marking flags.
constexpr uint32_t PATH_MF_NEAR_500 = 0x1;
constexpr uint32_t PATH_MF_LIMIT_B = 0x10;
constexpr uint32_t PATH_MF_STOP_AT_SECTION = 0x100;
constexpr uint32_t PATH_MF_ON_AFTER_B = 0x1000;
constexpr uint32_t PATH_MF_A_AGAIN = 0x10000;
constexpr uint32_t PATH_MF_NEAR_AFTER_300 = 0x100000;
constexpr uint32_t PATH_MF_MOVING_AWAY = 0x1000000;

// The route condition as the re-search reads it: the mode word (0, 1, 2), the distance limit in
// metres, the route-kind flag, and the vehicle values the step took from the search input.
struct PATH_RouteCondition {
  uint16_t mode = 0;
  uint32_t distanceLimit = 0;
  uint8_t routeKind = 0;
  uint8_t linkId[6] = {};  // the vehicle's link: number high half, low half, span (little-endian words)
  uint8_t vehicleFlag = 0;
  uint8_t stateC = 0;
  uint16_t valueB = 0;  // direction of travel: 0 against the link's stored order
  uint16_t valueD = 0;  // metres to the end of the vehicle's link
  static PATH_RouteCondition Of(const PATH_SearchStep& step);
};

// 0 with the flags, or 0x5401 when the marking is refused (flags then 0).
int32_t PATH_RerouteMarkFlags(const PATH_RouteCondition& condition, uint32_t straightDistance, uint8_t rerouteClass,
                              uint32_t* flags);

// The vehicle's item on the route and its position (metres into the item).
int32_t PATH_FindRoutePosition(PDM_RouteReader& route, const PATH_RouteCondition& condition, uint16_t* item,
                               uint32_t* position);

struct PATH_GuidePoint {
  uint32_t distance = 0xFFFFFFFF;  // metres from the vehicle's item to the guide item
  int32_t notedItem = -1;          // the first item of point kind 0 or 1 after the vehicle's
  int32_t guideItem = -1;
  uint32_t linkNumber = 0xFFFFFFFF;
};
// False (nothing found) when the vehicle's item has point kind below 2 or the route ends first.
bool PATH_NextRouteGuidePoint(PDM_RouteReader& route, uint16_t item, PATH_GuidePoint* out);

// The moving-away test against the two remembered (distance, guide link) pairs; 0xFFFFFFFF is an
// unknown distance or link.
void PATH_CheckMovingAway(uint32_t rerouteCount, uint32_t distance, uint32_t guideLink, uint32_t* flags);
void PATH_ResetMovingAwayHistory();

// Percentage 0-100 of a position within a range.
uint32_t PATH_PercentAlong(uint32_t start, uint32_t end, uint32_t position);
uint32_t PATH_PercentOf(bool forward, uint32_t start, uint32_t end, uint32_t position, uint32_t value);

// The ids of the route from the vehicle's item on into the buffer: a count word, then sorted 6-byte
// ids; nothing when the buffer holds fewer than 4 bytes or fewer than 4 ids.
void PATH_CollectRouteIds(PDM_RouteReader& route, const PATH_RouteCondition& condition, uint16_t item,
                          uint32_t position, uint32_t limit, uint8_t* buffer, uint32_t size);
// The route ahead for the parcel search of the bound search step, from the section's straight
// distance; and the detaching of its buffer from the step afterwards.
void PATH_CollectRouteAhead(PATH_SearchStep* step, uint32_t straightDistance);
void PATH_RouteAheadForStep(uint32_t straightDistance);
void PATH_DetachRouteAhead();

// A box {min x, min y, max x, max y} from two coordinates widened by the positions of the route's
// items after `first` up to `last`.
void PATH_RouteBoundingBox(PDM_RouteReader& route, uint16_t first, uint16_t last, const GEO_Pair& a,
                           const GEO_Pair& b, int32_t box[4]);

// The two limits of a section's marking walk (metres): A, the near zone (0xFFFFFFFF marks nothing),
// and B, the far end (0 none).
struct PATH_WalkLimits {
  uint32_t limitA = 0xFFFFFFFF;
  uint32_t limitB = 0;
};
PATH_WalkLimits PATH_MakeSectionWalk(const PATH_RouteCondition& condition, uint32_t flags, bool refused,
                                     uint8_t rerouteClass, uint32_t guideDistance, uint32_t straightDistance);
// Whether a section of the engine's section list (its side marking 0-3, 0x8000) is marked for a side
// (0, 1, or 2 for both).
bool PATH_SectionApplies(uint16_t marker, uint16_t side);

// Marks the current route's links in the flag buffers of the engine's search sections for a driver
// side (0, 1, 2 both): 1 or, while the near state holds, 2 per region link. 0 or the code that ended
// the marking (the caller goes on either way).
int32_t PATH_RouteLinkFlags(uint16_t side, uint32_t straightDistance, uint8_t* flagBuffer);

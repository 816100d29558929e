/*
 * Keeps the one route-point block of the running search and hands out pointers into it, so what
 * one stage writes the next reads in place. PATH_AllocRoutePointArea has to precede the accessors,
 * and their pointers die with PATH_FreeRoutePointArea. Ends, end links and distances are tables of
 * 32 per point, split into 16 per side, with selection helpers that decide which half and which
 * count apply. The bindings at the end are separate process-wide pointers that own nothing.
 */
#include "routeplan/path_route_points.h"

#include <cassert>

#include "routeplan/path_control.h"
#include "routeplan/path_work_heap.h"

PATH_RoutePointArea* PATH_CurrentRoutePointArea = nullptr;
const PATH_SearchSetting* PATH_BoundRouteCondition = nullptr;
PATH_LevelProc* PATH_BoundLevelProc = nullptr;

namespace {

PATH_HeapRef* areaHeap = nullptr;
PATH_HolidayQueryFn holidayQuery = nullptr;

// The accessors trust their callers: the area exists while a search runs and point indexes stay
// below 7. A slip shows in a debug build.
PATH_RoutePointArea& Area() {
  assert(PATH_CurrentRoutePointArea != nullptr);
  return *PATH_CurrentRoutePointArea;
}

uint32_t Point(uint32_t point) {
  assert(point < PATH_MAX_ROUTE_POINTS);
  return point;
}

// Side 1 begins at entry 16; other side values mean side 0.
uint32_t SideBase(uint16_t side) { return side == 1 ? PATH_POINT_ENDS_PER_SIDE : 0; }

// The side whose table serves the search ends and the end distances: a side without ends of its own
// falls back to the other side's, and a point never split by side keeps its ends in the side-0
// table under the total count.
void SelectEndSide(uint16_t side, uint32_t point, uint16_t* count, uint32_t* base) {
  const PATH_RoutePointState& s = Area().states[Point(point)];
  // With counts total 3, side 0 none and side 1 none, side 1 gets 3 ends from entry 0. With side 1
  // holding 2, either side gets those 2 from entry 16 as long as side 0 has none.
  if (side == 1) {
    if (s.ends[2].count != 0) {
      *count = s.ends[2].count;
      *base = PATH_POINT_ENDS_PER_SIDE;
      return;
    }
  } else {
    if (s.ends[1].count != 0) {
      *count = s.ends[1].count;
      *base = 0;
      return;
    }
    if (s.ends[2].count != 0) {
      *count = s.ends[2].count;
      *base = PATH_POINT_ENDS_PER_SIDE;
      return;
    }
  }
  *count = s.ends[0].count;
  *base = 0;
}

}  // namespace

// On failure the current area stays as it was. An area that is already current is not released
// here, so the caller frees it first.
int32_t PATH_AllocRoutePointArea(PATH_HeapRef* heap) {
  void* block = nullptr;
  if (heap == nullptr || heap->AllocZeroed(&block, sizeof(PATH_RoutePointArea)) != 1) return PATH_ERR_WORK_HEAP;
  PATH_CurrentRoutePointArea = static_cast<PATH_RoutePointArea*>(block);
  areaHeap = heap;
  return 0;
}

// The heap is remembered from the allocation, so the block returns to its own heap. A repeated
// call does nothing.
void PATH_FreeRoutePointArea() {
  if (PATH_CurrentRoutePointArea == nullptr) return;
  if (areaHeap != nullptr) areaHeap->Free(PATH_CurrentRoutePointArea);
  PATH_CurrentRoutePointArea = nullptr;
  areaHeap = nullptr;
}

// The zero-filled allocation is not the cleared state: index 0 is a real candidate, so "none" has
// to be written as 0xFFFF.
void PATH_RoutePoint_ClearEnds() {
  if (PATH_CurrentRoutePointArea == nullptr) return;
  for (PATH_PointEndFlags& f : PATH_CurrentRoutePointArea->endFlags) f = PATH_PointEndFlags{0, 0xFFFF, 0xFFFF};
}

PATH_RoutePointState* PATH_RoutePoint_GetRecord(uint32_t point) { return &Area().states[Point(point)]; }

PATH_PointPosition* PATH_RoutePoint_GetReqCands(uint32_t point) { return Area().reqCands[Point(point)]; }

// The checked access comes first, which lets the second one use the point unchecked.
PATH_PointPosition* PATH_RoutePoint_GetReqCandList(uint32_t point, uint16_t* count) {
  *count = Area().states[Point(point)].reqCandCount;
  return Area().reqCands[point];
}

PATH_CurPosRecord* PATH_RoutePoint_GetCurPosRecord() { return &Area().curPos; }

PATH_PointLinkSet* PATH_RoutePoint_GetRecord356(uint32_t point) { return &Area().linkSets[Point(point)]; }

// Here and in PATH_RoutePoint_GetMatchPos a point out of range is an ordinary question with an
// answer, not a caller's slip; the area itself must still exist.
uint16_t PATH_RoutePoint_LinkCount(uint32_t point) {
  if (point >= PATH_MAX_ROUTE_POINTS) return 0;
  return Area().linkSets[point].count;
}

PATH_LinkCandidate* PATH_RoutePoint_GetMatchPos(uint32_t point) {
  if (point >= PATH_MAX_ROUTE_POINTS) return nullptr;
  PATH_PointLinkSet& set = Area().linkSets[point];
  return set.count == 0 ? nullptr : &set.links[0];
}

// Gives the side's own half without any fallback, as do the two accessors after it. Readers who
// need the half actually in use go through the selecting functions.
PATH_SearchEnd* PATH_RoutePoint_SearchEndAt(uint16_t side, uint32_t point) {
  return &Area().ends[Point(point)][SideBase(side)];
}

PATH_SearchEndLink* PATH_RoutePoint_GetCand48(uint16_t side, uint32_t point) {
  return &Area().endLinks[Point(point)][SideBase(side)];
}

PATH_EndDistance* PATH_RoutePoint_DistanceAt(uint16_t side, uint32_t point) {
  return &Area().distances[Point(point)][SideBase(side)];
}

// Uses the same choice as PATH_RoutePoint_SelectDistances, so entry k of both tables belongs to
// the same search end.
void PATH_RoutePoint_GetCandLinks(uint16_t side, uint32_t point, uint16_t* count, PATH_SearchEnd** table) {
  uint32_t base = 0;
  SelectEndSide(side, point, count, &base);
  *table = &Area().ends[point][base];
}

void PATH_RoutePoint_SelectDistances(uint16_t side, uint32_t point, uint16_t* count, PATH_EndDistance** table) {
  uint32_t base = 0;
  SelectEndSide(side, point, count, &base);
  *table = &Area().distances[point][base];
}

// The count is dropped, so the caller must already have it for the same side and point.
PATH_EndDistance* PATH_RoutePoint_GetEndDistances(uint16_t side, uint32_t point) {
  uint16_t count = 0;
  PATH_EndDistance* table = nullptr;
  PATH_RoutePoint_SelectDistances(side, point, &count, &table);
  return table;
}

void PATH_RoutePoint_GetEndLinks(uint16_t side, uint32_t point, uint16_t* count, PATH_SearchEndLink** table) {
  // With link counts of total 0, side 0 none and side 1 two, side 0 gets a count of 0 here,
  // whereas the ends would switch to side 1.
  const PATH_RoutePointState& s = Area().states[Point(point)];
  // Unlike the ends themselves, the links of side 0 never fall back to side 1.
  uint16_t own = side == 1 ? s.endLinkCounts[2] : s.endLinkCounts[1];
  if (own != 0) {
    *count = own;
    *table = &Area().endLinks[point][SideBase(side)];
  } else {
    *count = s.endLinkCounts[0];
    *table = &Area().endLinks[point][0];
  }
}

PATH_GoalAltSet* PATH_RoutePoint_GetGoalAlts(uint32_t point) { return &Area().goalAlts[Point(point)]; }

PATH_PointEndFlags* PATH_RoutePoint_GetEndFlags(uint32_t point) { return &Area().endFlags[Point(point)]; }

void PATH_RoutePoint_GetCoord(GEO_Pair* out, uint32_t point) {
  // The current-position record would take precedence for the start point once its flag word reads
  // valid; nothing in this system makes it so.
  *out = Area().reqCands[Point(point)][0].GetCoordinate();
}

void PATH_BindRouteCondition(const PATH_SearchSetting* conditions) { PATH_BoundRouteCondition = conditions; }

void PATH_BindLevelProc(PATH_LevelProc* levelProc) { PATH_BoundLevelProc = levelProc; }

PATH_SearchStep* PATH_BoundSearchStep = nullptr;
// The setting is bound by its address inside the step, so the step must outlive the binding or be
// unbound with null.
void PATH_BindSearchStep(PATH_SearchStep* step) {
  PATH_BoundSearchStep = step;
  PATH_BindRouteCondition(step != nullptr ? &step->setting : nullptr);
}

void PATH_SetHolidayCalendar(PATH_HolidayQueryFn query) { holidayQuery = query; }

uint16_t PATH_IsHoliday(const uint8_t date[8]) { return holidayQuery != nullptr ? holidayQuery(date) : 0; }

// The route-point work area: everything one search learns about its route points (request
// candidate copies, the link set of each point, the search ends and their links on either side, the
// end distances, the alternatives for a repeated search and each point's running state), kept in one
// block of the route work heap and reached only through the accessors below. Also the process-wide
// bindings of the re-search set-up and the engine option member that the search engine queries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "routeplan/path_request.h"
#include "routeplan/path_search_records.h"

class PATH_HeapRef;
class PATH_LevelProc;

constexpr uint32_t PATH_POINT_ENDS_PER_SIDE = 16;
constexpr uint32_t PATH_POINT_ENDS = 2 * PATH_POINT_ENDS_PER_SIDE;
constexpr uint32_t PATH_POINT_LINKS = 8;
constexpr uint32_t PATH_GOAL_ALTS = 7;
constexpr uint32_t PATH_ROUTE_POINT_AREA_SIZE = 51032;

constexpr uint16_t PATH_END_STATE_PLAIN = 0;
constexpr uint16_t PATH_END_STATE_FLAG20 = 1;
constexpr uint16_t PATH_END_STATE_FLAG10 = 2;
constexpr uint16_t PATH_END_STATE_SETTLED = 3;

// A count and its flag word, as the two count blocks of a point hold them.
struct PATH_CountPair {
  uint16_t count;
  uint16_t flag;
};

// The running state of one route point (48 bytes).
struct PATH_RoutePointState {
  uint16_t endState;
  uint16_t reqCandCount;      // at most 8
  uint16_t netAttribute;      // of the chosen search end; 0xFFFF none
  PATH_CountPair ends[3];     // the search ends: total, side 0, side 1
  uint16_t endLinkCounts[3];  // the search-end links: total, side 0, side 1
  PATH_CountPair results[3];  // the section results: total (left 0), side 0, side 1
  uint8_t reserved[12];
};
static_assert(sizeof(PATH_RoutePointState) == 48, "a route point state is 48 bytes");

// The position record of the vehicle at the start; never made valid in this system.
struct PATH_CurPosRecord {
  uint16_t flags;
  uint16_t reserved0;
  int32_t longitude;
  int32_t latitude;
  uint8_t reserved[44];
};
static_assert(sizeof(PATH_CurPosRecord) == 56, "the current-position record is 56 bytes");

// The links a point is tied to (356 bytes).
struct PATH_PointLinkSet {
  uint16_t lead;  // left 0
  uint16_t count;
  PATH_LinkCandidate links[PATH_POINT_LINKS];
};
static_assert(sizeof(PATH_PointLinkSet) == 356, "a point link set is 356 bytes");

// One search end: the engine's 144-byte section-end block, of which route planning uses the
// fields named here; the rest is the engine's.
struct PATH_SearchEnd {
  PATH_LinkCandidate candidate;
  int16_t exitCount;  // upper-level exits, at most 15
  uint16_t endFlags;  // 0x8000: set up from an alternative link
  uint32_t exitLinks[15];
  uint16_t status;
  uint16_t bearing;  // the engine's end-link bearing word, between the status and the exit words
  uint16_t exitWords[15];
  uint8_t engine[2];
};
static_assert(sizeof(PATH_SearchEnd) == 144, "a search end is 144 bytes");
// The engine writes its end record at these byte positions; the exit words follow the bearing.
static_assert(offsetof(PATH_SearchEnd, exitCount) == 44 && offsetof(PATH_SearchEnd, exitLinks) == 48 &&
                  offsetof(PATH_SearchEnd, status) == 108 && offsetof(PATH_SearchEnd, exitWords) == 112,
              "search end field offsets");
constexpr uint16_t PATH_END_FROM_ALTERNATIVE = 0x8000;

// The link of a search end as the network search takes it (48 bytes); its fields belong to the
// search-end link builder.
struct PATH_SearchEndLink {
  uint8_t bytes[48];
};
static_assert(sizeof(PATH_SearchEndLink) == 48, "a search-end link is 48 bytes");

// The alternative end links of a point for a repeated search (312 bytes).
struct PATH_GoalAltSet {
  uint16_t state;  // bits 0-3 next alternative, bit 15 filled
  uint16_t count;  // at most 7
  PATH_LinkCandidate links[PATH_GOAL_ALTS];
};
static_assert(sizeof(PATH_GoalAltSet) == 312, "a goal alternative set is 312 bytes");
constexpr uint16_t PATH_GOAL_ALT_FILLED = 0x8000;

// Metres from a search end's foot point to its link's ends; 0xFFFFFFFF not known.
struct PATH_EndDistance {
  uint32_t forward;
  uint32_t backward;
};
static_assert(sizeof(PATH_EndDistance) == 8, "an end distance is 8 bytes");

// The end flags a multi-route variant gives a point.
struct PATH_PointEndFlags {
  uint16_t flags;      // 0x2000 only the candidate's link, 0x4000 all but it, 0x8000 the mark
  uint16_t candIndex;  // 0xFFFF none
  uint16_t third;      // 0xFFFF none
};
static_assert(sizeof(PATH_PointEndFlags) == 6, "end flags are 6 bytes");

struct PATH_RoutePointArea {
  PATH_RoutePointState states[PATH_MAX_ROUTE_POINTS];
  PATH_PointPosition reqCands[PATH_MAX_ROUTE_POINTS][PATH_POINT_POSITIONS];
  PATH_CurPosRecord curPos;
  PATH_PointLinkSet linkSets[PATH_MAX_ROUTE_POINTS];
  PATH_SearchEnd ends[PATH_MAX_ROUTE_POINTS][PATH_POINT_ENDS];
  PATH_SearchEndLink endLinks[PATH_MAX_ROUTE_POINTS][PATH_POINT_ENDS];
  PATH_GoalAltSet goalAlts[PATH_MAX_ROUTE_POINTS];
  PATH_EndDistance distances[PATH_MAX_ROUTE_POINTS][PATH_POINT_ENDS];
  PATH_PointEndFlags endFlags[PATH_MAX_ROUTE_POINTS];
  uint8_t filling[2];
};
static_assert(sizeof(PATH_RoutePointArea) == PATH_ROUTE_POINT_AREA_SIZE, "the route-point area is 51,032 bytes");
static_assert(offsetof(PATH_RoutePointArea, linkSets) == 1512 && offsetof(PATH_RoutePointArea, ends) == 4004 &&
                  offsetof(PATH_RoutePointArea, endLinks) == 36260 &&
                  offsetof(PATH_RoutePointArea, goalAlts) == 47012 &&
                  offsetof(PATH_RoutePointArea, distances) == 49196 &&
                  offsetof(PATH_RoutePointArea, endFlags) == 50988,
              "route-point area layout");

// The area of the search that runs, null between searches.
extern PATH_RoutePointArea* PATH_CurrentRoutePointArea;

// Takes the area zero-filled from the heap and makes it the current one: 0, or 0x1901 without room.
int32_t PATH_AllocRoutePointArea(PATH_HeapRef* heap);
// Gives the current area back to the heap it came from; nothing without one.
void PATH_FreeRoutePointArea();

void PATH_RoutePoint_ClearEnds();
PATH_RoutePointState* PATH_RoutePoint_GetRecord(uint32_t point);
PATH_PointPosition* PATH_RoutePoint_GetReqCands(uint32_t point);
PATH_PointPosition* PATH_RoutePoint_GetReqCandList(uint32_t point, uint16_t* count);
PATH_CurPosRecord* PATH_RoutePoint_GetCurPosRecord();
PATH_PointLinkSet* PATH_RoutePoint_GetRecord356(uint32_t point);
// 0 for a point of 7 or above.
uint16_t PATH_RoutePoint_LinkCount(uint32_t point);
// Null for a point of 7 or above or an empty set.
PATH_LinkCandidate* PATH_RoutePoint_GetMatchPos(uint32_t point);
PATH_SearchEnd* PATH_RoutePoint_SearchEndAt(uint16_t side, uint32_t point);
PATH_SearchEndLink* PATH_RoutePoint_GetCand48(uint16_t side, uint32_t point);
PATH_EndDistance* PATH_RoutePoint_DistanceAt(uint16_t side, uint32_t point);
// The tables to use for a side. Ends never split by side sit in the side-0 table under the total.
void PATH_RoutePoint_GetCandLinks(uint16_t side, uint32_t point, uint16_t* count, PATH_SearchEnd** table);
void PATH_RoutePoint_SelectDistances(uint16_t side, uint32_t point, uint16_t* count, PATH_EndDistance** table);
PATH_EndDistance* PATH_RoutePoint_GetEndDistances(uint16_t side, uint32_t point);
void PATH_RoutePoint_GetEndLinks(uint16_t side, uint32_t point, uint16_t* count, PATH_SearchEndLink** table);
PATH_GoalAltSet* PATH_RoutePoint_GetGoalAlts(uint32_t point);
PATH_PointEndFlags* PATH_RoutePoint_GetEndFlags(uint32_t point);
void PATH_RoutePoint_GetCoord(GEO_Pair* out, uint32_t point);

// The route-condition block of the search step that runs, for the re-search set-up.
extern const PATH_SearchSetting* PATH_BoundRouteCondition;
extern PATH_LevelProc* PATH_BoundLevelProc;
void PATH_BindRouteCondition(const PATH_SearchSetting* conditions);
void PATH_BindLevelProc(PATH_LevelProc* levelProc);
// The whole search step of that block, for the values the re-search reads beside it (vehicle values,
// the route-ahead buffer); binds its route-condition block too. Null unbinds both.
extern PATH_SearchStep* PATH_BoundSearchStep;
void PATH_BindSearchStep(PATH_SearchStep* step);

// The holiday calendar of the navigation facade: 1 when the BCD date is a holiday. Without a
// calendar no day is one.
using PATH_HolidayQueryFn = uint16_t (*)(const uint8_t date[8]);
void PATH_SetHolidayCalendar(PATH_HolidayQueryFn query);
uint16_t PATH_IsHoliday(const uint8_t date[8]);

// The engine option member of the search step. Its option values stay 0 in this system, so the
// level processing never applies the options they would select.
class PATH_EngineOptions {
 public:
  PATH_EngineOptions() = default;
  virtual ~PATH_EngineOptions() = default;

  void Init(PATH_SearchStep* step) { step_ = step; }
  void Setup(const PATH_SearchRequest* request) { request_ = request; }
  void OnPoint(uint32_t) {}
  void Reset() { switchA_ = 0; }
  uint16_t CountA() const { return 0; }
  uint16_t CountB() const { return 0; }
  // The answer for a query number; every option answers 0 here.
  int16_t Query(uint32_t) const { return 0; }
  uint16_t IsHoliday(const uint8_t date[8]) const { return PATH_IsHoliday(date); }

  uint8_t SwitchA() const { return switchA_; }
  uint8_t SwitchB() const { return switchB_; }
  uint32_t Value() const { return value_; }
  const PATH_SearchRequest* Request() const { return request_; }

 private:
  PATH_SearchStep* step_ = nullptr;
  const PATH_SearchRequest* request_ = nullptr;
  uint8_t switchA_ = 0;
  uint8_t switchB_ = 0;
  uint32_t value_ = 0;
};

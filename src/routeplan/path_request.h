// The route request: the byte image the screens fill and the route control copies whole, the route
// and vehicle point record, and the working record one search hands to the engines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/date_time.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"

// Request word flags. A request has a mask when all of the mask's bits are set: the reroute and
// detour kinds are several bits each, so a test with a plain AND would take any one of them.
constexpr uint32_t PATH_START_SPECIFY_MASK = 0x1u;
constexpr uint32_t PATH_VICS_JAM_MASK = 0x2u;
constexpr uint32_t PATH_VICS_REGULATION_MASK = 0x4u;
constexpr uint32_t PATH_USE_STUDY_MASK = 0x8u;
constexpr uint32_t PATH_USE_BYWAY_MASK = 0x10u;
constexpr uint32_t PATH_USE_REGIROAD_MASK = 0x20u;
constexpr uint32_t PATH_VALID_SECT_REQTIME_MASK = 0x80u;
constexpr uint32_t PATH_VALID_DIFFTIME_MASK = 0x100u;
constexpr uint32_t PATH_TIME_FREE_MASK = 0x200u;
constexpr uint32_t PATH_REROUTE_MASK = 0x10000u;
constexpr uint32_t PATH_COMPARE_ROUTE_MASK = 0x20000u;
constexpr uint32_t PATH_REQ_DRGS_REROUTE_MASK = 0x2030000u;
constexpr uint32_t PATH_REQ_ROUTEADVISER_MASK = 0x4030000u;
constexpr uint32_t PATH_REQ_AUTO_REROUTE_MASK = 0x8010000u;
constexpr uint32_t PATH_REQ_DRIVE_PLAN_MASK = 0x10000000u;
constexpr uint32_t PATH_REQ_TOLL_CONSIDER_MASK = 0x20000000u;
constexpr uint32_t PATH_REQ_VICS_FORECAST_MASK = 0x40000000u;
constexpr uint32_t PATH_REQ_DETOUR_MASK = 0x80030000u;

constexpr bool PATH_HasMask(uint32_t word, uint32_t mask) { return (word & mask) == mask; }

// Search exit codes and route-failure reasons of the same value table.
enum PATH_ExitCode : uint32_t {
  PATH_EXIT_NO_ERR = 0,
  PATH_EXIT_FINDING_ERR = 6,
  PATH_EXIT_POINT_LINK = 7,
};
enum PATH_ErrorMessage : uint32_t {
  PATH_ERR_MSG_OTHER_REASON = 0,
  PATH_ERR_MSG_GOAL_TOO_FAR = 1,
  PATH_ERR_MSG_GOAL_TOO_NEAR = 2,
  PATH_ERR_MSG_TRAFFIC_REGULATION = 3,
  PATH_ERR_MSG_TIME_REGULATION = 4,
  PATH_ERR_MSG_NO_LINK_TO_GOAL = 5,
  PATH_ERR_MSG_NO_ROAD = 6,
  PATH_ERR_MSG_IGNORE_REGULATION = 7,
  PATH_ERR_MSG_NO_TIME = 8,
  PATH_ERR_MSG_ROUTE_NOT_CHANGE = 9,
};

// Kinds in the low four bits of a position's flags word.
constexpr uint16_t PATH_POINT_KIND_START = 1;
constexpr uint16_t PATH_POINT_KIND_DESTINATION = 2;
constexpr uint16_t PATH_POINT_KIND_VIA = 3;
constexpr uint16_t PATH_POINT_KIND_MASK = 0x000F;
constexpr uint32_t PATH_ENTRY_ID_NONE = 0xFFFFFFFFu;

constexpr uint32_t PATH_MAX_ROUTE_POINTS = 7;
constexpr uint32_t PATH_POINT_POSITIONS = 8;
constexpr uint32_t PATH_CONDITION_WORDS = 8;
constexpr uint32_t PATH_SPEED_COUNT = 6;

// One candidate position of a route point (20 bytes).
struct PATH_PointPosition {
  static constexpr uint32_t kFlags = 0;
  static constexpr uint32_t kClearWord = 4;
  static constexpr uint32_t kCoordinate = 8;
  static constexpr uint32_t kEntryId = 16;

  uint16_t GetFlags() const { return PATH_Le16(bytes + kFlags); }
  void SetFlags(uint16_t v) { PATH_PutLe16(bytes + kFlags, v); }
  uint16_t GetKind() const { return GetFlags() & PATH_POINT_KIND_MASK; }
  uint16_t GetClearWord() const { return PATH_Le16(bytes + kClearWord); }
  void SetClearWord(uint16_t v) { PATH_PutLe16(bytes + kClearWord, v); }
  GEO_Pair GetCoordinate() const;
  void SetCoordinate(const GEO_Pair& p);
  uint32_t GetEntryId() const { return PATH_Le32(bytes + kEntryId); }
  void SetEntryId(uint32_t v) { PATH_PutLe32(bytes + kEntryId, v); }

  uint8_t bytes[20];
};
static_assert(sizeof(PATH_PointPosition) == 20, "a point position is 20 bytes");

// One route point of a request (184 bytes); also the point block of a stored route setting.
struct PATH_RequestPoint {
  static constexpr uint32_t kCoordinate = 8;
  static constexpr uint32_t kPositionCount = 20;
  static constexpr uint32_t kPositions = 24;

  GEO_Pair GetCoordinate() const;
  void SetCoordinate(const GEO_Pair& p);
  uint16_t GetPositionCount() const { return PATH_Le16(head + kPositionCount); }
  void SetPositionCount(uint16_t v) { PATH_PutLe16(head + kPositionCount, v); }

  uint8_t head[24];
  PATH_PointPosition positions[PATH_POINT_POSITIONS];
};
static_assert(sizeof(PATH_RequestPoint) == 184, "a request point is 184 bytes");
static_assert(offsetof(PATH_RequestPoint, positions) == PATH_RequestPoint::kPositions);

// The route request (1,392 bytes, little-endian), copied as raw bytes. A producer starts from an
// all-zero record: the tail behind the toll limit is read by the section search as per-point values,
// so it must stay zero where nobody wrote it.
struct PATH_SearchRequest {
  static constexpr uint32_t kRequestWord = 0;
  static constexpr uint32_t kRoutesWanted = 4;
  static constexpr uint32_t kPointCount = 6;
  static constexpr uint32_t kConditions = 8;
  static constexpr uint32_t kPoints = 24;
  static constexpr uint32_t kDepartureTime = 1312;
  static constexpr uint32_t kSpeeds = 1320;
  static constexpr uint32_t kEngineParameter = 1332;
  static constexpr uint32_t kTollLimit = 1336;
  static constexpr uint32_t kSize = 1392;

  // All zero: no points, no departure time.
  void Clear();

  uint32_t GetRequestWord() const { return PATH_Le32(head + kRequestWord); }
  void SetRequestWord(uint32_t v) { PATH_PutLe32(head + kRequestWord, v); }
  bool Has(uint32_t mask) const { return PATH_HasMask(GetRequestWord(), mask); }
  uint16_t GetRoutesWanted() const { return PATH_Le16(head + kRoutesWanted); }
  void SetRoutesWanted(uint16_t v) { PATH_PutLe16(head + kRoutesWanted, v); }
  uint16_t GetPointCount() const { return PATH_Le16(head + kPointCount); }
  void SetPointCount(uint16_t v) { PATH_PutLe16(head + kPointCount, v); }
  // Condition word of the section starting at point i (i < 8); 0 for any other i.
  uint16_t GetCondition(uint32_t i) const;
  void SetCondition(uint32_t i, uint16_t v);

  // The departure time, eight BCD bytes; all zero means none was given.
  const uint8_t* GetDepartureTime() const { return tail; }
  void SetDepartureTime(const uint8_t time[8]);
  bool HasDepartureTime() const;
  // Average speed i (i < 6) in km/h; 0 for any other i.
  uint16_t GetSpeed(uint32_t i) const;
  void SetSpeed(uint32_t i, uint16_t v);
  uint32_t GetEngineParameter() const { return PATH_Le32(tail + (kEngineParameter - kDepartureTime)); }
  void SetEngineParameter(uint32_t v) { PATH_PutLe32(tail + (kEngineParameter - kDepartureTime), v); }
  uint32_t GetTollLimit() const { return PATH_Le32(tail + (kTollLimit - kDepartureTime)); }
  void SetTollLimit(uint32_t v) { PATH_PutLe32(tail + (kTollLimit - kDepartureTime), v); }

  uint8_t head[24];
  PATH_RequestPoint points[PATH_MAX_ROUTE_POINTS];
  uint8_t tail[kSize - kDepartureTime];
};
static_assert(sizeof(PATH_SearchRequest) == PATH_SearchRequest::kSize, "the request is 1,392 bytes");
static_assert(offsetof(PATH_SearchRequest, points) == PATH_SearchRequest::kPoints);
static_assert(offsetof(PATH_SearchRequest, tail) == PATH_SearchRequest::kDepartureTime);

// The departure time's eight BCD bytes: century, year, month, day, weekday (0 Sunday), hour,
// minute, second. Fields out of their two-digit range are not representable and give false.
bool PATH_DepartureTime_Encode(const DT_Fields& fields, uint8_t out[8]);
void PATH_DepartureTime_Decode(const uint8_t time[8], DT_Fields* fields);
// Weekday of a Gregorian date, 0 Sunday .. 6 Saturday, by Zeller's congruence.
uint32_t PATH_WeekdayOf(uint32_t year, uint32_t month, uint32_t day);

// A link reference of the vehicle record: a word, the 6-byte link id and two words.
struct PATH_PointLinkRef {
  uint16_t word = 0;
  uint8_t linkId[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  uint32_t a = 0;
  uint32_t b = 0;
};

// Up to eight candidates of a point (only the count's low byte has a meaning).
class PATH_PointCandList {
 public:
  struct Entry {
    uint16_t idA;
    uint16_t idB;
    GeoPoint position;
  };

  PATH_PointCandList();
  ~PATH_PointCandList();
  PATH_PointCandList(const PATH_PointCandList&) = delete;
  PATH_PointCandList& operator=(const PATH_PointCandList&) = delete;

  static void InitEntry(Entry* entry);
  static void DestroyEntry(Entry* entry);
  // Copies the count and all eight entries, whatever the count says.
  PATH_PointCandList& Assign(const PATH_PointCandList& other);

  uint32_t count;
  Entry entries[8];
};

// The route and vehicle point record. The search reads values A, B, C, D, F, G and the first link
// reference's id; a reroute also reads the kind word, C, the byte after it, E and F.
class PATH_PointRecord {
 public:
  PATH_PointRecord();
  ~PATH_PointRecord();
  PATH_PointRecord(const PATH_PointRecord&) = delete;
  PATH_PointRecord& operator=(const PATH_PointRecord&) = delete;

  void InitLinkPart();
  void InitRoadPart();
  PATH_PointRecord& Assign(const PATH_PointRecord& other);

  uint32_t travelledDistance;
  uint16_t kindWord;
  uint16_t valueA;
  uint16_t word3;
  uint32_t changeId;
  GeoPoint position;
  // Link part.
  uint8_t linkBytes[3];
  uint32_t valueB;  // direction of travel on the matched link
  uint8_t stateC;
  uint8_t linkTail[6];
  uint8_t linkLast;
  uint8_t sixBytes[6];
  // Road part.
  uint16_t roadWords[4];
  uint16_t valueD;  // metres left to the end of the matched link
  uint16_t valueE;  // position key
  uint16_t valueF;  // road class of the matched link, 0xFFFF without one
  uint16_t valueG;
  uint8_t roadBytes[2];
  PATH_PointLinkRef linkRefs[2];
  uint8_t threeBytes[3];
  PATH_PointCandList candidates;
};

constexpr uint32_t PATH_REROUTE_AREA_A = 40;
constexpr uint32_t PATH_REROUTE_AREA_B = 8;
constexpr uint32_t PATH_REROUTE_AREA_C = 20;

// The working record of one search; it lives only inside the run of the route control.
struct PATH_SearchInput {
  PATH_SearchRequest request;
  PATH_PointRecord vehicle;
  uint8_t rerouteA[PATH_REROUTE_AREA_A] = {};
  uint8_t rerouteB[PATH_REROUTE_AREA_B] = {};
  uint8_t rerouteC[PATH_REROUTE_AREA_C] = {};
  uint32_t reserved = 0;
  uint32_t callerWord = 0;
};

// The vehicle on the route: which ring record holds the vehicle, how far it has travelled along the
// route, whether it is still on the route (with 30 m of grace), passed via points, and the distance
// to a ring record. The neighbours the locator calls that belong to later parts of the engine are
// reached through the small interfaces below, which the guidance task holds (null: skipped).
#pragma once

#include <cstdint>

#include "guidance/gud_link.h"
#include "guidance/gud_records.h"

class GUD_RouteTask;
struct GUD_PositionRecord;

constexpr uint32_t GUD_ERR_NO_WHOLE_LINK = 0xF00B1200u;
constexpr uint32_t GUD_ERR_NO_DEMO_TASK = 0xF00B0F02u;
constexpr uint32_t GUD_ERR_NO_GUIDE_INFO_FILE = 0xF00B0F03u;

constexpr int32_t GUD_GRACE_METRES = 30;
constexpr uint16_t GUD_TOP_UP_WAIT = 75;
constexpr uint16_t GUD_TOP_UP_RING_LIMIT = 509;
constexpr uint16_t GUD_TOP_UP_ENTRY_LIMIT = 13;

enum GUD_LocateMode : uint32_t { GUD_LOCATE_ROUTE = 0, GUD_LOCATE_AHEAD = 1 };

// The guide-point search as the top-up sees it, and the search task's continue command.
class GUD_SearchTaskIf {
 public:
  virtual ~GUD_SearchTaskIf() = default;
  virtual bool IsSearchFinished() const = 0;
  virtual bool IsSearchPaused() const = 0;
  virtual void PostContinue() = 0;
};

// The route adviser: takes the position when the vehicle leaves the route.
class GUD_RouteAdviserIf {
 public:
  virtual ~GUD_RouteAdviserIf() = default;
  virtual void TakeOffRoutePosition(const GUD_PositionRecord& position) = 0;
};

// The trigger control: side branches behind the new ring start are passed.
class GUD_TriggerControlIf {
 public:
  virtual ~GUD_TriggerControlIf() = default;
  virtual void MarkPassedEntries(uint32_t ringStart, uint16_t attributeWord) = 0;
};

// The sum of the ring lengths of (start, target], kept by its caller between calls.
struct GUD_RingDistanceCache {
  uint32_t sum = 0;
  uint32_t start = 0;
  uint32_t target = 0xFFFFFFFFu;
};

class GUD_GP_Link {
 public:
  static int32_t Locate(GUD_RouteTask* task, GUD_PositionRecord& position, GUD_LocateMode mode);
  static bool CheckPassedViaPoint(GUD_RouteTask* task, const GUD_PositionRecord& position, int32_t* out);
  static void UpdateLinkOffset(const GUD_LinkRecord& r, uint16_t remaining, const GEO_Pair& vehicle);
  static void TopUpSearch(GUD_RouteTask* task);
  static bool SearchRing(const GUD_PositionRecord& position, uint32_t linkId, uint32_t* distance, uint32_t* length,
                         GEO_Pair* start, GEO_Pair* end);

  static void ResetGrace();
  static uint32_t GetLinkStartDistance();
  static void SetLinkStartDistance(uint32_t distance);
  static void ClearLinkStartDistance();
  static uint32_t GetLinkOffset();
  static void SetLinkOffset(int64_t offset);  // a negative offset is stored as 0
  static void ClearLinkOffset();
  static void ResetStatus();
  static void SetSaveRequest(int16_t flag);
  static int16_t GetSaveRequest();
  static void SetContext(GUD_RouteTask* task);
  static GUD_RouteTask* GetContext();
  static void ArmTopUpWait();
  static uint16_t GetTopUpWait();
  // Unless the guidance task's last position suppresses saves.
  static void RaiseProgressMark(uint32_t index);
  static uint32_t GetProgressMark();
  static int32_t OffRouteKind(const GUD_PositionRecord& position);
  static int32_t GetRouteStatus();
  static int32_t GetAheadStatus();
  // Where the last route-mode match put the vehicle, as the travel-time walk takes a start: the
  // metres left on the matched map-data link, the route link index of the ring record holding it
  // and that map-data link's id. The id is 0xFFFFFFFF while the vehicle is not on the route.
  static void RouteParams(const GUD_PositionRecord& position, uint32_t words[3]);
};

int32_t GUD_DistanceToRingLink(uint32_t mode, uint32_t target, const GUD_PositionRecord& position,
                               GUD_RingDistanceCache* cache, uint32_t* distance);

// Posts the guide-info descriptor's Save to the demo task (GUD_GM_PostPayload); reports a missing
// demo task (0xF00B0F02) or descriptor (0xF00B0F03) and posts nothing then. Each post is counted in
// the engine state.
void GUD_PostGuideInfoSave();

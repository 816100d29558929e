/*
 * Places the vehicle on the guidance route and keeps the distances that follow from it. Locate
 * searches a window of a record ring for the link holding the vehicle, moves the window start to
 * that link and updates the shared locator state; in route mode it first tops up a paused search
 * and checks for a via point that was driven past. SearchRing, GUD_DistanceToRingLink and
 * RouteParams build on that result and take the window's first record as the vehicle's link. A
 * miss is tolerated for 30 m of travel before the status turns to off route.
 */
#include "guidance/gud_locator.h"

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_payload.h"
#include "guidance/gud_event.h"
#include "guidance/gud_position.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_request.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_work_memory.h"
#include "platform/log.h"
#include "routeplan/pdm_route_reader.h"

namespace {
const WCHAR kSource[] = u"GUD_GP_Link";

constexpr uint32_t kRouteMask = GUD_ROUTE_RING_RECORDS - 1;
constexpr uint32_t kAheadMask = GUD_RING32_RECORDS - 1;
// A via point counts as passed once the links walked behind it exceed 10 m; a match beyond it is
// taken only after more than 50 m, and held off the route when it is at least 200 m on while the via
// point itself is still 100 m or more away.
constexpr int64_t kViaPassedSum = 10;
constexpr int64_t kViaMatchSum = 50;
constexpr int64_t kViaFarSum = 200;
constexpr int64_t kViaFarDistance = 100;
constexpr uint16_t kRoadClassWithoutFarTest = 7;

GUD_LocatorState& Locator() { return GUD_State().locator; }

struct Window {
  uint32_t start;
  uint32_t count;
};
// A window is packed into one word, start in the upper 16 bits and count in the lower: 0x00030014
// is start 3 with 20 records.
Window RouteWindow() { return {GUD_State().routeRingWindow >> 16, GUD_State().routeRingWindow & 0xFFFF}; }
Window AheadWindow() { return {GUD_State().ring32Window >> 16, GUD_State().ring32Window & 0xFFFF}; }
uint32_t Pack(const Window& w) { return (w.start << 16) | (w.count & 0xFFFF); }

// The index is masked here, so callers can count straight on past the ring's end: look-ahead index
// 33 reads record 1. The mask works because the ring sizes are powers of two.
GUD_LinkRecord* RingRecord(GUD_LocateMode mode, uint32_t i) {
  return mode == GUD_LOCATE_ROUTE ? GUD_WorkMemory::RouteRingRecord(i & kRouteMask)
                                  : GUD_WorkMemory::Ring32Record(i & kAheadMask);
}

// A route window goes through the task's setter when there is a task; without one, and for the
// look-ahead ring, the engine state is written directly.
void StoreWindow(GUD_RouteTask* task, GUD_LocateMode mode, const Window& w) {
  if (mode == GUD_LOCATE_ROUTE) {
    if (task != nullptr) {
      task->SetRouteRingWindow(Pack(w));
    } else {
      GUD_State().routeRingWindow = Pack(w);
    }
  } else {
    GUD_State().ring32Window = Pack(w);
  }
}

void PublishRecord(const GUD_LinkRecord& r) { GUD_GM_SetGuideInfo(reinterpret_cast<const uint8_t*>(&r.item)); }

void HandOffOffRoute(GUD_RouteTask* task, const GUD_PositionRecord& position) {
  if (task != nullptr && task->GetRouteAdviser() != nullptr) task->GetRouteAdviser()->TakeOffRoutePosition(position);
  GUD_PostGuideInfoSave();
}

// The start point in travel direction: P0 for direction 0, P3 for direction 1.
GUD_ShapeEnd TravelStart(const RT_LinkItem& r) { return r.head.direction == 0 ? GUD_P0 : GUD_P3; }
GUD_ShapeEnd TravelEnd(const RT_LinkItem& r) { return r.head.direction == 0 ? GUD_P3 : GUD_P0; }

// A failed measurement also gives 0, which callers can't tell from a vehicle standing at the
// link's start.
uint32_t StraightDistanceFromStart(const RT_LinkItem& r, const GEO_Pair& vehicle) {
  uint32_t metres = 0;
  return GUD_DistanceToShapeEnd(r, TravelStart(r), vehicle, &metres) ? metres : 0;
}
}  // namespace

int32_t GUD_GP_Link::Locate(GUD_RouteTask* task, GUD_PositionRecord& position, GUD_LocateMode mode) {
  GUD_ScopeGuard guard;
  GUD_LocatorState& loc = Locator();
  GUD_PositionView p(position.point);
  Window w{};
  int64_t d = 0;
  if (mode == GUD_LOCATE_ROUTE) {
    // This comes before RouteWindow() is read, so the search below works on the window as it
    // stands after the top-up and the event.
    TopUpSearch(task);
    GUD_GM_NotifyEvent(task, GUD_EV_HWY_DAT_CHG);
    w = RouteWindow();
    d = loc.linkStartDistance;
    // While a save is pending, the distance up to the link start is set at once, since the paths
    // without a match set no route distance.
    if (GUD_State().saveRequestFlag == 1) GUD_GM_SetRouteDistance(static_cast<uint32_t>(d));
    if (const GUD_LinkRecord* first = RingRecord(mode, w.start)) {
      GUD_GM_SetLinkWord(static_cast<uint16_t>(first->routeLinkIndex));
    }
  } else {
    w = AheadWindow();
  }

  // A position without a link gets no grace: the status drops at once, and the window and the
  // grace counter stay as they are.
  if (p.HasNoLink()) {
    if (mode == GUD_LOCATE_AHEAD) return loc.aheadStatus = -2;
    if (GUD_State().routeMatchState == 1) HandOffOffRoute(task, position);
    return loc.routeStatus = -1;
  }

  if (mode == GUD_LOCATE_ROUTE) {
    int32_t out = -1;
    // When the check decides, Locate returns before its own search, so window, link start distance
    // and link offset keep their values.
    if (CheckPassedViaPoint(task, position, &out)) return out;
  }

  const GUD_LinkRecord* found = nullptr;
  uint32_t i = w.start;
  // d follows the start of the record under test. With a stored start distance of 500 and a first
  // record of 120 m, a match on the second record gives 620; a record that starts a section sets
  // it back to 0.
  for (; i < w.start + w.count; ++i) {
    const GUD_LinkRecord* r = RingRecord(mode, i);
    if (r == nullptr) break;
    if (mode == GUD_LOCATE_ROUTE && r->sectionStartFlag == 1) d = 0;
    if (GUD_LinkHoldsVehicle(position.point, *r)) {
      found = r;
      break;
    }
    if (mode == GUD_LOCATE_ROUTE) d += GUD_LinkLength(r->item);
  }

  if (found != nullptr) {
    const RT_LinkItem* whole = &found->item;
    const GUD_PartialLinkEntry* entry = nullptr;
    // The position refers to the whole map link, while a partial record holds just a piece of it,
    // so the remaining distance has to be checked against the whole link's length.
    if (found->partialFlag != 0 && GUD_FindPartialLink(*found, &entry)) whole = &entry->link.item;
    const uint32_t wholeLength = GUD_LinkLength(*whole);
    if (wholeLength < p.RemainingDistance()) GUD_PositionWriter(position.point).SetRemainingDistance(static_cast<uint16_t>(wholeLength));
    // Records before the match are dropped from the window: start 10 with 8 records and a match at
    // 12 becomes start 12 with 6.
    const Window moved{i, w.start + w.count - i};
    if (mode == GUD_LOCATE_AHEAD) {
      StoreWindow(task, mode, moved);
      loc.aheadGrace = 0;
      return loc.aheadStatus = 2;
    }
    loc.linkStartDistance = static_cast<uint32_t>(d);
    // Must run before the route distance is set, because the sum below uses the new linkOffset.
    UpdateLinkOffset(*found, p.RemainingDistance(), p.Position());
    GUD_GM_SetRouteDistance(static_cast<uint32_t>(d + loc.linkOffset));
    GUD_GM_SetLinkWord(static_cast<uint16_t>(found->routeLinkIndex));
    StoreWindow(task, mode, moved);
    if (task != nullptr && task->GetTriggerControl() != nullptr) {
      task->GetTriggerControl()->MarkPassedEntries(i, GUD_EntryAttrWord(found->item.head.start));
    }
    loc.routeGrace = 0;
    loc.routeStatus = 1;
    PublishRecord(*found);
    // The request is used up by the first match, so one request leads to one save here.
    if (GUD_State().saveRequestFlag == 1) {
      GUD_State().saveRequestFlag = 0;
      GUD_PostGuideInfoSave();
    }
    return 1;
  }

  if (mode == GUD_LOCATE_AHEAD) {
    loc.aheadGrace += static_cast<int32_t>(p.TravelledDistance());
    StoreWindow(task, mode, w);
    // Status -2 holds until a match or ResetStatus; travelling on within the grace distance does
    // not bring back 3.
    if (loc.aheadGrace < GUD_GRACE_METRES && loc.aheadStatus != -2) return loc.aheadStatus = 3;
    return loc.aheadStatus = -2;
  }
  if (GUD_State().routeMatchState == 1) HandOffOffRoute(task, position);
  // Grace adds up over successive misses: 12 m and 12 m make 24 and give 0, another 12 m makes 36
  // and gives -1. A match sets it back to 0.
  loc.routeGrace += static_cast<int32_t>(p.TravelledDistance());
  StoreWindow(task, mode, w);
  if (loc.routeGrace < GUD_GRACE_METRES && loc.routeStatus != -1) {
    loc.routeStatus = 0;
    // Within the grace distance the last known link, still at the window start, stays the
    // published one.
    if (const GUD_LinkRecord* first = RingRecord(mode, w.start)) PublishRecord(*first);
    return 0;
  }
  return loc.routeStatus = -1;
}

// Decides whether a match behind a via point should be held back. It walks the window from its
// start, adding up link lengths, until it meets the vehicle's link. True means that out holds the
// status Locate is to return; false leaves Locate to run its normal search, which may then accept
// the same match.
bool GUD_GP_Link::CheckPassedViaPoint(GUD_RouteTask* /*task*/, const GUD_PositionRecord& position, int32_t* out) {
  GUD_ScopeGuard guard;
  GUD_LocatorState& loc = Locator();
  const GUD_PositionView p(position.point);
  PDM_RouteAccessor route;
  const bool attached = route.Attach(-1) == 1;
  // A local copy, raised for each via point met in the walk, so that a second one in the window is
  // measured against its own route point; the engine's count is not changed.
  int32_t passedPoints = GUD_State().passedRoutePoints;
  int64_t sum = 0;
  bool passed = false, far = false, matched = false;
  const Window w = RouteWindow();
  for (uint32_t i = w.start; i < w.start + w.count; ++i) {
    const GUD_LinkRecord* r = GUD_WorkMemory::RouteRingRecord(i);
    if (r == nullptr) break;
    if (GUD_LinkHoldsVehicle(position.point, *r)) {
      // The sum excludes the matched link itself. A via link with 20 m left and a 40 m link behind
      // it give 60, which is over 50, so the match on the next link is held.
      if (passed && sum > kViaMatchSum) {
        matched = true;
        break;
      }
      return false;
    }
    // The window's first link counts only its part ahead of the vehicle, and only when it ends at the
    // via point; kept as the guidance has always summed it.
    if (i == w.start) {
      if (r->viaFlag == 1) sum += static_cast<int64_t>(GUD_LinkLength(r->item)) - loc.linkOffset;
    } else {
      sum += GUD_LinkLength(r->item);
    }
    if (r->viaFlag == 1 && sum > kViaPassedSum) {
      passed = true;
      // Stays -1 when the route can't be read or the point has no position; the far test then
      // fails and the match is not refused.
      int64_t toVia = -1;
      if (attached && passedPoints < route.GetPointCount()) {
        GeoPoint via;
        uint32_t metres = 0;
        const GEO_Pair vehicle = p.Position();
        if (route.GetPointPos(0, static_cast<uint16_t>(passedPoints + 1), &via) == 0 &&
            GEO_DistanceAndBearing(vehicle, {via.GetLongitude(), via.GetLatitude()}, &metres, nullptr) == 0) {
          toVia = metres;
        }
      }
      if ((GUD_EntryAttrWord(r->item.head.start) & 7) != kRoadClassWithoutFarTest && sum >= kViaFarSum &&
          toVia >= kViaFarDistance) {
        far = true;
      }
      ++passedPoints;
    }
  }
  if (!matched) return false;
  loc.routeGrace += static_cast<int32_t>(p.TravelledDistance());
  // The held match uses up the same grace counter as a plain miss. Once 30 m are reached, a far
  // match is reported as off route and a nearer one is left to the normal search.
  if (loc.routeGrace < GUD_GRACE_METRES) {
    *out = 0;
    return true;
  }
  if (far) {
    *out = -1;
    return true;
  }
  return false;
}

// Sets how far the vehicle is into its link, as link length less remaining distance. For a partial
// record the whole link's length is used, since the remaining distance is measured on it: 300 m
// with 120 m remaining gives 180.
void GUD_GP_Link::UpdateLinkOffset(const GUD_LinkRecord& r, uint16_t remaining, const GEO_Pair& vehicle) {
  if (r.partialFlag == 0) {
    SetLinkOffset(static_cast<int64_t>(GUD_LinkLength(r.item)) - remaining);
    return;
  }
  const GUD_PartialLinkEntry* whole = nullptr;
  if (GUD_FindPartialLink(r, &whole)) {
    SetLinkOffset(static_cast<int64_t>(GUD_LinkLength(whole->link.item)) - remaining);
    return;
  }
  // Without the whole link the offset can't be derived from the remaining distance. The ids in the
  // table are reported, and the straight distance from the record's start stands in.
  LOG_ReportError(kSource, __LINE__, GUD_ERR_NO_WHOLE_LINK, r.item.head.linkId);
  if (const GUD_PartialLinkTable* table = GUD_WorkMemory::PartialLinks()) {
    const uint32_t count = table->count < GUD_PARTIAL_LINK_ENTRIES ? table->count : GUD_PARTIAL_LINK_ENTRIES;
    for (uint32_t k = 0; k < count; ++k) {
      LOG_ReportError(kSource, __LINE__, GUD_ERR_NO_WHOLE_LINK, table->entries[k].link.item.head.linkId);
    }
  }
  SetLinkOffset(StraightDistanceFromStart(r.item, vehicle));
}

// Lets a paused search go on once there is room for its results. Both limits have to hold: fewer
// than 509 records in the route window and fewer than 13 guide-info entries.
void GUD_GP_Link::TopUpSearch(GUD_RouteTask* task) {
  if (task == nullptr) return;
  GUD_SearchTaskIf* search = task->GetSearchProgress();
  if (search == nullptr || search->IsSearchFinished() || !search->IsSearchPaused()) return;
  if (task->GetSearchStatus() == 1) return;
  GUD_GuideInfoView view;
  view.SyncWithConsumer();
  GUD_GuideInfoHeader header;
  view.CopyHeader(&header);
  if (RouteWindow().count < GUD_TOP_UP_RING_LIMIT && header.entryCount < GUD_TOP_UP_ENTRY_LIMIT) {
    search->PostContinue();
    Locator().topUpWait = 0;
  }
}

// Finds a link of the route window by id and gives the distance from the vehicle to its start, its
// length and its end points in travel direction. For the window's first link, which holds the
// vehicle, the distance is 0. It needs a current route match, as otherwise the window start says
// nothing about the vehicle.
bool GUD_GP_Link::SearchRing(const GUD_PositionRecord& position, uint32_t linkId, uint32_t* distance,
                             uint32_t* length, GEO_Pair* start, GEO_Pair* end) {
  *distance = 0;
  *length = 0;
  *start = {0, 0};
  *end = {0, 0};
  if (Locator().routeStatus != 1) return false;
  const GUD_PositionView p(position.point);
  int64_t d = 0;
  const Window w = RouteWindow();
  for (uint32_t i = w.start; i < w.start + w.count; ++i) {
    const GUD_LinkRecord* r = GUD_WorkMemory::RouteRingRecord(i);
    if (r == nullptr) return false;
    const GUD_PartialLinkEntry* whole = nullptr;
    const bool hasWhole = r->partialFlag != 0 && GUD_FindPartialLink(*r, &whole);
    if (r->item.head.linkId == linkId) {
      // A partial target without its whole link is refused, because the length and end points
      // returned are those of the whole link.
      if (r->partialFlag != 0 && !hasWhole) return false;
      const RT_LinkItem& link = hasWhole ? whole->link.item : r->item;
      *distance = static_cast<uint32_t>(d);
      *length = GUD_LinkLength(link);
      const bool a = GUD_ShapeEndCoordinate(link, TravelStart(link), start);
      const bool b = GUD_ShapeEndCoordinate(link, TravelEnd(link), end);
      return a && b;
    }
    if (i == w.start) {
      if (r->partialFlag == 0) {
        d += p.RemainingDistance();
      } else if (hasWhole) {
        // Metres left to the end of the partial piece: 150 m remaining, a 200 m piece and a 300 m
        // whole link give 150 + 200 - 300 = 50.
        d += static_cast<int64_t>(p.RemainingDistance()) + GUD_LinkLength(r->item) - GUD_LinkLength(whole->link.item);
      } else {
        d += static_cast<int64_t>(GUD_LinkLength(r->item)) - StraightDistanceFromStart(r->item, p.Position());
      }
    } else {
      d += GUD_LinkLength(r->item);
    }
  }
  return false;
}

// Gives the distance from the vehicle to the travel end of a ring record. It returns 0 for a
// distance along the ring, 1 for a straight-line distance used when the match state is neither 1
// nor 2, and -1 when neither can be had. The cache key is start and target without the mode, so a
// cache should serve one mode and be reset when the ring is refilled.
int32_t GUD_DistanceToRingLink(uint32_t mode, uint32_t target, const GUD_PositionRecord& position,
                               GUD_RingDistanceCache* cache, uint32_t* distance) {
  const GUD_LocateMode ringMode = mode == 0 ? GUD_LOCATE_ROUTE : GUD_LOCATE_AHEAD;
  const int32_t state = mode == 0 ? GUD_State().routeMatchState : GUD_State().aheadMatchState;
  const GUD_PositionView p(position.point);
  const GUD_LinkRecord* targetRecord = RingRecord(ringMode, target);
  if (targetRecord == nullptr) return -1;
  if (state != 1 && state != 2) {
    uint32_t metres = 0;
    if (!GUD_DistanceToShapeEnd(targetRecord->item, TravelEnd(targetRecord->item), p.Position(), &metres)) {
      return -1;
    }
    *distance = metres;
    return 1;
  }
  const uint32_t s = mode == 0 ? RouteWindow().start : AheadWindow().start;
  const uint32_t ringSize = mode == 0 ? GUD_ROUTE_RING_RECORDS : GUD_RING32_RECORDS;
  bool recompute = true;
  if (cache->target == target) {
    if (cache->start == s) {
      recompute = false;
    } else if (cache->start + 1 == s) {
      // The new start record leaves the range (start, target]. With records 5, 6 and 7 of 30, 40
      // and 50 m, moving the start from 4 to 5 turns 120 into 90.
      cache->sum -= GUD_LinkLength(RingRecord(ringMode, s)->item);
      cache->start = s;
      recompute = false;
    }
  }
  if (recompute) {
    uint32_t sum = 0;
    // The ring holds at most one turn of records.
    for (uint32_t j = s + 1; j <= target && j - s < ringSize; ++j) sum += GUD_LinkLength(RingRecord(ringMode, j)->item);
    *cache = {sum, s, target};
  }
  const GUD_LinkRecord* first = RingRecord(ringMode, s);
  if (first->partialFlag == 0) {
    *distance = cache->sum + p.RemainingDistance();
  } else {
    // For a partial record the ring length less the stored offset is used, since the position's
    // remaining distance runs to the end of the whole link.
    const int64_t ahead = static_cast<int64_t>(GUD_LinkLength(first->item)) - Locator().linkOffset;
    *distance = static_cast<uint32_t>(s != target ? ahead + cache->sum : ahead);
  }
  return 0;
}

void GUD_GP_Link::ResetGrace() { Locator().routeGrace = 0; }
uint32_t GUD_GP_Link::GetLinkStartDistance() { return Locator().linkStartDistance; }
void GUD_GP_Link::SetLinkStartDistance(uint32_t distance) { Locator().linkStartDistance = distance; }
void GUD_GP_Link::ClearLinkStartDistance() { Locator().linkStartDistance = 0; }
uint32_t GUD_GP_Link::GetLinkOffset() { return Locator().linkOffset; }
void GUD_GP_Link::SetLinkOffset(int64_t offset) { Locator().linkOffset = offset < 0 ? 0 : static_cast<uint32_t>(offset); }
void GUD_GP_Link::ClearLinkOffset() { Locator().linkOffset = 0; }
// Both values are the "missed, but within grace" states, not the off-route ones, so the next miss
// can still use the grace distance. The grace counters are left alone.
void GUD_GP_Link::ResetStatus() {
  Locator().routeStatus = 0;
  Locator().aheadStatus = 3;
}
void GUD_GP_Link::SetSaveRequest(int16_t flag) { GUD_State().saveRequestFlag = flag; }
int16_t GUD_GP_Link::GetSaveRequest() { return GUD_State().saveRequestFlag; }
void GUD_GP_Link::SetContext(GUD_RouteTask* task) { Locator().context = task; }
GUD_RouteTask* GUD_GP_Link::GetContext() { return Locator().context; }
void GUD_GP_Link::ArmTopUpWait() { Locator().topUpWait = GUD_TOP_UP_WAIT; }
uint16_t GUD_GP_Link::GetTopUpWait() { return Locator().topUpWait; }
void GUD_GP_Link::RaiseProgressMark(uint32_t index) {
  const GUD_RouteTask* task = GUD_State().attachedTask;
  if (task != nullptr && GUD_PositionView(task->GetLastPosition()).SaveSuppress() != 0) return;
  // A plain store: a smaller index replaces a larger one.
  GUD_State().ringProgressMark = index;
}
uint32_t GUD_GP_Link::GetProgressMark() { return GUD_State().ringProgressMark; }
// Tells apart a position with no map link at all (-4) and one on a link (-3).
int32_t GUD_GP_Link::OffRouteKind(const GUD_PositionRecord& position) {
  return GUD_PositionView(position.point).LinkId() == GUD_NO_LINK_ID ? -4 : -3;
}
int32_t GUD_GP_Link::GetRouteStatus() { return Locator().routeStatus; }
int32_t GUD_GP_Link::GetAheadStatus() { return Locator().aheadStatus; }

void GUD_GP_Link::RouteParams(const GUD_PositionRecord& position, uint32_t words[3]) {
  words[0] = 0;
  words[1] = 0;
  words[2] = 0xFFFFFFFFu;
  // A match leaves the vehicle's ring record at the window start.
  const GUD_LinkRecord* r = Locator().routeStatus == 1 ? RingRecord(GUD_LOCATE_ROUTE, RouteWindow().start) : nullptr;
  const GUD_PositionView p(position.point);
  // The three words are filled together or not at all, so callers can test the id alone.
  if (r == nullptr || r->routeLinkIndex < 0 || p.HasNoLink()) return;
  words[0] = p.RemainingDistance();
  words[1] = static_cast<uint32_t>(r->routeLinkIndex);
  words[2] = p.LinkId();
}

// A missing service is treated like a missing demo task. The counter rises just before the post,
// so it counts posts, not finished saves.
void GUD_PostGuideInfoSave() {
  GUD_Service* service = GUD_GetService();
  GUD_DemoTask* demo = service != nullptr ? service->GetDemoTask() : nullptr;
  if (demo == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_NO_DEMO_TASK, AL_NO_OPTION);
    return;
  }
  GUD_SaveFile* file = GUD_GetGuideInfoFile();
  if (file == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_NO_GUIDE_INFO_FILE, AL_NO_OPTION);
    return;
  }
  ++GUD_State().guideInfoSavesPosted;
  GUD_GM_PostPayload(demo, file);
}

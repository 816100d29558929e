/*
 * Tells the user interface when the vehicle loses, leaves or regains its route, keeps the passed
 * route-point count, and repeats one announcement after a start. RerouteControl::Update first lets
 * CheckState settle a waiting state, then acts on routeMatchState: 0 publishes and starts a wait,
 * -1 publishes and enters rerouting. The records are set before the event that announces them is
 * queued. The two record builders read the route-link ring and the guide-info list from the shared
 * engine state and write fixed byte layouts. The passed count and the driven distance live in that
 * same state, not in the objects.
 */
#include "guidance/gud_reroute.h"

#include <cstring>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_clock.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_link.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/rt_link_shape.h"

namespace {
constexpr uint32_t kEventFlyingReroute = 3;
constexpr uint32_t kEventAutoReroute = 4;
constexpr uint32_t kEventRerouteStop = 5;
constexpr uint32_t kEventPassDrop = 6;
constexpr uint32_t kFailureWaitMs = 30000;
constexpr uint32_t kAheadLimit = 1000;
constexpr uint32_t kAheadLimitRoad = 2600;
constexpr uint16_t kKindJoinedPair = 17;
constexpr uint16_t kKindJoinedSecond = 18;
constexpr uint32_t kFirstAnnounceFar = 1200;
constexpr uint32_t kFirstAnnounceFarVariant = 2500;

// The word at `offset` of a ring record, as the record's bytes hold it.
uint16_t RecordWord(const GUD_LinkRecord& r, uint32_t offset) {
  // Reads byte by byte, so the offset need not be aligned; bytes 34 12 give 0x1234 whatever field
  // type lies there.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&r) + offset;
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
// The offset is measured inside RT_LinkItem but applied to a whole GUD_LinkRecord, so the two
// agree as long as item is the record's first member.
constexpr uint32_t kLinkWordOffset = offsetof(RT_LinkItem, head.guideWord);

// The window packs the first index in the high half and the count in the low half: 0x00050003
// means three records from index 5.
uint32_t RingWindowStart() { return GUD_State().routeRingWindow >> 16; }
uint32_t RingWindowCount() { return GUD_State().routeRingWindow & 0xFFFFu; }
bool OnRing() { return GUD_State().routeLinkRing != nullptr && RingWindowCount() != 0; }
bool GuideListEmpty() { return GUD_State().guideInfoHeader.entryCount == 0; }
const GUD_GuideInfoEntry& FirstEntry() {
  return *GUD_WorkMemory::GuideInfoEntry(GUD_State().guideInfoHeader.firstIndex);
}
}  // namespace

uint32_t GUD_GM_MakeRouteStatus(int16_t passed, const PATH_PointRecord* position, uint8_t out[GUD_ROUTE_STATUS_BYTES]) {
  GUD_EngineState& state = GUD_State();
  std::memset(out, 0, GUD_ROUTE_STATUS_BYTES);
  PATH_PutLe16(out + 0, static_cast<uint16_t>(passed));
  PATH_PutLe32(out + 14, state.currentRouteId);
  // Bytes 22 to 39 describe the link ahead; they stay 0xFF when no such link is chosen below.
  std::memset(out + 22, 0xFF, 18);
  if (!OnRing()) {
    PATH_PutLe16(out + 2, 0xFFFF);
    PATH_PutLe32(out + 4, 0xFFFFFFFFu);
    return 0;
  }
  const uint32_t start = RingWindowStart();
  const GUD_LinkRecord& current = *GUD_WorkMemory::RouteRingRecord(start);
  PATH_PutLe16(out + 2, static_cast<uint16_t>(current.routeLinkIndex));
  // The halves are swapped: id 0x12345678 is stored as 34 12 78 56, so it does not read back as
  // one little-endian 32-bit value.
  const uint32_t id = current.item.head.linkId;
  PATH_PutLe16(out + 4, id >> 16);  // the high word first
  PATH_PutLe16(out + 6, id & 0xFFFF);
  PATH_PutLe16(out + 10, RecordWord(current, kLinkWordOffset));
  PATH_PutLe32(out + 18, state.drivenDistance);

  // The link about a kilometre ahead: the one after the link whose length crosses the limit, or the
  // last one when the route ends first; none with less than a kilometre of route left.
  const uint32_t limit = position != nullptr && rtShapeQuery_InitPoint(*position) ? kAheadLimitRoad : kAheadLimit;
  const uint32_t count = RingWindowCount();
  uint64_t sum = 0;
  int64_t ahead = -1;
  // With lengths 400, 700 and 300 and limit 1000 the sum crosses at k = 1 and link 2 is taken; if
  // the route had just the first two links, link 1 would stand in.
  for (uint32_t k = 0; k < count; ++k) {
    sum += GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(start + k)->item);
    if (sum > limit) {
      ahead = k + 1 < count ? static_cast<int64_t>(k + 1) : static_cast<int64_t>(k);
      break;
    }
  }
  // The test uses the plain 1000 even when the limit is 2600: with 1500 m of route left the last
  // link is reported, with 900 m none is.
  if (ahead < 0 && sum >= kAheadLimit) ahead = static_cast<int64_t>(count) - 1;
  if (ahead >= 0) {
    const GUD_LinkRecord& link = *GUD_WorkMemory::RouteRingRecord(start + static_cast<uint32_t>(ahead));
    std::memcpy(out + 22, &link, 8);
    PATH_PutLe32(out + 30, link.item.head.direction == 0 ? link.item.head.end.ref : link.item.head.start.ref);
    PATH_PutLe16(out + 34, RecordWord(link, kLinkWordOffset));
    PATH_PutLe16(out + 36, RecordWord(link, 2));
    PATH_PutLe16(out + 38, static_cast<uint16_t>(link.routeLinkIndex));
  }
  return 1;
}

void GUD_GM_MakeRerouteGuide(int32_t distance, uint8_t out[GUD_REROUTE_GUIDE_BYTES]) {
  uint16_t number = 0xFFFF;
  const GUD_CrossingItem* kept = nullptr;
  // A distance of -1 means there is no trigger control; number then stays 0xFFFF, which also keeps
  // the tens and continuing words at zero.
  if (!GuideListEmpty() && GUD_GM_GetFirstGuidePoint(&kept) && kept != nullptr && distance >= 0) {
    number = static_cast<uint16_t>(kept->itemId >> 16);
  }
  uint16_t tens = 0, angle = 0, continuing = 0;
  // Rounds to the nearest ten: 1234 becomes 123 and 1235 becomes 124.
  if (number != 0xFFFF) tens = static_cast<uint16_t>((distance + 5) / 10);
  if (!GuideListEmpty()) {
    const GUD_GuideInfoEntry* e = &FirstEntry();
    const GUD_GuideInfoHeader& h = GUD_State().guideInfoHeader;
    // For a kind 17 entry followed by kind 18 the angle comes from the second one, while the
    // continuing flag below is still read from the first.
    if ((e->guidePointKind & 0xFF) == kKindJoinedPair && h.entryCount > 1) {
      const GUD_GuideInfoEntry* second = GUD_WorkMemory::GuideInfoEntry(h.firstIndex + 1u);
      if ((second->guidePointKind & 0xFF) == kKindJoinedSecond) e = second;
    }
    // The difference wraps into 16 bits, so an incoming angle of 10 and a turn of 20 are stored as
    // 65526.
    angle = static_cast<uint16_t>(e->incomingAngle - e->turnAngle);
    if (number != 0xFFFF && (FirstEntry().guidePointKind & 0x1C00) != 0) continuing = 1;
  }
  PATH_PutLe16(out + 0, number);
  PATH_PutLe16(out + 2, tens);
  PATH_PutLe16(out + 4, angle);
  PATH_PutLe16(out + 6, continuing);
}

// --- The trigger control as the window ---

GUD_TP_TrigControl* GUD_GM_TrigWindow::Control() const {
  // Looked up afresh for each call, so a control the task exchanges is followed; one of another
  // type counts as none.
  return task_ != nullptr ? dynamic_cast<GUD_TP_TrigControl*>(task_->GetTriggerControl()) : nullptr;
}
int32_t GUD_GM_TrigWindow::CurrentDistance() {
  GUD_TP_TrigControl* c = Control();
  return c != nullptr ? c->CurrentDistance() : -1;
}
void GUD_GM_TrigWindow::PassViaPoint() {
  if (GUD_TP_TrigControl* c = Control()) c->PassViaPoint();
}
void GUD_GM_TrigWindow::RepeatCurrent() {
  if (GUD_TP_TrigControl* c = Control()) c->RepeatCurrent();
}

// --- Reroute control ---

void GUD_GM_RerouteControl::AddDrivenDistance(uint32_t metres) { GUD_State().drivenDistance += metres; }
uint32_t GUD_GM_RerouteControl::GetDrivenDistance() { return GUD_State().drivenDistance; }
void GUD_GM_RerouteControl::ResetDrivenDistance() { GUD_State().drivenDistance = 0; }

void GUD_GM_RerouteControl::SetState(uint32_t state) {
  state_ = state;
  // CheckState measures the failure wait from this stamp, so entering the failed state without it
  // would compare against an older notice.
  if (state == GUD_RR_FAILED) lastNotice_ = GUD_GetTickCount();
}

uint32_t GUD_GM_RerouteControl::MakeRouteStatus(const PATH_PointRecord* position,
                                                uint8_t out[GUD_ROUTE_STATUS_BYTES]) const {
  return GUD_GM_MakeRouteStatus(GUD_State().passedRoutePoints, position, out);
}

void GUD_GM_RerouteControl::SendRouteStatus(const PATH_PointRecord& position) {
  uint8_t status[GUD_ROUTE_STATUS_BYTES];
  MakeRouteStatus(&position, status);
  GUD_GM_SetRerouteInfo(status);
}

void GUD_GM_RerouteControl::PublishRerouteGuide() {
  uint8_t record[GUD_REROUTE_GUIDE_BYTES];
  // window_ needs no null check: SetNeighbours replaces a null argument with the object's own
  // window.
  GUD_GM_MakeRerouteGuide(window_->CurrentDistance(), record);
  GUD_GM_SetAdviserData(record);
}

// Returns whether Update may act on the match state, and moves state_ on the way. When the
// position has no route shape segment it returns before the switch and leaves the state as it was.
bool GUD_GM_RerouteControl::CheckState(const PATH_PointRecord& position) {
  if (!rtGetRouteShapeSegment(position)) return false;
  const int32_t match = GUD_State().routeMatchState;
  switch (state_) {
    // Returns true even while still unmatched, so a vehicle that then drops to match state -1 goes
    // straight on to the automatic reroute in Update.
    case GUD_RR_WAIT_MATCH:
      if (match == 1) {
        SendRouteStatus(position);
        GUD_GM_QueueEvent(kEventRerouteStop);
        state_ = GUD_RR_IDLE;
      }
      return true;
    case GUD_RR_FAILED:
      // Holds back while the match is -1 and at most 30000 ms have passed; at 30001 ms, or on any
      // other match state, the control goes idle and the same Update may act again.
      if (GUD_TicksSince(lastNotice_, GUD_GetTickCount()) <= kFailureWaitMs && match == -1) return false;
      state_ = GUD_RR_IDLE;
      return true;
    // Nothing in Update or CheckState leaves this state; it ends through SetState.
    case GUD_RR_REROUTING:
      return false;
    case GUD_RR_STARTED: {
      PDM_If* path = task_ != nullptr ? task_->GetPathService() : nullptr;
      // The started state holds back only while the route is marked, the vehicle is unmatched and
      // a save request stands; without a path service it goes idle at once.
      if (path != nullptr && path->IsCurrentRouteMarked() && match != 1 && GUD_GP_Link::GetSaveRequest() != 0) {
        return false;
      }
      state_ = GUD_RR_IDLE;
      return true;
    }
    default:
      return true;
  }
}

GUD_GM_AdviserData* GUD_GM_RerouteControl::LookUpAdviceRoad(const PATH_PointRecord& position) {
  GUD_GM_AdviserData* data = task_ != nullptr ? task_->GetAdviserData() : nullptr;
  if (data == nullptr) return nullptr;
  if (data->GetAdviceRoad().found == 0) data->FindAdviceRoad(position);
  return data;
}

void GUD_GM_RerouteControl::Update(const PATH_PointRecord& position) {
  if (!CheckState(position)) {
    // CheckState returns true from its waiting case, so arriving here in that state means the
    // shape segment was missing; the open wait is closed with event 5.
    if (state_ == GUD_RR_WAIT_MATCH) {
      SendRouteStatus(position);
      GUD_GM_QueueEvent(kEventRerouteStop);
      state_ = GUD_RR_IDLE;
    }
    return;
  }
  uint32_t nearMetres = 100, farMetres = 150;
  if (!GuideListEmpty() && rtShapeQuery_InitPoint(position)) {
    const GUD_GuideInfoEntry& first = FirstEntry();
    const uint16_t kind = first.guidePointKind & 0xFF;
    const uint16_t word = GUD_WorkMemory::RouteRingRecord(first.recordsWritten)->item.head.guideWord;
    // A first guide point of kind 6 to 9 whose link word has a clear top nibble and bit 0x0100 set
    // widens both margins about tenfold.
    if (kind >= 6 && kind <= 9 && (word & 0xF000) == 0 && (word & 0x0100) != 0) {
      nearMetres = 1000;
      farMetres = 1100;
    }
  }
  uint32_t toNext = 0;
  const bool hasNext = arrive_ != nullptr && arrive_->DistanceToNextPoint(position, &toNext) == 0;
  const int32_t match = GUD_State().routeMatchState;
  if (match == -1) {
    // Returns before anything is published or state_ changes, so the next position is judged
    // again.
    if (GUD_PositionView(position).RerouteOff() == 1) return;
    // Runs before the guide record is built, because that record reads the window's distance.
    if (hasNext && toNext < nearMetres) window_->PassViaPoint();
    lastNotice_ = GUD_GetTickCount();
    PublishRerouteGuide();
    SendRouteStatus(position);
    if (GUD_GM_AdviserData* data = LookUpAdviceRoad(position)) {
      uint8_t holder[GDM_HIGHWAY_BOARDS_BYTES];
      data->FillAdviserState(holder);
      GUD_GM_SetAdviserState(holder);
    }
    uint8_t cleared[104] = {};
    PATH_PutLe32(cleared + 8, 0xFFFFFFFFu);
    GUD_GM_SetGuideInfo(cleared);
    GUD_GM_QueueEvent(kEventAutoReroute);
    state_ = GUD_RR_REROUTING;
  } else if (match == 0) {
    // Event 3 is queued from idle alone, so it is not repeated while the wait is open.
    if (state_ != GUD_RR_IDLE) return;
    if (!GuideListEmpty() && hasNext && toNext < farMetres) return;
    // The result is unused here; a road found now is kept in the adviser data and reused if the
    // vehicle later leaves the route.
    LookUpAdviceRoad(position);
    PublishRerouteGuide();
    SendRouteStatus(position);
    GUD_GM_QueueEvent(kEventFlyingReroute);
    state_ = GUD_RR_WAIT_MATCH;
  }
}

// --- Drop control ---

GUD_GM_DropControl::GUD_GM_DropControl(GUD_RouteTask*) { GUD_State().passedRoutePoints = 0; }

int16_t GUD_GM_DropControl::GetPassedCount() { return GUD_State().passedRoutePoints; }
void GUD_GM_DropControl::SetPassedCount(int16_t n) { GUD_State().passedRoutePoints = n; }

// With 2 stored, finding 3 stores 3 without an event, while finding 1 leaves 2 stored and queues
// event 6. Either way a save is posted unless the position suppresses it.
void GUD_GM_DropControl::UpdatePassed(int16_t routePoint, const PATH_PointRecord& position) {
  const int16_t kept = GUD_State().passedRoutePoints;
  if (routePoint == kept) return;
  if (routePoint > kept) {
    GUD_State().passedRoutePoints = routePoint;
  } else {
    // A lower number (a position behind a via point) never lowers the count; it is told again.
    Drop(static_cast<uint16_t>(kept));
  }
  if (GUD_PositionView(position).SaveSuppress() == 0) GUD_PostGuideInfoSave();
}

void GUD_GM_DropControl::Drop(uint16_t n) {
  uint8_t status[GUD_ROUTE_STATUS_BYTES];
  // No position is passed, so the look-ahead uses the 1000 m limit here whatever the road.
  GUD_GM_MakeRouteStatus(GUD_State().passedRoutePoints, nullptr, status);
  GUD_GM_SetPassedCount(n);
  GUD_GM_SetRerouteInfo(status);
  GUD_GM_QueueEvent(kEventPassDrop);
}

// --- First announce ---

bool GUD_GM_FirstAnnounce::DistanceToReference(const PATH_PointRecord& position, uint32_t* distance,
                                               uint32_t* flag) const {
  if (arrive_ == nullptr) return false;
  GEO_Pair point;
  if (arrive_->GetReference(&point, flag) != 0) return false;
  uint16_t bearing = 0;
  GEO_DistanceAndBearing(GUD_PositionView(position).Position(), point, distance, &bearing);
  return true;
}

// Runs once per arming: state 1 is armed, 2 is done. A missing guide point or a distance of 0
// leaves it armed for the next position.
void GUD_GM_FirstAnnounce::Update(const PATH_PointRecord& position) {
  if (enabled_ == 0 || state_ != 1) return;
  if (GuideListEmpty()) {
    state_ = 2;
    return;
  }
  const GUD_CrossingItem* kept = nullptr;
  if (!GUD_GM_GetFirstGuidePoint(&kept) || kept == nullptr) return;
  const int32_t d = window_->CurrentDistance();
  if (d == 0) return;
  const uint32_t far = (kept->guidePointKind & 0x100) != 0 ? kFirstAnnounceFarVariant : kFirstAnnounceFar;
  uint32_t toReference = 0, flag = 0;
  // With distance 1500, no match and flag 0, a reference 80 m away triggers the repeat and one 150
  // m away does not; both use up the single chance.
  if (d > 0 && static_cast<uint32_t>(d) > far && DistanceToReference(position, &toReference, &flag) &&
      (GUD_State().routeMatchState == 1 || toReference <= (flag != 0 ? 1000u : 100u))) {
    window_->RepeatCurrent();
  }
  state_ = 2;
}

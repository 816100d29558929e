/*
 * Works out the distance and time left to the destination and to the next via point, and publishes
 * them with the distances of the coming guide points. For each position UpdateLink reports what is
 * left of the current link, while UpdateDistances settles the next guide point, calls
 * ComputeArrival for both targets and sends a block when a distance has changed. The current link
 * comes from the route ring in the shared engine state, and link lengths come from the attached
 * route. A stored next distance and a reference point carry the display while the vehicle is off
 * the route.
 */
#include "guidance/gud_arrive_time.h"

#include "routeplan/rt_link_shape.h"

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_link.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_work_memory.h"
#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/rt_link_shape.h"

namespace {
const WCHAR kSource[] = u"GUD_GM_ArriveTime";
constexpr uint32_t kEventDistanceInfo = 7;
constexpr uint32_t kOffRouteRadius = 100;
constexpr uint32_t kOffRouteRadiusFlagged = 1000;

// The window packs two numbers into one word: 0x00050003 means that the current record is 5 and
// the window holds 3 records.
uint32_t RingWindowStart() { return GUD_State().routeRingWindow >> 16; }
uint32_t RingWindowCount() { return GUD_State().routeRingWindow & 0xFFFFu; }

// Minutes for `metres` at `kmh`; a speed of 0 contributes nothing.
uint32_t Minutes(uint64_t metres, uint16_t kmh) {
  // The result is cut to whole minutes: 1500 m at 60 km/h is 90000 / 60000, so 1.
  return kmh == 0 ? 0 : static_cast<uint32_t>((metres * 60) / (static_cast<uint64_t>(kmh) * 1000));
}

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// The distance reads as -1 once cast to a signed number, and UpdateDistances compares it in that
// form.
void FailFigure(GUD_AT_Figure* figure) {
  figure->failed = 1;
  figure->distance = 0xFFFFFFFFu;
  figure->minutes = 0xFFFFFFFFu;
}

GEO_Pair PositionOf(const PATH_PointRecord& position) { return GUD_PositionView(position).Position(); }
}  // namespace

// Each road class is cut to whole minutes before the sum, so 500 m of each at 60 km/h gives 0, not
// 1.
uint32_t GUD_AT_Minutes(uint64_t minorMetres, uint64_t majorMetres, const GUD_AT_Speeds& speeds) {
  return Minutes(minorMetres, speeds.minorKmh) + Minutes(majorMetres, speeds.majorKmh);
}

void GUD_AT_LinkBlock::Write(uint8_t out[8]) const {
  // The layout is little-endian: 300 m left on link 5 gives 2C 01 00 00 05 00 00 00. Read takes
  // the first six bytes and ignores the last two.
  PATH_PutLe32(out, remaining);
  PATH_PutLe16(out + 4, linkIndex);
  PATH_PutLe16(out + 6, 0);
}

GUD_AT_LinkBlock GUD_AT_LinkBlock::Read(const uint8_t in[8]) {
  GUD_AT_LinkBlock b;
  b.remaining = PATH_Le32(in);
  b.linkIndex = PATH_Le16(in + 4);
  return b;
}

void GUD_GM_ArriveTime::Reset() {
  onRoute_ = 0;
  ResetPrediction();
  pointCount_ = 0;
  speeds_ = {};
  linkBlock_ = {};
  refDistance_ = GUD_AT_NO_REFERENCE_DISTANCE;
  ClearReference();
  ClearNext();
  later_ = {};
  via_ = {};
}

// The via link is dropped with the prediction, so ViaLinkIndex searches the route again. The sums
// in later_ can stay, since they are checked against route, current link and last link before use.
void GUD_GM_ArriveTime::ResetPrediction() {
  predictionValid_ = 0;
  predictionPassed_ = 0;
  via_.valid = false;
  passedPointLink_ = {};
}

void GUD_GM_ArriveTime::FetchPassedPointLink(int16_t passed) {
  passedPointLink_ = {};
  if (passed < 0) return;
  // The block stays as it was when route planning has no such section.
  passedPointLink_.b[1] = 0xFFFFFFFFu;
  rtGetRouteLinkForSrch(static_cast<uint16_t>(passed), passedPointLink_.a, passedPointLink_.b);
  // passed is not negative here, so the all-ones marker can never match it; a match means that the
  // call has filled in this section.
  passedPointLink_.valid = passedPointLink_.b[1] == static_cast<uint32_t>(passed);
  if (!passedPointLink_.valid) passedPointLink_ = {};
}

void GUD_GM_ArriveTime::PostSave() {
  // The guide-info save goes through the demo task, which reports its own absence.
  GUD_PostGuideInfoSave();
}

// --- Next guide point and reference point ---

void GUD_GM_ArriveTime::SetNext(int32_t distance, uint32_t flag) {
  if (flag == 0) return;
  next_ = distance;
  nextCount_ = 1;
  // One save is posted for a guide point; later calls only refresh the distance until ClearNext
  // lowers the mark again.
  if (savePosted_ == 0) {
    savePosted_ = 1;
    PostSave();
  }
}

bool GUD_GM_ArriveTime::GetNext(int32_t* distance) {
  *distance = -1;
  if (nextCount_ == 0) return false;
  *distance = next_;
  return true;
}

void GUD_GM_ArriveTime::RestoreNext(int32_t distance) {
  next_ = distance;
  nextCount_ = 1;
  savePosted_ = 1;  // the distance comes from a save
}

void GUD_GM_ArriveTime::ClearNext() {
  next_ = -1;
  nextCount_ = 0;
  savePosted_ = 0;
  // With -1 here the next comparison in UpdateDistances fails, because the first point distance is
  // never below 0, and the figures go out again.
  for (int32_t& d : published_) d = -1;
  publishedDestination_ = -1;
  publishedVia_ = -1;
}

void GUD_GM_ArriveTime::SetReference(const GEO_Pair& point, uint32_t flag) {
  // A point with either coordinate missing is ignored and the earlier reference stays in force.
  if (point.longitude == GUD_AT_NO_COORDINATE || point.latitude == GUD_AT_NO_COORDINATE) return;
  reference_ = point;
  referenceFlag_ = flag;
  referenceSet_ = 1;
}

int32_t GUD_GM_ArriveTime::GetReference(GEO_Pair* point, uint32_t* flag) {
  // Both outputs are written in either case: without a reference they hold the missing-coordinate
  // values and flag 0, and the result is -1.
  if (referenceSet_ == 0) {
    ClearReference();
    *point = reference_;
    *flag = referenceFlag_;
    return -1;
  }
  *point = reference_;
  *flag = referenceFlag_;
  return 0;
}

void GUD_GM_ArriveTime::ClearReference() {
  reference_ = {GUD_AT_NO_COORDINATE, GUD_AT_NO_COORDINATE};
  referenceFlag_ = 0;
  referenceSet_ = 0;
}

void GUD_GM_ArriveTime::SetReferenceFromRoute() {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1 || route.GetLinkCount() == 0) return;
  GeoPoint start;
  // GetLinkPos answers 0 for failure, while GetPointPos in DistanceToRoutePoint answers 0 for
  // success. A first link of kind 0 or 1 sets the flag that widens the off-route radius from 100
  // to 1000.
  if (route.GetLinkPos(0, &start) == 0) return;
  SetReference({start.GetLongitude(), start.GetLatitude()}, route.GetLinkKind(0) < 2 ? 1u : 0u);
}

// --- Route distances ---

int32_t GUD_GM_ArriveTime::CurrentLinkIndex() const {
  // Without a ring the vehicle counts as on the route's first link; a ring with an empty window
  // gives -1, which the callers treat as failure. The result is an index into the route, not into
  // the ring.
  if (GUD_State().routeLinkRing == nullptr) return 0;
  if (RingWindowCount() == 0) return -1;
  return GUD_WorkMemory::RouteRingRecord(RingWindowStart())->routeLinkIndex;
}

// Adds the whole length of each record from 0 up to and including ringIndex, in 64 bits so that
// the sum is held at the limit and does not wrap.
uint32_t GUD_GM_ArriveTime::RouteDistanceFromStart(uint16_t ringIndex) {
  if (GUD_State().routeLinkRing == nullptr) return 0;
  uint64_t sum = 0;
  for (uint32_t k = 0; k <= ringIndex; ++k) sum += GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(k)->item);
  return Clamp32(sum);
}

// With a reference distance only the rest of the current link counts, then the whole links up to
// and including the target. With 300 m used of a 1000 m link and a 500 m target link, 700 + 500
// gives 1200, and branch attribute 2 takes off 5, leaving 1195.
uint32_t GUD_GM_ArriveTime::RouteDistanceTo(uint16_t ringIndex, int16_t branchAttribute) {
  if (GUD_State().routeLinkRing == nullptr) return 0;
  int64_t metres;
  if (refDistance_ != GUD_AT_NO_REFERENCE_DISTANCE) {
    const uint32_t current = RingWindowStart();
    const int64_t length = GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(current)->item);
    metres = length > refDistance_ ? length - refDistance_ : 0;
    // Ring indexes count records written; the records after the current one up to the target.
    for (uint32_t k = current + 1; k <= ringIndex && k - current < GUD_ROUTE_RING_RECORDS; ++k) {
      metres += GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(k)->item);
    }
  } else {
    metres = RouteDistanceFromStart(ringIndex);
  }
  static const int32_t kCorrection[4] = {0, 3, 5, 13};
  if (branchAttribute >= 0 && branchAttribute <= 3) metres -= kCorrection[branchAttribute];
  return static_cast<uint32_t>(metres);
}

void GUD_GM_ArriveTime::SumLinks(PDM_RouteReader& route, uint32_t from, uint32_t lastLink, uint64_t* minor,
                                 uint64_t* major) {
  // The link at from is left out, because the caller adds only its remaining part; lastLink is
  // included. The wider counter lets the loop end even when lastLink is 65535.
  for (uint32_t i = from + 1; i <= lastLink; ++i) {
    const uint16_t link = static_cast<uint16_t>(i);
    (route.GetLinkKind(link) < 2 ? *minor : *major) += route.GetLinkLength(link);
  }
}

// Reaches its figure as RemainingTime does, but adds up the links on each call. A change to the
// road class split in one belongs in the other too.
bool GUD_GM_ArriveTime::RemainingTimeWalked(const PATH_PointRecord& position, uint16_t lastLink,
                                            const GUD_AT_Speeds& speeds, GUD_AT_Figure* figure) {
  PDM_RouteAccessor route;
  const int32_t current = CurrentLinkIndex();
  if (current < 0 || route.Attach(-1) != 1) return false;
  const uint16_t links = route.GetLinkCount();
  // Past this check the route has at least one link, so links - 1 below cannot wrap.
  if (current >= links) return false;
  const uint32_t last = lastLink < links ? lastLink : links - 1u;
  uint64_t minor = 0, major = 0;
  (route.GetLinkKind(static_cast<uint16_t>(current)) < 2 ? minor : major) +=
      GUD_PositionView(position).RemainingDistance();
  SumLinks(route, static_cast<uint32_t>(current), last, &minor, &major);
  figure->failed = 0;
  figure->distance = Clamp32(minor + major);
  figure->minutes = GUD_AT_Minutes(minor, major, speeds);
  return true;
}

bool GUD_GM_ArriveTime::RemainingTime(const PATH_PointRecord& position, uint16_t lastLink, const GUD_AT_Speeds& speeds,
                                      GUD_AT_Figure* figure) {
  PDM_RouteAccessor route;
  const int32_t current = CurrentLinkIndex();
  if (current < 0 || route.Attach(-1) != 1) return false;
  const uint16_t links = route.GetLinkCount();
  if (current >= links) return false;
  const uint16_t last = lastLink < links ? lastLink : static_cast<uint16_t>(links - 1u);
  const uint32_t routeId = GUD_State().currentRouteId;
  // The links after the current one are walked again only when the route, the current link or the
  // last link changed: per position only the current link's remainder moves.
  if (!later_.valid || later_.routeId != routeId || later_.current != current || later_.last != last) {
    later_ = {};
    SumLinks(route, static_cast<uint32_t>(current), last, &later_.minor, &later_.major);
    later_.valid = true;
    later_.routeId = routeId;
    later_.current = current;
    later_.last = last;
  }
  // Copies are used so that the current link's remainder does not build up in the stored sums.
  // With 2000 m minor and 8000 m major stored and 400 m left on a minor link, the distance is
  // 10400; at 30 and 80 km/h that takes 4 + 6 minutes.
  uint64_t minor = later_.minor, major = later_.major;
  (route.GetLinkKind(static_cast<uint16_t>(current)) < 2 ? minor : major) +=
      GUD_PositionView(position).RemainingDistance();
  figure->failed = 0;
  figure->distance = Clamp32(minor + major);
  figure->minutes = GUD_AT_Minutes(minor, major, speeds);
  return true;
}

uint16_t GUD_GM_ArriveTime::ViaLinkIndex(PDM_RouteReader& route, int16_t passed) {
  const uint32_t routeId = GUD_State().currentRouteId;
  if (via_.valid && via_.routeId == routeId && via_.passed == passed) return via_.link;
  const uint16_t links = route.GetLinkCount();
  // If no boundary link of the section is found, the last link stands in, and the via figure then
  // runs to the end of the route.
  uint16_t found = links == 0 ? 0 : static_cast<uint16_t>(links - 1u);
  for (uint16_t i = 0; i < links; ++i) {
    if (route.IsSectionBoundary(i) && route.GetLinkSection(i) == static_cast<uint16_t>(passed)) {
      found = i;
      break;
    }
  }
  via_ = {true, routeId, passed, found};
  return found;
}

uint32_t GUD_GM_ArriveTime::DistanceToRoutePoint(uint32_t mode, const GEO_Pair& position, uint32_t* distance,
                                                 uint16_t* bearing) {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1) return 1;
  const uint16_t points = route.GetPointCount();
  if (points < 2) return 1;
  // With 4 route points and none passed, mode 1 picks point 1 and any other mode picks point 3. A
  // passed count of -1 leads to point 0, which the next check refuses.
  const int32_t point = mode == 1 ? GUD_State().passedRoutePoints + 1 : points - 1;
  if (point <= 0 || point >= points) return 1;
  GeoPoint target;
  if (route.GetPointPos(0, static_cast<uint16_t>(point), &target) != 0) return 1;
  uint16_t b = 0;
  GEO_DistanceAndBearing(position, {target.GetLongitude(), target.GetLatitude()}, distance, &b);
  if (bearing != nullptr) *bearing = b;
  return 0;
}

uint32_t GUD_GM_ArriveTime::DistanceToNextPoint(const PATH_PointRecord& position, uint32_t* distance) {
  PDM_RouteAccessor route;
  uint32_t mode = 1;
  // Once the next point is the last one, mode 0 is used. With 4 points and 3 passed, mode 1 would
  // ask for point 4 and fail. If the route does not attach, the call below reports it.
  if (route.Attach(-1) == 1 && GUD_State().passedRoutePoints + 2 >= route.GetPointCount()) mode = 0;
  return DistanceToRoutePoint(mode, PositionOf(position), distance, nullptr);
}

// Returns 0 with a filled figure, or 1 with the figure marked as failed. Distance and minutes
// follow the route's links; the straight line to the target supplies the bearing, and its failure
// fails the figure too.
uint32_t GUD_GM_ArriveTime::ComputeArrival(uint32_t mode, const GUD_AT_Speeds& speeds, const PATH_PointRecord& position,
                                           GUD_AT_Figure* figure, uint16_t* bearing) {
  speeds_ = speeds;
  *figure = {};
  if (GUD_State().guidanceState != 1) ResetPrediction();
  int16_t passed = GUD_State().passedRoutePoints;
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1) {
    ResetPrediction();
    FailFigure(figure);
    return 1;
  }
  pointCount_ = route.GetPointCount();
  // With every via point passed the next route point is the destination.
  if (mode == 1 && passed + 2 >= static_cast<int32_t>(pointCount_)) mode = 0;
  if (predictionValid_ != 0) {
    if (CurrentLinkIndex() == 0) FetchPassedPointLink(passed);
    // The count at which the prediction began is a lower limit for the via search: begun at 2, a
    // later count of 1 is read as 2, while 3 is used as it is.
    if (passed < predictionPassed_) passed = predictionPassed_;
  } else if (GUD_State().guidanceState != 0) {
    predictionValid_ = 1;
    FetchPassedPointLink(passed);
    predictionPassed_ = passed;
  }
  if (CurrentLinkIndex() < 0) {
    FailFigure(figure);
    return 1;
  }
  uint32_t straight = 0;
  if (DistanceToRoutePoint(mode, PositionOf(position), &straight, bearing) != 0) {
    FailFigure(figure);
    return 1;
  }
  // A route without links turns this into 65535, but RemainingTime then refuses, as no current
  // link index lies below a count of 0.
  const uint16_t last = mode == 1 ? ViaLinkIndex(route, passed) : static_cast<uint16_t>(route.GetLinkCount() - 1u);
  if (!RemainingTime(position, last, speeds, figure)) {
    FailFigure(figure);
    return 1;
  }
  return 0;
}

// --- Per position ---

void GUD_GM_ArriveTime::UpdateLink() {
  GUD_EngineState& state = GUD_State();
  if (state.routeLinkRing == nullptr || RingWindowCount() == 0) return;
  if (state.routeMatchState == 1) {
    onRoute_ = 1;
    const GUD_LinkRecord* current = GUD_WorkMemory::RouteRingRecord(RingWindowStart());
    PDM_RouteAccessor route;
    uint32_t length = 0;
    if (route.Attach(-1) == 1 && current->routeLinkIndex >= 0) {
      length = route.GetLinkLength(static_cast<uint16_t>(current->routeLinkIndex));
    }
    // The link offset is the vehicle's distance into this link; the travelled route distance counts
    // from the section start and would empty every link but the first.
    const uint32_t offset = GUD_GP_Link::GetLinkOffset();
    // The comparison keeps the unsigned subtraction from wrapping when the offset has passed the
    // link's end. A 250 m link with offset 90 leaves 160; without a route the length is 0 and so
    // is the remainder.
    linkBlock_.remaining = offset >= length ? 0 : length - offset;
    linkBlock_.linkIndex = static_cast<uint16_t>(current->routeLinkIndex);
    uint8_t block[8];
    linkBlock_.Write(block);
    GUD_GM_SetArrivalInfo(block);
    return;
  }
  // Leaving the route posts one save: onRoute_ takes the new state just below, so the following
  // positions do not post again.
  if (onRoute_ == 1) PostSave();
  onRoute_ = static_cast<uint32_t>(state.routeMatchState);
}

void GUD_GM_ArriveTime::UpdateDistances(int32_t next, const PATH_PointRecord& position) {
  GUD_EngineState& state = GUD_State();
  // The loop below counts the filled entries at the front of the window. Without a task, or with
  // another kind of trigger control, window is null and n stays 0.
  GUD_TP_TrigControl* window = task_ != nullptr ? dynamic_cast<GUD_TP_TrigControl*>(task_->GetTriggerControl()) : nullptr;
  uint32_t n = 0;
  while (window != nullptr && n < GUD_AT_POINTS && window->WindowEntry(n) != nullptr) ++n;

  const bool listEmpty = state.guideInfoHeader.entryCount == 0;
  // On the route the caller's distance replaces the stored one. Off the route a stored distance is
  // kept, and only when there is none is it worked out from the first entry of the guide list.
  if (state.routeMatchState == 1) {
    if (n > 0) {
      SetNext(next, 1);
    } else {
      publishedDestination_ = -1;
      publishedVia_ = -1;
      ClearNext();
    }
  } else if (!HasNext()) {
    if (!listEmpty) {
      const GUD_GuideInfoEntry* first = GUD_WorkMemory::GuideInfoEntry(state.guideInfoHeader.firstIndex);
      SetNext(static_cast<int32_t>(RouteDistanceTo(first->ringIndex, first->branchAttribute)), 1);
    } else {
      publishedDestination_ = -1;
      publishedVia_ = -1;
      ClearNext();
    }
  }
  if (state.routeMatchState != 1 && referenceSet_ != 0) {
    uint32_t metres = 0;
    uint16_t bearing = 0;
    GEO_DistanceAndBearing(PositionOf(position), reference_, &metres, &bearing);
    // The limit itself still counts as near: without the flag, 100 m keeps the reference and 101 m
    // drops it. After that referenceSet_ is 0, so this check and its save do not repeat.
    if (metres > (referenceFlag_ != 0 ? kOffRouteRadiusFlagged : kOffRouteRadius)) {
      ClearReference();
      PostSave();
    } else {
      GetNext(&next);
    }
  }

  int32_t points[GUD_AT_POINTS] = {};
  // The first distance is next itself, and each further entry adds its own distance to the one
  // before: next 300 with entries of 200 and 150 gives 300, 500, 650. Unused places stay 0.
  if (n > 0) points[0] = next >= 1 ? next : 0;
  for (uint32_t i = 1; i < n; ++i) {
    GUD_TP_TrigData* entry = window->WindowEntry(i);
    if (entry == nullptr) {
      LOG_ReportError(kSource, __LINE__, GUD_ERR_WINDOW_ENTRY, i);
      break;
    }
    points[i] = entry->Distance() + points[i - 1];
  }

  // The tag holds the link index and its guide word, low byte first, so index 0x0123 is stored as
  // 23 01. FF FF with a zero word means that there is no current link.
  uint8_t tag[4] = {0xFF, 0xFF, 0, 0};
  const int32_t current = CurrentLinkIndex();
  if (current >= 0 && state.routeLinkRing != nullptr && RingWindowCount() != 0) {
    tag[0] = static_cast<uint8_t>(current);
    tag[1] = static_cast<uint8_t>(current >> 8);
    const uint16_t word = GUD_WorkMemory::RouteRingRecord(RingWindowStart())->item.head.guideWord;
    tag[2] = static_cast<uint8_t>(word);
    tag[3] = static_cast<uint8_t>(word >> 8);
  }

  GUD_SpeedSetting setting;
  GUD_GetSpeedSetting(&setting);
  const GUD_AT_Speeds speeds = GUD_AT_Speeds::From(setting);
  GUD_AT_Figure destination, via;
  uint16_t destinationBearing = 0, viaBearing = 0;
  ComputeArrival(0, speeds, position, &destination, &destinationBearing);
  ComputeArrival(1, speeds, position, &via, &viaBearing);

  // Only distances decide whether to publish; minutes and bearings take no part. While on the
  // route with an empty window, ClearNext has just set the published values to -1, so each such
  // position publishes.
  bool same = static_cast<int32_t>(destination.distance) == publishedDestination_ &&
              static_cast<int32_t>(via.distance) == publishedVia_;
  for (uint32_t i = 0; i < GUD_AT_POINTS; ++i) same = same && points[i] == published_[i];
  if (same) return;
  for (uint32_t i = 0; i < GUD_AT_POINTS; ++i) published_[i] = points[i];
  publishedDestination_ = static_cast<int32_t>(destination.distance);
  publishedVia_ = static_cast<int32_t>(via.distance);

  GDM_TargetBlock block = {};
  for (uint32_t i = 0; i < GUD_AT_POINTS; ++i) block.pointDistance[i] = points[i];
  block.destination = {destination.failed, destination.distance, destination.minutes, destinationBearing};
  block.via = {via.failed, via.distance, via.minutes, viaBearing};
  // The figures are handed over before the event is queued; in the other order the event could be
  // handled with the previous ones.
  GUD_GM_SetDistanceInfo(tag, block, 0);
  GUD_GM_QueueEvent(kEventDistanceInfo);
}

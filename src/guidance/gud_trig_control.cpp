/*
 * Keeps a window of upcoming guide points in step with the vehicle and has the nearest one checked
 * for what is due. Update drives it: UpdateWindow drops passed points from the shared consumer
 * list and stores the distance to the first one left, that point's trigger data is checked, and
 * FillWindow adds the points behind it. PassGuidePoint moves list and window on together and
 * publishes the result. Off the matched route, Update also watches the straight distance to the
 * route end for arrival. The three registered interfaces are optional, so their users test for
 * null.
 */
#include <cstring>
#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_link.h"
#include "guidance/gud_position.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_request.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "mapdata/kwi_parcel.h"
#include "platform/log.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

namespace {

const WCHAR kSource[] = u"GUD_TP_TrigControl";

GUD_GM_ArriveTimeIf* g_arrive = nullptr;
GUD_GM_RerouteControlIf* g_reroute = nullptr;
GUD_GM_DropControlIf* g_drop = nullptr;

// Wraps the list's first index by masking, which works only while the number of entries is a power
// of two.
constexpr uint32_t kEntryMask = GUD_GUIDE_INFO_ENTRIES - 1;
constexpr int32_t kViaReachedMetres = 100;
constexpr uint32_t kSpeakMask = 2;  // trigger and passing announcements
constexpr uint16_t kVariantBit = 0x100;
// Metres taken off the distance to a guide point by its branch attribute 0-3.
constexpr int32_t kCorrection[4] = {0, 3, 5, 13};

// The kind is the low byte alone; flags sit above it, so 0x107 is still kind 7 and counts as a via
// point.
uint16_t KindOf(uint16_t kindWord) { return kindWord & 0xFF; }
bool IsVia(uint16_t kindWord) { return KindOf(kindWord) >= 6 && KindOf(kindWord) <= 9; }

GUD_GuideInfoEntry& EntryOf(uint32_t guideNumber) { return *GUD_WorkMemory::GuideInfoEntry(guideNumber); }

// The consumer window of the guide-info area: the guide points not yet passed.
GUD_ConsumerWindow* List() { return GUD_GuideInfoView().ConsumerAddress(); }

bool StraightDistance(const GEO_Pair& from, const GEO_Pair& to, int32_t* metres) {
  uint32_t m = 0;
  if (GEO_DistanceAndBearing(from, to, &m, nullptr) != 0) return false;
  *metres = static_cast<int32_t>(m);
  return true;
}

// The route point's position on the current route.
bool RoutePointPosition(uint16_t index, GEO_Pair* out) {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1) return false;
  GeoPoint p;
  if (route.GetPointPos(0, index, &p) != 0) return false;
  *out = {p.GetLongitude(), p.GetLatitude()};
  return true;
}

bool LastRoutePoint(GEO_Pair* out) {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1 || route.GetPointCount() == 0) return false;
  const uint16_t last = static_cast<uint16_t>(route.GetPointCount() - 1);
  // Released first, because RoutePointPosition attaches an accessor of its own.
  route.Detach();
  return RoutePointPosition(last, out);
}

uint16_t RoutePointCount() {
  PDM_RouteAccessor route;
  return route.Attach(-1) == 1 ? route.GetPointCount() : 0;
}

int16_t PassedRoutePoints() {
  return g_drop != nullptr ? g_drop->GetPassedCount() : GUD_State().passedRoutePoints;
}

// The high half of the window word is the ring index that guide points are compared with to tell
// those ahead from those passed.
uint32_t RouteRingStart() { return GUD_State().routeRingWindow >> 16; }

}  // namespace

void GUD_SetArriveTime(GUD_GM_ArriveTimeIf* arrive) { g_arrive = arrive; }
GUD_GM_ArriveTimeIf* GUD_GetArriveTime() { return g_arrive; }
void GUD_SetRerouteControl(GUD_GM_RerouteControlIf* control) { g_reroute = control; }
GUD_GM_RerouteControlIf* GUD_GetRerouteControl() { return g_reroute; }
void GUD_SetDropControl(GUD_GM_DropControlIf* control) { g_drop = control; }
GUD_GM_DropControlIf* GUD_GetDropControl() { return g_drop; }

GUD_TP_TrigControl::~GUD_TP_TrigControl() {
  for (GUD_TP_TrigData*& slot : slots_) {
    delete slot;
    slot = nullptr;
  }
}

// Also forgets the arrival, opening and toll states. The consumer list is left alone, so the next
// UpdateWindow starts a new window from the list's first entry.
void GUD_TP_TrigControl::Reset() {
  for (GUD_TP_TrigData*& slot : slots_) {
    delete slot;
    slot = nullptr;
  }
  first_ = count_ = 0;
  finished_ = openingDone_ = tollDisplayOn_ = 0;
  tollBytes_[0] = tollBytes_[1] = 0;
}

GUD_TP_TrigData* GUD_TP_TrigControl::WindowEntry(uint32_t i) { return i < count_ ? Slot(i) : nullptr; }

// 0 stands both for a guide point right here and for an empty window.
int32_t GUD_TP_TrigControl::CurrentDistance() { return count_ != 0 && Slot(0) != nullptr ? Slot(0)->Distance() : 0; }

void GUD_TP_TrigControl::Update(const GUD_PositionRecord& position) {
  if (UpdateWindow(position)) {
    // UpdateWindow has to run first, since the check works on slot 0. Passing the point frees a
    // slot, which FillWindow can then use in the same update.
    if (task_ != nullptr && task_->GetRouteMatchState() == 1 && count_ != 0 && Slot(0)->CheckCurrent()) {
      PassGuidePoint(EntryOf(Slot(0)->GuideNumber()).guidePointKind);
    }
    FillWindow(position);
  }
  if (g_arrive != nullptr) g_arrive->UpdateDistances(CurrentDistance(), position.point);
  // Off the route pending speech is cancelled and arrival is judged by straight distance.
  // CheckArrival sets finished_, which keeps the destination from being announced again on the
  // next update.
  if (task_ != nullptr && task_->GetRouteMatchState() != 1 && finished_ == 0) {
    if (GUD_VoiceOutputManager* voice = task_->GetVoiceOutput()) voice->CancelSpeakRequests(kSpeakMask);
    int32_t d = 0;
    if (DistanceToRouteEnd(&d)) CheckArrival(d);
  }
}

// True only when the list still has a first guide point and its distance has been stored with its
// trigger data. False when the list is or becomes empty, when no distance can be measured off the
// route, or when the trigger data cannot be added.
bool GUD_TP_TrigControl::UpdateWindow(const GUD_PositionRecord& position) {
  GUD_ConsumerWindow* list = List();
  if (list == nullptr || list->count == 0) return false;
  const GUD_PositionView vehicle(position.point);
  const int32_t matchState = task_ != nullptr ? task_->GetRouteMatchState() : GUD_State().routeMatchState;

  // A via point reached off the road: passed with everything before it.
  if ((g_reroute == nullptr || g_reroute->GetState() != 2) && vehicle.LinkId() == GUD_NO_LINK_ID &&
      GUD_GP_Link::GetSaveRequest() == 0) {
    for (uint16_t k = 0; k < list->count; ++k) {
      const GUD_GuideInfoEntry& e = EntryOf(list->firstIndex + k);
      if (!IsVia(e.guidePointKind)) continue;
      GEO_Pair via;
      int32_t d = 0;
      // For a via point sectionWord is its route point index, which PassGuidePoint also hands to
      // the drop control.
      if (RoutePointPosition(e.sectionWord, &via) && StraightDistance(vehicle.Position(), via, &d) &&
          d < kViaReachedMetres) {
        // Each pass moves the front of the list on, so the entry is read afresh from firstIndex.
        // With the via point at k = 2, two points go first and the via point is then at the front.
        for (uint16_t j = 0; j < k; ++j) PassGuidePoint(EntryOf(list->firstIndex).guidePointKind);
        Announce(GUD_SENTENCE_VIA_POINT, GUD_ANNOUNCE_PASSING, 0);
        PassGuidePoint(EntryOf(list->firstIndex).guidePointKind);
      }
      // Only the first via point in the list is tested, whether or not it was near enough.
      break;
    }
    // The via point may have been the last entry.
    if (list->count == 0) return false;
  }

  bool current = false;
  int32_t distance = 0;
  uint16_t n = 0;
  // Drops points from the front until one lies ahead of the vehicle or only just behind it.
  while (!current && list->count != 0) {
    const GUD_GuideInfoEntry& e = EntryOf(list->firstIndex);
    const uint16_t kindWord = e.guidePointKind;
    // How many metres behind the vehicle a point may lie and still be kept as the current one.
    const int32_t tolerance = (kindWord & kVariantBit) != 0 ? 100 : 50;
    // Off the matched route the front point is kept and measured without the ring. Kinds above 4
    // take their distance from the arrival interface while the vehicle is within 100 m of its
    // reference, or 1000 m with the flag set, and otherwise straight to the point itself. Kinds up
    // to 4 are measured straight to the last route point.
    if (matchState != 1) {
      GEO_Pair target;
      if (KindOf(kindWord) > 4) {
        GEO_Pair reference;
        uint32_t flag = 0;
        int32_t fromReference = 0;
        if (g_arrive != nullptr && g_arrive->GetReference(&reference, &flag) == 0 &&
            StraightDistance(vehicle.Position(), reference, &fromReference) &&
            fromReference < (flag != 0 ? 1000 : 100)) {
          if (!g_arrive->GetNext(&distance)) {
            distance = static_cast<int32_t>(g_arrive->RouteDistanceTo(e.ringIndex, e.branchAttribute));
          }
        } else {
          uint32_t point[2];
          if (!PointPosition(e, point) ||
              !StraightDistance(vehicle.Position(), {static_cast<int32_t>(point[0]), static_cast<int32_t>(point[1])},
                                &distance)) {
            return false;
          }
        }
      } else if (!LastRoutePoint(&target) || !StraightDistance(vehicle.Position(), target, &distance)) {
        return false;
      }
      current = true;
      break;
    }
    // Ring indexes run on modulo 2^16; the current link is never a half turn of them away.
    const int16_t past = static_cast<int16_t>(static_cast<uint16_t>(RouteRingStart() - e.ringIndex));
    // 0 means that the point's link is the current one, which counts as ahead. The 16-bit
    // subtraction survives the wrap: a start of 2 and an index of 65534 give 4, a point four links
    // back.
    if (past <= 0) {
      distance = DistanceAhead(e.sequence, position);
      current = true;
      break;
    }
    // The whole links in between plus the offset on the current link. With the point on ring index
    // 10 and the start at 13, links 11 and 12 are summed and link 13 counts only by its offset.
    const uint32_t behind =
        (past == 1 ? 0 : LinkLengthBetween(e.ringIndex, e.ringIndex + static_cast<uint32_t>(past) - 1)) +
        GUD_GP_Link::GetLinkOffset();
    // A via point gets no tolerance: as soon as the ring start is beyond its link it is announced
    // and passed.
    if (IsVia(kindWord)) {
      Announce(GUD_SENTENCE_VIA_POINT, GUD_ANNOUNCE_PASSING, 0);
      PassGuidePoint(kindWord);
    } else if (behind <= static_cast<uint32_t>(tolerance)) {
      // A negative distance means already passed: 30 m behind is stored as -30.
      distance = -static_cast<int32_t>(behind);
      current = true;
      break;
    } else {
      PassGuidePoint(kindWord);
    }
    ++n;
  }
  if (!current) return false;

  const GUD_GuideInfoEntry& e = EntryOf(list->firstIndex);
  // The same point as last time only gets its new distance, so its trigger data and what that has
  // already done are kept.
  if (count_ != 0 && Slot(0) != nullptr && Slot(0)->GuideNumber() == e.sequence) {
    Slot(0)->SetDistance(distance);
  } else {
    // Stays 0, 0 when the position cannot be converted; the guide point is added all the same.
    uint32_t point[2] = {};
    PointPosition(e, point);
    if (!AddGuidePoint(e.sequence, distance, point, position)) return false;
    if (g_arrive != nullptr) g_arrive->SetNext(distance, 0);
  }
  return true;
}

// The result code decides: below 0 gives -1, and 1 gives the distance uncorrected. Other codes
// give 0 when the cache's start is beyond its target, else the distance less the branch
// correction. The cache lives in the engine state and so outlasts the call.
int32_t GUD_TP_TrigControl::DistanceAhead(uint16_t guideNumber, const GUD_PositionRecord& position) {
  const GUD_GuideInfoEntry& e = EntryOf(guideNumber);
  GUD_RingDistanceCache& cache = GUD_State().guidePointDistance;
  uint32_t d = 0;
  const int32_t r = GUD_DistanceToRingLink(0, e.ringIndex, position, &cache, &d);
  if (r < 0) return -1;
  if (r == 1) return static_cast<int32_t>(d);
  if (cache.start > cache.target) return 0;
  int32_t distance = static_cast<int32_t>(d);
  // The kind word as a whole, flag bits included.
  if (e.guidePointKind >= 6 && e.branchAttribute >= 0 && e.branchAttribute <= 3) {
    // Attribute 3 turns 20 m into 7 m. At 10 m it would give -3, which is held at 0 because
    // UpdateWindow uses negative distances for points behind the vehicle.
    distance -= kCorrection[e.branchAttribute];
    if (distance < 0) distance = 0;
  }
  return distance;
}

// Removes the point at the front of the list, together with slot 0 of the window. The caller's
// kind word only decides whether the via point work is done; it does not select the point, so it
// should be the front entry's own.
void GUD_TP_TrigControl::PassGuidePoint(uint16_t kindWord) {
  GUD_ConsumerWindow* list = List();
  if (list == nullptr || !GUD_WorkMemory::IsLocated()) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_TRIG_NO_LIST, -1);
    return;
  }
  if (list->count != 0) {
    if (IsVia(kindWord)) {
      const GUD_GuideInfoEntry& via = EntryOf(list->firstIndex);
      if (g_drop != nullptr) g_drop->Drop(via.sectionWord);
      const bool suppressed = task_ != nullptr && GUD_PositionView(task_->GetLastPosition()).SaveSuppress() != 0;
      // Under save suppression the progress mark and the save are both left out, though the route
      // point has been dropped. Otherwise the mark is raised before the save is posted: a via
      // point on ring index 40 raises it to 41.
      if (!suppressed) {
        if (RouteRingStart() <= via.ringIndex) GUD_GP_Link::RaiseProgressMark(via.ringIndex + 1u);
        GUD_PostGuideInfoSave();
      }
    }
    // The window can be empty while the list is not, when points are passed before trigger data
    // was made for them.
    if (count_ != 0 && Slot(0) != nullptr) {
      const uint16_t k = EntryOf(Slot(0)->GuideNumber()).guidePointKind;
      // Only kind words whose top three bits are 0 or 1, below 0x4000, switch the display off
      // here. The control's own toll state is cleared for the others too.
      if ((k & 0xE000) < 0x4000) {
        GUD_GM_NotifyEvent(task_, GUD_EV_DISP_TOLL_INFO_OFF);
        GUD_GM_SetTollDisplay(0);
      }
      tollDisplayOn_ = 0;
      tollBytes_[0] = tollBytes_[1] = 0;
      delete Slot(0);
      // Cleared before first_ moves on, because Slot(0) names the next entry from then on.
      Slot(0) = nullptr;
      first_ = static_cast<uint16_t>((first_ + 1) % GUD_TP_WINDOW);
      --count_;
    }
    --list->count;
    list->firstIndex = static_cast<uint16_t>((list->firstIndex + 1) & kEntryMask);
    // Published only after window and list have both moved to the new front.
    PublishGuidePoints();
  }
  if (g_arrive != nullptr) {
    if (list->count != 0) {
      g_arrive->SetNext(static_cast<int32_t>(EntryOf(list->firstIndex).prevDistance), 0);
    } else {
      // With no point left the arrival interface must not keep the distance of the one just
      // passed.
      g_arrive->ClearNext();
    }
  }
}

void GUD_TP_TrigControl::PassViaPoint() {
  if (count_ == 0) return;
  const uint16_t k = EntryOf(Slot(0)->GuideNumber()).guidePointKind;
  if (!IsVia(k)) return;
  Announce(GUD_SENTENCE_VIA_POINT, GUD_ANNOUNCE_PASSING, 0);
  PassGuidePoint(k);
}

// Appends behind the window's last entry. False means that the window is full or the allocation
// failed, and the window is then unchanged.
bool GUD_TP_TrigControl::AddGuidePoint(uint16_t guideNumber, int32_t distance, const uint32_t position[2],
                                       const GUD_PositionRecord& record) {
  if (count_ >= GUD_TP_WINDOW) return false;
  GUD_TP_TrigData* data = new (std::nothrow) GUD_TP_TrigData(task_, this, guideNumber);
  if (data == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_TRIG_CREATE, guideNumber);
    return false;
  }
  Slot(count_) = data;
  data->Build(position, distance);
  // Counted only after Build, so count_ does not include the entry while it is being built.
  ++count_;
  if (g_arrive != nullptr) g_arrive->UpdateDistances(CurrentDistance(), record.point);
  PublishGuidePoints();
  return true;
}

// Continues from the window's last entry, so it does nothing with an empty window; UpdateWindow
// supplies the first one.
void GUD_TP_TrigControl::FillWindow(const GUD_PositionRecord& position) {
  GUD_ConsumerWindow* list = List();
  if (list == nullptr || list->count <= count_ || count_ == 0 || count_ >= GUD_TP_WINDOW) return;
  const uint16_t last = Slot(count_ - 1u)->GuideNumber();
  // The list's guide numbers run on from its first; the window holds its first count_.
  const uint16_t end = static_cast<uint16_t>(EntryOf(list->firstIndex).sequence + list->count);
  // Compared with != because guide numbers are 16 bits wide and may wrap: after 65535 comes 0,
  // where a less-than test would stop too early.
  for (uint16_t g = static_cast<uint16_t>(last + 1); g != end; ++g) {
    const GUD_GuideInfoEntry& e = EntryOf(g);
    const GUD_GuideInfoEntry& before = EntryOf(static_cast<uint16_t>(g - 1));
    uint32_t point[2] = {};
    PointPosition(e, point);
    // Later points hold the length from the point before them, not from the vehicle: ring indexes
    // 20 and 23 give the sum of links 21 to 23.
    const int32_t d = static_cast<int32_t>(LinkLengthBetween(before.ringIndex, e.ringIndex));
    if (!AddGuidePoint(g, d, point, position)) break;
  }
  PublishGuidePoints();
}

// Sums links a + 1 to b, so the link of a itself does not count. The loop stops after one full
// turn of the ring, beyond which the same records would be added again.
uint32_t GUD_TP_TrigControl::LinkLengthBetween(uint32_t a, uint32_t b) {
  if (b <= a) return 0;
  uint32_t sum = 0;
  for (uint32_t i = a + 1; i <= b && i - a <= GUD_ROUTE_RING_RECORDS; ++i) {
    sum += GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(i)->item);
  }
  return sum;
}

void GUD_TP_TrigControl::PublishGuidePoints() {
  if (!GUD_WorkMemory::IsLocated()) return;
  // Items published together carry the front point's guide number as their common list id.
  const uint16_t listId = count_ != 0 ? Slot(0)->GuideNumber() : 0;
  for (uint32_t i = 0; i < count_; ++i) {
    const uint16_t g = Slot(i)->GuideNumber();
    GUD_GM_SetGuidePoint(i, *GUD_WorkMemory::CrossingItem(g), listId);
    GDM_ArrowEntry arrow;
    std::memcpy(arrow.bytes, reinterpret_cast<const uint8_t*>(GUD_WorkMemory::ArrowItem(g)) + GUD_ARROW_RECORD_OFFSET,
                GUD_ARROW_RECORD_BYTES);
    GUD_GM_SetArrow(i, arrow);
  }
  // The counts follow the items and the event comes last, so whoever reacts to it finds the set
  // complete. An empty window still publishes counts of 0.
  GUD_GM_SetGuidePointCount(count_);
  GUD_GM_SetArrowCount(count_);
  GUD_GM_NotifyEvent(task_, GUD_EV_GUIDE_POINT_CHG);
}

void GUD_TP_TrigControl::RepeatCurrent() {
  if (count_ == 0) {
    Announce(GUD_SENTENCE_NO_POINT, GUD_ANNOUNCE_DIRECT, 0);
  } else {
    Slot(0)->RepeatLast();
  }
}

// Rebuilds the front point and discards those behind it, which FillWindow adds afresh on a later
// update. The consumer list is not touched.
void GUD_TP_TrigControl::Restart() {
  if (count_ == 0) return;
  Slot(0)->Rebuild();
  if (tollDisplayOn_ != 0) {
    GUD_GM_NotifyEvent(task_, GUD_EV_DISP_TOLL_INFO_OFF);
    GUD_GM_SetTollDisplay(0);
    tollDisplayOn_ = 0;
  }
  for (uint32_t i = 1; i < count_; ++i) {
    delete Slot(i);
    Slot(i) = nullptr;
  }
  count_ = 1;
}

// Uses an item for this one announcement and deletes it before returning. Variant 0 takes the
// number as a sentence, 1 as a phrase. An arrival is followed by a second item of its own. False
// means only that the first item could not be allocated; a refused Prepare still returns true.
bool GUD_TP_TrigControl::Announce(uint32_t number, uint32_t kind, uint32_t variant) {
  GUD_TP_DirectItem* item = new (std::nothrow) GUD_TP_DirectItem(this, kind);
  if (item == nullptr) return false;
  if (variant == 0) {
    item->AddSentence(number);
  } else if (variant == 1) {
    item->AddPhrase(number);
  } else {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_TRIG_VARIANT, static_cast<int32_t>(variant));
  }
  if (item->Prepare()) item->Speak();
  delete item;
  if (kind == GUD_ANNOUNCE_ARRIVAL) {
    GUD_TP_ArrivalItem* arrival = new (std::nothrow) GUD_TP_ArrivalItem(this, task_, GUD_ANNOUNCE_ARRIVAL);
    if (arrival != nullptr) {
      if (arrival->Prepare()) arrival->Speak();
      delete arrival;
    }
  }
  return true;
}

void GUD_TP_TrigControl::CheckArrival(int32_t distance) {
  // Arrival waits until the passed count is two short of the route's points: with 5 route points,
  // 3 must have been passed.
  if (PassedRoutePoints() + 2 != RoutePointCount()) return;
  if (distance < 0 || distance > static_cast<int32_t>(GUD_ARRIVAL_METRES)) return;
  // The route-data interface's storage check answers 0 here: the destination is sentence 99.
  Announce(GUD_SENTENCE_DESTINATION, GUD_ANNOUNCE_ARRIVAL, 0);
  finished_ = 1;
  if (g_arrive != nullptr) g_arrive->ResetPrediction();
}

bool GUD_TP_TrigControl::DistanceToRouteEnd(int32_t* distance) {
  if (task_ == nullptr) return false;
  GEO_Pair end;
  if (!LastRoutePoint(&end)) return false;
  return StraightDistance(GUD_PositionView(task_->GetLastPosition()).Position(), end, distance);
}

void GUD_TP_TrigControl::NotifyTourTimeEnd() { GUD_GM_NotifyEvent(task_, GUD_EV_TOUR_TIME_END); }

void GUD_TP_TrigControl::MarkPassedEntries(uint32_t ringStart, uint16_t attributeWord) {
  if (count_ != 0) Slot(0)->MarkPassedEntries(ringStart, attributeWord);
}

// On failure out is left as it was, so callers that carry on regardless zero it first.
bool GUD_TP_TrigControl::PointPosition(const GUD_GuideInfoEntry& entry, uint32_t out[2]) {
  int32_t lon = 0, lat = 0;
  if (KWI_ParcelToLonLat(entry.parcel.latWord, entry.parcel.lonWord, entry.position, GUD_ROUTE_LEVEL, &lon, &lat) != 1) {
    return false;
  }
  out[0] = static_cast<uint32_t>(lon);
  out[1] = static_cast<uint32_t>(lat);
  return true;
}

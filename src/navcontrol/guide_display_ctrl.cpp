/*
 * Turns guidance engine events into display flags, refreshed guide data and calls on the map
 * screen's listener. OnEvent drains the engine's queue into HandleEvent, which forwards route,
 * voice and via events directly and sends the others through the range, route-info and guiding
 * handlers, then the helper refreshes, then the display items. The handlers run in that order
 * because later steps read the flags that earlier ones set, mainly rangeDisplay and guiding.
 * LoadRoute prepares the other side: it wipes what the previous route left and rebuilds the
 * destination list that the via counts come from. Members are allocated without exceptions and may
 * be null, hence the checks before each use.
 */
#include "navcontrol/guide_display_ctrl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "guidance/gud_records.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidedata/gdm_interface.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/uic_pt_dest_list.h"
#include "navcontrol/uic_pt_path_point.h"
#include "navcontrol/uic_pt_route_base.h"
#include "routeplan/path_position.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "wincompat/wstdio.h"

namespace {

// Covers record numbers 0 to 511, the full range of the 0x1FF mask named in LoadRoute.
constexpr uint32_t kRingRecords = 512;
constexpr uint16_t kHighwayPointBit = 0x100;
constexpr uint16_t kKind10 = 10;

PDM_If* RouteData() { return PATH_Service::Get(); }

// The current position record as the position store holds it.
void CurrentPosition(LOC_PositionRecord* out) {
  LOC_PositionIf* store = LOC_PositionFront::Instance();
  // Without a front or a store behind it, out keeps the contents its constructor gave it, and
  // callers go on with that record.
  if (store != nullptr) store->GetPosition(out, 0);
}

GEO_Pair PairOf(const GeoPoint& g) { return GEO_Pair{g.GetLongitude(), g.GetLatitude()}; }

}  // namespace

// A null src gives an empty text and dstChars of 0 writes nothing. One slot is held back for the
// terminator: with dstChars 4, "abcdef" becomes "abc".
void NC_CopyText(char16_t* dst, size_t dstChars, const char16_t* src, size_t srcChars) {
  if (dstChars == 0) return;
  size_t n = 0;
  if (src != nullptr)
    while (n + 1 < dstChars && n < srcChars && src[n] != 0) {
      dst[n] = src[n];
      ++n;
    }
  dst[n] = 0;
}

bool NC_TextIsEmpty(const char16_t* text) { return text == nullptr || text[0] == 0; }

// Both texts must be non-null, unlike for NC_TextIsEmpty. The loop stops at the first difference
// or at the end of a, so the last comparison also settles unequal lengths: "ab" against "abc"
// stops at index 2 and compares 0 with 'c'.
bool NC_TextEquals(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

void NC_SignEntryText(const GDM_SignRecord& record, uint32_t i, char16_t* out, size_t outChars) {
  // Entries are found by byte offset, so entry 2 starts at byte 92. A start beyond the record
  // gives an empty text instead of a read past it.
  const size_t start = static_cast<size_t>(i) * GDM_SIGN_ENTRY_BYTES;
  if (start >= sizeof(record.entries)) {
    if (outChars > 0) out[0] = 0;
    return;
  }
  const size_t bytes = std::min(GDM_SIGN_ENTRY_BYTES, sizeof(record.entries) - start);
  char16_t text[GDM_SIGN_ENTRY_BYTES / 2];
  // The mask drops an odd last byte so that whole characters are copied. A full entry may hold 23
  // characters with no terminator, and a shortened one leaves the rest of text unset, so the
  // character count goes along to NC_CopyText.
  std::memcpy(text, record.entries + start, bytes & ~size_t{1});
  NC_CopyText(out, outChars, text, bytes / 2);
}

void GuideDispItem::UpdateFor(const GUD_Event& e) {
  // Set before Update so that it runs with the source of this event: 1 for display info, 2 for
  // signals, 0 for other events.
  source_ = e.id == GUD_EV_DISP_INFO_ON ? 1 : e.id == GUD_EV_SIGNAL_ON ? 2 : 0;
  uint16_t r = Update();
  good_ = (r == 0 || r == 1) ? 1 : 0;
}

// The items receive this while it is still being built; their base constructor just stores the
// pointer. A failed allocation leaves that member null and the controller works on without it.
GuideDisplayCtrl::GuideDisplayCtrl() {
  items = new (std::nothrow) GuideDispItemSet(this);
  signals = new (std::nothrow) GuideSignalList();
  target = new (std::nothrow) GuideTargetInfo();
  roadState = new (std::nothrow) GuideRoadState();
  board = new (std::nothrow) GuideBoardItem(this);
  pointList = new (std::nothrow) GuidePointListItem(this);
  lanes = new (std::nothrow) GuideLaneItem(this);
  crossName = new (std::nothrow) GuideCrossNameItem(this);
  enlarged = new (std::nothrow) GuideEnlargedViewItem(this);
  toll = new (std::nothrow) GuideTollItem(this);
  spare = new (std::nothrow) GuideSpareItem(this);
  route = new (std::nothrow) UIC_PT_RouteBase(0);
  if (route != nullptr) route->CreateDestList();
}

// Frees what the constructor allocated; trace, listener and owner belong to whoever set them.
GuideDisplayCtrl::~GuideDisplayCtrl() {
  delete items;
  delete signals;
  delete target;
  delete roadState;
  delete board;
  delete pointList;
  delete lanes;
  delete crossName;
  delete enlarged;
  delete toll;
  delete spare;
  delete route;
}

// A missing route store or a failed read counts as no route setting, the same as a word of 0.
bool GuideDisplayCtrl::HasRouteSetting() {
  PDM_If* pdm = RouteData();
  uint32_t word = 0;
  return pdm != nullptr && pdm->GetStgWord0(&word) == 0 && word != 0;
}

// Clears the guide point list and the link ring first, then loads the route and replaces its
// destination list with points read through the accessor. If the accessor does not attach, the
// list stays as LoadFromStore left it.
void GuideDisplayCtrl::LoadRoute() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr) {
    GDM_GuidePointEntry empty;
    std::memset(&empty, 0, sizeof(empty));
    for (uint32_t i = 0; i < 4; ++i) gdm->SetGuidePointListEntry(i, empty, 0);
  }
  // Every ring record is an ordinary link record (numbers are taken & 0x1FF), so all of them go:
  // a record kept from the previous route would stand in the new run as one of its links.
  {
    GUD_RouteAreaView view;
    GUD_LinkRecord* ring = GUD_GetRouteLinkRing();
    if (ring != nullptr) std::memset(static_cast<void*>(ring), 0, kRingRecords * sizeof(GUD_LinkRecord));
  }
  if (route == nullptr) return;
  route->LoadFromStore(0);
  UIC_PT_DestListBase* list = route->GetDestList();
  PDM_RouteAccessor accessor;
  if (list != nullptr && accessor.Attach(-1) == 1) {
    list->Clear();
    const uint16_t n = accessor.GetPointCount();
    // The two positions of a point come from separate queries: selector 1 fills A and selector 0
    // fills B.
    auto pointAt = [&](uint16_t i, UIC_PT_PathPoint* p) {
      GeoPoint a, b;
      accessor.GetPointPos(1, i, &a);
      accessor.GetPointPos(0, i, &b);
      p->SetPositionA(PairOf(a));
      p->SetPositionB(PairOf(b));
    };
    // Point 0 is entered twice, as start and as departure, even when the route has no other point.
    if (n >= 1) {
      UIC_PT_PathPoint start;
      pointAt(0, &start);
      list->AddPoint(UIC_PT_KIND_START, start);
      list->AddPoint(UIC_PT_KIND_DEPARTURE, start);
    }
    // The last point is the destination and those between are vias. With n = 4, point 3 is the
    // destination and points 1 and 2 become vias in that order; with n = 2 the via loop does not
    // run.
    if (n >= 2) {
      UIC_PT_PathPoint dest;
      pointAt(static_cast<uint16_t>(n - 1), &dest);
      list->AddPoint(UIC_PT_KIND_DESTINATION, dest);
      for (uint16_t i = 1; i + 1 < n; ++i) {
        UIC_PT_PathPoint via;
        pointAt(i, &via);
        list->AddPoint(UIC_PT_KIND_VIA_LAST, via);
      }
    }
    const uint16_t links = accessor.GetLinkCount();
    for (uint16_t i = 0; i < links; ++i) {
      // Links add special points only when their direction flag is set. A section end takes
      // precedence over a boundary, and the two differ in the position used: a boundary takes the
      // end of the link, a section end takes GetLinkPos.
      const bool end = accessor.IsSectionEnd(i) != 0;
      const bool dir = accessor.GetLinkDirFlag(i) != 0;
      GeoPoint g;
      UIC_PT_PathPoint p;
      if (!end && accessor.IsSectionBoundary(i) != 0 && dir) {
        accessor.GetLinkEndPos(i, &g);
        p.SetKind(2);
        p.SetSide(2);
        p.SetPositionA(PairOf(g));
        p.SetPositionB(PairOf(g));
        list->AddPoint(UIC_PT_KIND_SPECIAL_D, p);
      } else if (end && dir) {
        accessor.GetLinkPos(i, &g);
        p.SetKind(1);
        p.SetSide(2);
        p.SetPositionA(PairOf(g));
        p.SetPositionB(PairOf(g));
        list->AddPoint(UIC_PT_KIND_SPECIAL_C, p);
      }
    }
    list->SetStateAt(0, list->GetStateAt(0));
    accessor.Detach();
  }
  GUD_Service* service = GUD_GetService();
  // The same parameter that ReportPassedVias fills with the passed-via count, so a new route
  // starts from 0.
  if (service != nullptr) service->SetParamB(0);
}

// Throws pending events away without passing them to HandleEvent, so they change neither flags nor
// display.
void GuideDisplayCtrl::FlushEvents() {
  GUD_Service* service = GUD_GetService();
  if (service == nullptr) return;
  service->ClearEvents();
  GUD_Event e;
  while (!service->IsEventQueueEmpty()) service->PopEvent(&e);
}

void GuideDisplayCtrl::OnEvent() {
  GUD_Service* service = GUD_GetService();
  if (service == nullptr) return;
  GUD_Event e;
  // The queue is asked again after each event, so events added while one is handled are processed
  // in the same call. A failed pop ends the loop before a stale e could be handled.
  while (!service->IsEventQueueEmpty()) {
    if (!service->PopEvent(&e)) break;
    HandleEvent(e);
  }
}

void GuideDisplayCtrl::Trace(const char16_t* line) {
  if (trace != nullptr) fputws(line, trace);
}

void GuideDisplayCtrl::SetRangeDisplay(uint8_t v) {
  rangeDisplay = v;
  Trace(v == 1 ? u"-案内範囲表示をONに\r\n" : u"-案内範囲表示をOFFに\r\n");
}

// There is no test for an unchanged value: every call repeats the listener calls, and any v other
// than 1 also closes the cross view.
void GuideDisplayCtrl::SetEnlargedView(uint8_t v) {
  enlargedView = v;
  Trace(v == 1 ? u"-拡大図表示をONに\r\n" : u"-拡大図表示をOFFに\r\n");
  if (listener == nullptr) return;
  listener->SetEnlargedView(v);
  if (v != 1) listener->CloseCrossView();
}

void GuideDisplayCtrl::SetRouteInfoDisplay(uint8_t v) {
  routeInfoDisplay = v;
  Trace(v == 1 ? u"-ルートインフォメーション表示をONに\r\n" : u"-ルートインフォメーション表示をOFFに\r\n");
}

// The flag is stored before the listener is called. The two notifications are mirrored: the state
// change comes before the start but after the end.
void GuideDisplayCtrl::SetGuiding(uint8_t v) {
  guiding = v;
  Trace(v == 1 ? u"-誘導中フラグをONに\r\n" : u"-誘導中フラグをOFFに\r\n");
  if (listener == nullptr) return;
  if (v == 1) {
    listener->OnGuideStateChange();
    listener->OnGuideStart();
  } else {
    listener->OnGuideEnd();
    listener->OnGuideStateChange();
  }
}

void GuideDisplayCtrl::SetDisplayPriority(uint32_t v) {
  displayPriority = v;
  if (v == 0) Trace(u"-優先する表示情報は無い\r\n");
  else if (v == 1) Trace(u"-レーンの表示を優先に\r\n");
  else if (v == 2) Trace(u"-ETCの表示を優先\r\n");
}

// The flag becomes 1 whatever v is. A v of 0 additionally hides the shown lane list and empties
// the lane item, which is how GUIDE_START begins without lanes from earlier guidance.
void GuideDisplayCtrl::EnableLaneDisplay(uint32_t v) {
  laneDisplayEnabled = 1;
  if (listener != nullptr && v == 0) {
    listener->HideLaneList();
    if (lanes != nullptr) lanes->Empty();
  }
}

bool GuideDisplayCtrl::IsOnKind10Road() const {
  LOC_PositionRecord r;
  CurrentPosition(&r);
  // valueF counts only on a valid link; without one the answer is false.
  return NC_PosLinkValid(r.point) != 0 && r.point.valueF == kKind10;
}

bool GuideDisplayCtrl::IsHighwayGuidePoint() const {
  if (target == nullptr || target->guidePoint == GUIDE_NO_POINT) return false;
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return false;
  GDM_GuidePointInfo info{};
  // A count above 4 is treated as an unreadable record, the same limit as in GuidePointLoad and
  // GuidePointRefresh. Only the first entry decides the answer.
  if (gdm->GetGuidePointInfo(target->guidePoint, &info) != 0 || info.count > 4) return false;
  return (info.entries[0].pointKind & kHighwayPointBit) != 0;
}

// Wraps one listener call in the BeginRouteState and OnRouteReturn pair that RouteStateRefresh
// also uses, so the three route events differ just in the middle call.
void GuideDisplayCtrl::RouteGroup(int32_t (CGuideEvent::*middle)()) {
  if (listener == nullptr) return;
  listener->BeginRouteState();
  (listener->*middle)();
  listener->OnRouteReturn();
}

void GuideDisplayCtrl::HandleEvent(const GUD_Event& e) {
  switch (e.id) {
    case GUD_EV_FLYING_RRT:
      RouteGroup(&CGuideEvent::OnRouteEventA);
      return;
    case GUD_EV_AUTO_RRT:
      RouteGroup(&CGuideEvent::OnRouteOut);
      return;
    case GUD_EV_RRT_STOP:
      RouteGroup(&CGuideEvent::OnRouteEventB);
      return;
    case GUD_EV_VOICE:
      // Voice numbers from 256 up are dropped. On a kind 10 road a voice passes only with p2 all
      // ones and p3 of 23, and number 97 not even then: p1 = 5 is forwarded as (5, -1, 23), p1 =
      // 97 is silent.
      if (listener == nullptr || e.p1 >= 256) return;
      if (!IsOnKind10Road()) {
        listener->OnVoice(e.p1, static_cast<int32_t>(e.p2), e.p3);
      } else if (e.p1 != 97 && e.p2 == 0xFFFFFFFFu && e.p3 == 23) {
        listener->OnVoice(e.p1, -1, 23);
      }
      return;
    case GUD_EV_PASS_DROP:
      // With a route setting, passed vias are processed only during guidance; otherwise the event
      // has no effect. Without a route setting the count is just reported.
      if (HasRouteSetting()) {
        if (guiding == 1) PassVias();
      } else {
        ReportPassedVias();
      }
      return;
    default:
      break;
  }
  if (e.id == GUD_EV_GUIDE_POINT_CHG) {
    GDM_Proxy* gdm = GDM_GetInstance();
    if (gdm != nullptr) gdm->AckGuidePointChange();
  }
  // This order matters: OnRangeEvent settles rangeDisplay, which OnGuidingEvent reads to pick its
  // source, and OnRouteInfoEvent settles guiding, which the checks below depend on.
  OnRangeEvent(e);
  OnRouteInfoEvent(e);
  OnGuidingEvent(e);
  if (e.id == GUD_EV_GUIDE_POINT_CHG) Trace(u"-イラスト管理クラスにイラストのデコード要求を行う\r\n");
  // Outside guidance the event has already changed the range flags above, but the display items
  // are not refreshed for it.
  if (e.id == GUD_EV_DISP_INFO_ON && guiding == 0) return;
  if (e.id < 1 || e.id > 18) {
    UpdateHelpers(e);
    if (items != nullptr) items->ApplyAll();
    return;
  }
  const bool routeSet = HasRouteSetting();
  switch (e.id) {
    case GUD_EV_ROAD_NAME_CHG:
      UpdateHelpers(e);
      if (rangeDisplay != 0 && routeSet && items != nullptr) {
        if (roadState != nullptr) roadState->routeState = 1;
        items->SetRouteStateAll(1);
      }
      break;
    case GUD_EV_ROUTE_STS_CHG:
      UpdateHelpers(e);
      // UpdateHelpers comes first because RouteStateRefresh stores 2 when off the route. During
      // guidance with a route setting that is replaced by 1 here, after the listener has been told
      // the real state.
      if (guiding == 1 && routeSet && items != nullptr) {
        if (roadState != nullptr) roadState->routeState = 1;
        items->SetRouteStateAll(1);
      }
      break;
    case GUD_EV_GUIDE_START:
    case GUD_EV_FINISH:
    case GUD_EV_SIGNAL_ON:
    case GUD_EV_ALL_SIGNAL_OFF:
      UpdateHelpers(e);
      Refresh(e);
      return;
    case GUD_EV_DISP_INFO_ON:
    // UpdateHelpers has no case for these two events, so they go straight to the items.
    case GUD_EV_DISP_TOLL_INFO_OFF:
      Refresh(e);
      return;
    default:
      UpdateHelpers(e);
      break;
  }
  if (items != nullptr) items->ApplyAll();
}

void GuideDisplayCtrl::Refresh(const GUD_Event& e) {
  if (items == nullptr) return;
  // While the range display is on, signal events do not recompute the items; their present
  // contents are applied again.
  if ((e.id == GUD_EV_SIGNAL_ON || e.id == GUD_EV_ALL_SIGNAL_OFF) && rangeDisplay != 0) {
    items->ApplyAll();
    return;
  }
  items->UpdateItems(e);
  // With the enlarged view switched on but its item having nothing to show, the route state of the
  // items is left as it is.
  const bool viewEmpty = enlargedView != 0 && enlarged != nullptr && enlarged->Good() == 0;
  if (!viewEmpty && guiding == 1 && HasRouteSetting()) {
    if (roadState != nullptr) roadState->routeState = 1;
    items->SetRouteStateAll(1);
  }
  items->ApplyAll();
}

// Brings the destination list in step with the data manager's passed-via count. With 3 passed
// there and 1 recorded here, d is 2 and two more vias are marked. If d exceeds the vias still
// open, none is marked, yet the new count is stored and reported.
void GuideDisplayCtrl::PassVias() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr || route == nullptr) return;
  const uint16_t n = gdm->GetPassedViaCount();
  const uint16_t m = route->GetPassedCount();
  UIC_PT_DestListBase* list = route->GetDestList();
  if (n > m && list != nullptr) {
    const uint32_t d = n - m;
    if (d <= list->GetCount(UIC_PT_COUNT_VIA_NOT_PASSED)) {
      uint32_t marked = 0;
      while (marked < d) {
        uint32_t k = list->MarkPassed(0);
        // MarkPassed returning 0 means no progress; without this exit the loop would not end.
        if (k == 0) break;
        marked += k;
      }
    }
  }
  route->SetPassedCount(n);
  ReportPassedVias();
}

void GuideDisplayCtrl::ReportPassedVias() {
  PDM_If* pdm = RouteData();
  uint32_t word4 = 0;
  const bool started = pdm != nullptr && pdm->GetStgWord4(&word4) == 0 && word4 == 1;
  // The count is reported as 0 unless setting word 4 reads as 1, whatever the route has recorded.
  const uint16_t v = started && route != nullptr ? route->GetPassedCount() : 0;
  GUD_Service* service = GUD_AccessGetService();
  if (service == nullptr) return;
  service->SetParamB(v);
  uint32_t routeWord = 0;
  if (pdm != nullptr) pdm->GetCurrentRouteWord(&routeWord);
  service->SetRouteId(routeWord);
}

void GuideDisplayCtrl::OnRangeEvent(const GUD_Event& e) {
  // On a kind 10 road both displays are forced off for every event that gets here, before its id
  // is looked at.
  if (IsOnKind10Road()) {
    SetRangeDisplay(0);
    SetEnlargedView(0);
    return;
  }
  if (e.id == GUD_EV_DISP_INFO_ON) {
    SetRangeDisplay(1);
    // A clear bit 0 leaves the enlarged view as it was; it does not switch it off.
    if (e.p2 & 1) SetEnlargedView(1);
  } else if (e.id == GUD_EV_DISP_TOLL_INFO_OFF ||
             (e.id == GUD_EV_GUIDE_POINT_CHG && (e.p1 & 0xFFFF) == 0xFFFF)) {
    SetRangeDisplay(0);
    SetEnlargedView(0);
  }
}

void GuideDisplayCtrl::OnRouteInfoEvent(const GUD_Event& e) {
  if (e.id != GUD_EV_GUIDE_START && e.id != GUD_EV_FINISH) return;
  if (RouteData() == nullptr) return;
  // A guide start without a route setting falls into the else branch and is handled like a finish.
  // Without a route store neither flag changes.
  if (e.id == GUD_EV_GUIDE_START && HasRouteSetting()) {
    SetRouteInfoDisplay(1);
    SetGuiding(1);
  } else {
    SetRouteInfoDisplay(0);
    SetGuiding(0);
  }
}

void GuideDisplayCtrl::OnGuidingEvent(const GUD_Event& e) {
  if (e.id == GUD_EV_GUIDE_START) {
    EnableLaneDisplay(0);
    SetDisplayPriority(0);
  }
  if (lanes == nullptr || board == nullptr) return;
  // The sources are borrowed for this update and put back at the end, so the values that UpdateFor
  // stored survive.
  const uint32_t laneSource = lanes->Source(), boardSource = board->Source();
  if (rangeDisplay != 0) {
    lanes->SetSource(1);
    board->SetSource(1);
    // Hides the flag from the lane update alone and restores it before the board update. The field
    // is written directly, as SetRangeDisplay would put two false switches into the trace.
    rangeDisplay = 0;
    lanes->Update();
    rangeDisplay = 1;
  } else {
    lanes->SetSource(2);
    board->SetSource(2);
    lanes->Update();
  }
  board->Update();
  lanes->SetSource(laneSource);
  board->SetSource(boardSource);
}

void GuideDisplayCtrl::UpdateHelpers(const GUD_Event& e) {
  switch (e.id) {
    case GUD_EV_GUIDE_START:
    case GUD_EV_FINISH:
      if (signals != nullptr) {
        signals->list = GDM_SignalList{};
        // With active at 0 SignalDistanceCheck does nothing until a guide point change or a signal
        // event sets it again.
        signals->active = 0;
      }
      break;
    case GUD_EV_DIST_INFO_CHG:
    case GUD_EV_HWY_DAT_CHG:
      TargetRefresh();
      RoadModeRefresh();
      SignalDistanceCheck();
      GuidePointRefresh();
      break;
    case GUD_EV_ROAD_NAME_CHG:
      // The mode must be computed before the name, because RoadNameRefresh sends both to the
      // listener.
      RoadModeRefresh();
      RoadNameRefresh();
      if (pointList != nullptr) pointList->UpdateFor(e);
      break;
    case GUD_EV_ROUTE_STS_CHG:
      RouteStateRefresh();
      TargetRefresh();
      GuidePointRefresh();
      break;
    case GUD_EV_GUIDE_POINT_CHG:
      if (target != nullptr) {
        // The new number must be stored before GuidePointLoad, which reads it from target. A low
        // half of 0xFFFF becomes GUIDE_NO_POINT and makes the load clear the record.
        target->guidePoint = static_cast<uint16_t>(e.p1);
        target->guidePointChanged = 1;
      }
      GuidePointLoad();
      if (signals != nullptr) signals->active = 1;
      GuidePointRefresh();
      break;
    case GUD_EV_SIGNAL_ON:
    case GUD_EV_ALL_SIGNAL_OFF:
      // A signal-on event without bit 0 in p1 is ignored. The all-off event is always processed,
      // and the freshly read list decides whether marks are shown or hidden.
      if (e.id == GUD_EV_SIGNAL_ON && (e.p1 & 1) == 0) break;
      SignalLoad();
      if (signals != nullptr) signals->active = 1;
      SignalApply();
      break;
    default:
      break;
  }
}

void GuideDisplayCtrl::TargetRefresh() {
  if (!HasRouteSetting() || target == nullptr) return;
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return;
  GuideTargetPart& d = target->destination;
  d.status = gdm->GetTargetInfo(0, &d.distance, &d.heading, &d.minutes);
  UIC_PT_DestListBase* list = route != nullptr ? route->GetDestList() : nullptr;
  const uint16_t left = list != nullptr ? list->GetCount(UIC_PT_COUNT_VIA_NOT_PASSED) : 0;
  if (left != 0) {
    // Passed vias are the total less those still open: 3 vias with 1 open give 2. When none is
    // open the via part keeps its old values and viaInfoValid marks them as not current.
    target->viaPassed = static_cast<uint16_t>(list->GetCount(UIC_PT_COUNT_VIA) - left);
    target->viaInfoValid = 1;
    GuideTargetPart& v = target->via;
    v.status = gdm->GetTargetInfo(1, &v.distance, &v.heading, &v.minutes);
  } else {
    target->viaInfoValid = 0;
  }
}

void GuideDisplayCtrl::GuidePointLoad() {
  if (target == nullptr) return;
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_GuidePointInfo& rec = target->guidePointRecord;
  if (target->guidePoint == GUIDE_NO_POINT || gdm == nullptr ||
      gdm->GetGuidePointInfo(target->guidePoint, &rec) != 0 || rec.count > 4) {
    // The query writes straight into the kept record, so a failed or oversized result must be
    // wiped.
    std::memset(&rec, 0, sizeof(rec));
    return;
  }
  UIC_PT_DestListBase* list = route != nullptr ? route->GetDestList() : nullptr;
  const uint16_t left = list != nullptr ? list->GetCount(UIC_PT_COUNT_VIA_NOT_PASSED) : 0;
  // The loaded record stays in place here without a notification; the GuidePointRefresh that
  // follows in UpdateHelpers can still send one.
  if (!HasRouteSetting() || left == 0) {
    target->viaListValid = 0;
    return;
  }
  target->viaPassedBase = static_cast<uint16_t>(list->GetCount(UIC_PT_COUNT_VIA) - left);
  target->viaListValid = 1;
  GuidePointNotify();
}

void GuideDisplayCtrl::GuidePointRefresh() {
  if (target == nullptr) return;
  GDM_GuidePointInfo& rec = target->guidePointRecord;
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_GuidePointInfo fresh{};
  if (target->guidePoint < GUIDE_NO_POINT && gdm != nullptr &&
      gdm->GetGuidePointInfo(target->guidePoint, &fresh) == 0 && fresh.count < 5) {
    // A different count means the kept entries do not correspond to the fresh ones, so nothing is
    // mixed in and the record waits for the next load. With equal counts only the distances are
    // replaced.
    if (fresh.count != rec.count) return;
    for (uint32_t i = 0; i < fresh.count; ++i) rec.entries[i].distance = fresh.entries[i].distance;
    GuidePointNotify();
    return;
  }
  std::memset(&rec, 0, sizeof(rec));
}

void GuideDisplayCtrl::GuidePointNotify() {
  if (listener == nullptr) return;
  GDM_Proxy* gdm = GDM_GetInstance();
  uint32_t distance = 0, minutes = 0;
  uint16_t heading = 0;
  const uint32_t s = gdm != nullptr ? gdm->GetTargetInfo(0, &distance, &heading, &minutes) : 1;
  listener->ClearGuidePoint();
  // Turns a 16-bit full circle into degrees that run the other way from a quarter-turn offset:
  // heading 0 gives 90, 0x4000 gives 0 and 0x8000 gives 270. The mask wraps negative differences,
  // so the result stays within 0 to 359.
  const int32_t degrees = static_cast<int32_t>((static_cast<uint32_t>((0x4000 - heading) & 0xFFFF) * 360u) / 65536u);
  if (s != 0) {
    // The target's own time is missing: it is estimated from the average speeds; with both speeds
    // 0 the route facade's defaults stand in.
    uint32_t sum = static_cast<uint16_t>(NC_GuideFacade::GetAveSpeed1()) +
                   static_cast<uint16_t>(NC_GuideFacade::GetAveSpeed3());
    if (sum == 0) sum = 80 + 30;
    // Half the sum times 1000 is metres per hour. With the default sum of 110 that is 55000, so
    // 11000 metres take 12 minutes, rounded down. The product is 64 bits wide because distance *
    // 60 can exceed 32 bits.
    minutes = static_cast<uint32_t>((static_cast<uint64_t>(distance) * 60u) / (sum * 1000u / 2u));
  }
  listener->SetGuidePoint(0, degrees, static_cast<int32_t>(distance), static_cast<int32_t>(minutes));
  listener->ShowGuidePoint();
}

void GuideDisplayCtrl::RoadModeRefresh() {
  if (roadState == nullptr) return;
  LOC_PositionRecord r;
  CurrentPosition(&r);
  const uint8_t highway = PATH_PositionHighwayFlag(r.point);
  if (NC_PosLinkValid(r.point) == 0) {
    roadState->roadMode = 0;
  } else {
    const uint16_t k = r.point.valueF;
    // Values below 10 give 2 on a highway and 1 elsewhere, 10 to 14 give 0, and 15 and above give
    // 1.
    roadState->roadMode = k < 10 ? (highway ? 2 : 1) : k < 15 ? 0 : 1;
  }
  // Below 10 a highway has already given 2, so this raises only values of 15 and above, and only
  // while the board's mode is 2.
  if (roadState->roadMode == 1 && board != nullptr && board->mode == 2 && highway == 1) roadState->roadMode = 2;
}

void GuideDisplayCtrl::RoadNameRefresh() {
  if (roadState == nullptr) return;
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr) {
    GDM_RoadName name{};
    gdm->GetRoadName(&name);
    // Without the data manager this step is skipped and the previous name is sent again. The
    // source length is passed because the name may fill its array without a terminator.
    NC_CopyText(roadState->roadName, GUIDE_TEXT_CHARS, name.text, sizeof(name.text) / sizeof(name.text[0]));
  }
  if (listener == nullptr) return;
  listener->ClearRoadMode();
  listener->SetRoadMode(static_cast<int32_t>(roadState->roadMode), roadState->roadName);
  listener->ShowRoadMode();
}

void GuideDisplayCtrl::RouteStateRefresh() {
  GDM_Proxy* gdm = GDM_GetInstance();
  const bool onRoute = gdm != nullptr && gdm->IsOnRoute() == 1;
  // Off the route is stored as 2 here but sent to the listener as 0. A missing data manager counts
  // as off the route.
  if (roadState != nullptr) roadState->routeState = onRoute ? 1 : 2;
  if (listener != nullptr) {
    listener->BeginRouteState();
    listener->SetOnRoute(onRoute ? 1 : 0);
    listener->OnRouteReturn();
  }
  if (onRoute) {
    PDM_If* pdm = RouteData();
    if (pdm != nullptr) pdm->SetStgWord8(1);
  }
}

void GuideDisplayCtrl::SignalLoad() {
  if (signals == nullptr) return;
  // Emptied first, so that without a data manager no marks of an earlier load remain.
  signals->list = GDM_SignalList{};
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr) gdm->GetSignals(&signals->list, 6);
}

void GuideDisplayCtrl::SignalApply() {
  if (listener == nullptr || signals == nullptr) return;
  // Clears the stored count and not just the local one, so the marks stay away after leaving the
  // road until the next SignalLoad.
  if (IsOnKind10Road()) signals->list.count = 0;
  // The list holds five marks whatever its count says.
  const uint32_t n = std::min<uint32_t>(signals->list.count, 5);
  if (n > 0) {
    listener->ClearPointList();
    for (uint32_t i = 0; i < n; ++i) listener->AddPointItem(signals->list.entries[i].longitude, signals->list.entries[i].latitude);
    listener->ShowPointList();
  } else {
    listener->HidePointList();
  }
}

void GuideDisplayCtrl::SignalDistanceCheck() {
  if (signals == nullptr || signals->active != 1) return;
  // The default lies just outside the limit, so a failed query does not end the signals. A
  // distance of 999 with a route setting does: the marks are applied once more now, and later
  // calls return at the top until active is set again.
  int32_t distance = 1000;
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_GuidePointInfo info{};
  if (target != nullptr && gdm != nullptr && gdm->GetGuidePointInfo(target->guidePoint, &info) == 0)
    distance = info.entries[0].distance;
  if (HasRouteSetting() && distance < 1000) signals->active = 0;
  SignalApply();
}

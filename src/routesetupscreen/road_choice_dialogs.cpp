/*
 * Takes the answer to the road question, first for the chosen point, then for the car. When a road
 * is near the car, the first dialog only keeps its kind in the context and leads to screen 11,
 * which writes both kinds together; otherwise it writes at once with start kind 0. Both paths lead
 * to the route confirmation (16), with the file written before any CancelRoute. A failed write is
 * reported and posts no screen change.
 */
#include "routesetupscreen/road_choice_dialogs.h"

#include "app/route_setting.h"
#include "routesetupscreen/route_point.h"

namespace {

// Item 1 gives road kind 2, item 2 kind 1.
int KindOf(int button) { return button == 1 ? 2 : 1; }

}  // namespace

// ---- 10 ----

CRoadSelection::CRoadSelection() : CRouteSetupScreen(u"RoadSelection.rsu", true, {1, 2}, {3}) {}

int CRoadSelection::Init(CAppContext* context) {
  CRouteSetupScreen::Init(context);
  return 0;
}

bool CRoadSelection::IsCarNearRoad() const { return RSS_CarNearRoad(*m_pAppContext); }

int CRoadSelection::ApplyPointRoad(int kind) {
  CAppContext& c = *m_pAppContext;
  // Written before the route is cancelled, which empties the request the write reads.
  if (!RSS_WriteChosenPoint(c, 0, kind)) return 0;
  CancelRoute(&c, 0);
  c.m_nNextScreenId = 16;
  c.m_hDialogWnd = c.m_hUnderWnd;
  c.m_hUnderWnd = nullptr;
  c.m_hScreenWnd = hwnd_;
  c.m_wPointPurpose = 0;
  return 1;
}

int CRoadSelection::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  const int kind = KindOf(n);
  if (IsCarNearRoad()) {
    // Kept until the start's road is known: the start road dialog writes both.
    (c.m_wPointPurpose == 2 ? c.m_nViaKind : c.m_nDestKind) = kind;
    c.m_nNextScreenId = 11;
    c.m_hScreenWnd = hwnd_;
  } else if (!ApplyPointRoad(kind)) {
    RSS_ReportFailedWrite("RoadSelection");
    return 0;
  }
  EnableWindow(c.m_hMainWnd, TRUE);
  PostChange(true);
  return 0;
}

// ---- 11 ----

CStartRoadSetting::CStartRoadSetting() : CRouteSetupScreen(u"StartRoadSelection.rsu", true, {1, 2}, {3}) {}

int CStartRoadSetting::Init(CAppContext* context) {
  CRouteSetupScreen::Init(context);
  return 0;
}

int CStartRoadSetting::ApplyStartRoad(int kind) {
  CAppContext& c = *m_pAppContext;
  const APP_GeoPoint car = c.m_CarMark.GetPosition();
  int written = 0;
  // The return screen decides what is written: 5 changes the start kind alone and cancels no
  // route, 20 adds the condition and the car's position, and the rest write the chosen point with
  // both kinds.
  if (c.m_nReturnScreenId == 5) {
    written = RouteSetting_SetStartKind(kind);
  } else if (c.m_nReturnScreenId == 20) {
    written = RouteSetting_SetStartKindAndCondition(c.m_nRouteCondition, car.longitude, car.latitude, kind);
    if (written) CancelRoute(&c, 0);
  } else {
    // A point being set: its road kind was kept by the road selection (or is 0).
    written = RSS_WriteChosenPoint(c, kind, c.m_wPointPurpose == 2 ? c.m_nViaKind : c.m_nDestKind);
    if (written) CancelRoute(&c, 0);
  }
  if (!written) return 0;
  // Reached only after a successful write, so a failure leaves these context fields untouched
  // here.
  c.m_nStartKind = kind;
  c.m_nNextScreenId = 16;
  c.m_hDialogWnd = c.m_hUnderWnd;
  c.m_hUnderWnd = c.m_nReturnScreenId == 5 ? c.m_hMainWnd : nullptr;
  c.m_hScreenWnd = hwnd_;
  c.m_wPointPurpose = 0;
  return 1;
}

int CStartRoadSetting::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  if (!ApplyStartRoad(KindOf(n))) {
    RSS_ReportFailedWrite("StartRoadSelection");
    return 0;
  }
  EnableWindow(c.m_hMainWnd, TRUE);
  PostChange(true);
  return 0;
}

/*
 * Searches for a route, draws it, and runs guidance or a demo drive along it. SearchRoute turns a
 * request into a shape, the shape into coloured lines on the route overlay, and those lines into
 * the matcher's route; its caller then starts guidance, or calls FailRoute when it returns 0.
 * OnMapDataWork is where numbered requests come in and lead to these methods. In a demo, a timer
 * has DemoStep walk the stored path until EndDemoDrive restores the earlier view. The route's
 * state is shared through m_Context and m_Inducement, and ClearRoute empties both, so what is
 * still needed from them must be read before it runs. m_nRerouteDialogState keeps the re-route
 * dialogs and notices to one at a time.
 */
#include "orvikmap/map_route.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>

#include "app/route_setting.h"
#include "app/user_places.h"
#include "chorvel/chorvel.h"
#include "orvikmap/map_guide_event.h"
#include "orvikmap/map_screen.h"
#include "outside/fixtar/gps_record.h"
#include "platform/log.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "routeplan/path_request.h"
#include "snaptor/matching_io.h"
#include "wfc/messages.h"
#include "wincompat/winbase.h"
#include "wincompat/winerror.h"

namespace {

constexpr const WCHAR* kTelvix = u"Telvix.dll";
constexpr UINT_PTR kDemoTimer = 301;
constexpr UINT kDemoInterval = 200;
// The steps the demo car may stand at its path's end for the guidance's arrival: a guide point's
// triggers are checked one a position (at most ten of them), and a destination that comes up just
// after the last via point has its arrival trigger a few positions after it.
constexpr int kDemoStandSteps = 10;
// The request words of the map's searches: the start given (the car or the route's start), and for
// a re-route the re-route bit as well.
constexpr uint32_t kSearchFlags = PATH_START_SPECIFY_MASK;
constexpr uint32_t kRerouteSearchFlags = PATH_START_SPECIFY_MASK | PATH_REROUTE_MASK;
// The drag, zoom-in, zoom-out and demo timers; the first three are started in map_input.cpp under
// the same numbers.
constexpr UINT_PTR kMapTimers[] = {400, 401, 402, 301};

// The whole part of the square root: 99 gives 9. The floating-point root can be off by one for
// large values, so the two loops correct it with integer arithmetic.
int64_t ISqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// Reading stops at the first character that is not a hex digit, and a text without digits gives 0.
// COLORREF keeps blue in its highest colour byte, so "FF0000" is blue, not red.
COLORREF ColourOf(const WCHAR* text) {
  // wcstoul of the text in base 16; the host's wide strings are UTF-16, so it is read here.
  unsigned long value = 0;
  const WCHAR* p = text;
  while (*p == u' ' || *p == u'\t') ++p;
  if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) p += 2;
  for (; *p; ++p) {
    int digit;
    if (*p >= u'0' && *p <= u'9')
      digit = *p - u'0';
    else if (*p >= u'a' && *p <= u'f')
      digit = *p - u'a' + 10;
    else if (*p >= u'A' && *p <= u'F')
      digit = *p - u'A' + 10;
    else
      break;
    value = (value << 4) | static_cast<unsigned long>(digit);
    // Keeps the value to 32 bits where unsigned long is 64 bits wide.
    value &= 0xFFFFFFFFul;
  }
  return static_cast<COLORREF>(value & 0xFFFFFF);
}

std::u16string RouteSettingPath() {
  WCHAR value[260] = {};
  SETTING_GetString("Setting", "RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", value, 260, nullptr);
  return value;
}

}  // namespace

MAP_RouteRequest MAP_RequestFromContext(const CAppContext& c, int demo) {
  MAP_RouteRequest r;
  r.start = c.m_ptRouteStart;
  r.destination = c.m_ptDestination;
  // The request's arrays hold MAP_MAX_VIA_POINTS entries, so a larger count in the context is cut
  // to that and the loop below cannot run past them.
  r.viaCount = c.m_wViaCount > MAP_MAX_VIA_POINTS ? MAP_MAX_VIA_POINTS : c.m_wViaCount;
  for (int i = 0; i < r.viaCount; ++i) {
    r.via[i] = c.m_aViaPoints[i];
    r.viaKinds[i] = c.m_aViaKinds[i];
  }
  r.startKind = c.m_nStartKind;
  r.destinationKind = c.m_nDestKind;
  r.demo = demo;
  return r;
}

// The points strictly between two places, about 100 units apart; both ends are left to the caller.
// From (0, 0) to (300, 400) the length is 500 and d is 5, which gives four points from (60, 80) to
// (240, 320). A stretch shorter than 200 units gives none.
std::vector<APP_GeoPoint> MAP_DemoSteps(APP_GeoPoint from, APP_GeoPoint to) {
  std::vector<APP_GeoPoint> out;
  // Widened to 64 bits before subtracting, since both the difference and its square could overflow
  // 32 bits.
  const int64_t dx = std::llabs(static_cast<int64_t>(to.longitude) - from.longitude);
  const int64_t dy = std::llabs(static_cast<int64_t>(to.latitude) - from.latitude);
  const int64_t d = ISqrt(dx * dx + dy * dy) / 100;
  if (d <= 1) return out;
  const int64_t sx = to.longitude >= from.longitude ? 1 : -1;
  const int64_t sy = to.latitude >= from.latitude ? 1 : -1;
  // The division rounds down, so the points may fall slightly short of an even spacing but do not
  // pass the end.
  const int64_t stepX = dx / d, stepY = dy / d;
  for (int64_t k = 1; k < d; ++k)
    out.push_back(APP_GeoPoint{static_cast<LONG>(from.longitude + sx * k * stepX),
                               static_cast<LONG>(from.latitude + sy * k * stepY)});
  return out;
}

// Points A, B, C, D with the toll flag set on C and D give the runs A B C and C D. Because C is in
// both, the two lines meet on the map without a gap. An empty shape gives no runs.
std::vector<MAP_RouteRun> MAP_SplitRouteByToll(const std::vector<MAP_ShapePoint>& shape) {
  std::vector<MAP_RouteRun> runs;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i == 0) {
      runs.push_back(MAP_RouteRun{shape[0].toll, {}});
    } else if (shape[i].toll != runs.back().toll) {
      // The meeting point belongs to both runs.
      runs.back().points.push_back(shape[i].point);
      runs.push_back(MAP_RouteRun{shape[i].toll, {}});
    }
    runs.back().points.push_back(shape[i].point);
  }
  return runs;
}

// ---- the map screen's route ----

void CMapScreen::StopMapTimers() {
  for (UINT_PTR timer : kMapTimers) KillTimer(hwnd_, timer);
  // With the fields at 0, OnTimer drops ticks that were queued before the timers were killed.
  m_nDragTimer = m_nZoomInTimer = m_nZoomOutTimer = m_nDemoTimer = 0;
}

void CMapScreen::RecreateRouteOverlay() {
  DeleteOverlay(&m_Context.m_pRouteOverlay);
  m_Context.m_pRouteOverlay = new (std::nothrow) CMapOverlay;
  // When memory runs out the pointer stays null, and the code that uses the overlay tests for
  // that.
  if (!m_Context.m_pRouteOverlay) return;
  // Handing the overlay to the map puts it after those already there, so the mark overlay has to
  // be moved behind it again if the marks are to stay on top.
  m_Context.m_MapEngine.SetEventClass(m_Context.m_pRouteOverlay);
  m_Context.m_pRouteOverlay->Init();
  m_Context.m_pRouteOverlay->InitIconSpot(2000, 6250, 400000);
}

// Unlike the route overlay, the new one is not given to the map here. MoveToEnd does that, so the
// marks stay off the map until a caller moves them.
void CMapScreen::RecreateMarkOverlay() {
  DeleteOverlay(&m_Context.m_pMarkOverlay);
  m_Context.m_pMarkOverlay = new (std::nothrow) CMapOverlay;
  if (!m_Context.m_pMarkOverlay) return;
  m_Context.m_pMarkOverlay->Init();
  m_Context.m_pMarkOverlay->InitIconSpot(2000, 6250, 400000);
}

// Taking the overlay out and adding it again makes it the last one drawn, above the others. This
// is also how a fresh mark overlay first reaches the map.
void CMapScreen::MoveToEnd(CMapOverlay* overlay) {
  if (!overlay) return;
  m_Context.m_MapEngine.DeleteEventClass(overlay);
  m_Context.m_MapEngine.SetEventClass(overlay);
}

void CMapScreen::MoveMarkOverlayToEnd() {
  if (m_Context.m_DisplayFlags.m_bAppDispFlag) MoveToEnd(m_Context.m_pMarkOverlay);
}

// Changes the scale and sets it back, with a refresh after each, so the map is rebuilt even though
// its view has not changed: 12500 goes to 6250 and returns to 12500.
void CMapScreen::ForceRedraw() {
  CVistrel& map = m_Context.m_MapEngine;
  const long scale = map.GetRealScale();
  map.SetRealScale(scale / 2);
  map.Refresh();
  map.SetRealScale(scale / 2 * 2);
  map.Refresh();
  Redraw();
}

void CMapScreen::StartGuidanceWithListener() {
  if (const APP_GuideFacadeCalls* guide = APP_GuideFacade()) {
    // The listener goes in before guidance starts, so that it does not miss the first events. The
    // guide receives a bare pointer and m_pGuideEvent keeps the ownership.
    if (guide->setListener) guide->setListener(m_pGuideEvent.get());
    if (guide->startGuidance) guide->startGuidance();
  }
}

bool CMapScreen::RouteExists() const {
  const APP_RouteFacadeCalls* route = APP_RouteFacade();
  return route && route->getRouteCount && route->getRouteCount() != 0;
}

// Returns 1 with the route drawn and given to the matcher, or 0 after posting the failure screen.
// It does not start guidance and does not clear up after a failure; both are the caller's part.
int CMapScreen::SearchRoute(const MAP_RouteRequest& request, bool useViaKinds) {
  const APP_RouteFacadeCalls* route = APP_RouteFacade();
  const APP_GuideFacadeCalls* guide = APP_GuideFacade();
  CVistrel& map = m_Context.m_MapEngine;
  const UINT changeScreen = WFC_Messages().changeScreen;
  const WPARAM context = reinterpret_cast<WPARAM>(&m_Context);

  // 1. The first route: the searching screen while it is computed.
  const bool reSearch = RouteExists();
  bool searchingShown = false;
  if (!reSearch) {
    m_Context.m_hScreenWnd = nullptr;
    m_Context.m_nNextScreenId = 17;
    m_Context.m_nReturnScreenId = 1;
    // Sent, not posted, so that the message is handled before the search below occupies this
    // thread.
    SendMessageW(hwnd_, changeScreen, context, 0);
    searchingShown = true;
  }
  // 2.
  m_bRerouteLater = 0;
  m_bRerouteDeferred = 0;
  // 3. A search again while guiding is a re-route: route planning then keeps to the route being
  // left, from where the guidance last had the car on it, which stopping the guidance forgets.
  const bool reroute = reSearch && !request.demo && m_Context.m_bGuidanceStarted;
  if (reroute && route && route->takeReroutePlace) route->takeReroutePlace();
  // A search again keeps m_Inducement with its via list and passed marks, and does not read the
  // request's own via points. That is why ReSearch can leave them empty.
  if (reSearch) {
    m_Context.m_bGuidanceStarted = 0;
    if (guide && guide->stopGuidance) guide->stopGuidance();
    if (m_pVoice) m_pVoice->GuideRerouteSound();
    if (request.demo) {
      // The timer has to stop before the path is emptied, or a tick would find no points and end
      // the demo drive.
      StopMapTimers();
      if (m_pDemoPath) m_pDemoPath->ClearPoint();
    }
    m_Inducement.m_bHighwayPanelHidden = 0;
    m_Inducement.m_nZoomState = 0;
  } else {
    m_Inducement.Reset();
    m_Inducement.m_ptGoal = request.destination;
    m_Inducement.m_ptStart = request.start;
    m_nHighwaySavedScale = 0;
    m_nEnlargedSavedScale = 0;
    // useViaKinds takes effect just here, on a first route: when it is false the via points are
    // stored with kind 0.
    for (int i = 0; i < request.viaCount && i < MAP_MAX_VIA_POINTS; ++i)
      m_Inducement.AddViaPoint(request.via[i].longitude, request.via[i].latitude,
                               useViaKinds ? request.viaKinds[i] : 0);
    m_Inducement.m_bDemo = request.demo;
  }
  // 4. A new route overlay drawn after the map; the trace marks stay on top of it.
  RecreateRouteOverlay();
  MoveMarkOverlayToEnd();

  // 5. The request: start, the via points not yet passed, destination.
  bool ok = route && route->addPoint && route->search;
  // Without the route calls the search counts as failed and takes the same way out as a search
  // that finds nothing.
  if (ok) {
    if (route->clearPoints) route->clearPoints();
    route->addPoint(request.start.longitude, request.start.latitude, 0);
    int number = 0;
    // The list's head carries no via point, so the walk starts at the node after it.
    for (CViaPointNode* via = m_Inducement.GetViaList() ? m_Inducement.GetViaList()->next : nullptr; via;
         via = via->next) {
      // Via points already passed are left out and the rest are numbered anew: with A passed and B
      // and C ahead, A gets -1, B gets 0 and C gets 1.
      if (via->notPassed) {
        route->addPoint(via->longitude, via->latitude, static_cast<uint16_t>(via->kind));
        via->index = number++;
      } else {
        via->shown = 0;
        via->index = -1;
      }
    }
    route->addPoint(request.destination.longitude, request.destination.latitude,
                    static_cast<uint16_t>(request.destinationKind & 0xFFFF));
    if (route->setSearchFlags) route->setSearchFlags(reroute ? kRerouteSearchFlags : kSearchFlags);
    // 6. Speeds and the departure from the last position record.
    const int highway = static_cast<int>(SETTING_GetInt("Route", "AveSpeedHighWay", 60, nullptr));
    const int general = static_cast<int>(SETTING_GetInt("Route", "AveSpeedGeneral", 30, nullptr));
    std::string date, time;
    GPS_GetText(m_Context.m_GpsRecord.data(), GPS_OFF_DATE, GPS_DATE_BYTES, &date);
    GPS_GetText(m_Context.m_GpsRecord.data(), GPS_OFF_TIME, GPS_TIME_BYTES, &time);
    int16_t when[6] = {};
    ParseDateTimeText(date.c_str(), time.c_str(), when);
    if (route->setAveSpeed) {
      route->setAveSpeed(1, static_cast<uint16_t>(highway));
      route->setAveSpeed(3, static_cast<uint16_t>(general));
    }
    if (route->setDepartureTime) route->setDepartureTime(when);
    // 7.
    ok = route->search();
  }
  if (!ok) {
    // The searching screen was opened by this call, so it is closed here before the failure screen
    // is posted.
    if (searchingShown && m_Context.m_hTransientWnd)
      SendMessageW(m_Context.m_hTransientWnd, changeScreen, context, 0);
    EnableWindow(hwnd_, FALSE);
    m_Context.m_nMapMode = 0;
    m_Context.m_hUnderWnd = nullptr;
    m_Context.m_nNextScreenId = 18;
    m_Context.m_nReturnScreenId = 1;
    m_Context.m_bReuseScreen = 1;
    // A failed demo search leads back to screen 29 instead of 1, and the demo flag goes off so
    // that later steps do not take the map for a demo drive.
    if (request.demo) {
      m_Inducement.m_bDemo = 0;
      m_Context.m_nReturnScreenId = 29;
    }
    PostMessageW(hwnd_, changeScreen, context, 0);
    return 0;
  }

  // 8. The route line, a polyline per run of equal toll flags.
  std::vector<MAP_ShapePoint> shape;
  const uint16_t count = route->buildRouteShape ? route->buildRouteShape(0) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    MAP_ShapePoint p;
    // A point that cannot be read ends the shape; the points before it are still used.
    if (route->getShapePoint && !route->getShapePoint(&p.point.longitude, &p.point.latitude, 0, i)) break;
    const int32_t section = route->getShapeSection ? route->getShapeSection(0, i) : 0;
    // Just the low byte of the link's flag decides, and a missing call counts as no toll.
    p.toll = route->getLinkDirFlag && (route->getLinkDirFlag(0, static_cast<uint16_t>(section)) & 0xFF) != 0;
    shape.push_back(p);
  }
  const std::vector<MAP_RouteRun> runs = MAP_SplitRouteByToll(shape);
  m_Context.m_bStartOnTollRoad = !runs.empty() && runs.front().toll ? 1 : 0;
  for (const MAP_RouteRun& run : runs) {
    CPathSpot* line = CPathSpot::New();
    if (!line) break;  // the route stays, drawn as far as it got
    if (!m_Context.m_pRouteOverlay || m_Context.m_pRouteOverlay->AddPathSpot(line) < 0) {
      // The overlay takes the line over when AddPathSpot succeeds. Until then it belongs to this
      // loop and has to be freed here.
      CPathSpot::Free(line);
      break;
    }
    line->SetColor(ColourOf(run.toll ? m_szTollRoadLineColor : m_szNormalRoadLineColor));
    line->SetWidth(3);
    for (const APP_GeoPoint& p : run.points) line->AddPoint(p.longitude, p.latitude);
  }
  // 9. The demo path: the shape with a point every 100 units between its points.
  if (request.demo && m_pDemoPath) {
    m_pDemoPath->ClearPoint();
    for (size_t i = 0; i < shape.size(); ++i) {
      // The in-between points come before the shape point they lead to, which keeps the path in
      // driving order; the first point has no stretch before it.
      if (i > 0)
        for (const APP_GeoPoint& p : MAP_DemoSteps(shape[i - 1].point, shape[i].point))
          m_pDemoPath->AddPoint(p.longitude, p.latitude);
      m_pDemoPath->AddPoint(shape[i].point.longitude, shape[i].point.latitude);
    }
  }
  // 10., 11.
  SetMatchingRoute();
  m_Inducement.m_bHighwayMode = m_Context.m_bStartOnTollRoad;
  if (m_Inducement.m_bHighwayMode) SetScale(50000);
  (void)map;
  // 12.
  if (searchingShown) {
    if (m_Context.m_hTransientWnd) SendMessageW(m_Context.m_hTransientWnd, changeScreen, context, 0);
  } else {
    // This must come before ShowRerouteNotice: ShowNotice gives up while m_nRerouteDialogState is
    // not 0, so the notice would not appear.
    if (m_bRerouteSearching) {
      m_bRerouteSearching = 0;
      m_nRerouteDialogState = 0;
    }
    ShowRerouteNotice();
  }
  return 1;
}

// Takes up guidance without a new search: it refills m_Inducement from the request and leaves the
// lines on the overlay as they are.
int CMapScreen::RestoreRoute(const MAP_RouteRequest& request) {
  m_bRerouteLater = 0;
  m_bRerouteDeferred = 0;
  m_Inducement.Reset();
  m_Inducement.m_ptGoal = request.destination;
  m_Inducement.m_ptStart = request.start;
  m_Inducement.m_nGoalPointKind = request.destinationKind;
  m_Inducement.m_nStartPointKind = request.startKind;
  for (int i = 0; i < request.viaCount && i < MAP_MAX_VIA_POINTS; ++i)
    if (request.via[i].longitude != 0 && request.via[i].latitude != 0)
      m_Inducement.AddViaPoint(request.via[i].longitude, request.via[i].latitude, request.viaKinds[i]);
  m_Inducement.m_bHighwayMode = m_Context.m_bStartOnTollRoad;
  if (m_Inducement.m_bHighwayMode) SetScale(50000);
  Redraw();
  // The route goes to the end first and the marks after it, which leaves the marks on top.
  MoveToEnd(m_Context.m_pRouteOverlay);
  MoveMarkOverlayToEnd();
  StartGuidanceWithListener();
  m_Inducement.m_bDemo = 0;
  m_Context.m_bGuidanceStarted = 1;
  return 1;
}

int CMapScreen::StartDemo(bool hasRoute) {
  if (!hasRoute) return 0;
  StartGuidanceWithListener();
  m_Context.m_bGuidanceStarted = 1;
  StopMapTimers();
  // One path point is used per tick, so 200 ms gives about five points a second. The timers are
  // stopped first because StopMapTimers would also kill this one. If SetTimer fails the field is 0
  // and the demo does not move.
  m_nDemoTimer = static_cast<int>(SetTimer(hwnd_, kDemoTimer, kDemoInterval, nullptr));
  m_nDemoIndex = 0;
  m_bDemoGuideEnded = 0;
  return 1;
}

bool CMapScreen::HasRouteForGuidance() const {
  const APP_GuideFacadeCalls* guide = APP_GuideFacade();
  return guide && guide->hasRoute && guide->hasRoute();
}

int CMapScreen::StartDemoDrive() {
  if (!InGuidance()) return -1;
  CVistrel& map = m_Context.m_MapEngine;
  MODULE_CallExport(kTelvix, u"SendStartRouting");
  // The view is kept for EndDemoDrive to restore. The scale is taken from m_nSavedScale, so this
  // has to happen before the demo scale overwrites that field.
  m_Context.m_nDemoBackLongitude = static_cast<int>(map.GetLongitude());
  m_Context.m_nDemoBackLatitude = static_cast<int>(map.GetLatitude());
  m_Context.m_nDemoBackAngle = static_cast<int>(map.GetAngle());
  m_Context.m_nDemoBackScale = m_Context.m_nSavedScale;
  const int scale = static_cast<int>(SETTING_GetInt("Setting", "DemoScale", 12500, nullptr));
  m_Context.m_nSavedScale = scale;
  map.SetRealScale(scale);
  const MAP_RouteRequest request = MAP_RequestFromContext(m_Context, 1);
  if (!SearchRoute(request, true)) {
    // Both ways out send "SendStopRouting", so the "SendStartRouting" above does not stay
    // unanswered.
    FailRoute();
    MODULE_CallExport(kTelvix, u"SendStopRouting");
    return 0;
  }
  m_Context.m_CarMark.SetPosition(request.start.longitude, request.start.latitude, -1);
  map.SetCenter(request.start.longitude, request.start.latitude);
  map.Refresh();
  Redraw();
  StartDemo(HasRouteForGuidance());
  MODULE_CallExport(kTelvix, u"SendStopRouting");
  return 0;
}

void CMapScreen::EndDemoDrive(bool fromMenu) {
  CVistrel& map = m_Context.m_MapEngine;
  StopMapTimers();
  // The 0 keeps the route setting file on the device; just the route in memory is cleared.
  EndRoute(0);
  m_Context.m_nReturnScreenId = 5;
  m_Context.m_nNextScreenId = 29;
  m_Context.m_nSavedScale = static_cast<int>(map.GetRealScale());
  if (const APP_RouteFacadeCalls* route = APP_RouteFacade(); route && route->setAveSpeed) {
    if (fromMenu) {
      route->setAveSpeed(2, 80);
    } else {
      route->setAveSpeed(1, 80);
      route->setAveSpeed(2, 80);
      route->setAveSpeed(3, 30);
    }
  }
  // The car mark and the map go back to the place that StartDemoDrive kept.
  m_Context.m_CarMark.SetPosition(m_Context.m_nDemoBackLongitude, m_Context.m_nDemoBackLatitude,
                                  m_Context.m_nDemoBackAngle);
  map.SetAngle(m_Context.m_nSavedAngle);
  map.SetCenter(m_Context.m_nDemoBackLongitude, m_Context.m_nDemoBackLatitude);
  map.SetRealScale(m_Context.m_nDemoBackScale);
  m_Context.m_nSavedScale = m_Context.m_nDemoBackScale;
  m_nScale = m_Context.m_nDemoBackScale;
  map.Refresh();
  PostMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
  // Pairs with the menu command, which disables the window before it ends the demo. After a drive
  // that ran to its end this changes nothing.
  EnableWindow(hwnd_, TRUE);
}

void CMapScreen::DemoStep() {
  // While the map does not follow the car the drive waits; the index stays, so it goes on from the
  // same point afterwards.
  if (!m_Context.m_bFollowCar) return;
  // Past the path's end the car stands at its last point, as a car stands at its destination, until
  // the guidance has said the arrival: the path ends at the destination, before the guidance has
  // come to its arrival trigger.
  const int count = m_pDemoPath ? m_pDemoPath->GetCount() : 0;
  // With 50 points, steps 0 to 49 move the car and steps 50 to 59 leave it at point 49. Step 60
  // ends the drive, or an earlier one if the guidance has ended by then. An empty path ends it at
  // once.
  if (count == 0 ||
      (m_nDemoIndex >= count && (m_bDemoGuideEnded || m_nDemoIndex >= count + kDemoStandSteps))) {
    EndDemoDrive(false);
    return;
  }
  const int at = std::min(m_nDemoIndex, count - 1);
  CVistrel& map = m_Context.m_MapEngine;
  const LONG lon = static_cast<LONG>(m_pDemoPath->GetLongitude(at));
  const LONG lat = static_cast<LONG>(m_pDemoPath->GetLatitude(at));
  // The matched place starts as the path point itself, so without a matcher the car is drawn there
  // with heading 0.
  int32_t matchedLon = lon, matchedLat = lat, heading = 0;
  if (m_pMatching)
    m_pMatching->Match(lon, lat, static_cast<int32_t>(map.GetAngle()), &matchedLon, &matchedLat, &heading);
  if (const APP_GuideFacadeCalls* guide = APP_GuideFacade(); guide && guide->updatePosition)
    guide->updatePosition(lon, lat, static_cast<uint16_t>(heading), 0, 0);
  if (m_bClosing || !m_pDemoPath) return;  // the guidance end may have ended the drive
  map.SetCenter(lon, lat);
  int angle;
  if (!m_Context.m_DisplayFlags.m_bNorthUp) {
    m_Context.m_CarMark.SetPosition(matchedLon, matchedLat, 0);
    angle = heading;
  } else {
    m_Context.m_CarMark.SetPosition(matchedLon, matchedLat, heading == 0 ? -1 : heading);
    angle = 0;
  }
  map.SetAngle(angle);
  // The null record keeps the positioning mode shown so far and changes just the compass angle.
  m_Compass.SetState(nullptr, angle);
  map.Refresh();
  Redraw();
  ++m_nDemoIndex;
}

bool CMapScreen::HasUnpassedVia() const {
  const CViaPointNode* head = m_Inducement.GetViaList();
  if (!head || head->count == 0) return false;
  for (const CViaPointNode* via = head->next; via; via = via->next)
    if (via->notPassed) return true;
  return false;
}

bool CMapScreen::MapOnTop() const { return m_Context.m_bMapShown && !m_Context.m_bMinimized; }

void CMapScreen::AskReroute() {
  m_bRerouteSearching = 0;
  if (!InGuidance() || m_Inducement.m_bDemo) return;
  // With the map hidden, minimised or moved away from the car the question is not asked; the flag
  // records that it is still owed.
  if (!MapOnTop() || !m_Context.m_bFollowCar) {
    m_bRerouteDeferred = 1;
    return;
  }
  // A dialog or its timer is still running, so this request is dropped. The state set below shuts
  // out a second one even before the posted message is handled.
  if (m_nRerouteDialogState.load() != 0 || m_nRerouteTimerRunning.load() != 0) return;
  m_nRerouteDialogState = 1;
  m_Context.m_pRerouteTimerRunning = &m_nRerouteTimerRunning;
  m_Context.m_pRerouteDialogState = &m_nRerouteDialogState;
  const bool automatic = m_Context.m_DisplayFlags.m_bAutoReroute != 0;
  // Four screens by two conditions: with a via point still ahead 33 for automatic and 34 for
  // asking, without one 35 and 36.
  if (HasUnpassedVia()) {
    m_Context.m_nNextScreenId = automatic ? 33 : 34;
  } else {
    m_Context.m_nNextScreenId = automatic ? 35 : 36;
    // Marks the dialog state as held for a search. SearchRoute or FailRoute sees the mark and sets
    // the state back to 0; without that no further question or notice could appear.
    if (automatic) m_bRerouteSearching = 1;
  }
  m_Inducement.m_bHighwayPanelHidden = 0;
  SetScale(m_nScale);
  m_Context.m_hUnderWnd = hwnd_;
  m_bRerouteLater = 0;
  m_bRerouteDeferred = 0;
  m_Context.m_nDialogScreenId = m_Context.m_nCurrentScreenId;
  // A finger may still be holding the map or a zoom button; its repeat is stopped before the
  // dialog comes up.
  CancelPress(true);
  PostMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
}

// Shows a notice only on a visible map, and gives way to a dialog already open. Unlike AskReroute
// it does not remember a notice it could not show.
void CMapScreen::ShowNotice(int screenId) {
  if (!(InGuidance() || m_Context.m_bFollowCar) || !MapOnTop()) return;
  if (m_nRerouteDialogState.load() != 0 || m_nRerouteTimerRunning.load() != 0) return;
  m_Context.m_nNextScreenId = screenId;
  m_Context.m_pRerouteTimerRunning = &m_nRerouteTimerRunning;
  m_Context.m_pRerouteDialogState = &m_nRerouteDialogState;
  m_Context.m_hUnderWnd = hwnd_;
  m_nRerouteDialogState = 1;
  m_Context.m_nDialogScreenId = m_Context.m_nCurrentScreenId;
  CancelPress(screenId == 37);
  PostMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
}

void CMapScreen::ShowGuideStartNotice() { ShowNotice(38); }
void CMapScreen::ShowRerouteNotice() { ShowNotice(37); }

// Empties the route everywhere it is kept: guidance, overlay, route planning, matcher,
// m_Inducement and the context. The view is left to the caller, and both EndRoute and FailRoute
// redraw it with ForceRedraw.
void CMapScreen::ClearRoute(bool stopGuidance) {
  if (stopGuidance && RouteExists()) {
    m_Context.m_bGuidanceStarted = 0;
    if (const APP_GuideFacadeCalls* guide = APP_GuideFacade(); guide && guide->stopGuidance)
      guide->stopGuidance();
    // Read before m_Inducement.Reset() below, while it still tells whether the route being cleared
    // is a demo.
    if (m_Inducement.m_bDemo) {
      StopMapTimers();
      if (m_pDemoPath) m_pDemoPath->ClearPoint();
      m_DemoInducement.FreeTracePoints();
    }
  }
  RecreateRouteOverlay();
  MoveMarkOverlayToEnd();
  if (const APP_RouteFacadeCalls* route = APP_RouteFacade(); route && route->clearPoints)
    route->clearPoints();
  if (m_pMatching) m_pMatching->clearRouteData();
  m_bRerouteLater = 0;
  m_bRerouteDeferred = 0;
  m_Inducement.Reset();
  m_Context.m_bStartOnTollRoad = 0;
  m_Inducement.StopAnimation();
  m_Context.m_ptRouteStart = APP_GeoPoint{};
  m_Context.m_nStartKind = 0;
  for (int i = 0; i < 5; ++i) {
    m_Context.m_aViaPoints[i] = APP_GeoPoint{};
    m_Context.m_aViaKinds[i] = 0;
  }
  m_Context.m_wViaCount = 0;
  m_Context.m_ptDestination = APP_GeoPoint{};
  m_Context.m_nDestKind = 0;
}

int CMapScreen::EndRoute(int deleteSetting) {
  // Kept before ClearRoute resets m_Inducement: the setting file of the real route must outlive a
  // demo drive.
  const bool demo = m_Inducement.m_bDemo != 0;
  ClearRoute(true);
  int result = 1;
  const std::u16string path = RouteSettingPath();
  if (!demo && deleteSetting == 1 && !path.empty()) {
    // A file already gone counts as deleted; only a real failure is told, and the map still leaves
    // guidance: staying in guidance with no route would leave the user stuck.
    if (!DeleteFileW(path.c_str())) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        LOG_Printf(LOG_CAT_UI, u"the route setting file %s could not be deleted (error %u)", path.c_str(),
                   static_cast<unsigned>(error));
        result = 0;
      }
    }
  }
  m_Context.m_nMapMode = 0;
  ForceRedraw();
  return result;
}

int CMapScreen::FailRoute() {
  ClearRoute(true);
  // Releases the dialog state that the search was holding; otherwise AskReroute and ShowNotice
  // would go on turning requests away.
  if (m_bRerouteSearching) {
    m_bRerouteSearching = 0;
    m_nRerouteDialogState = 0;
  }
  m_Context.m_nMapMode = 0;
  ForceRedraw();
  return 1;
}

// The matcher gets its points from the drawn lines, so the overlay has to be complete first. The
// runs are passed one after the other, and a point where two of them meet is passed twice.
// Clearing, adding and setRouteData have to stay in this order.
void CMapScreen::SetMatchingRoute() {
  if (!m_pMatching) return;
  m_pMatching->clearRouteData();
  if (COverlan* overlay = m_Context.m_pRouteOverlay) {
    for (int i = 0; i < overlay->GetPathCount(); ++i) {
      const CPathSpot* line = overlay->GetPathSpot(i);
      for (int j = 0; line && j < line->GetCount(); ++j)
        m_pMatching->addRoutePoint(static_cast<double>(line->GetLongitude(j)),
                                   static_cast<double>(line->GetLatitude(j)));
    }
  }
  m_pMatching->setRouteData();
}

void CMapScreen::ReSearch(bool useViaKinds) {
  MAP_RouteRequest request;
  // The new route starts where the car mark stands now, not at the route's first start. The via
  // points still ahead come from the list in m_Inducement.
  request.start = m_Context.m_CarMark.GetPosition();
  request.destination = m_Inducement.m_ptGoal;
  request.startKind = m_Inducement.m_nStartPointKind;
  request.destinationKind = m_Inducement.m_nGoalPointKind;
  request.demo = m_Inducement.m_bDemo;
  if (!SearchRoute(request, useViaKinds)) {
    FailRoute();
    MODULE_CallExport(kTelvix, u"SendStopRouting");
    return;
  }
  if (!request.demo) {
    StartGuidanceWithListener();
    m_Context.m_bGuidanceStarted = 1;
  } else {
    m_Context.m_MapEngine.SetCenter(request.start.longitude, request.start.latitude);
    StartDemo(HasRouteForGuidance());
    m_Context.m_bGuidanceStarted = 1;
  }
  MODULE_CallExport(kTelvix, u"SendStopRouting");
}

void CMapScreen::RerouteNow() {
  // Claims the dialog state as AskReroute would, so no question opens during the search. The mark
  // on the next line lets SearchRoute or FailRoute release it.
  m_nRerouteDialogState = 1;
  m_bRerouteSearching = 1;
  MODULE_CallExport(kTelvix, u"SendStartRouting");
  ReSearch(false);
  m_bRerouteLater = 0;
}

LRESULT CMapScreen::OnMapDataWork(WPARAM code, LPARAM subCode) {
  if (m_bClosing) return 0;
  switch (code) {
    case 0:
      if (subCode == 0) {
        m_Inducement.PauseAnimation();
        MODULE_CallExport(kTelvix, u"SendStartRouting");
        // The next via point is dropped before the search, so the new route no longer leads
        // through it.
        m_Inducement.DropNextViaPoint();
        ReSearch(true);
      } else if (subCode == 1) {
        // The question was put off: the item 3 button now re-routes when pressed while the car is
        // followed, and HitTest stops blocking the second no-touch area.
        m_bRerouteLater = 1;
      } else if (subCode == 2) {
        ReSearch(true);
      }
      return 0;
    case 1:
      if (subCode == 0) return RestoreRoute(MAP_RequestFromContext(m_Context, 0)) ? 0 : 0;
      if (subCode == 1) return StartDemoDrive();
      return 0;
    case 2:
      if (m_Context.m_nMapMode == 0) m_Context.m_nMapMode = 1;
      if (InGuidance()) {
        m_Context.m_bFollowCar = 0;
        m_Inducement.m_nZoomState = 0;
      }
      return 0;
    case 3:
      // The stored trace points go along with their marks. Code 5 renews just the overlay and
      // keeps the points, so code 4 can draw them again.
      m_Inducement.FreeTracePoints();
      RecreateMarkOverlay();
      if (m_Context.m_DisplayFlags.m_bAppDispFlag) MoveToEnd(m_Context.m_pMarkOverlay);
      return 0;
    case 4:
      if (m_Context.m_DisplayFlags.m_bAppDispFlag && m_Context.m_pMarkOverlay) {
        MoveToEnd(m_Context.m_pMarkOverlay);
        for (const APP_GeoPoint& p : m_Inducement.TracePoints()) {
          CIconSpot* icon = CIconSpot::New();
          // When no further icon can be made, the marks added so far stay.
          if (!icon) break;
          icon->SetLongitude(p.longitude);
          icon->SetLatitude(p.latitude);
          icon->SetIconIndex(16);
          m_Context.m_pMarkOverlay->AddIconSpot(icon);
        }
      }
      return 0;
    case 5:
      RecreateMarkOverlay();
      return 0;
    case 6:
      m_Inducement.Reset();
      return 0;
    case 7:
      SetMatchingRoute();
      return 0;
    case 8:
      if (m_pMatching) m_pMatching->clearRouteData();
      return 0;
    default:
      return -1;
  }
}

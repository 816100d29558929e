/*
 * Turns guidance reports into panel data, map changes and voice calls. Calls that carry display
 * data go on to CMapInducement almost as they come; nothing is drawn here. The scale changes for
 * the highway and the enlarged view each keep the old scale in the map screen, where 0 means none
 * is saved. The route events share flags: OnGuideStart sets the notice flag that OnGuideEnd
 * clears, and a demo run takes a shorter way through OnRouteOut and OnGuideEnd.
 */
#include "orvikmap/map_guide_event.h"

#include <new>

#include "app/route_setting.h"
#include "chorvel/chorvel.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/map_screen.h"
#include "platform/log.h"

// Mode 0 passes all values, mode 1 empties them, mode 2 sends minutes of -2, shown as being
// calculated, and mode 3 sends -1, shown as stars. Any other mode leaves the panel as it was but
// still updates the trace.
int32_t CMapGuideEvent::SetGuidePoint(int32_t mode, int32_t heading, int32_t distance, int32_t minutes) {
  switch (mode) {
    case 0:
      m_pInducement->SetGuidePoint(static_cast<uint16_t>(heading), distance, minutes);
      break;
    case 1:
      m_pInducement->SetGuidePoint(static_cast<uint16_t>(-1), -1, -1);
      break;
    case 2:
      m_pInducement->SetGuidePoint(static_cast<uint16_t>(heading), distance, -2);
      break;
    case 3:
      m_pInducement->SetGuidePoint(static_cast<uint16_t>(heading), distance, -1);
      break;
    default:
      break;
  }
  m_pMapScreen->UpdateTrace();
  return 0;
}

// Entering the highway at scale 10000 saves 10000 and sets 50000; the next report of another road
// mode sets 10000 again and the saved value to 0. A saved scale that is not 0 also keeps a second
// save from overwriting it.
int32_t CMapGuideEvent::SetRoadMode(int32_t roadMode, LPCWSTR roadName) {
  CMapScreen& map = *m_pMapScreen;
  if (!m_pInducement->m_bHighwayMode && roadMode == 2 && map.m_nHighwaySavedScale == 0) {
    map.m_nHighwaySavedScale = map.m_nScale;
    map.SetScale(50000);
  } else if (roadMode != 2 && map.m_nHighwaySavedScale != 0) {
    map.SetScale(map.m_nHighwaySavedScale);
    map.m_nHighwaySavedScale = 0;
  }
  // Must come last: it changes m_bHighwayMode, which the test above reads as the state before this
  // report.
  m_pInducement->SetRoadMode(roadMode, roadName);
  return 0;
}

int32_t CMapGuideEvent::HideRoadMode() {
  m_pInducement->ClearRoadName();
  return 0;
}
int32_t CMapGuideEvent::ClearSignBoard() {
  m_pInducement->ClearSignBoard();
  return 0;
}
int32_t CMapGuideEvent::SetSignBoard(int32_t mode, int32_t kind) {
  m_pInducement->SetSignBoard(mode, kind);
  return 0;
}
int32_t CMapGuideEvent::AddSignItem(int32_t code, int32_t flag, LPCWSTR text) {
  m_pInducement->AddSignItem(code, flag, text);
  return 0;
}
// Hiding the board empties its data, the same as clearing it, so it cannot be shown again without
// new data.
int32_t CMapGuideEvent::HideSignBoard() {
  m_pInducement->ClearSignBoard();
  return 0;
}
int32_t CMapGuideEvent::ClearGuidePointList() {
  m_pInducement->ClearGuidePointList();
  return 0;
}
int32_t CMapGuideEvent::AddGuidePointItem(LPCWSTR text, int32_t icon, int32_t badge, int32_t distance,
                                          int32_t attribute, int32_t longitude, int32_t latitude) {
  m_pInducement->AddGuidePointItem(text, icon, badge, distance, static_cast<uint16_t>(attribute), longitude,
                                   latitude);
  return 0;
}
int32_t CMapGuideEvent::HideGuidePointList() {
  m_pInducement->ClearGuidePointList();
  return 0;
}
int32_t CMapGuideEvent::ClearLaneList() {
  m_pInducement->ClearLaneList();
  return 0;
}
int32_t CMapGuideEvent::AddLaneItem(int32_t arrow, int32_t status, int32_t extra) {
  m_pInducement->AddLaneItem(arrow, status, extra);
  return 0;
}
int32_t CMapGuideEvent::HideLaneList() {
  m_pInducement->ClearLaneList();
  return 0;
}
int32_t CMapGuideEvent::ClearCrossName() {
  m_pInducement->ClearCrossName();
  return 0;
}
int32_t CMapGuideEvent::SetCrossName(LPCWSTR text) {
  m_pInducement->SetCrossName(text);
  return 0;
}
int32_t CMapGuideEvent::HideCrossName() {
  m_pInducement->ClearCrossName();
  return 0;
}
// Leaves the cross name, which CloseCrossView clears.
int32_t CMapGuideEvent::ClearCrossView() {
  m_pInducement->ClearLaneList();
  m_pInducement->ClearIconList();
  return 0;
}

// Acts on changes only; a repeated value falls through both branches. Opening makes the overlay if
// there is none and, outside highway mode, saves the scale; closing drops the icons and the
// overlay and puts a saved scale back.
int32_t CMapGuideEvent::SetEnlargedView(int32_t on) {
  CMapScreen& map = *m_pMapScreen;
  CMapInducement& panels = *m_pInducement;
  // Only the low byte counts, so 0x100 means off.
  const bool now = (on & 0xFF) != 0;
  if (!panels.m_bEnlargedView && now) {
    if (!map.m_pEnlargedOverlay) {
      map.m_pEnlargedOverlay = new (std::nothrow) CMapOverlay;
      // Without memory the view goes on without an overlay, and the next opening tries again.
      if (map.m_pEnlargedOverlay) {
        map.m_Context.m_MapEngine.SetEventClass(map.m_pEnlargedOverlay);
        map.m_pEnlargedOverlay->Init();
        map.m_pEnlargedOverlay->InitIconSpot(50, 6250, 12500);
      }
    }
    if (!panels.m_bHighwayMode && map.m_nEnlargedSavedScale == 0) map.m_nEnlargedSavedScale = map.m_nScale;
    if (!panels.m_bHighwayMode && !panels.m_bZoomTrigger) panels.m_bZoomTrigger = 1;
  } else if (panels.m_bEnlargedView && !now) {
    panels.ResetIconList();
    map.DeleteOverlay(&map.m_pEnlargedOverlay);
    if (map.m_nEnlargedSavedScale != 0) {
      map.m_nScale = map.m_nEnlargedSavedScale;
      map.m_nEnlargedSavedScale = 0;
      panels.m_bZoomTrigger = 0;
    }
  }
  // Set last, since both branches compare the new state with the old.
  panels.m_bEnlargedView = now ? 1 : 0;
  return 0;
}

int32_t CMapGuideEvent::SetCrossPosition(int32_t longitude, int32_t latitude, int32_t) {
  CMapInducement& panels = *m_pInducement;
  if (panels.m_bHighwayMode) return 0;
  if (longitude != panels.m_ptCross.longitude && latitude != panels.m_ptCross.latitude) {
    panels.m_ptCross.longitude = longitude;
    panels.m_ptCross.latitude = latitude;
    // Lets CMapInducement::SetGuidePoint move the zoom state once the next point is within 700 m.
    panels.m_bZoomTrigger = 1;
  }
  return 0;
}

int32_t CMapGuideEvent::SetCrossViewName(LPCWSTR text) {
  m_pInducement->SetCrossName(text);
  return 0;
}
int32_t CMapGuideEvent::AddCrossLaneItem(int32_t arrow, int32_t status, int32_t extra) {
  m_pInducement->AddLaneItem(arrow, status, extra);
  return 0;
}

// Icons are taken only while the enlarged view is open. The first record with the code wins, and a
// code without a record adds an entry with a null icon.
int32_t CMapGuideEvent::AddCrossIcon(int32_t code, int32_t longitude, int32_t latitude) {
  CMapInducement& panels = *m_pInducement;
  if (!panels.m_bEnlargedView) return 0;
  const uint16_t wanted = static_cast<uint16_t>(code);
  HICON icon = nullptr;
  for (const MAP_IconCode& record : panels.m_IconCodes)
    if (record.code == wanted) {
      icon = m_pMapScreen->m_Context.m_MapEngine.GetLogoIcon(record.logoKind);
      break;
    }
  panels.AddIcon(longitude, latitude, icon);
  return 0;
}

// The icons stay until SetEnlargedView switches the view off or ClearCrossView empties them.
int32_t CMapGuideEvent::CloseCrossView() {
  m_pInducement->ClearCrossName();
  m_pInducement->ClearLaneList();
  return 0;
}

int32_t CMapGuideEvent::OnRouteOut() {
  if (m_pInducement->m_bDemo) return 0;
  if (m_pVoice) m_pVoice->GuideRouteOutSound();
  m_pMapScreen->AskReroute();
  return 0;
}

// Acts only while guidance runs and a reroute is still put off; both flags are cleared, so a
// second return says nothing.
int32_t CMapGuideEvent::OnRouteReturn() {
  const APP_GuideFacadeCalls* guide = APP_GuideFacade();
  if (!guide || !guide->isGuiding || !guide->isGuiding()) return 0;
  CMapScreen& map = *m_pMapScreen;
  if (!map.m_bRerouteLater && !map.m_bRerouteDeferred) return 0;
  map.m_bRerouteLater = 0;
  map.m_bRerouteDeferred = 0;
  if (m_pVoice) m_pVoice->GuideRouteReturnSound();
  return 0;
}

// The flag lets the notice and its sound come once, until OnGuideEnd or a Reset of the panels
// clears it.
int32_t CMapGuideEvent::OnGuideStart() {
  if (m_pInducement->m_bStartNoticeGiven) return 0;
  m_pMapScreen->ShowGuideStartNotice();
  if (m_pVoice) m_pVoice->GuideStartSound();
  m_pInducement->m_bStartNoticeGiven = 1;
  return 0;
}

// A demo only leaves a flag for the map screen; a real route is ended here.
int32_t CMapGuideEvent::OnGuideEnd() {
  if (m_pVoice) m_pVoice->GuideDirect(20, 0);
  m_pInducement->m_bStartNoticeGiven = 0;
  if (m_pInducement->m_bDemo)
    m_pMapScreen->m_bDemoGuideEnded = 1;
  else
    m_pMapScreen->EndRoute(1);
  return 0;
}

int32_t CMapGuideEvent::OnVoice(uint32_t event, int32_t distance, uint32_t direction) {
  if (!m_pVoice) return 0;
  const int answer = m_pVoice->GuideSound(static_cast<LONG>(event), static_cast<LONG>(distance),
                                          static_cast<LONG>(direction));
  // Each request with what became of it, so that a drive's log tells a lost announcement from one
  // that has no voice; with where the car was and the next guide point the panel showed, since the
  // request names only its trigger's distance, not how far the car was when it came.
  const APP_GeoPoint car = m_pMapScreen->GetContext().m_CarMark.GetPosition();
  // The list's head holds no point, so the first one is its next; without one the log shows 0 0
  // and -1 m.
  const CGuidePointNode* next =
      m_pInducement->GetGuidePoints() ? m_pInducement->GetGuidePoints()->next : nullptr;
  LOG_Printf(LOG_CAT_MAP,
             u"voice request %u at %d m, direction %u, car %ld %ld, next guide point %ld %ld %d m: %s",
             static_cast<unsigned>(event), static_cast<int>(distance), static_cast<unsigned>(direction),
             static_cast<long>(car.longitude), static_cast<long>(car.latitude),
             static_cast<long>(next ? next->longitude : 0), static_cast<long>(next ? next->latitude : 0),
             static_cast<int>(next ? next->distance : -1),
             answer == CHORVEL_STARTED ? u"said"
             : answer == CHORVEL_BUSY  ? u"busy, not said"
                                       : u"no voice");
  return 0;
}

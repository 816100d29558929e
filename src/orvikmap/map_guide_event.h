// The map's guidance listener: what the guidance display controller reports becomes the panels'
// data, the voice engine's announcements and the map's own reactions (highway and enlarged-view
// scales, cross positions and icons, the reroute question, the start notice, the route end). Every
// operation answers 0; the reserved slots are the interface's own.
#pragma once

#include "navcontrol/nc_guide_event.h"

// Pointers are all this header needs, so the classes are only declared and their headers stay out
// of it.
class CChorvel;
class CGpsMapEvent;
class CMapInducement;
class CMapScreen;

// Holds four borrowed pointers and no state of its own: flags and saved scales live in the panels
// and the map screen. Nothing is deleted here, so the objects must outlive the listener.
class CMapGuideEvent : public CGuideEvent {
 public:
  // inducement and screen must not be null, as the methods use them without a test; voice may be
  // null, and the events then run without sound.
  CMapGuideEvent(CMapInducement* inducement, CMapScreen* screen, CChorvel* voice, CGpsMapEvent* gpsEvent)
      : m_pInducement(inducement), m_pMapScreen(screen), m_pVoice(voice), m_pGpsEvent(gpsEvent) {}

  // The empty bodies take a report without touching the panels, so such a call before or after the
  // data makes no difference.
  int32_t BeginSignUpdate() override { return 0; }
  int32_t ClearPointList() override { return 0; }
  int32_t AddPointItem(int32_t, int32_t) override { return 0; }
  int32_t ShowPointList() override { return 0; }
  int32_t HidePointList() override { return 0; }
  int32_t ClearGuidePoint() override { return 0; }
  int32_t SetGuidePoint(int32_t mode, int32_t direction, int32_t distance, int32_t minutes) override;
  // Showing needs no step of its own: the panels draw whatever data they hold when a frame is
  // drawn.
  int32_t ShowGuidePoint() override { return 0; }
  int32_t HideGuidePoint() override { return 0; }
  int32_t ClearRoadMode() override { return 0; }
  // Passes the name on even when the mode stays the same, so a new road name alone is reason
  // enough to call it.
  int32_t SetRoadMode(int32_t mode, LPCWSTR roadName) override;
  int32_t ShowRoadMode() override { return 0; }
  int32_t HideRoadMode() override;
  int32_t ClearSignBoard() override;
  int32_t SetSignBoard(int32_t kind, int32_t value) override;
  int32_t AddSignItem(int32_t position, int32_t type, LPCWSTR text) override;
  int32_t ShowSignBoard() override { return 0; }
  int32_t HideSignBoard() override;
  int32_t ClearGuidePointList() override;
  int32_t AddGuidePointItem(LPCWSTR name, int32_t facilityClass, int32_t kind, int32_t distance, int32_t services,
                            int32_t longitude, int32_t latitude) override;
  int32_t ShowGuidePointList() override { return 0; }
  int32_t HideGuidePointList() override;
  int32_t ClearLaneList() override;
  int32_t AddLaneItem(int32_t arrow, int32_t status, int32_t addition) override;
  int32_t ShowLaneList() override { return 0; }
  int32_t HideLaneList() override;
  int32_t ClearCrossName() override;
  int32_t SetCrossName(LPCWSTR text) override;
  int32_t ShowCrossName() override { return 0; }
  int32_t HideCrossName() override;
  int32_t ClearCrossView() override;
  // Has to be switched on before AddCrossIcon, which drops icons while the view is off.
  int32_t SetEnlargedView(int32_t on) override;
  int32_t SetCrossPosition(int32_t longitude, int32_t latitude, int32_t value) override;
  int32_t SetCrossAngle(int32_t) override { return 0; }
  int32_t SetCrossViewName(LPCWSTR text) override;
  int32_t AddCrossLaneItem(int32_t arrow, int32_t status, int32_t addition) override;
  int32_t SetCrossSignBoard(int32_t, int32_t) override { return 0; }
  int32_t AddCrossSignItem(int32_t, int32_t, LPCWSTR) override { return 0; }
  int32_t AddCrossIcon(int32_t code, int32_t longitude, int32_t latitude) override;
  int32_t ShowCrossView() override { return 0; }
  // Clears the name and the lanes but does not leave the enlarged view; that takes
  // SetEnlargedView(0).
  int32_t CloseCrossView() override;
  int32_t ClearRouteInfo() override { return 0; }
  int32_t SetRouteInfo(int32_t, int32_t, int32_t) override { return 0; }
  int32_t ShowRouteInfo() override { return 0; }
  int32_t HideRouteInfo() override { return 0; }
  int32_t BeginRouteState() override { return 0; }
  int32_t SetOnRoute(int32_t) override { return 0; }
  int32_t OnRouteEventA() override { return 0; }
  int32_t OnRouteOut() override;
  int32_t OnRouteEventB() override { return 0; }
  int32_t OnRouteReturn() override;
  int32_t OnGuideStateChange() override { return 0; }
  int32_t OnGuideStart() override;
  // Also rearms OnGuideStart, so the next route gives its notice again.
  int32_t OnGuideEnd() override;
  int32_t OnVoice(uint32_t event, int32_t distance, uint32_t direction) override;

 private:
  CMapInducement* m_pInducement;
  CMapScreen* m_pMapScreen;
  CChorvel* m_pVoice;
  CGpsMapEvent* m_pGpsEvent;
};

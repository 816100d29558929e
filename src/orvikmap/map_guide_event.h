// The map's guidance listener: what the guidance display controller reports becomes the panels'
// data, the voice engine's announcements and the map's own reactions (highway and enlarged-view
// scales, cross positions and icons, the reroute question, the start notice, the route end).
#pragma once

#include "navcontrol/nc_guide_event.h"

class CChorvel;
class CGpsMapEvent;
class CMapInducement;
class CMapScreen;

class CMapGuideEvent : public CGuideEvent {
 public:
  CMapGuideEvent(CMapInducement* inducement, CMapScreen* screen, CChorvel* voice, CGpsMapEvent* gpsEvent)
      : m_pInducement(inducement), m_pMapScreen(screen), m_pVoice(voice), m_pGpsEvent(gpsEvent) {}

  void BeginBoard() override {}
  void ClearSignals() override {}
  void AddSignal(int32_t, int32_t) override {}
  void ShowSignals() override {}
  void HideSignals() override {}
  void BeginGuidePoint() override {}
  void SetGuidePoint(int32_t mode, int32_t heading, int32_t distance, int32_t minutes) override;
  void EndGuidePoint() override {}
  void BeginRoad() override {}
  void SetRoadMode(int32_t roadMode, LPCWSTR roadName) override;
  void EndRoad() override {}
  void ClearBoard() override;
  void SetBoardKind(int32_t mode, int32_t kind) override;
  void AddBoardEntry(int32_t code, int32_t flag, LPCWSTR text) override;
  void ShowBoard() override {}
  void HideBoard() override;
  void ClearPointList() override;
  void AddPointListEntry(LPCWSTR text, int32_t icon, int32_t badge, int32_t distance, int32_t attribute,
                         int32_t longitude, int32_t latitude) override;
  void ShowPointList() override {}
  void HidePointList() override;
  void ClearLanes() override;
  void AddLane(int32_t arrow, int32_t status, int32_t extra) override;
  void ShowLanes() override {}
  void HideLanes() override;
  void ClearCrossName() override;
  void SetCrossName(LPCWSTR text) override;
  void ShowCrossName() override {}
  void HideCrossName() override;
  void ClearEnlargedView() override;
  void SetEnlargedView(int32_t on) override;
  void SetViewGeometry(int32_t longitude, int32_t latitude, int32_t value) override;
  void SetViewAngle(int32_t) override {}
  void SetViewName(LPCWSTR text) override;
  void AddViewLane(int32_t arrow, int32_t status, int32_t extra) override;
  void SetViewBoardKind(int32_t, int32_t) override {}
  void AddViewBoardEntry(int32_t, int32_t, LPCWSTR) override {}
  void AddViewMark(int32_t code, int32_t longitude, int32_t latitude) override;
  void ShowEnlargedView() override {}
  void ResetEnlargedView() override;
  void ClearToll() override {}
  void SetToll(int32_t, int32_t, int32_t) override {}
  void ShowToll() override {}
  void HideToll() override {}
  void BeginRouteState() override {}
  void SetRouteState(int32_t) override {}
  void OnFlyingReroute() override {}
  void OnRouteOut() override;
  void OnRerouteStop() override {}
  void OnRouteReturn() override;
  void NotifyGuideState() override {}
  void OnGuideStart() override;
  void OnGuideEnd() override;
  void OnVoice(uint32_t event, int32_t distance, uint32_t direction) override;

  // The road name is no longer shown (the controller's hide of the road mode).
  void HideRoadMode();

 private:
  CMapInducement* m_pInducement;
  CMapScreen* m_pMapScreen;
  CChorvel* m_pVoice;
  CGpsMapEvent* m_pGpsEvent;
};

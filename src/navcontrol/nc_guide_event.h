// The guidance listener: what the guidance display controller tells the map screen. The map screen
// implements it; the controller alone calls it. Texts are zero-terminated wide strings that belong to
// the caller for the length of the call; nothing a listener answers is used.
#pragma once

#include <cstdint>

#include "wincompat/wintypes.h"

class CGuideEvent {
 public:
  virtual ~CGuideEvent() = default;

  virtual void BeginBoard() = 0;
  virtual void ClearSignals() = 0;
  virtual void AddSignal(int32_t longitude, int32_t latitude) = 0;
  virtual void ShowSignals() = 0;
  virtual void HideSignals() = 0;
  virtual void BeginGuidePoint() = 0;
  // mode 0; heading in degrees, distance in metres, time in minutes.
  virtual void SetGuidePoint(int32_t mode, int32_t heading, int32_t distance, int32_t minutes) = 0;
  virtual void EndGuidePoint() = 0;
  virtual void BeginRoad() = 0;
  // roadMode 0, 1 or 2.
  virtual void SetRoadMode(int32_t roadMode, LPCWSTR roadName) = 0;
  virtual void EndRoad() = 0;
  virtual void ClearBoard() = 0;
  // mode 1 or 2, kind 1-11.
  virtual void SetBoardKind(int32_t mode, int32_t kind) = 0;
  // code 0, 1 or 2, flag 1 or 2.
  virtual void AddBoardEntry(int32_t code, int32_t flag, LPCWSTR text) = 0;
  virtual void ShowBoard() = 0;
  virtual void HideBoard() = 0;
  virtual void ClearPointList() = 0;
  virtual void AddPointListEntry(LPCWSTR text, int32_t icon, int32_t badge, int32_t distance, int32_t attribute,
                                 int32_t longitude, int32_t latitude) = 0;
  virtual void ShowPointList() = 0;
  virtual void HidePointList() = 0;
  virtual void ClearLanes() = 0;
  // arrow 0-28, status 1-4, extra 0-2.
  virtual void AddLane(int32_t arrow, int32_t status, int32_t extra) = 0;
  virtual void ShowLanes() = 0;
  virtual void HideLanes() = 0;
  virtual void ClearCrossName() = 0;
  virtual void SetCrossName(LPCWSTR text) = 0;
  virtual void ShowCrossName() = 0;
  virtual void HideCrossName() = 0;
  virtual void ClearEnlargedView() = 0;
  virtual void SetEnlargedView(int32_t on) = 0;
  virtual void SetViewGeometry(int32_t a, int32_t b, int32_t distance) = 0;
  virtual void SetViewAngle(int32_t degrees) = 0;
  virtual void SetViewName(LPCWSTR text) = 0;
  virtual void AddViewLane(int32_t arrow, int32_t status, int32_t extra) = 0;
  virtual void SetViewBoardKind(int32_t mode, int32_t kind) = 0;
  virtual void AddViewBoardEntry(int32_t code, int32_t flag, LPCWSTR text) = 0;
  virtual void AddViewMark(int32_t kind, int32_t longitude, int32_t latitude) = 0;
  virtual void ShowEnlargedView() = 0;
  virtual void ResetEnlargedView() = 0;
  virtual void ClearToll() = 0;
  virtual void SetToll(int32_t fee, int32_t flag, int32_t routeToll) = 0;
  virtual void ShowToll() = 0;
  virtual void HideToll() = 0;
  virtual void BeginRouteState() = 0;
  // 0 or 1.
  virtual void SetRouteState(int32_t state) = 0;
  virtual void OnFlyingReroute() = 0;
  virtual void OnRouteOut() = 0;
  virtual void OnRerouteStop() = 0;
  virtual void OnRouteReturn() = 0;
  virtual void NotifyGuideState() = 0;
  virtual void OnGuideStart() = 0;
  virtual void OnGuideEnd() = 0;
  virtual void OnVoice(uint32_t p1, int32_t p2, uint32_t p3) = 0;
};

// The guidance listener: what the guidance display controller tells the map screen. The map screen
// implements it; the controller alone calls it. It is a numbered interface of 92 slots in the order
// below (the slot number stands beside each operation); the slots without a name are reserved and do
// nothing. For each display the controller clears it, sets or adds its data and shows it, or calls
// the hide operation of its group when there is nothing to show. Texts are zero-terminated wide
// strings that belong to the caller for the length of the call; positions are longitude and latitude
// in 1/256 arc-second. Every operation answers a 32-bit value, which the controller does not use.
#pragma once

#include <cstdint>

#include "wincompat/wintypes.h"

class CGuideEvent {
 public:
  virtual ~CGuideEvent() = default;

  // Slots 0-13: reserved.
  virtual int32_t Reserved0() { return 0; }
  virtual int32_t Reserved1() { return 0; }
  virtual int32_t Reserved2() { return 0; }
  virtual int32_t Reserved3() { return 0; }
  virtual int32_t Reserved4() { return 0; }
  virtual int32_t Reserved5() { return 0; }
  virtual int32_t Reserved6() { return 0; }
  virtual int32_t Reserved7() { return 0; }
  virtual int32_t Reserved8() { return 0; }
  virtual int32_t Reserved9() { return 0; }
  virtual int32_t Reserved10() { return 0; }
  virtual int32_t Reserved11() { return 0; }
  virtual int32_t Reserved12() { return 0; }
  virtual int32_t Reserved13() { return 0; }
  virtual int32_t BeginSignUpdate() = 0;  // 14: start of every direction-sign update
  // Slots 15-37: reserved.
  virtual int32_t Reserved15() { return 0; }
  virtual int32_t Reserved16() { return 0; }
  virtual int32_t Reserved17() { return 0; }
  virtual int32_t Reserved18() { return 0; }
  virtual int32_t Reserved19() { return 0; }
  virtual int32_t Reserved20() { return 0; }
  virtual int32_t Reserved21() { return 0; }
  virtual int32_t Reserved22() { return 0; }
  virtual int32_t Reserved23() { return 0; }
  virtual int32_t Reserved24() { return 0; }
  virtual int32_t Reserved25() { return 0; }
  virtual int32_t Reserved26() { return 0; }
  virtual int32_t Reserved27() { return 0; }
  virtual int32_t Reserved28() { return 0; }
  virtual int32_t Reserved29() { return 0; }
  virtual int32_t Reserved30() { return 0; }
  virtual int32_t Reserved31() { return 0; }
  virtual int32_t Reserved32() { return 0; }
  virtual int32_t Reserved33() { return 0; }
  virtual int32_t Reserved34() { return 0; }
  virtual int32_t Reserved35() { return 0; }
  virtual int32_t Reserved36() { return 0; }
  virtual int32_t Reserved37() { return 0; }
  // 38-41: the point list (signals ahead): at most five entries of two values.
  virtual int32_t ClearPointList() = 0;
  virtual int32_t AddPointItem(int32_t longitude, int32_t latitude) = 0;
  virtual int32_t ShowPointList() = 0;
  virtual int32_t HidePointList() = 0;
  // 42-45: the guide point: mode 0, direction in degrees, distance in metres, time in minutes.
  virtual int32_t ClearGuidePoint() = 0;
  virtual int32_t SetGuidePoint(int32_t mode, int32_t direction, int32_t distance, int32_t minutes) = 0;
  virtual int32_t ShowGuidePoint() = 0;
  virtual int32_t HideGuidePoint() = 0;
  // 46-49: the road mode (0, 1 or 2: highway) and the road name.
  virtual int32_t ClearRoadMode() = 0;
  virtual int32_t SetRoadMode(int32_t mode, LPCWSTR roadName) = 0;
  virtual int32_t ShowRoadMode() = 0;
  virtual int32_t HideRoadMode() = 0;
  // 50-54: the direction sign board: kind 1 several items, 2 one item; items (position, type, text).
  virtual int32_t ClearSignBoard() = 0;
  virtual int32_t SetSignBoard(int32_t kind, int32_t value) = 0;
  virtual int32_t AddSignItem(int32_t position, int32_t type, LPCWSTR text) = 0;
  virtual int32_t ShowSignBoard() = 0;
  virtual int32_t HideSignBoard() = 0;
  // 55-58: the guide point list: name, facility class, point kind, distance in metres, services,
  // position.
  virtual int32_t ClearGuidePointList() = 0;
  virtual int32_t AddGuidePointItem(LPCWSTR name, int32_t facilityClass, int32_t kind, int32_t distance,
                                    int32_t services, int32_t longitude, int32_t latitude) = 0;
  virtual int32_t ShowGuidePointList() = 0;
  virtual int32_t HideGuidePointList() = 0;
  // 59-62: the lanes: arrow 0-28, status 1-4, addition 0-2.
  virtual int32_t ClearLaneList() = 0;
  virtual int32_t AddLaneItem(int32_t arrow, int32_t status, int32_t addition) = 0;
  virtual int32_t ShowLaneList() = 0;
  virtual int32_t HideLaneList() = 0;
  // 63-66: the intersection name.
  virtual int32_t ClearCrossName() = 0;
  virtual int32_t SetCrossName(LPCWSTR text) = 0;
  virtual int32_t ShowCrossName() = 0;
  virtual int32_t HideCrossName() = 0;
  // 67-77: the enlarged intersection view.
  virtual int32_t ClearCrossView() = 0;
  virtual int32_t SetEnlargedView(int32_t on) = 0;  // byte: 1 on, 0 off
  virtual int32_t SetCrossPosition(int32_t longitude, int32_t latitude, int32_t value) = 0;
  virtual int32_t SetCrossAngle(int32_t degrees) = 0;
  virtual int32_t SetCrossViewName(LPCWSTR text) = 0;
  virtual int32_t AddCrossLaneItem(int32_t arrow, int32_t status, int32_t addition) = 0;
  virtual int32_t SetCrossSignBoard(int32_t kind, int32_t value) = 0;
  virtual int32_t AddCrossSignItem(int32_t position, int32_t type, LPCWSTR text) = 0;
  virtual int32_t AddCrossIcon(int32_t code, int32_t longitude, int32_t latitude) = 0;  // code: 16 bits
  virtual int32_t ShowCrossView() = 0;
  virtual int32_t CloseCrossView() = 0;
  // 78-81: the route information (toll): value, flag 0 or 1, the route facade's value.
  virtual int32_t ClearRouteInfo() = 0;
  virtual int32_t SetRouteInfo(int32_t fee, int32_t flag, int32_t routeToll) = 0;
  virtual int32_t ShowRouteInfo() = 0;
  virtual int32_t HideRouteInfo() = 0;
  // 82-87: the route state: on the route (1) or not, guidance events 3, 4 (left the route) and 5,
  // and the end of every route-state notice.
  virtual int32_t BeginRouteState() = 0;
  virtual int32_t SetOnRoute(int32_t onRoute) = 0;
  virtual int32_t OnRouteEventA() = 0;
  virtual int32_t OnRouteOut() = 0;
  virtual int32_t OnRouteEventB() = 0;
  virtual int32_t OnRouteReturn() = 0;
  // 88-90: the guiding flag set (89) or cleared (90); 88 before 89 and after 90.
  virtual int32_t OnGuideStateChange() = 0;
  virtual int32_t OnGuideStart() = 0;
  virtual int32_t OnGuideEnd() = 0;
  // 91: a voice announcement: voice event (below 256), distance, direction.
  virtual int32_t OnVoice(uint32_t event, int32_t distance, uint32_t direction) = 0;
};

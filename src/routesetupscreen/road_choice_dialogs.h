// The road choice dialogs: on which of two roads near it the chosen point lies (screen 10), and on
// which the start, the car, lies (screen 11). The first button gives road kind 2, the second kind 1;
// the kinds go into the route setting file with the point and the start, and the route confirmation
// follows.
#pragma once

#include "routesetupscreen/route_setup_screen.h"

// 10: the point's road.
class CRoadSelection : public CRouteSetupScreen {
 public:
  CRoadSelection();

  // 0.
  int Init(CAppContext* context) override;
  bool IsCarNearRoad() const;
  // 1 when the file took the point with its road kind, 0 when it could not be written.
  int ApplyPointRoad(int kind);

 protected:
  int OnButton(int n) override;
};

// 11: the start's road.
class CStartRoadSetting : public CRouteSetupScreen {
 public:
  CStartRoadSetting();

  // 0.
  int Init(CAppContext* context) override;
  // 1 when the file took the start kind, 0 when it could not be written.
  int ApplyStartRoad(int kind);

 protected:
  int OnButton(int n) override;
};

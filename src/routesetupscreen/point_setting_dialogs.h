// The destination and via point dialogs over the point confirmation or the map's decision menu: a new
// route to the chosen point (screen 7, no route setting file yet), or the point added as a via point
// or made the new destination of the route there (screen 8). Both ask the road choice dialogs when a
// road near the point or the car leaves the road open, and otherwise write the route setting file at
// once and go on to the route confirmation.
#pragma once

#include "routesetupscreen/route_setup_screen.h"
#include "wfc/controls.h"

// 7: a new route.
class CDestinationSetting : public CRouteSetupScreen {
 public:
  CDestinationSetting();

  // 1.
  int Init(CAppContext* context) override;
  LRESULT OnDestinationPaint(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

 protected:
  int OnButton(int n) override;

 private:
  // The restored flags the last notice was asked for (a paint before the notice came asks nothing).
  int askedFor_ = 0;
};

// 8: a via point or a new destination of the route set.
class CPassedGroundSetting : public CRouteSetupScreen {
 public:
  CPassedGroundSetting();
  ~CPassedGroundSetting() override;

  // 0; -1 when a radio button cannot be made.
  int Init(CAppContext* context) override;
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnPassedDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  CButton& ViaRadio() { return m_ViaRadio; }
  CButton& DestinationRadio() { return m_DestRadio; }

 protected:
  int OnButton(int n) override;

 private:
  CButton m_ViaRadio, m_DestRadio;
  HBRUSH m_hDialogBrush = nullptr;
  int m_nCheckedRadio = 0;
  int viaId_ = -1, destId_ = -1;  // the radio buttons' control ids, once made
};

// The via point radio button's control id.
constexpr int RSS_VIA_RADIO_ID = 2056;

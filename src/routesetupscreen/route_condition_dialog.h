// The route condition dialog (screen 20) over the route confirmation: four radio buttons for the
// conditions 0 standard, 1 shortest distance, 2 main roads, 3 avoid toll roads, a reset to condition
// 0, OK and cancel. OK keeps the condition as the user's setting, writes it with the start into the
// route setting file and has the route searched again, after the start road dialog when a road is
// near the car.
#pragma once

#include "routesetupscreen/route_setup_screen.h"
#include "wfc/controls.h"

class CInducementSetting : public CRouteSetupScreen {
 public:
  CInducementSetting();
  ~CInducementSetting() override;

  // 0; -1 when a radio button cannot be made.
  int Init(CAppContext* context) override;
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnConditionDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  // The radio button of a condition (0-3).
  CButton& Radio(int condition) { return m_Radios[condition]; }

 protected:
  // OK and reset: 0; -1 with nothing changed when no condition is checked or the Maintain file
  // cannot be written.
  int OnButton(int n) override;

 private:
  CButton m_Radios[4];
  HBRUSH m_hDialogBrush = nullptr;
  int m_nCheckedRadio = 0;
  int firstId_ = -1;  // item 6's control id, once the radio buttons are made
};

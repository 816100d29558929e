// The decision menu (screen 39): opened over the map when the user decides the map centre as a
// point; it offers the point as the destination, as a registered point or as the new current
// position.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "wfc/bitmap_controls.h"
#include "wfc/wnd.h"

class CScreenData;

class CDecisionMenu : public CWnd {
 public:
  CDecisionMenu();
  ~CDecisionMenu() override;

  // 1.
  int Init(CAppContext* context);
  // 0, or -1 for an id of no button.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnButtonSwallowed(WPARAM wParam, LPARAM lParam);
  LRESULT OnUnexpectedLButtonUp(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  // Layout item 0..2 -> its button, null when it was not created.
  CBmpBtn* GetButton(int item);

 private:
  CBmpBtn buttons_[5];
  int pressed_ = 0;
  CAppContext* context_ = nullptr;
  std::unique_ptr<CScreenData> layout_;  // "DecisionMenu.rsu"
};

// The route notices (screens 9, 15, 18, 19) and the searching animation (17): a background, one or
// two buttons and a message text each; their buttons lead on by fixed rules.
#pragma once

#include <string>

#include "routesetupscreen/route_setup_screen.h"
#include "wfc/animate_ctrl.h"

// 19: the route is deleted (yes) or kept (no).
class CRouteSettingDelete : public CRouteSetupScreen {
 public:
  CRouteSettingDelete();

 protected:
  int OnButton(int n) override;
};

// 18: no route could be found; OK leads to the map (or to the application settings that loaded the
// demo route), after the file-restored notice when the Maintain file was restored.
// When the map data set was found damaged, the message says so, naming the file, in place of "no
// route".
class CRouteSearchError : public CRouteSetupScreen {
 public:
  CRouteSearchError();
  int Init(CAppContext* context) override;
  const std::u16string& Damage() const { return damage_; }

 protected:
  int OnButton(int n) override;
  const WCHAR* ItemText(int item) const override { return item == 2 && !damage_.empty() ? damage_.c_str() : nullptr; }

 private:
  std::u16string damage_;  // the notice of the map data's damage; empty when none was told
};

// 15: the registered points file is full.
class CRegistPointLimitOver : public CRouteSetupScreen {
 public:
  CRegistPointLimitOver();

 protected:
  int OnButton(int n) override;
};

// 9: five via points are set already.
class CPassGroundLimitOver : public CRouteSetupScreen {
 public:
  CPassGroundLimitOver();

 protected:
  int OnButton(int n) override;
};

// 17: the animation over a screen that waits for a route search; the screen that asked for it ends
// it by sending this window WM_OR_CHANGESCREEN.
class CSearching : public CRouteSetupScreen {
 public:
  CSearching();

  // 1, or -1 when the animation cannot be made or its frames do not load.
  int Init(CAppContext* context) override;
  LRESULT OnChangeScreen(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivateScreen(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  LRESULT OnSearchingPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnSearchingDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  CAnimateCtrl& Animation() { return m_Animation; }

 protected:
  int OnButton(int) override { return -1; }

 private:
  CAnimateCtrl m_Animation;
  bool closed_ = false;
};

// The first of the searching animation's eight frames in the image resource file.
constexpr int RSS_SEARCHING_FIRST_FRAME = 2400;

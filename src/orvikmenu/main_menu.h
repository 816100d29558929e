// The main menu (screen 5): the full-screen hub the map's menu button opens. Its buttons ask for the
// search screens, the registered points and the history, the display settings, the route from the
// car position and the map. The route button is there only when a route or a route setting exists,
// the map-code search only when the map-code library loads. A route setting file restored from its
// backup is told first, over the menu.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "wfc/bitmap_controls.h"
#include "wfc/res_image.h"
#include "wfc/wnd.h"

class CScreenData;
class CScreenManager;

class CMainMenu : public CWnd {
 public:
  CMainMenu();
  ~CMainMenu() override;

  // Creates the buttons and may ask for the file-restored notice; 1.
  int Init(CAppContext* context);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  // 0, or -1 for an id of no button.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  // Layout item 1..12 -> its button, null when it was not created.
  CBmpBtn* GetButton(int item);

 private:
  CResImage background_;
  CBmpBtn buttons_[12];
  HWND mainWnd_ = nullptr;
  CAppContext* context_ = nullptr;
  std::unique_ptr<CScreenData> layout_;  // "MainMenu.rsu"
};

// The main menu (5), the screens it leads to that exist in this program (the search screens), the
// reroute dialog (33-38) and the decision menu (39) in the manager's table.
void MENU_RegisterScreens(CScreenManager* manager);

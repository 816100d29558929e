/*
 * Builds the full-screen menu from a layout file and turns each press into a request for another
 * screen. A request travels through the shared CAppContext: the handler writes the next screen,
 * the return screen and the window concerned, then posts changeScreen to the main window with the
 * context as wParam. Init must run on a created window before any command counts, since OnCommand
 * refuses while there is no context. The registration at the end gives the screen manager a
 * creator and an initialiser for each screen.
 */
#include "orvikmenu/main_menu.h"

#include "orvikmenu/decision_menu.h"
#include "orvikmenu/reroute_dialog.h"

#include <new>

#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "app/screen_data.h"
#include "app/screen_manager.h"
#include "platform/log.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "searchscreen/search_screens.h"
#include "wfc/messages.h"

namespace {

// Buttons that only name the next screen.
const struct {
  // Layout item 1..12, the number GetButton takes; OnCommand looks a pressed button up here first.
  int item;
  int screen;
} kScreenButtons[] = {{1, 21}, {2, 27}, {3, 25}, {4, 22}, {5, 24}, {6, 23}, {7, 26}, {10, 28}, {12, 50}};

constexpr int kMapItem = 8, kRouteItem = 9, kBackItem = 11, kMapCodeItem = 12;
// A road closer than this (metres) to the car lets the user choose the start road.
constexpr LONG kNearRoadMetres = 101;

}  // namespace

// If the allocation fails, layout_ stays null: Init then creates no buttons and OnCommand returns
// -1.
CMainMenu::CMainMenu() {
  layout_.reset(new (std::nothrow) CScreenData);
  if (layout_) layout_->LoadFile(u"MainMenu.rsu", -1);
}

// The window goes while this class's members and message map are still in force; in the base
// destructor a virtual call would no longer reach GetMessageMap here.
CMainMenu::~CMainMenu() { Destroy(); }

CBmpBtn* CMainMenu::GetButton(int item) {
  if (item < 1 || item > 12) return nullptr;
  CBmpBtn& button = buttons_[item - 1];
  return button.GetSafeHwnd() ? &button : nullptr;
}

int CMainMenu::Init(CAppContext* context) {
  // Input stays off until the buttons are built, so no press reaches a half-made menu.
  EnableWindow(hwnd_, FALSE);
  context_ = context;
  mainWnd_ = context->m_hMainWnd;

  WCHAR path[MAX_PATH] = {};
  SETTING_GetString("Setting", "RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", path, MAX_PATH, nullptr);
  // Only a result of 1 counts as restored; anything else writes 0 and so clears a flag from an
  // earlier opening. The check comes before RouteSetting_Exists below, which therefore sees the
  // file as the check left it.
  context->m_bRestored[APP_RESTORED_ROUTE_SETTING] = CheckDataFileQuietly(path, 0, nullptr) == 1 ? 1 : 0;

  if (layout_) {
    if (!layout_->GetRecord(0)) LOG_Printf(LOG_CAT_UI, u"MainMenu.rsu: item 0 is missing; no background");
    else layout_->LoadImage(&background_, 0);
    const APP_RouteFacadeCalls* route = APP_RouteFacade();
    // Exactly one route counts: with 0 or 2 routes the button needs a route setting file.
    const bool routeThere = (route && route->getRouteCount && route->getRouteCount() == 1) || RouteSetting_Exists();
    for (int item = 1; item <= 12; ++item) {
      if (item == kRouteItem && !routeThere) continue;
      if (item == kMapCodeItem && !MODULE_IsPresent(u"Codrant.dll")) continue;
      const ScreenItem* record = layout_->GetRecord(item);
      if (!record || !record->valid) {
        LOG_Printf(LOG_CAT_UI, u"MainMenu.rsu: item %d is missing; its button is left out", item);
        continue;
      }
      layout_->LoadImage(&buttons_[item - 1], item);
      layout_->CreateControl(hwnd_, &buttons_[item - 1], item);
    }
  }

  if (context->m_bRestored[APP_RESTORED_ROUTE_SETTING]) {
    // The notice opens over the menu, which stays.
    context->m_bReuseScreen = 1;
    context->m_hUnderWnd = hwnd_;
    context->m_nDialogScreenId = context->m_nCurrentScreenId;
    context->m_nNextScreenId = 49;
    // The lParam is 0 because the menu stays, where OnCommand passes this for a menu that is to
    // go.
    PostMessageW(mainWnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context), 0);
  }
  EnableWindow(hwnd_, TRUE);
  return 1;
}

LRESULT CMainMenu::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The client rectangle starts at 0,0, so right and bottom are its width and height.
  if (dc) background_.Blt(0, 0, client.right, client.bottom, hwnd_, dc, 0);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CMainMenu::OnCommand(WPARAM wParam, LPARAM) {
  if (!context_ || !layout_) return -1;
  const int id = LOWORD(wParam);
  int item = 0;
  // Only buttons that Init created can match, so the id of a left-out item ends in -1.
  for (int i = 1; i <= 12 && !item; ++i)
    if (GetButton(i) && layout_->GetId(i) == id) item = i;
  if (!item) return -1;
  CAppContext& c = *context_;

  bool found = false;
  for (const auto& b : kScreenButtons)
    if (b.item == item) {
      c.m_nNextScreenId = b.screen;
      c.m_nReturnScreenId = 5;
      found = true;
    }
  // A table hit has its fields set already and goes straight to the common request at the end.
  if (found) {
  } else if (item == kRouteItem) {
    c.m_nMenuReturnScreenId = 5;
    const APP_RouteFacadeCalls* route = APP_RouteFacade();
    const APP_GeoPoint car = c.m_CarMark.GetPosition();
    LONG metres = 0;
    // Strictly below the limit: 100 m is near, 101 m is not. Without the route library, or when
    // the call fails, the car counts as not near and the route goes on to screen 16.
    const bool near = route && route->distanceToRoad && route->distanceToRoad(&metres, car.longitude, car.latitude) &&
                      metres < kNearRoadMetres;
    c.m_nReturnScreenId = 5;
    if (c.m_pRerouteLater) *c.m_pRerouteLater = 0;
    if (c.m_pRerouteDeferred) *c.m_pRerouteDeferred = 0;
    if (near) {
      // The start road is chosen over the menu, which stays open under it.
      c.m_wPointPurpose = 4;
      // Despite its name, m_nDestKind receives the start kind of the route setting here.
      RouteSetting_GetStartKind(&c.m_nDestKind, 0);
      c.m_nNextScreenId = 11;
      // A null screen window and the early return keep the menu from being named as the window to
      // close, as the common ending would do.
      c.m_hScreenWnd = nullptr;
      c.m_hUnderWnd = hwnd_;
      PostMessageW(mainWnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_), 0);
      return 0;
    }
    RouteSetting_SetStartKind(0);
    c.m_nNextScreenId = 16;
  } else if (item == kMapItem) {
    c.m_nNextScreenId = 1;
  } else if (item == kBackItem) {
    // Mode 3 goes to screen 1 only while the car is followed; with m_bFollowCar at 0 it takes the
    // saved centre like the other modes.
    if (c.m_nMapMode == 0 || (c.m_nMapMode == 3 && c.m_bFollowCar)) {
      c.m_nNextScreenId = 1;
    } else {
      // Back to the scrolled map where the user left it.
      c.m_nNextScreenId = 2;
      c.m_MapEngine.SetCenter(c.m_nSavedLongitude, c.m_nSavedLatitude);
    }
    c.m_nReturnScreenId = -1;
  } else {
    // Each item from 1 to 12 has a branch above, so this is reached only if an item is added
    // without one.
    return -1;
  }
  c.m_hScreenWnd = hwnd_;
  PostMessageW(mainWnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_),
               reinterpret_cast<LPARAM>(this));
  return 0;
}

LRESULT CMainMenu::OnDestroy(WPARAM, LPARAM) {
  // From here on OnCommand returns -1, because it tests layout_ first.
  layout_.reset();
  return 0;
}

const WFC_MSGMAP* CMainMenu::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_PAINT, CMainMenu, OnPaint),
      WFC_ON_MESSAGE(WM_COMMAND, CMainMenu, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CMainMenu, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

void MENU_RegisterScreens(CScreenManager* manager) {
  manager->RegisterScreen(5, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new (std::nothrow) CMainMenu; },
                                             [](CWnd* screen, CAppContext* context, int) {
                                               static_cast<CMainMenu*>(screen)->Init(context);
                                             }});
  // The reroute dialog in all its modes (33-38 share one slot): a notice for 37 and 38.
  manager->RegisterScreen(
      33, APP_ScreenClass{[](CAppContext* context) -> CWnd* {
                            // The creator reads the requested id from the context, so
                            // m_nNextScreenId must still hold it at this point: 34 gives a
                            // question, 37 a notice. The mode comes separately to Init and must
                            // agree with it.
                            const int id = context->m_nNextScreenId;
                            return new (std::nothrow) CRerouteDialog(id == 37 || id == 38);
                          },
                          [](CWnd* screen, CAppContext* context, int mode) {
                            static_cast<CRerouteDialog*>(screen)->Init(context, mode);
                          }});
  manager->RegisterScreen(39, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new (std::nothrow) CDecisionMenu; },
                                              [](CWnd* screen, CAppContext* context, int) {
                                                static_cast<CDecisionMenu*>(screen)->Init(context);
                                              }});
  SEARCH_RegisterScreens(manager);
}

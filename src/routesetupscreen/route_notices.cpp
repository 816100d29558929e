/*
 * Answers the buttons of the route notices and runs the animation shown during a search. The
 * button handlers describe the next step in the shared CAppContext and then call LeaveReplace, so
 * the fields must be set before that call. CSearching takes no button: its animation plays from
 * Init until a changeScreen message or the window's destruction stops it. On that message it fills
 * the same context fields but notifies the main window directly.
 */
#include "routesetupscreen/route_notices.h"

#include "app/data_damage.h"
#include "app/route_setting.h"
#include "app/screen_data.h"
#include "platform/settings.h"
#include "wfc/messages.h"

CRouteSettingDelete::CRouteSettingDelete() : CRouteSetupScreen(u"RouteSettingDelete.rsu", true, {1, 2}, {3}) {}

int CRouteSettingDelete::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  // Button 1 deletes the route and leads to screen 1; any other number leaves it untouched and
  // returns to screen 16 with the reuse flag set.
  if (n == 1) {
    AppContext_ClearSearchData(&c);
    CancelRoute(&c, 1);
    c.m_hDialogWnd = c.m_hUnderWnd;  // the route confirmation closes too
    c.m_bReuseScreen = 0;
    c.m_nNextScreenId = 1;
    c.m_nReturnScreenId = -1;
    c.m_nMapMode = 0;
    c.m_bStartOnTollRoad = 0;
  } else {
    c.m_bReuseScreen = 1;
    c.m_nNextScreenId = 16;
  }
  LeaveReplace();
  return 0;
}

CRouteSearchError::CRouteSearchError() : CRouteSetupScreen(u"RouteSearchError.rsu", true, {1}, {2}) {}

int CRouteSearchError::Init(CAppContext* context) {
  // ItemText answers from damage_, so the notice is fetched before the base Init sets up the
  // screen.
  damage_ = APP_RouteSearchDamageNotice();
  return CRouteSetupScreen::Init(context);
}

int CRouteSearchError::OnButton(int) {
  CAppContext& c = *m_pAppContext;
  AppContext_ClearSearchData(&c);
  // As the device does: the failed route's file goes, unless the route came from the map's own
  // route (return screen 1), which keeps it for the next try.
  CancelRoute(&c, c.m_nReturnScreenId != 1);
  c.m_hDialogWnd = nullptr;
  c.m_bReuseScreen = 0;
  // A return screen of 29 is gone back to; any other value leads to screen 1. The return id also
  // decides the CancelRoute argument above, so it is reset to -1 only after both uses.
  if (c.m_nReturnScreenId == 29) {
    c.m_nNextScreenId = 29;
  } else {
    c.m_hUnderWnd = c.m_hMainWnd;
    c.m_nNextScreenId = 1;
  }
  c.m_nReturnScreenId = -1;
  c.m_nMapMode = 0;
  InvalidateRect(c.m_hMainWnd, nullptr, FALSE);
  // Screen 49 is put in between. The destination chosen above, 1 or 29, is first saved in
  // m_nDialogScreenId, because m_nNextScreenId is then overwritten.
  if (c.m_bRestored[APP_RESTORED_MAINTAIN]) {
    c.m_nDialogScreenId = c.m_nNextScreenId;
    c.m_hUnderWnd = hwnd_;
    c.m_nNextScreenId = 49;
  }
  LeaveReplace();
  return 0;
}

CRegistPointLimitOver::CRegistPointLimitOver() : CRouteSetupScreen(u"RegistPointLimitOver.rsu", true, {1}, {2}) {}

int CRegistPointLimitOver::OnButton(int) {
  m_pAppContext->m_bReuseScreen = 1;
  m_pAppContext->m_nNextScreenId = 13;
  LeaveReplace();
  return 0;
}

CPassGroundLimitOver::CPassGroundLimitOver() : CRouteSetupScreen(u"PassGroundLimitOver.rsu", true, {1}, {2}) {}

int CPassGroundLimitOver::OnButton(int) {
  CAppContext& c = *m_pAppContext;
  c.m_nNextScreenId = c.m_nReturnScreenId;
  if (c.m_nNextScreenId == 2) {
    c.m_bReuseScreen = 0;
    c.m_hDialogWnd = c.m_hUnderWnd;  // the decision menu under it closes too
  } else {
    c.m_bReuseScreen = 1;  // the point confirmation under it stays
  }
  // A disabled window receives no mouse or keyboard input, so the main window is enabled before
  // this notice leaves.
  EnableWindow(c.m_hMainWnd, TRUE);
  LeaveReplace();
  return 0;
}

CSearching::CSearching() : CRouteSetupScreen(u"Searching.rsu", false, {}, {}, {1}) {}

int CSearching::Init(CAppContext* context) {
  // Input stays off until the animation is playing. The base Init is not called, so the context
  // and background are set up here; the context comes before the steps that can fail, which lets
  // OnChangeScreen work even after a -1.
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  if (HasItem(0)) m_pScreenData->LoadImage(&m_Background, 0);
  if (!HasItem(1)) {
    WFC_TRACE("Searching: no animation item.\n");
    return -1;
  }
  const ScreenItem* at = Item(1);
  // Loads images 2400 to 2407, the eight frames that Play below addresses as 0 to 7; the two
  // ranges must be changed together.
  if (!m_Animation.Create(nullptr, WS_CHILD, at->x, at->y, at->width, at->height, hwnd_, at->id) ||
      !m_Animation.AddFrames(RSS_SEARCHING_FIRST_FRAME, RSS_SEARCHING_FIRST_FRAME + 7)) {
    WFC_TRACE("Searching: the animation cannot be made.\n");
    return -1;
  }
  m_Animation.SetDelay(SETTING_GetInt("Setting", "AnimDelayTime", 100, nullptr));
  m_Animation.Play(0, 7, -1);
  ShowWindow(m_Animation.GetSafeHwnd(), SW_SHOW);
  Redraw();
  EnableWindow(hwnd_, TRUE);
  return 1;
}

LRESULT CSearching::OnChangeScreen(WPARAM, LPARAM) {
  // The handover runs once: a repeated message is ignored, and so is one that arrives before Init
  // has stored the context.
  if (closed_ || !m_pAppContext) return 0;
  closed_ = true;
  m_Animation.Stop();
  CAppContext& c = *m_pAppContext;
  c.m_hScreenWnd = hwnd_;
  c.m_hUnderWnd = nullptr;
  c.m_bReuseScreen = 1;
  c.m_nNextScreenId = c.m_nReturnScreenId;
  // SendMessageW returns only after the main window has handled the message, which carries this
  // screen's pointer, so no member is used afterwards.
  SendMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pAppContext),
               reinterpret_cast<LPARAM>(this));
  return 0;
}

LRESULT CSearching::OnActivateScreen(WPARAM wParam, LPARAM) {
  // Brings back the animation window that OnSize hides on minimising; the activation state is in
  // the low word of wParam.
  if (LOWORD(wParam) == WA_ACTIVE && m_Animation.GetSafeHwnd()) {
    ShowWindow(m_Animation.GetSafeHwnd(), SW_SHOW);
    Redraw();
  }
  return 0;
}

LRESULT CSearching::OnSize(WPARAM wParam, LPARAM) {
  if (wParam == SIZE_MINIMIZED && m_Animation.GetSafeHwnd()) ShowWindow(m_Animation.GetSafeHwnd(), SW_HIDE);
  return 0;
}

LRESULT CSearching::OnSearchingPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Only the drawing depends on dc. BeginPaint and EndPaint stay paired, since without them the
  // area remains invalid and WM_PAINT keeps coming.
  if (dc) m_Background.Blt(0, 0, client.right, client.bottom, hwnd_, dc, 0);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CSearching::OnSearchingDestroy(WPARAM wParam, LPARAM lParam) {
  // Destroyed some other way (the program's end): the frame thread ends before its window goes.
  m_Animation.Stop();
  return OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CSearching::GetMessageMap() const {
  // Built on the first call, because the changeScreen id is a run-time value. WM_DESTROY is taken
  // here ahead of the base map, so OnSearchingDestroy has to call OnDestroy itself.
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CSearching, OnSearchingDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CSearching, OnSearchingPaint),
      WFC_ON_MESSAGE(WFC_Messages().changeScreen, CSearching, OnChangeScreen),
      WFC_ON_MESSAGE(WM_ACTIVATE, CSearching, OnActivateScreen),
      WFC_ON_MESSAGE(WM_SIZE, CSearching, OnSize),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}

/*
 * Lets the user pick one of four route conditions and has the route searched again with it. Init
 * builds the radio buttons and checks the one stored in the Maintain file; OnButton turns the
 * checked control id back into a condition and stores it there. The route setting file is then
 * written here, or by screen 11 when a road is near the car, to which the condition travels in the
 * context. Cancel returns to the existing confirmation through the reuse flag.
 */
#include "routesetupscreen/route_condition_dialog.h"

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "routesetupscreen/route_point.h"
#include "wincompat/wstring.h"

namespace {

constexpr int kFirstRadioItem = 6, kConditions = 4, kThisScreen = 20;

std::u16string MaintainPath() {
  WCHAR path[MAX_PATH] = {};
  SETTING_GetString("Setting", "MaintainFile", RSS_MAINTAIN_DEFAULT, path, MAX_PATH, nullptr);
  return path;
}

}  // namespace

CInducementSetting::CInducementSetting()
    : CRouteSetupScreen(u"InducementSetting.rsu", true, {1, 2, 3}, {4, 5}, {6, 7, 8, 9}) {
  m_hDialogBrush = CreateSolidBrush(RSS_SettingColour("DialogBBBGColor", "0xFFFFFF"));
}

CInducementSetting::~CInducementSetting() {
  Destroy();
  if (m_hDialogBrush) DeleteObject(m_hDialogBrush);
}

// The window stays disabled until the buttons stand, and also when Init stops with -1. The
// restored notice is asked for last, over the finished dialog.
int CInducementSetting::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  const bool restored = RSS_CheckRouteFiles(*context);
  CRouteSetupScreen::Init(context);
  EnableWindow(hwnd_, FALSE);
  for (int k = 0; k < kConditions; ++k) {
    const int item = kFirstRadioItem + k;
    if (!m_pScreenData || !RSS_CreateRadio(m_Radios[k], hwnd_, *m_pScreenData, item, Item(item) ? Item(item)->word : 0)) {
      WFC_TRACE("InducementSetting: a radio button cannot be made.\n");
      return -1;
    }
  }
  // OnButton subtracts this id to get the condition, so the four control ids must be consecutive:
  // the first id plus 2 means condition 2.
  firstId_ = Item(kFirstRadioItem)->id;
  const std::u16string maintain = MaintainPath();
  const int stored = SETTING_GetInt("NaviSetScreenValues", "DispCondition", 0, maintain.c_str());
  if (stored >= 0 && stored < kConditions) SendMessageW(m_Radios[stored].GetSafeHwnd(), BM_SETCHECK, BST_CHECKED, 0);
  EnableWindow(hwnd_, TRUE);
  if (restored) RSS_AskRestoredNotice(*context, hwnd_);
  return 0;
}

int CInducementSetting::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  if (n == 2) {  // reset: condition 0 alone checked, nothing written
    // BM_SETCHECK on one button does not clear the others, so each is unchecked by hand first.
    for (CButton& radio : m_Radios)
      if (radio.GetSafeHwnd()) SendMessageW(radio.GetSafeHwnd(), BM_SETCHECK, BST_UNCHECKED, 0);
    if (m_Radios[0].GetSafeHwnd()) SendMessageW(m_Radios[0].GetSafeHwnd(), BM_SETCHECK, BST_CHECKED, 0);
    return 0;
  }
  if (n == 1) {
    m_nCheckedRadio = firstId_ < 0 ? 0 : GetCheckedRadioButton(firstId_, firstId_ + kConditions - 1);
    // A stored value outside 0-3 checks none: OK then has no condition to write into either file.
    if (m_nCheckedRadio == 0) return -1;
    const int condition = m_nCheckedRadio - firstId_;
    WCHAR value[16];
    swprintf(value, 16, u"%ld", static_cast<LONG>(condition));
    const std::u16string maintain = MaintainPath();
    // Zero means success here, unlike the RouteSetting calls, where zero is failure.
    if (SETTING_WriteString("NaviSetScreenValues", "DispCondition", value, maintain.c_str()) != 0) {
      LOG_Printf(LOG_CAT_UI, u"InducementSetting: the condition could not be written to %s", maintain.c_str());
      return -1;
    }
    // Start kind 0 stands unless the start road dialog sets another.
    c.m_nStartKind = 0;
    if (RSS_CarNearRoad(c)) {
      // The start road dialog replaces this one and writes the start and the condition.
      c.m_nRouteCondition = condition;
      c.m_nReturnScreenId = kThisScreen;
      c.m_nNextScreenId = 11;
    } else {
      const APP_GeoPoint car = c.m_CarMark.GetPosition();
      if (!RouteSetting_SetStartKindAndCondition(condition, car.longitude, car.latitude, 0)) {
        RSS_ReportFailedWrite("InducementSetting");
        return 0;
      }
      CancelRoute(&c, 0);
      c.m_hDialogWnd = c.m_hUnderWnd;  // the route confirmation closes too and is built anew
      c.m_bReuseScreen = 0;
      c.m_nNextScreenId = 16;
    }
  } else {  // cancel: back to the route confirmation as it was
    c.m_bReuseScreen = 1;
    c.m_nNextScreenId = 16;
  }
  LeaveReplace();
  return 0;
}

LRESULT CInducementSetting::OnCtlColor(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hDialogBrush); }

LRESULT CInducementSetting::OnConditionDestroy(WPARAM wParam, LPARAM lParam) {
  // The brush goes with the window; clearing the handle keeps the destructor from deleting it a
  // second time.
  if (m_hDialogBrush) DeleteObject(m_hDialogBrush);
  m_hDialogBrush = nullptr;
  return OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CInducementSetting::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CInducementSetting, OnConditionDestroy),
      WFC_ON_MESSAGE(WM_CTLCOLORSTATIC, CInducementSetting, OnCtlColor),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}

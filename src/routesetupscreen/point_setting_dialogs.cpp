/*
 * Turns the chosen point into a new route, or into a via point or new destination of the existing
 * one. On button 1 each dialog starts from screen 16, the outcome when nothing is left to ask, and
 * looks for a reason to open another dialog instead. If there is none, it writes the route setting
 * file and then cancels the old route. The purpose left in the shared context carries the choice
 * to the dialog that follows and is 0 once the file is written.
 */
#include "routesetupscreen/point_setting_dialogs.h"

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "routesetupscreen/route_point.h"

namespace {

constexpr int kMostViaPoints = 5;
constexpr int kViaRadioItem = 3, kDestRadioItem = 4;
constexpr DWORD kRadioStyle = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;

// Cancel of both dialogs: back to the screen under the dialog, or to the scrolled map with the
// decision menu under the dialog closed too.
void Cancel(CAppContext& c) {
  c.m_nNextScreenId = c.m_nReturnScreenId;
  if (c.m_nReturnScreenId == 2) {
    c.m_bReuseScreen = 0;
    c.m_hDialogWnd = c.m_hUnderWnd;
  } else {
    c.m_bReuseScreen = 1;
  }
}

// Both flags as bits of one number, 0 to 3, so that a change in either shows as a different value.
int RestoredFlags(const CAppContext& c) {
  return (c.m_bRestored[APP_RESTORED_MAINTAIN] ? 1 : 0) | (c.m_bRestored[APP_RESTORED_ROUTE_SETTING] ? 2 : 0);
}

}  // namespace

// ---- 7 ----

CDestinationSetting::CDestinationSetting() : CRouteSetupScreen(u"DestinationSetting.rsu", true, {1, 2}, {3}) {}

int CDestinationSetting::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  RSS_CheckRouteFiles(*context);
  return CRouteSetupScreen::Init(context);
}

LRESULT CDestinationSetting::OnDestinationPaint(WPARAM wParam, LPARAM lParam) {
  const LRESULT painted = OnPaint(wParam, lParam);
  if (!m_pAppContext) return painted;
  // Once for each state of the flags: the notice clears the flag it tells of and comes back here.
  const int flags = RestoredFlags(*m_pAppContext);
  // With both flags set the value is 3 and the notice is asked for once; further paints at 3 ask
  // nothing. When one flag is cleared the value becomes 1 or 2, differs from askedFor_, and the
  // notice is asked for again.
  if (flags && flags != askedFor_) {
    askedFor_ = flags;
    RSS_AskRestoredNotice(*m_pAppContext, hwnd_);
  }
  return painted;
}

int CDestinationSetting::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  if (n == 1) {
    const APP_GeoPoint p = RSS_ChosenPosition(c);
    const RSS_RoadAnswer roads = RSS_AskRoads(p.longitude, p.latitude);
    int next = 16;
    // A road choice at the point comes before the car's road. The car is looked at just when a
    // road was found at the point; with none found, the file is written at once.
    if (RSS_NeedsRoadChoice(roads))
      next = 10;
    else if ((roads.found1 || roads.found2) && RSS_CarNearRoad(c))
      next = 11;
    if (next == 16) {
      // The new file first: a failed write leaves everything as it was, the dialog open.
      const APP_GeoPoint car = c.m_CarMark.GetPosition();
      if (!RouteSetting_WriteNew(car.longitude, car.latitude, 0, p.longitude, p.latitude, 0, RSS_ChosenName(c))) {
        RSS_ReportFailedWrite("DestinationSetting");
        return 0;
      }
      CancelRoute(&c, 0);  // the file was just written whole: the old route is gone with it
      c.m_hDialogWnd = c.m_hUnderWnd;
    }
    c.m_nStartKind = 0;
    c.m_nDestKind = 0;
    c.m_wPointPurpose = next == 16 ? 0 : 1;
    c.m_nNextScreenId = next;
  } else {
    Cancel(c);
  }
  EnableWindow(c.m_hMainWnd, TRUE);
  LeaveReplace();
  return 0;
}

const WFC_MSGMAP* CDestinationSetting::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_PAINT, CDestinationSetting, OnDestinationPaint),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}

// ---- 8 ----

CPassedGroundSetting::CPassedGroundSetting()
    : CRouteSetupScreen(u"PassedGroundSetting.rsu", true, {1, 2}, {}, {kViaRadioItem, kDestRadioItem}) {
  m_hDialogBrush = CreateSolidBrush(RSS_SettingColour("DialogASBGColor", "0xCDCDCD"));
}

CPassedGroundSetting::~CPassedGroundSetting() {
  // The window goes while this class still handles WM_DESTROY; OnPassedDestroy then frees the
  // brush and the test below finds null.
  Destroy();
  if (m_hDialogBrush) DeleteObject(m_hDialogBrush);
}

int CPassedGroundSetting::Init(CAppContext* context) {
  CRouteSetupScreen::Init(context);
  // Stays disabled until both radio buttons exist, so a return of -1 leaves it disabled.
  EnableWindow(hwnd_, FALSE);
  if (!m_pScreenData || !RSS_CreateRadio(m_ViaRadio, hwnd_, *m_pScreenData, kViaRadioItem, kRadioStyle)) {
    WFC_TRACE("PassedGroundSetting: the via point radio button cannot be made.\n");
    return -1;
  }
  viaId_ = Item(kViaRadioItem)->id;
  SendMessageW(m_ViaRadio.GetSafeHwnd(), BM_SETCHECK, BST_CHECKED, 0);
  if (!RSS_CreateRadio(m_DestRadio, hwnd_, *m_pScreenData, kDestRadioItem, kRadioStyle)) {
    WFC_TRACE("PassedGroundSetting: the destination radio button cannot be made.\n");
    return -1;
  }
  destId_ = Item(kDestRadioItem)->id;
  EnableWindow(hwnd_, TRUE);
  return 0;
}

int CPassedGroundSetting::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  if (n == 1) {
    // The lookup needs both ends of the id range. If either id is still -1 the result is 0, which
    // does not count as a via point and gives purpose 3.
    m_nCheckedRadio = viaId_ < 0 || destId_ < 0 ? 0 : GetCheckedRadioButton(viaId_, destId_);
    const bool via = m_nCheckedRadio == RSS_VIA_RADIO_ID;
    const APP_GeoPoint p = RSS_ChosenPosition(c);
    const RSS_RoadAnswer roads = RSS_AskRoads(p.longitude, p.latitude);
    const uint16_t purpose = via ? 2 : 3;
    int next = 16;
    // Five via points are the most a route holds (a file edited to hold more is full as well).
    if (m_nCheckedRadio == viaId_ && RouteSetting_CountViaPoints() >= kMostViaPoints)
      next = 9;
    else if (RSS_NeedsRoadChoice(roads))
      next = 10;
    else if (RSS_CarNearRoad(c))
      next = 11;
    if (next == 16) {
      const uint16_t keptPurpose = c.m_wPointPurpose;
      // RSS_WriteChosenPoint is not passed the purpose, so the context must hold it before the
      // call. A failed write puts the old value back, since the dialog stays open.
      c.m_wPointPurpose = purpose;
      if (!RSS_WriteChosenPoint(c, 0, 0)) {
        c.m_wPointPurpose = keptPurpose;
        RSS_ReportFailedWrite("PassedGroundSetting");
        return 0;
      }
      // Comes after the write, so that a failed write keeps the current route.
      CancelRoute(&c, 0);
      c.m_hDialogWnd = c.m_hUnderWnd;
    }
    c.m_nStartKind = 0;
    c.m_nDestKind = 0;
    c.m_nViaKind = 0;
    // Screens 9, 10 and 11 still find the purpose here, 2 for a via point or 3 for a destination.
    c.m_wPointPurpose = next == 16 ? 0 : purpose;
    c.m_nNextScreenId = next;
  } else {
    Cancel(c);
  }
  EnableWindow(c.m_hMainWnd, TRUE);
  LeaveReplace();
  return 0;
}

// Radio buttons ask for their background with WM_CTLCOLORSTATIC; this brush gives them the
// dialog's colour.
LRESULT CPassedGroundSetting::OnCtlColor(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hDialogBrush); }

LRESULT CPassedGroundSetting::OnPassedDestroy(WPARAM wParam, LPARAM lParam) {
  if (m_hDialogBrush) DeleteObject(m_hDialogBrush);
  m_hDialogBrush = nullptr;
  return OnDestroy(wParam, lParam);
}

// WM_PAINT has no entry here, so it is left to the base class map.
const WFC_MSGMAP* CPassedGroundSetting::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CPassedGroundSetting, OnPassedDestroy),
      WFC_ON_MESSAGE(WM_CTLCOLORSTATIC, CPassedGroundSetting, OnCtlColor),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}

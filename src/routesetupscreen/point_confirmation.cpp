/*
 * Shows one chosen point as text beside a small map and sends the user on to the screen a button
 * stands for. Init must run first: it stores the context, which painting and the buttons use
 * without a null check, and saves the screen that led here as the origin. The origin decides the
 * wording in PointText and the tag of the history entry. The buttons put the next and return
 * screen ids into the shared context before they leave.
 */
#include "routesetupscreen/point_confirmation.h"

#include <new>

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "app/user_places.h"
#include "routesetupscreen/route_point.h"
#include "wincompat/wstring.h"

namespace {

constexpr LRESULT kNoMemoryDc = static_cast<LRESULT>(0x80004005);
constexpr int kTextItem = 4, kPreviewItem = 8, kMarkItem = 9;
// These are screen ids. kOriginAddress is also the base of the history tags, which hold the origin
// minus 21.
constexpr int kOriginAddress = 21, kOriginRegistered = 23, kOriginHistory = 26, kOriginPhone = 27,
              kOriginMapCode = 50;

const WCHAR* Or(const WCHAR* s) { return s ? s : u""; }
bool Has(const WCHAR* s) { return s && *s; }

}  // namespace

// OnButton receives the place in the first list, counted from 1, not the item number: item 5 is
// button 4 and item 7 is button 6.
CPointConfirmation::CPointConfirmation()
    : CRouteSetupScreen(u"PointConfirmation.rsu", false, {1, 2, 3, 5, 6, 7}, {}, {kTextItem, kPreviewItem, kMarkItem}) {
  m_hEditBrush = CreateSolidBrush(RSS_SettingColour("EditBGColor", "0xFFFFFF"));
}

CPointConfirmation::~CPointConfirmation() {
  // Done here, while GetMessageMap still resolves to this class, so that WM_DESTROY can reach
  // OnPointDestroy; from the base destructor it would find the base map.
  Destroy();
  if (m_hEditBrush) DeleteObject(m_hEditBrush);
}

std::u16string CPointConfirmation::PointText(const SCH_PoiRecord& point, int origin) {
  static const std::u16string kName = u"名称：\r\n", kAddress = u"\r\n住所：\r\n", kPhone = u"\r\n電話：\r\n",
                              kComment = u"\r\nコメント\r\n";
  const WCHAR* note = point.GetNote();
  switch (origin) {
    case kOriginMapCode:
      return Or(note);
    case kOriginAddress:
      return kName + Or(point.GetAddress());
    case kOriginPhone:
      return kName + Or(point.GetName());
    case kOriginRegistered: {
      std::u16string text = kName + Or(point.GetName());
      // A note that already carries a comment heading, as RSS_RegistInitialComment can produce,
      // gets just a line break, so the heading does not appear twice.
      if (Has(note)) text += (std::u16string(note).find(u"コメント\r\n") != std::u16string::npos ? u"\r\n" : kComment) + note;
      return text;
    }
    default:
      return kName + Or(point.GetName()) + kAddress + Or(point.GetAddress()) + kPhone + Or(point.GetTelephone()) +
             kComment + Or(note);
  }
}

int CPointConfirmation::SetPointText(int origin) {
  std::u16string text;
  try {
    text = PointText(m_pAppContext->m_ChosenPoint, origin);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (m_Edit.GetSafeHwnd()) SetWindowTextW(m_Edit.GetSafeHwnd(), text.c_str());
  return 1;
}

int CPointConfirmation::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  CAppContext& c = *context;
  // Kept apart because OnButton overwrites m_nReturnScreenId with 6. The back button needs the
  // origin, and GoBack of the edit screen copies it into m_nReturnScreenId again, so that this
  // line finds the same origin on return.
  c.m_nPrevReturnScreenId = c.m_nReturnScreenId;
  const int origin = c.m_nPrevReturnScreenId;

  if (!RSS_MakeOffscreen(hwnd_, &m_hMemDC, &m_hMemBitmap, &oldBitmap_)) return static_cast<int>(kNoMemoryDc);

  CreateButtons();
  if (HasItem(kTextItem)) m_pScreenData->CreateControl(hwnd_, &m_Edit, kTextItem);
  SCH_PoiRecord& point = c.m_ChosenPoint;
  // A history point is worded as its first origin would be: tag 6 gives 6 + 21 = 27, the phone
  // search, so the name alone.
  SetPointText(origin == kOriginHistory ? static_cast<int>(point.GetTag()) + 21 : origin);
  m_hIcon = LoadIconW(GetAppInstance(), MAKEINTRESOURCEW(99));

  const APP_GeoPoint at = RSS_ChosenPosition(c);
  // An address search stores its address as the name too. The tag reverses the sum above: origin
  // 23 is stored as 2, while a point from the history keeps its tag, so opening it again does not
  // lose the first origin.
  SearchHistory_Add(origin == kOriginAddress ? Or(point.GetAddress()) : Or(point.GetName()), Or(point.GetNote()),
                    RSS_HISTORY_CLASS_CODE, point.GetLongitude(), point.GetLatitude(), Or(point.GetAddress()),
                    Or(point.GetTelephone()),
                    static_cast<SHORT>(origin == kOriginHistory ? point.GetTag() : origin - kOriginAddress),
                    at.longitude, at.latitude);
  EnableWindow(hwnd_, TRUE);
  return 1;
}

LRESULT CPointConfirmation::OnPointPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  RECT client;
  HDC dc = BeginOffscreenPaint(m_hMemDC, ps, client);
  if (!dc) return -1;
  CAppContext& c = *m_pAppContext;

  RSS_DrawPointPreview(c, m_hMemDC, Item(kPreviewItem), Item(kMarkItem), m_hIcon);
  BitBlt(dc, 0, 0, client.right, client.bottom, m_hMemDC, 0, 0, SRCCOPY);
  EndPaint(hwnd_, &ps);
  return 0;
}

int CPointConfirmation::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  switch (n) {
    case 1:  // route
      // With a route setting file the point is added to that route; without one it starts a new
      // route.
      c.m_nNextScreenId = RouteSetting_Exists() ? 8 : 7;
      c.m_nReturnScreenId = 6;
      c.m_nMenuReturnScreenId = 6;
      LeaveToDialog();
      return 0;
    case 2:  // register
      c.m_nNextScreenId = 13;
      c.m_nReturnScreenId = 6;
      LeaveReplace();
      return 0;
    case 3:  // show on the map: the record's position outlives its texts
      AppContext_ClearSearchData(&c);
      c.m_nNextScreenId = 2;
      c.m_nReturnScreenId = -1;
      c.m_hUnderWnd = nullptr;
      c.m_MapEngine.SetCenter(c.m_ChosenPoint.GetLongitude(), c.m_ChosenPoint.GetLatitude());
      LeaveReplace();
      return 0;
    case 4:  // map
      AppContext_ClearSearchData(&c);
      c.m_nNextScreenId = 1;
      c.m_nReturnScreenId = -1;
      c.m_hUnderWnd = nullptr;
      LeaveReplace();
      return 0;
    case 5:  // make it the current position
      c.m_nNextScreenId = 12;
      c.m_nReturnScreenId = 6;
      LeaveToDialog();
      return 0;
    case 6:  // back to the search it came from
      c.m_nNextScreenId = c.m_nPrevReturnScreenId;
      c.m_nReturnScreenId = 6;
      c.m_MapEngine.SetCenter(c.m_nSavedLongitude, c.m_nSavedLatitude);
      c.m_MapEngine.Refresh();
      LeaveReplace();
      return 0;
    default:
      return -1;
  }
}

// A read-only edit box asks for its background with WM_CTLCOLORSTATIC. The brush stays owned by
// this object.
LRESULT CPointConfirmation::OnCtlColor(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hEditBrush); }

// Handles are cleared once freed, so the destructor does not delete the brush a second time.
LRESULT CPointConfirmation::OnPointDestroy(WPARAM wParam, LPARAM lParam) {
  RSS_FreeOffscreen(&m_hMemDC, &m_hMemBitmap, &oldBitmap_);
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = nullptr;
  if (m_hEditBrush) DeleteObject(m_hEditBrush);
  m_hEditBrush = nullptr;
  return OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CPointConfirmation::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CPointConfirmation, OnPointDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CPointConfirmation, OnPointPaint),
      WFC_ON_MESSAGE(WM_CTLCOLORSTATIC, CPointConfirmation, OnCtlColor),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}

#include "routesetupscreen/regist_point_screens.h"

#include <algorithm>
#include <cstdio>

#include "app/app_context.h"
#include "app/screen_data.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "outside/fixtar/gps_record.h"
#include "platform/log.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "routesetupscreen/route_point.h"
#include "searchdb/sch_records.h"
#include "wfc/messages.h"
#include "wincompat/winbase.h"

namespace {

constexpr SHORT kIconCodes[RSS_REGIST_ICONS] = {621, 622, 623, 624, 625, 626, 627, 628, 630, 631};
// The icons' names in traces, as the device's resources name them.
constexpr const char* kIconNames[RSS_REGIST_ICONS] = {"IDB_ICON_001", "IDB_ICON_002", "IDB_ICON_003", "IDB_ICON_004",
                                                      "IDB_ICON_005", "IDB_ICON_006", "IDB_ICON_007", "IDB_ICON_008",
                                                      "IDB_ICON_201", "IDB_ICON_202"};

// Items of "RegistPointEdit.rsu".
enum {
  kNameLabelItem = 1,
  kNameBoxItem = 2,
  kCommentLabelItem = 3,
  kCommentBoxItem = 4,
  kUpDownItem = 5,
  kMapItem = 6,
  kRegisterItem = 7,
  kBackItem = 8,
  kPreviewItem = 9,
  kCentreItem = 10,
};
// Button-ups that carry these ids in their low word do not end text entry.
constexpr WORD kKeepEntryIds[] = {2064, 2065};
constexpr int kEditingList = 23;  // the registered points list: the point is being edited

// The origin of the chosen point: the search screen that chose it; a point from the search
// history takes the one its entry was made from.
int Origin(const CAppContext& c) {
  const int origin = c.m_nPrevReturnScreenId;
  return origin == 26 ? static_cast<int>(c.m_ChosenPoint.GetTag()) + 21 : origin;
}

// The first max units of text, without splitting a surrogate pair.
std::u16string Cut(std::u16string text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.resize(n);
  return text;
}

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13) || c == 0x3000; }

bool HasValidFix(const CAppContext& c) {
  const uint8_t* r = c.m_GpsRecord.data();
  return r[GPS_OFF_STATUS] == 'A' && GPS_GetLe32(r, GPS_OFF_LONGITUDE) != 0 && GPS_GetLe32(r, GPS_OFF_LATITUDE) != 0;
}

const WCHAR* Text(const WCHAR* s) { return s ? s : u""; }

}  // namespace

SHORT RSS_RegistIconCode(int index) { return kIconCodes[index >= 1 && index <= RSS_REGIST_ICONS ? index - 1 : 0]; }

int RSS_RegistIconIndex(SHORT classCode) {
  for (int i = 0; i < RSS_REGIST_ICONS; ++i)
    if (kIconCodes[i] == classCode) return i + 1;
  return 0;
}

std::u16string RSS_RegistInitialName(const SCH_PoiRecord& record, int origin) {
  return Cut(Text(origin == 21 ? record.GetAddress() : record.GetName()), RSS_REGIST_NAME_MAX);
}

std::u16string RSS_RegistInitialComment(const SCH_PoiRecord& record, int origin, int returnScreen) {
  if (returnScreen == kEditingList || origin == 23 || origin == 50) return Cut(Text(record.GetNote()), RSS_REGIST_COMMENT_MAX);
  if (origin == 2 || origin == 21 || origin == 27) return u"";
  std::u16string text = u"住所：\r\n";
  text += Text(record.GetAddress());
  text += u"\r\nコメント\r\n";
  text += Text(record.GetNote());
  text = Cut(std::move(text), RSS_REGIST_COMMENT_MAX);
  // A text cut at the limit would otherwise end in half a line break.
  if (text.size() == RSS_REGIST_COMMENT_MAX && IsWhiteSpace(text.back())) text.pop_back();
  return text;
}

void RSS_FirstPoint(const SCH_PoiRecord& record, LONG* longitude, LONG* latitude) {
  const SCH_PoiPointList* points = record.PeekPointList();
  const SCH_PoiPoint* first = points ? points->At(0) : nullptr;
  *longitude = first ? first->GetLongitude() : record.GetLongitude();
  *latitude = first ? first->GetLatitude() : record.GetLatitude();
}

// ---- 13 ----

CRegistPointEdit::CRegistPointEdit()
    : CRouteSetupScreen(u"RegistPointEdit.rsu", false, {kMapItem, kRegisterItem, kBackItem},
                        {kNameLabelItem, kCommentLabelItem},
                        {kNameBoxItem, kCommentBoxItem, kUpDownItem, kPreviewItem, kCentreItem}) {}

CRegistPointEdit::~CRegistPointEdit() {
  // The children go before the objects that stand for them.
  Destroy();
}

int CRegistPointEdit::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  CAppContext& c = *context;
  c.m_EditPoint.CopyFrom(c.m_ChosenPoint);

  if (!RSS_MakeOffscreen(hwnd_, &m_hMemDC, &m_hMemBitmap, &oldBitmap_)) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    GoBack();
    return static_cast<int>(kNoMemoryDc);
  }

  for (int i = 0; i < RSS_REGIST_ICONS; ++i)
    if (!m_IconImages[i].LoadFromResourceFile(kIconCodes[i])) {
      char trace[64];
      std::snprintf(trace, sizeof trace, "LoadBitmap ID[ %s ] Error.\n", kIconNames[i]);
      WFC_TRACE(trace);
      GoBack();
      return 0;
    }

  CreateButtons();
  const int origin = Origin(c);
  if (HasItem(kNameBoxItem) && m_pScreenData->CreateControl(hwnd_, &m_NameEdit, kNameBoxItem)) {
    SendMessageW(NameBox(), EM_LIMITTEXT, RSS_REGIST_NAME_MAX, 0);
    const std::u16string name = RSS_RegistInitialName(c.m_EditPoint, origin);
    if (!name.empty()) SetWindowTextW(NameBox(), name.c_str());
  }
  if (HasItem(kCommentBoxItem) && m_pScreenData->CreateControl(hwnd_, &m_CommentEdit, kCommentBoxItem)) {
    SendMessageW(CommentBox(), EM_LIMITTEXT, RSS_REGIST_COMMENT_MAX, 0);
    const std::u16string comment = RSS_RegistInitialComment(c.m_EditPoint, origin, c.m_nReturnScreenId);
    if (!comment.empty()) SetWindowTextW(CommentBox(), comment.c_str());
  }

  if (c.m_nReturnScreenId == kEditingList)
    if (const int index = RSS_RegistIconIndex(c.m_EditPoint.GetClassCode())) m_wIconIndex = static_cast<WORD>(index);

  if (const ScreenItem* u = Item(kUpDownItem); u && u->valid) {
    m_hCommonControls = LoadLibraryW(u"commctrl.dll");
    auto create = m_hCommonControls
                      ? reinterpret_cast<UpDownCreateFn>(GetProcAddressW(m_hCommonControls, MAKEINTRESOURCEW(14)))
                      : nullptr;
    if (create)
      m_hUpDown = create(u->word, u->x, u->y, u->width, u->height, hwnd_, u->id, GetAppInstance(), hwnd_, 1,
                         RSS_REGIST_ICONS, m_wIconIndex);
    if (!m_hUpDown) WFC_TRACE("CreateUpDownControl Error.\n");
  }

  LoadKeyboard();
  m_hIcon = LoadIconW(GetAppInstance(), MAKEINTRESOURCEW(99));
  EnableWindow(hwnd_, TRUE);
  return 1;
}

int CRegistPointEdit::LoadKeyboard() {
  // The folder is read as the device reads it (an unreadable value means no keyboard), but the
  // library comes from the program's own folder only: a settings value does not choose which code
  // runs.
  WCHAR folder[MAX_PATH] = {};
  if (SETTING_GetString("SoftwareKeyboad", "DllFolder", "\\Windows", folder, MAX_PATH, nullptr) == 0) {
    WFC_TRACE("GetPrivateProfileString( DllFolder ) Error.\n");
    return 0;
  }
  if (m_hKeyboardLib) return 0;
  m_hKeyboardLib = MODULE_Load(u"RovoAPI.dll");
  if (!m_hKeyboardLib) {
    WFC_TRACE("LoadLibrary( RovoAPI.dll ) Error.\n");
    return 0;
  }
  m_pfnMoveRovo = reinterpret_cast<void*>(GetProcAddressW(m_hKeyboardLib, u"MoveRovo"));
  m_pfnShow = reinterpret_cast<int (*)(int)>(GetProcAddressW(m_hKeyboardLib, u"Show"));
  if (!m_pfnMoveRovo || !m_pfnShow) {
    WFC_TRACE("GetProcAddress( RovoAPI ) Error.\n");
    return 0;
  }
  return 1;
}

void CRegistPointEdit::EndTextEntry() {
  HIMC context = ImmGetContext(nullptr);
  if (context) {
    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
    ImmReleaseContext(nullptr, context);
  }
  if (KeyboardLoaded()) m_pfnShow(0);
}

void CRegistPointEdit::GoBack() {
  CAppContext& c = *m_pAppContext;
  // A screen that asked for this one without naming itself gets the map rather than the end of
  // the program (an id outside 1 to 50).
  c.m_nNextScreenId = c.m_nReturnScreenId >= 1 && c.m_nReturnScreenId <= 50 ? c.m_nReturnScreenId : 1;
  c.m_nReturnScreenId = c.m_nPrevReturnScreenId;
  LeaveReplace();
}

void CRegistPointEdit::TapBox(CEdit& box, int& editing, int& other, LPARAM point) {
  other = 0;
  HWND h = box.GetSafeHwnd();
  if (!editing) {
    if (KeyboardLoaded()) m_pfnShow(1);
    // Set before the focus moves: the box's own focus notice comes back here at once.
    editing = 1;
    SetFocus(h);
    SendMessageW(h, EM_SETSEL, 0, -1);
    SendMessageW(h, EM_SCROLLCARET, 0, 0);
    return;
  }
  const WORD at = LOWORD(SendMessageW(h, EM_CHARFROMPOS, 0, point));
  SendMessageW(h, EM_SETSEL, at, at);
  SendMessageW(h, EM_SCROLLCARET, 0, 0);
}

LRESULT CRegistPointEdit::OnEditCommand(WPARAM wParam, LPARAM lParam) {
  if (!m_pAppContext) return -1;
  const WORD id = LOWORD(wParam);
  for (CEdit* box : {&m_NameEdit, &m_CommentEdit}) {
    HWND h = box->GetSafeHwnd();
    if (!h || id != GetDlgCtrlID(h)) continue;
    // A tap carries the tapped point; the box's own focus notice carries the box, and is no tap.
    if (HIWORD(wParam) == EN_SETFOCUS && lParam != reinterpret_cast<LPARAM>(h)) {
      if (box == &m_NameEdit)
        TapBox(m_NameEdit, m_bNameEditing, m_bCommentEditing, lParam);
      else
        TapBox(m_CommentEdit, m_bCommentEditing, m_bNameEditing, lParam);
    }
    return 0;
  }
  return OnCommand(wParam, lParam);
}

LRESULT CRegistPointEdit::OnLButtonUp(WPARAM wParam, LPARAM) {
  if (std::find(std::begin(kKeepEntryIds), std::end(kKeepEntryIds), LOWORD(wParam)) != std::end(kKeepEntryIds))
    return 0;
  EndTextEntry();
  m_bNameEditing = m_bCommentEditing = 0;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT CRegistPointEdit::OnVScroll(WPARAM wParam, LPARAM lParam) {
  // Only the screen's own control chooses the icon, and only one of the ten.
  if (!m_hUpDown || reinterpret_cast<HWND>(lParam) != m_hUpDown) return 0;
  m_wIconIndex = static_cast<WORD>(std::clamp<int>(HIWORD(wParam), 1, RSS_REGIST_ICONS));
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

std::u16string CRegistPointEdit::BoxText(const CEdit& box, int max) const {
  WCHAR text[RSS_REGIST_COMMENT_MAX + 1] = {};
  if (box.GetSafeHwnd()) GetWindowTextW(box.GetSafeHwnd(), text, max + 1);
  return text;
}

int CRegistPointEdit::Register() {
  CAppContext& c = *m_pAppContext;
  // What the input method still holds belongs to the text, with or without the keyboard kit; the
  // register button ends text entry too, so the next tap into a box shows the keyboard again.
  EndTextEntry();
  InvalidateRect(hwnd_, nullptr, FALSE);
  m_bNameEditing = m_bCommentEditing = 0;
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString("Setting", "RegistPointFile", "\\My Flash Disk\\RegistPoint.dat", path, MAX_PATH, nullptr) ==
      0)
    return -1;
  if (CountTextLines(path) >= REGISTPOINT_MAX_RECORDS && c.m_nReturnScreenId != kEditingList) {
    c.m_nNextScreenId = 15;
  } else {
    c.m_nNextScreenId = 14;
    c.m_EditPoint.SetClassCode(RSS_RegistIconCode(m_wIconIndex));
    c.m_EditPoint.SetName(BoxText(m_NameEdit, RSS_REGIST_NAME_MAX).c_str());
    c.m_EditPoint.SetNote(BoxText(m_CommentEdit, RSS_REGIST_COMMENT_MAX).c_str());
  }
  LeaveToDialog();
  return 0;
}

int CRegistPointEdit::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  switch (n) {
    case 1:  // map
      AppContext_ClearSearchData(&c);
      c.m_nNextScreenId = 1;
      c.m_nReturnScreenId = -1;
      c.m_hUnderWnd = nullptr;
      LeaveReplace();
      return 0;
    case 2:
      return Register();
    default:  // back
      GoBack();
      return 0;
  }
}

LRESULT CRegistPointEdit::OnEditPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  RECT client;
  HDC dc = BeginOffscreenPaint(m_hMemDC, ps, client);
  if (!dc) return -1;
  CAppContext& c = *m_pAppContext;

  const ScreenItem* u = Item(kUpDownItem);
  if (HBITMAP icon = m_IconImages[m_wIconIndex - 1].GetBitmap(); u && u->valid && icon) {
    HDC source = CreateCompatibleDC(m_hMemDC);
    if (source) {
      HGDIOBJ old = SelectObject(source, icon);
      const COLORREF transparent = GetPixel(source, 0, 0);
      SelectObject(source, old);
      DeleteDC(source);
      TransparentImage(m_hMemDC, u->x - u->width, u->y, u->width, u->height, icon, 0, 0, 16, 16, transparent);
    }
  }

  RSS_DrawPointPreview(c, m_hMemDC, Item(kPreviewItem), Item(kCentreItem), m_hIcon);

  SetBkMode(m_hMemDC, TRANSPARENT);
  SetTextColor(m_hMemDC, RGB(255, 255, 255));
  DrawItemText(m_hMemDC, kNameLabelItem, nullptr, true);
  DrawItemText(m_hMemDC, kCommentLabelItem, nullptr, true);

  BitBlt(dc, 0, 0, client.right, client.bottom, m_hMemDC, 0, 0, SRCCOPY);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CRegistPointEdit::OnEditDestroy(WPARAM wParam, LPARAM lParam) {
  RSS_FreeOffscreen(&m_hMemDC, &m_hMemBitmap, &oldBitmap_);
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = nullptr;
  if (m_hKeyboardLib) {
    if (KeyboardLoaded()) EndTextEntry();
    FreeLibrary(m_hKeyboardLib);
    m_hKeyboardLib = nullptr;
    m_pfnShow = nullptr;
    m_pfnMoveRovo = nullptr;
  }
  if (m_hCommonControls) FreeLibrary(m_hCommonControls);
  m_hCommonControls = nullptr;
  m_hUpDown = nullptr;
  return OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CRegistPointEdit::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CRegistPointEdit, OnEditCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CRegistPointEdit, OnEditDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CRegistPointEdit, OnEditPaint),
      WFC_ON_MESSAGE(WM_VSCROLL, CRegistPointEdit, OnVScroll),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CRegistPointEdit, OnLButtonUp),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}

// ---- 14 ----

CRegistPoint::CRegistPoint() : CRouteSetupScreen(u"RegistPoint.rsu", true, {1, 2}, {3}) {}

int CRegistPoint::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  if (n != 1) {
    LeaveBack(13);  // the edit screen as it was
    return 0;
  }
  SCH_PoiRecord& p = c.m_EditPoint;
  LONG pointLon = 0, pointLat = 0;
  RSS_FirstPoint(p, &pointLon, &pointLat);
  bool written;
  if (c.m_nReturnScreenId != kEditingList) {
    // A full file takes nothing (the count comes back unchanged): no record, no success.
    const int before = RegistPoint_Add(Text(p.GetName()), Text(p.GetNote()), p.GetClassCode(), p.GetLongitude(),
                                       p.GetLatitude(), pointLon, pointLat);
    written = before >= 0 && before < REGISTPOINT_MAX_RECORDS;
  } else {
    written = RegistPoint_Update(Text(p.GetName()), Text(p.GetNote()), p.GetClassCode(), p.GetLongitude(),
                                 p.GetLatitude(), static_cast<int>(p.GetTag()), pointLon, pointLat) == 1;
  }
  if (!written) {
    // The list would show without the point: the dialog stays for another try.
    LOG_Printf(LOG_CAT_UI, u"RegistPoint: the registered points file could not be written; nothing changed");
    return 0;
  }
  AppContext_ClearSearchData(&c);
  c.m_nNextScreenId = 23;
  LeaveCloseBoth();  // the edit screen under it closes too
  return 0;
}

// ---- 12 ----

CNowPointUpdConfirm::CNowPointUpdConfirm() : CRouteSetupScreen(u"NowPointUpdConfirm.rsu", true, {1, 2}, {3}) {}

int CNowPointUpdConfirm::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  if (n == 1) {
    AppContext_ClearSearchData(&c);
    c.m_hDialogWnd = c.m_hUnderWnd;
    c.m_bReuseScreen = 0;
    c.m_nNextScreenId = 1;
    c.m_nReturnScreenId = -1;
    // A receiver with a fix knows better where the car is.
    if (!HasValidFix(c)) c.m_CarMark.SetPosition(c.m_ChosenPoint.GetLongitude(), c.m_ChosenPoint.GetLatitude(), 0);
  } else {
    c.m_nNextScreenId = c.m_nReturnScreenId;
    if (c.m_nNextScreenId == 2) {
      c.m_bReuseScreen = 0;
      c.m_hDialogWnd = c.m_hUnderWnd;
    } else {
      c.m_bReuseScreen = 1;
    }
  }
  c.m_hScreenWnd = hwnd_;
  EnableWindow(c.m_hMainWnd, TRUE);
  PostChange(true);
  return 0;
}

/*
 * Lets the user choose which kinds of map icon are shown, through ten check boxes backed by
 * m_anSwitches. Load fills the switches from a settings file and UpdateBoxes brings the boxes into
 * line with them; a click goes through OnCommand to ToggleIcon and the same update. Nothing
 * reaches the file or the map until Leave calls SaveValues, which writes the switches and then
 * applies them. One index links the table, the switches and the boxes.
 */
#include "navisetupscreen/icon_set_screen.h"

#include <new>

#include "navisetupscreen/navi_set.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wincompat/wstring.h"

// The order matters: rows 0 to 8 are logo kinds and row 9 the extra marks for ApplyToMap, and
// CountOn names rows 8 and 9 as the default set. Items must run from 3 in step with the index,
// since OnCreate ties box i to item i + 3.
const NAVISET_IconSwitch NAVISET_ICONS[NAVISET_ICON_SWITCHES] = {
    {"IconStation", 3, 1505, 96, 0},   {"IconFastFood", 4, 1506, 49, 0},   {"IconFamilyRest", 5, 1507, 50, 0},
    {"IconStore", 6, 1508, 74, 0},     {"IconBank", 7, 1509, 75, 0},       {"IconPublic", 8, 1510, 81, 0},
    {"IconHospital", 9, 1511, 83, 0},  {"IconEducation", 10, 1512, 80, 0}, {"IconGasStation", 11, 1513, 34, 1},
    {"IconSignal", 12, 1514, -1, 1},
};

namespace {

constexpr int kBackgroundItem = 13, kTitleItem = 14;
constexpr int kMaxOn = 4;

}  // namespace

CIconSetScreen::CIconSetScreen() {
  WCHAR colour[15] = {};
  SETTING_GetString("Setting", "IconSetCBBGColor", "0xE3E3E3", colour, 15, nullptr);
  // The text is read as hexadecimal, with or without 0x, and text that is no number gives black.
  // The mask clears the top byte, which in a COLORREF is not part of the colour.
  m_hCheckBrush = CreateSolidBrush(static_cast<COLORREF>(wcstoul(colour, nullptr, 16) & 0xFFFFFFu));
  m_pScreenData = new (std::nothrow) CScreenData;
  if (m_pScreenData) m_pScreenData->LoadFile(u"IconSetScreen.rsu", -1);
}

CIconSetScreen::~CIconSetScreen() {
  Destroy();
  if (m_hCheckBrush) DeleteObject(m_hCheckBrush);
  delete m_pScreenData;
}

int CIconSetScreen::SetAppContext(CAppContext* context) {
  if (!context) {
    WFC_TRACE("Nothing CScreenData Error.\n");
    return -1;
  }
  m_pAppContext = context;
  return 0;
}

// The switches are loaded only after the boxes exist, because UpdateBoxes sets their check marks.
// Items 0 to 2 are picture buttons; the boxes, items 3 to 12, take no image.
int CIconSetScreen::OnCreate() {
  EnableWindow(hwnd_, FALSE);
  if (!m_pAppContext || !m_pScreenData) return -1;
  NAVISET_Control controls[13];
  for (int i = 0; i < 13; ++i)
    controls[i] = NAVISET_Control{i, i < 3 ? static_cast<CWnd*>(&m_Buttons[i]) : &m_Boxes[i - 3], i < 3};
  if (!NAVISET_CreateControls(m_pScreenData, u"IconSetScreen.rsu", hwnd_, controls, 13)) return -1;
  NAVISET_LoadBackground(m_pScreenData, u"IconSetScreen.rsu", kBackgroundItem, &m_Background, &kTitleItem, 1);
  if (Load(kMaintain) != 0) return -1;
  EnableWindow(hwnd_, TRUE);
  return 0;
}

LRESULT CIconSetScreen::OnCreateMsg(WPARAM, LPARAM) { return OnCreate(); }

int CIconSetScreen::Load(Source source) {
  const int result = LoadValues(source == kMaintain ? nullptr : u"INIT.ini");
  if (result != 0) return result;
  return UpdateBoxes();
}

// A missing key reads as 0, off. A stored 7 becomes 0 for IconBank but 1 for IconSignal, by the
// whenInvalid column.
int CIconSetScreen::LoadValues(const WCHAR* path) {
  WCHAR file[MAX_PATH];
  if (!NAVISET_ChooseFile(path, file)) return -1;
  for (int i = 0; i < NAVISET_ICON_SWITCHES; ++i) {
    const int value = SETTING_GetInt("NaviSetScreenValues", NAVISET_ICONS[i].key, 0, file);
    m_anSwitches[i] = value == 0 || value == 1 ? value : NAVISET_ICONS[i].whenInvalid;
  }
  return 0;
}

int CIconSetScreen::SaveValues(const WCHAR* path) {
  WCHAR file[MAX_PATH];
  if (!NAVISET_ChooseFile(path, file)) return 0xFFFF;
  for (int i = 0; i < NAVISET_ICON_SWITCHES; ++i) {
    WCHAR text[16];
    swprintf(text, 16, u"%ld", static_cast<LONG>(m_anSwitches[i]));
    if (SETTING_WriteString("NaviSetScreenValues", NAVISET_ICONS[i].key, text, file) != 0) return 0xFFFF;
  }
  // Reached only when all ten writes succeeded, so the map does not show a choice that was not
  // stored.
  ApplyToMap();
  return 0;
}

// This may change the switches as well as count them: a file with six on is replaced by the
// default set. UpdateBoxes therefore calls it before it reads any switch.
int CIconSetScreen::CountOn() {
  int on = 0;
  for (int value : m_anSwitches) on += value == 1;
  if (on <= kMaxOn) return on;
  for (int i = 0; i < NAVISET_ICON_SWITCHES; ++i)
    m_anSwitches[i] = i == 8 || i == 9 ? 1 : 0;  // gas stations and signals
  return 2;
}

int CIconSetScreen::UpdateBoxes() {
  // An earlier call may have disabled boxes, so all are enabled before the limit is applied again.
  // Going from four on to three thus frees the rest.
  for (CButton& box : m_Boxes)
    if (box.GetSafeHwnd()) EnableWindow(box.GetSafeHwnd(), TRUE);
  const int on = CountOn();
  for (int i = 0; i < NAVISET_ICON_SWITCHES; ++i) {
    HWND box = m_Boxes[i].GetSafeHwnd();
    if (!box) continue;
    SendMessageW(box, BM_SETCHECK, m_anSwitches[i] == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    // With four on, only those can change: a fifth cannot be switched on.
    if (on == kMaxOn && m_anSwitches[i] != 1) EnableWindow(box, FALSE);
  }
  return 0;
}

// The map is refreshed once, after all ten settings are made.
int CIconSetScreen::ApplyToMap() {
  if (!m_pAppContext) return -1;
  CVistrel& map = m_pAppContext->m_MapEngine;
  for (int i = 0; i < 9; ++i)
    map.SetLogoVisibility(static_cast<unsigned short>(NAVISET_ICONS[i].logoKind), m_anSwitches[i] == 1);
  map.SetExtMark(m_anSwitches[9] == 1);
  map.Refresh();
  return 0;
}

// The limit is kept by the disabled boxes, not here: switching on a fifth through this call would
// make CountOn restore the default set.
int CIconSetScreen::ToggleIcon(int index) {
  if (index < 0 || index >= NAVISET_ICON_SWITCHES) return 0;
  m_anSwitches[index] = m_anSwitches[index] == 1 ? 0 : 1;
  return UpdateBoxes();
}

// Only the switches and boxes change; the factory values are stored when the screen is left.
int CIconSetScreen::Initialise() { return Load(kInit); }

// Saving comes before the change request, so a failed write returns 0xFFFF with the screen still
// open and the choices intact.
int CIconSetScreen::Leave(int id) {
  if (!m_pAppContext) return -1;
  const int saved = SaveValues(nullptr);
  if (saved != 0) {
    LOG_Printf(LOG_CAT_UI, u"icon settings: the Maintain file was not written; the screen stays");
    return saved;
  }
  m_pAppContext->m_nNextScreenId = id;
  NAVISET_PostChange(m_pAppContext, this, true);
  return 0;
}

LRESULT CIconSetScreen::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  switch (id) {
    case 1502: return Initialise();
    case 1503: return Leave(28);
    case 1504: return Leave(1);
  }
  // Ids 1505 to 1514 are found through the table, so a new row needs no case of its own.
  for (int i = 0; i < NAVISET_ICON_SWITCHES; ++i)
    if (NAVISET_ICONS[i].command == id) return ToggleIcon(i);
  return -1;
}

LRESULT CIconSetScreen::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const bool drawn = dc && NAVISET_PaintBackground(hwnd_, dc, &m_Background, client.right, client.bottom);
  if (drawn) NAVISET_DrawItemText(dc, m_pScreenData, kTitleItem, nullptr, -1);
  EndPaint(hwnd_, &ps);
  return drawn ? 0 : -1;
}

// The brush fills the background behind the check boxes. Windows does not take ownership of it, so
// it is kept in a member and not created for each message.
LRESULT CIconSetScreen::OnCtlColorStatic(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hCheckBrush); }

// Both handles are nulled because the destructor releases them again if they are still set.
LRESULT CIconSetScreen::OnDestroy(WPARAM, LPARAM) {
  if (m_hCheckBrush) DeleteObject(m_hCheckBrush);
  m_hCheckBrush = nullptr;
  delete m_pScreenData;
  m_pScreenData = nullptr;
  return 0;
}

const WFC_MSGMAP* CIconSetScreen::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_CREATE, CIconSetScreen, OnCreateMsg),
      WFC_ON_MESSAGE(WM_COMMAND, CIconSetScreen, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CIconSetScreen, OnDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CIconSetScreen, OnPaint),
      WFC_ON_MESSAGE(WM_CTLCOLORSTATIC, CIconSetScreen, OnCtlColorStatic),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

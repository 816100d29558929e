/*
 * Runs the display settings page, whose four lists choose the route condition, rerouting, colours
 * and map direction. LoadLists fills them from the stored values, and a selection change only sets
 * one shared flag. When a command leads on to another screen or dialog, SaveChangedLists writes
 * each value to the Maintain file and then puts it into effect in the route block, the display
 * flags or the palette. If the check in OnCreate marked the Maintain file as restored, painting
 * the page also asks for a notice screen over it.
 */
#include "navisetupscreen/disp_set_screen.h"

#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

namespace {

constexpr int kTitleItem = 12, kBackgroundItem = 11;
// The ids are not consecutive, 1308 being a button, so OnCommand searches this table instead of
// testing a range.
constexpr int kListIds[4] = {1307, 1309, 1310, 1311};

}  // namespace

CDispSetScreen::CDispSetScreen() { MakeTitleFont(kTitleItem); }

CDispSetScreen::~CDispSetScreen() { Destroy(); }

int CDispSetScreen::OnCreate() {
  EnableWindow(hwnd_, FALSE);
  if (!m_pAppContext || !m_pScreenData) return -1;
  WCHAR maintain[MAX_PATH];
  NAVISET_MaintainFile(maintain);
  // Checked before LoadLists loads the values. The flag is kept for OnPaint, because the notice
  // can only come over a page that already exists.
  m_pAppContext->m_bRestored[APP_RESTORED_MAINTAIN] = CheckDataFileQuietly(maintain, 1, nullptr) == 1 ? 1 : 0;

  const NAVISET_Control controls[] = {
      {0, &m_EndButton, true},       {1, &m_NaviButtons[0], false}, {2, &m_NaviButtons[1], false},
      {3, &m_NaviButtons[2], false}, {4, &m_NaviButtons[3], false}, {5, &m_NaviButtons[4], false},
      {6, &m_Lists[0], false},       {7, &m_Lists[1], false},       {8, &m_Lists[2], false},
      {9, &m_Lists[3], false},       {10, &m_IconButton, true},     {24, &m_MinimiseButton, true}};
  if (!NAVISET_CreateControls(m_pScreenData, u"NaviSet.rsu", hwnd_, controls,
                              static_cast<int>(sizeof controls / sizeof controls[0])))
    return -1;
  LoadButtonImages();
  NAVISET_LoadBackground(m_pScreenData, u"NaviSet.rsu", kBackgroundItem, &m_Background, &kTitleItem, 1);

  if (LoadLists(kMaintain) != 0) {
    WFC_TRACE("OnCreate Error.\n");
    return -1;
  }
  EnableWindow(hwnd_, TRUE);
  return 0;
}

LRESULT CDispSetScreen::OnCreateMsg(WPARAM, LPARAM) { return OnCreate(); }

int CDispSetScreen::LoadLists(ListSource source) {
  // Emptied before the values are loaded, so if LoadValues fails the lists stay empty.
  for (CComboBox& list : m_Lists)
    if (list.GetSafeHwnd() && SendMessageW(list.GetSafeHwnd(), CB_GETCOUNT, 0, 0) > 0)
      SendMessageW(list.GetSafeHwnd(), CB_RESETCONTENT, 0, 0);
  const int loaded = LoadValues(source == kMaintain ? nullptr : u"INIT.ini");
  if (loaded != 0) return loaded;
  // One index serves m_Lists, NAVISET_OPTIONS and Value, so the three must keep the same order; a
  // new list has to be added at the same place in each.
  for (int i = 0; i < 4; ++i) {
    HWND list = m_Lists[i].GetSafeHwnd();
    if (!list) continue;  // reported at load: the page goes on without it
    for (int k = 0; k < NAVISET_OPTIONS[i].count; ++k)
      if (SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(NAVISET_OPTIONS[i].labels[k])) < 0) return -1;
    // A stored value beyond the last label leaves the list without a selection and is no error
    // here. SaveList then reads -1 and keeps the value as it was.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(*Value(i)), 0);
  }
  return 0;
}

int CDispSetScreen::SaveList(int index) {
  HWND list = m_Lists[index].GetSafeHwnd();
  if (list) {
    const LRESULT selection = SendMessageW(list, CB_GETCURSEL, 0, 0);
    // Without a list or a selection the present value stays, and it is still written below.
    if (selection >= 0 && selection < NAVISET_OPTIONS[index].count) *Value(index) = static_cast<int>(selection);
  }
  WCHAR maintain[MAX_PATH];
  NAVISET_MaintainFile(maintain);
  WCHAR text[16];
  swprintf(text, 16, u"%ld", static_cast<LONG>(*Value(index)));
  return SETTING_WriteString("NaviSetScreenValues", NAVISET_OPTIONS[index].key, text, maintain);
}

int CDispSetScreen::SaveCondition() {
  const int result = SaveList(NAVISET_CONDITION);
  if (result != 0) return result;
  // Relies on SaveChangedLists having tested m_pAppContext, as do the other save methods that set
  // display flags.
  const APP_GeoPoint car = m_pAppContext->m_CarMark.GetPosition();
  // A failure here is only logged: the Maintain file already has the value, so the route block
  // still gets the new condition and the result stays 0.
  if (!RouteSetting_SetStartAndCondition(m_nDispCondition, car.longitude, car.latitude))
    LOG_Printf(LOG_CAT_UI, u"display settings: the route setting file was not rewritten");
  NAVISET_Route().setPointFlags(NAVISET_ConditionWord(m_nDispCondition));
  return 0;
}

int CDispSetScreen::SaveReroute() {
  const int result = SaveList(NAVISET_REROUTE);
  if (result != 0) return result;
  // The sense is reversed: list entry 0 turns automatic rerouting on, any other entry turns it
  // off.
  m_pAppContext->m_DisplayFlags.m_bAutoReroute = m_nDispReroute == 0 ? 1 : 0;
  return 0;
}

int CDispSetScreen::SaveColor() {
  const int result = SaveList(NAVISET_COLOR);
  if (result != 0) return result;
  // The palette changes only once its number is stored, so a failed write leaves the old colours
  // on screen.
  ImportPalette(m_nDispColor);
  return 0;
}

int CDispSetScreen::SaveDirection() {
  const int result = SaveList(NAVISET_DIRECTION);
  if (result != 0) return result;
  // Here entry 0 clears the flag and any other entry sets it, the opposite of the reroute list.
  m_pAppContext->m_DisplayFlags.m_bNorthUp = m_nDispDirection != 0 ? 1 : 0;
  return 0;
}

int CDispSetScreen::SaveChangedLists() {
  if (!m_bListsChanged || !m_pAppContext) return 0;
  m_bListsChanged = 0;
  // One flag covers all four lists, so changing one rewrites them all. The chain stops at the
  // first failure: if SaveReroute fails, the condition is already in effect, while colour and
  // direction are neither saved nor applied.
  if (SaveCondition() != 0 || SaveReroute() != 0 || SaveColor() != 0 || SaveDirection() != 0) {
    LOG_Printf(LOG_CAT_UI, u"display settings: the Maintain file was not written");
    return -1;
  }
  return 0;
}

int CDispSetScreen::Initialise() {
  if (LoadLists(kInit) != 0) return -1;
  // LoadLists only fills the values and the lists, so they are put into effect here. After a
  // failed load this is skipped and a pending change stays marked.
  ApplyValues();
  m_bListsChanged = 0;
  return 0;
}

int CDispSetScreen::OpenNaviEnd() {
  if (!m_pAppContext) return -1;
  NAVISET_OpenDialog(m_pAppContext, this, 40);
  return 0;
}

int CDispSetScreen::GoToAppSet() { return RequestScreen(29); }

int CDispSetScreen::GoToIconSet() { return RequestScreen(32); }

int CDispSetScreen::RequestMinimise() {
  if (m_pAppContext) PostMessageW(m_pAppContext->m_hMainWnd, WFC_Messages().toMap, 130, 0);
  return 0;
}

LRESULT CDispSetScreen::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  // List notifications are handled before the buttons and end here, so opening or closing a list
  // never reaches the switch.
  for (int listId : kListIds)
    if (id == listId) {
      if (HIWORD(wParam) == CBN_SELCHANGE) m_bListsChanged = 1;
      else if (HIWORD(wParam) == CBN_CLOSEUP) Redraw();
      return 0;
    }
  switch (id) {
    case 1301: SaveChangedLists(); return OpenNaviEnd();
    case 1302: return Initialise();
    case 1303:
    case 1304: SaveChangedLists(); return GoToAppSet();
    case 1305: SaveChangedLists(); return GoToMap();
    case 1306: SaveChangedLists(); return GoToMainMenu();
    case 1308: SaveChangedLists(); return GoToIconSet();
    // Saves nothing, but the change flag stays set, so a later saving command on this page still
    // picks up the selection.
    case 1312: return RequestMinimise();
  }
  return -1;
}

LRESULT CDispSetScreen::OnPaint(WPARAM, LPARAM) {
  // Painted first, so the notice has a finished page beneath it.
  const LRESULT painted = PaintPage(kTitleItem);
  if (m_pAppContext && m_pAppContext->m_bRestored[APP_RESTORED_MAINTAIN]) {
    // The notice comes over this page, which stays; the manager clears the flag as it opens it.
    CAppContext& c = *m_pAppContext;
    c.m_bReuseScreen = 1;
    // 28 is this page's own screen number, the one the application page requests to come here; 49
    // is the screen to open over it.
    c.m_nDialogScreenId = 28;
    c.m_hUnderWnd = hwnd_;
    c.m_nNextScreenId = 49;
    // Posted, not sent, so this paint handler returns before the screen change is handled.
    PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&c), 0);
  }
  return painted;
}

const WFC_MSGMAP* CDispSetScreen::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_CREATE, CDispSetScreen, OnCreateMsg),
      WFC_ON_MESSAGE(WM_COMMAND, CDispSetScreen, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CNaviSet, OnDestroyPage),
      WFC_ON_MESSAGE(WM_PAINT, CDispSetScreen, OnPaint),
      WFC_END_OF_MAP,
  };
  // Names the map of CNaviSet as the base, so this page lists only the messages it routes itself.
  static const WFC_MSGMAP map{CNaviSet::ClassMessageMap(), entries};
  return &map;
}

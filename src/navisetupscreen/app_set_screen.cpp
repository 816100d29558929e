/*
 * Runs the application settings page and reads the demo route that the page can start. OnCreate
 * builds the controls and LoadList fills the one list from the stored values. A new selection only
 * sets m_bListsChanged, and the commands that lead away from the page call SaveChangedList before
 * they ask for the next screen. The demo command also cancels the current route, has the text
 * lines parsed into a local route, copies that into the application context and the route block,
 * and then switches to the map.
 */
#include "navisetupscreen/app_set_screen.h"

#include <cstdint>

#include "app/route_setting.h"
#include "app/user_text.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

namespace {

// kListId is the id that OnCommand receives, whereas the list is created from item 20 of the
// resource; the two numberings are separate.
constexpr int kTitleItem = 23, kBackgroundItem = 22, kListId = 1409;

// Strips trailing CR and LF characters only. A line holding just CR LF becomes empty and so counts
// as the separator in NAVISET_ParseDemoRoute, but a line with a single blank does not.
std::u16string WithoutLineEnd(const std::u16string& line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == u'\n' || line[end - 1] == u'\r')) --end;
  return line.substr(0, end);
}

// The comma-separated decimal numbers of a line (each within 32 bits); false when a field is not one.
bool Numbers(const std::u16string& text, std::vector<long>* out) {
  // After a false result, out may still hold the fields before the bad one: "12,x" leaves 12 in
  // it. Callers must test the result before using the numbers.
  out->clear();
  size_t at = 0;
  // One field is read per turn. "7, -3" gives 7 from the first turn and, after the skipped blank,
  // -3 from the second.
  while (true) {
    size_t end = text.find(u',', at);
    if (end == std::u16string::npos) end = text.size();
    size_t i = at;
    while (i < end && text[i] == u' ') ++i;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Refuses an empty field and a sign at the field's end. An empty text fails here too, as does
    // "1,2,", whose trailing comma starts a third field with nothing in it.
    if (i == end) return false;
    int64_t value = 0;
    for (; i < end && text[i] != u' '; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      value = value * 10 + (text[i] - u'0');
      // Tested after each digit, so value cannot overflow 64 bits however long the field is.
      // 2147483648 itself must pass here because it is valid after a minus sign; the range test
      // below refuses it when positive.
      if (value > INT64_C(0x80000000)) return false;
    }
    while (i < end && text[i] == u' ') ++i;
    // Blanks may follow the digits but nothing else may: "1 2" stops at the 2 and is refused.
    if (i != end) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out->push_back(static_cast<long>(value));
    if (end == text.size()) return true;
    at = end + 1;
  }
}

// Takes the first three numbers as longitude, latitude and kind and ignores further ones. The
// point is left untouched on failure.
bool Point(const std::u16string& line, NAVISET_DemoPoint* point) {
  std::vector<long> n;
  if (!Numbers(WithoutLineEnd(line), &n) || n.size() < 3) return false;
  *point = NAVISET_DemoPoint{static_cast<LONG>(n[0]), static_cast<LONG>(n[1]), static_cast<int>(n[2])};
  return true;
}

}  // namespace

// a, b and c each own a pair of bits, where 1 sets the lower bit, 2 the upper, and other values
// leave both clear. d is merged in as it is, so its own higher bits would mix with those pairs.
// For example 1, 2, 0, 3 gives 0x4000 | 0x2000 | 3 = 0x6003.
uint16_t NAVISET_DemoConditionWord(long a, long b, long c, long d) {
  uint32_t word = 0;
  if (a == 1) word |= 0x4000;
  if (a == 2) word |= 0x8000;
  if (b == 1) word |= 0x1000;
  if (b == 2) word |= 0x2000;
  if (c == 1) word |= 0x0400;
  if (c == 2) word |= 0x0800;
  word |= static_cast<uint32_t>(d);
  return static_cast<uint16_t>(word);
}

bool NAVISET_ParseDemoRoute(const std::vector<std::u16string>& lines, NAVISET_DemoRoute* out) {
  // Becomes the index of the first empty line, which is also the number of point lines before it:
  // a start, two via points and a destination give 4.
  size_t empty = 0;
  while (empty < lines.size() && !WithoutLineEnd(lines[empty]).empty()) ++empty;
  // The empty line after at least a start and a destination, at most five via points between them,
  // and the condition after it as the file's last line.
  if (empty == lines.size() || empty < 2 || empty - 2 > 5 || empty + 1 >= lines.size()) return false;
  // Filled locally and copied to out only after the last check, so a bad line late in the file
  // cannot leave the caller with half a route.
  NAVISET_DemoRoute route;
  if (!Point(lines[0], &route.start) || !Point(lines[empty - 1], &route.destination)) return false;
  // Visits the lines between the first and the last point. With the largest accepted count, 7, i
  // runs from 1 to 5 and fills via[0] to via[4] exactly.
  for (size_t i = 1; i + 1 < empty; ++i)
    if (!Point(lines[i], &route.via[route.viaCount++])) return false;
  std::vector<long> c;
  // Only the very last line is read as the condition; lines between the separator and it are
  // ignored. If the last line is itself empty, the whole route is refused.
  if (!Numbers(WithoutLineEnd(lines.back()), &c) || c.size() < 4) return false;
  route.condition = NAVISET_DemoConditionWord(c[0], c[1], c[2], c[3]);
  *out = route;
  return true;
}

CAppSetScreen::CAppSetScreen() { MakeTitleFont(kTitleItem); }

CAppSetScreen::~CAppSetScreen() { Destroy(); }

int CAppSetScreen::OnCreate() {
  // Input stays off until the controls and the list are complete. The error returns leave the
  // window disabled, and their -1 is also the result of WM_CREATE, which in Win32 stops the
  // creation of the window.
  EnableWindow(hwnd_, FALSE);
  if (!m_pAppContext || !m_pScreenData) return -1;
  const NAVISET_Control controls[] = {
      {13, &m_GpsButton, true},       {14, &m_DemoButton, true},      {15, &m_NaviButtons[0], false},
      {16, &m_NaviButtons[1], false}, {17, &m_NaviButtons[2], false}, {18, &m_NaviButtons[3], false},
      {19, &m_NaviButtons[4], false}, {20, &m_List, false},           {21, &m_ResetButton, true}};
  if (!NAVISET_CreateControls(m_pScreenData, u"NaviSet.rsu", hwnd_, controls,
                              static_cast<int>(sizeof controls / sizeof controls[0])))
    return -1;
  LoadButtonImages();
  NAVISET_LoadBackground(m_pScreenData, u"NaviSet.rsu", kBackgroundItem, &m_Background, &kTitleItem, 1);
  // While guidance runs the demo button looks disabled and ignores presses.
  if (m_pAppContext->m_nMapMode == 3 && m_DemoButton.GetSafeHwnd()) m_DemoButton.SetLook(0);

  if (LoadList(kMaintain) != 0) {
    WFC_TRACE("OnCreate Error.\n");
    return -1;
  }
  EnableWindow(hwnd_, TRUE);
  return 0;
}

LRESULT CAppSetScreen::OnCreateMsg(WPARAM, LPARAM) { return OnCreate(); }

int CAppSetScreen::LoadList(ListSource source) {
  HWND list = m_List.GetSafeHwnd();
  // Initialise calls this again on a filled list, so the old entries must go first or the labels
  // would appear twice.
  if (list && SendMessageW(list, CB_GETCOUNT, 0, 0) > 0) SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const int loaded = LoadValues(source == kMaintain ? nullptr : u"INIT.ini");
  if (loaded != 0) return loaded;
  if (list) {
    const NAVISET_Option& option = NAVISET_OPTIONS[NAVISET_APPDISP];
    for (int k = 0; k < option.count; ++k)
      if (SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(option.labels[k])) < 0) return -1;
    // The stored value doubles as the list index, which is why SaveAppDisp can store the selection
    // without translating it.
    if (SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(m_nAppDispSet), 0) < 0) return -1;
  }
  if (source == kInit) ApplyValues();
  return 0;
}

int CAppSetScreen::Initialise() {
  const int result = LoadList(kInit);
  if (result == 0) ApplyValues();
  // Drops a selection made before the reset: SaveChangedList then does nothing until the list
  // changes again.
  m_bListsChanged = 0;
  return result;
}

int CAppSetScreen::SaveChangedList() {
  if (!m_bListsChanged) return 0;
  // Cleared before the write, so a failed write is logged once and not tried again until the next
  // selection change.
  m_bListsChanged = 0;
  if (SaveAppDisp() != 0) {
    LOG_Printf(LOG_CAT_UI, u"application settings: the Maintain file was not written");
    return -1;
  }
  return 0;
}

int CAppSetScreen::SaveAppDisp() {
  if (!m_pAppContext) return -1;
  if (HWND list = m_List.GetSafeHwnd()) {
    const LRESULT selection = SendMessageW(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers -1 when nothing is selected; the earlier value is then kept and written
    // again.
    if (selection >= 0 && selection < NAVISET_OPTIONS[NAVISET_APPDISP].count) m_nAppDispSet = static_cast<int>(selection);
  }
  WCHAR text[16];
  swprintf(text, 16, u"%ld", static_cast<LONG>(m_nAppDispSet));
  WCHAR maintain[MAX_PATH];
  NAVISET_MaintainFile(maintain);
  const int written = SETTING_WriteString("NaviSetScreenValues", "AppDispSet", text, maintain);
  // A failed write ends here, before the display flag and the map are touched, although
  // m_nAppDispSet already holds the new selection.
  if (written != 0) return written;
  // Sent: the map has shown or removed its track when the call returns.
  const bool show = m_nAppDispSet == 0;
  // Value 0 means the track is shown: flag 1 and work code 4, otherwise flag 0 and code 5. The
  // flag is set before the message goes out, so a handler that reads it finds the new state.
  m_pAppContext->m_DisplayFlags.m_bAppDispFlag = show ? 1 : 0;
  SendMessageW(m_pAppContext->m_hMainWnd, WFC_Messages().mapDataWork, show ? 4 : 5, 0);
  return 0;
}

int CAppSetScreen::LoadDemoRoute() {
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString("Setting", "DemoRouteSettingFile", "\\My Flash Disk\\demo.pdr", path, MAX_PATH, nullptr) == 0)
    return 0;
  std::vector<std::u16string> lines;
  LoadTextLines(path, &lines);
  NAVISET_DemoRoute route;
  if (!NAVISET_ParseDemoRoute(lines, &route)) {
    LOG_Printf(LOG_CAT_UI, u"demo route: %s is not a demo route (%d lines)", path, static_cast<int>(lines.size()));
    return 0;
  }
  // Needs a context; StartDemo tests the pointer before it calls this.
  CAppContext& c = *m_pAppContext;
  c.m_ptRouteStart = APP_GeoPoint{route.start.longitude, route.start.latitude};
  c.m_nStartKind = route.start.kind;
  // Writes all five slots, not just the used ones. Unused entries of route are zero, so no via
  // point of an earlier route stays behind.
  for (int i = 0; i < 5; ++i) {
    c.m_aViaPoints[i] = APP_GeoPoint{route.via[i].longitude, route.via[i].latitude};
    c.m_aViaKinds[i] = route.via[i].kind;
  }
  c.m_wViaCount = route.viaCount;
  c.m_ptDestination = APP_GeoPoint{route.destination.longitude, route.destination.latitude};
  c.m_nDestKind = route.destination.kind;
  // The reset comes before the two setters, so it cannot undo the condition and speed given here.
  NAVISET_Route().resetRequest();
  NAVISET_Route().setPointFlags(route.condition);
  const int speed = SETTING_GetInt("NaviSetScreenValues", "DemoTollRoadSpeed", 120, nullptr);
  NAVISET_Route().setAveSpeed2(static_cast<uint16_t>(speed));
  return 1;
}

int CAppSetScreen::StartDemo() {
  if (!m_pAppContext) return -1;
  CAppContext& c = *m_pAppContext;
  // Cancelling comes before loading, so it cannot remove the points that LoadDemoRoute puts into
  // the context.
  CancelRoute(&c, 1);
  LoadDemoRoute();
  c.m_nNextScreenId = 1;
  // The same mode 3 makes OnCreate show the demo button as disabled when this page is next
  // created.
  c.m_nMapMode = 3;
  // The map is shown first, then it searches and drives the route block.
  NAVISET_PostChange(&c, this, true);
  PostMessageW(c.m_hMainWnd, WFC_Messages().mapDataWork, 1, 1);
  return 0;
}

int CAppSetScreen::GoToGpsSet() { return RequestScreen(31); }

int CAppSetScreen::GoToDispSet() { return RequestScreen(28); }

int CAppSetScreen::OpenTracePointReset() {
  if (!m_pAppContext) return -1;
  NAVISET_OpenDialog(m_pAppContext, this, 41);
  return 0;
}

LRESULT CAppSetScreen::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  if (id == kListId) {
    // A selection is only marked here; reading and saving it waits until a command leaves the
    // page.
    if (HIWORD(wParam) == CBN_SELCHANGE) m_bListsChanged = 1;
    else if (HIWORD(wParam) == CBN_CLOSEUP) Redraw();
    return 0;
  }
  switch (id) {
    // The result of the save is not used, here or in the cases below: the screen changes even if
    // the file could not be written.
    case 1401: SaveChangedList(); return GoToGpsSet();
    case 1402:
      // This test is what makes a press on the disabled-looking button do nothing, before anything
      // is saved or the running route is cancelled.
      if (m_DemoButton.GetSafeHwnd() && m_DemoButton.GetState() == CBmpBtn::kDisabled) return 0;
      SaveChangedList();
      return StartDemo();
    // No save first, since the reset replaces the selection anyway.
    case 1403: return Initialise();
    case 1404: SaveChangedList(); return GoToMainMenu();
    case 1405:
    case 1406: SaveChangedList(); return GoToDispSet();
    case 1407: SaveChangedList(); return GoToMap();
    case 1410: SaveChangedList(); return OpenTracePointReset();
  }
  return -1;
}

LRESULT CAppSetScreen::OnPaint(WPARAM, LPARAM) { return PaintPage(kTitleItem); }

const WFC_MSGMAP* CAppSetScreen::GetMessageMap() const {
  // Static because the caller keeps using the returned pointer after this call ends.
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_CREATE, CAppSetScreen, OnCreateMsg),
      WFC_ON_MESSAGE(WM_COMMAND, CAppSetScreen, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CNaviSet, OnDestroyPage),
      WFC_ON_MESSAGE(WM_PAINT, CAppSetScreen, OnPaint),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CNaviSet::ClassMessageMap(), entries};
  return &map;
}

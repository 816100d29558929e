/*
 * Holds what the settings screens share: helpers that build controls from a layout, draw
 * backgrounds and texts and ask for a screen change, and the base class CNaviSet with the five
 * stored navigation values. LoadValues reads the values from a settings file, and ApplyValues
 * saves them and passes four of them on to the display flags and the map palette. The option table
 * and the member table are walked with one index. Screen changes are only posted to the main
 * window, after the wanted id is put in the context.
 */
#include "navisetupscreen/navi_set.h"

#include <new>

#include "app/screen_manager.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

const char NAVISET_MAINTAIN_DEFAULT[] = "\\My Flash Disk\\Maintain.ini";

// The buffer must hold MAX_PATH characters.
void NAVISET_MaintainFile(WCHAR* out) {
  out[0] = 0;
  SETTING_GetString("Setting", "MaintainFile", NAVISET_MAINTAIN_DEFAULT, out, MAX_PATH, nullptr);
}

// Rows are in the order of kValueMembers, and a value is the position of its text in the row. The
// count is the limit LoadValues checks against, so it must match the texts given.
const NAVISET_Option NAVISET_OPTIONS[NAVISET_VALUES] = {
    {"DispCondition", 4, {u"標準", u"距離優先", u"幹線優先", u"有料回避"}},
    {"DispReroute", 2, {u"オート", u"手動", nullptr, nullptr}},
    {"DispColor", 3, {u"昼", u"夜", u"屋外", nullptr}},
    {"DispDirection", 2, {u"走行方向", u"北上固定", nullptr, nullptr}},
    {"AppDispSet", 2, {u"表示する", u"表示しない", nullptr, nullptr}},
};

// Any condition other than 1, 2 or 3 gives 0, the same word as condition 0.
uint16_t NAVISET_ConditionWord(int condition) {
  switch (condition) {
    case 1: return 0x0001;
    case 2: return 0x5002;
    case 3: return 0xA800;
    default: return 0x0000;
  }
}

namespace {

const NAVISET_RouteCalls kProgramRoute{
    [] { NC_RouteFacade::ResetRequest(); },
    [](uint16_t word) { NC_RouteFacade::SetPointFlags(word); },
    [](uint16_t speed) { NC_RouteFacade::SetAveSpeed2(speed); },
};
// The route is reached through this pointer so that a test can put its own calls in place. The
// table is not copied and must outlive its use; passing null brings back the program's own.
const NAVISET_RouteCalls* gRoute = &kProgramRoute;

int CNaviSet::*const kValueMembers[NAVISET_VALUES] = {&CNaviSet::m_nDispCondition, &CNaviSet::m_nDispReroute,
                                                      &CNaviSet::m_nDispColor, &CNaviSet::m_nDispDirection,
                                                      &CNaviSet::m_nAppDispSet};

}  // namespace

// A null path selects the Maintain file, while an empty one is refused. A path too long for the
// buffer is cut, and wcsncpy then writes no terminator, hence the explicit one.
bool NAVISET_ChooseFile(const WCHAR* path, WCHAR* file) {
  if (path && path[0] == 0) return false;
  if (path) {
    wcsncpy(file, path, MAX_PATH - 1);
    file[MAX_PATH - 1] = 0;
  } else {
    NAVISET_MaintainFile(file);
  }
  return true;
}

// An item missing from the layout is logged and skipped, and the result can still be true. Callers
// must therefore check GetSafeHwnd before using a control. Only a failed creation stops the loop,
// leaving the controls made so far.
bool NAVISET_CreateControls(CScreenData* layout, const char16_t* file, HWND parent, const NAVISET_Control* controls,
                            int count) {
  for (int i = 0; i < count; ++i) {
    const int item = controls[i].item;
    if (!NAVISET_CheckItems(layout, file, &item, 1, nullptr)) continue;
    if (!layout->CreateControl(parent, controls[i].control, item)) {
      WFC_TRACE("CreateControl Error.\n");
      return false;
    }
    if (controls[i].images) layout->LoadImage(controls[i].control, item);
  }
  return true;
}

void NAVISET_LoadBackground(CScreenData* layout, const char16_t* file, int item, CResImage* holder,
                            const int* textItems, int textCount) {
  if (NAVISET_CheckItems(layout, file, &item, 1, nullptr)) layout->LoadImage(holder, item);
  // Called for its log lines alone; a missing text item does not stop the screen.
  NAVISET_CheckItems(layout, file, textItems, textCount, nullptr);
}

const NAVISET_RouteCalls& NAVISET_Route() { return *gRoute; }
void NAVISET_SetRouteCallsForTest(const NAVISET_RouteCalls* calls) { gRoute = calls ? calls : &kProgramRoute; }

// Goes through every item even after one is missing, so that each gap is logged and present, when
// given, is filled completely. Without a layout all items count as missing.
bool NAVISET_CheckItems(const CScreenData* layout, const char16_t* file, const int* items, int count, bool* present) {
  bool all = true;
  for (int i = 0; i < count; ++i) {
    const ScreenItem* record = layout ? layout->GetRecord(items[i]) : nullptr;
    const bool there = record && record->valid;
    if (!there) {
      LOG_Printf(LOG_CAT_UI, u"%s: item %d is missing; its part is left out", file, items[i]);
      all = false;
    }
    if (present) present[i] = there;
  }
  return all;
}

// A colour of -1 takes the item's own, 0 or more is used as given, and any other negative value
// keeps the colour the DC already has. A null text means the item's caption. The previous font is
// selected again because the caller owns font and may delete it, which must not happen while it is
// in the DC.
void NAVISET_DrawItemText(HDC dc, const CScreenData* layout, int item, HFONT font, long colour, const WCHAR* text) {
  const ScreenItem* record = layout ? layout->GetRecord(item) : nullptr;
  if (!dc || !record || !record->valid || (!text && !record->caption)) return;
  RECT r = layout->GetRect(item);
  SetBkMode(dc, TRANSPARENT);
  if (colour == -1) SetTextColor(dc, record->colour);
  else if (colour >= 0) SetTextColor(dc, static_cast<COLORREF>(colour));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  DrawTextW(dc, text ? text : record->caption->c_str(), -1, &r, record->word);
  if (font) SelectObject(dc, old);
}

// The memory DC only tests whether one can be created; the drawing goes straight to dc. False
// reports that test alone, not the outcome of Blt.
bool NAVISET_PaintBackground(HWND window, HDC dc, CResImage* background, int width, int height) {
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    return false;
  }
  DeleteDC(memory);
  background->Blt(0, 0, width, height, window, dc, 0);
  return true;
}

// Set m_nNextScreenId before calling. The message is posted, so this returns before the change
// takes place, and with closeThis it carries the screen's pointer: the object must still exist
// when the message is handled.
void NAVISET_PostChange(CAppContext* context, CWnd* screen, bool closeThis) {
  context->m_hScreenWnd = closeThis ? screen->GetSafeHwnd() : nullptr;
  PostMessageW(context->m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context),
               closeThis ? reinterpret_cast<LPARAM>(screen) : 0);
}

// The calling screen stays open beneath the dialog, so its window and the current screen id are
// recorded and no screen is handed over for closing.
void NAVISET_OpenDialog(CAppContext* context, CWnd* screen, int dialogId) {
  context->m_nNextScreenId = dialogId;
  context->m_hUnderWnd = screen->GetSafeHwnd();
  context->m_nDialogScreenId = context->m_nCurrentScreenId;
  NAVISET_PostChange(context, screen, false);
}

CNaviSet::CNaviSet() {
  m_pScreenData = new (std::nothrow) CScreenData;
  if (m_pScreenData) m_pScreenData->LoadFile(u"NaviSet.rsu", -1);
}

// The derived part is already gone here, so a virtual call such as GetMessageMap resolves to the
// version of CNaviSet.
CNaviSet::~CNaviSet() {
  Destroy();
  if (m_hTitleFont) DeleteObject(m_hTitleFont);
  delete m_pScreenData;
}

// Without a font in the layout the handle stays null and the title is drawn in the DC's current
// font. An existing handle is overwritten without being deleted, so call this once per window.
void CNaviSet::MakeTitleFont(int item) {
  LOGFONTW font;
  if (m_pScreenData && m_pScreenData->GetFont(item, &font)) m_hTitleFont = CreateFontIndirectW(&font);
}

int CNaviSet::RequestScreen(int id) {
  if (!m_pAppContext) return -1;
  m_pAppContext->m_nNextScreenId = id;
  NAVISET_PostChange(m_pAppContext, this, true);
  return 0;
}

// The background goes first since it covers the whole client area, the title on top of it.
// BeginPaint and EndPaint stay paired even when drawing fails.
LRESULT CNaviSet::PaintPage(int titleItem) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const bool drawn = dc && NAVISET_PaintBackground(hwnd_, dc, &m_Background, client.right, client.bottom);
  if (drawn) NAVISET_DrawItemText(dc, m_pScreenData, titleItem, m_hTitleFont, -1);
  EndPaint(hwnd_, &ps);
  return drawn ? 0 : -1;
}

// Releases the title font only; the layout is left to OnDestroy. Nulling the handle keeps the
// destructor from deleting it again.
LRESULT CNaviSet::OnDestroyPage(WPARAM, LPARAM) {
  if (m_hTitleFont) DeleteObject(m_hTitleFont);
  m_hTitleFont = nullptr;
  return 0;
}

int* CNaviSet::Value(int index) { return index >= 0 && index < NAVISET_VALUES ? &(this->*kValueMembers[index]) : nullptr; }

int CNaviSet::SetAppContext(CAppContext* context) {
  if (!context) {
    WFC_TRACE("Nothing CScreenData Error.\n");
    return -1;
  }
  m_pAppContext = context;
  return 0;
}

// A value outside its row's options becomes 0, the first option: DispColor has three, so 2 is kept
// and 3 reads as 0.
int CNaviSet::LoadValues(const WCHAR* path) {
  WCHAR file[MAX_PATH];
  if (!NAVISET_ChooseFile(path, file)) return -1;
  for (int i = 0; i < NAVISET_VALUES; ++i) {
    const int value = SETTING_GetInt("NaviSetScreenValues", NAVISET_OPTIONS[i].key, 0, file);
    *Value(i) = value < 0 || value >= NAVISET_OPTIONS[i].count ? 0 : value;
  }
  return 0;
}

// Stops at the first failed write, with the keys before it already stored.
int CNaviSet::SaveValues(const WCHAR* path) {
  WCHAR file[MAX_PATH];
  if (!NAVISET_ChooseFile(path, file)) return 0xFFFF;
  for (int i = 0; i < NAVISET_VALUES; ++i) {
    WCHAR text[16];
    swprintf(text, 16, u"%ld", static_cast<LONG>(*Value(i)));
    if (SETTING_WriteString("NaviSetScreenValues", NAVISET_OPTIONS[i].key, text, file) != 0) return 0xFFFF;
  }
  return 0;
}

// Colours other than 0 and 1 take the outdoor palette.
void CNaviSet::ImportPalette(int colour) {
  if (!m_pAppContext) return;
  const char* key = colour == 0 ? "NormalPaletteFile" : colour == 1 ? "NightPaletteFile" : "OutdoorPaletteFile";
  const char* fallback = colour == 0   ? "\\My Flash Disk\\NORMAL.plx"
                         : colour == 1 ? "\\My Flash Disk\\NIGHT.plx"
                                       : "\\My Flash Disk\\OUTDOOR.plx";
  WCHAR palette[MAX_PATH] = {};
  SETTING_GetString("Map", key, fallback, palette, MAX_PATH, nullptr);
  m_pAppContext->m_MapEngine.ImportPalette(palette);
}

// A failed save is only logged and the values still take effect, unlike CIconSetScreen, which
// stays open. The first option, 0, turns the first two flags on, but for the direction it means
// the driving direction, so m_bNorthUp is set by the other option. The route condition is stored
// but not passed on here.
int CNaviSet::ApplyValues() {
  if (SaveValues(nullptr) != 0) LOG_Printf(LOG_CAT_UI, u"navigation settings: the Maintain file was not written");
  if (!m_pAppContext) return 0;
  CMapDisplayFlags& flags = m_pAppContext->m_DisplayFlags;
  flags.m_bAppDispFlag = m_nAppDispSet == 0 ? 1 : 0;
  flags.m_bAutoReroute = m_nDispReroute == 0 ? 1 : 0;
  ImportPalette(m_nDispColor);
  flags.m_bNorthUp = m_nDispDirection != 0 ? 1 : 0;
  return 0;
}

// Button i shows the image of item i + 1; buttons without a window are passed over.
int CNaviSet::LoadButtonImages() {
  if (!m_pScreenData) return 0;
  for (int i = 0; i < 5; ++i)
    if (m_NaviButtons[i].GetSafeHwnd()) m_pScreenData->LoadImage(&m_NaviButtons[i], i + 1);
  return 0;
}

int CNaviSet::GoToMainMenu() { return RequestScreen(5); }

int CNaviSet::GoToMap() { return RequestScreen(1); }

LRESULT CNaviSet::OnDestroy(WPARAM, LPARAM) {
  delete m_pScreenData;
  m_pScreenData = nullptr;
  return 0;
}

// Static so that a derived class can name it as the parent of its own map, as this one names that
// of CWnd.
const WFC_MSGMAP* CNaviSet::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_DESTROY, CNaviSet, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

const WFC_MSGMAP* CNaviSet::GetMessageMap() const { return ClassMessageMap(); }

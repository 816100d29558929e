/*
 * Runs a screen from its layout file. The constructor loads the layout and notes missing items,
 * Init places the window and creates the buttons, and the message map then leads paints to the
 * background and text items and commands to the derived class's OnButton. Leaving a screen means
 * filling the shared context and posting a change request to the main window, which acts on it
 * later. Init has to come before any of the leaving functions, since they use the context pointer
 * without testing it.
 */
#include "routesetupscreen/route_setup_screen.h"

#include <algorithm>
#include <new>

#include "app/screen_data.h"
#include "platform/log.h"
#include "wfc/messages.h"

CRouteSetupScreen::CRouteSetupScreen(const WCHAR* layoutFile, bool dialog, std::initializer_list<int> buttons,
                                     std::initializer_list<int> texts, std::initializer_list<int> other)
    : dialog_(dialog), buttonItems_(buttons), textItems_(texts), otherItems_(other) {
  // A failed allocation still adds a null entry, so buttons_[i] always belongs to buttonItems_[i].
  for (size_t i = 0; i < buttonItems_.size(); ++i) buttons_.emplace_back(new (std::nothrow) CBmpBtn);
  m_pScreenData.reset(new (std::nothrow) CScreenData);
  if (m_pScreenData) m_pScreenData->LoadFile(layoutFile, dialog ? 0 : -1);
  // Set before CheckItems, whose log lines name the layout.
  layoutName_ = layoutFile;
  CheckItems();
}

CRouteSetupScreen::~CRouteSetupScreen() {
  // The buttons are children: the window goes first, so that none outlives its object.
  Destroy();
}

// Item 0 is wanted by every screen, as background and frame. Sorting and removing duplicates
// reports an item once even if two lists name it: buttons {3, 4} and texts {4, 5} check 0, 3, 4
// and 5. If the layout object could not be made, all of them count as missing.
void CRouteSetupScreen::CheckItems() {
  std::vector<int> wanted{0};
  for (const auto* list : {&buttonItems_, &textItems_, &otherItems_}) wanted.insert(wanted.end(), list->begin(), list->end());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  for (int item : wanted)
    if (!HasItem(item)) {
      missing_.push_back(item);
      LOG_Printf(LOG_CAT_UI, u"%s: item %d is missing; its part is left out", layoutName_.c_str(), item);
    }
}

bool CRouteSetupScreen::HasItem(int item) const {
  const ScreenItem* r = Item(item);
  return r && r->valid;
}

const ScreenItem* CRouteSetupScreen::Item(int item) const {
  return m_pScreenData ? m_pScreenData->GetRecord(item) : nullptr;
}

// For x 8 and a width field of 184 the right edge is 192, but with rightBottom the field already
// is the edge, so it stays 184. An absent item gives an empty rectangle.
RECT CRouteSetupScreen::ItemRect(int item, bool rightBottom) const {
  const ScreenItem* r = Item(item);
  if (!r) return RECT{0, 0, 0, 0};
  if (rightBottom) return RECT{r->x, r->y, r->width, r->height};
  return RECT{r->x, r->y, r->x + r->width, r->y + r->height};
}

CBmpBtn* CRouteSetupScreen::GetButton(int item) {
  for (size_t i = 0; i < buttonItems_.size(); ++i)
    if (buttonItems_[i] == item) return buttons_[i] && buttons_[i]->GetSafeHwnd() ? buttons_[i].get() : nullptr;
  return nullptr;
}

int CRouteSetupScreen::ButtonId(int n) const {
  // HasItem is also false without layout data, so the next line can use m_pScreenData untested.
  if (n < 1 || n > static_cast<int>(buttonItems_.size()) || !HasItem(buttonItems_[n - 1])) return -1;
  return m_pScreenData->GetId(buttonItems_[n - 1]);
}

int CRouteSetupScreen::Init(CAppContext* context) {
  // Input stays off until the buttons exist, so a tap cannot reach a half-built screen.
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  if (dialog_ && HasItem(0)) {
    const ScreenItem* frame = Item(0);
    SetWindowPos(hwnd_, HWND_TOPMOST, frame->x, frame->y, frame->width, frame->height, SWP_SHOWWINDOW);
  }
  CreateButtons();
  EnableWindow(hwnd_, TRUE);
  return 1;
}

void CRouteSetupScreen::CreateButtons() {
  if (HasItem(0)) m_pScreenData->LoadImage(&m_Background, 0);
  for (size_t i = 0; i < buttonItems_.size(); ++i) {
    if (!buttons_[i] || !HasItem(buttonItems_[i])) continue;
    m_pScreenData->LoadImage(buttons_[i].get(), buttonItems_[i]);
    m_pScreenData->CreateControl(hwnd_, buttons_[i].get(), buttonItems_[i]);
  }
}

// Draws nothing when there is neither a text nor a caption. If the item's font cannot be made, the
// font already selected in dc is used.
void CRouteSetupScreen::DrawItemText(HDC dc, int item, const WCHAR* text, bool rightBottom) const {
  const ScreenItem* r = Item(item);
  if (!r || !r->valid) return;
  if (!text) text = r->caption ? r->caption->c_str() : nullptr;
  if (!text) return;
  LOGFONTW lf{};
  HFONT font = m_pScreenData->GetFont(item, &lf) ? CreateFontIndirectW(&lf) : nullptr;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  RECT rect = ItemRect(item, rightBottom);
  DrawTextW(dc, text, -1, &rect, r->word);
  if (font) {
    // The font has to be out of the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
  }
}

void CRouteSetupScreen::DrawTexts(HDC dc, bool rightBottom) const {
  SetBkMode(dc, TRANSPARENT);
  for (int item : textItems_) {
    const ScreenItem* r = Item(item);
    if (!r || !r->valid) continue;
    SetTextColor(dc, r->colour & 0xFFFFFF);
    DrawItemText(dc, item, ItemText(item), rightBottom);
  }
}

// When a device context is returned, the paint is still open and the caller must end it with the
// same ps. On null it is already ended, so it must not be ended again.
HDC CRouteSetupScreen::BeginOffscreenPaint(HDC memory, PAINTSTRUCT& ps, RECT& client) {
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!memory || !dc) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    EndPaint(hwnd_, &ps);
    return nullptr;
  }
  client = RECT{};
  GetClientRect(hwnd_, &client);
  m_Background.Blt(0, 0, client.right, client.bottom, hwnd_, memory, 0);
  return dc;
}

LRESULT CRouteSetupScreen::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // Made only to find out whether a memory context can be had; the drawing below goes straight to
  // dc.
  HDC memory = dc ? CreateCompatibleDC(dc) : nullptr;
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    EndPaint(hwnd_, &ps);
    return -1;
  }
  DeleteDC(memory);  // the background holder keeps its own memory context
  const ScreenItem* frame = Item(0);
  if (frame) m_Background.Blt(0, 0, frame->width, frame->height, hwnd_, dc, 0);
  DrawTexts(dc, false);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CRouteSetupScreen::OnCommand(WPARAM wParam, LPARAM) {
  if (!m_pAppContext) return -1;
  const int id = LOWORD(wParam);
  // Buttons without a window are passed over but still count, so the third button of the list is
  // always OnButton(3), even when the second is missing.
  for (size_t i = 0; i < buttonItems_.size(); ++i)
    if (buttons_[i] && buttons_[i]->GetSafeHwnd() && m_pScreenData->GetId(buttonItems_[i]) == id)
      return OnButton(static_cast<int>(i) + 1);
  return -1;
}

LRESULT CRouteSetupScreen::OnDestroy(WPARAM, LPARAM) {
  // From here on Item gives null and HasItem false, so later calls find an empty layout.
  m_pScreenData.reset();
  return 0;
}

// Posted rather than sent, so the button handler that asks for the change returns before the main
// window acts on it.
void CRouteSetupScreen::PostChange(bool fromThis) {
  PostMessageW(m_pAppContext->m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pAppContext),
               fromThis ? reinterpret_cast<LPARAM>(this) : 0);
}

void CRouteSetupScreen::LeaveReplace() {
  m_pAppContext->m_hScreenWnd = hwnd_;
  PostChange(true);
}

// Posts no requester, since this screen is not the one to close. Its window and id go into the
// context as what lies under the dialog.
void CRouteSetupScreen::LeaveToDialog() {
  CAppContext& c = *m_pAppContext;
  c.m_hScreenWnd = nullptr;
  c.m_hDialogWnd = nullptr;
  c.m_hUnderWnd = hwnd_;
  c.m_nDialogScreenId = c.m_nCurrentScreenId;
  PostChange(false);
}

void CRouteSetupScreen::LeaveBack(int underId) {
  CAppContext& c = *m_pAppContext;
  c.m_hScreenWnd = hwnd_;
  c.m_bReuseScreen = 1;
  c.m_nNextScreenId = underId;
  PostChange(true);
}

void CRouteSetupScreen::LeaveCloseBoth() {
  CAppContext& c = *m_pAppContext;
  c.m_hScreenWnd = hwnd_;
  // The under-window is handed over as the dialog window, so the request names both windows to
  // close.
  c.m_hDialogWnd = c.m_hUnderWnd;
  PostChange(true);
}

const WFC_MSGMAP* CRouteSetupScreen::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CRouteSetupScreen, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CRouteSetupScreen, OnDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CRouteSetupScreen, OnPaint),
      WFC_END_OF_MAP,
  };
  // Messages not listed above go on to the map of CWnd.
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

const WFC_MSGMAP* CRouteSetupScreen::GetMessageMap() const { return ClassMessageMap(); }

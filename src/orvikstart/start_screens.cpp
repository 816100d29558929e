/*
 * Builds two picture screens and turns their messages into requests for the next screen. A
 * screen's constructor loads its layout; Init then loads the pictures, makes the controls where
 * there are some, and the paint handler blits the picture the screen keeps. To move on, a screen
 * writes the wanted id into the shared context and posts a message to the main window, so neither
 * screen replaces itself. WM_DESTROY drops the layout, and code that needs it tests it first.
 */
#include "orvikstart/start_screens.h"

#include <new>
#include <string>

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "platform/settings.h"
#include "wfc/messages.h"
#include "wincompat/wstdio.h"
#include "wincompat/wstring.h"

namespace {

// Blits a background holder's bitmap at (0, 0) over width x height of the window.
LRESULT PaintBackground(CWnd* window, const CResImage& background, int width, int height) {
  HWND hwnd = window->GetSafeHwnd();
  CDC* dc = CDC::FromHandle(GetDC(hwnd));
  HDC memory = CreateCompatibleDC(dc->m_hDC);
  if (!memory) {
    WFC_TRACE("CreateCompatibleDC Error.\n");
    window->ReleaseDC(dc);
    return -1;
  }
  PAINTSTRUCT ps;
  // BeginPaint clears the update area, without which WM_PAINT would keep coming, even when there
  // is no bitmap to draw. The drawing itself goes through the GetDC context, so it covers the
  // whole width x height and not just the invalid part.
  BeginPaint(hwnd, &ps);
  if (background.GetBitmap()) {
    HGDIOBJ old = SelectObject(memory, background.GetBitmap());
    BitBlt(dc->m_hDC, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    // The holder still owns its bitmap, so it must be out of the memory DC before that DC is
    // deleted.
    SelectObject(memory, old);
  }
  window->ReleaseDC(dc);
  EndPaint(hwnd, &ps);
  DeleteDC(memory);
  return 0;
}

// Posting lets the calling handler return before the change runs, which may destroy the sender.
// The id travels in the context, not in the message, so a second request made before the first is
// handled overwrites it.
void AskForScreen(CAppContext* context, CWnd* sender, int id) {
  context->m_nNextScreenId = id;
  context->m_hScreenWnd = sender->GetSafeHwnd();
  PostMessageW(context->m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context),
               reinterpret_cast<LPARAM>(sender));
}

// Null means only that the allocation failed. The result of LoadFile is not looked at, so a layout
// can be there without its items.
std::unique_ptr<CScreenData> LoadLayout(const WCHAR* name, int baseIndex) {
  std::unique_ptr<CScreenData> layout(new (std::nothrow) CScreenData);
  if (layout) layout->LoadFile(name, baseIndex);
  return layout;
}

}  // namespace

// ---- CStart ----

CStart::CStart() : layout_(LoadLayout(u"Start.rsu", -1)) {}

// Destroy runs here because, once this destructor is over, a virtual GetMessageMap call no longer
// reaches this class's map and OnDestroy would be missed.
CStart::~CStart() { Destroy(); }

int CStart::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  context_ = context;
  if (layout_) layout_->LoadImage(&background_, 0);
  Redraw();
  EnableWindow(hwnd_, TRUE);
  return 0;
}

LRESULT CStart::OnPaint(WPARAM, LPARAM) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  return PaintBackground(this, background_, client.right, client.bottom);
}

LRESULT CStart::OnStartWarning(WPARAM, LPARAM) {
  if (context_) AskForScreen(context_, this, 4);
  return 0;
}

LRESULT CStart::OnDestroy(WPARAM, LPARAM) {
  layout_.reset();
  return 0;
}

const WFC_MSGMAP* CStart::GetMessageMap() const {
  // Being local statics, the entries are filled at the first call, so WFC_Messages() is not needed
  // during static initialisation.
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_PAINT, CStart, OnPaint),
      WFC_ON_MESSAGE(WFC_Messages().startWarning, CStart, OnStartWarning),
      WFC_ON_MESSAGE(WM_DESTROY, CStart, OnDestroy),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

// ---- CCaution ----

CCaution::CCaution() {
  WCHAR colour[15] = {};
  SETTING_GetString("Setting", "EditBGColor", "0xFFFFFF", colour, 15, nullptr);
  // Base 16 takes the text with or without "0x". The number is used as a COLORREF, whose low byte
  // is red: "0xFF0000" gives blue, not red.
  editBrush_ = CreateSolidBrush(wcstoul(colour, nullptr, 16));
  layout_ = LoadLayout(u"Caution.rsu", 0);
}

CCaution::~CCaution() {
  // The brush can go here or in OnDestroy. Whichever comes first sets it to null, so the Destroy
  // below does not delete it again.
  if (editBrush_) DeleteObject(editBrush_);
  editBrush_ = nullptr;
  Destroy();
}

int CCaution::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  context_ = context;
  if (layout_) {
    const RECT frame = layout_->GetRect(0);
    SetWindowPos(hwnd_, InsertTopMost.GetSafeHwnd(), frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_SHOWWINDOW);
    layout_->LoadImage(&background_, 0);
    layout_->LoadImage(&agree_, 1);
    layout_->CreateControl(hwnd_, &agree_, 1);
    layout_->LoadImage(&decline_, 2);
    layout_->CreateControl(hwnd_, &decline_, 2);
    layout_->CreateControl(hwnd_, &text_, 3);
  }
  // Must follow the creation of the text box, as it returns at once without a window to write to.
  LoadCautionText();
  EnableWindow(hwnd_, TRUE);
  return 1;
}

void CCaution::LoadCautionText() {
  if (!text_.GetSafeHwnd()) return;
  WCHAR path[MAX_PATH] = {};
  SETTING_GetString("Setting", "CautionFile", "\\My Flash Disk\\caution.txt", path, MAX_PATH, nullptr);
  FILE* f = _wfopen(path, u"r");
  if (!f) return;
  std::u16string text;
  bool complete = true;
  try {
    WCHAR piece[257];
    // A piece holds up to 256 characters, so a longer line comes in several. Only the piece ending
    // in a line feed gets the CR: "ab\n" becomes "ab\r\n".
    while (fgetws(piece, 257, f)) {
      std::u16string part(piece);
      // The text box breaks lines at CR LF only.
      if (!part.empty() && part.back() == u'\n') part.insert(part.size() - 1, 1, u'\r');
      text += part;
    }
  } catch (const std::bad_alloc&) {
    // A text cut short by lack of memory is not shown at all; the file is still closed below.
    complete = false;
  }
  fclose(f);
  if (complete) SetWindowTextW(text_.GetSafeHwnd(), text.c_str());
}

LRESULT CCaution::OnCommand(WPARAM wParam, LPARAM) {
  if (!context_ || !layout_) return -1;
  const int id = LOWORD(wParam);
  if (id == layout_->GetId(1)) {
    int next = 1;
    // One restored file is enough to choose 49; with none set, next stays 1.
    for (uint8_t restored : context_->m_bRestored)
      if (restored) {
        // The notices of restored files first; the map after them.
        context_->m_nDialogScreenId = 1;
        next = 49;
        break;
      }
    AskForScreen(context_, this, next);
    return 0;
  }
  if (id == layout_->GetId(2)) {
    AskForScreen(context_, this, 0);
    return 0;
  }
  return -1;
}

LRESULT CCaution::OnDestroy(WPARAM, LPARAM) {
  if (editBrush_) DeleteObject(editBrush_);
  editBrush_ = nullptr;
  layout_.reset();
  return 0;
}

LRESULT CCaution::OnPaint(WPARAM, LPARAM) {
  // After OnDestroy there is no layout, and the empty frame makes the blit 0 x 0.
  const RECT frame = layout_ ? layout_->GetRect(0) : RECT{0, 0, 0, 0};
  return PaintBackground(this, background_, frame.right - frame.left, frame.bottom - frame.top);
}

// Windows sends this message for read-only edit controls too, and fills their background with the
// brush returned. The screen keeps ownership of it.
LRESULT CCaution::OnCtlColorStatic(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(editBrush_); }

const WFC_MSGMAP* CCaution::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CCaution, OnCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CCaution, OnDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CCaution, OnPaint),
      WFC_ON_MESSAGE(WM_CTLCOLORSTATIC, CCaution, OnCtlColorStatic),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

void START_RegisterScreens(CScreenManager* manager) {
  // The casts in the second functions hold because the first function of the same entry made the
  // window.
  manager->RegisterScreen(3, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new (std::nothrow) CStart; },
                                             [](CWnd* screen, CAppContext* context, int) {
                                               static_cast<CStart*>(screen)->Init(context);
                                             }});
  manager->RegisterScreen(4, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new (std::nothrow) CCaution; },
                                             [](CWnd* screen, CAppContext* context, int) {
                                               static_cast<CCaution*>(screen)->Init(context);
                                             }});
}

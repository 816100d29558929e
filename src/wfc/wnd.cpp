/*
 * Connects window handles to C++ objects and routes their messages. Create makes the window,
 * replaces its procedure if asked to subclass, and only then stores the object in the window's
 * user data; from that moment WindowProc finds the object and searches its maps from the derived
 * class to CWnd. A handler's answer ends the search, and -1 hands the message to the object's
 * virtual default processing. Destroying the window or the object breaks the link. The file also
 * holds the device-context wrapper and the message box, which on the headless screen writes its
 * text to stderr and can answer itself.
 */
#include "wfc/wnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdint>

#include "wfc/detail/window_support.h"
#include "wfc/messages.h"
#include "wincompat/screen.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// Set by the first Create that names a class; the program's first named class is the main window's,
// every later named class exists already (system controls, classes registered at start-up).
bool gClassRegistered = false;
HINSTANCE gAppInstance = nullptr;

}  // namespace

// WindowProc is the class's own procedure, so these windows need no subclassing. CS_DBLCLKS is
// what makes double clicks arrive as WM_LBUTTONDBLCLK. The result is 0 when registration fails,
// for instance because the name is taken.
ATOM WFC_RegisterFrameworkClass(LPCWSTR name) {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetAppInstance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = name;
  return RegisterClassW(&wc);
}

// The old font is deleted even if the new one could not be made; *owned is then null. The old font
// must not be selected into a device context at this point.
HFONT WFC_ReplaceFont(HFONT* owned, const LOGFONTW* font) {
  HFONT made = CreateFontIndirectW(font);
  if (*owned) DeleteObject(*owned);
  *owned = made;
  return made;
}

void DebugTrace(const char*, const char*, int, const char*) {}

HINSTANCE GetAppInstance() { return gAppInstance; }
void SetAppInstance(HINSTANCE instance) { gAppInstance = instance; }
void WFC_ResetClassRegistrationForTest() { gClassRegistered = false; }

CWnd InsertTop(HWND_TOP), InsertBottom(HWND_BOTTOM), InsertTopMost(HWND_TOPMOST), InsertNoTopMost(HWND_NOTOPMOST);

// ---- CDC ----

CDC* CDC::FromHandle(HDC hdc) {
  CDC* dc = new CDC;
  dc->m_hDC = hdc;
  return dc;
}

int CDC::SetBkMode(int mode) {
  int result = 0;
  // When both handles name the same context this call is skipped. Setting it twice would return
  // the mode just set instead of the earlier one.
  if (m_hDC != m_hAttribDC) result = ::SetBkMode(m_hDC, mode);
  if (m_hAttribDC) result = ::SetBkMode(m_hAttribDC, mode);
  return result;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
  COLORREF result = CLR_INVALID;
  if (m_hDC != m_hAttribDC) result = ::SetTextColor(m_hDC, colour);
  if (m_hAttribDC) result = ::SetTextColor(m_hAttribDC, colour);
  return result;
}

int CDC::DrawText(LPCWSTR text, int, LPRECT rect, UINT format) {
  // DT_VCENTER works only on single lines, so wrapped text is measured first and its top moved
  // down. In a rectangle from 20 to 120, text 30 high measures to 50; (120 - 50) / 2 = 35 puts the
  // top at 55, with 35 free above and below.
  if ((format & DT_WORDBREAK) && (format & DT_VCENTER)) {
    const RECT saved = *rect;
    RECT measured = *rect;
    DrawTextW(m_hDC, text, -1, &measured, (format | DT_CALCRECT) & ~DT_VCENTER);
    // Text taller than the rectangle starts at its top rather than above it.
    *rect = RECT{measured.left, saved.top + std::max<LONG>((saved.bottom - measured.bottom) / 2, 0), saved.right,
                 saved.bottom};
    return DrawTextW(m_hDC, text, -1, rect, format & ~DT_VCENTER);
  }
  return DrawTextW(m_hDC, text, -1, rect, format);
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  BOOL ok = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  return ok;
}

// ---- CWnd ----

CWnd::~CWnd() {
  // IsWindow rules out the insert-after constants and windows already destroyed, for example along
  // with their parent. The comparison leaves a window alone whose word no longer holds this
  // object.
  if (hwnd_ && IsWindow(hwnd_) && GetWindowLongPtrW(hwnd_, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  instance_ = nullptr;
  hwnd_ = nullptr;
  parent_ = nullptr;
  atom_ = 0;
  rect_ = RECT{0, 0, 0, 0};
  previousProc_ = nullptr;
}

WNDPROC* CWnd::GetSuperWndProcAddr() { return &previousProc_; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (previousProc_) return CallWindowProcW(previousProc_, hwnd_, message, wParam, lParam);
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void CWnd::RegisterWndClass(WCHAR* buffer) {
  // The handle as 16 hexadecimal digits: the whole of a 64-bit handle.
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  uintptr_t value = reinterpret_cast<uintptr_t>(instance_);
  // Filled from the last digit back: a handle ending in EF puts F at 15 and E at 14. A null
  // instance gives sixteen zeros, so windows created without an instance share one class.
  for (int i = 15; i >= 0; --i, value >>= 4) buffer[i] = kDigits[value & 0xF];
  buffer[16] = 0;
  // A name registered before fails harmlessly and its class serves.
  ATOM atom = WFC_RegisterFrameworkClass(buffer);
  if (atom) atom_ = atom;
}

const WFC_MSGMAP* CWnd::GetMessageMap() const { return ClassMessageMap(); }

const WFC_MSGMAP* CWnd::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_ENABLE, CWnd, OnEnable),
      WFC_ON_MESSAGE(WM_ACTIVATE, CWnd, OnActivate),
      WFC_ON_MESSAGE(WM_ERASEBKGND, CWnd, OnNothing),
      WFC_ON_MESSAGE(WFC_Messages().unexpectedLButtonUp, CWnd, OnNothing),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{nullptr, entries};
  return &map;
}

int CWnd::Create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                 int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  parent_ = parent;
  instance_ = instance;
  WCHAR ownClass[WFC_CLASS_NAME_SIZE] = {};
  if (!className) {
    RegisterWndClass(ownClass);
    className = ownClass;
  } else if (!gClassRegistered) {
    // A failed registration is not checked: the creation below fails when the class is missing.
    atom_ = WFC_RegisterFrameworkClass(className);
    // Set whether or not the registration worked, so it is tried once only.
    gClassRegistered = true;
  }
  // The object is not attached yet, so messages sent during creation, WM_CREATE among them, reach
  // no message map.
  HWND hwnd =
      CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menuOrId, instance, param);
  if (!hwnd) return 0;
  hwnd_ = hwnd;
  SetActiveWindow(hwnd);
  if (exStyle & WFC_EXSTYLE_SUBCLASS)
    previousProc_ =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The rectangle as requested, not read back from the window.
  rect_ = RECT{x, y, x + width, y + height};
  return 1;
}

BOOL CWnd::Destroy() {
  if (!hwnd_) return FALSE;
  // The handle and the link to the object stay in place during this call, so handlers still run
  // for the messages it sends.
  BOOL ok = DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  return ok;
}

void CWnd::Redraw() { RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

// The user data word is taken for a CWnd pointer unchecked, so the window must not keep anything
// else there.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  return reinterpret_cast<CWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

int CWnd::GetCheckedRadioButton(int firstId, int lastId) {
  for (int id = firstId; id <= lastId; ++id)
    if (SendMessageW(GetDlgItem(hwnd_, id), BM_GETCHECK, 0, 0)) return id;
  return 0;
}

int CWnd::ReleaseDC(CDC* dc) {
  if (!dc) return 0;
  int result = ::ReleaseDC(hwnd_, dc->m_hDC);
  // The window DC is gone with the release; deleting it as well would name a dead handle.
  dc->m_hDC = nullptr;
  delete dc;
  return result;
}

LRESULT CWnd::OnEnable(WPARAM wParam, LPARAM) {
  if (!wParam) return 0;
  // Touches queued while the window was disabled would act on it the moment it comes back.
  MSG m;
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child && IsWindow(child); child = GetWindow(child, GW_HWNDNEXT))
    while (PeekMessageW(&m, child, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
  while (PeekMessageW(&m, hwnd_, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  return 0;
}

LRESULT CWnd::OnActivate(WPARAM wParam, LPARAM lParam) {
  // An lParam of 0 means that no other window is named as losing activation. Other activations,
  // and deactivation, go to the default processing.
  if (wParam == WA_ACTIVE && lParam == 0) {
    Redraw();
    return 0;
  }
  return DefWindowProc(WM_ACTIVATE, wParam, lParam);
}

LRESULT CWnd::OnNothing(WPARAM, LPARAM) { return 0; }

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandle(hwnd);
  if (!object) return DefWindowProcW(hwnd, message, wParam, lParam);
  for (const WFC_MSGMAP* map = object->GetMessageMap(); map; map = map->base)
    for (const WFC_MSGMAP_ENTRY* e = map->entries; e->message != 0; ++e) {
      if (e->message != message) continue;
      LRESULT result = e->handler(reinterpret_cast<char*>(object) + e->adjust, wParam, lParam);
      if (result != -1) return result;
      // The object is used again here, so a handler that deletes its object must not return -1.
      // Nor can a handler use -1 as a real answer.
      return object->DefWindowProc(message, wParam, lParam);
    }
  // A message without an entry does not pass through the virtual DefWindowProc, so an override
  // sees only what handlers decline or forward.
  WNDPROC previous = *object->GetSuperWndProcAddr();
  if (previous) return CallWindowProcW(previous, hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ShowLastError() {
  LPWSTR text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                 GetLastError(), 0x400, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  WFC_MessageBox(text, u"Error", MB_ICONINFORMATION);
  LocalFree(text);
}

namespace {
std::atomic<bool> gScriptAnswersBoxes{false};
}

void WFC_SetScriptAnswersBoxes(bool answers) { gScriptAnswersBoxes = answers; }

int WFC_DefaultAnswer(UINT type) {
  // The mask drops icon and other option bits, so MB_YESNO with an icon still gives IDYES.
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

int WFC_MessageBox(const WCHAR* text, const WCHAR* caption, UINT type) {
  if (std::strcmp(Screen_BackendName(), "headless") != 0) return MessageBoxW(nullptr, text, caption, type);
  const std::string line = "orvik: message box: " + WStr_ToUtf8(caption ? caption : u"Error") + ": " +
                           WStr_ToUtf8(text ? text : u"") + "\n";
  std::fputs(line.c_str(), stderr);
  // Flushed before the box may block, so that whoever reads stderr sees the text while the box
  // waits.
  std::fflush(stderr);
  if (gScriptAnswersBoxes) return MessageBoxW(nullptr, text, caption, type);
  return WFC_DefaultAnswer(type);
}

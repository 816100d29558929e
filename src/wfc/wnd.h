// Windows and message maps: every window of the program is an object of a class derived from
// CWnd. The object stores itself in its window's GWLP_USERDATA word, and one shared window
// procedure, WindowProc, finds it and walks the object's chain of message maps (derived class
// first, then each base map) to the first entry for the message.
//
// All of it runs on the user-interface thread; the animation control's frame thread draws into its
// window but never dispatches.
#pragma once

#include <cstddef>

#include "wincompat/wingdi.h"
#include "wincompat/winuser.h"

class CWnd;

// A handler gets the object (adjusted by the entry's adjustment), wParam and lParam. -1 declines:
// the message then goes to the object's virtual DefWindowProc and no further entry is searched.
typedef LRESULT (*WFC_HANDLER)(void* object, WPARAM wParam, LPARAM lParam);

struct WFC_MSGMAP_ENTRY {
  UINT message;  // 0 ends a list
  WFC_HANDLER handler;
  ptrdiff_t adjust;  // bytes added to the CWnd pointer before the handler is called
};

struct WFC_MSGMAP {
  const WFC_MSGMAP* base;  // the base class's map; null for CWnd
  const WFC_MSGMAP_ENTRY* entries;
};

// The handler of an entry made from a member function of a window class T.
template <class T, LRESULT (T::*Member)(WPARAM, LPARAM)>
LRESULT WFC_CallMember(void* object, WPARAM wParam, LPARAM lParam) {
  return (static_cast<T*>(static_cast<CWnd*>(object))->*Member)(wParam, lParam);
}

// Entries of a class's map; a map is built in a function-local static, so that registered message
// numbers (wfc/messages.h) are resolved before the map holds them.
#define WFC_ON_MESSAGE(message, Class, Member) \
  WFC_MSGMAP_ENTRY { static_cast<UINT>(message), &WFC_CallMember<Class, &Class::Member>, 0 }
#define WFC_END_OF_MAP \
  WFC_MSGMAP_ENTRY { 0, nullptr, 0 }

// Trace calls of the framework and the screens; they do nothing in the delivered configuration.
void DebugTrace(const char* format, const char* source, int line, const char* text);
#define WFC_TRACE(text) DebugTrace("%s[%d]: %s", __FILE__, __LINE__, (text))

// A device-context wrapper.
class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A new wrapper holding hdc (the caller frees it, normally through CWnd::ReleaseDC).
  static CDC* FromHandle(HDC hdc);

  // Applied to the device context when it differs from the attribute context, and to the attribute
  // context when set; the last call's result (SetBkMode 0, SetTextColor CLR_INVALID without a call).
  int SetBkMode(int mode);
  COLORREF SetTextColor(COLORREF colour);
  // DrawTextW with a count of -1 (count is not used). With DT_WORDBREAK and DT_VCENTER together the
  // wrapped text is centred vertically in rect (from the top when it is taller); rect is left as
  // drawn.
  int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format);
  BOOL DeleteDC();

  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
};

// The room RegisterWndClass needs for a class name made from a 64-bit instance handle.
constexpr int WFC_CLASS_NAME_SIZE = 32;

class CWnd {
 public:
  CWnd() = default;
  // A window object without a window whose handle is the given value (the insert-after objects).
  explicit CWnd(HWND fixedHandle) : hwnd_(fixedHandle) {}
  // Clears the object out of a window that is still alive, so that a window outliving its object
  // never dispatches into freed memory. Derived window classes destroy their window first.
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  virtual WNDPROC* GetSuperWndProcAddr();
  // The previous window procedure of a subclassed control when there is one, else DefWindowProcW.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Names a class after the instance handle (buffer of WFC_CLASS_NAME_SIZE units) and registers it.
  virtual void RegisterWndClass(WCHAR* buffer);
  virtual const WFC_MSGMAP* GetMessageMap() const;

  // 1 when the window was made, 0 when CreateWindowExW failed. className null: a class of this
  // instance (RegisterWndClass). exStyle bit WFC_EXSTYLE_SUBCLASS: the window's own procedure is
  // replaced by WindowProc and kept as the previous procedure.
  int Create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
             HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
  // DestroyWindow's result, 0 without a window; the handle is cleared.
  BOOL Destroy();
  void Redraw();
  // The object of a window made by Create, or null.
  static CWnd* FromHandle(HWND hwnd);
  // The first control id from firstId to lastId whose button is checked; 0 when none or firstId > lastId.
  int GetCheckedRadioButton(int firstId, int lastId);
  // Releases the wrapper's window DC and frees the wrapper; ReleaseDC's result.
  int ReleaseDC(CDC* dc);

  HWND GetSafeHwnd() const { return hwnd_; }
  HWND GetParentHwnd() const { return parent_; }
  HINSTANCE GetInstance() const { return instance_; }
  ATOM GetClassAtom() const { return atom_; }
  const RECT& GetWindowRectangle() const { return rect_; }

  // Handlers of the base map, also used by the maps of derived classes.
  LRESULT OnEnable(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnNothing(WPARAM wParam, LPARAM lParam);

  static const WFC_MSGMAP* ClassMessageMap();

 protected:
  HINSTANCE instance_ = nullptr;
  HWND hwnd_ = nullptr;
  HWND parent_ = nullptr;
  ATOM atom_ = 0;
  RECT rect_ = {0, 0, 0, 0};
  WNDPROC previousProc_ = nullptr;
};

// The extended-style bit that makes CWnd::Create subclass a system control.
constexpr DWORD WFC_EXSTYLE_SUBCLASS = 0x10000000u;

// The one window procedure of every framework window.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The module instance handle WinMain stored (null before).
HINSTANCE GetAppInstance();
void SetAppInstance(HINSTANCE instance);

// Shows the system's text for GetLastError() in a message box ("Error", information icon).
void ShowLastError();

// The program's message box. On the headless screen nobody may be there to touch it, so its caption
// and text go to stderr as "orvik: message box: CAPTION: TEXT" and, unless an input script has said
// it answers boxes (WFC_SetScriptAnswersBoxes), the box answers at once with its first button (IDOK,
// IDYES or IDRETRY by its type). With a script that answers, the box is shown and waits for the
// script's touch like the real one. Elsewhere it is MessageBoxW.
int WFC_MessageBox(const WCHAR* text, const WCHAR* caption, UINT type);
// Set by the program's entry while an input script runs that touches the buttons of message boxes.
void WFC_SetScriptAnswersBoxes(bool answers);
// The first button of a box of that type, the answer a headless box gives by itself.
int WFC_DefaultAnswer(UINT type);

// The insert-after window objects (handles 0, 1, -1 and -2).
extern CWnd InsertTop, InsertBottom, InsertTopMost, InsertNoTopMost;

// Tests only: forgets that Create registered the process's first named class. The program never
// clears it.
void WFC_ResetClassRegistrationForTest();

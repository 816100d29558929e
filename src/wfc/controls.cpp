/*
 * Creates system buttons, combo boxes and edits through CWnd::Create and handles a few of their
 * messages through static message maps that each chain to CWnd's. In the combo box a press only
 * stores its point in tapX_ and tapY_; a later WM_SIZE turns that point into an item, selects it
 * and notifies the parent, so the press has to come first. The edit answers a press by notifying
 * its parent. Fonts belong to the button and edit objects, while the button's icon and bitmap stay
 * the caller's.
 */
#include "wfc/controls.h"

#include "wfc/detail/window_support.h"

// ---- CButton ----

CButton::~CButton() {
  if (font_) DeleteObject(font_);
  font_ = nullptr;
  Destroy();
}

void CButton::DrawItem(UINT) {}

int CButton::Create(LPCWSTR caption, DWORD style, int x, int y, int width, int height, HWND parent, int id) {
  return CWnd::Create(0, u"BUTTON", caption, style, x, y, width, height, parent, WFC_IdAsMenu(id), nullptr, nullptr);
}

void CButton::SetFont(const LOGFONTW* font) {
  HFONT made = WFC_ReplaceFont(&font_, font);
  // Before the window exists the font is only kept in font_; TRUE makes an existing control redraw
  // at once.
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
}

HICON CButton::SetIcon(HICON icon) {
  HICON previous = icon_;
  icon_ = icon;
  return previous;
}

HBITMAP CButton::SetBitmap(HBITMAP bitmap) {
  HBITMAP previous = smallBitmap_;
  smallBitmap_ = bitmap;
  return previous;
}

const WFC_MSGMAP* CButton::GetMessageMap() const { return ClassMessageMap(); }

const WFC_MSGMAP* CButton::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {WFC_END_OF_MAP};
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

// ---- CComboBox ----

CComboBox::~CComboBox() { Destroy(); }

void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CComboBox::DeleteItem(LPDELETEITEMSTRUCT) {}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM: DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); return 1;
    case WM_MEASUREITEM: MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); return 1;
    case WM_DELETEITEM: DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)); return 1;
    case WM_COMPAREITEM:
      // The order goes back through result, so without it the comparison counts as unhandled; the
      // other three messages leave result alone.
      if (!result) return 0;
      *result = CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
      return 1;
  }
  return 0;
}

int CComboBox::Create(DWORD style, int x, int y, int width, int height, HWND parent, int id) {
  return CWnd::Create(WFC_EXSTYLE_SUBCLASS, u"COMBOBOX", nullptr, style, x, y, width, height, parent, WFC_IdAsMenu(id),
                      nullptr, nullptr);
}

LRESULT CComboBox::OnLButtonDown(WPARAM, LPARAM lParam) {
  tapX_ = LOWORD(lParam);
  tapY_ = HIWORD(lParam);
  return -1;
}

LRESULT CComboBox::OnDefault(WPARAM, LPARAM) { return -1; }

// Finds the tapped item from the stored press. With a dropped rectangle starting at y 100, a box
// 24 high and five items of 20, the rows span 124 to 224; a tap at 170 lies 46 below their top,
// and 46 / 20 selects index 2.
LRESULT CComboBox::OnSize(WPARAM, LPARAM) {
  RECT list{}, box{};
  SendMessageW(hwnd_, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  GetWindowRect(hwnd_, &box);
  const LONG boxHeight = box.bottom - box.top;
  const int count = static_cast<int>(SendMessageW(hwnd_, CB_GETCOUNT, 0, 0));
  // Rebuilds the bottom from the box and item heights; the top moves down past the box only
  // afterwards, because this line needs the old one.
  list.bottom = list.top + boxHeight;
  for (int i = 0; i < count; ++i) list.bottom += static_cast<LONG>(SendMessageW(hwnd_, CB_GETITEMHEIGHT, i, 0));
  list.top += boxHeight;
  POINT tap{tapX_, tapY_};
  ClientToScreen(hwnd_, &tap);
  tapX_ = tap.x;
  tapY_ = tap.y;
  // The count test also keeps the division below from dividing by zero.
  if (count <= 0 || !PtInRect(&list, tap)) return -1;
  tapY_ = tap.y - list.top;
  // A list area lower than its item count gives an item height of 0: nothing can be hit then.
  const LONG itemHeight = (list.bottom - list.top) / count;
  if (itemHeight <= 0) return -1;
  SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(tapY_ / itemHeight), 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE by itself, so the parent is told by hand.
  SendMessageW(parent_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), CBN_SELCHANGE), reinterpret_cast<LPARAM>(hwnd_));
  return -1;
}

LRESULT CComboBox::OnCommand(WPARAM wParam, LPARAM) {
  if (HIWORD(wParam) == 1) {
    LRESULT sel = SendMessageW(hwnd_, CB_GETCURSEL, 0, 0);
    // A negative answer means no selection, and then the list is left as it is. Otherwise the
    // index read before closing is set again afterwards, so the choice outlasts the closing.
    if (sel >= 0) {
      SendMessageW(hwnd_, CB_SHOWDROPDOWN, FALSE, 0);
      SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    }
  }
  return -1;
}

const WFC_MSGMAP* CComboBox::GetMessageMap() const { return ClassMessageMap(); }

const WFC_MSGMAP* CComboBox::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_LBUTTONDOWN, CComboBox, OnLButtonDown),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CComboBox, OnDefault),
      WFC_ON_MESSAGE(WM_SIZE, CComboBox, OnSize),
      WFC_ON_MESSAGE(WM_COMMAND, CComboBox, OnCommand),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

// ---- CEdit ----

CEdit::~CEdit() {
  if (font_) DeleteObject(font_);
  font_ = nullptr;
  Destroy();
}

int CEdit::Create(DWORD style, int x, int y, int width, int height, HWND parent, int id) {
  return CWnd::Create(WFC_EXSTYLE_SUBCLASS, u"EDIT", nullptr, style, x, y, width, height, parent, WFC_IdAsMenu(id),
                      nullptr, nullptr);
}

void CEdit::SetFont(const LOGFONTW* font) {
  HFONT made = WFC_ReplaceFont(&font_, font);
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
}

LRESULT CEdit::OnLButtonDown(WPARAM, LPARAM lParam) {
  // lParam carries the point of the tap, where the system's own EN_SETFOCUS notice has the edit's
  // handle; a parent must not use it as a window.
  SendMessageW(parent_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd_), EN_SETFOCUS), lParam);
  return 0;
}

// Takes the second press of a double tap, which arrives as WM_LBUTTONDBLCLK, so the parent gets
// one notice and not two.
LRESULT CEdit::OnSwallow(WPARAM, LPARAM) { return 0; }

LRESULT CEdit::OnEraseBackground(WPARAM, LPARAM) { return -1; }

const WFC_MSGMAP* CEdit::GetMessageMap() const { return ClassMessageMap(); }

const WFC_MSGMAP* CEdit::ClassMessageMap() {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_LBUTTONDBLCLK, CEdit, OnSwallow),
      WFC_ON_MESSAGE(WM_LBUTTONDOWN, CEdit, OnLButtonDown),
      WFC_ON_MESSAGE(WM_ERASEBKGND, CEdit, OnEraseBackground),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}

// The system control classes "BUTTON", "STATIC", "EDIT" and "COMBOBOX" (with its drop-down list, a
// window of its own), and the message box, drawn with the host GDI in a plain style: grey faces,
// white entry fields, one-pixel black frames, black text in the layer's Japanese font.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "wincompat/detail/window_internal.h"
#include "wincompat/screen.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// Guards the window table behind Wm(). The helpers hold it for a lookup or a copy and drop it
// before returning: SendMessageW runs other window procedures, which come back to these helpers,
// and std::mutex cannot be locked twice by one thread.
typedef std::unique_lock<std::mutex> Lock;

const COLORREF kFace = RGB(200, 200, 200);
const COLORREF kFacePressed = RGB(120, 120, 120);
const COLORREF kField = RGB(255, 255, 255);
const COLORREF kText = RGB(0, 0, 0);
const COLORREF kGrayText = RGB(128, 128, 128);
const COLORREF kHighlight = RGB(0, 0, 128);
const COLORREF kHighlightText = RGB(255, 255, 255);

// Gives null when the window is gone, has no state yet, or holds the state of another control
// class, since the cast checks the real type. The caller's shared_ptr keeps the state alive even
// if a parent destroys the window while it handles a notification.
template <class T>
std::shared_ptr<T> StateOf(HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) return nullptr;
  return std::dynamic_pointer_cast<T>(w->control);
}

// Called from WM_CREATE. Until it has run, StateOf gives null, which is why the window procedures
// below let just WM_CREATE past their null check.
template <class T>
std::shared_ptr<T> MakeState(HWND hwnd) {
  auto s = std::make_shared<T>();
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (w) w->control = s;
  return s;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Returns a copy, so callers can measure, draw and edit the text without holding the lock.
std::u16string TextOf(HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  return w ? w->text : std::u16string();
}

// Stores the text without sending WM_SETTEXT. EditReplace depends on this: the message would put
// the caret back to 0, clear the modified mark and cut the text again.
void SetTextRaw(HWND hwnd, const std::u16string& t) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (w) w->text = t;
}

// Runs the parent's handler before it returns, with the control's id in the low word and the code
// in the high word. The handler may change or destroy the control, so code that goes on afterwards
// must allow for that, as DropDown does with IsWindow.
void Notify(HWND hwnd, int code) {
  HWND parent = GetParent(hwnd);
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Draws four one-pixel strips inside r, whose right and bottom edges are exclusive: for {0, 0, 10,
// 10} they cover rows 0 and 9 and columns 0 and 9.
void Frame(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  RECT t{r.left, r.top, r.right, r.top + 1};
  FillRect(dc, &t, b);
  t = RECT{r.left, r.bottom - 1, r.right, r.bottom};
  FillRect(dc, &t, b);
  t = RECT{r.left, r.top, r.left + 1, r.bottom};
  FillRect(dc, &t, b);
  t = RECT{r.right - 1, r.top, r.right, r.bottom};
  FillRect(dc, &t, b);
  DeleteObject(b);
}

// DT_NOPREFIX makes an '&' appear as itself instead of underlining the next letter. The earlier
// font goes back into dc at the end, but the text colour and the transparent mode stay as set
// here.
void Text(HDC dc, HWND hwnd, const std::u16string& s, RECT r, UINT format, COLORREF c) {
  HGDIOBJ old = SelectObject(dc, Wm_ControlFont(hwnd));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, c);
  DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format | DT_NOPREFIX);
  SelectObject(dc, old);
}

// The parent's colours for a control (WM_CTLCOLORxxx): a brush to fill with, or null for the default.
HBRUSH ParentBrush(HWND hwnd, UINT message, HDC dc) {
  HWND parent = GetParent(hwnd);
  if (!parent) return nullptr;
  // The parent receives the dc itself, so besides returning a brush it can set a text colour on
  // it, which StaticProc and PaintEdit read back afterwards. The brush stays the parent's and is
  // not deleted here.
  return reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
}

// An edit that cannot be typed into (read-only or disabled) asks for the colours of static text,
// as on the device; screens colour their read-only text boxes through it.
UINT EditColourMessage(HWND hwnd) {
  const bool fixed = (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & ES_READONLY) || !IsWindowEnabled(hwnd);
  return fixed ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
}

// ---- BUTTON ----
struct ButtonState : WmControlState {
  bool pressed = false;   // drawn pushed
  // Stays true when the touch slides off the button and pressed goes false, so sliding back on
  // presses it again.
  bool tracking = false;  // the touch went down on it
  int check = BST_UNCHECKED;
};

// Handles the kinds in turn, each returning when done: owner-drawn, boxes with a label, group
// boxes, and last the push buttons, which also take in the push-like boxes.
void PaintButton(HWND hwnd, HDC dc, const ButtonState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  DWORD style = StyleOf(hwnd);
  DWORD type = style & BS_TYPEMASK;
  bool enabled = IsWindowEnabled(hwnd);
  std::u16string text = TextOf(hwnd);
  // The parent draws everything here, from the state flags in di. The structure lives on this
  // stack, so it is valid just while SendMessageW runs.
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE, 0, hwnd, dc, rc, 0};
    if (s.pressed) di.itemState |= ODS_SELECTED;
    if (!enabled) di.itemState |= ODS_DISABLED;
    if (GetFocus() == hwnd) di.itemState |= ODS_FOCUS;
    HWND parent = GetParent(hwnd);
    if (parent) SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), reinterpret_cast<LPARAM>(&di));
    return;
  }
  bool box = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  // Check boxes and radio buttons are text on the parent's ground, as on the device: they ask for the
  // colours of static text; push buttons for a button's.
  HBRUSH back = ParentBrush(hwnd, box ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN, dc);
  if (back)
    FillRect(dc, &rc, back);
  else
    Fill(dc, rc, kFace);
  COLORREF tc = enabled ? kText : kGrayText;
  // With BS_PUSHLIKE a check box or radio button skips this part and is drawn below as a push
  // button that stays down while checked.
  if (box && !(style & BS_PUSHLIKE)) {
    int size = 13;
    // Centres the box vertically: in a client area 25 high it runs from (25 - 13) / 2 = 6 to 19.
    // The label starts 4 pixels to its right.
    RECT b{2, (rc.bottom - size) / 2, 2 + size, (rc.bottom - size) / 2 + size};
    Fill(dc, b, s.pressed ? kFace : kField);
    Frame(dc, b, kText);
    if (s.check == BST_CHECKED) {
      RECT in = b;
      // The mark is a filled square, 3 pixels in from each side: 7 by 7 inside the 13 by 13 box.
      InflateRect(&in, -3, -3);
      Fill(dc, in, tc);
    }
    RECT tr{b.right + 4, 0, rc.right, rc.bottom};
    Text(dc, hwnd, text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, tc);
    return;
  }
  if (type == BS_GROUPBOX) {
    // The frame starts 8 pixels down, halfway into the 16-pixel caption row, so the top line runs
    // at the middle of the caption's height.
    RECT f{0, 8, rc.right, rc.bottom};
    Frame(dc, f, kText);
    RECT tr{6, 0, rc.right, 16};
    Text(dc, hwnd, text, tr, DT_LEFT | DT_SINGLELINE, tc);
    return;
  }
  bool down = s.pressed || ((style & BS_PUSHLIKE) && s.check == BST_CHECKED);
  if (down) Fill(dc, rc, kFacePressed);
  Frame(dc, rc, kText);
  if (type == BS_DEFPUSHBUTTON) {
    RECT in = rc;
    // A second frame one pixel further in gives the default button a border two pixels thick.
    InflateRect(&in, -1, -1);
    Frame(dc, in, kText);
  }
  // BS_CENTER is the BS_LEFT and BS_RIGHT bits together, so it serves as the mask. With neither
  // bit set the text is centred as well.
  UINT h = (style & BS_CENTER) == BS_LEFT ? DT_LEFT : (style & BS_CENTER) == BS_RIGHT ? DT_RIGHT : DT_CENTER;
  RECT tr = rc;
  InflateRect(&tr, -3, 0);
  Text(dc, hwnd, text, tr, h | DT_VCENTER | DT_SINGLELINE, down ? kHighlightText : tc);
}

// Under capture a point can lie outside the window and be negative; the GET_X_LPARAM and
// GET_Y_LPARAM macros keep the sign. The right and bottom edges count as outside.
bool InClient(HWND hwnd, LPARAM lp) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  return PtInRect(&rc, pt) != 0;
}

// Shared by the touch release and BM_CLICK. The check changes before BN_CLICKED goes out, so a
// parent that asks with BM_GETCHECK in its handler sees the new value. Types without AUTO keep
// their check, and the parent sets it with BM_SETCHECK.
void Clicked(HWND hwnd, ButtonState& s) {
  DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (type == BS_AUTORADIOBUTTON) {
    // The other automatic radio buttons of the parent go off.
    HWND parent = GetParent(hwnd);
    for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (c == hwnd || (StyleOf(c) & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
      // A sibling of another class may carry the same style bits. StateOf gives null for it, so it
      // is passed over.
      auto o = StateOf<ButtonState>(c);
      if (o && o->check) {
        o->check = BST_UNCHECKED;
        InvalidateRect(c, nullptr, FALSE);
      }
    }
    s.check = BST_CHECKED;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  auto s = StateOf<ButtonState>(hwnd);
  if (!s && m != WM_CREATE) return DefWindowProcW(hwnd, m, wp, lp);
  switch (m) {
    case WM_CREATE:
      MakeState<ButtonState>(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintButton(hwnd, dc, *s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Nonzero reports the background as done. WM_PAINT covers the ground itself, so erasing first
    // would just make the control flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      s->tracking = s->pressed = true;
      // Capture keeps the moves and the release coming here when the touch slides off the button.
      // Without it the release could go to another window and leave tracking set.
      SetCapture(hwnd);
      SetFocus(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      // Repaints just when the touch crosses the button's edge, not on each move.
      if (s->tracking && s->pressed != InClient(hwnd, lp)) {
        s->pressed = !s->pressed;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!s->tracking) return 0;
      // The press state and the capture are given up before Clicked, because the parent may open a
      // message box or destroy the button in its BN_CLICKED handler, and must not find the touch
      // still held.
      s->tracking = s->pressed = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      if (InClient(hwnd, lp)) Clicked(hwnd, *s);
      return 0;
    }
    case WM_KILLFOCUS:
    case WM_SETFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETTEXT:
      DefWindowProcW(hwnd, m, wp, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK:
      s->check = static_cast<int>(wp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    // Combines the check value with separate flag bits: a checked button that is held down and has
    // the focus gives 1 | 4 | 8 = 13.
    case BM_GETSTATE: return s->check | (s->pressed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
      // Changes the look alone. tracking stays as it was, so a release that follows without a
      // touch on the button makes no click.
      s->pressed = wp != 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case BM_CLICK:
      Clicked(hwnd, *s);
      return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// ---- STATIC ----
LRESULT CALLBACK StaticProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Sets the default before the parent is asked. If the parent leaves the dc's colour alone,
        // GetTextColor below gives black and not whatever the dc held before.
        SetTextColor(dc, kText);
        HBRUSH back = ParentBrush(hwnd, WM_CTLCOLORSTATIC, dc);
        COLORREF tc = GetTextColor(dc);
        if (back)
          FillRect(dc, &rc, back);
        else
          Fill(dc, rc, kFace);
        DWORD style = StyleOf(hwnd);
        // The low two bits hold the alignment: 1 centres, 2 aligns right, and other values are
        // drawn from the left.
        UINT f = (style & 3) == SS_CENTER ? DT_CENTER : (style & 3) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // DrawTextW centres vertically just for single-line text, so the two flags go together.
        // Without SS_CENTERIMAGE the text wraps from the top.
        f |= (style & SS_CENTERIMAGE) ? (DT_VCENTER | DT_SINGLELINE) : DT_WORDBREAK;
        // A disabled control is grey even when the parent has chosen a colour.
        Text(dc, hwnd, TextOf(hwnd), rc, f, IsWindowEnabled(hwnd) ? tc : kGrayText);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT:
      DefWindowProcW(hwnd, m, wp, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP:
      if (StyleOf(hwnd) & SS_NOTIFY) Notify(hwnd, STN_CLICKED);
      return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// ---- EDIT ----
struct EditState : WmControlState {
  // Both are indexes in UTF-16 units and may stand in either order: EM_SETSEL with 5 and 2 leaves
  // selStart 5 and selEnd 2. Code that needs a range takes the smaller and the larger, and
  // EditReplace and PaintEdit also clamp them to the text.
  size_t selStart = 0, selEnd = 0;  // selEnd is the caret
  // Counted in UTF-16 units, so a surrogate pair uses two.
  size_t limit = 30000;
  bool modified = false;
  bool focused = false;
};

// The second half of a surrogate pair. Caret moves, hits and deletions step over it so that they
// do not split a character.
bool IsLow(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Call it after the new text and selection are stored: the parent may read the text in its
// EN_UPDATE or EN_CHANGE handler.
void EditChanged(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, EN_UPDATE);
  Notify(hwnd, EN_CHANGE);
}

// Replaces the selection with t; false when the limit leaves no room.
bool EditReplace(HWND hwnd, EditState& s, std::u16string t) {
  std::u16string text = TextOf(hwnd);
  size_t a = std::min(std::min(s.selStart, s.selEnd), text.size());
  size_t b = std::min(std::max(s.selStart, s.selEnd), text.size());
  DWORD style = StyleOf(hwnd);
  // The case styles change the inserted text, not what the box already holds.
  if (style & ES_UPPERCASE)
    for (auto& c : t) c = towupper(c);
  if (style & ES_LOWERCASE)
    for (auto& c : t) c = towlower(c);
  bool cut = false;
  // The room is the limit less the text that stays: limit 10, 8 units of text and 3 selected leave
  // 5, so room is 5. The comparison comes first because these are unsigned; text already over a
  // lowered limit must give 0 and not wrap to a huge number.
  size_t room = s.limit > text.size() - (b - a) ? s.limit - (text.size() - (b - a)) : 0;
  if (t.size() > room) {
    t.resize(room);
    // If the cut falls inside a surrogate pair, the first half goes too. With room 2, a letter
    // followed by a pair is cut to the letter alone.
    if (!t.empty() && t.size() < room + 1 && (t.back() >= 0xD800 && t.back() <= 0xDBFF)) t.pop_back();
    cut = true;
  }
  text.replace(a, b - a, t);
  SetTextRaw(hwnd, text);
  s.selStart = s.selEnd = a + t.size();
  s.modified = true;
  // Replacing nothing with nothing, such as a backspace at the start of the text, is not reported.
  if (!t.empty() || a != b) EditChanged(hwnd);
  // Sent after the part that fitted has been inserted and reported, so the parent sees the final
  // text.
  if (cut) Notify(hwnd, EN_MAXTEXT);
  return !cut;
}

// The width of the first n units. The control's font must already be selected into dc. For n = 0
// nothing is measured and the width is 0.
int TextWidth(HDC dc, const std::u16string& s, size_t n) {
  SIZE sz{0, 0};
  if (n) GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(n), &sz);
  return sz.cx;
}

// One asterisk for each UTF-16 unit, so that the caret, the selection and the hit tests use the
// same indexes on the hidden text as on the real one.
std::u16string Shown(HWND hwnd, const std::u16string& text) {
  if (!(StyleOf(hwnd) & ES_PASSWORD)) return text;
  return std::u16string(text.size(), u'*');
}

void PaintEdit(HWND hwnd, HDC dc, const EditState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  SetTextColor(dc, kText);
  HBRUSH back = ParentBrush(hwnd, EditColourMessage(hwnd), dc);
  COLORREF tc = IsWindowEnabled(hwnd) ? GetTextColor(dc) : kGrayText;
  if (back)
    FillRect(dc, &rc, back);
  else
    Fill(dc, rc, kField);
  Frame(dc, rc, kText);
  std::u16string text = Shown(hwnd, TextOf(hwnd));
  DWORD style = StyleOf(hwnd);
  RECT tr = rc;
  InflateRect(&tr, -3, -2);
  // Multi-line text is wrapped by DrawTextW and finished here. The selection and caret code below
  // lays out a single row.
  if (style & ES_MULTILINE) {
    Text(dc, hwnd, text, tr, DT_LEFT | DT_WORDBREAK, tc);
    return;
  }
  HGDIOBJ old = SelectObject(dc, Wm_ControlFont(hwnd));
  SetBkMode(dc, TRANSPARENT);
  int total = TextWidth(dc, text, text.size());
  int x = tr.left;
  // Text wider than the box gives a negative offset, which the 0 replaces so that it starts at the
  // left edge. With 94 pixels of space and 40 of text the offset is 27.
  if ((style & 3) == ES_CENTER) x = tr.left + std::max<LONG>(0, (tr.right - tr.left - total) / 2);
  if ((style & 3) == ES_RIGHT) x = std::max(tr.left, tr.right - total);
  size_t caret = std::min(s.selEnd, text.size());
  int cx = x + TextWidth(dc, text, caret);
  // No scroll position is stored; the shift is worked out anew at each painting. With tr.right 97
  // and the caret at 120, x moves left by 120 - 96 = 24 and the caret lands on 96.
  if (cx > tr.right - 1) x -= cx - (tr.right - 1);  // keep the caret in view
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  int y = tr.top + std::max<LONG>(0, (tr.bottom - tr.top - tm.tmHeight) / 2);
  size_t a = std::min(std::min(s.selStart, s.selEnd), text.size());
  size_t b = std::min(std::max(s.selStart, s.selEnd), text.size());
  // The selection is kept without the focus but not shown. The text colour further down follows
  // the same rule.
  if (a != b && s.focused) {
    RECT sel{x + TextWidth(dc, text, a), y, x + TextWidth(dc, text, b), y + tm.tmHeight};
    Fill(dc, sel, kHighlight);
  }
  SetTextColor(dc, tc);
  // The row is drawn in up to three pieces: before, inside and after the selection. Each piece
  // starts at the width measured from the beginning of the text, so the pieces line up with the
  // highlight and the caret.
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &tr, text.c_str(), static_cast<UINT>(a), nullptr);
  if (b > a) {
    SetTextColor(dc, s.focused ? kHighlightText : tc);
    ExtTextOutW(dc, x + TextWidth(dc, text, a), y, ETO_CLIPPED, &tr, text.c_str() + a, static_cast<UINT>(b - a), nullptr);
  }
  SetTextColor(dc, tc);
  if (b < text.size())
    ExtTextOutW(dc, x + TextWidth(dc, text, b), y, ETO_CLIPPED, &tr, text.c_str() + b,
                static_cast<UINT>(text.size() - b), nullptr);
  // The caret is a plain one-pixel column painted with the text, and it gives way to the highlight
  // when something is selected.
  if (s.focused && a == b) {
    int px = x + TextWidth(dc, text, caret);
    RECT c{px, y, px + 1, y + tm.tmHeight};
    Fill(dc, c, kText);
  }
  SelectObject(dc, old);
}

// The character of the row [start, end) of text nearest px, the row laid out from the box's inset.
size_t RowHit(HWND hwnd, const std::u16string& text, size_t start, size_t end, int px) {
  // Stays the answer when the point lies right of the last character's middle, or when no dc can
  // be had.
  size_t best = end;
  if (HDC dc = GetDC(hwnd)) {
    HGDIOBJ old = SelectObject(dc, Wm_ControlFont(hwnd));
    const std::u16string row = text.substr(start, end - start);
    int prev = 0;
    for (size_t i = 1; i <= row.size(); ++i) {
      // The 3 is the left inset used in PaintEdit. A point belongs before a character when it is
      // left of that character's middle. With characters 10 wide the first two edges are 13 and
      // 23; px 12 is not below 13 / 2 = 6 but is below (13 + 23) / 2 = 18, so the index is 1.
      int w = TextWidth(dc, row, i) + 3;
      if (px < (prev + w) / 2) {
        best = start + i - 1;
        break;
      }
      prev = w;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  // A hit between the halves of a surrogate pair moves behind the pair.
  if (best < text.size() && IsLow(text[best])) ++best;
  return best;
}

size_t EditHit(HWND hwnd, int px) {
  std::u16string text = Shown(hwnd, TextOf(hwnd));
  return RowHit(hwnd, text, 0, text.size(), px);
}

// The character nearest a point of the client area: its index in the low word and its line in the
// high word. Lines are the text's own breaks (the box lays each one out on a row of the font's height).
LRESULT EditCharFromPos(HWND hwnd, int px, int py) {
  std::u16string text = Shown(hwnd, TextOf(hwnd));
  // The index is capped at 0xFFFF because the result has just 16 bits for it; without the cap a
  // larger one would wrap to a wrong small number.
  if (!(StyleOf(hwnd) & ES_MULTILINE)) return MAKELRESULT(std::min<size_t>(EditHit(hwnd, px), 0xFFFF), 0);
  // Used when the font cannot be measured. It must not be 0, as the row is found by dividing by
  // it.
  int rowHeight = 16;
  if (HDC dc = GetDC(hwnd)) {
    HGDIOBJ old = SelectObject(dc, Wm_ControlFont(hwnd));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm) && tm.tmHeight > 0) rowHeight = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  // The 2 is the top inset of the text. With rows 16 high, py 40 gives (40 - 2) / 16 = 2, the
  // third row.
  size_t row = py > 2 ? static_cast<size_t>((py - 2) / rowHeight) : 0;
  size_t start = 0, line = 0;
  // Stops when the breaks run out, so a point below the text counts as on the last line, and line
  // then holds that line's real number.
  for (size_t nl; line < row && (nl = text.find(u'\n', start)) != std::u16string::npos; ++line) start = nl + 1;
  size_t end = text.find(u'\n', start);
  if (end == std::u16string::npos) end = text.size();
  // In a "\r\n" break the '\r' belongs to the break, so a hit past the line's end lands before it.
  if (end > start && text[end - 1] == u'\r') --end;
  size_t best = RowHit(hwnd, text, start, end, px);
  return MAKELRESULT(std::min<size_t>(best, 0xFFFF), std::min<size_t>(line, 0xFFFF));
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  auto s = StateOf<EditState>(hwnd);
  if (!s && m != WM_CREATE) return DefWindowProcW(hwnd, m, wp, lp);
  switch (m) {
    case WM_CREATE:
      MakeState<EditState>(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintEdit(hwnd, dc, *s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hwnd, &rc);
      HDC dc = reinterpret_cast<HDC>(wp);
      // Asks with the same colour message as PaintEdit, so the erased ground and the painted one
      // agree.
      HBRUSH back = ParentBrush(hwnd, EditColourMessage(hwnd), dc);
      if (back)
        FillRect(dc, &rc, back);
      else
        Fill(dc, rc, kField);
      return 1;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Taking the focus can run the parent's EN_SETFOCUS handler, which may select text. The
      // caret is placed afterwards, so the touch has the last word.
      SetFocus(hwnd);
      s->selStart = s->selEnd = EditHit(hwnd, GET_X_LPARAM(lp));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_CHAR: {
      DWORD style = StyleOf(hwnd);
      if (style & ES_READONLY) return 0;
      WCHAR c = static_cast<WCHAR>(wp);
      if (c == 8) {
        std::u16string text = TextOf(hwnd);
        // With nothing selected, the character before the caret is selected first and EditReplace
        // then removes it. A surrogate pair or a "\r\n" goes as one: in "a\r\n" with the caret at
        // 3, from goes to 2, then to 1, and both units are deleted. At the start of the text
        // nothing is selected and nothing changes.
        if (s->selStart == s->selEnd && s->selEnd > 0) {
          size_t from = s->selEnd - 1;
          if (from > 0 && IsLow(text[from])) --from;
          if (from > 0 && text[from] == u'\n' && text[from - 1] == u'\r') --from;
          s->selStart = from;
        }
        EditReplace(hwnd, *s, u"");
        return 0;
      }
      if (c == 13) {
        // A single-line box swallows Enter without any notice to the parent.
        if (style & ES_MULTILINE) EditReplace(hwnd, *s, u"\r\n");
        return 0;
      }
      // Other control characters, such as Tab and Escape, never enter the text by typing.
      if (c < 0x20) return 0;
      // Filters typing alone: text from WM_SETTEXT or EM_REPLACESEL is not checked. Full-width
      // digits are refused too.
      if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
      EditReplace(hwnd, *s, std::u16string(1, c));
      return 0;
    }
    // Moves the caret and handles Delete. Typed characters and Backspace come through WM_CHAR.
    case WM_KEYDOWN: {
      std::u16string text = TextOf(hwnd);
      size_t caret = std::min(s->selEnd, text.size());
      switch (wp) {
        case VK_LEFT:
          if (caret > 0) --caret;
          // Having landed on the second half of a pair, it steps once more to reach the first.
          if (caret > 0 && IsLow(text[caret])) --caret;
          break;
        case VK_RIGHT:
          if (caret < text.size()) ++caret;
          if (caret < text.size() && IsLow(text[caret])) ++caret;
          break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = text.size(); break;
        case VK_DELETE:
          if (StyleOf(hwnd) & ES_READONLY) return 0;
          // As with Backspace, the next character is selected first, both halves of a pair
          // together. An existing selection is deleted as it stands.
          if (s->selStart == s->selEnd && caret < text.size()) {
            size_t to = caret + 1;
            if (to < text.size() && IsLow(text[to])) ++to;
            s->selStart = caret;
            s->selEnd = to;
          }
          EditReplace(hwnd, *s, u"");
          return 0;
        default: return 0;
      }
      // Both ends go to the caret, so the keys that move it also drop the selection.
      s->selStart = s->selEnd = caret;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    // New text from the program counts as unmodified and puts the caret at the start, but is still
    // reported through EN_UPDATE and EN_CHANGE. Text over the limit is cut without EN_MAXTEXT.
    case WM_SETTEXT: {
      std::u16string t = lp ? reinterpret_cast<const WCHAR*>(lp) : u"";
      if (t.size() > s->limit) t.resize(s->limit);
      SetTextRaw(hwnd, t);
      s->selStart = s->selEnd = 0;
      s->modified = false;
      EditChanged(hwnd);
      return TRUE;
    }
    case EM_GETSEL: {
      DWORD a = static_cast<DWORD>(std::min(s->selStart, s->selEnd));
      DWORD b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
      // The pointers receive the full positions. The packed return value has 16 bits for each and
      // is capped at 65535.
      if (wp) *reinterpret_cast<DWORD*>(wp) = a;
      if (lp) *reinterpret_cast<DWORD*>(lp) = b;
      return MAKELRESULT(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    case EM_SETSEL: {
      size_t len = TextOf(hwnd).size();
      long a = static_cast<long>(static_cast<intptr_t>(wp)), b = static_cast<long>(lp);
      // A negative start drops the selection and leaves the caret where it is. A negative end
      // means the end of the text, so 0 and -1 select everything: 0 to 5 in "hello".
      if (a < 0) {
        s->selStart = s->selEnd = std::min(s->selEnd, len);
      } else {
        s->selStart = std::min(static_cast<size_t>(a), len);
        s->selEnd = b < 0 ? len : std::min(static_cast<size_t>(b), len);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case EM_REPLACESEL:
      if (StyleOf(hwnd) & ES_READONLY) return 0;
      EditReplace(hwnd, *s, lp ? reinterpret_cast<const WCHAR*>(lp) : u"");
      return 0;
    case EM_LIMITTEXT:
      // Zero stands for practically no limit. Text that is already longer is not cut; EditReplace
      // just finds no room for more.
      s->limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wp != 0; return 0;
    case EM_SETREADONLY:
      // Read-only is kept in the window style alone, where the key handling and EditColourMessage
      // look it up, so there is no second flag to keep in step.
      SetWindowLongW(hwnd, GWL_STYLE, wp ? (StyleOf(hwnd) | ES_READONLY) : (StyleOf(hwnd) & ~ES_READONLY));
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case EM_LINELENGTH: return static_cast<LRESULT>(TextOf(hwnd).size());  // one-line boxes
    case EM_SCROLLCARET:
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case EM_CHARFROMPOS: return EditCharFromPos(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    case EM_EMPTYUNDOBUFFER: return 0;  // the box keeps no undo
    case EM_GETLINECOUNT: {
      std::u16string t = TextOf(hwnd);
      // Empty text counts as one line, and each '\n' adds one, including a '\n' at the very end.
      return 1 + std::count(t.begin(), t.end(), u'\n');
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// ---- COMBOBOX ----
struct ComboItem {
  std::u16string text;
  // Set through CB_SETITEMDATA, or taken from lParam when an owner-drawn box without
  // CBS_HASSTRINGS adds an item; text then stays empty.
  ULONG_PTR data = 0;
};

// Shared by two windows: the closed box works on it in ComboProc, and its drop-down list reaches
// it through ListState::combo.
struct ComboState : WmControlState {
  std::vector<ComboItem> items;
  // -1 means nothing is selected. Inserting and deleting items shift it so that it stays on the
  // same item.
  int cur = -1;
  // Must stay above 0, because VisibleRows and ListIndexAt divide by it. MeasureItems and
  // CB_SETITEMHEIGHT refuse 0 for this reason.
  int itemHeight = 20;   // of a list item
  // Counts 6 pixels beyond the item itself, so the 26 here is reported as 20 by CB_GETITEMHEIGHT.
  int fieldHeight = 26;  // of the closed box
  int droppedHeight = 0;  // the height given at creation: box and list
  int topIndex = 0;
  bool dropped = false;
  // Made at the first drop-down, then hidden and shown again, and destroyed with the box in
  // WM_DESTROY.
  HWND list = nullptr;
  int track = -1;  // the list item the touch went down on
};

// Links back by handle, not by pointer: once the box is gone StateOf gives null and ListProc falls
// back to the default handling.
struct ListState : WmControlState {
  HWND combo = nullptr;
};

bool OwnerDrawn(HWND combo) { return (StyleOf(combo) & CBS_OWNERDRAWFIXED) != 0; }

// Draws both the closed field and the rows of the list. For an owner-drawn box the message goes to
// the parent of the box, also for list rows, and names the box and not the list window.
void DrawComboItem(HWND combo, HDC dc, const ComboState& s, int index, RECT r, bool selected, bool field) {
  if (OwnerDrawn(combo)) {
    // With nothing selected the index is -1, which becomes the largest UINT as the item id, and
    // the item data is 0. The owner must check for that before it uses the id as an index.
    DRAWITEMSTRUCT di{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(combo)), static_cast<UINT>(index), ODA_DRAWENTIRE,
                      0, combo, dc, r, index >= 0 && index < static_cast<int>(s.items.size()) ? s.items[index].data : 0};
    if (selected) di.itemState |= ODS_SELECTED;
    if (field) di.itemState |= ODS_COMBOBOXEDIT;
    if (!IsWindowEnabled(combo)) di.itemState |= ODS_DISABLED;
    HWND parent = GetParent(combo);
    if (parent) SendMessageW(parent, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  Fill(dc, r, selected ? kHighlight : kField);
  if (index < 0 || index >= static_cast<int>(s.items.size())) return;
  RECT tr = r;
  InflateRect(&tr, -3, 0);
  Text(dc, combo, s.items[index].text, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
       selected ? kHighlightText : (IsWindowEnabled(combo) ? kText : kGrayText));
}

void PaintCombo(HWND hwnd, HDC dc, const ComboState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int arrow = std::min<int>(rc.bottom, 20);
  RECT field{1, 1, rc.right - arrow, rc.bottom - 1};
  Fill(dc, rc, kField);
  // The item comes before the arrow box and the frames, so an owner that draws past its rectangle
  // cannot cover them.
  DrawComboItem(hwnd, dc, s, s.cur, field, false, true);
  RECT box{rc.right - arrow, 0, rc.right, rc.bottom};
  Fill(dc, box, kFace);
  Frame(dc, box, kText);
  Frame(dc, rc, kText);
  // The arrow: a small triangle pointing down.
  POINT tri[3] = {{box.left + 5, box.top + rc.bottom / 2 - 2},
                  {box.right - 5, box.top + rc.bottom / 2 - 2},
                  {(box.left + box.right) / 2, box.top + rc.bottom / 2 + 3}};
  HBRUSH b = CreateSolidBrush(kText);
  HGDIOBJ ob = SelectObject(dc, b);
  // Without a pen Polygon fills the triangle and draws no outline around it.
  HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, tri, 3);
  SelectObject(dc, op);
  // The brush must be out of the dc before it is deleted.
  SelectObject(dc, ob);
  DeleteObject(b);
}

// The height given at creation covers box and list together: 126 with a field of 26 and items of
// 20 leaves room for 5 rows. Fewer items give fewer rows, and an empty list still has one. If that
// height is no more than the field's, all items are shown.
int VisibleRows(const ComboState& s) {
  int n = std::max<int>(1, static_cast<int>(s.items.size()));
  if (s.droppedHeight > s.fieldHeight) n = std::min(n, std::max(1, (s.droppedHeight - s.fieldHeight) / s.itemHeight));
  return n;
}

void CloseUp(HWND combo, ComboState& s, int notifyEnd) {
  if (!s.dropped) return;
  // Cleared before anything else, because releasing the capture, hiding the list and notifying can
  // lead back here; the second call then returns at once.
  s.dropped = false;
  s.track = -1;
  if (s.list) {
    if (GetCapture() == s.list) ReleaseCapture();
    ShowWindow(s.list, SW_HIDE);
  }
  InvalidateRect(combo, nullptr, FALSE);
  // Tells the parent how the choice ended before CBN_CLOSEUP. A notifyEnd of 0 leaves this first
  // notice out.
  if (notifyEnd) Notify(combo, notifyEnd);
  Notify(combo, CBN_CLOSEUP);
}

void DropDown(HWND combo, ComboState& s) {
  if (s.dropped) return;
  // Sent before the rows are counted, so the parent can fill the list in its handler. The handler
  // may also destroy the box, hence the check that follows.
  Notify(combo, CBN_DROPDOWN);
  if (!IsWindow(combo)) return;
  if (!s.list || !IsWindow(s.list)) {
    s.list = CreateWindowExW(WS_EX_TOPMOST, u"ComboLBox", nullptr, WS_POPUP, 0, 0, 1, 1, combo, nullptr, nullptr, nullptr);
    if (!s.list) return;
    auto ls = StateOf<ListState>(s.list);
    // Until this link is set, ListProc has no ComboState to work on and passes its messages to the
    // default procedure.
    if (ls) ls->combo = combo;
  }
  RECT wr;
  GetWindowRect(combo, &wr);
  int rows = VisibleRows(s);
  int height = rows * s.itemHeight;
  int top = wr.bottom;
  // The list goes above the box just when it does not fit below and does fit above. On a screen
  // 320 high, a box from 254 to 280 with a list of 100 would end at 380, so the list opens at 154.
  if (top + height > Screen_Height() && wr.top - height >= 0) top = wr.top - height;  // no room below
  int count = static_cast<int>(s.items.size());
  // Scrolls a hidden selection into view as the last row: item 7 with 5 rows gives 7 - 5 + 1 = 3,
  // showing 3 to 7. The next line brings the result back into range, for item 2 from -2 to 0.
  if (s.cur >= 0 && (s.cur < s.topIndex || s.cur >= s.topIndex + rows)) s.topIndex = s.cur - rows + 1;
  s.topIndex = std::max(0, std::min(s.topIndex, std::max(0, count - rows)));
  s.dropped = true;
  s.track = -1;
  // SWP_NOACTIVATE leaves the focus on the box, whose WM_KILLFOCUS would otherwise come into play
  // as the list opens.
  SetWindowPos(s.list, HWND_TOPMOST, wr.left, top, wr.right - wr.left, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // Capture brings touches outside the list to ListProc too, which closes the list on them.
  SetCapture(s.list);
  InvalidateRect(s.list, nullptr, TRUE);
}

// Gives -1 outside the window and below the last item. With topIndex 3 and rows 20 high, y 45 is
// item 3 + 45 / 20 = 5.
int ListIndexAt(const ComboState& s, HWND list, LPARAM lp) {
  if (!InClient(list, lp)) return -1;
  int i = s.topIndex + GET_Y_LPARAM(lp) / s.itemHeight;
  return i < static_cast<int>(s.items.size()) ? i : -1;
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CREATE) {
    MakeState<ListState>(hwnd);
    return 0;
  }
  auto ls = StateOf<ListState>(hwnd);
  auto s = ls ? StateOf<ComboState>(ls->combo) : nullptr;
  if (!s) return DefWindowProcW(hwnd, m, wp, lp);
  HWND combo = ls->combo;
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        Fill(dc, rc, kField);
        int rows = VisibleRows(*s);
        for (int r = 0; r < rows; ++r) {
          int i = s->topIndex + r;
          if (i >= static_cast<int>(s->items.size())) break;
          RECT ir{0, r * s->itemHeight, rc.right, (r + 1) * s->itemHeight};
          // During a touch the highlight follows the finger; otherwise it marks the current
          // selection.
          DrawComboItem(combo, dc, *s, i, ir, i == (s->track >= 0 ? s->track : s->cur), false);
        }
        Frame(dc, rc, kText);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!InClient(hwnd, lp)) {  // a touch beside the open list closes it
        CloseUp(combo, *s, CBN_SELENDCANCEL);
        return 0;
      }
      s->track = ListIndexAt(*s, hwnd, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if ((wp & MK_LBUTTON) && s->track >= 0) {
        int i = ListIndexAt(*s, hwnd, lp);
        // Sliding off the list keeps the last item highlighted.
        if (i >= 0 && i != s->track) {
          s->track = i;
          InvalidateRect(hwnd, nullptr, FALSE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      int i = ListIndexAt(*s, hwnd, lp);
      // A release outside the items gives -1, which matches no tracked item, so it selects nothing
      // and leaves the list open.
      if (s->track < 0 || i != s->track) return 0;  // the release of the touch that opened the list
      s->track = -1;
      // Set before the message: ComboProc passes it on as CBN_SELCHANGE, and the parent usually
      // asks for the new selection there. ComboProc then closes the list.
      s->cur = i;
      InvalidateRect(combo, nullptr, FALSE);
      SendMessageW(combo, WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// Begins after start and wraps round, trying start itself last: with 4 items and start 2 the order
// is 3, 0, 1, 2. A start out of range, such as -1, searches from the first item. Case is ignored,
// and without exact the text need just match an item's beginning.
int FindItem(const ComboState& s, int start, const WCHAR* text, bool exact) {
  if (!text) return CB_ERR;
  int n = static_cast<int>(s.items.size());
  size_t len = wcslen(text);
  for (int k = 0; k < n; ++k) {
    int i = (start + 1 + k) % n;
    if (start < 0 || start >= n) i = k;
    const std::u16string& t = s.items[i].text;
    if (exact ? _wcsicmp(t.c_str(), text) == 0 : _wcsnicmp(t.c_str(), text, len) == 0) return i;
  }
  return CB_ERR;
}

// Asks the parent twice, with item id -1 for the closed field and 0 for the list rows, which all
// share one height. Each question carries the present height, and an answer of 0 leaves it. It
// runs inside WM_CREATE, so the parent must answer before CreateWindowExW has returned.
void MeasureItems(HWND hwnd, ComboState& s) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  MEASUREITEMSTRUCT mi{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(-1), 0,
                       static_cast<UINT>(s.fieldHeight - 6), 0};
  SendMessageW(parent, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  if (mi.itemHeight > 0) s.fieldHeight = static_cast<int>(mi.itemHeight) + 6;
  mi.itemID = 0;
  mi.itemHeight = static_cast<UINT>(s.itemHeight);
  SendMessageW(parent, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  if (mi.itemHeight > 0) s.itemHeight = static_cast<int>(mi.itemHeight);
}

void ResizeField(HWND hwnd, const ComboState& s) {
  RECT r;
  GetWindowRect(hwnd, &r);
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, s.fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  auto s = StateOf<ComboState>(hwnd);
  if (!s && m != WM_CREATE) return DefWindowProcW(hwnd, m, wp, lp);
  int count = s ? static_cast<int>(s->items.size()) : 0;
  switch (m) {
    case WM_CREATE: {
      auto ns = MakeState<ComboState>(hwnd);
      const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      // Kept for the list before ResizeField shrinks the window to the closed box.
      ns->droppedHeight = cs ? cs->cy : 0;
      if (OwnerDrawn(hwnd)) MeasureItems(hwnd, *ns);
      ResizeField(hwnd, *ns);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintCombo(hwnd, dc, *s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd);
      if (s->dropped)
        CloseUp(hwnd, *s, CBN_SELENDCANCEL);
      else
        DropDown(hwnd, *s);
      return 0;
    case WM_COMMAND:
      // Accepts the choice from its own list window alone, sent by ListProc on the release.
      if (reinterpret_cast<HWND>(lp) == s->list && HIWORD(wp) == LBN_SELCHANGE) {
        Notify(hwnd, CBN_SELCHANGE);
        // The parent may have destroyed the box in its CBN_SELCHANGE handler.
        if (IsWindow(hwnd)) CloseUp(hwnd, *s, CBN_SELENDOK);
      }
      return 0;
    case WM_KILLFOCUS:
      // wParam names the window that gets the focus; losing it to the box's own list must not
      // close that list.
      if (s->dropped && reinterpret_cast<HWND>(wp) != s->list) CloseUp(hwnd, *s, CBN_SELENDCANCEL);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ENABLE:
      if (!wp) CloseUp(hwnd, *s, CBN_SELENDCANCEL);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) {
        // From no selection (-1), Down goes to item 0, while Up gives -2 and is refused. The ends
        // do not wrap.
        int n = s->cur + (wp == VK_DOWN ? 1 : -1);
        if (n >= 0 && n < count) {
          s->cur = n;
          InvalidateRect(hwnd, nullptr, FALSE);
          Notify(hwnd, CBN_SELCHANGE);
        }
      }
      return 0;
    case WM_GETTEXT: {
      WCHAR* buf = reinterpret_cast<WCHAR*>(lp);
      if (!buf || !wp) return 0;
      std::u16string t = s->cur >= 0 ? s->items[s->cur].text : std::u16string();
      // wParam counts the closing zero as well: a buffer of 4 gets at most 3 units of text.
      size_t n = std::min<size_t>(t.size(), wp - 1);
      std::copy(t.begin(), t.begin() + static_cast<long>(n), buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return s->cur >= 0 ? static_cast<LRESULT>(s->items[s->cur].text.size()) : 0;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      ComboItem it;
      // Such a box keeps no strings, so lParam is the item's data and must not be read as a
      // pointer to text.
      if (OwnerDrawn(hwnd) && !(StyleOf(hwnd) & CBS_HASSTRINGS))
        it.data = static_cast<ULONG_PTR>(lp);
      else
        it.text = lp ? reinterpret_cast<const WCHAR*>(lp) : u"";
      int at = count;
      if (m == CB_INSERTSTRING) {
        // CB_INSERTSTRING ignores CBS_SORT. An index of -1 appends, and one beyond the end is
        // refused.
        int want = static_cast<int>(static_cast<intptr_t>(wp));
        if (want > count) return CB_ERR;
        if (want >= 0) at = want;
      } else if (StyleOf(hwnd) & CBS_SORT) {
        // Goes behind items that compare equal without regard to case, so equal ones stay in the
        // order they were added.
        at = 0;
        while (at < count && _wcsicmp(s->items[at].text.c_str(), it.text.c_str()) <= 0) ++at;
      }
      s->items.insert(s->items.begin() + at, it);
      // An item put at or before the selected one pushes it down by one. -1 never reaches at, so
      // no selection stays none.
      if (s->cur >= at) ++s->cur;
      if (s->dropped) InvalidateRect(s->list, nullptr, FALSE);
      return at;
    }
    case CB_DELETESTRING: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      if (i < 0 || i >= count) return CB_ERR;
      s->items.erase(s->items.begin() + i);
      if (s->cur == i)
        s->cur = -1;
      else if (s->cur > i)
        --s->cur;
      InvalidateRect(hwnd, nullptr, FALSE);
      // count was read before the item was erased, so this is the new number of items.
      return count - 1;
    }
    case CB_RESETCONTENT:
      s->items.clear();
      s->cur = -1;
      s->topIndex = 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return s->cur;
    case CB_SETCURSEL: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      // An index out of range clears the selection and returns CB_ERR, which is also the answer to
      // a deliberate -1. No CBN_SELCHANGE is sent for a change the program makes itself.
      s->cur = (i >= 0 && i < count) ? i : -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      if (s->dropped) InvalidateRect(s->list, nullptr, FALSE);
      return (i >= 0 && i < count) ? i : CB_ERR;
    }
    case CB_GETLBTEXT: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      WCHAR* buf = reinterpret_cast<WCHAR*>(lp);
      if (i < 0 || i >= count || !buf) return CB_ERR;
      const std::u16string& t = s->items[i].text;
      // The message carries no buffer size. The caller must have room for CB_GETLBTEXTLEN units
      // and the closing zero.
      std::copy(t.begin(), t.end(), buf);
      buf[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      if (i < 0 || i >= count) return CB_ERR;
      return static_cast<LRESULT>(s->items[i].text.size());
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindItem(*s, static_cast<int>(static_cast<intptr_t>(wp)), reinterpret_cast<const WCHAR*>(lp),
                      m == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      int i = FindItem(*s, static_cast<int>(static_cast<intptr_t>(wp)), reinterpret_cast<const WCHAR*>(lp), false);
      // When nothing matches, the old selection stays.
      if (i >= 0) {
        s->cur = i;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return i;
    }
    case CB_GETITEMDATA: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      if (i < 0 || i >= count) return CB_ERR;
      return static_cast<LRESULT>(s->items[i].data);
    }
    case CB_SETITEMDATA: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      if (i < 0 || i >= count) return CB_ERR;
      s->items[i].data = static_cast<ULONG_PTR>(lp);
      return 0;
    }
    // Closing this way sends CBN_CLOSEUP alone, without CBN_SELENDOK or CBN_SELENDCANCEL.
    case CB_SHOWDROPDOWN:
      if (wp)
        DropDown(hwnd, *s);
      else
        CloseUp(hwnd, *s, 0);
      return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      RECT* r = reinterpret_cast<RECT*>(lp);
      if (!r) return CB_ERR;
      RECT wr;
      GetWindowRect(hwnd, &wr);
      *r = RECT{wr.left, wr.top, wr.right, wr.top + std::max(s->droppedHeight, s->fieldHeight)};
      return TRUE;
    }
    case CB_GETITEMHEIGHT: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      if (i == -1) return s->fieldHeight - 6;
      // An empty box accepts any index from 0 up, as the rows have one height that can be asked
      // for before items exist.
      if (i < 0 || (i >= count && count > 0)) return CB_ERR;
      return s->itemHeight;
    }
    case CB_SETITEMHEIGHT: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      int h = static_cast<int>(lp);
      if (h <= 0 || h > 255) return CB_ERR;
      if (i == -1) {
        s->fieldHeight = h + 6;
        ResizeField(hwnd, *s);
      } else {
        s->itemHeight = h;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case CB_GETTOPINDEX: return s->topIndex;
    case CB_SETTOPINDEX: {
      int i = static_cast<int>(static_cast<intptr_t>(wp));
      if (i < 0 || i >= count) return CB_ERR;
      // May leave blank rows below the last item; the next DropDown limits it to a full page.
      s->topIndex = i;
      if (s->dropped) InvalidateRect(s->list, nullptr, FALSE);
      return 0;
    }
    case WM_DESTROY:
      if (s->list && IsWindow(s->list)) DestroyWindow(s->list);
      s->list = nullptr;
      return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// ---- The message box ----
struct BoxState : WmControlState {
  // 0 while the box waits. The loop in MessageBoxW ends as soon as it is anything else.
  int answer = 0;
  UINT icon = 0;
};

// Nonzero makes MessageBoxW return this value at once without showing a window. It is atomic, so
// one thread can set it while another asks.
std::atomic<int> gAutoAnswer{0};

LRESULT CALLBACK BoxProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE:
      MakeState<BoxState>(hwnd);
      return 0;
    case WM_COMMAND: {
      auto s = StateOf<BoxState>(hwnd);
      // The buttons carry their answers as control ids, so the id is the result. The box just
      // records it; MessageBoxW destroys the window.
      if (s && HIWORD(wp) == BN_CLICKED) s->answer = LOWORD(wp);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        Fill(dc, rc, kFace);
        Frame(dc, rc, kText);
        RECT cap{1, 1, rc.right - 1, 25};
        Fill(dc, cap, kHighlight);
        RECT ct = cap;
        InflateRect(&ct, -6, 0);
        std::u16string text = TextOf(hwnd);
        size_t split = text.find(u'\x1F');  // caption and message, kept apart in the window text
        Text(dc, hwnd, text.substr(0, split), ct, DT_LEFT | DT_VCENTER | DT_SINGLELINE, kHighlightText);
        // Ends 44 pixels above the bottom, clear of the buttons, which start 38 above it.
        RECT body{10, 32, rc.right - 10, rc.bottom - 44};
        Text(dc, hwnd, split == std::u16string::npos ? u"" : text.substr(split + 1), body, DT_LEFT | DT_WORDBREAK, kText);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: {
      auto s = StateOf<BoxState>(hwnd);
      // Closing counts as IDCANCEL, whatever buttons are shown. The window is not destroyed here,
      // because the loop still has to read the answer from its state.
      if (s) s->answer = IDCANCEL;
      return 0;
    }
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// ---- UP-DOWN ----
const char16_t kUpDownClass[] = u"OrvikUpDown";

// Two arrow halves that step a position between two bounds. The bounds may come either way round:
// the first arrow (top, or left when horizontal) steps toward the upper bound, the second toward the
// lower one, whichever is the larger. Each step is told to the parent as WM_VSCROLL (WM_HSCROLL when
// horizontal) with SB_THUMBPOSITION and the new position in the high word, the release as
// SB_ENDSCROLL with the position likewise; lParam is the control.
struct UpDownState : WmControlState {
  // pos is kept between the two bounds, both at creation and at each step.
  int upper = 0, lower = 100, pos = 0;
  int pressed = 0;  // -1 the first arrow, +1 the second, 0 none
};

bool UpDownHorizontal(HWND hwnd) { return (StyleOf(hwnd) & UDS_HORZ) != 0; }

// Which arrow a client point is on: -1 the first, +1 the second.
int UpDownArrowAt(HWND hwnd, LPARAM lp) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // Splits at the same middle as PaintUpDown: of a width of 25, columns 0 to 11 are the first
  // arrow and the rest the second.
  if (UpDownHorizontal(hwnd)) return GET_X_LPARAM(lp) < (rc.right - rc.left) / 2 ? -1 : 1;
  return GET_Y_LPARAM(lp) < (rc.bottom - rc.top) / 2 ? -1 : 1;
}

void UpDownTell(HWND hwnd, const UpDownState& s, int code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  UINT message = UpDownHorizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL;
  // The position is cut to 16 bits, so -1 travels as 0xFFFF. A parent with negative bounds must
  // read the high word as signed.
  SendMessageW(parent, message, MAKEWPARAM(code, static_cast<WORD>(s.pos)), reinterpret_cast<LPARAM>(hwnd));
}

// One step of the arrow; false when the position stays (at its bound without wrapping).
bool UpDownStep(HWND hwnd, UpDownState& s, int arrow) {
  int lo = std::min(s.upper, s.lower), hi = std::max(s.upper, s.lower);
  // With upper 0, lower 100 and pos 0, the second arrow goes toward 100 and gives 1. The first is
  // already at its bound: it returns false, or jumps to 100 with UDS_WRAP. Equal bounds leave
  // nowhere to go, even with wrapping.
  int toward = arrow < 0 ? s.upper : s.lower;
  int step = toward >= s.pos ? 1 : -1;
  if (s.pos == toward || lo == hi) {
    if (!(StyleOf(hwnd) & UDS_WRAP) || lo == hi) return false;
    s.pos = toward == lo ? hi : lo;  // wraps to the other bound
    return true;
  }
  s.pos = std::clamp(s.pos + step, lo, hi);
  return true;
}

void PaintUpDown(HWND hwnd, HDC dc, const UpDownState& s) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  bool horizontal = UpDownHorizontal(hwnd);
  RECT first = rc, second = rc;
  if (horizontal)
    first.right = second.left = (rc.left + rc.right) / 2;
  else
    first.bottom = second.top = (rc.top + rc.bottom) / 2;
  COLORREF arrowColour = IsWindowEnabled(hwnd) ? kText : kGrayText;
  for (int arrow : {-1, 1}) {
    const RECT& r = arrow < 0 ? first : second;
    Fill(dc, r, s.pressed == arrow ? kFacePressed : kFace);
    Frame(dc, r, kText);
    // A filled triangle pointing up/left for the first arrow, down/right for the second.
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int half = std::max<int>(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (int i = 0; i <= half; ++i) {
      // With half 4 the first arrow's strips reach 0, 1, 2, 3 and 4 pixels to each side, making
      // them 1, 3, 5, 7 and 9 long; the second arrow runs through them the other way.
      int across = arrow < 0 ? i : half - i;  // the triangle widens away from its point
      RECT line = horizontal ? RECT{cx - half / 2 + i, cy - across, cx - half / 2 + i + 1, cy + across + 1}
                             : RECT{cx - across, cy - half / 2 + i, cx + across + 1, cy - half / 2 + i + 1};
      Fill(dc, line, arrowColour);
    }
  }
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  auto s = StateOf<UpDownState>(hwnd);
  if (!s && m != WM_CREATE) return DefWindowProcW(hwnd, m, wp, lp);
  switch (m) {
    case WM_CREATE:
      MakeState<UpDownState>(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) PaintUpDown(hwnd, dc, *s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!IsWindowEnabled(hwnd)) return 0;
      s->pressed = UpDownArrowAt(hwnd, lp);
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      // One press makes one step, and holding the arrow does not repeat it. A press that moves
      // nothing sends no position.
      if (UpDownStep(hwnd, *s, s->pressed)) UpDownTell(hwnd, *s, SB_THUMBPOSITION);
      return 0;
    case WM_LBUTTONUP:
      if (!s->pressed) return 0;
      s->pressed = 0;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      // Capture brings the release here from anywhere, and the end is told even when the press did
      // not move the position.
      UpDownTell(hwnd, *s, SB_ENDSCROLL);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

void Register(const char16_t* name, WNDPROC proc, UINT style) {
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

}  // namespace

void Host_SetMessageBoxAnswer(int answer) { gAutoAnswer = answer; }
int Wm_MessageBoxAutoAnswer() { return gAutoAnswer; }

// The window's own font if it has one, otherwise a shared default made at first use and kept until
// the program ends, so callers must not delete it. It takes the window lock itself; calling it
// with the lock held would deadlock.
HFONT Wm_ControlFont(HWND hwnd) {
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (w && w->font) return w->font;
  }
  static HFONT font = [] {
    LOGFONTW lf{};
    // A negative height asks for characters 16 pixels high, not for a line cell of that height.
    lf.lfHeight = -16;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// Must run before any of these windows is created. Classes with CS_DBLCLKS get a quick second
// touch as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so their procedures treat both as a press;
// without that, each second quick tap would be lost.
void Wm_RegisterSystemClasses() {
  Register(u"BUTTON", ButtonProc, CS_HREDRAW | CS_VREDRAW);
  Register(u"STATIC", StaticProc, CS_HREDRAW | CS_VREDRAW);
  Register(u"EDIT", EditProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
  Register(u"COMBOBOX", ComboProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
  Register(u"ComboLBox", ListProc, CS_HREDRAW | CS_VREDRAW);
  Register(u"OrvikMessageBox", BoxProc, 0);
  Register(kUpDownClass, UpDownProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
}

HWND CreateUpDownControl(DWORD style, int x, int y, int width, int height, HWND parent, int id, HINSTANCE instance,
                         HWND /*buddy*/, int upper, int lower, int pos) {
  HWND hwnd = CreateWindowExW(0, kUpDownClass, nullptr, style | WS_CHILD, x, y, width, height, parent,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), instance, nullptr);
  // The state is there already, since WM_CREATE ran inside CreateWindowExW. The bounds are written
  // into it without any message to the parent.
  auto s = hwnd ? StateOf<UpDownState>(hwnd) : nullptr;
  if (!s) return hwnd;
  s->upper = upper;
  s->lower = lower;
  // std::clamp needs the lower value first, while the bounds may come either way round: with upper
  // 100 and lower 0, a pos of 150 becomes 100.
  s->pos = std::clamp(pos, std::min(upper, lower), std::max(upper, lower));
  return hwnd;
}

// Runs its own message loop on the calling thread until the box has an answer, so the thread's
// other windows go on painting and handling timers meanwhile. Returns 0 when the box cannot be
// created or goes away unanswered.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (int a = gAutoAnswer) return a;
  std::vector<std::pair<int, const char16_t*>> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, u"OK"}, {IDCANCEL, u"キャンセル"}}; break;
    case MB_YESNO: buttons = {{IDYES, u"はい"}, {IDNO, u"いいえ"}}; break;
    case MB_YESNOCANCEL: buttons = {{IDYES, u"はい"}, {IDNO, u"いいえ"}, {IDCANCEL, u"キャンセル"}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, u"再試行"}, {IDCANCEL, u"キャンセル"}}; break;
    default: buttons = {{IDOK, u"OK"}}; break;
  }
  int sw = Screen_Width(), sh = Screen_Height();
  int w = std::min(sw - 20, 360), h = std::min(sh - 20, 160);
  // BoxProc splits the window text at this character into caption and message. A null caption
  // becomes "Error".
  std::u16string title = std::u16string(caption ? caption : u"Error") + u'\x1F' + (text ? text : u"");
  HWND box = CreateWindowExW(WS_EX_TOPMOST, u"OrvikMessageBox", title.c_str(), WS_POPUP | WS_VISIBLE, (sw - w) / 2,
                             (sh - h) / 2, w, h, owner, nullptr, nullptr, nullptr);
  if (!box) return 0;
  int bw = 90, gap = 10;
  // Three buttons take 3 * 90 + 2 * 10 = 290 pixels. In a box 300 wide, as on a screen 320 wide,
  // the first one starts at 5.
  int total = static_cast<int>(buttons.size()) * bw + (static_cast<int>(buttons.size()) - 1) * gap;
  for (size_t i = 0; i < buttons.size(); ++i)
    CreateWindowExW(0, u"BUTTON", buttons[i].second, WS_CHILD | WS_VISIBLE, (w - total) / 2 + static_cast<int>(i) * (bw + gap),
                    h - 38, bw, 30, box, reinterpret_cast<HMENU>(static_cast<intptr_t>(buttons[i].first)), nullptr, nullptr);
  // An owner that was already disabled must stay so afterwards, so it is enabled again just when
  // this call disabled it.
  bool reenable = owner && IsWindowEnabled(owner);
  if (reenable) EnableWindow(owner, FALSE);
  int answer = 0;
  MSG msg;
  for (;;) {
    // Looked up anew on each turn: if the box was destroyed while a message was handled, this
    // gives null and the loop ends with 0 instead of waiting for ever.
    auto s = StateOf<BoxState>(box);
    if (!s) break;
    if (s->answer) {
      answer = s->answer;
      break;
    }
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the loop above this box ends as well
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled before the box goes, because a disabled window cannot be activated and
  // the system would pass activation to some other window.
  if (reenable) EnableWindow(owner, TRUE);
  if (IsWindow(box)) DestroyWindow(box);
  return answer;
}

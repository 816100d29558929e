// The keyboard kit as the navigation program sees it: `Show` (1 shows the software keyboard, 0 hides
// it) and `MoveRovo` (moves it; the program looks it up and never calls it). The keyboard is drawn
// on the screen as the device's input method draws it, across the bottom: the 50-sound table with
// the voiced, semi-voiced and small marks and the long vowel mark, or the alphanumerics, beside a
// column of space, the switch between the two, delete and done. A tap types through the input
// method's composition, completed at once, so that the character reaches the focused box exactly as
// the screens' own completion puts a composition there; the marks change the character before the
// caret. The host's own text input stays on with it (a desktop keyboard in the SDL window types too).
// Its done key puts it away so that the screen's keys under it can be reached; while the screen has
// not hidden it, a tap on the box it typed into brings it back (a screen shows it when a box is
// first tapped, and a later tap in the same box only moves the caret).
// Each call is written as one line to "Rovo.log" in the device root, so that a person or a test can
// see what the keyboard was asked.
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "outside/rovo/keyboard.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"
#include "wincompat/wingdi.h"
#include "wincompat/winuser.h"

namespace {

std::mutex g_logLock;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  std::ofstream log(Host_GetDeviceRoot() + "/Rovo.log", std::ios::app | std::ios::binary);
  log << line << '\n';
}

constexpr const WCHAR* kClassName = u"RovoKeyboard";

// The keyboard's window lives on the thread that first showed it (the program's user-interface
// thread). The library stays loaded once loaded (linked so), so its window procedure outlives a
// FreeLibrary by a screen that minimises.
struct Keyboard {
  HWND window = nullptr;
  RovoMode mode = ROVO_MODE_KANA;
  const RovoKey* pressed = nullptr;
  bool placed = false;  // moved by MoveRovo; else along the bottom of the screen
  int x = 0, y = 0;
  HFONT fonts[2] = {};  // the labels: a character, a two-character name on one key
  // Put away by the done key while shown: the box that had the focus, watched for a tap.
  HWND awayBox = nullptr;
  // The procedures the watched boxes had before; a box stays here while its procedure is ours.
  std::map<HWND, WNDPROC> watched;
};
Keyboard& K() {
  static Keyboard k;
  return k;
}

void Type(const std::u16string& text) {
  Screen_SetComposition((Screen_Composition() + text).c_str());
  Screen_CompleteComposition();
}

// The character before the caret of the focused box, when nothing is selected; 0 otherwise.
WCHAR CharBeforeCaret(HWND focus) {
  const int length = GetWindowTextLengthW(focus);
  if (length <= 0) return 0;
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  const int got = GetWindowTextW(focus, text.data(), length + 1);
  DWORD start = 0, end = 0;
  SendMessageW(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (start != end || end == 0 || end > static_cast<DWORD>(got)) return 0;
  return text[end - 1];
}

void BringBack();

// A box's messages pass here first while the keyboard is away from it.
LRESULT CALLBACK WatchedBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);

// Stops watching the box: its own procedure back, unless another has been put over ours since (then
// ours stays in the chain and only passes messages on).
void Unwatch() {
  Keyboard& k = K();
  HWND box = k.awayBox;
  k.awayBox = nullptr;
  if (!box) return;
  auto it = k.watched.find(box);
  if (it == k.watched.end()) return;
  if (IsWindow(box) && GetWindowLongPtrW(box, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WatchedBoxProc)) {
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second));
    k.watched.erase(it);
  }
}

void Watch(HWND box) {
  Keyboard& k = K();
  Unwatch();
  if (!box || !IsWindow(box) || box == k.window) return;
  k.awayBox = box;
  if (k.watched.count(box)) return;  // still in its chain
  k.watched[box] = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchedBoxProc)));
}

LRESULT CALLBACK WatchedBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  Keyboard& k = K();
  auto it = k.watched.find(box);
  const WNDPROC next = it != k.watched.end() ? it->second : nullptr;
  if (box == k.awayBox) {
    // The tap goes on to the box as well: the screen moves the caret there.
    if (message == WM_LBUTTONDOWN) {
      BringBack();
    } else if (message == WM_DESTROY) {
      Unwatch();
    }
  }
  if (message == WM_NCDESTROY) k.watched.erase(box);
  return next ? CallWindowProcW(next, box, message, wParam, lParam)
              : DefWindowProcW(box, message, wParam, lParam);
}

void Act(const RovoKey& key) {
  Keyboard& k = K();
  HWND focus = GetFocus();
  switch (key.kind) {
    case ROVO_KEY_CHAR:
      Type(std::u16string(1, key.ch));
      break;
    case ROVO_KEY_SPACE:
      Type(k.mode == ROVO_MODE_KANA ? u"\u3000" : u" ");
      break;
    case ROVO_KEY_VOICED:
    case ROVO_KEY_SEMI:
    case ROVO_KEY_SMALL: {
      std::u16string pending = Screen_Composition();
      if (!pending.empty()) {
        if (WCHAR made = ROVO_Mark(key.kind, pending.back())) {
          pending.back() = made;
          Screen_SetComposition(pending.c_str());
          Screen_CompleteComposition();
        }
      } else if (focus) {
        if (WCHAR made = ROVO_Mark(key.kind, CharBeforeCaret(focus))) {
          SendMessageW(focus, WM_CHAR, 8, 1);
          Type(std::u16string(1, made));
        }
      }
      break;
    }
    case ROVO_KEY_DELETE: {
      std::u16string pending = Screen_Composition();
      if (!pending.empty()) {
        pending.pop_back();
        Screen_SetComposition(pending.c_str());
      } else if (focus) {
        SendMessageW(focus, WM_CHAR, 8, 1);
      }
      break;
    }
    case ROVO_KEY_MODE:
      k.mode = k.mode == ROVO_MODE_KANA ? ROVO_MODE_ALNUM : ROVO_MODE_KANA;
      break;
    case ROVO_KEY_DONE:
      Screen_CompleteComposition();
      ShowWindow(k.window, SW_HIDE);
      Watch(focus);
      break;
    case ROVO_KEY_NONE:
      break;
  }
}

void Paint(HWND window) {
  Keyboard& k = K();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT all{0, 0, ROVO_WIDTH, ROVO_HEIGHT};
  HBRUSH back = CreateSolidBrush(RGB(28, 36, 52));
  FillRect(dc, &all, back);
  DeleteObject(back);
  static const int kHeights[2] = {20, 15};
  for (int i = 0; i < 2; ++i) {
    if (k.fonts[i]) continue;
    LOGFONTW font{};
    font.lfHeight = -kHeights[i];
    font.lfWeight = FW_BOLD;
    font.lfCharSet = SHIFTJIS_CHARSET;
    const std::u16string face = u"IPAGothic";
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    k.fonts[i] = CreateFontIndirectW(&font);
  }
  HGDIOBJ oldFont = k.fonts[0] ? SelectObject(dc, k.fonts[0]) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  int count = 0;
  const RovoKey* keys = ROVO_Keys(k.mode, &count);
  for (int i = 0; i < count; ++i) {
    const RovoKey& key = keys[i];
    const bool character = key.kind == ROVO_KEY_CHAR;
    RECT face{key.rect.left + 2, key.rect.top + 2, key.rect.right - 2, key.rect.bottom - 2};
    const COLORREF fill = &key == k.pressed ? RGB(250, 196, 60) : character ? RGB(236, 238, 242) : RGB(64, 104, 164);
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &face, brush);
    DeleteObject(brush);
    SetTextColor(dc, character || &key == k.pressed ? RGB(16, 16, 16) : RGB(255, 255, 255));
    // A name of two characters on a single key is drawn small to fit.
    const bool narrowName = key.label[1] && key.rect.right - key.rect.left <= ROVO_KEY_W;
    if (HFONT font = k.fonts[narrowName ? 1 : 0]) SelectObject(dc, font);
    DrawTextW(dc, key.label, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

LRESULT CALLBACK KeyboardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Keyboard& k = K();
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(window);
      k.pressed = ROVO_KeyAt(k.mode, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      const RovoKey* key = ROVO_KeyAt(k.mode, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      const RovoKey* pressed = k.pressed;
      k.pressed = nullptr;
      // A key types when the finger leaves it where it went down.
      if (key && key == pressed) Act(*key);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_DESTROY:
      if (k.window == window) k.window = nullptr;
      k.pressed = nullptr;
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void Place() {
  Keyboard& k = K();
  if (!k.window) return;
  const int x = k.placed ? k.x : (Screen_Width() - ROVO_WIDTH) / 2;
  const int y = k.placed ? k.y : Screen_Height() - ROVO_HEIGHT;
  SetWindowPos(k.window, HWND_TOPMOST, x, y, ROVO_WIDTH, ROVO_HEIGHT, SWP_NOACTIVATE);
}

HWND Window() {
  Keyboard& k = K();
  if (k.window && IsWindow(k.window)) return k.window;
  k.window = nullptr;
  WNDCLASSW wc{};
  wc.lpfnWndProc = KeyboardProc;
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);  // already registered by an earlier window: the same procedure
  k.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClassName, u"Rovo", WS_POPUP, 0, 0, ROVO_WIDTH,
                             ROVO_HEIGHT, nullptr, nullptr, nullptr, nullptr);
  Place();
  return k.window;
}

// Shown again as the screen last left it (the mode kept), without a call of the screen.
void BringBack() {
  Keyboard& k = K();
  Unwatch();
  if (!k.window || !IsWindow(k.window)) return;
  Place();
  ShowWindow(k.window, SW_SHOWNA);
  InvalidateRect(k.window, nullptr, FALSE);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Show(int shown) {
  Screen_SetTextInput(shown != 0);
  Record(shown ? "Show 1" : "Show 0");
  Keyboard& k = K();
  Unwatch();  // the screen decides again
  if (shown) {
    if (HWND window = Window()) {
      k.mode = ROVO_MODE_KANA;
      Place();
      ShowWindow(window, SW_SHOWNA);
      InvalidateRect(window, nullptr, FALSE);
    }
  } else if (k.window && IsWindow(k.window)) {
    k.pressed = nullptr;
    ShowWindow(k.window, SW_HIDE);
  }
  return 1;
}

extern "C" __attribute__((visibility("default"))) int MoveRovo(int x, int y) {
  Record("MoveRovo " + std::to_string(x) + " " + std::to_string(y));
  Keyboard& k = K();
  k.placed = true;
  k.x = x;
  k.y = y;
  Place();
  return 1;
}

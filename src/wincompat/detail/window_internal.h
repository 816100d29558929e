// The window manager's state, shared by the window, message, control and screen sources. One lock
// guards it all; no window procedure and no GDI call ever runs while it is held (GDI calls into the
// window manager for window DCs with its own lock held, so the order is always GDI, then windows).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wincompat/winuser.h"

struct WmQueue;

struct WmClass {
  std::u16string name;
  WNDCLASSW wc{};
  ATOM atom = 0;
};

// State a system control keeps beside its window.
struct WmControlState {
  virtual ~WmControlState() = default;
};

struct WmWindow {
  uint32_t id = 0;
  HWND h = nullptr;
  std::shared_ptr<WmClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  RECT rect{};  // in the parent's client coordinates (screen coordinates for a top-level window)
  HWND parent = nullptr;  // null for a top-level window
  HWND owner = nullptr;   // a top-level window's owner
  std::vector<HWND> children;  // front first
  std::u16string text;
  LONG_PTR user = 0;
  int ctlId = 0;
  DWORD thread = 0;
  std::shared_ptr<WmQueue> queue;
  bool dead = false;
  bool hasUpdate = false;
  bool erase = false;
  RECT update{};  // client coordinates
  HFONT font = nullptr;
  std::shared_ptr<WmControlState> control;
};

struct WmSent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

struct WmTimer {
  HWND hwnd;
  UINT_PTR id;
  UINT ms;
  TIMERPROC proc;
  uint64_t due;
};

struct WmQueue {
  DWORD thread = 0;
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<WmSent>> sent;
  std::vector<WmTimer> timers;
  bool quit = false;
  int quitCode = 0;
  HWND focus = nullptr;
  HWND active = nullptr;
  MSG last{};
};

// Raw input from the screen backend or a test, turned into window messages when a thread takes it,
// so that capture and enabling done by earlier messages decide where later input goes.
struct WmRawInput {
  enum Kind { Down, Move, Up, KeyDown, KeyUp, Char } kind;
  int x = 0, y = 0;
  UINT code = 0;  // virtual key or character
};

struct WmState {
  std::mutex mu;
  std::condition_variable cv;
  std::unordered_map<uint32_t, std::shared_ptr<WmWindow>> windows;
  std::vector<HWND> topLevel;  // front first
  std::map<DWORD, std::shared_ptr<WmQueue>> queues;
  std::vector<std::shared_ptr<WmClass>> classes;
  std::map<std::u16string, UINT> registered;  // upper-cased name
  std::deque<WmRawInput> raw;
  HWND capture = nullptr;
  HWND foreground = nullptr;
  bool touchDown = false;
  POINT cursor{0, 0};
  bool keys[256] = {};
  HWND lastClickWnd = nullptr;
  uint64_t lastClickTime = 0;
  POINT lastClickPt{0, 0};
  uint32_t nextId = 1;
  ATOM nextAtom = 0xC000;
  UINT nextMessage = 0xC000;
};

WmState& Wm();
uint64_t Wm_NowMs();

// Under Wm().mu.
std::shared_ptr<WmWindow> Wm_Find(HWND hwnd);  // live windows only
RECT Wm_ScreenRect(const WmWindow& w);
bool Wm_Visible(const WmWindow& w);  // the window and all its parents visible
void Wm_InvalidateLocked(WmWindow& w, const RECT* rect, bool erase);
void Wm_InvalidateScreenLocked(const RECT& screenRect);
void Wm_PushRawLocked(const WmRawInput& in);

// The calling thread's queue, made on first use.
std::shared_ptr<WmQueue> Wm_CurrentQueue();
// The deepest visible window at a screen point (under Wm().mu).
HWND Wm_HitTestLocked(POINT pt);

// The system control classes, registered on first use of the window manager.
void Wm_RegisterSystemClasses();
// Answers of the message box for tests (0: none).
int Wm_MessageBoxAutoAnswer();

// A plain UI font for the controls (the GDI default font when the window has none).
HFONT Wm_ControlFont(HWND hwnd);

// Per-thread message queues: posting from any thread, sending across threads, GetMessageW and
// PeekMessageW with their filters, timers, WM_PAINT generation, the raw input turned into window
// messages, and the default window procedure.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "wincompat/detail/window_internal.h"
#include "wincompat/screen.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

typedef std::unique_lock<std::mutex> Lock;

// The thread's queue lives as long as the thread; when the thread ends its windows die with it (no
// procedure can run for them any more) and whoever waits on a message sent to it is let go.
struct QueueHolder {
  std::shared_ptr<WmQueue> q;
  ~QueueHolder() {
    if (!q) return;
    Lock l(Wm().mu);
    auto& st = Wm();
    q->alive = false;
    // The result stays 0, so a sender waiting in SendMessageW returns 0.
    for (auto& s : q->sent) s->done = true;
    q->sent.clear();
    q->posted.clear();
    for (auto& kv : st.windows) {
      auto& w = *kv.second;
      if (w.dead || w.queue != q) continue;
      w.dead = true;
      auto& sibs = w.parent && Wm_Find(w.parent) ? Wm_Find(w.parent)->children : st.topLevel;
      sibs.erase(std::remove(sibs.begin(), sibs.end(), w.h), sibs.end());
    }
    // Erasing waits for a second pass: the first one is still walking the map and looking parents
    // up in it.
    for (auto it = st.windows.begin(); it != st.windows.end();)
      it = it->second->dead ? st.windows.erase(it) : std::next(it);
    st.queues.erase(q->thread);
    st.cv.notify_all();
  }
};
thread_local QueueHolder tQueue;

// A range of 0 to 0 means no filter; otherwise both ends are included.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// A filter of -1 accepts only messages without a window. A window filter matches that window
// alone, not its children.
bool MatchesWindow(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msgHwnd == nullptr;
  return msgHwnd == filter;
}

// The procedure is copied under the lock and called without it. It will usually call back into
// functions that take the same mutex, which is not recursive. A window that is gone answers 0.
LRESULT CallProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  WNDPROC proc;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, m, wp, lp) : 0;
}

// Runs one message sent from another thread; the lock is held on entry and on return.
void RunSent(Lock& l, WmQueue& q) {
  // The message leaves the queue before the lock is released, so a procedure that pumps messages
  // itself cannot run it a second time.
  auto s = q.sent.front();
  q.sent.pop_front();
  if (s->done) return;
  l.unlock();
  LRESULT r = CallProc(s->hwnd, s->message, s->wParam, s->lParam);
  // The result and the done flag are written under the lock, so the waiting sender sees both
  // together.
  l.lock();
  s->result = r;
  s->done = true;
  Wm().cv.notify_all();
}

// The window or one of the parents it is a child of is disabled (the caller holds the lock).
bool DisabledForInput(std::shared_ptr<WmWindow> w) {
  // The walk stops at the first window that is not a child, so a popup stays usable while the
  // window it belongs to is disabled.
  while (w) {
    if (w->style & WS_DISABLED) return true;
    if (!(w->style & WS_CHILD) || !w->parent) return false;
    w = Wm_Find(w->parent);
  }
  return false;
}

// Converts the head of the raw input into a message for the calling thread. Returns false when there
// is nothing for this thread; input for another thread's window is handed to that thread's queue.
bool TakeRawInput(WmQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  auto& st = Wm();
  while (!st.raw.empty()) {
    // A copy, because the element is popped below while its values are still needed.
    const WmRawInput in = st.raw.front();
    MSG m{};
    m.time = static_cast<DWORD>(Wm_NowMs());
    m.pt = POINT{in.x, in.y};
    bool mouse = in.kind == WmRawInput::Down || in.kind == WmRawInput::Move || in.kind == WmRawInput::Up;
    HWND target = nullptr;
    if (mouse) {
      // A window holding the capture gets the input wherever the finger is, and the test for
      // disabled windows does not apply to it.
      target = Wm_Find(st.capture) ? st.capture : Wm_HitTestLocked(POINT{in.x, in.y});
      auto tw = Wm_Find(target);
      // Input to a disabled window is lost, as a tap on a disabled control is on the device; so is
      // a tap on a control of a disabled window (a screen disabled under a message box).
      if (tw && target != st.capture && DisabledForInput(tw)) target = nullptr;
      if (!tw) target = nullptr;
      if (target) {
        RECT sr = Wm_ScreenRect(*tw);
        // Positions are relative to the window: a tap at 130,50 on a window at 100,40 gives 30,10.
        // Under capture they can be negative, so receivers must read the two halves as signed.
        m.lParam = MAKELPARAM(in.x - sr.left, in.y - sr.top);
      }
      if (in.kind == WmRawInput::Down) {
        m.message = WM_LBUTTONDOWN;
        m.wParam = MK_LBUTTON;
        // A second tap counts as a double click within 500 ms and 8 pixels on each axis: after
        // 100,100 a tap at 108,95 does, one at 109,100 does not. The class must have asked for
        // double clicks.
        if (target && (tw->cls->wc.style & CS_DBLCLKS) && target == st.lastClickWnd &&
            Wm_NowMs() - st.lastClickTime <= GetDoubleClickTime() &&
            std::abs(in.x - st.lastClickPt.x) <= 8 && std::abs(in.y - st.lastClickPt.y) <= 8)
          m.message = WM_LBUTTONDBLCLK;
      } else if (in.kind == WmRawInput::Move) {
        m.message = WM_MOUSEMOVE;
        m.wParam = st.touchDown ? MK_LBUTTON : 0;
      } else {
        m.message = WM_LBUTTONUP;
        m.wParam = 0;
      }
    } else {
      auto owner = st.queues.end();
      // Keys belong to the thread whose active window is the foreground one; when there is none,
      // the calling thread takes them.
      for (auto it = st.queues.begin(); it != st.queues.end(); ++it)
        if (it->second->active && Wm_Find(it->second->active) && it->second->active == st.foreground)
          owner = it;
      WmQueue* keyQueue = owner != st.queues.end() ? owner->second.get() : &q;
      // Without a focus window the keys go to the active window.
      target = Wm_Find(keyQueue->focus) ? keyQueue->focus : keyQueue->active;
      if (!Wm_Find(target)) target = nullptr;
      m.message = in.kind == WmRawInput::KeyDown ? WM_KEYDOWN : in.kind == WmRawInput::KeyUp ? WM_KEYUP : WM_CHAR;
      m.wParam = in.code;
      // Both forms carry a repeat count of 1; bits 30 and 31 on a release say that the key was
      // down and is going up.
      m.lParam = in.kind == WmRawInput::KeyUp ? static_cast<LPARAM>(0xC0000001u) : 1;
    }
    m.hwnd = target;
    auto tw = Wm_Find(target);
    if (!tw) {
      st.raw.pop_front();
      // Input that hits no window is dropped, but the touch state still follows the finger.
      if (in.kind == WmRawInput::Down) st.touchDown = true;
      if (in.kind == WmRawInput::Up) st.touchDown = false;
      continue;
    }
    if (tw->queue.get() != &q) {
      st.raw.pop_front();
      tw->queue->posted.push_back(m);
      st.cv.notify_all();
      continue;
    }
    // Input that the filter rejects stays at the head and holds back what follows it, so input is
    // not taken out of order.
    if (!MatchesWindow(m.hwnd, filter) || !InRange(m.message, lo, hi)) return false;
    // Shared input state changes only when the message is really taken. A peek without removal can
    // thus be repeated and gives the same message, a double click included.
    if (remove) {
      st.raw.pop_front();
      st.cursor = m.pt;
      if (in.kind == WmRawInput::Down) {
        st.touchDown = true;
        if (m.message == WM_LBUTTONDBLCLK) {
          // Forgetting the window makes a third quick tap a plain press again instead of a second
          // double click.
          st.lastClickWnd = nullptr;
        } else {
          st.lastClickWnd = target;
          st.lastClickTime = Wm_NowMs();
          st.lastClickPt = m.pt;
        }
      }
      if (in.kind == WmRawInput::Up) st.touchDown = false;
      if (in.kind == WmRawInput::KeyDown && in.code < 256) st.keys[in.code] = true;
      if (in.kind == WmRawInput::KeyUp && in.code < 256) st.keys[in.code] = false;
    }
    *out = m;
    return true;
  }
  return false;
}

// The first window of the thread with an invalid area, parents before their children and windows
// behind before those in front.
HWND FindPaintLocked(const std::vector<HWND>& list, const WmQueue& q, HWND filter) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    auto w = Wm_Find(*it);
    // A hidden window is skipped together with its children, even if one of them has an invalid
    // area.
    if (!w || !(w->style & WS_VISIBLE)) continue;
    if (w->hasUpdate && w->queue.get() == &q && MatchesWindow(w->h, filter)) return w->h;
    HWND c = FindPaintLocked(w->children, q, filter);
    if (c) return c;
  }
  return nullptr;
}

// One pass over the sources of messages. Returns false with *wakeAt set to the next timer's time.
bool PeekLocked(Lock& l, WmQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT flags, uint64_t* wakeAt) {
  // The sources are tried in a fixed order: sent messages, posted ones, raw input, quit, paint,
  // timers. Paint and timer messages are made up on demand and appear only when nothing earlier
  // matches. RunSent releases the lock while a procedure runs, so nothing read from the shared
  // state before that loop may be relied on after it.
  auto& st = Wm();
  bool remove = (flags & PM_REMOVE) != 0;
  while (!q.sent.empty()) RunSent(l, q);
  for (auto it = q.posted.begin(); it != q.posted.end();) {
    if (it->hwnd && !Wm_Find(it->hwnd)) {  // its window is gone: dropped
      it = q.posted.erase(it);
      continue;
    }
    if (MatchesWindow(it->hwnd, filter) && InRange(it->message, lo, hi)) {
      *out = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    ++it;
  }
  if (TakeRawInput(q, out, filter, lo, hi, remove)) return true;
  // The quit flag is looked at only after posted messages and input, so what was posted before
  // PostQuitMessage is still delivered. A call that filters on a window does not see it.
  if (q.quit && !filter && InRange(WM_QUIT, lo, hi)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(Wm_NowMs()), st.cursor};
    if (remove) q.quit = false;
    return true;
  }
  if (InRange(WM_PAINT, lo, hi)) {
    // Removal does not apply here: the message comes again on each call until the window's update
    // area is cleared.
    HWND p = FindPaintLocked(st.topLevel, q, filter);
    if (p) {
      *out = MSG{p, WM_PAINT, 0, 0, static_cast<DWORD>(Wm_NowMs()), st.cursor};
      return true;
    }
  }
  uint64_t now = Wm_NowMs();
  *wakeAt = UINT64_MAX;
  if (InRange(WM_TIMER, lo, hi)) {
    WmTimer* due = nullptr;
    for (auto& t : q.timers) {
      if (!MatchesWindow(t.hwnd, filter)) continue;
      // The timer longest overdue wins; on a tie, the one earlier in the list.
      if (t.due <= now && (!due || t.due < due->due)) due = &t;
      *wakeAt = std::min(*wakeAt, t.due);
    }
    if (due) {
      *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), static_cast<DWORD>(now),
                 st.cursor};
      // The next time counts from now, not from the missed one. A 100 ms timer due at 1000 but
      // taken at 1350 is next due at 1450, giving one message and not four. The minimum of 1 keeps
      // a zero period from being due for ever.
      if (remove) due->due = now + std::max<UINT>(due->ms, 1);
      return true;
    }
  }
  return false;
}

}  // namespace

// Makes and registers the calling thread's queue on first use. It takes the global mutex, so it
// must be called before the caller locks it, as the functions below do.
std::shared_ptr<WmQueue> Wm_CurrentQueue() {
  if (tQueue.q) return tQueue.q;
  auto q = std::make_shared<WmQueue>();
  q->thread = GetCurrentThreadId();
  Lock l(Wm().mu);
  Wm().queues[q->thread] = q;
  tQueue.q = q;
  return q;
}

// The caller holds the lock. All waiting threads are woken, because the window that gets the input
// is only worked out when a thread takes it.
void Wm_PushRawLocked(const WmRawInput& in) {
  Wm().raw.push_back(in);
  Wm().cv.notify_all();
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the caller's own queue.
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w || !w->queue->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->queue->posted.push_back(MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(Wm_NowMs()), Wm().cursor});
  Wm().cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // This lets a thread post to itself before it has ever asked for a message. Another thread that
  // has no queue yet is refused.
  if (threadId == GetCurrentThreadId()) Wm_CurrentQueue();
  Lock l(Wm().mu);
  auto it = Wm().queues.find(threadId);
  if (it == Wm().queues.end() || !it->second->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  it->second->posted.push_back(MSG{nullptr, message, wParam, lParam, static_cast<DWORD>(Wm_NowMs()), Wm().cursor});
  Wm().cv.notify_all();
  return TRUE;
}

// A window of the calling thread has its procedure called directly, past the queue. For another
// thread the message is queued and this call blocks until it is answered or that thread ends.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto me = Wm_CurrentQueue();
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->queue == me) {
    // Read while the window is known to exist; the lock must be released before the procedure
    // runs.
    WNDPROC proc = w->proc;
    l.unlock();
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
  }
  if (!w->queue->alive) return 0;
  auto s = std::make_shared<WmSent>();
  *s = WmSent{hwnd, message, wParam, lParam, 0, false};
  w->queue->sent.push_back(s);
  Wm().cv.notify_all();
  // While waiting, this thread answers what others send to it, so that two threads sending to each
  // other do not wait for ever.
  while (!s->done) {
    if (!me->sent.empty()) {
      RunSent(l, *me);
      continue;
    }
    Wm().cv.wait(l);
  }
  // Still the initial 0 if the receiving thread ended without running the message.
  return s->result;
}

// Never waits for a message of its own, but runs the messages other threads have sent, even when
// it then returns FALSE.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  auto q = Wm_CurrentQueue();
  MSG m{};
  uint64_t wake;
  Lock l(Wm().mu);
  if (!PeekLocked(l, *q, &m, hwnd, lo, hi, flags, &wake)) return FALSE;
  q->last = m;
  if (msg) *msg = m;
  return TRUE;
}

// Repeats the pass over the sources until one yields a message, sleeping in between. A wake-up
// only means looking again, so being woken for another thread's message does no harm.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  auto q = Wm_CurrentQueue();
  MSG m{};
  Lock l(Wm().mu);
  for (;;) {
    uint64_t wake = UINT64_MAX;
    if (PeekLocked(l, *q, &m, hwnd, lo, hi, PM_REMOVE, &wake)) break;
    if (wake == UINT64_MAX) {
      // The lock is held from the end of the pass until the wait begins, so a message posted in
      // between cannot be missed.
      Wm().cv.wait(l);
    } else {
      uint64_t now = Wm_NowMs();
      // Sleeps no longer than until the next timer; if that time has already come, the loop goes
      // straight round.
      if (wake > now) Wm().cv.wait_for(l, std::chrono::milliseconds(wake - now));
    }
  }
  q->last = m;
  if (msg) *msg = m;
  // Only WM_QUIT gives FALSE, which is what ends a usual message loop.
  return m.message == WM_QUIT ? FALSE : TRUE;
}

// Waits at most once and leaves the message in place. Any notification ends the wait, even one
// meant for another thread, so the caller must peek and be ready to find nothing.
BOOL WaitMessage() {
  auto q = Wm_CurrentQueue();
  MSG m;
  uint64_t wake = UINT64_MAX;
  Lock l(Wm().mu);
  if (PeekLocked(l, *q, &m, nullptr, 0, 0, PM_NOREMOVE, &wake)) return TRUE;
  if (wake == UINT64_MAX)
    Wm().cv.wait(l);
  else if (wake > Wm_NowMs())
    Wm().cv.wait_for(l, std::chrono::milliseconds(wake - Wm_NowMs()));
  return TRUE;
}

// Only the keys that the device's keyboard turns into characters of their own become WM_CHAR here;
// printable text arrives as WM_CHAR from the backend's text input already.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WPARAM ch = 0;
  switch (msg->wParam) {
    case VK_BACK: ch = 8; break;
    case VK_TAB: ch = 9; break;
    case VK_RETURN: ch = 13; break;
    case VK_ESCAPE: ch = 27; break;
    default: return FALSE;
  }
  // The character is an extra message at the end of the posted queue; the key message itself is
  // still the caller's to dispatch.
  return PostMessageW(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // PeekLocked puts the timer's procedure in lParam. It is called in place of the window
  // procedure, which also serves timers that have no window.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(msg->hwnd);
    // Messages for a window of another thread are ignored, so a window's procedure does not run on
    // the wrong thread.
    if (!w || w->thread != GetCurrentThreadId()) return 0;
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Sets a flag instead of posting, so the quit message waits until the queue has been worked off.
void PostQuitMessage(int exitCode) {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  q->quit = true;
  q->quitCode = exitCode;
  Wm().cv.notify_all();
}

// Names are compared in upper case, so "MyMsg" and "MYMSG" share one id for the life of the
// process. Returns 0 once the ids up to 0xFFFF are used up.
UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string up(name);
  for (auto& c : up) c = towupper(c);
  Lock l(Wm().mu);
  auto& st = Wm();
  auto it = st.registered.find(up);
  if (it != st.registered.end()) return it->second;
  if (st.nextMessage > 0xFFFF) return 0;
  UINT id = st.nextMessage++;
  st.registered[up] = id;
  return id;
}

// The position of the last message this thread got from PeekMessageW or GetMessageW, not where the
// finger is now.
DWORD GetMessagePos() {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}

LONG GetMessageTime() {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  return static_cast<LONG>(q->last.time);
}

// Setting a timer with the same window and id again replaces its period and procedure and restarts
// it. A window's timer can be set only by the thread that owns the window. Without a window the
// given id is ignored.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  std::shared_ptr<WmQueue> owner = q;
  if (hwnd) {
    auto w = Wm_Find(hwnd);
    if (!w || w->thread != q->thread) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    // A thread timer gets a number of its own.
    UINT_PTR n = 1;
    // Finds the lowest number not in use: with thread timers 1 and 3 running, the new one is 2.
    for (;;) {
      bool used = false;
      for (auto& t : q->timers) used = used || (!t.hwnd && t.id == n);
      if (!used) break;
      ++n;
    }
    id = n;
  }
  uint64_t due = Wm_NowMs() + std::max<UINT>(ms, 1);
  for (auto& t : q->timers)
    if (t.hwnd == hwnd && t.id == id) {
      t.ms = ms;
      t.proc = proc;
      t.due = due;
      Wm().cv.notify_all();
      // Zero would mean failure, so a window timer with id 0 reports 1. It is still stored under
      // 0, and KillTimer needs that 0.
      return hwnd ? (id ? id : 1) : id;
    }
  q->timers.push_back(WmTimer{hwnd, id, ms, proc, due});
  Wm().cv.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

// Searches only the calling thread's timers. A thread timer is named by a null window and the
// number SetTimer returned.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  auto& ts = q->timers;
  auto it = std::find_if(ts.begin(), ts.end(), [&](const WmTimer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == ts.end()) return FALSE;
  ts.erase(it);
  // A WM_TIMER of it already taken from the queue is not taken back; none is made after this.
  return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // An unhandled paint must still validate the window, or PeekLocked would offer WM_PAINT
      // again without end.
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        Lock l(Wm().mu);
        auto w = Wm_Find(hwnd);
        if (!w) return 0;
        brush = w->cls->wc.hbrBackground;
      }
      // Returning 0 says that the background was not erased, 1 that it was.
      if (!brush) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      // A small number names a system colour (COLOR_xxx + 1): the plain style paints them white.
      if (reinterpret_cast<uintptr_t>(brush) < 0x100) brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      Lock l(Wm().mu);
      auto w = Wm_Find(hwnd);
      if (!w) return FALSE;
      const WCHAR* t = reinterpret_cast<const WCHAR*>(lParam);
      // A null text empties the title.
      w->text = t ? t : u"";
      return TRUE;
    }
    case WM_GETTEXT: {
      Lock l(Wm().mu);
      auto w = Wm_Find(hwnd);
      WCHAR* buf = reinterpret_cast<WCHAR*>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      // wParam counts the terminator too: with room for 5, "Storage" is cut to "Stor" and 4 is
      // returned.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy(w->text.begin(), w->text.begin() + static_cast<long>(n), buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Lock l(Wm().mu);
      auto w = Wm_Find(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      {
        Lock l(Wm().mu);
        auto w = Wm_Find(hwnd);
        if (!w) return 0;
        w->font = reinterpret_cast<HFONT>(wParam);
      }
      // The inner block has released the lock by now; calling other window functions while holding
      // it could lock the mutex twice.
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: {
      Lock l(Wm().mu);
      auto w = Wm_Find(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus that is already on the window or inside it is kept, so activation does not take it
        // from a control.
        if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      // WM_SIZE and WM_MOVE are sent from here. A procedure that handles WM_WINDOWPOSCHANGED
      // without passing it on does not get them from this handler.
      if (!(wp->flags & SWP_NOSIZE)) SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(wp->cx, wp->cy));
      if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(wp->x, wp->y));
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      return 0;  // the control keeps its own colours
  }
  return 0;
}

// ---- Input state ----
SHORT GetAsyncKeyState(int vk) {
  Lock l(Wm().mu);
  // The left button is the touch state. As with keys, only the high bit is ever set; there is no
  // "pressed since the last call" bit.
  if (vk == VK_LBUTTON) return Wm().touchDown ? static_cast<SHORT>(0x8000) : 0;
  if (vk < 0 || vk > 255) return 0;
  return Wm().keys[vk] ? static_cast<SHORT>(0x8000) : 0;
}

// There is no separate state per thread, so both calls give the same answer.
SHORT GetKeyState(int vk) { return GetAsyncKeyState(vk); }

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  Lock l(Wm().mu);
  *pt = Wm().cursor;
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

namespace {
// Created cursors count up from 0x7C000000, apart from the tokens of LoadCursorW, which lie
// between 0x7B000000 and 0x7B00FFFF.
struct CursorTable {
  std::mutex mu;
  std::vector<uintptr_t> live;
  uintptr_t next = 0x7C000000u;
  HCURSOR current = nullptr;
};
CursorTable& Cursors() {
  static CursorTable* t = new CursorTable;
  return *t;
}
}  // namespace

// The screen shows no pointer (a touch screen), so a cursor is a token that is only kept and handed back.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  if (!name) return nullptr;
  // The same resource id gives the same token each time: 0x7F00 becomes 0x7B007F00. Nothing is
  // recorded, so there is nothing to free, and DestroyCursor answers FALSE for it.
  return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x7B000000u) + (reinterpret_cast<uintptr_t>(name) & 0xFFFF));
}

// The two planes must be given, but their pixels are not read.
HCURSOR CreateCursor(HINSTANCE, int, int, int width, int height, const void* andPlane, const void* xorPlane) {
  if (width <= 0 || height <= 0 || !andPlane || !xorPlane) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& t = Cursors();
  std::lock_guard<std::mutex> l(t.mu);
  t.live.push_back(t.next);
  return reinterpret_cast<HCURSOR>(t.next++);
}

// Values are not handed out again, so destroying a cursor twice gives FALSE the second time.
BOOL DestroyCursor(HCURSOR cursor) {
  auto& t = Cursors();
  std::lock_guard<std::mutex> l(t.mu);
  auto it = std::find(t.live.begin(), t.live.end(), reinterpret_cast<uintptr_t>(cursor));
  if (it == t.live.end()) return FALSE;
  t.live.erase(it);
  return TRUE;
}

// Returns the cursor set before, null at first; the new one is not checked against the table.
HCURSOR SetCursor(HCURSOR cursor) {
  auto& t = Cursors();
  std::lock_guard<std::mutex> l(t.mu);
  HCURSOR old = t.current;
  t.current = cursor;
  return old;
}

// One count for the whole process, starting at 0; the value after the change is returned, so a
// first hide gives -1.
int ShowCursor(BOOL show) {
  static std::atomic<int> count{0};
  return show ? ++count : --count;
}

BOOL MessageBeep(UINT) { return TRUE; }

// ---- The input method ----
namespace {
struct ImState {
  std::mutex mu;
  bool set = false;
  CLSID clsid{};
  int calls = 0;
  bool shown = false;
};
ImState& Im() {
  static ImState* s = new ImState;
  return *s;
}
}  // namespace

BOOL SipSetCurrentIM(CLSID* clsid) {
  if (!clsid) return FALSE;
  auto& s = Im();
  std::lock_guard<std::mutex> l(s.mu);
  s.set = true;
  s.clsid = *clsid;
  // Counts every accepted call, also one that sets the same input method again.
  ++s.calls;
  return TRUE;
}

BOOL SipGetCurrentIM(CLSID* clsid) {
  auto& s = Im();
  std::lock_guard<std::mutex> l(s.mu);
  // Before the first set, and again after Host_ResetSip, there is no current method to report.
  if (!clsid || !s.set) return FALSE;
  *clsid = s.clsid;
  return TRUE;
}

BOOL SipShowIM(DWORD flags) {
  auto& s = Im();
  std::lock_guard<std::mutex> l(s.mu);
  s.shown = (flags & SIPF_ON) != 0;
  return TRUE;
}

namespace {
std::atomic<int> g_immNotifies{0};
// The host has one input method for the whole screen; a null window asks for that one.
const uintptr_t kScreenInputContext = 0x494D43;
}  // namespace

// The context is simply the window's own handle, so nothing is allocated and ImmReleaseContext has
// nothing to free.
HIMC ImmGetContext(HWND window) {
  if (!window) return reinterpret_cast<HIMC>(kScreenInputContext);
  return IsWindow(window) ? reinterpret_cast<HIMC>(window) : nullptr;
}

BOOL ImmReleaseContext(HWND, HIMC context) { return context ? TRUE : FALSE; }

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
  if (!context) return FALSE;
  // Only the request to complete the composition is counted and passed to the screen; other
  // requests do nothing and still report success.
  if (action == NI_COMPOSITIONSTR && index == CPS_COMPLETE) {
    ++g_immNotifies;
    Screen_CompleteComposition();
  }
  return TRUE;
}

int Host_ImmNotifyCount() { return g_immNotifies.load(); }

int Host_SipSetCount() {
  auto& s = Im();
  std::lock_guard<std::mutex> l(s.mu);
  return s.calls;
}

// The count behind Host_ImmNotifyCount is separate and is not reset here, so a test should compare
// it before and after.
void Host_ResetSip() {
  auto& s = Im();
  std::lock_guard<std::mutex> l(s.mu);
  s.set = false;
  s.clsid = CLSID{};
  s.calls = 0;
  s.shown = false;
}

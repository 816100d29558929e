// The window manager: classes, windows and their hierarchy, z-order, geometry, focus, capture, text
// and painting. Messages and queues live in message.cpp.
#include <algorithm>
#include <chrono>

#include "wincompat/detail/gdi_surface.h"
#include "wincompat/detail/window_internal.h"
#include "wincompat/screen.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// Wm().mu is a plain std::mutex, so a thread that locks it twice deadlocks. Functions ending in
// Locked, along with Wm_Find, Wm_ScreenRect, Wm_Visible, SiblingsLocked and Collect, run with it
// already held. Nothing that locks, and no message to a window procedure, may be called while
// holding it.
typedef std::unique_lock<std::mutex> Lock;

// Reverses the handle encoding of CreateWindowExW, where a handle is 0x100000 plus the window's
// id. Handle 0x100005 gives id 5; null, 0x100000 itself and values beyond the 32-bit id range give
// 0, which Wm_Find treats as no window.
uint32_t IdOf(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v <= 0x100000u || v > static_cast<uintptr_t>(0x100000u) + 0xFFFFFFFFu) return 0;
  return static_cast<uint32_t>(v - 0x100000u);
}

std::u16string Upper(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r) c = towupper(c);
  return r;
}

// Accepts either an atom packed into the pointer or a text name. The atom test has to come first,
// because such a value is a small number and must not be read as text. Names are compared in upper
// case, so "Edit" and "EDIT" are the same class.
std::shared_ptr<WmClass> FindClassLocked(LPCWSTR name) {
  auto& st = Wm();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& c : st.classes)
      if (c->atom == atom) return c;
    return nullptr;
  }
  std::u16string up = Upper(name);
  for (auto& c : st.classes)
    if (Upper(c->name) == up) return c;
  return nullptr;
}

// The result is built in a local before out is written, so out may point at a or b; WindowDC
// relies on this when it narrows bounds in place. Rectangles that only touch count as disjoint:
// right edge 10 against left edge 10 gives false and a zeroed out.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Gives the bounding box, not the exact area: (0,0,10,10) with (20,20,30,30) becomes (0,0,30,30).
// An empty operand is ignored, as its coordinates would otherwise stretch the result.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Returns the live z-ordered list that holds the window, front first, so callers can edit it in
// place. The reference must not be kept after the lock is released. When the parent is already
// dead the top-level list is returned, and erasing a child's handle from it changes nothing.
std::vector<HWND>& SiblingsLocked(const WmWindow& w) {
  if (w.parent) {
    auto p = Wm_Find(w.parent);
    if (p) return p->children;
  }
  return Wm().topLevel;
}

void EraseHandle(std::vector<HWND>& v, HWND h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// Topmost windows stay in front of the others among the top-level windows.
void InsertTopLevelLocked(HWND h, bool front) {
  auto& st = Wm();
  auto w = Wm_Find(h);
  bool topmost = w && (w->exStyle & WS_EX_TOPMOST);
  // The handle is taken out first, so the call serves for both a new window and a move within the
  // order, and the list never gets it twice. It also keeps the window itself out of the count
  // below.
  EraseHandle(st.topLevel, h);
  // Finds the border between the topmost group and the rest. With topmost T and plain A and B the
  // list is T, A, B and firstPlain is 1: a plain window brought to the front gives T, new, A, B,
  // and a topmost one placed at the back of its group also goes in at index 1.
  size_t firstPlain = 0;
  while (firstPlain < st.topLevel.size()) {
    auto o = Wm_Find(st.topLevel[firstPlain]);
    if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
    ++firstPlain;
  }
  if (topmost) {
    st.topLevel.insert(st.topLevel.begin() + (front ? 0 : firstPlain), h);
  } else {
    st.topLevel.insert(front ? st.topLevel.begin() + firstPlain : st.topLevel.end(), h);
  }
}

LRESULT Send(HWND h, UINT m, WPARAM wp, LPARAM lp) { return SendMessageW(h, m, wp, lp); }

// Lists the window before its descendants, depth first. DestroyWindow needs this order: read
// forwards it reaches parents first, read backwards children first.
void Collect(const WmWindow& w, std::vector<HWND>* out) {
  out->push_back(w.h);
  for (HWND c : w.children) {
    auto cw = Wm_Find(c);
    if (cw) Collect(*cw, out);
  }
}

// The window DC: drawing goes into the framebuffer at the window's place, clipped to the window and
// its parents and kept off the windows in front of it.
HDC WindowDC(HWND hwnd) {
  // Fetched before the window lock is taken, because the drawing lock comes before the window lock
  // and never inside it. The DC is created after the lock is released for the same reason.
  GdiSurface surf = Gdi_ScreenSurface();
  RECT bounds{0, 0, 0, 0};
  POINT origin{0, 0};
  std::vector<RECT> excluded;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) return nullptr;
    RECT sr = Wm_ScreenRect(*w);
    origin = POINT{sr.left, sr.top};
    // A hidden window, or one under a hidden parent, still gets a DC, but with empty bounds, so
    // its drawing has no effect.
    bounds = Wm_Visible(*w) ? sr : RECT{0, 0, 0, 0};
    auto cur = w;
    // Climbs from the window to its top-level ancestor. Each level narrows bounds to the parent
    // and excludes the visible siblings in front, which are those listed before the current
    // window; the break stops at the window itself, so siblings behind it are not excluded.
    while (cur) {
      auto parent = cur->parent ? Wm_Find(cur->parent) : nullptr;
      if (parent) Intersect(bounds, Wm_ScreenRect(*parent), &bounds);
      const std::vector<HWND>& sibs = parent ? parent->children : Wm().topLevel;
      for (HWND s : sibs) {
        if (s == cur->h) break;
        auto sw = Wm_Find(s);
        if (sw && (sw->style & WS_VISIBLE)) excluded.push_back(Wm_ScreenRect(*sw));
      }
      cur = parent;
    }
    if (w->style & WS_CLIPCHILDREN)
      for (HWND c : w->children) {
        auto cw = Wm_Find(c);
        if (cw && (cw->style & WS_VISIBLE)) excluded.push_back(Wm_ScreenRect(*cw));
      }
  }
  // An empty intersection was zeroed to the screen's corner, so it is moved to the window's
  // origin. The empty clip set after the DC is created then keeps all drawing out.
  if (Empty(bounds)) bounds = RECT{origin.x, origin.y, origin.x, origin.y};
  HDC dc = Gdi_CreateSurfaceDC(surf, origin, &bounds);
  if (!dc) return nullptr;
  if (Empty(bounds)) IntersectClipRect(dc, 0, 0, 0, 0);
  // The excluded rectangles are in screen coordinates while the DC counts from the window's
  // origin. For a window at (100,50), a covering rectangle starting at (120,60) is excluded from
  // (20,10).
  for (const RECT& r : excluded)
    ExcludeClipRect(dc, r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y);
  return dc;
}

HDC WindowDCHook(HWND hwnd) { return WindowDC(hwnd); }

// Runs once per process, whichever thread creates the first window. The screen, the DC hook and
// the system classes are set up before CreateWindowExW looks up its class.
void EnsureStarted() {
  static std::once_flag once;
  std::call_once(once, [] {
    Screen_Ensure();
    Gdi_SetWindowDCHook(&WindowDCHook);
    Wm_RegisterSystemClasses();
  });
}

}  // namespace

WmState& Wm() {
  static WmState* s = new WmState;  // outlives static destructors and late thread exits
  return *s;
}

// Uses the steady clock, so differences between two readings stay right when the system time is
// changed. The value is not a time of day.
uint64_t Wm_NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The lock must be held. A window marked dead is treated as missing, even while a shared_ptr still
// keeps its object alive. The returned pointer keeps the object valid, but after the lock is
// released the window may be destroyed, so look it up again.
std::shared_ptr<WmWindow> Wm_Find(HWND hwnd) {
  uint32_t id = IdOf(hwnd);
  if (!id) return nullptr;
  auto& st = Wm();
  auto it = st.windows.find(id);
  if (it == st.windows.end() || it->second->dead) return nullptr;
  return it->second;
}

// A window's rect is relative to its parent, so the origins of all ancestors are added up. A child
// at (5,5,25,15) in a top-level window at (10,20) comes out as (15,25,35,35).
RECT Wm_ScreenRect(const WmWindow& w) {
  RECT r = w.rect;
  HWND p = w.parent;
  while (p) {
    auto pw = Wm_Find(p);
    if (!pw) break;
    OffsetRect(&r, pw->rect.left, pw->rect.top);
    p = pw->parent;
  }
  return r;
}

// Being visible takes WS_VISIBLE on the window and on every ancestor. A child of a hidden parent
// keeps its own bit and so reappears along with the parent.
bool Wm_Visible(const WmWindow& w) {
  if (!(w.style & WS_VISIBLE)) return false;
  HWND p = w.parent;
  while (p) {
    auto pw = Wm_Find(p);
    if (!pw || !(pw->style & WS_VISIBLE)) return false;
    p = pw->parent;
  }
  return true;
}

// Takes rect in the window's client coordinates, null meaning the whole client area, and cuts it
// to the client size. New damage is merged into one bounding rectangle, and a pending erase
// request stays set even when a later call does not ask for one.
void Wm_InvalidateLocked(WmWindow& w, const RECT* rect, bool erase) {
  RECT client{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  RECT r = client;
  if (rect && !Intersect(*rect, client, &r)) return;
  if (Empty(r)) return;
  w.update = w.hasUpdate ? Union(w.update, r) : r;
  w.hasUpdate = true;
  w.erase = w.erase || erase;
  // A parent that does not clip its children paints over them, so they are painted again after it.
  if (!(w.style & WS_CLIPCHILDREN)) {
    for (HWND c : w.children) {
      auto cw = Wm_Find(c);
      if (!cw) continue;
      RECT cr;
      // The damaged area is cut to the child's place in the parent and then shifted to the child's
      // own origin. Damage (0,0,50,50) over a child at (40,40,80,80) becomes (0,0,10,10) in the
      // child.
      if (!Intersect(r, cw->rect, &cr)) continue;
      OffsetRect(&cr, -cw->rect.left, -cw->rect.top);
      Wm_InvalidateLocked(*cw, &cr, erase);
    }
  }
  // Wakes threads waiting on the window manager's condition variable, so that they can notice the
  // new update area.
  Wm().cv.notify_all();
}

// Takes screen coordinates and marks the matching part of each visible top-level window. A
// top-level window has no parent offset, so its rect is already in screen coordinates and can be
// intersected directly.
void Wm_InvalidateScreenLocked(const RECT& screenRect) {
  if (Empty(screenRect)) return;
  for (HWND t : Wm().topLevel) {
    auto w = Wm_Find(t);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    RECT r;
    if (!Intersect(screenRect, w->rect, &r)) continue;
    OffsetRect(&r, -w->rect.left, -w->rect.top);
    bool clips = w->style & WS_CLIPCHILDREN;
    w->style &= ~WS_CLIPCHILDREN;  // the uncovered area is invalid in every window under it
    Wm_InvalidateLocked(*w, &r, true);
    if (clips) w->style |= WS_CLIPCHILDREN;
  }
}

// ---- Classes ----
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Lock l(Wm().mu);
  if (FindClassLocked(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WmClass>();
  c->name = wc->lpszClassName;
  // The copy stays with the class, so the two text pointers are cleared and the name is kept as an
  // owned string instead. GetClassInfoW therefore hands back null for both.
  c->wc = *wc;
  c->wc.lpszClassName = nullptr;  // the caller's text need not outlive the call
  c->wc.lpszMenuName = nullptr;
  c->atom = Wm().nextAtom++;
  Wm().classes.push_back(c);
  return c->atom;
}

// Only the class list lets go of the class. Windows made from it hold their own reference and
// their own copy of the procedure, so they keep working; new windows of that name can no longer be
// created.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  Lock l(Wm().mu);
  auto c = FindClassLocked(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  auto& v = Wm().classes;
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, LPWNDCLASSW wc) {
  Lock l(Wm().mu);
  auto c = FindClassLocked(className);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = c->wc;
  return TRUE;
}

// ---- Windows ----
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param) {
  EnsureStarted();
  auto q = Wm_CurrentQueue();
  auto w = std::make_shared<WmWindow>();
  // Read before the window lock: the screen may have to start, which takes the drawing lock, and
  // the drawing lock is always taken before the window lock, never inside it.
  const int screenWidth = Screen_Width(), screenHeight = Screen_Height();
  {
    Lock l(Wm().mu);
    auto cls = FindClassLocked(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    auto pw = parent ? Wm_Find(parent) : nullptr;
    if (parent && !pw) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if ((style & WS_CHILD) && !pw) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A default x discards the given y as well, and a default width discards the given height: the
    // window starts at the corner or takes the size of the whole screen.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = screenWidth;
      height = screenHeight;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    auto& st = Wm();
    w->id = st.nextId++;
    w->h = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x100000u) + w->id);
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // The window starts hidden whatever the caller asked for. ShowWindow at the end makes it
    // visible, so WM_CREATE, WM_SIZE and WM_MOVE arrive before the show message and the first
    // activation.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + width, y + height};
    w->thread = q->thread;
    w->queue = q;
    // The menuOrId argument is a control id only for a child. For any other window the parent
    // argument becomes the owner: it does not affect coordinates or clipping, but destroying the
    // owner destroys this window too.
    if (style & WS_CHILD) {
      w->parent = parent;
      w->ctlId = static_cast<int>(reinterpret_cast<intptr_t>(menuOrId));
    } else {
      w->owner = parent;
    }
    if (windowName) w->text = windowName;
    // The window is registered and placed in front of its siblings before WM_CREATE is sent, so
    // the handler can already use the handle with the other functions.
    st.windows[w->id] = w;
    if (w->parent)
      pw->children.insert(pw->children.begin(), w->h);
    else
      InsertTopLevelLocked(w->h, true);
  }
  CREATESTRUCTW cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // The lock is released by now, as the handler may call back into the window manager. A result of
  // -1 refuses the creation, and the half-made window is taken down through the normal destroy
  // path.
  if (Send(w->h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(w->h);
    return nullptr;
  }
  RECT now;
  // Serves to check that the window survived WM_CREATE, since its handler may have destroyed it.
  // The rectangle read here is in screen coordinates and is replaced below by the parent-relative
  // one.
  if (!GetWindowRect(w->h, &now)) return nullptr;
  {
    Lock l(Wm().mu);
    now = w->rect;  // WM_CREATE may have moved or sized it
  }
  Send(w->h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(now.right - now.left, now.bottom - now.top));
  Send(w->h, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
  if (style & WS_VISIBLE) ShowWindow(w->h, SW_SHOW);
  return IsWindow(w->h) ? w->h : nullptr;
}

BOOL IsWindow(HWND hwnd) {
  Lock l(Wm().mu);
  return Wm_Find(hwnd) != nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> all;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the creating thread may destroy a window. This also means that GetFocus and SetFocus
    // below act on the queue the window belongs to.
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The screen area is worked out before the visible bit is cleared, and the invalidation comes
    // after, so the windows underneath are marked for repainting while this one is skipped.
    if (Wm_Visible(*w)) {
      RECT sr = Wm_ScreenRect(*w);
      w->style &= ~WS_VISIBLE;
      Wm_InvalidateScreenLocked(sr);
    }
    w->style &= ~WS_VISIBLE;
    Collect(*w, &all);
  }
  // Focus and capture leave the window before it goes.
  {
    HWND focus = GetFocus();
    if (std::find(all.begin(), all.end(), focus) != all.end()) SetFocus(nullptr);
    Lock l(Wm().mu);
    if (std::find(all.begin(), all.end(), Wm().capture) != all.end()) Wm().capture = nullptr;
  }
  // WM_DESTROY goes to parents before children, then WM_NCDESTROY to children before parents. Each
  // handle is checked again before sending, because a handler may already have destroyed some of
  // the windows.
  for (HWND h : all) {
    if (IsWindow(h)) Send(h, WM_DESTROY, 0, 0);
  }
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (IsWindow(*it)) Send(*it, WM_NCDESTROY, 0, 0);
  Lock l(Wm().mu);
  auto& st = Wm();
  for (HWND h : all) {
    auto w = Wm_Find(h);
    if (!w) continue;
    // From here Wm_Find no longer finds the window, so every handle still held elsewhere goes
    // stale at once. The rest of the loop removes it from the sibling list, the foreground, and
    // its queue's focus, messages and timers.
    w->dead = true;
    EraseHandle(SiblingsLocked(*w), h);
    if (st.foreground == h) st.foreground = nullptr;
    if (w->queue) {
      auto& q = *w->queue;
      if (q.active == h) q.active = nullptr;
      if (q.focus == h) q.focus = nullptr;
      q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [h](const MSG& m) { return m.hwnd == h; }),
                     q.posted.end());
      q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                    [h](const WmTimer& t) { return t.hwnd == h; }),
                     q.timers.end());
      // Messages sent to the window are marked done, and the notify_all below wakes the waiting
      // threads so that they can see it.
      for (auto& s : q.sent)
        if (s->hwnd == h) s->done = true;
    }
    // Windows it owned go with it, as on the device; they are handled after this loop.
    st.windows.erase(w->id);
  }
  // Top-level windows owned by the destroyed one are destroyed too.
  std::vector<HWND> owned;
  // A window whose owner can no longer be found is an orphan of this call. The handles are
  // gathered under the lock and destroyed after it is released, since DestroyWindow takes the lock
  // itself; that recursion also reaches windows owned by the orphans.
  for (auto& kv : st.windows)
    if (!kv.second->dead && kv.second->owner && !Wm_Find(kv.second->owner)) owned.push_back(kv.second->h);
  st.cv.notify_all();
  l.unlock();
  for (HWND h : owned) DestroyWindow(h);
  return TRUE;
}

LONG_PTR GetWindowLongW(HWND hwnd, int index) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_USERDATA: return w->user;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_ID: return w->ctlId;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
  bool restyle = false;
  LONG_PTR old = 0;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // The previous value may itself be 0, so the last error is cleared to let the caller tell that
    // from a failure.
    SetLastError(0);
    switch (index) {
      case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        if (value) w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
      case GWL_USERDATA:
        old = w->user;
        w->user = value;
        return old;
      case GWL_STYLE: {
        old = static_cast<LONG_PTR>(w->style);
        // Visibility and the child bit are not taken from the new value. A change of visibility is
        // done by ShowWindow after the lock is released, so the messages and repainting happen;
        // the child bit stays as created, in step with the parent link.
        DWORD keep = w->style & (WS_VISIBLE | WS_CHILD);
        w->style = (static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_CHILD)) | keep;
        restyle = (static_cast<DWORD>(value) & WS_VISIBLE) != (keep & WS_VISIBLE);
        break;
      }
      case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
      case GWL_ID:
        old = w->ctlId;
        w->ctlId = static_cast<int>(value);
        return old;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
  }
  if (restyle) ShowWindow(hwnd, (static_cast<DWORD>(value) & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  return old;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
  bool sized = false, moved = false, show = false, hide = false;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    bool wasVisible = Wm_Visible(*w);
    RECT before = Wm_ScreenRect(*w);
    RECT r = w->rect;
    // Moving shifts all four edges and so keeps the size; sizing then sets right and bottom from
    // the new corner. With x 20 and y 10, (10,10,60,40) becomes (20,10,70,40), and a size of 30 by
    // 30 then makes it (20,10,50,40).
    if (!(flags & SWP_NOMOVE)) {
      moved = x != r.left || y != r.top;
      OffsetRect(&r, x - r.left, y - r.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      sized = cx != r.right - r.left || cy != r.bottom - r.top;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      auto& sibs = SiblingsLocked(*w);
      if (!w->parent) {
        // The topmost bit must be changed before InsertTopLevelLocked runs, as that function reads
        // it to choose the group the window goes into.
        if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        if (after == HWND_BOTTOM) {
          EraseHandle(sibs, hwnd);
          sibs.push_back(hwnd);
        } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
          InsertTopLevelLocked(hwnd, true);
        } else if (Wm_Find(after) && after != hwnd) {
          EraseHandle(sibs, hwnd);
          auto pos = std::find(sibs.begin(), sibs.end(), after);
          // Inserting one past the given window places this one directly behind it, because the
          // lists run from front to back.
          sibs.insert(pos == sibs.end() ? sibs.end() : pos + 1, hwnd);
        }
      } else {
        EraseHandle(sibs, hwnd);
        if (after == HWND_BOTTOM) {
          sibs.push_back(hwnd);
        } else {
          // HWND_TOP is not a handle in the list, so the search fails and the child goes to the
          // front. Any other window that is not a sibling has the same effect.
          auto pos = std::find(sibs.begin(), sibs.end(), after);
          sibs.insert(pos == sibs.end() ? sibs.begin() : pos + 1, hwnd);
        }
      }
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      show = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      hide = true;
    }
    // The old place is invalidated to repaint what was uncovered, and the new place so that
    // everything there is painted again. The old rectangle and visibility were saved before the
    // change for this.
    if (!(flags & SWP_NOREDRAW)) {
      if (wasVisible) Wm_InvalidateScreenLocked(before);
      if (Wm_Visible(*w)) {
        Wm_InvalidateScreenLocked(Wm_ScreenRect(*w));
        Wm_InvalidateLocked(*w, nullptr, true);
      }
    }
    // Puts the final geometry into the structure sent with WM_WINDOWPOSCHANGED. With SWP_NOMOVE or
    // SWP_NOSIZE the caller's numbers were ignored and would mislead the handler.
    wp.x = r.left;
    wp.y = r.top;
    wp.cx = r.right - r.left;
    wp.cy = r.bottom - r.top;
  }
  if (show) Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (hide) Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
  if (sized || moved || !(flags & SWP_NOZORDER) || show || hide)
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (!(flags & SWP_NOACTIVATE) && show && !GetParent(hwnd)) SetActiveWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int command) {
  bool wasVisible;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
  }
  bool show = command != SW_HIDE && command != SW_MINIMIZE;
  // Compares the window's own WS_VISIBLE bit, not that of its parents. Nothing is sent when the
  // state is unchanged, and the result is the earlier state rather than success. SW_MINIMIZE is
  // handled as hiding.
  if (show == wasVisible) return wasVisible;
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || !show) flags |= SWP_NOACTIVATE;
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
  // A hidden window must not keep the keyboard, so focus on it or on any of its descendants is
  // dropped.
  if (!show) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  return w && Wm_Visible(*w);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Returns without sending WM_ENABLE when the state would not change. The result tells whether
    // the window was disabled before the call.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    if (!enable && Wm().capture == hwnd) Wm().capture = nullptr;
  }
  if (!enable) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  }
  Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// Windows here have no frame or caption area of their own: the client area is the whole window,
// moved to the origin. ClientToScreen and ScreenToClient rely on this when they use the window's
// corner as the client origin.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = Wm_ScreenRect(*w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

// Searches top-level windows from front to back and returns the first match. A null argument
// matches anything; the title must match exactly, while the class name ignores case.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  Lock l(Wm().mu);
  auto cls = className ? FindClassLocked(className) : nullptr;
  if (className && !cls) return nullptr;
  for (HWND h : Wm().topLevel) {
    auto w = Wm_Find(h);
    if (!w) continue;
    if (cls && w->cls != cls) continue;
    if (windowName && w->text != windowName) continue;
    return h;
  }
  return nullptr;
}

// A child answers its parent; any other window answers its owner, or null when it has none.
HWND GetParent(HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  auto& sibs = SiblingsLocked(*w);
  auto pos = std::find(sibs.begin(), sibs.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return sibs.front();
    case GW_HWNDLAST: return sibs.back();
    case GW_HWNDNEXT: return (pos == sibs.end() || pos + 1 == sibs.end()) ? nullptr : *(pos + 1);
    case GW_HWNDPREV: return (pos == sibs.begin() || pos == sibs.end()) ? nullptr : *(pos - 1);
  }
  return nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Wm_Find(w->parent);
  }
  return FALSE;
}

// Looks at direct children only, front to back, so the frontmost one wins when an id is used
// twice.
HWND GetDlgItem(HWND parent, int id) {
  Lock l(Wm().mu);
  auto p = Wm_Find(parent);
  if (!p) return nullptr;
  for (HWND c : p->children) {
    auto cw = Wm_Find(c);
    if (cw && cw->ctlId == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  return w ? w->ctlId : 0;
}

namespace {
// The list runs from front to back, so the first visible window containing the point wins, and the
// search then goes into its children. Origin is the parent's screen corner: a child at (5,5) in a
// window at (100,100) is tested at (105,105). A child part outside its parent is not hit, as the
// parent must contain the point first.
HWND HitLocked(const std::vector<HWND>& list, POINT pt, POINT origin) {
  for (HWND h : list) {
    auto w = Wm_Find(h);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    RECT r = w->rect;
    OffsetRect(&r, origin.x, origin.y);
    if (!PtInRect(&r, pt)) continue;
    HWND child = HitLocked(w->children, pt, POINT{r.left, r.top});
    return child ? child : h;
  }
  return nullptr;
}
}  // namespace

HWND Wm_HitTestLocked(POINT pt) { return HitLocked(Wm().topLevel, pt, POINT{0, 0}); }

HWND WindowFromPoint(POINT pt) {
  Lock l(Wm().mu);
  return Wm_HitTestLocked(pt);
}

HWND SetFocus(HWND hwnd) {
  std::shared_ptr<WmQueue> q = Wm_CurrentQueue();
  HWND old;
  {
    Lock l(Wm().mu);
    old = q->focus;
    if (hwnd) {
      auto w = Wm_Find(hwnd);
      // Focus belongs to a thread's queue, so a window of another thread is refused, as is a
      // disabled one. Null is allowed and simply takes the focus away.
      if (!w || w->thread != q->thread || (w->style & WS_DISABLED)) return nullptr;
    }
    if (old == hwnd) return old;
    // The new focus is stored before either message is sent, so GetFocus already answers the new
    // window inside the WM_KILLFOCUS handler. Both handles are checked again, because that handler
    // may destroy a window.
    q->focus = hwnd;
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd)) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  return Wm_Find(q->focus) ? q->focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
  auto q = Wm_CurrentQueue();
  HWND old;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (hwnd && (!w || w->thread != q->thread)) return nullptr;
    while (w && w->parent) w = Wm_Find(w->parent);  // a child activates its top-level window
    hwnd = w ? w->h : nullptr;
    old = Wm_Find(q->active) ? q->active : nullptr;
    if (old == hwnd) return old;
    q->active = hwnd;
    // Activating a window also makes it the foreground window, but deactivating with null leaves
    // the foreground as it is.
    if (hwnd) Wm().foreground = hwnd;
  }
  if (old) Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if (hwnd) Send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() {
  auto q = Wm_CurrentQueue();
  Lock l(Wm().mu);
  return Wm_Find(q->active) ? q->active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  DWORD thread;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    while (w && w->parent) w = Wm_Find(w->parent);
    if (!w) return FALSE;
    hwnd = w->h;
    thread = w->thread;
    InsertTopLevelLocked(hwnd, true);
    Wm().foreground = hwnd;
    if (w->style & WS_VISIBLE) Wm_InvalidateLocked(*w, nullptr, true);
  }
  // The active window is kept in the calling thread's queue, so a window of another thread is
  // raised and made foreground without being activated here.
  if (thread == GetCurrentThreadId()) SetActiveWindow(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() {
  Lock l(Wm().mu);
  return Wm_Find(Wm().foreground) ? Wm().foreground : nullptr;
}

HWND SetCapture(HWND hwnd) {
  Lock l(Wm().mu);
  HWND old = Wm_Find(Wm().capture) ? Wm().capture : nullptr;
  if (Wm_Find(hwnd)) Wm().capture = hwnd;
  return old;
}

BOOL ReleaseCapture() {
  Lock l(Wm().mu);
  Wm().capture = nullptr;
  return TRUE;
}

HWND GetCapture() {
  Lock l(Wm().mu);
  return Wm_Find(Wm().capture) ? Wm().capture : nullptr;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) return 0;
  if (processId) *processId = GetCurrentProcessId();
  return w->thread;
}

// ---- Painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // The screen's size is read before the window lock, as in CreateWindowExW.
  const RECT screen{0, 0, hwnd ? 0 : Screen_Width(), hwnd ? 0 : Screen_Height()};
  Lock l(Wm().mu);
  if (!hwnd) {
    Wm_InvalidateScreenLocked(screen);
    return TRUE;
  }
  auto w = Wm_Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Wm_InvalidateLocked(*w, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->hasUpdate = false;
    w->erase = false;
    return TRUE;
  }
  // The update area is kept as one rectangle: validating a part that covers it whole clears it.
  RECT inter;
  // The intersection equals the update area only when rect covers all of it. For an update area of
  // (0,0,10,10), validating (0,0,20,20) clears it, while (0,0,10,5) leaves it whole.
  if (w->hasUpdate && Intersect(*rect, w->update, &inter) && EqualRect(&inter, &w->update)) {
    w->hasUpdate = false;
    w->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  Lock l(Wm().mu);
  auto w = Wm_Find(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  return w->hasUpdate;
}

BOOL UpdateWindow(HWND hwnd) {
  bool due;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) return FALSE;
    // A hidden window keeps its update area but is not painted. WM_PAINT is sent directly and has
    // been handled when this returns.
    due = w->hasUpdate && Wm_Visible(*w);
  }
  if (due) Send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  std::vector<HWND> all;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) return FALSE;
    if (flags & RDW_INVALIDATE) {
      Wm_InvalidateLocked(*w, rect, (flags & RDW_ERASE) != 0);
      if (flags & RDW_ALLCHILDREN) {
        Collect(*w, &all);
        // Each descendant is invalidated whole, whatever rect was given. Collect lists only
        // windows it found and the lock is still held, so the lookup cannot come back null.
        for (HWND h : all)
          if (h != hwnd) Wm_InvalidateLocked(*Wm_Find(h), nullptr, (flags & RDW_ERASE) != 0);
      }
    }
    if (flags & RDW_VALIDATE) w->hasUpdate = false;
    if (all.empty()) all.push_back(hwnd);
  }
  if (flags & RDW_UPDATENOW)
    for (HWND h : all)
      if (IsWindow(h)) UpdateWindow(h);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  RECT update;
  bool erase;
  {
    Lock l(Wm().mu);
    auto w = Wm_Find(hwnd);
    if (!w) return nullptr;
    // The update area is taken and cleared before any drawing, so an invalidation made while
    // painting is kept for the next round. With nothing pending the rectangle is empty, and the
    // clip set below then lets no drawing through.
    update = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    erase = w->erase;
    w->hasUpdate = false;
    w->erase = false;
  }
  HDC dc = GetDC(hwnd);
  if (!dc) return nullptr;
  IntersectClipRect(dc, update.left, update.top, update.right, update.bottom);
  ps->hdc = dc;
  ps->rcPaint = update;
  ps->fErase = TRUE;
  if (erase) ps->fErase = Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return Screen_Width();
    case SM_CYSCREEN: return Screen_Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 13;
    case SM_CYCAPTION: return 0;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 8;
  }
  return 0;
}

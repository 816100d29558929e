// The window manager and message queues: one program with a window, buttons, paint, a touch, a timer
// and a message from another thread through one GetMessageW loop, checked on the framebuffer; then the
// filters, cross-thread sends, destroyed windows, z-order and clipping.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "wincompat/testing/window_harness.h"

using wintest::DarkPixels;
using wintest::Near;
using wintest::Pump;

namespace {

// In the range from WM_APP up that is left to programs, so it cannot be mistaken for a system
// message.
const UINT kFromWorker = WM_APP + 1;

// Touched by the UI thread only: the worker posts a message instead of writing here, so no lock is
// needed.
struct Program {
  HWND main = nullptr;
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  int timerTicks = 0;
  WPARAM workerValue = 0;
  std::vector<UINT> order;  // messages as the loop saw them
  // Called after each of the three events has been recorded. Whichever comes last finds all
  // conditions met and posts the quit, so click, tick and worker message may arrive in any order.
  // The worker must send a nonzero value, since 0 counts as "not yet".
  void MaybeQuit() {
    if (!commands.empty() && timerTicks > 0 && workerValue) PostQuitMessage(7);
  }
};
// ProgramProc dereferences this without a check, and window creation and destruction already send
// messages. It must be set before CreateWindowExW and cleared only after DestroyWindow.
Program* gProgram = nullptr;

LRESULT CALLBACK ProgramProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  Program& p = *gProgram;
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint validates the update region; without it WM_PAINT would keep coming back.
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
      RECT all{0, 0, 480, 272};
      FillRect(dc, &all, blue);
      DeleteObject(blue);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      HGDIOBJ old = SelectObject(dc, red);
      // Without a pen the disc gets no outline and is the brush colour right to its edge.
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, 300, 150, 400, 250);
      SelectObject(dc, oldPen);
      // The brush has to be out of the DC before it is deleted.
      SelectObject(dc, old);
      DeleteObject(red);
      // In the default opaque mode the text would get a box in the background colour, white by
      // default, in which the white letters would be lost.
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      RECT tr{200, 20, 460, 60};
      DrawTextW(dc, u"現在地 Orvik", -1, &tr, DT_LEFT | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_COMMAND:
      p.commands.push_back({wp, lp});
      p.MaybeQuit();
      return 0;
    case WM_TIMER:
      if (wp == 5) {
        ++p.timerTicks;
        // Stops the timer at its first tick. The loop may still be waiting for the other events,
        // and the test expects a count of exactly 1.
        KillTimer(hwnd, 5);
        p.MaybeQuit();
      } else if (wp == 9) {
        // The loop then ends with -1 instead of 7, so a lost event fails the test rather than
        // hanging it.
        PostQuitMessage(-1);  // the watchdog: something never came
      }
      return 0;
  }
  if (m == kFromWorker) {
    p.workerValue = wp;
    p.MaybeQuit();
    return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

class WindowTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so none depends on the screen state the one before it
  // left behind.
  void SetUp() override { wintest::UseHeadlessScreen(); }
};

TEST_F(WindowTest, ProgramRunsTouchTimerAndWorkerThroughOneLoopAndDrawsItsFrame) {
  Program p;
  gProgram = &p;
  wintest::EnsureClass(u"OrvikTestMain", ProgramProc);
  HWND main = CreateWindowExW(0, u"OrvikTestMain", u"Main", WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  // For a child window the menu argument carries the control's id, which comes back in the low
  // word of WM_COMMAND's wParam: here 101, with BN_CLICKED in the high word.
  HWND ok = CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE, 20, 20, 100, 40, main,
                            reinterpret_cast<HMENU>(101), nullptr, nullptr);
  // Lower case here and upper case above: class names are matched without regard to case, as the
  // FindWindowW check below also expects.
  HWND cancel = CreateWindowExW(0, u"button", u"取消", WS_CHILD | WS_VISIBLE, 20, 80, 100, 40, main,
                                reinterpret_cast<HMENU>(102), nullptr, nullptr);
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(GetDlgItem(main, 102), cancel);
  EXPECT_EQ(GetParent(ok), main);
  EXPECT_EQ(FindWindowW(u"orviktestmain", u"Main"), main);

  ASSERT_EQ(SetTimer(main, 5, 30, nullptr), 5u);
  SetTimer(main, 9, 5000, nullptr);
  DWORD uiThread = GetCurrentThreadId();
  std::thread worker([&] {
    Sleep(20);
    PostMessageW(main, kFromWorker, 42, 0);
  });
  // The middle of the button, which spans x 20 to 120 and y 20 to 60. The touch is injected before
  // the loop runs, and the click comes out of the messages dispatched there.
  Screen_InjectTouch(70, 40);  // on "OK"

  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and leaves the exit code in msg.wParam, which is checked
  // after the loop.
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  worker.join();
  KillTimer(main, 9);
  EXPECT_EQ(msg.wParam, 7u);
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0].first, MAKEWPARAM(101, BN_CLICKED));
  EXPECT_EQ(p.commands[0].second, reinterpret_cast<LPARAM>(ok));
  EXPECT_EQ(p.timerTicks, 1);
  EXPECT_EQ(p.workerValue, 42u);
  EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), uiThread);

  // The quit can end the loop while painting is still due, so that is worked off before pixels are
  // read.
  Pump();
  // The frame: blue background, the red disc, white text, and two plain buttons over it.
  EXPECT_TRUE(Near(Screen_GetPixel(450, 260), RGB(0, 0, 255)));
  EXPECT_TRUE(Near(Screen_GetPixel(350, 200), RGB(255, 0, 0)));
  // The disc has its centre at (350, 200) and a radius of 50. This point is inside the bounding
  // box but 48 away on both axes, about 68 from the centre, so a filled rectangle would fail here.
  EXPECT_TRUE(Near(Screen_GetPixel(302, 152), RGB(0, 0, 255)));  // outside the disc's curve
  // Counts near-white pixels in the area of the text. The low threshold, 20 out of 130 x 40, asks
  // only that something was drawn and does not tie the test to a font.
  int white = 0;
  for (int y = 20; y < 60; ++y)
    for (int x = 200; x < 330; ++x) white += Near(Screen_GetPixel(x, y), RGB(255, 255, 255), 40);
  EXPECT_GT(white, 20);
  EXPECT_TRUE(Near(Screen_GetPixel(20, 20), RGB(0, 0, 0)));        // the button's frame
  EXPECT_TRUE(Near(Screen_GetPixel(25, 25), RGB(200, 200, 200)));  // its face, not pressed any more
  // The rectangle lies well inside the button's edges, so the black frame is not counted as
  // caption.
  EXPECT_GT(DarkPixels(RECT{50, 28, 90, 52}), 5);                  // its caption
  EXPECT_GT(DarkPixels(RECT{40, 88, 100, 112}), 5);
  EXPECT_TRUE(Near(Screen_GetPixel(130, 40), RGB(0, 0, 255)));  // beside it the parent shows

  std::string png = "wincompat_window_frame.png";
  ASSERT_TRUE(Screen_SavePNG(png));
  std::ifstream in(png, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  // A PNG file starts with one non-text byte and then these three letters. If the read fails, the
  // zeroed buffer does not match.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");

  EXPECT_TRUE(DestroyWindow(main));
  // Destroying the parent takes its child windows with it.
  EXPECT_FALSE(IsWindow(ok));
  gProgram = nullptr;
}

// A recorder window for the queue tests.
std::vector<MSG>* gSeen = nullptr;
// Logs sent messages as well as posted ones, before they are handled. Paint and erase messages are
// left out because they depend on what the screen needs redrawn and would disturb tests that look
// at seen[0] or expect an empty log.
LRESULT CALLBACK RecordProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (gSeen && m != WM_PAINT && m != WM_ERASEBKGND) gSeen->push_back(MSG{hwnd, m, wp, lp, 0, {0, 0}});
  // Gives an answer that the default procedure would not: 21 comes back as 42.
  if (m == WM_APP + 50) return static_cast<LRESULT>(wp * 2 + (GetCurrentThreadId() & 0));
  return DefWindowProcW(hwnd, m, wp, lp);
}

// Makes top-level windows without an owner. One made later lies in front of the earlier ones,
// which the z-order test relies on.
HWND MakeRecorder(int x = 0, int y = 0, int w = 100, int h = 100, DWORD style = WS_VISIBLE) {
  wintest::EnsureClass(u"OrvikTestRecorder", RecordProc);
  return CreateWindowExW(0, u"OrvikTestRecorder", nullptr, style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(WindowTest, PeekMessageRangeRemovesOnlyThoseMessages) {
  HWND a = MakeRecorder();
  HWND b = MakeRecorder();
  Pump();
  const UINT gps = WM_APP + 7;
  PostMessageW(a, WM_APP + 1, 1, 0);
  PostMessageW(a, gps, 2, 0);
  PostMessageW(b, gps, 3, 0);
  PostMessageW(a, WM_APP + 9, 4, 0);
  PostMessageW(a, gps, 5, 0);
  // Has the same message number but no window, so a filter on window a must pass over it.
  PostThreadMessageW(GetCurrentThreadId(), gps, 6, 0);

  MSG m;
  // Only looks: message 2 stays queued and is counted again by the loop below, which removes 2 and
  // 5.
  ASSERT_TRUE(PeekMessageW(&m, a, gps, gps, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  int removed = 0;
  while (PeekMessageW(&m, a, gps, gps, PM_REMOVE)) {
    EXPECT_EQ(m.hwnd, a);
    ++removed;
  }
  EXPECT_EQ(removed, 2);
  std::vector<WPARAM> left;
  while (PeekMessageW(&m, nullptr, WM_APP, WM_APP + 100, PM_REMOVE)) left.push_back(m.wParam);
  // A null window takes messages for both windows and for the thread, in posting order. Only 2 and
  // 5 are gone.
  EXPECT_EQ(left, (std::vector<WPARAM>{1, 3, 4, 6}));
  // (HWND)-1 takes only messages posted to the thread.
  PostMessageW(a, gps, 7, 0);
  PostThreadMessageW(GetCurrentThreadId(), gps, 8, 0);
  // Message 7 was posted first but belongs to a window, so it is skipped and 8 is returned. The
  // Pump below clears 7 away.
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 8u);
  EXPECT_EQ(m.hwnd, nullptr);
  Pump();
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsEmptyAndOnlyOnce) {
  HWND w = MakeRecorder();
  Pump();
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  InvalidateRect(w, nullptr, FALSE);
  // Posted after the window became invalid, yet it must be delivered before the paint.
  PostMessageW(w, WM_APP + 3, 0, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 3u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageW(&m);  // the default procedure validates
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  InvalidateRect(w, nullptr, FALSE);
  // Calls the window procedure with WM_PAINT directly instead of going through the queue, so
  // nothing is left for the peek to find.
  UpdateWindow(w);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  DestroyWindow(w);
}

TEST_F(WindowTest, SendMessageFromWorkerRunsOnTheOwnerThreadAndReturnsTheAnswer) {
  std::vector<MSG> seen;
  gSeen = &seen;
  HWND w = MakeRecorder();
  Pump();
  seen.clear();
  std::atomic<bool> done{false};
  LRESULT answer = 0;
  std::thread worker([&] {
    // Blocks until the owner thread has run RecordProc. Since the post comes last, the answer is
    // already stored when the loop sees WM_APP + 51.
    answer = SendMessageW(w, WM_APP + 50, 21, 0);
    done = true;
    PostMessageW(w, WM_APP + 51, 0, 0);
  });
  MSG m;
  // The sent message is handled inside GetMessageW and is not returned in m; only posted messages
  // come out here.
  while (GetMessageW(&m, nullptr, 0, 0)) {
    DispatchMessageW(&m);
    if (m.message == WM_APP + 51u) break;
  }
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, 42);
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_APP + 50u);
  // The vector is local to the test, so the procedure must lose its pointer before the vector
  // goes. Later destroy messages are then simply not logged.
  gSeen = nullptr;
  DestroyWindow(w);
}

struct Owned {
  std::vector<int> data = std::vector<int>(16, 1);
};
// The window owns the object stored in GWL_USERDATA: WM_DESTROY deletes it and clears the slot.
// The slot is also still empty during creation, but those messages are below WM_APP and go to the
// default procedure.
LRESULT CALLBACK OwnedProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  auto* o = reinterpret_cast<Owned*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (m == WM_DESTROY) {
    delete o;
    SetWindowLongW(hwnd, GWL_USERDATA, 0);
    return 0;
  }
  if (m >= WM_APP) {
    EXPECT_NE(o, nullptr) << "a message reached a destroyed window";
    if (o) o->data[0]++;
    // Differs from the 0 that a send to a destroyed window yields, so the sender can tell whether
    // the procedure ran.
    return 1;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

TEST_F(WindowTest, MessagesForADestroyedWindowAreDropped) {
  wintest::EnsureClass(u"OrvikTestOwned", OwnedProc);
  HWND w = CreateWindowExW(0, u"OrvikTestOwned", nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  SetWindowLongW(w, GWL_USERDATA, reinterpret_cast<LONG_PTR>(new Owned));
  EXPECT_NE(GetWindowLongW(w, GWL_USERDATA), 0);  // the whole pointer survives
  PostMessageW(w, WM_APP + 1, 0, 0);
  // With a period of 1 ms the timer is due long before the window is destroyed, so a pending tick
  // has to vanish along with the posted message.
  SetTimer(w, 1, 1, nullptr);
  std::atomic<bool> sending{false};
  // Neither 0 nor 1, so a send that returned nothing would show.
  LRESULT sent = -5;
  std::thread worker([&] {
    sending = true;
    sent = SendMessageW(w, WM_APP + 2, 0, 0);
  });
  while (!sending) Sleep(1);
  Sleep(20);  // the worker now waits on its send
  EXPECT_TRUE(DestroyWindow(w));
  // Returns only if destroying the window released the waiting sender; this thread handles no
  // messages in between.
  worker.join();
  EXPECT_EQ(sent, 0);  // answered for the window that went away
  EXPECT_FALSE(PostMessageW(w, WM_APP + 3, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SendMessageW(w, WM_APP + 4, 0, 0), 0);
  // Longer than the timer's period, so a timer that outlived its window would show up in the peek.
  Sleep(5);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WindowTest, RegisteredMessagesAreProcessWide) {
  UINT a = RegisterWindowMessageW(u"WM_OR_GPSDATA");
  UINT fromThread = 0;
  std::thread t([&] { fromThread = RegisterWindowMessageW(u"wm_or_gpsdata"); });
  t.join();
  // Registered message numbers start at 0xC000, above the WM_APP range.
  EXPECT_GE(a, 0xC000u);
  // The thread's spelling differs in case only, so this checks both that names ignore case and
  // that the number is shared between threads.
  EXPECT_EQ(a, fromThread);
  EXPECT_NE(RegisterWindowMessageW(u"WM_OR_CHANGESCREEN"), a);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(WindowTest, ZOrderDecidesWhereTouchesGoAndWhatEachWindowMayPaint) {
  std::vector<MSG> seen;
  gSeen = &seen;
  HWND back = MakeRecorder(0, 0, 200, 200);
  HWND front = MakeRecorder(50, 50, 100, 100);
  Pump();
  seen.clear();
  Screen_InjectTouch(60, 60);
  Pump();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].hwnd, front);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  // The front window starts at (50, 50), so the screen point (60, 60) becomes (10, 10).
  EXPECT_EQ(seen[0].lParam, MAKELPARAM(10, 10));  // client coordinates

  // The window behind cannot paint over the one in front.
  HDC dc = GetDC(front);
  RECT all{0, 0, 100, 100};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &all, green);
  ReleaseDC(front, dc);
  dc = GetDC(back);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT big{0, 0, 200, 200};
  FillRect(dc, &big, red);
  ReleaseDC(back, dc);
  EXPECT_TRUE(Near(Screen_GetPixel(70, 70), RGB(0, 255, 0)));
  EXPECT_TRUE(Near(Screen_GetPixel(20, 20), RGB(255, 0, 0)));

  // Raised, the back window takes the touch and the front one's area is due to paint again.
  SetWindowPos(back, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  seen.clear();
  Screen_InjectTouch(60, 60);
  Pump();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].hwnd, back);
  POINT pt{5, 5};
  ClientToScreen(front, &pt);
  EXPECT_EQ(pt.x, 55);
  // Outside the front window, which ends at 150, but inside the back one.
  EXPECT_EQ(WindowFromPoint(POINT{160, 160}), back);
  ShowWindow(back, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), front);
  EXPECT_FALSE(IsWindowVisible(back));
  DeleteObject(green);
  DeleteObject(red);
  gSeen = nullptr;
  DestroyWindow(back);
  DestroyWindow(front);
}

TEST_F(WindowTest, EnablingDiscardsQueuedTouchesAndDisabledWindowsGetNone) {
  std::vector<MSG> seen;
  gSeen = &seen;
  HWND w = MakeRecorder(0, 0, 100, 100);
  Pump();
  EnableWindow(w, FALSE);
  seen.clear();
  Screen_InjectTouch(10, 10);
  Pump();
  for (const MSG& m : seen) EXPECT_FALSE(m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST);
  // EnableWindow returns the previous state as "was disabled", hence TRUE here.
  EXPECT_TRUE(EnableWindow(w, TRUE));  // it was disabled
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_ENABLE));
  Screen_InjectTouch(10, 10);
  MSG m;
  int removed = 0;
  while (PeekMessageW(&m, w, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) ++removed;
  // One touch queues two mouse messages. A larger count would mean that the touch made while the
  // window was disabled had been kept.
  EXPECT_EQ(removed, 2);
  seen.clear();
  Pump();
  EXPECT_TRUE(seen.empty());
  gSeen = nullptr;
  DestroyWindow(w);
}

TEST_F(WindowTest, TheControlsOfADisabledWindowGetNoTouchButItsOwnedWindowsDo) {
  std::vector<MSG> seen;
  gSeen = &seen;
  HWND screen = MakeRecorder(0, 0, 200, 200);
  // Positions are relative to the parent: key covers 10 to 60 on the screen, and inner, at 5
  // within key, covers 15 to 35. So (50, 50) hits key alone and (20, 20) hits inner.
  HWND key = CreateWindowExW(0, u"OrvikTestRecorder", nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, screen, nullptr,
                             nullptr, nullptr);
  HWND inner = CreateWindowExW(0, u"OrvikTestRecorder", nullptr, WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, key, nullptr,
                               nullptr, nullptr);
  // Without WS_CHILD the window passed as parent becomes the owner, and the position is in screen
  // coordinates: box covers 100 to 150.
  HWND box = CreateWindowExW(0, u"OrvikTestRecorder", nullptr, WS_VISIBLE, 100, 100, 50, 50, screen, nullptr, nullptr,
                             nullptr);
  ASSERT_EQ(GetParent(key), screen);
  Pump();
  // Returns the windows that got the press of one touch. The log is cleared first, so each call
  // stands alone.
  auto touched = [&](int x, int y) {
    seen.clear();
    Screen_InjectTouch(x, y);
    Pump();
    std::vector<HWND> windows;
    for (const MSG& m : seen)
      if (m.message == WM_LBUTTONDOWN) windows.push_back(m.hwnd);
    return windows;
  };
  EXPECT_EQ(touched(50, 50), std::vector<HWND>{key});
  EXPECT_EQ(touched(20, 20), std::vector<HWND>{inner});
  EnableWindow(screen, FALSE);
  Pump();
  EXPECT_TRUE(IsWindowEnabled(key)) << "the control keeps its own state";
  EXPECT_TRUE(touched(50, 50).empty());
  EXPECT_TRUE(touched(20, 20).empty()) << "two levels down";
  EXPECT_EQ(touched(110, 110), std::vector<HWND>{box}) << "an owned window is no child";
  EnableWindow(screen, TRUE);
  Pump();
  EXPECT_EQ(touched(50, 50), std::vector<HWND>{key});
  gSeen = nullptr;
  // Goes before its owner, whose destruction would take it along and leave this handle invalid.
  DestroyWindow(box);
  DestroyWindow(screen);
}

TEST_F(WindowTest, FocusActivationAndSubclassing) {
  std::vector<MSG> seen;
  gSeen = &seen;
  HWND a = MakeRecorder();
  HWND edit = CreateWindowExW(0, u"EDIT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, a,
                              reinterpret_cast<HMENU>(3), nullptr, nullptr);
  SetActiveWindow(a);
  SetFocus(edit);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(GetActiveWindow(), a);
  seen.clear();
  HWND b = MakeRecorder();
  SetActiveWindow(b);
  ASSERT_FALSE(seen.empty());
  bool deactivated = false;
  // Searches the whole log, because the position of the deactivation among the other messages is
  // not fixed.
  for (const MSG& m : seen) deactivated |= m.hwnd == a && m.message == WM_ACTIVATE && LOWORD(m.wParam) == WA_INACTIVE;
  EXPECT_TRUE(deactivated);

  // Subclassing: the new procedure sees the message first and hands it on with CallWindowProcW.
  static WNDPROC previous = nullptr;
  // Static because the hook must be a lambda without captures to convert to a WNDPROC. It is reset
  // below since it would keep its value if the test ran again in the same process.
  static int seenByHook;
  seenByHook = 0;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongW(
      edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_SETTEXT) ++seenByHook;
        return CallWindowProcW(previous, h, m, wp, lp);
      })));
  ASSERT_NE(previous, nullptr);
  SetWindowTextW(edit, u"かな");
  WCHAR buf[8];
  EXPECT_EQ(GetWindowTextW(edit, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"かな");
  EXPECT_EQ(seenByHook, 1);
  gSeen = nullptr;
  DestroyWindow(a);
  DestroyWindow(b);
}

// The drawing lock comes before the window lock. Restarting the screen takes the drawing lock, so
// a window call that finds the screen stopped must not start it while it holds the window lock,
// or a thread drawing into a window DC at that moment deadlocks with it.
TEST_F(WindowTest, WindowCallsAfterAScreenStopDoNotDeadlockWithDrawing) {
  wintest::EnsureClass(u"LockOrderTest", DefWindowProcW);
  HWND target = CreateWindowExW(0, u"LockOrderTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  // Detached threads and shared state: a deadlocked thread must fail the test, not hang its end.
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::promise<void> restarted, drawingEnded;
  };
  // Both threads hold a copy of the pointer, so the state outlives the test function if one of
  // them stays stuck.
  auto sh = std::make_shared<Shared>();
  std::future<void> restarted = sh->restarted.get_future(), drawingEnded = sh->drawingEnded.get_future();
  std::thread([sh, target] {
    while (!sh->stop) {
      HDC dc = GetDC(target);
      if (dc) ReleaseDC(target, dc);
      ++sh->drawn;
    }
    sh->drawingEnded.set_value();
  }).detach();
  std::thread([sh] {
    // The restarts begin only once the drawing thread draws, and it draws until they are done: under
    // load the restarts could otherwise all pass before the drawing is first scheduled, and the test
    // would check nothing.
    while (sh->drawn == 0 && !sh->stop) std::this_thread::yield();
    // Each round stops the screen twice and follows each stop with a different window call, so
    // both calls meet a stopped screen while the other thread draws.
    for (int i = 0; i < 300; ++i) {
      Screen_Stop();
      InvalidateRect(nullptr, nullptr, TRUE);
      Screen_Stop();
      HWND w = CreateWindowExW(0, u"LockOrderTest", u"", WS_POPUP, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                               nullptr, nullptr, nullptr);
      if (w) DestroyWindow(w);
    }
    sh->restarted.set_value();
  }).detach();
  bool finished = restarted.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Set before the assertion so that the drawing loop is told to end on failure too.
  sh->stop = true;
  ASSERT_TRUE(finished) << "the window and drawing locks deadlocked";
  // The drawing thread uses target, so it has to be finished before the window is destroyed.
  ASSERT_EQ(drawingEnded.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_GT(sh->drawn.load(), 0);
  // The last round may leave the screen stopped; the headless one is set up again before its width
  // is read.
  wintest::UseHeadlessScreen();
  EXPECT_EQ(Screen_Width(), 480);
  DestroyWindow(target);
}

TEST_F(WindowTest, InputMethodIsRecorded) {
  // Drops any earlier record, so that the first query finds no input method and the count at the
  // end covers this test alone.
  Host_ResetSip();
  CLSID rovo = {0x2E631E30, 0x4B88, 0x4180, {0xAE, 0xFF, 0xCD, 0xCF, 0xFC, 0x9D, 0x96, 0x3C}};
  CLSID got{};
  EXPECT_FALSE(SipGetCurrentIM(&got));
  EXPECT_TRUE(SipSetCurrentIM(&rovo));
  ASSERT_TRUE(SipGetCurrentIM(&got));
  EXPECT_EQ(got.Data1, rovo.Data1);
  // The last byte of the identifier shows that the copy reaches its end, not just Data1.
  EXPECT_EQ(got.Data4[7], 0x3C);
  EXPECT_EQ(Host_SipSetCount(), 1);
}

}  // namespace

// The SDL screen under a private Xvfb server: it starts, and the frame it presents is the frame the
// headless framebuffer holds. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "wincompat/testing/window_harness.h"

extern char** environ;

namespace {

const char* kXvfb = "/usr/bin/Xvfb";

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Owns one server process. Start records its pid and display name, and the destructor ends the
// process and reaps it.
class Xvfb {
 public:
  // Starts a server on the first display number that has neither a socket nor a lock file.
  bool Start() {
    // For 91 the two paths are /tmp/.X11-unix/X91 and /tmp/.X91-lock; either one marks the number
    // as taken.
    for (int n = 91; n < 160; ++n) {
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (Exists(sock) || Exists(lock)) continue;
      std::string disp = std::string(":").append(std::to_string(n));
      const char* argv[] = {kXvfb, disp.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
      if (posix_spawn(&pid_, kXvfb, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
      // The socket is the sign that the server accepts clients. It is polled for up to 500 times
      // 10 ms, about five seconds.
      for (int i = 0; i < 500 && !Exists(sock); ++i) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it lost the race for this number
          pid_ = -1;
          break;
        }
        usleep(10000);
      }
      if (pid_ < 0) continue;
      // The server still runs but never opened its socket. pid_ stays set, so the destructor stops
      // it.
      if (!Exists(sock)) return false;
      display_ = disp;
      return true;
    }
    return false;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Paints four stripes of 120 pixels, which fill the 480 pixel width, and a line of text across
// them.
LRESULT CALLBACK PatternProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    for (int i = 0; i < 4; ++i) {
      HBRUSH b = CreateSolidBrush(colours[i]);
      RECT r{i * 120, 0, (i + 1) * 120, 272};
      FillRect(dc, &r, b);
      DeleteObject(b);
    }
    SetBkMode(dc, TRANSPARENT);
    RECT tr{0, 100, 480, 170};
    DrawTextW(dc, u"地図を表示します", -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

TEST(ScreenSdlTest, SdlWindowUnderXvfbShowsTheHeadlessFrame) {
  if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb server;
  ASSERT_TRUE(server.Start());
  std::string oldDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", server.display().c_str(), 1);
  // A bare server has no session bus beside it; without this libdbus would try to start one for SDL.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  // The display variables are set before this call, because SDL looks them up when it starts.
  bool started = Screen_Start("sdl", 480, 272);
  if (!started) {
    // Goes back to the headless screen first, so that later tests in this process do not inherit a
    // failed one.
    Screen_Start("headless", 480, 272);
    FAIL() << "the SDL screen did not start under Xvfb";
  }
  EXPECT_STREQ(Screen_BackendName(), "sdl");

  wintest::EnsureClass(u"OrvikTestPattern", PatternProc);
  HWND w = CreateWindowExW(0, u"OrvikTestPattern", nullptr, WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  wintest::Pump();
  std::vector<uint16_t> fb = Screen_ReadFramebuffer();
  std::vector<uint32_t> shown = Screen_ReadPresentedFrame(5000);

  ASSERT_EQ(shown.size(), fb.size());
  size_t differing = 0;
  for (size_t i = 0; i < fb.size(); ++i) {
    // Index i is row by row: 485 is x 5, y 1.
    COLORREF want = Screen_GetPixel(static_cast<int>(i % 480), static_cast<int>(i / 480));
    // A presented pixel has red in bits 16 to 23, while a COLORREF has it lowest, so the channels
    // are taken apart and repacked.
    COLORREF got = RGB((shown[i] >> 16) & 0xFF, (shown[i] >> 8) & 0xFF, shown[i] & 0xFF);
    differing += !wintest::Near(want, got, 8);
  }
  EXPECT_EQ(differing, 0u);
  // Two blank frames would also agree. Pixel 10 of the top row lies in the red stripe, above the
  // text, and proves that something was painted.
  EXPECT_TRUE(wintest::Near(RGB((shown[10] >> 16) & 0xFF, (shown[10] >> 8) & 0xFF, shown[10] & 0xFF), RGB(255, 0, 0)));

  DestroyWindow(w);
  // Leaves the SDL screen while the server is still alive; the server ends when the test returns.
  Screen_Start("headless", 480, 272);
  if (oldDisplay.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", oldDisplay.c_str(), 1);
}

}  // namespace

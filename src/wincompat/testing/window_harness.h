// Helpers for tests that drive windows: a headless screen, a message pump with a time limit, and
// colour comparison that allows for the 565 framebuffer.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "wincompat/screen.h"
#include "wincompat/winbase.h"
#include "wincompat/winuser.h"

namespace wintest {

inline void UseHeadlessScreen() {
  setenv("ORVIK_DISPLAY", "headless", 0);  // no window pops up on a developer's desktop
  if (std::string(Screen_BackendName()) != "headless" || Screen_Width() != 480 || Screen_Height() != 272)
    Screen_Start("headless", 480, 272);
}

// Dispatches everything that is queued (sent, posted, input, paints, due timers) and returns when
// nothing is left.
inline void Pump() {
  MSG m;
  for (int i = 0; i < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// True when two colours differ by at most tol in each channel.
inline bool Near(COLORREF a, COLORREF b, int tol = 8) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

// Pixels in a screen rectangle darker than mid-grey.
inline int DarkPixels(const RECT& r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF c = Screen_GetPixel(x, y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100) ++n;
    }
  return n;
}

#ifdef ORVIK_BIN_DIR
// A PNG of the screen as build/artefacts/<name>.png, for a person to look at what a test showed.
inline bool SaveArtefact(const std::string& name) {
  const std::string dir = std::string(ORVIK_BIN_DIR) + "/../artefacts";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return Screen_SavePNG(dir + "/" + name + ".png");
}
#endif

// Registers a window class once per name for the test process.
inline void EnsureClass(const WCHAR* name, WNDPROC proc, UINT style = CS_DBLCLKS) {
  WNDCLASSW wc{};
  if (GetClassInfoW(nullptr, name, &wc)) return;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
}

}  // namespace wintest

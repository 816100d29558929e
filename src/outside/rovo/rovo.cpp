// The keyboard kit as the navigation program sees it: `Show` (1 shows the software keyboard, 0 hides
// it) and `MoveRovo` (moves it; the program looks it up and never calls it). The keyboard is the
// host's own text input: showing it starts the window's text input, so that a person types kana with
// the desktop's input method into the focused edit box, and hiding it stops that. Each call is
// written as one line to "Rovo.log" in the device root, so that a person or a test can see what the
// keyboard was asked.
#include <fstream>
#include <mutex>
#include <string>

#include "wincompat/host.h"
#include "wincompat/screen.h"

namespace {

std::mutex g_logLock;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  std::ofstream log(Host_GetDeviceRoot() + "/Rovo.log", std::ios::app | std::ios::binary);
  log << line << '\n';
}


}  // namespace

extern "C" __attribute__((visibility("default"))) int Show(int shown) {
  Screen_SetTextInput(shown != 0);
  Record(shown ? "Show 1" : "Show 0");
  return 1;
}

extern "C" __attribute__((visibility("default"))) int MoveRovo(int x, int y) {
  Record("MoveRovo " + std::to_string(x) + " " + std::to_string(y));
  return 1;
}

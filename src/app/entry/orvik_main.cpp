// The process entry of the program on the host: WinMain with the map screen as the main window.
//
// Two test means of the entry, which do nothing unless set:
// - ORVIK_SCREENSHOT_DIR=DIR saves a PNG of the screen each time a screen change has been painted
//   ("NNN_screenID.png", by sequence number and the screen id then current; the change that ends
//   the program has none) and at exit ("NNN_exit.png");
// - ORVIK_INPUT=FILE replays a short script, one command a line: "touch X Y", "key NAME" (a key
//   name such as RETURN, ESCAPE, LEFT, or one letter or digit), "down X Y" and "up X Y" (a press held
//   between them), "wait MS", "shot NAME" (DIR/NAME.png),
//   "quit" (screen id 0 through the protocol, as closing the window does). Lines starting with "#"
//   and empty lines are skipped.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "orvikmap/map_guide_facade.h"
#include "orvikmap/map_screen.h"
#include "navisetupscreen/navi_set.h"
#include "orvikmenu/main_menu.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"

namespace {

constexpr UINT kShotMessage = WM_APP + 0x63;  // lParam: a new std::string name, or 0 for the sequence

UINT KeyCode(const std::string& name) {
  static const struct {
    const char* name;
    UINT vk;
  } keys[] = {{"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"BACK", VK_BACK}, {"TAB", VK_TAB},
              {"SPACE", VK_SPACE},   {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT}, {"UP", VK_UP},
              {"DOWN", VK_DOWN}};
  for (const auto& k : keys)
    if (name == k.name) return k.vk;
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
    return static_cast<UINT>(name[0]);
  return 0;
}

class CEntryMapScreen : public CMapScreen {
 public:
  CEntryMapScreen() {
    MENU_RegisterScreens(&GetScreenManager());
    NAVISET_RegisterScreens(&GetScreenManager());
    if (const char* dir = std::getenv("ORVIK_SCREENSHOT_DIR"); dir && *dir) shotDir_ = dir;
  }
  ~CEntryMapScreen() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (script_.joinable()) script_.join();
  }

  int Init(HWND window, int width, int height) override {
    Screen_SetMainWindow(window);
    const int r = CMapScreen::Init(window, width, height);
    if (const char* input = std::getenv("ORVIK_INPUT"); input && *input) {
      std::string path = input;
      script_ = std::thread([this, window, path] { RunScript(window, path); });
    }
    return r;
  }

  LRESULT OnChangeScreenShot(WPARAM wParam, LPARAM lParam) {
    CAppContext& c = GetContext();
    const int next = c.m_nNextScreenId;
    const LRESULT r = OnChangeScreen(wParam, lParam);
    if (shotDir_.empty() || next < 1 || next > 50 || next == 30) return r;
    // The new screen painted now, children too, so the picture is the screen the user sees.
    HWND screen = nullptr;
    if (CWnd* made = GetScreenManager().GetScreen(next)) screen = made->GetSafeHwnd();
    if (screen) RedrawWindow(screen, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Save("screen" + std::to_string(c.m_nCurrentScreenId));
    return r;
  }
  LRESULT OnShotAsked(WPARAM, LPARAM lParam) {
    std::unique_ptr<std::string> name(reinterpret_cast<std::string*>(lParam));
    if (name && !shotDir_.empty()) Screen_SavePNG(shotDir_ + "/" + *name + ".png");
    return 0;
  }
  LRESULT OnDestroyShot(WPARAM wParam, LPARAM lParam) {
    Save("exit");
    return OnDestroy(wParam, lParam);
  }

  const WFC_MSGMAP* GetMessageMap() const override {
    static const WFC_MSGMAP_ENTRY entries[] = {
        WFC_ON_MESSAGE(WFC_Messages().changeScreen, CEntryMapScreen, OnChangeScreenShot),
        WFC_ON_MESSAGE(kShotMessage, CEntryMapScreen, OnShotAsked),
        WFC_ON_MESSAGE(WM_DESTROY, CEntryMapScreen, OnDestroyShot),
        WFC_END_OF_MAP,
    };
    static const WFC_MSGMAP map{CMapScreen::GetMessageMap(), entries};
    return &map;
  }

 private:
  void Save(const std::string& what) {
    if (shotDir_.empty()) return;
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "%03d_", ++shots_);
    Screen_SavePNG(shotDir_ + "/" + sequence + what + ".png");
  }

  // Waits ms, or less when the program ends; false once it ends.
  bool Wait(long ms) {
    std::unique_lock<std::mutex> l(mu_);
    return !cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_; });
  }

  void RunScript(HWND window, const std::string& path) {
    std::ifstream in(path);
    if (!in) std::fprintf(stderr, "orvik: cannot read the input script %s\n", path.c_str());
    std::string line;
    while (std::getline(in, line) && Wait(0)) {
      std::istringstream words(line);
      std::string command;
      if (!(words >> command) || command[0] == '#') continue;
      if (command == "touch") {
        int x = 0, y = 0;
        if (words >> x >> y) Screen_InjectTouch(x, y);
        else std::fprintf(stderr, "orvik: input script: %s\n", line.c_str());
      } else if (command == "down" || command == "up") {
        int x = 0, y = 0;
        if (!(words >> x >> y)) std::fprintf(stderr, "orvik: input script: %s\n", line.c_str());
        else if (command == "down") Screen_TouchDown(x, y);
        else Screen_TouchUp(x, y);
      } else if (command == "key") {
        std::string name;
        words >> name;
        if (UINT vk = KeyCode(name)) Screen_InjectKey(vk);
        else std::fprintf(stderr, "orvik: input script: unknown key %s\n", name.c_str());
      } else if (command == "wait") {
        long ms = 0;
        words >> ms;
        if (ms > 0 && !Wait(ms)) return;
      } else if (command == "shot") {
        std::string name;
        if (words >> name && name.find('/') == std::string::npos)
          PostMessageW(window, kShotMessage, 0, reinterpret_cast<LPARAM>(new std::string(name)));
        else std::fprintf(stderr, "orvik: input script: %s\n", line.c_str());
      } else if (command == "quit") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
      } else {
        std::fprintf(stderr, "orvik: input script: unknown command %s\n", command.c_str());
      }
    }
  }

  std::string shotDir_;
  int shots_ = 0;
  std::thread script_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
};

}  // namespace

int main() {
  (void)Host_GetDeviceRoot();  // fixes the device root for the process from ORVIK_DEVICE_ROOT
  Screen_CloseOnEndSignals();
  MAP_RegisterRouteFacade();
  MAP_RegisterGuideFacade();
  return WinMainOf<CEntryMapScreen>(nullptr, nullptr, nullptr, 0);
}

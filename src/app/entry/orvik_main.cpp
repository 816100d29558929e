// The process entry of the program on the host: WinMain with the map screen as the main window.
//
// ORVIK_TRACE: the log applies its own setting (category tags, hexadecimal ids, "all") as it starts;
// the entry adds the plain switch ("1", "on", "yes", "true": every category) and says which words
// name no category.
//
// Two test means of the entry, which do nothing unless set:
// - ORVIK_SCREENSHOT_DIR=DIR saves a PNG of the screen each time a screen change has been painted
//   ("NNN_screenID.png", by sequence number and the screen id then current; the change that ends
//   the program has none) and at exit ("NNN_exit.png"); the folder is made when it is missing;
// - ORVIK_INPUT=FILE replays a short script, one command a line: "touch X Y", "key NAME" (a key
//   name such as RETURN, ESCAPE, LEFT, or one letter or digit, which types it), "down X Y" and "up X Y" (a press held
//   between them), "screen ID [SECONDS]" (waits until that screen is shown, 30 s at most), "wait MS",
//   "shot NAME" (DIR/NAME.png), "quit" (screen id 0 through the protocol, as closing the window
//   does). Lines starting with "#" and empty lines are skipped.
//   Input is given only when the screen can take it (as the message loop answers, between two
//   messages): after the opening picture, with no screen change waiting, and on an enabled window at
//   the point; an input that cannot be given within 10 s, and every input after a "screen" line
//   whose screen did not come (up to the next one that does), is dropped and said so on stderr,
//   with the seconds since the script began; each input given is traced (UI) with the screen it
//   went to and its time.
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "orvikmap/map_guide_facade.h"
#include "orvikmap/map_screen.h"
#include "navisetupscreen/navi_set.h"
#include "platform/log.h"
#include "orvikmenu/main_menu.h"
#include "routesetupscreen/route_setup_screen.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"
#include "wincompat/wstring.h"

namespace {

constexpr UINT kShotMessage = WM_APP + 0x63;   // lParam: a new std::string name, or 0 for the sequence
// Posted, never sent: wParam the point of a touch (x in the low, y in the high 16 bits, 0xFFFF x for
// a key), lParam the number of the ask; the answer comes back through the script's condition.
constexpr UINT kReadyMessage = WM_APP + 0x64;
// The screen the program starts with, the opening picture: it takes no input.
constexpr int kOpeningScreen = 3;
constexpr long kInputBoundMs = 10000;
constexpr long kScreenBoundSeconds = 30;

// ORVIK_TRACE's plain switch, and the words that name no category.
void ApplyTraceSwitch() {
  const char* setting = std::getenv("ORVIK_TRACE");
  if (!setting || !*setting) return;
  std::istringstream words(std::string(setting) + " ");
  std::string word;
  while (std::getline(words, word, ' ')) {
    std::istringstream parts(word);
    std::string part;
    while (std::getline(parts, part, ',')) {
      for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (part.empty() || part == "ALL" || part == "*" || part.rfind("0X", 0) == 0) continue;
      if (part == "1" || part == "ON" || part == "YES" || part == "TRUE") {
        LOG_ApplyTraceSetting("all");
        continue;
      }
      bool known = false;
      for (const LOG_CategoryEntry* e = LOG_GetCategoryTable(); e->id && !known; ++e) {
        std::string tag;
        for (const WCHAR* t = e->tag; *t && *t != u' '; ++t) tag += static_cast<char>(*t);
        known = tag == part;
      }
      if (!known)
        std::fprintf(stderr, "orvik: ORVIK_TRACE: %s names no category (1 or all for every one, or tags such as UI, MAP, SRCH, ERROR)\n",
                     part.c_str());
    }
  }
}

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
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<UINT>(name[0] - 'a' + 'A');
  return 0;
}

// A key as a keyboard gives it: down, the character of a letter or digit as named (its case kept),
// up. The screen's own text input gives characters on the SDL window; an injected key has to bring
// its own.
void InjectKey(const std::string& name, UINT vk) {
  if (name.size() != 1) {
    Screen_InjectKey(vk);
    return;
  }
  const WCHAR typed[2] = {static_cast<WCHAR>(static_cast<unsigned char>(name[0])), 0};
  Screen_InjectKeyDown(vk);
  Screen_InjectText(typed);
  Screen_InjectKeyUp(vk);
}

class CEntryMapScreen : public CMapScreen {
 public:
  CEntryMapScreen() {
    MENU_RegisterScreens(&GetScreenManager());
    NAVISET_RegisterScreens(&GetScreenManager());
    RSS_RegisterScreens(&GetScreenManager());
    if (const char* dir = std::getenv("ORVIK_SCREENSHOT_DIR"); dir && *dir) {
      std::error_code error;
      std::filesystem::create_directories(dir, error);
      if (std::filesystem::is_directory(dir, error))
        shotDir_ = dir;
      else
        std::fprintf(stderr, "orvik: ORVIK_SCREENSHOT_DIR %s is no folder and cannot be made (%s): no screenshots\n",
                     dir, error ? error.message().c_str() : "a file of that name");
    }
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
    {
      std::lock_guard<std::mutex> l(mu_);
      shown_ = c.m_nCurrentScreenId;
    }
    cv_.notify_all();
    if (shotDir_.empty() || next < 1 || next > 50 || next == 30) return r;
    // The new screen painted now, children too, so the picture is the screen the user sees.
    HWND screen = nullptr;
    if (CWnd* made = GetScreenManager().GetScreen(next)) screen = made->GetSafeHwnd();
    if (screen) RedrawWindow(screen, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Save("screen" + std::to_string(c.m_nCurrentScreenId));
    return r;
  }
  // wParam: 1 when the script gave keys since its last shot and they have been taken; 2 the same,
  // asked again behind what their handling posted.
  LRESULT OnShotAsked(WPARAM afterKeys, LPARAM lParam) {
    std::unique_ptr<std::string> name(reinterpret_cast<std::string*>(lParam));
    if (!name || shotDir_.empty()) return 0;
    // Keys reach the box as raw input, which the host hands out after posted messages, and their
    // handling may post more (a key's character) and paint later. The script waits until its keys
    // are taken before it asks; here the shot is asked once more behind what they posted, and what
    // they changed is painted before it is taken. Only after keys: a held press keeps the map
    // painting, and its shot is of the press as it stands. (Taking the keys out of the queue here
    // took those the script gave after the shot as well: its next key waits only for a sent answer,
    // which a peek gives.)
    if (afterKeys == 1) {
      if (PostMessageW(GetSafeHwnd(), kShotMessage, 2, reinterpret_cast<LPARAM>(name.get()))) name.release();
      return 0;
    }
    if (afterKeys == 2) {
      MSG m;
      for (int i = 0; i < 64 && PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) DispatchMessageW(&m);
    }
    SavePng(shotDir_ + "/" + *name + ".png");
    return 0;
  }
  // Whether input can be given now (1) or not yet (0): no screen change waits in the queue, and for
  // a touch the window at the point and the windows it is a child of are enabled (its owner may be
  // disabled under it). Asked by a posted message, so that only the program's own message loop
  // answers, between two messages: a sent question is answered inside any call that looks at the
  // queue, such as a window's enable handler flushing the touches queued while it was disabled, and
  // the touch given on that answer was flushed with them.
  LRESULT OnReadyAsked(WPARAM wParam, LPARAM ask) {
    const int x = static_cast<int16_t>(LOWORD(wParam)), y = static_cast<int16_t>(HIWORD(wParam));
    const int ready = InputReadyAt(x, y);
    {
      std::lock_guard<std::mutex> l(mu_);
      if (ask == readyAsk_) readyAnswer_ = ready;
    }
    cv_.notify_all();
    return 0;
  }
  int InputReadyAt(int x, int y) {
    MSG m;
    if (PeekMessageW(&m, GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen, PM_NOREMOVE))
      return 0;
    if (x < 0) return 1;
    HWND at = WindowFromPoint(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
    if (!at) return 0;
    for (HWND h = at; h; h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
      if (!IsWindowEnabled(h)) return 0;
    return 1;
  }
  LRESULT OnDestroyShot(WPARAM wParam, LPARAM lParam) {
    {
      // The script asks this window; from now on it has nothing more to give.
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    Save("exit");
    return OnDestroy(wParam, lParam);
  }

  const WFC_MSGMAP* GetMessageMap() const override {
    static const WFC_MSGMAP_ENTRY entries[] = {
        WFC_ON_MESSAGE(WFC_Messages().changeScreen, CEntryMapScreen, OnChangeScreenShot),
        WFC_ON_MESSAGE(kShotMessage, CEntryMapScreen, OnShotAsked),
        WFC_ON_MESSAGE(kReadyMessage, CEntryMapScreen, OnReadyAsked),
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
    SavePng(shotDir_ + "/" + sequence + what + ".png");
  }
  void SavePng(const std::string& path) {
    if (!Screen_SavePNG(path)) std::fprintf(stderr, "orvik: cannot save the screenshot %s\n", path.c_str());
  }

  // Waits ms, or less when the program ends; false once it ends.
  bool Wait(long ms) {
    std::unique_lock<std::mutex> l(mu_);
    return !cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_; });
  }

  // Waits until the screen id is shown (any screen after the opening picture when id is 0), at most
  // ms; false when it was not, or the program ends.
  bool WaitForScreen(int id, long ms) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [this, id] {
      return stop_ || (id ? shown_ == id : shown_ != 0 && shown_ != kOpeningScreen);
    }) && !stop_;
  }

  // Waits until the program can take an input at the point (x -1: a key), at most kInputBoundMs:
  // the program's message loop answers whether it can; between answers the wait ends early at a
  // screen change.
  bool WaitForInput(HWND window, int x, int y) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kInputBoundMs);
    if (!WaitForScreen(0, kInputBoundMs)) return false;
    const WPARAM point = MAKEWPARAM(static_cast<WORD>(x < 0 ? -1 : x), static_cast<WORD>(y < 0 ? 0 : y));
    for (;;) {
      std::unique_lock<std::mutex> l(mu_);
      const LPARAM ask = ++readyAsk_;
      readyAnswer_ = -1;
      l.unlock();
      if (!PostMessageW(window, kReadyMessage, point, ask)) return false;
      l.lock();
      if (!cv_.wait_until(l, until, [this] { return stop_ || readyAnswer_ >= 0; }) || stop_) return false;
      if (readyAnswer_ == 1) return true;
      const int before = shown_;
      if (std::chrono::steady_clock::now() >= until) return false;
      if (cv_.wait_for(l, std::chrono::milliseconds(20), [this, before] { return stop_ || shown_ != before; }) && stop_)
        return false;
    }
  }

  void RunScript(HWND window, const std::string& path) {
    std::ifstream in(path);
    if (!in) std::fprintf(stderr, "orvik: cannot read the input script %s\n", path.c_str());
    std::string line;
    bool screenMissing = false;  // the last "screen" line's screen did not come
    // The seconds since the script began, so that a run that failed tells where its time went.
    const auto begun = std::chrono::steady_clock::now();
    auto seconds = [begun] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    };
    // Whether the input of the line may be given now; says so when it is dropped. An input given is
    // traced (UI) with the screen it went to.
    auto ready = [&](int x, int y) {
      if (!screenMissing && WaitForInput(window, x, y)) {
        int on = 0;
        {
          std::lock_guard<std::mutex> l(mu_);
          on = shown_;
        }
        LOG_Printf(LOG_CAT_UI, u"input script: \"%s\" given on screen %d at %.3f s",
                   WStr_FromUtf8(line).c_str(), on, seconds());
        return true;
      }
      if (Wait(0))
        std::fprintf(stderr, "orvik: input script: dropped \"%s\": %s, at %.3f s into the script\n",
                     line.c_str(),
                     screenMissing ? "its screen was not shown" : "the screen took no input within 10 s",
                     seconds());
      return false;
    };
    while (std::getline(in, line) && Wait(0)) {
      std::istringstream words(line);
      std::string command;
      if (!(words >> command) || command[0] == '#') continue;
      if (command == "touch") {
        int x = 0, y = 0;
        if (!(words >> x >> y)) std::fprintf(stderr, "orvik: input script: %s\n", line.c_str());
        else if (ready(x, y)) Screen_InjectTouch(x, y);
      } else if (command == "down" || command == "up") {
        int x = 0, y = 0;
        if (!(words >> x >> y)) std::fprintf(stderr, "orvik: input script: %s\n", line.c_str());
        else if (command == "down" && ready(x, y)) Screen_TouchDown(x, y);
        else if (command == "up") Screen_TouchUp(x, y);  // the end of a held press always goes
      } else if (command == "key") {
        std::string name;
        words >> name;
        if (UINT vk = KeyCode(name)) {
          if (ready(-1, -1)) {
            InjectKey(name, vk);
            keysSinceShot_ = true;
          }
        } else {
          std::fprintf(stderr, "orvik: input script: unknown key %s\n", name.c_str());
        }
      } else if (command == "screen") {
        int id = 0;
        long bound = kScreenBoundSeconds;
        if (!(words >> id) || id < 1) {
          std::fprintf(stderr, "orvik: input script: %s\n", line.c_str());
          continue;
        }
        words >> bound;
        screenMissing = !WaitForScreen(id, bound * 1000) || !WaitForInput(window, -1, -1);
        if (screenMissing && Wait(0)) {
          std::lock_guard<std::mutex> l(mu_);
          std::fprintf(stderr,
                       "orvik: input script: screen %d not shown within %ld s (screen %d is), at %.3f s into "
                       "the script\n",
                       id, bound, shown_, seconds());
        }
      } else if (command == "wait") {
        long ms = 0;
        words >> ms;
        if (ms > 0 && !Wait(ms)) return;
      } else if (command == "shot") {
        std::string name;
        if (words >> name && name.find('/') == std::string::npos) {
          // Keys given since the last shot are in the shot: it is asked once their window has taken
          // them (within the input bound; a key no window takes is lost, as on the device).
          const bool keys = keysSinceShot_.exchange(false);
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kInputBoundMs);
          while (keys && Screen_InputPending() && std::chrono::steady_clock::now() < until && Wait(2)) {
          }
          PostMessageW(window, kShotMessage, keys ? 1 : 0, reinterpret_cast<LPARAM>(new std::string(name)));
        }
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
  std::atomic<bool> keysSinceShot_{false};  // a key was given since the last shot
  std::thread script_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  int shown_ = 0;  // the screen shown last (0 before the first)
  LPARAM readyAsk_ = 0;   // the number of the script's last question whether input can be given
  int readyAnswer_ = -1;  // its answer, -1 until the message loop has given it
};

}  // namespace

int main() {
  ApplyTraceSwitch();
  (void)Host_GetDeviceRoot();  // fixes the device root for the process from ORVIK_DEVICE_ROOT
  Screen_CloseOnEndSignals();
  MAP_RegisterRouteFacade();
  MAP_RegisterGuideFacade();
  return WinMainOf<CEntryMapScreen>(nullptr, nullptr, nullptr, 0);
}

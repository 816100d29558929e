// The settings screens over the running map screen, on the sample's device folder (its settings,
// layouts and images as the scripts write them), with the route facade's three calls recorded and
// every message a screen addresses to the main window seen on the way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screen_manager.h"
#include "navisetupscreen/navi_set.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "orvikmap/tests/support/sample_device.h"
#include "wfc/messages.h"
#include "wincompat/testing/window_harness.h"

namespace settest {

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
inline std::vector<Seen>& SeenMessages() {
  static std::vector<Seen> seen;
  return seen;
}
inline HWND& ForwardTo() {
  static HWND window = nullptr;
  return window;
}
// What the route facade was asked, in order: "reset", "flags 0x5002", "speed 120".
inline std::vector<std::string>& RouteCalls() {
  static std::vector<std::string> calls;
  return calls;
}
inline std::string Hex(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Stands in the context as the main window: records the program's own messages, then hands them to
// the map window.
inline LRESULT CALLBACK SpyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= 0xC000) {
    SeenMessages().push_back(Seen{message, wParam, lParam});
    return ForwardTo() ? SendMessageW(ForwardTo(), message, wParam, lParam) : 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class SettingsTest : public maptest::MapScreenFixture {
 protected:
  void SetUp() override {
    MapScreenFixture::SetUp();
    APP_SetErrorBoxForTest([] {});
    ASSERT_TRUE(maptest::WriteSampleDevice(device_.root(), WithMap()));
    if (WithMap()) {
      // The night palette beside the day one, as the sample's device folder has it.
      const std::string command = "'" + std::string(ORVIK_BIN_DIR) + "/tilewrite' palette '" + ORVIK_SOURCE_DIR +
                                  "/assets/vistrel/night.txt' '" + device_.HostPath("My Flash Disk/NIGHT.plx") + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    if (WithMarks()) {
      // The logo libraries and the mark tiles of the sample's facilities, as make-device writes them.
      const std::string flash = device_.HostPath("My Flash Disk"),
                        tilewrite = "'" + std::string(ORVIK_BIN_DIR) + "/tilewrite'",
                        logos = "'" + std::string(ORVIK_SOURCE_DIR) + "/assets/vistrel/logos.txt'";
      const std::string command = "mkdir -p '" + flash + "/LOGOICON' '" + flash + "/LOGOMARK' && " +
                                  tilewrite + " logos " + logos + " '" + flash + "/LOGOICON' && " +
                                  tilewrite + " marks '" + ORVIK_SOURCE_DIR + "/assets/map/sample.map' " +
                                  logos + " '" + flash + "/LOGOMARK' >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static const NAVISET_RouteCalls calls{
        [] { RouteCalls().push_back("reset"); },
        [](uint16_t word) { RouteCalls().push_back("flags " + Hex(word)); },
        [](uint16_t speed) { RouteCalls().push_back("speed " + std::to_string(speed)); },
    };
    NAVISET_SetRouteCallsForTest(&calls);
    RouteCalls().clear();
    SeenMessages().clear();
    const std::string gps = GpsSetting();
    if (!gps.empty()) setenv("ORVIK_GPS", gps.c_str(), 1);
    CMapScreen& s = Start();
    NAVISET_RegisterScreens(&s.GetScreenManager());
    context_ = &s.GetContext();
    wintest::Pump();
    // Agreed on the caution screen that follows the opening: it closes and the map shows.
    if (CWnd* caution = s.GetScreenManager().GetScreen(4)) {
      context_->m_hScreenWnd = caution->GetSafeHwnd();
      context_->m_nNextScreenId = 1;
      SendMessageW(s.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_), 0);
      wintest::Pump();
    }
    ASSERT_EQ(context_->m_bMapShown, 1);
    wintest::EnsureClass(u"SettingsSpy", SpyProc);
    spy_ = CreateWindowExW(0, u"SettingsSpy", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ForwardTo() = s.GetSafeHwnd();
  }
  void TearDown() override {
    NAVISET_SetRouteCallsForTest(nullptr);
    if (spy_) DestroyWindow(spy_);
    ForwardTo() = nullptr;
    APP_SetErrorBoxForTest(nullptr);
    MapScreenFixture::TearDown();
  }
  // The positioning source the map starts with ("" none).
  virtual std::string GpsSetting() { return ""; }
  // With the sample's drawing tiles and palettes (the map drawn for real).
  virtual bool WithMap() const { return false; }
  // With the logo libraries and mark tiles besides.
  virtual bool WithMarks() const { return false; }
  CScreenManager& Manager() { return screen_->GetScreenManager(); }
  // Asks for screen id as a screen leaving by the map window would, and runs what follows; the
  // screen object, null when none is there.
  template <class Screen>
  Screen* Open(int id) {
    // The settings are reached through the main menu, which leaves the map hidden.
    if (id != 1 && id != 2) context_->m_bMapShown = 0;
    context_->m_nNextScreenId = id;
    SendMessageW(screen_->GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_), 0);
    Settle();
    return static_cast<Screen*>(Manager().GetScreen(id));
  }
  // Runs the queue, the screens then addressing the spy as their main window.
  void Settle() {
    context_->m_hMainWnd = spy_;
    for (int i = 0; i < 10; ++i) {
      wintest::Pump();
      context_->m_hMainWnd = spy_;
    }
  }
  LRESULT Command(CWnd* screen, int id, int code = 0) {
    return SendMessageW(screen->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, code), 0);
  }
  int Count(UINT message, WPARAM wParam) const {
    int n = 0;
    for (const Seen& s : SeenMessages()) n += s.message == message && s.wParam == wParam;
    return n;
  }
  // A Maintain file of the test's own; its backup counts no lines, so the page's check keeps it.
  void SetMaintain(const std::string& text) const {
    device_.Write("My Flash Disk/Maintain.ini", text);
    device_.Write("My Flash Disk/MaintainBack.ini", "[Ini]\r\nIniLineCount=0\r\n" + text);
  }
  std::string Maintain() const { return device_.Read("My Flash Disk/Maintain.ini"); }
  // The value of key in the Maintain file, "" when it is not there.
  std::string MaintainValue(const std::string& key) const {
    const std::string text = Maintain();
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
  }
  // The screen's own paint (with its controls) and a PNG of the screen.
  void Shot(const std::string& name) {
    PaintScreen();
    wintest::Pump();
    EXPECT_TRUE(wintest::SaveArtefact("settings_" + name));
  }

  // Paints the current screen (and the page under a dialog) now: the test's queue does not always
  // come round to the paint of a window made inside a sent message.
  void PaintScreen() {
    for (int id : {context_->m_nDialogScreenId, context_->m_nCurrentScreenId})
      if (CWnd* screen = Manager().GetScreen(id)) {
        RedrawWindow(screen->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      }
  }

  CAppContext* context_ = nullptr;
  HWND spy_ = nullptr;
};

}  // namespace settest

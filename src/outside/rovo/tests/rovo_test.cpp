// The keyboard kit's stand-in put away by its done key and brought back by a tap on the box it typed
// into, under a screen that follows the registered point rule for its box: the first tap shows the
// keyboard and takes the focus, a later tap only moves the caret (the keyboard is hidden again only
// by a tap outside the box, which is the screen's own Show (0)).
#include <gtest/gtest.h>

#include <string>

#include "wfc/controls.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

constexpr int kBoxId = 2;
constexpr RECT kBox{100, 20, 300, 50};  // above the keyboard, which covers y 137-271

int (*g_show)(int) = nullptr;
bool g_editing = false;
HWND g_box = nullptr;

// The screen: its box's tap notices as the registered point edit screen takes them (the box's own
// focus notice, which names the box, is not a tap).
LRESULT CALLBACK ScreenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == kBoxId && HIWORD(wParam) == EN_SETFOCUS &&
      lParam != reinterpret_cast<LPARAM>(g_box)) {
    if (!g_editing) {
      g_show(1);
      SetFocus(g_box);
      SendMessageW(g_box, EM_SETSEL, 0, -1);
      g_editing = true;
    } else {
      const WORD at = LOWORD(SendMessageW(g_box, EM_CHARFROMPOS, 0, lParam));
      SendMessageW(g_box, EM_SETSEL, at, at);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class RovoAway : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousDir_ = Host_GetProgramDir();
    Host_SetProgramDir(ORVIK_BIN_DIR);
    library_ = LoadLibraryW(u"RovoAPI.dll");
    ASSERT_NE(library_, nullptr);
    g_show = reinterpret_cast<int (*)(int)>(GetProcAddressW(library_, u"Show"));
    ASSERT_NE(g_show, nullptr);
    wintest::EnsureClass(u"RovoTestScreen", ScreenProc);
    screen_ = CreateWindowExW(0, u"RovoTestScreen", u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(screen_, nullptr);
    ASSERT_EQ(box_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, kBox.left, kBox.top,
                          kBox.right - kBox.left, kBox.bottom - kBox.top, screen_, kBoxId),
              1);
    g_box = box_.GetSafeHwnd();
    g_editing = false;
    wintest::Pump();
  }
  void TearDown() override {
    if (g_show) g_show(0);
    box_.Destroy();
    if (screen_) DestroyWindow(screen_);
    wintest::Pump();
    if (library_) FreeLibrary(library_);
    g_show = nullptr;
    g_box = nullptr;
    Host_SetProgramDir(previousDir_);
  }
  static void Tap(int x, int y) {
    Screen_InjectTouch(x, y);
    wintest::Pump();
  }
  static void TapKey(int column, int row) { Tap(column * 40 + 20, 272 - 5 * 27 + row * 27 + 13); }
  static void TapDone() { TapKey(10, 4); }
  static bool KeyboardShown() {
    HWND keyboard = FindWindowW(u"RovoKeyboard", nullptr);
    return keyboard && IsWindowVisible(keyboard);
  }
  std::u16string Text() const {
    WCHAR text[64] = {};
    GetWindowTextW(box_.GetSafeHwnd(), text, 64);
    return text;
  }
  std::string Log() const { return device_.Exists("Rovo.log") ? device_.Read("Rovo.log") : ""; }

  TempDeviceRoot device_;
  std::string previousDir_;
  HMODULE library_ = nullptr;
  HWND screen_ = nullptr;
  CEdit box_;
};

TEST_F(RovoAway, ATapOnTheBoxBringsBackTheKeyboardItsDoneKeyPutAway) {
  Tap(150, 35);
  ASSERT_TRUE(KeyboardShown());
  ASSERT_EQ(GetFocus(), box_.GetSafeHwnd());
  TapKey(0, 0);  // あ
  TapDone();
  EXPECT_EQ(Text(), u"あ");
  EXPECT_FALSE(KeyboardShown()) << "done puts it away";
  // The screen's later tap only moves the caret: the keyboard comes back by itself, and types on.
  Tap(290, 35);
  EXPECT_TRUE(KeyboardShown());
  EXPECT_TRUE(wintest::SaveArtefact("rovo_back_on_a_second_tap"));
  TapKey(0, 1);  // い
  EXPECT_EQ(Text(), u"あい");
  EXPECT_EQ(Log(), "Show 1\n") << "no call of the screen brought it back";
  // Away and back again, as often as the driver likes.
  TapDone();
  EXPECT_FALSE(KeyboardShown());
  Tap(290, 35);
  EXPECT_TRUE(KeyboardShown());
}

TEST_F(RovoAway, WhatTheScreenSaysAfterwardsDecides) {
  Tap(150, 35);
  TapDone();
  // Hidden by the screen while away: a tap on the box no longer brings it back.
  g_show(0);
  Tap(290, 35);
  EXPECT_FALSE(KeyboardShown());
  // Shown by the screen, put away, and the box gone: nothing is left watching it.
  g_show(1);
  TapDone();
  box_.Destroy();
  wintest::Pump();
  g_show(1);
  EXPECT_TRUE(KeyboardShown());
  TapDone();
  EXPECT_FALSE(KeyboardShown());
  // The box's own procedure was given back: a new box under the same screen takes taps as before.
  ASSERT_EQ(box_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, kBox.left, kBox.top, kBox.right - kBox.left,
                        kBox.bottom - kBox.top, screen_, kBoxId),
            1);
  g_box = box_.GetSafeHwnd();
  g_editing = false;
  Tap(150, 35);
  EXPECT_TRUE(KeyboardShown());
  EXPECT_EQ(GetFocus(), box_.GetSafeHwnd());
}

}  // namespace

// A whole screen built in code from a writer-made resource file and driven by injected touches on the
// headless screen: bitmap buttons with their four images, a captioned picture, a read-only edit, a
// combo box and an eight-frame animation. A PNG of each state goes under build/artefacts/.
#include <gtest/gtest.h>

#include <vector>

#include "wfc/animate_ctrl.h"
#include "wfc/bitmap_controls.h"
#include "wfc/controls.h"
#include "wfc/tests/wfc_test_support.h"
#include "wincompat/winbase.h"

namespace {

using wfctest::Colour;
using wfctest::Quarters;
using wfctest::Solid;

enum : int { kOk = 101, kCancel = 102, kPanel = 103, kName = 104, kChoice = 105, kBusy = 106 };
constexpr RECT kOkRect{20, 20, 120, 60}, kCancelRect{140, 20, 240, 60}, kPanelRect{260, 20, 460, 80},
    kNameRect{20, 90, 220, 118}, kChoiceRect{240, 90, 390, 200}, kBusyRect{20, 140, 84, 204};
// A control's place as Create takes it.
#define PLACE(r) (r).left, (r).top, (r).right - (r).left, (r).bottom - (r).top
constexpr int kFrameId = 30;
const uint32_t kFrameColours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x808080};

// Button looks: quarters of their own colours per look, so that each look and its placement show.
RSW_Image Look(uint32_t base) { return Quarters(100, 40, base, base ^ 0x800000, base ^ 0x008000, base ^ 0x000080); }
constexpr uint32_t kLooks[4] = {0x0000FF, 0xFF0000, 0x00FF00, 0xFFFF00};  // normal, pressed, focus, disabled

class DemoScreenTest : public wfctest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    std::map<uint32_t, RSW_Image> images;
    for (int i = 0; i < 4; ++i) images[1 + i] = Look(kLooks[i]);
    images[5] = Quarters(200, 60, 0x00FFFF, 0x008080, 0x808000, 0x800080);
    for (int i = 0; i < 8; ++i) images[kFrameId + i] = Solid(64, 64, kFrameColours[i]);
    WriteImages(images);

    ASSERT_TRUE(screen_.Make());
    HWND parent = screen_.GetSafeHwnd();
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    ASSERT_EQ(ok_.Create(u"OK", child, PLACE(kOkRect), parent, kOk, centred), 1);
    ASSERT_EQ(ok_.SetImages(1, 2, 3, 4), 1);
    ok_.SetTextColor(RGB(255, 255, 255));
    ASSERT_EQ(cancel_.Create(u"Cancel", child, PLACE(kCancelRect), parent, kCancel, centred), 1);
    ASSERT_EQ(cancel_.SetImages(1, 2, 3, 4), 1);
    cancel_.SetLook(FALSE);
    ASSERT_EQ(panel_.Create(u"Route", child, PLACE(kPanelRect), parent, kPanel, centred), 1);
    ASSERT_NE(panel_.SetBitmap(5), nullptr);
    ASSERT_EQ(name_.Create(child | ES_READONLY, PLACE(kNameRect), parent, kName), 1);
    SetWindowTextW(name_.GetSafeHwnd(), u"Monaco-Ville");
    ASSERT_EQ(choice_.Create(child | CBS_DROPDOWNLIST, PLACE(kChoiceRect), parent, kChoice), 1);
    for (const WCHAR* item : {u"Fastest", u"Shortest", u"No tolls", u"Walking"})
      SendMessageW(choice_.GetSafeHwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(choice_.GetSafeHwnd(), CB_SETITEMHEIGHT, 0, 20);
    SendMessageW(choice_.GetSafeHwnd(), CB_SETCURSEL, 0, 0);
    ASSERT_EQ(busy_.Create(u"", child, PLACE(kBusyRect), parent, kBusy), 1);
    ASSERT_EQ(busy_.AddFrames(kFrameId, kFrameId + 7), 1);
    wintest::Pump();
    Take();  // the notices of filling the controls
  }
  void TearDown() override {
    busy_.Stop();
    ScreenTest::TearDown();
  }

  // Whether the rectangle shows the quarters of an image look exactly where the control lies, and
  // nothing of it just outside.
  static void ExpectQuarters(const RECT& r, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(r.left, r.top), Colour(tl)));
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(r.right - 1, r.top), Colour(tr)));
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(r.left, r.bottom - 1), Colour(bl)));
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(r.right - 1, r.bottom - 1), Colour(br)));
    EXPECT_FALSE(wintest::Near(Screen_GetPixel(r.left - 1, r.top), Colour(tl))) << "left of the control";
    EXPECT_FALSE(wintest::Near(Screen_GetPixel(r.right, r.bottom - 1), Colour(br))) << "right of the control";
  }
  static void ExpectLook(const RECT& r, uint32_t base) {
    ExpectQuarters(r, base, base ^ 0x800000, base ^ 0x008000, base ^ 0x000080);
  }
  std::vector<wfctest::CommandRecorder::Command> Take() {
    std::vector<wfctest::CommandRecorder::Command> taken;
    taken.swap(screen_.commands);
    return taken;
  }

  wfctest::CommandRecorder screen_;
  CBmpBtn ok_, cancel_;
  CPicture panel_;
  CEdit name_;
  CComboBox choice_;
  CAnimateCtrl busy_;
};

TEST_F(DemoScreenTest, TouchesDriveTheScreenAndTheAnimationRunsWhileTheInterfaceIsBlocked) {
  ExpectLook(kOkRect, kLooks[0]);
  ExpectLook(kCancelRect, kLooks[3]);
  ExpectQuarters(kPanelRect, 0x00FFFF, 0x008080, 0x808000, 0x800080);
  SaveArtefact("wfc_demo_1_initial");

  // Press and release inside: the pressed look, then the command with the release point.
  Screen_TouchDown(30, 25);
  wintest::Pump();
  ExpectLook(kOkRect, kLooks[1]);
  SaveArtefact("wfc_demo_2_pressed");
  Screen_TouchUp(70, 50);
  wintest::Pump();
  ExpectLook(kOkRect, kLooks[0]);
  auto commands = Take();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, static_cast<WPARAM>(kOk));
  EXPECT_EQ(commands[0].lParam, MAKELPARAM(50, 30));

  // Released outside, and a touch on the disabled button: nothing is sent.
  Screen_TouchDown(30, 25);
  wintest::Pump();
  Screen_TouchMove(300, 250);
  Screen_TouchUp(300, 250);
  Screen_InjectTouch(180, 40);
  wintest::Pump();
  ExpectLook(kOkRect, kLooks[0]);
  ExpectLook(kCancelRect, kLooks[3]);
  EXPECT_TRUE(Take().empty());
  SaveArtefact("wfc_demo_3_released");

  // A tap on the read-only edit asks the screen for the keyboard.
  Screen_InjectTouch(40, 100);
  wintest::Pump();
  commands = Take();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, static_cast<WPARAM>(kName | (EN_SETFOCUS << 16)));
  EXPECT_EQ(commands[0].lParam, MAKELPARAM(20, 10));

  // The combo box opens on a tap; a tap on the third item selects it and tells the screen once.
  Screen_InjectTouch(260, 100);
  wintest::Pump();
  SaveArtefact("wfc_demo_4_list_open");
  RECT box;
  GetWindowRect(choice_.GetSafeHwnd(), &box);
  Take();
  Screen_InjectTouch(260, box.bottom + 2 * 20 + 8);
  wintest::Pump();
  EXPECT_EQ(SendMessageW(choice_.GetSafeHwnd(), CB_GETCURSEL, 0, 0), 2);
  int changes = 0;
  for (const auto& c : Take()) changes += c.wParam == MAKEWPARAM(kChoice, CBN_SELCHANGE);
  EXPECT_EQ(changes, 1);
  SaveArtefact("wfc_demo_5_list_chosen");

  // The animation: the interface thread sleeps without taking a message while the frames follow
  // one another in their order. On a loaded machine the sampler can sleep past a frame, so a
  // sample may skip ahead a frame or two, but never stand still in the count or run backwards.
  busy_.SetDelay(60);
  ASSERT_EQ(busy_.Play(0, 7, -1), 1);
  std::vector<int> seen;
  bool saved = false;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 8000 && seen.size() < 10) {
    const COLORREF c = Screen_GetPixel(kBusyRect.left + 30, kBusyRect.top + 30);
    for (int i = 0; i < 8; ++i)
      if (wintest::Near(c, Colour(kFrameColours[i])) && (seen.empty() || seen.back() != i)) {
        seen.push_back(i);
        if (seen.size() == 3 && !saved) {
          SaveArtefact("wfc_demo_6_animation");
          saved = true;
        }
      }
    Sleep(5);
  }
  ASSERT_GE(seen.size(), 6u);
  for (size_t i = 1; i < seen.size(); ++i) {
    const int step = (seen[i] - seen[i - 1] + 8) % 8;
    EXPECT_TRUE(step >= 1 && step <= 3) << "frame " << i << " moved " << step;
  }
  EXPECT_EQ(busy_.Stop(), 1);
}

}  // namespace

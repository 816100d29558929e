// The combo box and edit wrappers over the host's system controls.
#include <gtest/gtest.h>

#include <vector>

#include "wfc/controls.h"
#include "wfc/tests/wfc_test_support.h"

namespace {

constexpr int kComboId = 31, kEditId = 32;

// A stand-in for the system combo box whose list geometry each case sets, so that the wrapper's hit
// test meets item counts and heights the real control never gives.
struct FakeList {
  int count = 0;
  int firstHeight = 0;  // of item 0
  int itemHeight = 0;   // of every other item
  // Holds the index of each CB_SETCURSEL in order, so its size also shows how often a selection
  // was made.
  std::vector<WPARAM> selected;
} gFake;

LRESULT CALLBACK FakeComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The rectangle is in screen coordinates and starts at the top of the closed box, so with a
    // box 24 high the list area begins 24 pixels into it.
    case CB_GETDROPPEDCONTROLRECT: {
      RECT box;
      GetWindowRect(hwnd, &box);
      *reinterpret_cast<RECT*>(lParam) = RECT{box.left, box.top, box.right, box.top + 200};
      return 1;
    }
    case CB_GETCOUNT: return gFake.count;
    case CB_GETITEMHEIGHT: return wParam == 0 ? gFake.firstHeight : gFake.itemHeight;
    case CB_SETCURSEL: gFake.selected.push_back(wParam); return static_cast<LRESULT>(wParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ControlsTest : public wfctest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_TRUE(parent_.Make());
  }
  void TearDown() override {
    parent_.Destroy();
    ScreenTest::TearDown();
  }
  wfctest::CommandRecorder parent_;
};

TEST_F(ControlsTest, ListHitTestSelectsTheTappedItemAndGuardsItsDivision) {
  wintest::EnsureClass(u"WfcFakeCombo", FakeComboProc);
  struct Case {
    const char* what;
    int count, firstHeight, itemHeight;
    int tapY;  // client y of the touch; the closed box is 24 high
    int selected;  // -1: nothing selected, nothing sent
  };
  // The item index is the distance below the closed box divided by the item height: y 69 gives 45
  // / 20 = 2, and y 104 gives 80 / 20 = 4, one past the end of a list of four. In the last row
  // item 0 is 1 pixel high and the others 0, so dividing by the later items' height would divide
  // by zero.
  const Case cases[] = {
      {"third of four 20-pixel items", 4, 20, 20, 24 + 2 * 20 + 5, 2},
      {"first pixel of the list", 4, 20, 20, 24, 0},
      {"on the closed box", 4, 20, 20, 10, -1},
      {"below the last item", 4, 20, 20, 24 + 4 * 20, -1},
      {"empty list: no area to hit", 0, 20, 20, 30, -1},
      {"list area lower than its item count: item height 0", 3, 1, 0, 24, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the window exists, because the window procedure reads this global, and it also
    // empties the selections of the previous case.
    gFake = FakeList{c.count, c.firstHeight, c.itemHeight, {}};
    parent_.commands.clear();
    CComboBox combo;
    // Naming the base class's Create lets the test pass the fake window class, which
    // CComboBox::Create has no parameter for.
    ASSERT_EQ(combo.CWnd::Create(WFC_EXSTYLE_SUBCLASS, u"WfcFakeCombo", nullptr, WS_CHILD | WS_VISIBLE, 40, 50, 120,
                                 24, parent_.GetSafeHwnd(), reinterpret_cast<HMENU>(kComboId), nullptr, nullptr),
              1);
    SendMessageW(combo.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, c.tapY));
    // The button message brings the touch point and WM_SIZE triggers the hit test, so the order
    // matters. The size sent is the one the box already has.
    SendMessageW(combo.GetSafeHwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 24));
    if (c.selected < 0) {
      EXPECT_TRUE(gFake.selected.empty());
      EXPECT_TRUE(parent_.commands.empty());
    } else {
      ASSERT_EQ(gFake.selected.size(), 1u);
      EXPECT_EQ(gFake.selected[0], static_cast<WPARAM>(c.selected));
      // The fake sends no notices of its own, so this one command must come from the wrapper.
      ASSERT_EQ(parent_.commands.size(), 1u);
      EXPECT_EQ(parent_.commands[0].wParam, MAKEWPARAM(kComboId, CBN_SELCHANGE));
      EXPECT_EQ(parent_.commands[0].lParam, reinterpret_cast<LPARAM>(combo.GetSafeHwnd()));
    }
  }
}

TEST_F(ControlsTest, ComboBoxOverTheSystemControl) {
  CComboBox combo;
  ASSERT_EQ(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 40, 50, 120, 150, parent_.GetSafeHwnd(), kComboId), 1);
  HWND box = combo.GetSafeHwnd();
  for (const WCHAR* item : {u"one", u"two", u"three", u"four"}) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageW(box, CB_SETITEMHEIGHT, 0, 20);
  RECT closed;
  GetClientRect(box, &closed);

  // The hit test on WM_SIZE after a touch in the list area, before the system control's handling.
  SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, closed.bottom + 2 * 20 + 5));
  // Opening the list can send notices too; they are dropped here so that the first command left is
  // the one from WM_SIZE.
  parent_.commands.clear();
  SendMessageW(box, WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 2);
  ASSERT_GE(parent_.commands.size(), 1u);
  EXPECT_EQ(parent_.commands[0].wParam, MAKEWPARAM(kComboId, CBN_SELCHANGE));
  SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
  wintest::Pump();

  // In a running screen: a touch opens the list, a touch on the fourth item selects it and the
  // parent hears of it once.
  RECT r;
  GetWindowRect(box, &r);
  Screen_InjectTouch(r.left + 10, r.top + 5);
  wintest::Pump();
  ASSERT_EQ(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  parent_.commands.clear();
  // 70 pixels below the closed box is item 70 / 20 = 3, counted from zero.
  Screen_InjectTouch(r.left + 10, r.bottom + 3 * 20 + 10);
  wintest::Pump();
  EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessageW(box, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  int changes = 0;
  // Only selection changes are counted, since opening and closing a list send other notices.
  for (const auto& c : parent_.commands) changes += c.wParam == MAKEWPARAM(kComboId, CBN_SELCHANGE);
  EXPECT_EQ(changes, 1);

  // Starts at a value other than 0, so that the zero written by the handled WM_COMPAREITEM can be
  // seen. Without a result pointer the same message counts as not handled.
  LRESULT result = 5;
  COMPAREITEMSTRUCT compare{};
  EXPECT_EQ(combo.OnChildNotify(WM_COMPAREITEM, 0, reinterpret_cast<LPARAM>(&compare), nullptr), 0);
  EXPECT_EQ(combo.OnChildNotify(WM_COMPAREITEM, 0, reinterpret_cast<LPARAM>(&compare), &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(combo.OnChildNotify(WM_NOTIFY, 0, 0, &result), 0);
}

TEST_F(ControlsTest, ATapOnAnEditTellsTheParentAndTakesNoFocus) {
  CEdit edit;
  ASSERT_EQ(edit.Create(WS_CHILD | WS_VISIBLE | ES_READONLY, 100, 100, 150, 30, parent_.GetSafeHwnd(), kEditId), 1);
  // The parent holds the focus first, so a tap that moved it to the edit would show.
  SetFocus(parent_.GetSafeHwnd());
  Screen_InjectTouch(110, 115);
  wintest::Pump();
  ASSERT_EQ(parent_.commands.size(), 1u);
  // The command has the usual layout in wParam, but lParam carries the tap point where a control
  // normally puts its window handle.
  EXPECT_EQ(parent_.commands[0].wParam, static_cast<WPARAM>(kEditId | (EN_SETFOCUS << 16)));
  EXPECT_EQ(parent_.commands[0].lParam, MAKELPARAM(10, 15)) << "the tap point, client coordinates";
  EXPECT_NE(GetFocus(), edit.GetSafeHwnd());
  parent_.commands.clear();
  EXPECT_EQ(SendMessageW(edit.GetSafeHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 15)), 0);
  EXPECT_TRUE(parent_.commands.empty());
  EXPECT_NE(GetFocus(), edit.GetSafeHwnd());
}

}  // namespace

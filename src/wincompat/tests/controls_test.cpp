// The system controls as the framework's wrappers drive them: a combo box opened and chosen from by
// touches, an edit taking injected kana, buttons that are pressed and dragged off, and the message box.
#include <gtest/gtest.h>

#include <vector>

#include "wincompat/testing/window_harness.h"

using wintest::DarkPixels;
using wintest::Near;
using wintest::Pump;

namespace {

// Points at the running test's list and is null between tests. In each pair the first value holds
// the control's id in its low word and the notification code in its high word; the second is the
// control's window.
std::vector<std::pair<WPARAM, LPARAM>>* gCommands = nullptr;
std::vector<UINT> gColourAsks;  // the WM_CTLCOLOR messages the parent was sent
// One scroll message taken apart: code and position are the low and high words of wParam, and the
// sender is lParam.
struct Scroll {
  UINT message;
  WORD code, pos;
  HWND from;
};
std::vector<Scroll> gScrolls;  // the WM_VSCROLL / WM_HSCROLL messages the parent was sent

// Records what the controls tell their parent and then passes it on, so the colour questions still
// get the default answer. Painting is the one message it answers itself: the dark green fill is
// what tests look for where no control covers the parent. BeginPaint and EndPaint must stay, since
// they validate the window; without them the paint would stay due and the pump would keep
// dispatching it.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND && gCommands) gCommands->push_back({wp, lp});
  if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC || m == WM_CTLCOLORBTN) gColourAsks.push_back(m);
  if (m == WM_VSCROLL || m == WM_HSCROLL)
    gScrolls.push_back({m, LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH b = CreateSolidBrush(RGB(0, 64, 0));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

// Gives each test a fresh parent window over the whole screen and an empty command list. The
// colour and scroll lists are globals that are not emptied here, so a test clears them just before
// the step it checks.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    wintest::EnsureClass(u"OrvikTestParent", ParentProc);
    // Set before the window exists, so commands sent from the first moment on are recorded.
    gCommands = &commands;
    parent = CreateWindowExW(0, u"OrvikTestParent", nullptr, WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    // Destroying the parent takes the remaining child controls with it. The pump runs while the
    // list is still attached, and the pointer is dropped before the list dies with the fixture.
    DestroyWindow(parent);
    Pump();
    gCommands = nullptr;
  }
  // The notification codes of one control in order of arrival, so a test can also ask which came
  // last.
  std::vector<WPARAM> Codes(int id) const {
    std::vector<WPARAM> out;
    for (auto& c : commands)
      if (LOWORD(c.first) == id) out.push_back(HIWORD(c.first));
    return out;
  }
  bool Has(int id, int code) const {
    for (WPARAM c : Codes(id))
      if (c == static_cast<WPARAM>(code)) return true;
    return false;
  }
  HWND parent = nullptr;
  std::vector<std::pair<WPARAM, LPARAM>> commands;
};

TEST_F(ControlsTest, ComboBoxOpenedByATouchListsItsItemsAndReportsTheChosenOne) {
  HWND combo = CreateWindowExW(0x10000000, u"COMBOBOX", nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 40, 30,
                               200, 150, parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  for (const char16_t* s : {u"東京", u"大阪", u"名古屋"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  // Adding items selects nothing.
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  RECT box;
  GetWindowRect(combo, &box);
  int boxHeight = box.bottom - box.top;
  EXPECT_LT(boxHeight, 150);  // the closed box, not the height given for box and list
  int itemHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(itemHeight, 0);
  RECT dropped;
  // The dropped rectangle is asked for while the list is still closed; it has to start at the
  // box's own top left corner.
  SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.top, box.top);
  EXPECT_EQ(dropped.left, box.left);
  Pump();

  // The middle of the closed box, which spans x 40 to 240.
  Screen_InjectTouch(100, box.top + boxHeight / 2);
  Pump();
  ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_TRUE(Has(7, CBN_DROPDOWN));
  // The list is a window of its own below the box, with one row per item, each row drawn.
  HWND list = WindowFromPoint(POINT{100, box.bottom + itemHeight / 2});
  // Found by its position, half a row below the box, so this also shows that the list really lies
  // there.
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list, combo);
  EXPECT_NE(list, parent);
  EXPECT_TRUE(IsWindowVisible(list));
  for (int row = 0; row < 3; ++row) {
    // Inset by two pixels at the top and bottom, so borders and the neighbouring rows do not count
    // as text. For row 1 it runs from one row height plus 2 to two row heights minus 2 below the
    // box.
    RECT r{box.left + 2, box.bottom + row * itemHeight + 2, box.left + 80, box.bottom + (row + 1) * itemHeight - 2};
    EXPECT_GT(DarkPixels(r), 10) << "row " << row;
  }
  // Five pixels below the third row the parent's green still shows, so the list is no taller than
  // its items need.
  EXPECT_TRUE(Near(Screen_GetPixel(box.left + 150, box.bottom + 3 * itemHeight + 5), RGB(0, 64, 0)));

  // Drops the codes from opening, leaving those of the choice.
  commands.clear();
  Screen_InjectTouch(100, box.bottom + 2 * itemHeight + itemHeight / 2);  // the third item
  Pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(IsWindowVisible(list));
  ASSERT_TRUE(Has(7, CBN_SELCHANGE));
  for (auto& c : commands) {
    if (HIWORD(c.first) == CBN_SELCHANGE) {
      EXPECT_EQ(c.second, reinterpret_cast<LPARAM>(combo));
    }
  }
  // The close is reported after the selection change, as the last code of the touch.
  EXPECT_EQ(Codes(7).back(), static_cast<WPARAM>(CBN_CLOSEUP));
  WCHAR text[16];
  // The closed box answers with the chosen item's text, here three UTF-16 units.
  EXPECT_EQ(GetWindowTextW(combo, text, 16), 3);
  EXPECT_EQ(std::u16string(text), u"名古屋");
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 2);
  EXPECT_EQ(std::u16string(text), u"東京");

  // Opened again, a touch beside the list closes it and chooses nothing.
  Screen_InjectTouch(100, box.top + boxHeight / 2);
  Pump();
  ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  commands.clear();
  // Right of the box and its list, which end at x 240.
  Screen_InjectTouch(400, 250);
  Pump();
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_FALSE(Has(7, CBN_SELCHANGE));
  EXPECT_TRUE(Has(7, CBN_SELENDCANCEL));

  // Index 5 does not exist among three items. The call fails and also clears the selection, so the
  // earlier choice of item 2 is gone afterwards.
  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  // A start of -1 searches from the first item; the answer is the index, 1 for the second item.
  EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"大阪")), 1);
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(text)), CB_ERR);
}

TEST_F(ControlsTest, EditTakesInjectedKanaAndReturnsIt) {
  HWND edit = CreateWindowExW(0x10000000, u"EDIT", nullptr, WS_CHILD | WS_VISIBLE, 20, 200, 300, 28, parent,
                              reinterpret_cast<HMENU>(9), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  Pump();
  // A touch inside the box has to give it the focus, because the injected text and keys go to the
  // focused window.
  Screen_InjectTouch(40, 210);
  Pump();
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_TRUE(Has(9, EN_SETFOCUS));
  commands.clear();
  Screen_InjectText(u"とうきょうタワー𠮷1");
  Screen_InjectKey(VK_BACK);  // takes the "1"
  Pump();
  WCHAR text[64];
  // Eight kana and a surrogate pair of two units; the length counts UTF-16 units, not characters.
  EXPECT_EQ(GetWindowTextW(edit, text, 64), 10);
  EXPECT_EQ(std::u16string(text), u"とうきょうタワー𠮷");
  EXPECT_TRUE(Has(9, EN_CHANGE));
  EXPECT_GT(DarkPixels(RECT{23, 203, 200, 225}), 30);  // the text is drawn

  Screen_InjectKey(VK_BACK);  // the surrogate pair goes as one character
  Screen_InjectKey(VK_HOME);
  Screen_InjectText(u"東");
  Pump();
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::u16string(text), u"東とうきょうタワー");

  // Selects from after the first character to the end, so the replacement leaves that character
  // and the new one.
  SendMessageW(edit, EM_SETSEL, 1, -1);
  SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"京"));
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::u16string(text), u"東京");
  // The text already holds two units. With a limit of 3 the first typed kanji fits and the second
  // is refused, which the parent hears as EN_MAXTEXT.
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  commands.clear();
  Screen_InjectText(u"都庁");
  Pump();
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::u16string(text), u"東京都");
  EXPECT_TRUE(Has(9, EN_MAXTEXT));
}

TEST_F(ControlsTest, EditFindsTheCharacterAtAPointOnItsRow) {
  struct Case {
    DWORD style;
    const char16_t* text;
    // The point asked about, in the edit's client coordinates.
    int x, y;
    // The expected index counts from the start of the whole text, with the line break as two
    // units: the second row starts at 2 + 2 = 4 and ends at 4 + 3 = 7.
    int character, line;
  };
  // Far left is the first character, past the end is the row's end; a multi-line box counts rows
  // from its own line breaks, and a row past the last one is the last.
  for (const Case& c : {Case{0, u"とうきょう", 0, 12, 0, 0}, Case{0, u"とうきょう", 190, 12, 5, 0},
                        Case{ES_MULTILINE, u"東京\r\n大阪府", 0, 4, 0, 0},
                        Case{ES_MULTILINE, u"東京\r\n大阪府", 190, 4, 2, 0},
                        Case{ES_MULTILINE, u"東京\r\n大阪府", 190, 25, 7, 1},
                        Case{ES_MULTILINE, u"東京\r\n大阪府", 0, 70, 4, 1}}) {
    HWND edit = CreateWindowExW(0, u"EDIT", c.text, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 200, 80, parent, nullptr,
                                nullptr, nullptr);
    // The answer packs the character index in the low word and the row in the high word.
    LRESULT hit = SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(c.x, c.y));
    EXPECT_EQ(LOWORD(hit), c.character) << c.style << " " << c.x << "," << c.y;
    EXPECT_EQ(HIWORD(hit), c.line) << c.style << " " << c.x << "," << c.y;
    DestroyWindow(edit);
  }
  // A point between two characters goes to the nearer one: the caret lands inside the text.
  HWND edit = CreateWindowExW(0, u"EDIT", u"あいうえお", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, parent, nullptr,
                              nullptr, nullptr);
  // Sweeps from left to right in steps of 6 pixels. The index may stay or grow but never fall, and
  // it must end between 1 and 5, the length of the text.
  int previous = -1;
  for (int x = 0; x < 120; x += 6) {
    int at = LOWORD(SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(x, 12)));
    EXPECT_GE(at, previous) << x;
    previous = at;
  }
  EXPECT_GT(previous, 0);
  EXPECT_LE(previous, 5);
}

TEST_F(ControlsTest, CompletingTheCompositionTypesItIntoTheFocusedBoxOnce) {
  HWND edit = CreateWindowExW(0, u"EDIT", nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, parent,
                              reinterpret_cast<HMENU>(9), nullptr, nullptr);
  SetFocus(edit);
  // One committed character and then a pending composition, so the check below can tell the two
  // apart.
  Screen_InjectText(u"東");
  Screen_SetComposition(u"きょう");
  Pump();
  WCHAR text[32];
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"東") << "a composition is not yet the box's text";

  HIMC context = ImmGetContext(nullptr);
  ASSERT_NE(context, nullptr) << "the screen's input method answers for a null window";
  // The text is read without pumping in between, so the composition has to be delivered inside
  // this call and not by a posted message.
  EXPECT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  EXPECT_EQ(Screen_Composition(), u"");
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"東きょう") << "in the box when the call returns";
  EXPECT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));  // nothing pending: nothing typed
  Pump();
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"東きょう");
  ImmReleaseContext(nullptr, context);
  // Without a context the request is refused.
  EXPECT_FALSE(ImmNotifyIME(nullptr, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
}

TEST_F(ControlsTest, UpDownFromTheCommonControlsLibraryStepsBetweenInvertedBounds) {
  HMODULE library = LoadLibraryW(u"commctrl.dll");
  ASSERT_NE(library, nullptr);
  // The function is looked up by ordinal 14, not by name; the next ordinal must answer null rather
  // than some other function.
  auto create = reinterpret_cast<UpDownCreateFn>(GetProcAddressW(library, MAKEINTRESOURCEW(14)));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(GetProcAddressW(library, MAKEINTRESOURCEW(15)), nullptr);
  // Upper 1, lower 10: the top arrow steps toward 1, the bottom one toward 10, held to both.
  HWND updown = create(WS_VISIBLE, 300, 40, 30, 60, parent, 5, nullptr, parent, 1, 10, 3);
  ASSERT_NE(updown, nullptr);
  EXPECT_EQ(GetParent(updown), parent);
  EXPECT_EQ(GetDlgCtrlID(updown), 5);
  Pump();
  // Queues all the touches before pumping once, so quick taps must be counted one by one and not
  // merged.
  auto tap = [](int x, int y, int times) {
    for (int i = 0; i < times; ++i) Screen_InjectTouch(x, y);
    Pump();
  };
  struct Step {
    int y, times;
    std::vector<WORD> positions;  // told with SB_THUMBPOSITION, in order
    WORD last;                    // told with SB_ENDSCROLL
  };
  // The control spans y 40 to 100, so 45 hits the top arrow and 95 the bottom one. The position
  // carries over from row to row, so their order matters: from 3 one tap gives 2, three taps stop
  // at 1, two give 2 and 3, and nine reach 10 after seven steps with two taps held there.
  const Step steps[] = {
      {45, 1, {2}, 2},         // top arrow: toward upper
      {45, 3, {1}, 1},         // held at 1: no more steps, only the releases
      {95, 2, {2, 3}, 3},      // bottom arrow: toward lower
      {95, 9, {4, 5, 6, 7, 8, 9, 10}, 10},
  };
  for (const Step& step : steps) {
    gScrolls.clear();
    tap(315, step.y, step.times);
    std::vector<WORD> positions;
    int ends = 0;
    for (const Scroll& s : gScrolls) {
      EXPECT_EQ(s.message, static_cast<UINT>(WM_VSCROLL));
      EXPECT_EQ(s.from, updown) << "lParam is the control";
      if (s.code == SB_THUMBPOSITION) positions.push_back(s.pos);
      if (s.code == SB_ENDSCROLL) {
        ++ends;
        // A release repeats the latest position told in this row, or the row's final one if no
        // step came before it.
        EXPECT_EQ(s.pos, positions.empty() ? step.last : positions.back());
      }
    }
    EXPECT_EQ(positions, step.positions) << "at y " << step.y;
    // One release per touch, including touches that could not move the position.
    EXPECT_EQ(ends, step.times);
    ASSERT_FALSE(gScrolls.empty());
    EXPECT_EQ(gScrolls.back().pos, step.last);
  }

  // Wrapping and horizontal: the left arrow at upper 1 goes round to 10, told as WM_HSCROLL.
  HWND across = create(WS_VISIBLE | UDS_HORZ | UDS_WRAP, 300, 150, 60, 30, parent, 6, nullptr, nullptr, 1, 10, 1);
  ASSERT_NE(across, nullptr);
  Pump();
  gScrolls.clear();
  // Near the left end of a control that spans x 300 to 360, so it hits the left arrow.
  tap(305, 165, 1);
  ASSERT_FALSE(gScrolls.empty());
  EXPECT_EQ(gScrolls.front().message, static_cast<UINT>(WM_HSCROLL));
  EXPECT_EQ(gScrolls.front().code, SB_THUMBPOSITION);
  EXPECT_EQ(gScrolls.front().pos, 10);
  // A position given out of the bounds starts at the nearer bound.
  HWND outside = create(WS_VISIBLE, 400, 40, 30, 60, parent, 7, nullptr, nullptr, 1, 10, 40);
  Pump();
  gScrolls.clear();
  // The bottom arrow steps toward 10. Created at 40, the control has been brought to 10 and cannot
  // step further, so the release reports 10.
  tap(415, 95, 1);
  ASSERT_FALSE(gScrolls.empty());
  EXPECT_EQ(gScrolls.back().code, SB_ENDSCROLL);
  EXPECT_EQ(gScrolls.back().pos, 10);
  // The controls are destroyed before the library is released, so none outlives the code it came
  // from.
  DestroyWindow(outside);
  DestroyWindow(across);
  DestroyWindow(updown);
  EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ControlsTest, AnEditThatCannotBeTypedIntoAsksForStaticColours) {
  struct Case {
    DWORD style;
    bool enabled;
    UINT asked;
  };
  for (const Case& c : {Case{0, true, WM_CTLCOLOREDIT}, Case{ES_READONLY, true, WM_CTLCOLORSTATIC},
                        Case{0, false, WM_CTLCOLORSTATIC}}) {
    HWND edit = CreateWindowExW(0, u"EDIT", u"text", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 100, 24, parent, nullptr,
                                nullptr, nullptr);
    EnableWindow(edit, c.enabled);
    Pump();
    // The first paint has asked for colours too; clearing here leaves just the questions of the
    // repaint forced below.
    gColourAsks.clear();
    InvalidateRect(edit, nullptr, TRUE);
    // Paints at once, without a pump, so the colour questions are in the list when the call
    // returns.
    UpdateWindow(edit);
    ASSERT_FALSE(gColourAsks.empty());
    for (UINT m : gColourAsks) EXPECT_EQ(m, c.asked) << c.style << " " << c.enabled;
    DestroyWindow(edit);
  }
}

TEST_F(ControlsTest, RadioButtonsAndCheckBoxesAskForStaticColoursPushButtonsForAButtons) {
  // All three styles belong to the same BUTTON class, so the message has to follow from the style
  // and not from the class.
  for (const auto& [style, asked] : {std::pair<DWORD, UINT>{BS_AUTORADIOBUTTON, WM_CTLCOLORSTATIC},
                                     {BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC}, {BS_PUSHBUTTON, WM_CTLCOLORBTN}}) {
    HWND button = CreateWindowExW(0, u"BUTTON", u"x", WS_CHILD | WS_VISIBLE | style, 10, 10, 100, 24, parent, nullptr,
                                  nullptr, nullptr);
    Pump();
    gColourAsks.clear();
    InvalidateRect(button, nullptr, TRUE);
    UpdateWindow(button);
    ASSERT_FALSE(gColourAsks.empty());
    for (UINT m : gColourAsks) EXPECT_EQ(m, asked) << style;
    DestroyWindow(button);
  }
}

TEST_F(ControlsTest, ButtonReleasedOffItSendsNothingAndCheckBoxesToggle) {
  HWND button = CreateWindowExW(0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, parent,
                                reinterpret_cast<HMENU>(11), nullptr, nullptr);
  HWND check = CreateWindowExW(0, u"BUTTON", u"Toll", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 60, 80, 30,
                               parent, reinterpret_cast<HMENU>(12), nullptr, nullptr);
  Pump();
  // Down without up: the button must take the capture, so that it still hears of a release outside
  // it.
  Screen_TouchDown(30, 20);
  Pump();
  EXPECT_EQ(GetCapture(), button);
  EXPECT_TRUE(Near(Screen_GetPixel(15, 15), RGB(120, 120, 120)));  // drawn pressed
  // The touch slides off and ends outside the button, which must give up the capture, go back to
  // its released colour and report no click.
  Screen_TouchMove(200, 200);
  Screen_TouchUp(200, 200);
  Pump();
  EXPECT_FALSE(Has(11, BN_CLICKED));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(Near(Screen_GetPixel(15, 15), RGB(200, 200, 200)));

  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // One touch both toggles the box and reports a click; the test sets no check state itself.
  Screen_InjectTouch(30, 75);
  Pump();
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(Has(12, BN_CLICKED));

  // A disabled button ignores the touch. The command list was never cleared in this test, so the
  // check below covers the earlier drag as well.
  EnableWindow(button, FALSE);
  Screen_InjectTouch(30, 20);
  Pump();
  EXPECT_FALSE(Has(11, BN_CLICKED));
}

TEST_F(ControlsTest, MessageBoxIsModalAndAnswersWithTheButtonTouched) {
  // The box is centred: 360 x 160 on 480 x 272, its one button centred 38 pixels above its bottom.
  Screen_InjectTouch(240, 56 + 160 - 38 + 15);
  // The touch is queued beforehand because the call does not return until the box is answered. The
  // box's top is at (272 - 160) / 2 = 56, so the touch lands at y = 56 + 160 - 38 + 15 = 193.
  EXPECT_EQ(MessageBoxW(parent, u"地図データが見つかりません", u"Error", MB_ICONINFORMATION), IDOK);
  // The parent must accept input again once the box has gone.
  EXPECT_TRUE(IsWindowEnabled(parent));
  // A preset answer closes the next box without a touch; it is put back to 0 at the end so that it
  // does not reach later tests.
  Host_SetMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"?", u"Q", MB_YESNO), IDNO);
  Host_SetMessageBoxAnswer(0);
}

}  // namespace

// Windows, message maps and the shared window procedure, driven through real windows of the host's
// window manager on the headless screen.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "wfc/messages.h"
#include "wfc/tests/wfc_test_support.h"
#include "wfc/wnd.h"
#include "wincompat/gdi_record.h"
#include "wincompat/winbase.h"

namespace {

constexpr UINT kBoth = WM_USER + 1;      // in the base map and the derived map
constexpr UINT kBaseOnly = WM_USER + 2;  // in the base map only
constexpr UINT kDeclined = WM_USER + 3;  // derived handler declines; the base map also has it
constexpr UINT kUnmapped = WM_USER + 4;  // in no map

// Messages the window procedure of the test class "WfcPrevious" received (a stand-in for a system
// control that the framework subclasses).
std::vector<UINT> gPrevious;
// The answer 500 sets this procedure apart: DefWindowProcW gives 0 for such private messages, so a
// case that expects 500 shows that the message got here.
LRESULT CALLBACK PreviousProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  gPrevious.push_back(message);
  if (message == kDeclined || message == kUnmapped) return 500;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class BaseWin : public CWnd {
 public:
  // Each base handler counts its call through the comma operator and then answers a number of its
  // own, so the answer tells which handler ran.
  LRESULT OnBoth(WPARAM, LPARAM) { return ++baseCalls, 11; }
  LRESULT OnBaseOnly(WPARAM, LPARAM) { return ++baseCalls, 22; }
  LRESULT OnDeclined(WPARAM, LPARAM) { return ++baseCalls, 33; }
  // Being static, this hides the base class's function instead of overriding it, so a class can
  // name its parent's map as the next link. The virtual GetMessageMap picks where the chain
  // starts.
  static const WFC_MSGMAP* ClassMessageMap() {
    static const WFC_MSGMAP_ENTRY entries[] = {WFC_ON_MESSAGE(kBoth, BaseWin, OnBoth),
                                               WFC_ON_MESSAGE(kBaseOnly, BaseWin, OnBaseOnly),
                                               WFC_ON_MESSAGE(kDeclined, BaseWin, OnDeclined), WFC_END_OF_MAP};
    static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
    return &map;
  }
  const WFC_MSGMAP* GetMessageMap() const override { return ClassMessageMap(); }
  int baseCalls = 0;
};

class DerivedWin : public BaseWin {
 public:
  // ~CWnd only detaches the object, so the window is destroyed here. When an OwnDefaultWin dies,
  // its defaults vector is already gone, but virtual calls now resolve to this class and its
  // bases, so messages sent during destruction don't touch it.
  ~DerivedWin() override { Destroy(); }
  LRESULT OnBoth(WPARAM, LPARAM) { return 111; }
  LRESULT OnDeclined(WPARAM, LPARAM) { return -1; }
  LRESULT OnCreate(WPARAM, LPARAM) { return ++createCalls, 0; }
  static const WFC_MSGMAP* ClassMessageMap() {
    static const WFC_MSGMAP_ENTRY entries[] = {WFC_ON_MESSAGE(kBoth, DerivedWin, OnBoth),
                                               WFC_ON_MESSAGE(kDeclined, DerivedWin, OnDeclined),
                                               WFC_ON_MESSAGE(WM_CREATE, DerivedWin, OnCreate), WFC_END_OF_MAP};
    static const WFC_MSGMAP map{BaseWin::ClassMessageMap(), entries};
    return &map;
  }
  const WFC_MSGMAP* GetMessageMap() const override { return ClassMessageMap(); }
  int createCalls = 0;
};

// A derived window whose default processing is its own, to show when the virtual one is used.
class OwnDefaultWin : public DerivedWin {
 public:
  // WindowProc calls this only after a handler has declined; a message without an entry bypasses
  // it. 77 is an answer no handler here and not PreviousProc gives.
  LRESULT DefWindowProc(UINT message, WPARAM, LPARAM) override {
    defaults.push_back(message);
    return 77;
  }
  std::vector<UINT> defaults;
};

class WndTest : public wfctest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    wintest::EnsureClass(u"WfcPrevious", PreviousProc);
    gPrevious.clear();
  }
  void TearDown() override {
    // The flag for the first named class belongs to the process, so it is cleared to keep one
    // test's Create from changing the next test's.
    WFC_ResetClassRegistrationForTest();
    ScreenTest::TearDown();
  }
};

TEST_F(WndTest, MapChainDispatchesDerivedFirstAndADeclineEndsTheSearch) {
  OwnDefaultWin own;
  ASSERT_EQ(own.Create(0, nullptr, u"own", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr), 1);
  DerivedWin sub;
  // The flag is clear at this point, so Create also tries to register WfcPrevious. The class from
  // SetUp has to go on serving, because the subclassing must find PreviousProc as the procedure it
  // replaces.
  ASSERT_EQ(sub.Create(WFC_EXSTYLE_SUBCLASS, u"WfcPrevious", u"sub", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                       nullptr, nullptr),
            1);
  EXPECT_EQ(CWnd::FromHandle(own.GetSafeHwnd()), &own);

  struct Case {
    const char* what;
    UINT message;
    LRESULT own;  // answer of the window with its own default processing
    LRESULT sub;  // answer of the subclassed window
    bool ownDefault;  // whether the virtual default processing ran
    bool subPrevious;  // whether the previous window procedure got the message
  };
  // For kDeclined, DerivedWin answers -1 and WindowProc calls the virtual DefWindowProc: own gives
  // 77, while sub uses CWnd's version, which forwards to PreviousProc and gives 500. For kUnmapped
  // the virtual function is skipped: own has no previous procedure and gets 0 from DefWindowProcW,
  // and sub again gets 500.
  const Case cases[] = {
      {"derived entry wins over the base entry", kBoth, 111, 111, false, false},
      {"an entry only in the base map", kBaseOnly, 22, 22, false, false},
      {"-1 goes to default processing, not to the base entry", kDeclined, 77, 500, true, true},
      {"no entry: DefWindowProcW or the previous procedure", kUnmapped, 0, 500, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both logs may hold messages from creation, activation or the case before, and the checks
    // below only ask whether they are empty.
    own.defaults.clear();
    gPrevious.clear();
    own.baseCalls = sub.baseCalls = 0;
    EXPECT_EQ(SendMessageW(own.GetSafeHwnd(), c.message, 0, 0), c.own);
    EXPECT_EQ(SendMessageW(sub.GetSafeHwnd(), c.message, 0, 0), c.sub);
    EXPECT_EQ(!own.defaults.empty(), c.ownDefault);
    EXPECT_EQ(!gPrevious.empty(), c.subPrevious);
    EXPECT_EQ(own.baseCalls, c.message == kBaseOnly ? 1 : 0);
  }

  // The base map consumes the program's "unexpected release" message and never erases backgrounds.
  gPrevious.clear();
  // Neither DerivedWin nor BaseWin has these entries, so the search goes on to CWnd's map.
  // OnNothing answers 0 and not -1, which ends it before the previous procedure.
  EXPECT_EQ(SendMessageW(sub.GetSafeHwnd(), WFC_Messages().unexpectedLButtonUp, 0, 0), 0);
  EXPECT_EQ(SendMessageW(sub.GetSafeHwnd(), WM_ERASEBKGND, 0, 0), 0);
  EXPECT_TRUE(gPrevious.empty());

  // WM_CREATE came before the object was attached: the previous procedure saw it, no map did.
  EXPECT_EQ(own.createCalls, 0);
  EXPECT_EQ(sub.createCalls, 0);
  own.Destroy();
  EXPECT_EQ(own.GetSafeHwnd(), nullptr);
}

TEST_F(WndTest, CreateRegistersOnlyTheFirstNamedClassAndNamesOwnClassesAfterTheInstance) {
  WFC_ResetClassRegistrationForTest();
  CWnd first, second;
  ASSERT_EQ(first.Create(0, u"WfcFirstNamed", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_NE(first.GetClassAtom(), 0);
  // The flag is set by now, so Create goes straight to CreateWindowExW, which finds no such class.
  EXPECT_EQ(second.Create(0, u"WfcSecondNamed", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), 0)
      << "a later named class is not registered by Create";
  EXPECT_EQ(second.GetSafeHwnd(), nullptr);
  first.Destroy();

  // A 64-bit instance handle needs all sixteen digits.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x7F12345678ABCDEFull));
  CWnd a, b;
  ASSERT_EQ(a.Create(0, nullptr, u"", 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr), 1);
  // The second registration of the same name fails and b keeps a class atom of 0, but the window
  // is created by class name and so still succeeds.
  ASSERT_EQ(b.Create(0, nullptr, u"", 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr), 1)
      << "a name registered before serves again";
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"7F12345678ABCDEF", &wc));
  EXPECT_EQ(wc.lpfnWndProc, &WindowProc);
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
  // A plain CWnd does not destroy its window when it goes out of scope, so the test has to.
  a.Destroy();
  b.Destroy();
}

TEST_F(WndTest, EnablingPurgesQueuedTouchesOfTheWindowAndItsChildren) {
  // With 1 the handler removes all three mouse messages; with 0 it returns at once and the three
  // stay queued.
  for (WPARAM enable : {WPARAM{1}, WPARAM{0}}) {
    SCOPED_TRACE(enable);
    CWnd parent;
    ASSERT_EQ(parent.Create(0, nullptr, u"", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr), 1);
    // The child has no CWnd object: the purge finds children through the window tree, not through
    // framework objects.
    HWND child = CreateWindowExW(0, u"WfcPrevious", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent.GetSafeHwnd(),
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageW(child, WM_LBUTTONUP, 0, 0);
    PostMessageW(parent.GetSafeHwnd(), WM_LBUTTONDBLCLK, 0, 0);
    PostMessageW(child, WM_USER, 0, 0);
    EXPECT_EQ(SendMessageW(parent.GetSafeHwnd(), WM_ENABLE, enable, 0), 0);
    // Taking the messages out by range both counts them and leaves none of them behind for the
    // next round.
    MSG m;
    int mouse = 0, other = 0;
    while (PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_REMOVE)) ++other;
    while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) ++mouse;
    EXPECT_EQ(mouse, enable ? 0 : 3);
    EXPECT_EQ(other, 1) << "only mouse messages are purged";
    parent.Destroy();
  }
}

TEST_F(WndTest, DrawTextCentresWrappedTextVerticallyFromTheTopAtMost) {
  HDC screen = GetDC(nullptr);
  CDC* dc = CDC::FromHandle(screen);
  const WCHAR* text = u"ab cd ef gh ij kl mn op qr st uv wx yz";
  // Measuring from a top of 0 makes the resulting bottom the height of one line in the current
  // font.
  RECT one{0, 0, 400, 0};
  DrawTextW(screen, u"ab", -1, &one, DT_WORDBREAK | DT_CALCRECT);
  const LONG lineHeight = one.bottom;
  ASSERT_GT(lineHeight, 0);
  struct Case {
    const char* what;
    const WCHAR* text;
    RECT rect;
    UINT format;
    LONG top;  // of the rectangle drawn into
  };
  // With a line height of 16, the first box (20 to 120) leaves 84 free, so the text starts at 20 +
  // 42 = 62. In the second, the wrapped lines pass the bottom at 30, the offset would be negative
  // and is held at 0.
  const Case cases[] = {
      {"one line in a tall box is centred", u"ab", {10, 20, 200, 120}, DT_WORDBREAK | DT_VCENTER,
       20 + (100 - lineHeight) / 2},
      {"taller text starts at the top", text, {10, 20, 40, 30}, DT_WORDBREAK | DT_VCENTER, 20},
      {"without word break the format is drawn as given", u"ab", {10, 20, 200, 120}, DT_VCENTER | DT_SINGLELINE, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gdi_StartRecording(screen);
    RECT r = c.rect;
    // DrawText moves the top of the rectangle it is given, hence the copy. The count of 2 is
    // shorter than the long text, so using it would show in the recorded string.
    dc->DrawText(c.text, 2, &r, c.format);
    std::vector<GdiRecord> drawn = Gdi_Recorded();
    Gdi_StopRecording();
    ASSERT_FALSE(drawn.empty());
    // Centring takes a measuring call and then the drawing call, so the last record is the one
    // that puts text on the screen.
    const GdiRecord& last = drawn.back();
    EXPECT_EQ(last.op, GdiOp::DrawText);
    EXPECT_EQ(last.text, std::u16string(c.text)) << "the count is not used: the whole text is drawn";
    EXPECT_EQ(last.dst.top, c.top);
    EXPECT_EQ(last.dst.bottom, c.rect.bottom);
    const bool centring = (c.format & DT_WORDBREAK) && (c.format & DT_VCENTER);
    EXPECT_EQ(last.flags, centring ? c.format & ~DT_VCENTER : c.format);
  }
  // This DC came from the global GetDC and not from a window object, so the wrapper is freed by
  // hand and the DC released separately, in place of CWnd::ReleaseDC.
  dc->m_hDC = nullptr;
  delete dc;
  ReleaseDC(nullptr, screen);
}

TEST_F(WndTest, CheckedRadioButtonIsTheFirstCheckedIdOfTheRange) {
  CWnd parent;
  ASSERT_EQ(parent.Create(0, nullptr, u"", WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr), 1);
  // Button i has the id 3 + i. Plain check boxes don't clear one another, so two can be checked at
  // once.
  HWND buttons[4];
  for (int i = 0; i < 4; ++i)
    buttons[i] = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 0, 30 * i, 60, 25,
                                 parent.GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<intptr_t>(3 + i)), nullptr,
                                 nullptr);
  EXPECT_EQ(parent.GetCheckedRadioButton(3, 6), 0);
  SendMessageW(buttons[3], BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(buttons[1], BM_SETCHECK, BST_CHECKED, 0);
  // Ids 6 and 4 are checked, in that order; the answer follows the ids and not the order of
  // checking. Starting at 5 leaves out 4 and finds 6.
  EXPECT_EQ(parent.GetCheckedRadioButton(3, 6), 4);
  EXPECT_EQ(parent.GetCheckedRadioButton(5, 6), 6);
  EXPECT_EQ(parent.GetCheckedRadioButton(5, 3), 0) << "an inverted range";
  parent.Destroy();
}

TEST_F(WndTest, RegisteredMessagesAreTheNumbersOfTheirNames) {
  const WFC_RegisteredMessages& m = WFC_Messages();
  const std::pair<UINT, const WCHAR*> names[] = {
      {m.unexpectedLButtonUp, u"WM_ORVIK_UNEXPECTEDLBUTTONUP"}, {m.gpsChangeSt, u"WM_OR_GPSCHANGEST"},
      {m.gpsData, u"WM_OR_GPSDATA"},         {m.changeScreen, u"WM_OR_CHANGESCREEN"},
      {m.startWarning, u"WM_OR_STARTWARNING"}, {m.mapDataWork, u"WM_OR_MAPDATAWORK"},
      {m.fromMap, u"WM_FROM_MAP"},           {m.toMap, u"WM_TO_MAP"}};
  for (const auto& [number, name] : names) {
    // Registered window messages are numbered from 0xC000 up, clear of the WM_USER range, and a
    // name registered again yields the same number.
    EXPECT_GE(number, 0xC000u);
    EXPECT_EQ(number, RegisterWindowMessageW(name));
  }
  EXPECT_NE(m.changeScreen, m.startWarning);
}

TEST_F(WndTest, ShowLastErrorShowsTheSystemTextOfTheLastError) {
  // A second thread reads the box and touches its button, as a user would.
  std::u16string shown;
  // ShowLastError blocks until its box is answered, so the touch has to come from another thread.
  // It looks for the box up to 500 times, 10 ms apart, and leaves shown empty if none appears.
  std::thread user([&] {
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i) {
      box = FindWindowW(u"OrvikMessageBox", nullptr);
      if (!box) Sleep(10);
    }
    if (!box) return;
    WCHAR title[256] = {};
    GetWindowTextW(box, title, 256);
    shown = title;
    RECT r{};
    GetWindowRect(GetWindow(box, GW_CHILD), &r);
    Screen_InjectTouch((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  });
  // Set after the thread is started, so that starting it can't replace the code. The last error is
  // kept per thread, so the calls the other thread makes don't disturb it either.
  SetLastError(ERROR_FILE_NOT_FOUND);
  // Without this the headless box would answer itself and there would be no window to find.
  WFC_SetScriptAnswersBoxes(true);
  ShowLastError();
  WFC_SetScriptAnswersBoxes(false);
  // Joining first makes it sound to read shown without a lock.
  user.join();
  LPWSTR expected = nullptr;
  ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND,
                           0, reinterpret_cast<LPWSTR>(&expected), 0, nullptr),
            0u);
  EXPECT_EQ(shown, std::u16string(u"Error") + u'\x1F' + expected);
  LocalFree(expected);
}

TEST_F(WndTest, AHeadlessBoxNobodyAnswersWritesItsTextAndAnswersItsFirstButton) {
  // MB_ICONINFORMATION alone carries no button bits, which makes it a plain OK box.
  const struct {
    UINT type;
    int answer;
  } cases[] = {{MB_ICONINFORMATION, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNO, IDYES}, {MB_RETRYCANCEL, IDRETRY}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(WFC_MessageBox(u"地図データが壊れています", u"Error", c.type), c.answer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvik: message box: Error: 地図データが壊れています\n");
  }
  EXPECT_FALSE(FindWindowW(u"OrvikMessageBox", nullptr)) << "no box is left waiting";
}

}  // namespace

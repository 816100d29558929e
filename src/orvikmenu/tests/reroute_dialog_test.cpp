// The reroute dialog and the decision menu on the headless screen, with a recording window in the
// map's place: what each mode answers and when, a button racing the time-out, the dialog's end while
// its thread waits, and the decision menu's three uses of the point.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "app/route_setting.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "orvikmap/tests/support/sample_device.h"
#include "platform/settings.h"
#include "orvikmenu/decision_menu.h"
#include "orvikmenu/reroute_dialog.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Does nothing of its own, so requests to the map show up only in what the tests take from the
// queue.
LRESULT CALLBACK QuietProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Gives the dialogs a context whose state and running words are members of the fixture, so a test
// can read them after the dialog is gone. Map mode 3 is the default because answers are posted
// only in that mode.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    APP_SetErrorBoxForTest([] {});
    ASSERT_TRUE(maptest::RegisterControlClasses());
    // Question frame 0 and notice frame 1; text areas 2 and 3; the buttons 4-9 with their ids.
    device_.Write("My Flash Disk/RerouteDialog.rsu",
                  "1,0,0,0,0,0,40,36,400,200\r\n1,0,0,0,0,0,90,96,300,80\r\n"
                  "1,0,0,0,0,0,10,10,380,120\r\n1,0,0,0,0,0,10,10,280,60\r\n"
                  "2,2041,0,0,0,0,210,140,120,44\r\n2,2042,0,0,0,0,210,140,120,44\r\n"
                  "2,2043,0,0,0,0,70,140,120,44\r\n2,2041,0,0,0,0,270,140,120,44\r\n"
                  "2,2042,0,0,0,0,140,140,120,44\r\n2,2043,0,0,0,0,10,140,120,44\r\n");
    // Items 0 to 2 are the buttons with ids 3901 to 3903. Item 3 is the frame, whose left edge 300
    // and width 180 the decision menu test checks.
    device_.Write("My Flash Disk/DecisionMenu.rsu",
                  "2,3901,0,0,0,0,310,50,160,40\r\n2,3902,0,0,0,0,310,100,160,40\r\n2,3903,0,0,0,0,310,150,160,40\r\n"
                  "1,0,0,0,0,0,300,40,180,160\r\n");
    wintest::EnsureClass(u"MapStandIn", QuietProc);
    map_ = CreateWindowExW(0, u"MapStandIn", u"map", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr);
    context_.m_hMainWnd = map_;
    context_.m_pRerouteDialogState = &state_;
    context_.m_pRerouteTimerRunning = &running_;
    context_.m_nMapMode = 3;
  }
  void TearDown() override {
    // Pumping after the window has gone clears what is left in the queue before the next test.
    DestroyWindow(map_);
    wintest::Pump();
    APP_SetErrorBoxForTest(nullptr);
    Host_SetProgramPath(previousProgram_);
  }
  // Init reads these settings once, so a call counts only for dialogs opened after it. The
  // question time goes to the key ending in Delete, the notice time to the one ending in ReRoute.
  void Times(int question, int notice, int slice) {
    device_.Write("My Flash Disk/Orvik.ini", "[Map]\r\nReRouteDialogDispTimeDelete=" + std::to_string(question) +
                                                 "\r\nReRouteDialogDispTimeReRoute=" + std::to_string(notice) +
                                                 "\r\nReRouteDialogDispTimeBase=" + std::to_string(slice) + "\r\n");
  }
  // Opened as the map asks for it: the state at 1 first.
  std::unique_ptr<CRerouteDialog> Open(int mode) {
    // With any other value the thread would take the question as answered and a button's exchange
    // would fail, so nobody would answer.
    state_ = 1;
    auto d = std::make_unique<CRerouteDialog>(mode >= 4);
    EXPECT_EQ(d->Create(0, nullptr, nullptr, WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(d->Init(&context_, mode), 1);
    return d;
  }
  // Runs the dialog's messages; collects what reached the map, for up to ms or until one request
  // to close came.
  std::vector<Posted> ToMap(int ms, bool untilClosed = true) {
    // Requests to the map are recorded and not dispatched; everything else is dispatched, which is
    // how the display thread's time-out message reaches OnTimedOut. The body runs at least once,
    // even with a time of 0.
    std::vector<Posted> got;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.hwnd == map_ && ForMap(m.message)) got.push_back(Posted{m.message, m.wParam, m.lParam});
        else DispatchMessageW(&m);
      }
      if (untilClosed)
        for (const Posted& p : got)
          if (p.message == WFC_Messages().changeScreen) {
            // PostAnswer posts the close request before the answer, so the queue is searched once
            // more before returning.
            Collect(&got);
            return got;
          }
      // Gives the display thread time to run between two looks at the queue.
      Sleep(1);
    } while (Clock::now() < until);
    return got;
  }
  // What else is queued for the map right now.
  void Collect(std::vector<Posted>* got) {
    MSG m;
    for (UINT message : {WFC_Messages().changeScreen, WFC_Messages().mapDataWork})
      while (PeekMessageW(&m, map_, message, message, PM_REMOVE)) got->push_back(Posted{m.message, m.wParam, m.lParam});
  }
  // The requests to the map (a paint of the stand-in is handled as usual).
  static bool ForMap(UINT message) {
    return message == WFC_Messages().changeScreen || message == WFC_Messages().mapDataWork;
  }
  // Returns -1 when no answer came, which is what a notice should give, and fails the test if
  // there is more than one.
  static int Answer(const std::vector<Posted>& got) {
    int answer = -1, n = 0;
    for (const Posted& p : got)
      if (p.message == WFC_Messages().mapDataWork) {
        EXPECT_EQ(p.wParam, 0u);
        answer = static_cast<int>(p.lParam);
        ++n;
      }
    EXPECT_LE(n, 1);
    return answer;
  }
  // Counts the close requests and checks that each names this dialog as its requester.
  static int Closes(const std::vector<Posted>& got, const CRerouteDialog* d) {
    int n = 0;
    for (const Posted& p : got)
      if (p.message == WFC_Messages().changeScreen) {
        EXPECT_EQ(p.lParam, reinterpret_cast<LPARAM>(d));
        ++n;
      }
    return n;
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  HWND map_ = nullptr;
  CAppContext context_;
  std::atomic<int32_t> state_{0}, running_{0};
};

TEST_F(DialogTest, EachModeStaysItsDisplayTimeThenAnswersForTheUser) {
  // 5,000 ms in slices: (5000 mod 100) + slice, then 49 slices; a slice of 4 ms keeps it 200 ms.
  Times(5000, 5000, 4);
  // The last case repeats mode 0 with map mode 0: the dialog still asks to be closed, but the
  // answer 2 is held back.
  const struct {
    int mode;
    int mapMode;
    int answer;
  } cases[] = {{0, 3, 2}, {1, 3, 1}, {3, 3, 1}, {4, 3, -1}, {5, 3, -1}, {0, 0, -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    context_.m_nMapMode = k.mapMode;
    const auto start = Clock::now();
    auto d = Open(k.mode);
    // Init sets the word before it starts the thread, and the thread needs about 200 ms, so it
    // still reads 1 here.
    EXPECT_EQ(running_.load(), 1);
    const std::vector<Posted> got = ToMap(5000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The waits add up to 4 + 49 * 4 = 200 ms; the lower limit leaves one slice for timer
    // rounding, the upper one room for a slow machine.
    EXPECT_GE(ms, 196);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(Closes(got, d.get()), 1);
    EXPECT_EQ(Answer(got), k.answer);
    EXPECT_EQ(state_.load(), 3);
    EXPECT_EQ(context_.m_hScreenWnd, d->GetSafeHwnd());
    EXPECT_EQ(context_.m_nNextScreenId, 1);
    // Until now the state word keeps the 3 of the time-out; OnDestroy sets it back to 0.
    d->Destroy();
    EXPECT_EQ(state_.load(), 0);
    EXPECT_EQ(running_.load(), 0);
  }
  // The defaults (nothing in the settings): the loop count is below 1, the question closes at once.
  device_.Write("My Flash Disk/Orvik.ini", "");
  context_.m_nMapMode = 3;
  auto d = Open(0);
  EXPECT_EQ(d->GetDisplayTime(), 0);
  const auto start = Clock::now();
  const std::vector<Posted> got = ToMap(2000);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
  EXPECT_EQ(Answer(got), 2);
}

TEST_F(DialogTest, AButtonAnswersAtOnceAndEndsTheWaitingThread) {
  // A single slice is 100,000 ms, so a thread that ends within the one-second limit below must
  // have been woken by the event.
  Times(600000, 600000, 100000);  // the time-out would take ten minutes
  // Mode 1 is the one that shows all three buttons, so each id is tried there; the other two rows
  // take one button from modes 0 and 3.
  const struct {
    int mode;
    int id;
    int answer;
  } cases[] = {{1, REROUTE_ID_DELETE_VIA, 0}, {1, REROUTE_ID_CANCEL, 1}, {1, REROUTE_ID_REROUTE, 2},
               {0, REROUTE_ID_REROUTE, 2}, {3, REROUTE_ID_CANCEL, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    auto d = Open(k.mode);
    EXPECT_EQ(SendMessageW(d->GetSafeHwnd(), WM_COMMAND, 7, 0), 0);  // not a button of the dialog: default
    EXPECT_EQ(d->OnCommand(7, 0), -1);
    const auto start = Clock::now();
    EXPECT_EQ(d->OnCommand(static_cast<WPARAM>(k.id), 0), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
    // Can be read at once, because OnCommand waits for the thread before it posts the answer.
    EXPECT_EQ(running_.load(), 0);  // the thread has ended
    EXPECT_EQ(state_.load(), 2);
    // No messages need to be run: OnCommand has already posted both requests when it returns.
    std::vector<Posted> got;
    Collect(&got);
    EXPECT_EQ(Closes(got, d.get()), 1);
    EXPECT_EQ(Answer(got), k.answer);
    // A second press finds the question answered.
    EXPECT_EQ(d->OnCommand(static_cast<WPARAM>(k.id), 0), 0);
    got.clear();
    Collect(&got);
    EXPECT_TRUE(got.empty());
  }
}

TEST_F(DialogTest, AButtonAgainstTheTimeOutGivesExactlyOneAnswer) {
  Times(100, 100, 1);  // the time-out after 1 ms
  int byButton = 0, byTimeOut = 0;
  for (int run = 0; run < 1000; ++run) {
    auto d = Open(0);
    // Pressed around the time-out; cancel (1) tells the button's answer from the time-out's (2).
    const auto pressAt = Clock::now() + std::chrono::microseconds((run % 40) * 50);
    // Spins instead of sleeping, since a sleep is too coarse for steps of 50 microseconds.
    while (Clock::now() < pressAt) {
    }
    // Mode 0 shows no cancel button, but OnCommand checks only the id, not whether the mode offers
    // it.
    d->OnCommand(REROUTE_ID_CANCEL, 0);
    // If the thread won, its message is still in the queue, and the answer comes only once this
    // loop dispatches it.
    std::vector<Posted> got = ToMap(2000);
    ASSERT_EQ(Closes(got, d.get()), 1) << run;
    const int answer = Answer(got);
    ASSERT_TRUE(answer == 1 || answer == 2) << run;
    // The state word must name the same winner as the answer: 2 goes with the button's 1, 3 with
    // the time-out's 2.
    ASSERT_EQ(state_.load(), answer == 1 ? 2 : 3) << run;
    (answer == 1 ? byButton : byTimeOut)++;
    // Destroying the dialog joins the thread, so an extra answer from the losing side would be in
    // the queue by now.
    d->Destroy();
    got.clear();
    Collect(&got);
    ASSERT_TRUE(got.empty()) << run;
  }
  // Both sides won sometimes (otherwise the race was not run).
  EXPECT_GT(byButton, 0);
  EXPECT_GT(byTimeOut, 0);
}

TEST_F(DialogTest, DestroyingTheDialogWhileItsThreadWaitsEndsTheThreadAtOnce) {
  Times(600000, 600000, 100000);
  // One question and one notice, as the two read their display time from different keys.
  for (int mode : {0, 5}) {
    auto d = Open(mode);
    const auto start = Clock::now();
    // Sends WM_DESTROY before it returns, so OnDestroy has ended the thread when the time is
    // measured.
    DestroyWindow(d->GetSafeHwnd());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
    EXPECT_EQ(running_.load(), 0);
    EXPECT_EQ(state_.load(), 0);
    // A thread woken by the event leaves without posting, so the map must get neither a close
    // request nor an answer.
    std::vector<Posted> got;
    Collect(&got);
    EXPECT_TRUE(got.empty());
  }
  // And by the object's end alone.
  auto d = Open(1);
  // No window call comes first here: the destructor itself has to end the thread.
  d.reset();
  EXPECT_EQ(running_.load(), 0);
}

TEST_F(DialogTest, TheDecisionMenuOffersThePointAsDestinationRegisteredPointOrCurrentPosition) {
  // The id 3901 appears twice because its next screen depends on the setting file: 7 without it, 8
  // with it. Only 3902 closes the menu.
  const struct {
    int id;
    bool settingFile;
    int next;
    bool menuStays;
  } cases[] = {{3901, false, 7, true}, {3901, true, 8, true}, {3903, false, 12, true}, {3902, false, 13, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.next);
    if (k.settingFile) {
      device_.Write("My Flash Disk/RouteSetting.dat", "");
      ASSERT_EQ(RouteSetting_WriteNew(100, 200, 2, 300, 400, 0, u"goal"), 1);
    } else {
      // The second case leaves its file on the device, so the later cases have to delete it.
      std::remove((device_.root() + "/My Flash Disk/RouteSetting.dat").c_str());
    }
    CDecisionMenu menu;
    ASSERT_EQ(menu.Create(0, nullptr, nullptr, WS_VISIBLE, 0, 0, 480, 272, map_, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(menu.Init(&context_), 1);
    RECT r{};
    GetWindowRect(menu.GetSafeHwnd(), &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.right - r.left, 180);
    ASSERT_NE(menu.GetButton(0), nullptr);
    // Starting values that the command must change or leave alone: the popup flag has to fall to
    // 0, and the menu return screen may become 2 only for screens 7 and 8.
    context_.m_bPopupShown = 1;
    context_.m_nCurrentScreenId = 39;
    context_.m_nMenuReturnScreenId = 0;
    // A case in which the menu stays leaves the map disabled, so it is enabled again for the next
    // one.
    EnableWindow(map_, TRUE);
    EXPECT_EQ(menu.OnCommand(static_cast<WPARAM>(k.id), 0), 0);
    // The unknown id comes before the queue is read, so the count of one message also proves that
    // it posted nothing.
    EXPECT_EQ(menu.OnCommand(3999, 0), -1);
    std::vector<Posted> got;
    Collect(&got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WFC_Messages().changeScreen);
    EXPECT_EQ(got[0].lParam, k.menuStays ? 0 : reinterpret_cast<LPARAM>(&menu));
    EXPECT_EQ(context_.m_nNextScreenId, k.next);
    EXPECT_EQ(context_.m_bPopupShown, 0);
    EXPECT_EQ(context_.m_nReturnScreenId, 2);
    EXPECT_EQ(context_.m_nPrevReturnScreenId, 2);
    // The two handles are alternatives: a menu that stays is the window underneath, a menu that
    // goes is the screen window, and the other handle is null.
    EXPECT_EQ(context_.m_hScreenWnd, k.menuStays ? nullptr : menu.GetSafeHwnd());
    EXPECT_EQ(context_.m_hUnderWnd, k.menuStays ? menu.GetSafeHwnd() : nullptr);
    EXPECT_EQ(IsWindowEnabled(map_) != 0, !k.menuStays);
    if (k.menuStays) {
      EXPECT_EQ(context_.m_nDialogScreenId, 39);
    }
    EXPECT_EQ(context_.m_nMenuReturnScreenId, k.next == 7 || k.next == 8 ? 2 : 0);
  }
}

}  // namespace

namespace {

// The dialogs on the sample's own layouts, images and settings, drawn and saved as PNGs.
class SampleDialogTest : public maptest::SampleDeviceTest<false> {};

// Uses the sample's own settings, where the slice is 100 and the waits therefore add up to the
// display time itself: 10 seconds for a question, 3 for a notice.
TEST_F(SampleDialogTest, EachDialogDrawsFromTheSampleWithTheSampleDisplayTimes) {
  ASSERT_TRUE(maptest::RegisterControlClasses());
  EXPECT_EQ(SETTING_GetInt("Map", "ReRouteDialogDispTimeDelete", 0, nullptr), 10000);
  EXPECT_EQ(SETTING_GetInt("Map", "ReRouteDialogDispTimeReRoute", 0, nullptr), 3000);
  EXPECT_EQ(SETTING_GetInt("Map", "ReRouteDialogDispTimeBase", 0, nullptr), 100);
  CAppContext context;
  std::atomic<int32_t> state{1}, running{0};
  context.m_pRerouteDialogState = &state;
  context.m_pRerouteTimerRunning = &running;
  // The frame is given as left, top, right and bottom, so a question 400 wide and 200 high at
  // 40,36 ends at 440,236. The buttons column is the number of items that the mode creates.
  const struct {
    int screen, mode, buttons;
    RECT frame;
  } cases[] = {{33, 0, 2, {40, 36, 440, 236}},
               {34, 1, 3, {40, 36, 440, 236}},
               {36, 3, 2, {40, 36, 440, 236}},
               {37, 4, 0, {90, 96, 390, 176}},
               {38, 5, 0, {90, 96, 390, 176}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.screen);
    // Needed in each round, because destroying the previous dialog set the word to 0.
    state = 1;
    CRerouteDialog d(k.mode >= 4);
    ASSERT_EQ(d.Create(0, nullptr, nullptr, WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    d.Init(&context, k.mode);
    EXPECT_EQ(d.GetDisplayTime(), k.mode >= 4 ? 3000 : 10000);
    EXPECT_EQ(d.GetDisplaySlice(), 100);
    RECT r{};
    GetWindowRect(d.GetSafeHwnd(), &r);
    EXPECT_EQ(r.left, k.frame.left);
    EXPECT_EQ(r.bottom, k.frame.bottom);
    int buttons = 0;
    // The child windows of the dialog are its buttons, so counting them shows that none was left
    // out for a missing layout item.
    for (HWND child = GetWindow(d.GetSafeHwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++buttons;
    EXPECT_EQ(buttons, k.buttons);
    // Paints at once, so the picture is on the screen before its pixels are counted and it is
    // saved.
    UpdateWindow(d.GetSafeHwnd());
    wintest::Pump();
    // The frame's border colour of its image shows on the screen; the text area is not empty.
    EXPECT_GT(wintest::DarkPixels(RECT{r.left + 20, r.top + 12, r.right - 20, r.top + 40}), 0);
    EXPECT_TRUE(wintest::SaveArtefact("reroute_dialog_" + std::to_string(k.screen)));
    d.Destroy();
    wintest::Pump();
  }
  // Checked once after the loop, so an error box raised by one of the five dialogs makes it fail.
  EXPECT_EQ(ErrorBoxes(), 0);

  CDecisionMenu menu;
  ASSERT_EQ(menu.Create(0, nullptr, nullptr, WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
  menu.Init(&context);
  for (int item = 0; item <= 2; ++item) EXPECT_NE(menu.GetButton(item), nullptr) << item;
  UpdateWindow(menu.GetSafeHwnd());
  wintest::Pump();
  EXPECT_TRUE(wintest::SaveArtefact("decision_menu"));
  EXPECT_EQ(ErrorBoxes(), 0);
  menu.Destroy();
}

}  // namespace

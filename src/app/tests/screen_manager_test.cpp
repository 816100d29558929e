// The screen manager and the screen-change protocol, with small test screens in the table.
#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

#include "app/screen_manager.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

// Global because the screen table holds plain function pointers, whose lambdas cannot capture the
// fixture; SetUp resets it for each test.
struct Counts {
  int constructed = 0, destroyed = 0;
  std::vector<int> arguments;  // of each initialisation
} gCounts;

class TestScreen : public CWnd {
 public:
  ~TestScreen() override {
    ++gCounts.destroyed;
    Destroy();
  }
};

const APP_ScreenClass kTestScreen = {
    [](CAppContext*) -> CWnd* {
      ++gCounts.constructed;
      return new TestScreen;
    },
    [](CWnd*, CAppContext*, int argument) { gCounts.arguments.push_back(argument); }};

// Counts deletions made through the base pointer, to show that ending the program releases the
// connection held by the context.
struct GpsDouble : CGpsConnection {
  static int deleted;
  ~GpsDouble() override { ++deleted; }
};
int GpsDouble::deleted = 0;

class ScreenManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n");
    device_.Write("My Flash Disk/Coordinates.ini", "[Map]\r\nLastLongitude=0\r\nLastLatitude=0\r\n");
    gCounts = Counts{};
    wintest::EnsureClass(u"WfcMapWindow", DefWindowProcW);
    map_ = CreateWindowExW(0, u"WfcMapWindow", u"map", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr);
    manager_.SetContext(&context_);
    // Ids 1 and 2 need no entry, as they stand for the map itself. 33 serves the whole range
    // 33-38, and 6 is left out so that a test can ask for a screen that is not registered.
    for (int id : {3, 4, 5, 17, 33, 39, 49}) manager_.RegisterScreen(id, kTestScreen);
  }
  void TearDown() override {
    // The manager's destructor deletes no screens, so they are destroyed here, while the map
    // window still exists. Ids without a screen are passed over.
    for (int id = 3; id <= 50; ++id) manager_.DestroyScreen(id);
    DestroyWindow(map_);
    wintest::Pump();
    Host_SetProgramPath(previousProgram_);
  }
  // Follows the protocol without the message: the id goes into the context first, because
  // ChangeScreen reads it from there.
  int Ask(int id, int destroyCurrent = 0) {
    context_.m_nNextScreenId = id;
    return manager_.ChangeScreen(&context_, destroyCurrent, map_, nullptr);
  }
  bool DestroyQueued() {
    MSG m;
    // PM_REMOVE takes the message off the queue, so a later check cannot be satisfied by an
    // earlier end of the program.
    return PeekMessageW(&m, map_, WM_DESTROY, WM_DESTROY, PM_REMOVE) != 0;
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  HWND map_ = nullptr;
  // Declared before the manager, so it is destroyed after it and the manager's pointer stays valid
  // throughout.
  CAppContext context_;
  CScreenManager manager_;
};

TEST_F(ScreenManagerTest, ScreensAreMadeFullScreenAndTheMapTakesNoInputUnderThem) {
  ASSERT_EQ(Ask(3), 0);
  CWnd* opening = manager_.GetScreen(3);
  ASSERT_NE(opening, nullptr);
  EXPECT_EQ(manager_.GetMapWindow(), opening->GetSafeHwnd()) << "the opening screen is the transient window";
  RECT r;
  GetWindowRect(opening->GetSafeHwnd(), &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(context_.m_aWindows[0].window, opening->GetSafeHwnd());
  EXPECT_FALSE(IsWindowEnabled(map_));
  EXPECT_EQ(context_.m_nCurrentScreenId, 3);

  // The caution screen replaces it: the sender's window closes, its object goes with lParam set.
  context_.m_hScreenWnd = opening->GetSafeHwnd();
  ASSERT_EQ(Ask(4, 1), 0);
  EXPECT_EQ(manager_.GetScreen(3), nullptr);
  EXPECT_EQ(gCounts.destroyed, 1);
  EXPECT_EQ(context_.m_hScreenWnd, nullptr);
  ASSERT_NE(manager_.GetScreen(4), nullptr);
  EXPECT_EQ(context_.m_aWindows[0].window, manager_.GetScreen(4)->GetSafeHwnd()) << "the closed window left the table";

  struct Case {
    int id;
    bool mapEnabled;
  };
  // The order matters: the caution screen has just disabled the map, so id 1 shows that it is
  // enabled again, and id 5 after 39 that it is disabled once more.
  for (const Case& c : {Case{1, true}, Case{2, true}, Case{39, true}, Case{5, false}, Case{17, false}}) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Ask(c.id), 0);
    EXPECT_EQ(IsWindowEnabled(map_) != 0, c.mapEnabled);
  }
  EXPECT_EQ(context_.m_bMapShown, 0) << "the main menu clears it";

  // A screen not in this program's table, and a context from anywhere but the manager's own.
  const int constructed = gCounts.constructed;
  EXPECT_EQ(Ask(6), -1);
  CAppContext other;
  // Id 0 would end the program if it came from the manager's own context. That no WM_DESTROY is
  // queued shows that the context is checked before the id.
  other.m_nNextScreenId = 0;
  EXPECT_EQ(manager_.ChangeScreen(&other, 0, map_, nullptr), -1);
  EXPECT_FALSE(DestroyQueued());
  EXPECT_EQ(gCounts.constructed, constructed);
}

TEST_F(ScreenManagerTest, KeepChecksRerouteWhileMinimisedAndTheRestoredFilesNotice) {
  context_.m_bReuseScreen = 1;
  ASSERT_EQ(Ask(5), 0);
  EXPECT_EQ(context_.m_bReuseScreen, 0);
  EXPECT_EQ(gCounts.constructed, 0) << "the main menu still open underneath serves";

  std::atomic<int32_t> dialogState{1};
  uint8_t deferred = 0;
  context_.m_pRerouteDialogState = &dialogState;
  context_.m_pRerouteDeferred = &deferred;
  context_.m_bMinimized = 1;
  for (int id : {33, 34, 36, 37, 38}) ASSERT_EQ(Ask(id), 0);
  EXPECT_EQ(gCounts.constructed, 0) << "no dialog while the windows are minimised";
  EXPECT_EQ(dialogState, 0);
  EXPECT_EQ(deferred, 1);
  context_.m_bMinimized = 0;
  // The mode is the id's distance from 33, so 36 gives 3. It is the only argument recorded, as the
  // requests made while minimised initialised nothing.
  ASSERT_EQ(Ask(36), 0);
  EXPECT_EQ(gCounts.arguments, std::vector<int>{3}) << "the reroute dialog's mode";

  // Each request for 49 reports one restored file, the lowest index first, and clears its flag:
  // two flags take two requests, with arguments 2 and 3.
  context_.m_bRestored[2] = context_.m_bRestored[3] = 1;
  ASSERT_EQ(Ask(49), 0);
  ASSERT_EQ(Ask(49), 0);
  EXPECT_EQ(gCounts.arguments, (std::vector<int>{3, 2, 3}));
  EXPECT_EQ(context_.m_bRestored[2] + context_.m_bRestored[3], 0);
  // With nothing to tell the notice is passed over: the screen kept underneath comes next.
  context_.m_nDialogScreenId = 5;
  ASSERT_EQ(Ask(49), 0);
  EXPECT_EQ(context_.m_nCurrentScreenId, 5);

  // Back to the map (the searching screen closing over it): the flag is spent there, so the next
  // screen asked for is built rather than taken for one still open.
  for (int map : {1, 2}) {
    SCOPED_TRACE(map);
    context_.m_bReuseScreen = 1;
    ASSERT_EQ(Ask(map), 0);
    EXPECT_EQ(context_.m_bReuseScreen, 0);
    const int constructed = gCounts.constructed;
    ASSERT_EQ(Ask(5), 0);
    // The second pass builds screen 5 anew although the first pass had already made one, which
    // shows that the flag did not survive the return to the map.
    EXPECT_EQ(gCounts.constructed, constructed + 1);
  }
}

TEST_F(ScreenManagerTest, IdsOutsideTheScreensEndTheProgramAfterSavingThePosition) {
  // 0 and 51 lie just outside the range on either side; 30 is the one id within it that ends the
  // program.
  for (int id : {0, 30, 51}) {
    SCOPED_TRACE(id);
    GpsDouble::deleted = 0;
    context_.m_pGpsConnection = new GpsDouble;
    // Adding the id gives each pass its own longitude (128102400, 128102430, 128102451), so a file
    // left by the previous pass cannot pass the check.
    context_.m_CarMark.SetPosition(128102400 + id, 32256000, 0);
    EXPECT_EQ(Ask(id), -1);
    EXPECT_EQ(GpsDouble::deleted, 1);
    EXPECT_EQ(context_.m_pGpsConnection, nullptr);
    EXPECT_EQ(device_.Read("My Flash Disk/Coordinates.ini"),
              "[Map]\r\nLastLongitude=" + std::to_string(128102400 + id) + "\r\nLastLatitude=32256000\r\n");
    EXPECT_TRUE(DestroyQueued());
    EXPECT_EQ(gCounts.constructed, 0);
  }
}

TEST_F(ScreenManagerTest, TheWindowTableClosesItsGaps) {
  HWND windows[7];
  for (int i = 1; i <= 6; ++i) {
    // Made-up handles, numbered from 1 so that each index equals the slot number + 1 that
    // RegisterWindow returns.
    windows[i] = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 + i));
    EXPECT_EQ(manager_.RegisterWindow(windows[i], i), i);
  }
  manager_.UnregisterWindow(windows[3]);
  // With the third window gone, slots 0 to 4 hold windows 1, 2, 4, 5 and 6: the later entries move
  // down one and keep their order.
  for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(context_.m_aWindows[slot].window, windows[slot < 2 ? slot + 1 : slot + 2]);
  EXPECT_EQ(context_.m_aWindows[5].window, nullptr);
  // The flag moves with its window: slot 2 now holds window 4, registered with flag 4.
  EXPECT_EQ(context_.m_aWindows[2].state, 4);
  // Five entries remain, so filling starts at slot 5; with 50 slots that takes 45 calls, and the
  // next one is refused.
  for (int i = 5; i < APP_WINDOW_SLOTS; ++i) manager_.RegisterWindow(windows[1], 0);
  EXPECT_EQ(manager_.RegisterWindow(windows[1], 0), -1) << "a full table";
}

}  // namespace

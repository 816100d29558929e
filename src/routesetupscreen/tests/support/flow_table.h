// The flow between the setup screens as a table: one row per button or event of a screen, run
// through the real screen manager of the map screen started in-process. A row names the screen
// under the row's screen (opened first, as the flow opens it), the row's screen, the command it gets
// (a button's control id, or none when opening the screen is the event; the screen must be enabled
// and handle it), the screen asked for next and the form of the request, whether the screen under it
// is still open afterwards, and further checks of the context and the files. A row whose screens are not built yet names what is missing
// and is skipped.
//
// Rows are data (FlowRow), the runner is one (FlowTableTest::Run). A test file adds rows with
//   INSTANTIATE_TEST_SUITE_P(Name, FlowTableTest, ::testing::ValuesIn(kRows), FlowRowName);
// and screens of other modules enter the table through FlowScreenRegistrations().
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "routesetupscreen/tests/support/route_setup_fixture.h"

namespace rsstest {

// The four forms of a request (Leave) and the events that are no request of the row's screen.
enum class FlowForm { Replace, Dialog, Back, CloseBoth, Event };

class FlowTableTest;

struct FlowRow {
  const char* what;  // "19 yes": the test's name, letters and digits only after cleaning
  int under;         // the screen under the row's screen, 0 for none
  int screen;        // the row's screen
  int command;       // the WM_COMMAND sent to it; 0: opening it is the event
  int next;          // the screen asked for
  FlowForm form;
  bool underKept;  // the screen under it is open after the change
  std::function<void(FlowTableTest&)> before;  // state and files before the screens open
  std::function<void(FlowTableTest&)> after;   // further checks after the change
  const char* pending = nullptr;                // non-null: what is not built yet
};

// A row by its name in test listings.
inline void PrintTo(const FlowRow& row, std::ostream* os) { *os << row.what; }

// Registrations of the screens the rows use besides this module's (each module's tests add theirs).
inline std::vector<void (*)(CScreenManager*)>& FlowScreenRegistrations() {
  static std::vector<void (*)(CScreenManager*)> registrations;
  return registrations;
}

inline std::string FlowRowName(const ::testing::TestParamInfo<FlowRow>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name.push_back((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ? *p : '_');
  return name + "_" + std::to_string(info.index);
}

class FlowTableTest : public RouteSetupFixture, public ::testing::WithParamInterface<FlowRow> {
 public:
  void SetUp() override {
    if (GetParam().pending) GTEST_SKIP() << "not built yet: " << GetParam().pending;
    RouteSetupFixture::SetUp();
  }
  void TearDown() override {
    if (!GetParam().pending) RouteSetupFixture::TearDown();
  }
  // The car's position on every row; the route of a row that opens the route confirmation starts there.
  static constexpr LONG kCarLon = 128812032, kCarLat = 32810240;

  void Run(const FlowRow& row) {
    if (row.pending) GTEST_SKIP() << "not built yet: " << row.pending;
    StartMap();
    for (auto registration : FlowScreenRegistrations()) registration(&Manager());
    PutCar(kCarLon, kCarLat);
    // A route to confirm when the route confirmation takes part.
    if (row.under == 16 || row.screen == 16) WriteRoute(kCarLon, kCarLat);
    if (row.before) row.before(*this);
    CAppContext& c = *context_;
    HWND under = nullptr;
    if (row.under) {
      const int keepReturn = c.m_nReturnScreenId;
      Ask(row.under);
      c.m_nReturnScreenId = keepReturn;
      ASSERT_NE(Open(row.under), nullptr) << "the screen under it opens";
      under = Open(row.under)->GetSafeHwnd();
      // The row's screen opens over it as a dialog.
      c.m_hScreenWnd = nullptr;
      c.m_hDialogWnd = nullptr;
      c.m_hUnderWnd = under;
      c.m_nDialogScreenId = row.under;
    }
    if (row.form == FlowForm::Event) {
      Ask(row.screen);
      EXPECT_EQ(c.m_nCurrentScreenId, row.next);
      if (row.after) row.after(*this);
      return;
    }
    Ask(row.screen);
    CWnd* screen = Open(row.screen);
    ASSERT_NE(screen, nullptr) << "the row's screen opens";
    Shot("flow_" + FlowRowName(::testing::TestParamInfo<FlowRow>(row, 0)), {under, screen->GetSafeHwnd()});
    const HWND own = screen->GetSafeHwnd();
    rowWindow_ = own;
    EXPECT_TRUE(IsWindowEnabled(own)) << "the row's screen takes input";
    EXPECT_EQ(SendMessageW(own, WM_COMMAND, static_cast<WPARAM>(row.command), 0), 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, screen_->GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen,
                             PM_NOREMOVE))
        << "the screen asks for the next one";
    EXPECT_EQ(c.m_nNextScreenId, row.next);
    switch (row.form) {
      case FlowForm::Replace:
        EXPECT_EQ(c.m_hScreenWnd, own);
        EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(screen));
        EXPECT_EQ(c.m_hDialogWnd, nullptr);
        break;
      case FlowForm::Dialog:
        EXPECT_EQ(c.m_hScreenWnd, nullptr);
        EXPECT_EQ(c.m_hDialogWnd, nullptr);
        EXPECT_EQ(c.m_hUnderWnd, own);
        EXPECT_EQ(c.m_nDialogScreenId, row.screen);
        EXPECT_EQ(msg.lParam, 0);
        break;
      case FlowForm::Back:
        EXPECT_EQ(c.m_hScreenWnd, own);
        EXPECT_EQ(c.m_bReuseScreen, 1);
        EXPECT_EQ(row.next, row.under) << "back goes to the screen under it";
        EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(screen));
        break;
      case FlowForm::CloseBoth:
        EXPECT_EQ(c.m_hScreenWnd, own);
        EXPECT_EQ(c.m_hDialogWnd, under);
        EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(screen));
        break;
      case FlowForm::Event:
        break;
    }
    Settle();
    EXPECT_EQ(IsWindow(own) != FALSE, row.form == FlowForm::Dialog) << "the row's screen stays only under a dialog";
    if (under) {
      EXPECT_EQ(IsWindow(under) != FALSE, row.underKept) << "the screen under it";
    }
    if (row.after) row.after(*this);
  }
  CAppContext& Context() { return *context_; }
  TempDeviceRoot& Device() { return device_; }
  CMapScreen& Map() { return *screen_; }
  // The window of the row's screen as it got the command (gone unless it stays under a dialog).
  HWND RowWindow() const { return rowWindow_; }
  // A file of the sample's device folder in the test's device, as the device stores it.
  void WriteSampleFile(const std::string& name) {
    const std::string command = "'" + std::string(ORVIK_BIN_DIR) + "/cp932write' '" + ORVIK_SOURCE_DIR +
                                "/assets/device/My Flash Disk/" + name + "' '" +
                                device_.HostPath("My Flash Disk/" + name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

 private:
  HWND rowWindow_ = nullptr;
};

}  // namespace rsstest

// The application object, its loop and WinMain, with a test map screen in place of the real one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/win_app.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

// Named mutexes are seen by every process of the user; the program's default name "Orvik" would
// meet other test processes and a running program. The tests get a runtime folder of their own,
// before the first mutex of the process is made.
struct PrivateRuntimeFolder {
  std::string path;
  PrivateRuntimeFolder() {
    char templ[] = "/tmp/orvik-winapp-XXXXXX";
    if (mkdtemp(templ)) {
      path = templ;
      setenv("XDG_RUNTIME_DIR", templ, 1);
    }
  }
  ~PrivateRuntimeFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
} gRuntimeFolder;

// What the test map screen saw of its start, and the code it ends the loop with.
struct StartRecord {
  int inits = 0;
  HWND window = nullptr;
  int width = 0, height = 0;
  bool mutexHeld = false;
  bool foundByName = false;
  int quitCode = 0;
} gStart;
const WCHAR* gClass = u"Orvik";
const WCHAR* gTitle = u"Orvik";
const WCHAR* gMutex = u"Orvik";

class TestMapScreen : public CMapScreenBase {
 public:
  ~TestMapScreen() override { Destroy(); }
  int Init(HWND window, int width, int height) override {
    ++gStart.inits;
    gStart.window = window;
    gStart.width = width;
    gStart.height = height;
    gStart.foundByName = FindWindowW(gClass, gTitle) == window;
    HANDLE probe = CreateMutexW(nullptr, FALSE, gMutex);
    gStart.mutexHeld = probe && GetLastError() == ERROR_ALREADY_EXISTS;
    if (probe) CloseHandle(probe);
    PostQuitMessage(gStart.quitCode);
    return 1;
  }
};

// Rotates every byte one bit to the left, as the side settings file stores it.
std::string Rotated(const std::string& plain) {
  std::string stored;
  for (char c : plain) {
    const uint8_t b = static_cast<uint8_t>(c);
    stored.push_back(static_cast<char>(static_cast<uint8_t>((b << 1) | (b >> 7))));
  }
  return stored;
}

class WinAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    previousDir_ = Host_GetProgramDir();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    Host_SetProgramDir(ORVIK_BIN_DIR);  // where the TV companion's stand-in lies
    gStart = StartRecord{};
    WFC_ResetClassRegistrationForTest();
  }
  void TearDown() override {
    wintest::Pump();
    WFC_ResetClassRegistrationForTest();
    Host_SetProgramDir(previousDir_);
    Host_SetProgramPath(previousProgram_);
  }
  std::string TelvixLog() const { return device_.Read("Telvix.log"); }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  std::string previousDir_;
};

TEST_F(WinAppTest, EmptySideSettingsStartOrvikAndTheEndIsToldToTheCompanion) {
  device_.Write("My Flash Disk/Orvik.bin", Rotated("[Setting]\r\nWindowClass=\r\nWindowName=\r\nAppTitle=\r\n"));
  gClass = gTitle = gMutex = u"Orvik";
  EXPECT_EQ(WinMainOf<TestMapScreen>(nullptr, nullptr, nullptr, SW_SHOW), 0);
  EXPECT_EQ(gStart.inits, 1);
  EXPECT_TRUE(gStart.foundByName) << "class and title both Orvik";
  EXPECT_TRUE(gStart.mutexHeld) << "the single-instance mutex is named Orvik while the program runs";
  EXPECT_EQ(gStart.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(gStart.height, GetSystemMetrics(SM_CYSCREEN));
  HANDLE after = CreateMutexW(nullptr, FALSE, u"Orvik");
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the mutex went with the program";
  CloseHandle(after);
  const std::string log = TelvixLog();
  ASSERT_GE(log.size(), 14u);
  EXPECT_EQ(log.substr(log.size() - 14), "SendOrvikExit\n");
}

TEST_F(WinAppTest, ASecondInstanceBringsTheFirstForwardAndCreatesNothing) {
  device_.Write("My Flash Disk/Orvik.bin",
                Rotated("[Setting]\r\nWindowClass=OrvikWnd\r\nWindowName=Orvik Map\r\nAppTitle=OrvikApp\r\n"));
  // The first instance: its mutex and its main window.
  HANDLE first = CreateMutexW(nullptr, FALSE, u"OrvikApp");
  wintest::EnsureClass(u"OrvikWnd", DefWindowProcW);
  HWND firstWindow = CreateWindowExW(0, u"OrvikWnd", u"Orvik Map", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(firstWindow, nullptr);
  HWND other = CreateWindowExW(0, u"OrvikWnd", u"other", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  EXPECT_EQ(WinMainOf<TestMapScreen>(nullptr, nullptr, nullptr, SW_SHOW), 0);
  EXPECT_EQ(gStart.inits, 0);
  EXPECT_EQ(GetForegroundWindow(), firstWindow);
  EXPECT_EQ(TelvixLog(), "") << "the second instance ends at once";
  DestroyWindow(other);
  DestroyWindow(firstWindow);
  CloseHandle(first);
}

TEST_F(WinAppTest, AQuitCodeOrAFailedStartMakesRunApplicationAnswerZero) {
  device_.Write("My Flash Disk/Orvik.bin", Rotated("[Setting]\r\nWindowClass=OrvikQuit\r\nWindowName=Q\r\n"));
  gClass = u"OrvikQuit";
  gTitle = u"Q";
  gMutex = u"Orvik";
  {
    CMainAppOf<TestMapScreen> app;
    gStart.quitCode = 0;
    EXPECT_EQ(app.RunApplication(nullptr, nullptr, nullptr, SW_SHOW), 1);
  }
  {
    CMainAppOf<TestMapScreen> app;
    gStart.quitCode = 3;
    EXPECT_EQ(app.RunApplication(nullptr, nullptr, nullptr, SW_SHOW), 0);
  }
  // WinMain goes on after a non-zero code: the companion is told.
  gStart.quitCode = 3;
  EXPECT_EQ(WinMainOf<TestMapScreen>(nullptr, nullptr, nullptr, SW_SHOW), 0);
  EXPECT_NE(TelvixLog().find("SendOrvikExit"), std::string::npos);

  // A start without its main window (-1) runs no loop, like a failed one (0).
  struct NoWindowApp : CWinApp {
    int answer;
    int runs = 0;
    explicit NoWindowApp(int a) : answer(a) {}
    int InitInstance() override { return answer; }
    WPARAM Run() override { return ++runs, 0; }
  };
  for (int answer : {-1, 0}) {
    NoWindowApp app(answer);
    EXPECT_EQ(app.RunApplication(nullptr, nullptr, nullptr, SW_SHOW), 0);
    EXPECT_EQ(app.runs, 0) << answer;
  }
}

}  // namespace

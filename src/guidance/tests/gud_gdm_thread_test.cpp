// The data manager as the program drives it: positions arrive on a thread of their own, as the
// positioning library delivers them, and are posted to a window of the user-interface thread, which
// alone runs the engine's setters and then the screens' readers. The manager has no lock; the
// message queue is the only hand-over, and the thread-checking build shows no race.
#include <gtest/gtest.h>

#include <thread>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_publish.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/tests/support/gdm_test_support.h"
#include "wincompat/testing/window_harness.h"

namespace {

const UINT kPositionMessage = WM_APP + 17;
const UINT kLastPosition = WM_APP + 18;
constexpr uint32_t kPositions = 300;

// The fix as the positioning thread hands it over: a copy of its own, owned by the message.
struct Fix {
  uint32_t sequence;
  int32_t longitude, latitude;
};

struct Screen {
  DWORD thread = 0;
  uint32_t handled = 0;
  uint32_t mismatches = 0;
  uint32_t foreignThread = 0;
};
Screen* gScreen = nullptr;

// One position update followed by the display controller's refresh, all on the window's thread.
void OnPosition(const Fix& fix) {
  Screen& screen = *gScreen;
  if (GetCurrentThreadId() != screen.thread) ++screen.foreignThread;
  GDM_Proxy* gdm = GDM_GetInstance();
  // The engine's setters.
  GUD_GM_SetRouteStatus(1);
  GUD_GM_SetRouteDistance(fix.sequence * 10);
  const bool newList = fix.sequence % 25 == 0;
  if (newList) {
    GUD_CrossingItem item = {};
    item.itemId = fix.sequence << 16;
    item.longitude = fix.longitude;
    item.latitude = fix.latitude;
    GUD_GM_SetGuidePoint(0, item, static_cast<uint16_t>(fix.sequence));
    GUD_GM_SetGuidePointCount(1);
    GUD_GM_QueueEvent(GUD_EV_GUIDE_POINT_CHG);
  }
  GUD_GM_SetDistanceInfo(nullptr, GdmTarget().Points({static_cast<int32_t>(fix.sequence)}), 0);
  // The screens' readers.
  GUD_Event event = {};
  while (GUD_PopEvent(&event)) {
    if (event.id == GUD_EV_GUIDE_POINT_CHG) gdm->AckGuidePointChange();
  }
  if (gdm->IsOnRoute() != 1) ++screen.mismatches;
  if (fix.sequence >= 25) {
    if (gdm->GetNextPointDistance() != static_cast<int32_t>(fix.sequence)) ++screen.mismatches;
    GDM_Position at{};
    if (gdm->GetFirstPointRef(&at) >> 16 != fix.sequence / 25 * 25) ++screen.mismatches;
    GDM_GuidePointInfo info;
    if (gdm->GetGuidePointInfo(static_cast<uint16_t>(fix.sequence / 25 * 25), &info) != 0 || info.count != 1) {
      ++screen.mismatches;
    }
  }
  ++screen.handled;
}

LRESULT CALLBACK ScreenProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == kPositionMessage) {
    auto* fix = reinterpret_cast<Fix*>(lp);
    OnPosition(*fix);
    delete fix;
    return 0;
  }
  if (message == kLastPosition) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wp, lp);
}

TEST(GdmThreads, PositionsFromTheirOwnThreadReachTheManagerOnlyThroughTheWindowsThread) {
  wintest::UseHeadlessScreen();
  GUD_ResetEngineState();
  GdmHarness harness;
  ASSERT_NE(harness.Started(), nullptr);
  Screen screen;
  screen.thread = GetCurrentThreadId();
  gScreen = &screen;
  wintest::EnsureClass(u"GdmThreadScreen", ScreenProc);
  HWND window = CreateWindowExW(0, u"GdmThreadScreen", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  std::thread positioning([window] {
    for (uint32_t k = 1; k <= kPositions; ++k) {
      PostMessageW(window, kPositionMessage, 0, reinterpret_cast<LPARAM>(new Fix{k, static_cast<int32_t>(k * 7), 3}));
      if (k % 50 == 0) Sleep(1);
    }
    PostMessageW(window, kLastPosition, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  positioning.join();
  DestroyWindow(window);
  gScreen = nullptr;
  GUD_ClearEvents();
  GUD_ResetEngineState();

  EXPECT_EQ(screen.handled, kPositions);
  EXPECT_EQ(screen.mismatches, 0u);
  EXPECT_EQ(screen.foreignThread, 0u);
}

}  // namespace

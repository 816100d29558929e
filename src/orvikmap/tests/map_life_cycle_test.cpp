// The map screen's life cycle in-process: what its start-up builds and reads, the positioning road
// into the map window (the listener's hand-over under a busy and under a racing user-interface
// thread), and its end taking everything down in order while the positioning thread delivers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/data_file_check.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "platform/log.h"
#include <algorithm>
#include "wfc/messages.h"
#include "wincompat/gdi_record.h"

namespace {

using maptest::FacadeCalls;

// Adds nothing to the shared map-screen fixture; it only gives these tests their own suite name.
// The device folder, Start(), EndAndPump() and the screen_ pointer used below are inherited.
class MapLifeCycleTest : public maptest::MapScreenFixture {};

TEST_F(MapLifeCycleTest, StartUpMakesTheEnginesAndReadsTheSettings) {
  // The settings go to the device before Start(), because start-up reads them. DispDirection=1
  // arrives as 1, while the other two are stored inverted: DispReroute=1 becomes m_bAutoReroute 0,
  // and AppDispSet=0 becomes m_bAppDispFlag 1.
  device_.Write("My Flash Disk/Maintain.ini",
                "[NaviSetScreenValues]\r\nDispDirection=1\r\nDispReroute=1\r\nAppDispSet=0\r\n");
  CMapScreen& screen = Start();
  CAppContext& c = screen.GetContext();
  EXPECT_EQ(FacadeCalls(), std::vector<std::string>{"route folder \\My Flash Disk\\ROUTE\\"}) << "a trailing \\";
  EXPECT_EQ(c.m_DisplayFlags.m_bNorthUp, 1);
  EXPECT_EQ(c.m_DisplayFlags.m_bAutoReroute, 0);
  EXPECT_EQ(c.m_DisplayFlags.m_bAppDispFlag, 1);
  EXPECT_NE(screen.GetMatching(), nullptr);
  EXPECT_NE(screen.GetVoice(), nullptr);
  EXPECT_NE(c.m_pGpsConnection, nullptr);
  // The listener posts to this handle, so it has to be the screen's own window for a fix to reach
  // the context.
  EXPECT_EQ(c.m_GpsEvent.GetTargetWindow(), screen.GetSafeHwnd());
  ASSERT_NE(screen.GetDemoPath(), nullptr);
  EXPECT_EQ(screen.GetDemoPath()->GetColor(), 0xAFAF00u);
  EXPECT_EQ(screen.GetDemoPath()->GetWidth(), 3);
  EXPECT_EQ(maptest::Utf8(screen.GetLandNameFolder()), "\\My Flash Disk\\LANDNAME");
  EXPECT_EQ(maptest::Utf8(screen.GetNormalRoadLineColor()), "0x00FF80");
  EXPECT_EQ(maptest::Utf8(screen.GetTollRoadLineColor()), "0xFFFF00");
  EXPECT_NE(c.m_hScalePenWhite, nullptr);
  EXPECT_NE(c.m_hScalePenBlack, nullptr);
  EXPECT_NE(c.m_hDirectionPen, nullptr);
  EXPECT_EQ(c.m_nMapMode, 0);
  // Equal pointers show that the context holds no list of its own. The end must therefore leave
  // this one alone, which a later test checks.
  EXPECT_EQ(c.m_pRouteWork, screen.GetInducement().GetViaList()) << "borrowed from the first panel object";
  EXPECT_EQ(c.m_pRerouteDialogState->load(), 0);
  EXPECT_EQ(c.m_pRerouteTimerRunning->load(), 0);

  // Both overlays exist and neither is registered: what they hold is not drawn.
  ASSERT_NE(c.m_pRouteOverlay, nullptr);
  ASSERT_NE(c.m_pMarkOverlay, nullptr);
  EXPECT_NE(c.m_pRouteOverlay, c.m_pMarkOverlay);
  // Each overlay gets a short line that starts at the map's centre, so it lies in view. The colour
  // 0x123456 serves as a marker for finding it among the recorded calls.
  for (CMapOverlay* overlay : {c.m_pRouteOverlay, c.m_pMarkOverlay}) {
    CPathSpot* p = CPathSpot::New();
    p->SetColor(0x123456);
    p->SetWidth(4);
    p->AddPoint(c.m_MapEngine.GetLongitude(), c.m_MapEngine.GetLatitude());
    p->AddPoint(c.m_MapEngine.GetLongitude() + 500, c.m_MapEngine.GetLatitude());
    overlay->AddPathSpot(p);
  }
  Gdi_StartRecording(nullptr);
  // The redraw is demanded before Refresh, so that a zero count means the overlays are
  // unregistered and not that nothing was painted.
  c.m_MapEngine.SetCompulsionRedraw();
  c.m_MapEngine.Refresh();
  int drawn = 0;
  for (const GdiRecord& g : Gdi_Recorded()) drawn += g.op == GdiOp::Polyline && g.penColor == 0x123456;
  Gdi_StopRecording();
  EXPECT_EQ(drawn, 0);
  // Only the route overlay is registered. The count carries on from 0, so a result of 1 and not 2
  // also shows that the mark overlay's line still stays out.
  c.m_MapEngine.SetEventClass(c.m_pRouteOverlay);
  Gdi_StartRecording(nullptr);
  c.m_MapEngine.SetCompulsionRedraw();
  c.m_MapEngine.Refresh();
  for (const GdiRecord& g : Gdi_Recorded()) drawn += g.op == GdiOp::Polyline && g.penColor == 0x123456;
  Gdi_StopRecording();
  EXPECT_EQ(drawn, 1) << "once registered, the route overlay draws";
}

TEST_F(MapLifeCycleTest, TheRouteFolderGetsOneTrailingBackslash) {
  // One path lacks the final backslash and gains it; the other has it already and must not get a
  // second.
  const struct {
    const char* setting;
    const char* given;
  } rows[] = {{"\\My Flash Disk\\RT", "\\My Flash Disk\\RT\\"}, {"\\Storage Card\\ROUTE\\", "\\Storage Card\\ROUTE\\"}};
  for (const auto& row : rows) {
    device_.Write("My Flash Disk/Orvik.ini", std::string("[Route]\r\nRouteFolder=") + row.setting + "\r\n");
    // The call log outlives each screen, so it is emptied for the row; otherwise the comparison
    // would also see the row before.
    FacadeCalls().clear();
    // Each row needs a start-up of its own after its ini file is written, so the screen is a local
    // one and not the fixture's.
    CMapScreen screen;
    ASSERT_EQ(screen.Create(0, nullptr, u"row", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    screen.Init(screen.GetSafeHwnd(), 480, 272);
    EXPECT_EQ(FacadeCalls(), std::vector<std::string>{std::string("route folder ") + row.given});
    screen.Destroy();
    wintest::Pump();
  }
}

TEST_F(MapLifeCycleTest, TheRestoredFlagsStandInFileOrderAndTheColourChoosesThePalette) {
  // One damaged file at a time: only its flag is set.
  const struct {
    const char* file;
    const char* content;
    int flag;
  } damaged[] = {
      {"My Flash Disk/Maintain.ini", "[x]\r\n", APP_RESTORED_MAINTAIN},
      {"My Flash Disk/RouteSetting.dat", "broken", APP_RESTORED_ROUTE_SETTING},
      {"My Flash Disk/RegistPoint.dat", "broken", APP_RESTORED_REGIST_POINT},
      {"My Flash Disk/SearchHistory.dat", "broken", APP_RESTORED_SEARCH_HISTORY},
      {"My Flash Disk/Coordinates.ini", "[x]\r\n", APP_RESTORED_COORDINATES},
  };
  // Each backup's IniLineCount=3 agrees with the three lines it holds, counting the [Ini] header
  // and the count itself.
  device_.Write("My Flash Disk/MaintainBack.ini", "[Ini]\r\nIniLineCount=3\r\n[NaviSetScreenValues]\r\n");
  device_.Write("My Flash Disk/CoordinatesBack.ini", "[Ini]\r\nIniLineCount=3\r\n[Map]\r\n");
  const std::string soundMaintain = "[NaviSetScreenValues]\r\nDispColor=0\r\nIconSignal=0\r\n";
  const std::string soundCoordinates = "[Map]\r\nLastLongitude=0\r\nLastLatitude=0\r\n";
  for (const auto& row : damaged) {
    device_.Write("My Flash Disk/Maintain.ini", soundMaintain);
    device_.Write("My Flash Disk/Coordinates.ini", soundCoordinates);
    // Written after the two sound ini files, so a damaged ini replaces its sound version, while a
    // damaged .dat leaves both ini files sound.
    device_.Write(row.file, row.content);
    CMapScreen screen;
    ASSERT_EQ(screen.Create(0, nullptr, u"row", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    screen.Init(screen.GetSafeHwnd(), 480, 272);
    // The row's flag constant is also the index into m_bRestored, so this checks the flag's place
    // as well as that the other four stay 0.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(screen.GetContext().m_bRestored[static_cast<size_t>(i)], i == row.flag ? 1 : 0) << row.file << " " << i;
    screen.Destroy();
    wintest::Pump();
    // The loop rewrites the two ini files but not the .dat files; one left behind would raise its
    // flag in the next row too.
    std::filesystem::remove(device_.HostPath(row.file));
  }

  // Each palette file holds one colour in all its entries, which names it.
  auto palette = [](uint8_t red) {
    std::string entries;
    // An entry is four bytes: red, 0x20, 0x30 and a zero. The braces build the string from single
    // characters, so the zero byte is kept and the file comes to 256 * 4 = 1024 bytes.
    for (int i = 0; i < 256; ++i) entries += std::string{static_cast<char>(red), '\x20', '\x30', '\0'};
    return entries;
  };
  device_.Write("My Flash Disk/NORMAL.plx", palette(0x40));
  device_.Write("My Flash Disk/NIGHT.plx", palette(0x80));
  device_.Write("My Flash Disk/OUTDOOR.plx", palette(0xC0));
  // Colours 0, 1 and 2 each pick a palette of their own. The value 7 is outside that range and
  // ends up with the same palette as 2.
  const struct {
    int colour;
    COLORREF first;
  } palettes[] = {{0, RGB(0x40, 0x20, 0x30)}, {1, RGB(0x80, 0x20, 0x30)}, {2, RGB(0xC0, 0x20, 0x30)}, {7, RGB(0xC0, 0x20, 0x30)}};
  for (const auto& row : palettes) {
    device_.Write("My Flash Disk/Maintain.ini",
                  "[NaviSetScreenValues]\r\nDispColor=" + std::to_string(row.colour) + "\r\nIconSignal=0\r\n");
    CMapScreen screen;
    ASSERT_EQ(screen.Create(0, nullptr, u"row", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    screen.Init(screen.GetSafeHwnd(), 480, 272);
    // The palette's colour paints the map's ground.
    CVistrel& map = screen.GetContext().m_MapEngine;
    Gdi_StartRecording(nullptr);
    map.SetCompulsionRedraw();
    map.Refresh();
    // The ground may be painted by either kind of fill, and other fills may be recorded with it,
    // so the test asks only that the palette's colour is among them. The mask drops the top byte,
    // which is no part of the colour.
    std::vector<COLORREF> fills;
    for (const GdiRecord& g : Gdi_Recorded())
      if (g.op == GdiOp::FillRect || g.op == GdiOp::PatBlt) fills.push_back(g.color & 0xFFFFFF);
    Gdi_StopRecording();
    EXPECT_NE(std::find(fills.begin(), fills.end(), row.first), fills.end()) << row.colour;
    screen.Destroy();
    wintest::Pump();
  }
}

// A plain window that only queues what it is sent.
HWND QueueWindow() {
  wintest::EnsureClass(u"MapTestQueue", DefWindowProcW);
  return CreateWindowExW(0, u"MapTestQueue", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(GpsMapEvent, TenFixesWhileTheInterfaceIsBusyLeaveOneMessageWithTheTenth) {
  wintest::UseHeadlessScreen();
  HWND window = QueueWindow();
  CGpsMapEvent listener;
  listener.SetTargetWindow(window);
  // The ten fixes are delivered and the thread joined before this thread looks at its queue, which
  // stands for an interface too busy to take anything. Fix i has longitude 128736000 + i, so the
  // tenth can be told by 128736010.
  std::thread positioning([&] {
    for (uint8_t i = 1; i <= 10; ++i) listener.OnData(maptest::StampedRecord(i, 128736000 + i, 32832000).data());
  });
  positioning.join();
  // The status goes by post as well: it is queued, nothing waits for it.
  EXPECT_TRUE(listener.OnStatus(2));
  int data = 0, status = 0;
  MSG msg{};
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message == WFC_Messages().gpsData) ++data;
    if (msg.message == WFC_Messages().gpsChangeSt && msg.wParam == 2) ++status;
  }
  EXPECT_EQ(data, 1);
  EXPECT_EQ(status, 1);
  uint8_t record[GPS_RECORD_SIZE];
  // Taking the record uses it up: the second call below returns false and the next delivery posts
  // a message again.
  ASSERT_TRUE(listener.TakeRecord(record));
  EXPECT_EQ(record[100], 10) << "the newest record";
  EXPECT_EQ(GPS_GetLe32(record, GPS_OFF_LONGITUDE), 128736010);
  EXPECT_FALSE(listener.TakeRecord(record)) << "nothing new since";
  // Once taken, the next fix posts again.
  listener.OnData(maptest::StampedRecord(11, 1, 1).data());
  EXPECT_TRUE(PeekMessageW(&msg, window, WFC_Messages().gpsData, WFC_Messages().gpsData, PM_REMOVE));
  DestroyWindow(window);
}

TEST(GpsMapEvent, AThreadDeliveringFlatOutAlwaysHandsOverWholeRecords) {
  wintest::UseHeadlessScreen();
  HWND window = QueueWindow();
  CGpsMapEvent listener;
  listener.SetTargetWindow(window);
  std::atomic<bool> done{false};
  std::thread positioning([&] {
    // The stamp is the low byte of i, and the longitude is i itself. For i = 300 the stamp is 44
    // and the longitude's low byte is 44 too, so a record mixed from two deliveries can be
    // recognised after the stamp has wrapped.
    for (int i = 0; i < 20000; ++i) listener.OnData(maptest::StampedRecord(static_cast<uint8_t>(i), i, i).data());
    done = true;
  });
  int taken = 0, torn = 0;
  MSG msg{};
  uint8_t record[GPS_RECORD_SIZE];
  // The flag is read before the queue. Once it is true the last delivery is over, so a queue found
  // empty after that stays empty and no message is missed.
  while (!done || PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE)) {
    if (!PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) continue;
    if (msg.message != WFC_Messages().gpsData) continue;
    if (listener.TakeRecord(record)) {
      ++taken;
      // Counted as torn when the record is not whole in itself or when its longitude and stamp
      // come from different deliveries.
      torn += !maptest::WholeRecord(record) || static_cast<uint8_t>(GPS_GetLe32(record, GPS_OFF_LONGITUDE)) != record[100];
    }
  }
  positioning.join();
  // No exact number can be expected, since newer records replace untaken ones at a pace that
  // depends on the threads.
  EXPECT_GT(taken, 0);
  EXPECT_EQ(torn, 0);
  DestroyWindow(window);
}

TEST_F(MapLifeCycleTest, FixesReachTheMapWindowAndTheEndIsCleanWhileTheyCome) {
  const std::vector<NmeaDriveFix> fixes = maptest::WriteDriveLog(device_, "drive.nmea");
  // Set before Start(), which opens the positioning connection. The replay loops, so fixes are
  // still arriving when the screen is ended below.
  setenv("ORVIK_GPS", ("replay:" + device_.HostPath("drive.nmea") + ":50:loop").c_str(), 1);
  CMapScreen& screen = Start();
  CAppContext& c = screen.GetContext();
  // The record gets into the context through a window message, so the queue is pumped while
  // waiting. The wait gives up after 3000 turns of at least a millisecond, and the decode below
  // then reports the failure.
  for (int i = 0; i < 3000 && c.m_GpsRecord[GPS_OFF_STATUS] != 'A'; ++i) {
    wintest::Pump();
    Sleep(1);
  }
  GPS_Fix got;
  ASSERT_TRUE(GPS_DecodeRecord(c.m_GpsRecord.data(), &got));
  EXPECT_EQ(got.status, 'A');
  bool known = false;
  // Timing decides which fix is seen, so any fix of the drive will do, with one unit of tolerance
  // in each coordinate.
  for (const NmeaDriveFix& f : fixes) known = known || (std::abs(f.longitude - got.longitude) <= 1 && std::abs(f.latitude - got.latitude) <= 1);
  EXPECT_TRUE(known) << "a fix of the drive";

  ASSERT_TRUE(EndAndPump());
  // The list is compared whole, so the order counts: the guide is destroyed before the route, and
  // each only once.
  EXPECT_EQ(FacadeCalls(), (std::vector<std::string>{"route folder \\My Flash Disk\\ROUTE\\", "guide destroy", "route destroy"}));
  EXPECT_EQ(c.m_pGpsConnection, nullptr) << "deleted once";
  EXPECT_EQ(c.m_pRouteOverlay, nullptr);
  EXPECT_EQ(c.m_pMarkOverlay, nullptr);
  EXPECT_EQ(screen.GetMatching(), nullptr);
  EXPECT_EQ(screen.GetVoice(), nullptr);
  EXPECT_EQ(c.m_hScalePenWhite, nullptr);
  EXPECT_TRUE(screen.IsClosing());
  EXPECT_EQ(c.m_pRouteWork, screen.GetInducement().GetViaList()) << "not freed by the end: the panels own it";
  // The window lives on after its destroy handler: what still comes does nothing.
  ASSERT_TRUE(IsWindow(screen.GetSafeHwnd()));
  // The record is cleared first, so that a handler still storing or copying fixes after the end
  // would leave a trace in it.
  c.m_GpsRecord.fill(0);
  PostMessageW(screen.GetSafeHwnd(), WFC_Messages().gpsData, 0, 0);
  SendMessageW(screen.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&c), 0);
  wintest::Pump();
  EXPECT_EQ(c.m_GpsRecord[GPS_OFF_STATUS], 0);
}

TEST_F(MapLifeCycleTest, WithLogOutTheRunWritesItsLogFile) {
  device_.Write("My Flash Disk/Orvik.ini", "[Log]\r\nLogOut=1\r\nOutput=\\My Flash Disk\\run.log\r\n");
  Start();
  EXPECT_NE(screen_->GetContext().m_hLogFile, INVALID_HANDLE_VALUE);
  // The screen is ended before the log is read, because its last line is written only then.
  ASSERT_TRUE(EndAndPump());
  const std::string log = device_.Read("My Flash Disk/run.log");
  EXPECT_NE(log.find("map screen started"), std::string::npos) << log;
  EXPECT_NE(log.find("map screen ends"), std::string::npos) << log;
  // The screen is deleted here and the pointer cleared, so the fixture is not left with a dangling
  // one. The log categories are switched off again for the tests that follow in the same process.
  delete screen_;
  screen_ = nullptr;
  LOG_SetAllCategoriesOff();
}

}  // namespace

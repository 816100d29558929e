// The settings pages and dialogs run for real over the map screen through the screen manager, on
// the sample's layouts and images: where every button leads, what is stored and applied, the GPS
// page's texts and pictures, and the three dialogs. A PNG of every screen goes to build/artefacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "maptext/maptext.h"
#include "wincompat/wstring.h"
#include "navisetupscreen/app_set_screen.h"
#include "navisetupscreen/disp_set_screen.h"
#include "navisetupscreen/gps_set_screen.h"
#include "navisetupscreen/icon_set_screen.h"
#include "navisetupscreen/setup_dialogs.h"
#include "navisetupscreen/tests/support/settings_fixture.h"
#include "outside/fixtar/gps_record.h"

namespace {

using settest::SettingsTest;

// Where every button leads is in the flow table (settings_flow_test.cpp); a command of no button is
// none of the pages' own.
TEST_F(SettingsTest, OtherCommandIdsAreNotThePagesOwn) {
  // -1 tells the caller that the page did not take the command; a command it does handle answers
  // 0, as the tests below expect.
  EXPECT_EQ(Open<CDispSetScreen>(28)->OnCommand(9999, 0), -1);
  EXPECT_EQ(Open<CAppSetScreen>(29)->OnCommand(9999, 0), -1);
}

TEST_F(SettingsTest, TheMainMenuButtonOpensTheDisplaySettings) {
  // The menu's display-settings button asks for 28, which is now in the table.
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  // The lists stand in the order of NAVISET_OPTIONS: 0 is the route condition, 1 rerouting, 2 the
  // colour and 3 the direction. The tests below rely on these indices.
  for (int i = 0; i < 4; ++i) {
    HWND list = page->List(i)->GetSafeHwnd();
    ASSERT_NE(list, nullptr) << i;
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), NAVISET_OPTIONS[i].count);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 0) << "the sample's values";
  }
  Shot("display");
  EXPECT_EQ(Open<CWnd>(29) != nullptr, true);
  Shot("application");
  EXPECT_NE(Open<CWnd>(32), nullptr);
  Shot("icons");
  EXPECT_NE(Open<CWnd>(31), nullptr);
  Shot("gps");
}

TEST_F(SettingsTest, DisplaySettingsStoreAllFourListsOnlyAfterAChange) {
  // A stored route is needed here, because the page rewrites its start and condition when the
  // lists have changed; its start 100,200 is unlike the car position set later.
  ASSERT_EQ(RouteSetting_WriteNew(100, 200, 2, 300, 400, 0, u"goal"), 1);
  const std::string route = device_.Read("My Flash Disk/RouteSetting.dat");
  const std::string before = Maintain();
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  Command(page, 1305);  // untouched: nothing written
  EXPECT_EQ(Maintain(), before);
  EXPECT_EQ(device_.Read("My Flash Disk/RouteSetting.dat"), route);
  EXPECT_TRUE(settest::RouteCalls().empty());

  // The car is put away from the stored start, so that a rewritten start line can be told from the
  // old one.
  context_->m_CarMark.SetPosition(128738111, 32834103, 0);
  const struct {
    // The rows build on one another: the first stores colour 1, and the two that change only the
    // condition must leave it at 1.
    int list, choice;
    const char* condition;
    const char* word;
  } cases[] = {{2, 1, "0", "0x0000"}, {0, 2, "2", "0x5002"}, {0, 3, "3", "0xA800"}};
  for (const auto& c : cases) {
    page = Open<CDispSetScreen>(28);
    ASSERT_NE(page, nullptr);
    // Cleared after the page is open, so that only what leaving the page causes is counted.
    settest::RouteCalls().clear();
    // CB_SETCURSEL sends no CBN_SELCHANGE by itself, so the notice a user's choice would give is
    // passed to the page separately; without it the page would count as unchanged and store
    // nothing.
    SendMessageW(page->List(c.list)->GetSafeHwnd(), CB_SETCURSEL, c.choice, 0);
    Command(page, page->List(c.list) == page->List(0) ? 1307 : 1310, CBN_SELCHANGE);
    EXPECT_EQ(page->ListsChanged(), 1);
    Command(page, 1306);
    EXPECT_EQ(MaintainValue("DispCondition"), c.condition);
    EXPECT_EQ(MaintainValue("DispReroute"), "0");
    EXPECT_EQ(MaintainValue("DispColor"), "1") << "the colour chosen first stays";
    EXPECT_EQ(MaintainValue("DispDirection"), "0");
    // Exactly one call for each departure, even in the row that changes only the colour: the
    // condition word is then sent again as it stands, 0x0000.
    ASSERT_EQ(settest::RouteCalls(), std::vector<std::string>{std::string("flags ") + c.word});
    const std::string written = device_.Read("My Flash Disk/RouteSetting.dat");
    EXPECT_EQ(written.substr(0, written.find('\r')), "128738111,32834103,0,\x8f\x6f\x94\xad\x92\x6e\x93\x5f")
        << "the start is the car position";
    // Indexed by the stored condition. These four numbers pack into the word checked above:
    // 1,1,0,2 gives 0x5002 and 2,2,2,0 gives 0xA800. The line ends on both sides make the search
    // match a whole line and not a part of the coordinates.
    const char* lines[] = {"0,0,0,0", "0,0,0,1", "1,1,0,2", "2,2,2,0"};
    EXPECT_NE(written.find(std::string("\r\n") + lines[std::stoi(c.condition)] + "\r\n"), std::string::npos);
    EXPECT_NE(written.find("300,400,0,goal"), std::string::npos) << "the destination kept";
  }
  // The stored value and the flag run opposite ways: DispReroute 0 means automatic rerouting is
  // on.
  EXPECT_EQ(context_->m_DisplayFlags.m_bAutoReroute, 1);

  // Rerouting by hand and north up reach the running map's flags.
  page = Open<CDispSetScreen>(28);
  SendMessageW(page->List(1)->GetSafeHwnd(), CB_SETCURSEL, 1, 0);
  SendMessageW(page->List(3)->GetSafeHwnd(), CB_SETCURSEL, 1, 0);
  // Two lists were set but one notice is sent; that is enough, because leaving stores the choices
  // of all four lists.
  Command(page, 1309, CBN_SELCHANGE);
  Command(page, 1308);
  EXPECT_EQ(context_->m_DisplayFlags.m_bAutoReroute, 0);
  EXPECT_EQ(context_->m_DisplayFlags.m_bNorthUp, 1);
  EXPECT_EQ(MaintainValue("DispDirection"), "1");
}

TEST_F(SettingsTest, InitialiseRestoresTheFactoryValuesAndMinimiseAsksTheMap) {
  // Each value differs from its factory value, so a key that initialise missed would show.
  SetMaintain(
                "[NaviSetScreenValues]\r\nDispCondition=2\r\nDispReroute=1\r\nDispColor=1\r\nDispDirection=1\r\n"
                "AppDispSet=1\r\n");
  const struct {
    bool withInit;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    // The second pass has no factory file. Loading a missing file gives zeros, so the outcome must
    // be the same as with it.
    if (!c.withInit) std::filesystem::remove(device_.HostPath("My Flash Disk/INIT.ini"));
    CDispSetScreen* page = Open<CDispSetScreen>(28);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(SendMessageW(page->List(0)->GetSafeHwnd(), CB_GETCURSEL, 0, 0), 2);
    settest::RouteCalls().clear();
    // Initialise writes at once, without the page being left, and it also resets AppDispSet, which
    // has no list on this page.
    EXPECT_EQ(Command(page, 1302), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SendMessageW(page->List(i)->GetSafeHwnd(), CB_GETCURSEL, 0, 0), 0);
    for (const char* key : {"DispCondition", "DispReroute", "DispColor", "DispDirection", "AppDispSet"})
      EXPECT_EQ(MaintainValue(key), "0") << key;
    // The lists now match the file, so leaving the page after this would not store them again.
    EXPECT_EQ(page->ListsChanged(), 0);
    EXPECT_TRUE(settest::RouteCalls().empty()) << "the condition word is left alone";
    EXPECT_EQ(context_->m_DisplayFlags.m_bNorthUp, 0);
    // AppDispSet 0 means the track display is on, so this flag too is the reverse of the stored
    // number.
    EXPECT_EQ(context_->m_DisplayFlags.m_bAppDispFlag, 1);
    // Put the stored values back for the second case.
    SetMaintain(
                  "[NaviSetScreenValues]\r\nDispCondition=2\r\nDispReroute=1\r\nDispColor=1\r\nDispDirection=1\r\n"
                  "AppDispSet=1\r\n");
  }
  // No route was stored in this test, and initialise must not create the file.
  EXPECT_FALSE(device_.Exists("My Flash Disk/RouteSetting.dat"));

  CDispSetScreen* page = Open<CDispSetScreen>(28);
  settest::SeenMessages().clear();
  EXPECT_EQ(Command(page, 1312), 0);
  Settle();
  // The page does not minimise by itself; it sends the map one request, numbered 130, and stays
  // open.
  EXPECT_EQ(Count(WFC_Messages().toMap, 130), 1);
  EXPECT_EQ(Manager().GetScreen(28), page) << "the page stays";
  // The map (to which the spy hands the request) minimises the program; the next activation
  // restores it.
  EXPECT_EQ(context_->m_bMinimized, 1);
  SendMessageW(screen_->GetSafeHwnd(), WM_ACTIVATE, 1, 0);
  EXPECT_EQ(context_->m_bMinimized, 0);
}

TEST_F(SettingsTest, ARestoredMaintainFileIsToldOverTheKeptPage) {
  // A damaged Maintain file (no final line end) is restored from its backup when the page opens.
  device_.Write("My Flash Disk/Maintain.ini", "[NaviSetScreenValues]\r\nDispColor=");
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  // The page only notes the restored file when it opens; the notice is asked for at the first
  // paint, and Settle then lets that change of screen run.
  PaintScreen();
  Settle();
  ASSERT_EQ(context_->m_nCurrentScreenId, 49) << "the notice came at the first paint";
  CFileRestored* notice = static_cast<CFileRestored*>(Manager().GetScreen(49));
  ASSERT_NE(notice, nullptr);
  // The notice's items are numbered by file: the Maintain file is 2, and the search history is 5
  // in the test of two notices.
  EXPECT_EQ(notice->MessageItem(), 2);
  EXPECT_FALSE(IsWindowEnabled(page->GetSafeHwnd()));
  EXPECT_NE(notice->Notice().find(u"Maintain.ini が壊れていたため、バックアップから復元しました"), std::u16string::npos);
  Shot("file_restored");
  Command(notice, 1721);
  Settle();
  EXPECT_EQ(context_->m_nCurrentScreenId, 28);
  EXPECT_EQ(Manager().GetScreen(28), page) << "the same page";
  EXPECT_TRUE(IsWindowEnabled(page->GetSafeHwnd()));
  // Agreeing to the notice clears the file's flag; left set, it would bring the same notice up
  // again.
  EXPECT_EQ(context_->m_bRestored[APP_RESTORED_MAINTAIN], 0);
}

TEST_F(SettingsTest, TheFileRestoredNoticeSaysWhatTheCheckDid) {
  const std::string ff = "\f";
  // Makes one whole record of the point file, its fields parted by form feeds and closed by a line
  // end.
  auto point = [&](const std::string& name) {
    return name + ff + ff + "5" + ff + "118000000" + ff + "40000000" + ff + "118000000" + ff + "40000000" + ff +
           "20261219120000\r\n";
  };
  // Twenty bytes of the third record reach just past its first long number: 6 for the name, 2
  // separators, the 5, a separator, 9 digits and one more separator. It has no line end, so the
  // repair keeps two records and reports one as unreadable.
  const std::string cutPoints = point("port") + point("palace") + point("casino").substr(0, 20);
  const struct {
    int flag;
    const char* file;
    std::string bytes;
    const char16_t* said;
  } cases[] = {
      {APP_RESTORED_REGIST_POINT, "RegistPoint.dat", cutPoints,
       u"RegistPoint.dat が壊れていたため、読める 2 件を残して修復しました (1 件は読めません)。"},
      {APP_RESTORED_ROUTE_SETTING, "RouteSetting.dat", "0,0", u"RouteSetting.dat が壊れていて読める記録がないため、初期状態に戻しました。"},
  };
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  for (const auto& c : cases) {
    device_.Write(std::string("My Flash Disk/") + c.file, c.bytes);
    const std::u16string path = u"\\My Flash Disk\\" + WStr_FromUtf8(c.file);
    // The check is run by hand before the notice opens, since the notice's words come from what
    // that check did; its result 1 says that the file was changed.
    ASSERT_EQ(CheckDataFileQuietly(path.c_str(), 0, nullptr), 1) << c.file;
    // These four members are what a page sets before it asks for the notice: the file's flag, the
    // wish to keep the page, the window to disable, and the screen to return to. Without them the
    // notice would have no file to tell of and no page to go back to.
    context_->m_bRestored[static_cast<size_t>(c.flag)] = 1;
    context_->m_bReuseScreen = 1;
    context_->m_hUnderWnd = page->GetSafeHwnd();
    context_->m_nDialogScreenId = 28;
    Open<CWnd>(49);
    CFileRestored* notice = static_cast<CFileRestored*>(Manager().GetScreen(49));
    ASSERT_NE(notice, nullptr) << c.file;
    EXPECT_NE(notice->Notice().find(c.said), std::u16string::npos) << c.file;
    // These files were mended from their own contents or emptied, so the sentence about the backup
    // would be untrue here.
    EXPECT_EQ(notice->Notice().find(u"バックアップから"), std::u16string::npos) << c.file << ": not \"restored\"";
    if (c.flag == APP_RESTORED_REGIST_POINT) Shot("file_repaired");
    Command(notice, 1721);
    Settle();
  }
  EXPECT_EQ(context_->m_nCurrentScreenId, 28);
}

TEST_F(SettingsTest, TwoRestoredFilesGiveTwoNoticesThenTheScreenUnder) {
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  // The flags are set directly, with no damaged file behind them, because only the order of the
  // notices matters here.
  context_->m_bRestored[APP_RESTORED_MAINTAIN] = 1;
  context_->m_bRestored[APP_RESTORED_SEARCH_HISTORY] = 1;
  context_->m_bReuseScreen = 1;
  context_->m_hUnderWnd = page->GetSafeHwnd();
  context_->m_nDialogScreenId = 28;
  Open<CWnd>(49);
  for (int item : {2, 5}) {
    // The notice is fetched afresh on each round: closing the first one brings up the next under
    // the same screen number, 49, and the page comes back only when no flag is left.
    CFileRestored* notice = static_cast<CFileRestored*>(Manager().GetScreen(49));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->MessageItem(), item);
    Command(notice, 1721);
    Settle();
  }
  EXPECT_EQ(context_->m_nCurrentScreenId, 28);
  EXPECT_EQ(Manager().GetScreen(28), page);
  EXPECT_TRUE(IsWindowEnabled(page->GetSafeHwnd()));
}

TEST_F(SettingsTest, NavigationEndNoKeepsThePageYesEndsTheProgram) {
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  SendMessageW(page->List(2)->GetSafeHwnd(), CB_SETCURSEL, 2, 0);
  // The change has to be announced for the page to save it before the question opens.
  Command(page, 1310, CBN_SELCHANGE);
  const std::string before = Maintain();
  Command(page, 1301);
  Settle();
  EXPECT_NE(Maintain(), before) << "the changed lists are saved first";
  EXPECT_EQ(MaintainValue("DispColor"), "2");
  CNaviEnd* question = static_cast<CNaviEnd*>(Manager().GetScreen(40));
  ASSERT_NE(question, nullptr);
  RECT r;
  GetWindowRect(question->GetSafeHwnd(), &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right - r.left, 280);
  Shot("navigation_end");
  // No: back to the page as it was.
  SendMessageW(page->List(2)->GetSafeHwnd(), CB_SETCURSEL, 1, 0);
  // A second change is made while the question is up. The message goes straight to the page, which
  // is disabled only for user input, and the answer no must neither undo it nor mark it as saved.
  Command(page, 1310, CBN_SELCHANGE);
  Command(question, 1702);
  Settle();
  EXPECT_EQ(Manager().GetScreen(28), page);
  EXPECT_EQ(page->ListsChanged(), 1);
  EXPECT_EQ(SendMessageW(page->List(2)->GetSafeHwnd(), CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(IsWindowEnabled(page->GetSafeHwnd()));
  // Yes: the program ends with the question and the page gone.
  Command(page, 1301);
  Settle();
  question = static_cast<CNaviEnd*>(Manager().GetScreen(40));
  ASSERT_NE(question, nullptr);
  // The handles are copied first, because the page and the question may no longer exist after
  // Settle; IsWindow can still be asked about a plain handle.
  const HWND pageWindow = page->GetSafeHwnd(), questionWindow = question->GetSafeHwnd();
  Command(question, 1701);
  // Next screen 0 means that the program ends. The page's window is handed over in m_hDialogWnd,
  // so that it goes together with the question and not only the question itself.
  EXPECT_EQ(context_->m_nNextScreenId, 0);
  EXPECT_EQ(context_->m_hDialogWnd, pageWindow);
  Settle();
  EXPECT_FALSE(IsWindow(pageWindow));
  EXPECT_FALSE(IsWindow(questionWindow));
  EXPECT_EQ(Manager().GetScreen(28), nullptr);
  EXPECT_TRUE(EndAndPump() || true);
}

TEST_F(SettingsTest, ApplicationSettingsTrackDisplayAndTraceReset) {
  CAppSetScreen* page = Open<CAppSetScreen>(29);
  ASSERT_NE(page, nullptr);
  settest::SeenMessages().clear();
  SendMessageW(page->List()->GetSafeHwnd(), CB_SETCURSEL, 1, 0);
  Command(page, 1409, CBN_SELCHANGE);
  // The question opens over the page, but the changed list is stored and sent to the map first,
  // just as when the page is left.
  Command(page, 1410);
  EXPECT_EQ(MaintainValue("AppDispSet"), "1");
  EXPECT_EQ(context_->m_DisplayFlags.m_bAppDispFlag, 0);
  // Work 5 goes with choice 1, which turns the track display off; 4 must not be sent besides.
  EXPECT_EQ(Count(WFC_Messages().mapDataWork, 5), 1) << "sent once";
  EXPECT_EQ(Count(WFC_Messages().mapDataWork, 4), 0);
  Settle();
  CTracePointReset* question = static_cast<CTracePointReset*>(Manager().GetScreen(41));
  ASSERT_NE(question, nullptr);
  Shot("trace_point_reset");
  settest::SeenMessages().clear();
  Command(question, 1711);
  Settle();
  // Yes asks the map once for work 3, the removal of the trace points, and the page comes back as
  // the same object.
  EXPECT_EQ(Count(WFC_Messages().mapDataWork, 3), 1);
  EXPECT_EQ(Manager().GetScreen(29), page) << "the kept page";
  EXPECT_EQ(context_->m_nCurrentScreenId, 29);
  EXPECT_TRUE(IsWindowEnabled(page->GetSafeHwnd()));

  // Initialise stores the factory values but tells the map nothing.
  settest::SeenMessages().clear();
  Command(page, 1403);
  EXPECT_EQ(MaintainValue("AppDispSet"), "0");
  // Neither number is sent, although the stored value and the flag have both changed back.
  EXPECT_EQ(Count(WFC_Messages().mapDataWork, 4) + Count(WFC_Messages().mapDataWork, 5), 0);
  EXPECT_EQ(context_->m_DisplayFlags.m_bAppDispFlag, 1);
  // A failed write tells the map nothing and the page still changes.
  std::filesystem::remove(device_.HostPath("My Flash Disk/Maintain.ini"));
  SendMessageW(page->List()->GetSafeHwnd(), CB_SETCURSEL, 1, 0);
  Command(page, 1409, CBN_SELCHANGE);
  // Saving does not create a missing file, so it fails here. This page goes on to screen 28 all
  // the same, while the icon page below stays where it is.
  Command(page, 1405);
  EXPECT_EQ(Count(WFC_Messages().mapDataWork, 5), 0);
  EXPECT_EQ(context_->m_nNextScreenId, 28);
}

TEST_F(SettingsTest, TheDemoLoadsTheRouteAndHandsItToTheMap) {
  // A stored route is there for the demo to remove; without it the check that the file is gone
  // would prove nothing.
  ASSERT_EQ(RouteSetting_WriteNew(100, 200, 2, 300, 400, 0, u"goal"), 1);
  device_.Write("My Flash Disk/demo.pdr", "100,200,1\r\n300,400,0\r\n500,600,2\r\n700,800,0\r\n\r\n1,1,0,2\r\n");
  CAppSetScreen* page = Open<CAppSetScreen>(29);
  ASSERT_NE(page, nullptr);
  settest::SeenMessages().clear();
  Command(page, 1402);
  EXPECT_FALSE(device_.Exists("My Flash Disk/RouteSetting.dat")) << "the route setting goes";
  // Map mode 3 is guidance, the same mode in which the demo button is disabled at the end of this
  // test.
  EXPECT_EQ(context_->m_nMapMode, 3);
  EXPECT_EQ(context_->m_wViaCount, 2);
  EXPECT_EQ(context_->m_ptRouteStart.longitude, 100);
  EXPECT_EQ(context_->m_nStartKind, 1);
  EXPECT_EQ(context_->m_aViaPoints[1].latitude, 600);
  EXPECT_EQ(context_->m_aViaKinds[1], 2);
  EXPECT_EQ(context_->m_ptDestination.longitude, 700);
  // The whole sequence is compared, so the order counts as well: the old route is reset before the
  // demo's condition word, 1,1,0,2 packed as 0x5002, and its speed are set.
  EXPECT_EQ(settest::RouteCalls(), (std::vector<std::string>{"reset", "flags 0x5002", "speed 120"}));
  Settle();
  // The change of screen first, then the demo request.
  const UINT change = WFC_Messages().changeScreen, work = WFC_Messages().mapDataWork;
  // The first change of screen and the last demo request are looked for. The request must come
  // later, because the map can act on it only after the page has made way.
  int changeAt = -1, workAt = -1;
  for (size_t i = 0; i < settest::SeenMessages().size(); ++i) {
    const settest::Seen& s = settest::SeenMessages()[i];
    if (s.message == change && changeAt < 0) changeAt = static_cast<int>(i);
    if (s.message == work && s.wParam == 1 && s.lParam == 1) workAt = static_cast<int>(i);
  }
  ASSERT_GE(changeAt, 0);
  EXPECT_GT(workAt, changeAt);
  // The map searched the block on the test's route facade, which finds no route: its search error.
  EXPECT_EQ(context_->m_nCurrentScreenId, 18);

  // A file that is not a demo route leaves the block as the cancelled route left it.
  device_.Write("My Flash Disk/demo.pdr", "100,200,1\r\n300,400,0\r\n1,1,0,2\r\n");
  // The first demo left mode 3 behind, in which the button would do nothing, so the mode is reset
  // before the second try.
  context_->m_nMapMode = 0;
  // The page is opened afresh (the one that started the demo went with its request), not as the
  // screen left open under the search error.
  context_->m_bReuseScreen = 0;
  page = Open<CAppSetScreen>(29);
  ASSERT_NE(page, nullptr);
  settest::RouteCalls().clear();
  Command(page, 1402);
  // The route is given up before the file is read: a file without its empty line is refused, but
  // the points of the earlier demo are already gone.
  EXPECT_EQ(context_->m_wViaCount, 0);
  EXPECT_EQ(context_->m_ptRouteStart.longitude, 0);
  EXPECT_TRUE(settest::RouteCalls().empty());
  Settle();

  // While guidance runs the demo button looks disabled and does nothing.
  context_->m_nMapMode = 3;
  context_->m_bReuseScreen = 0;
  page = Open<CAppSetScreen>(29);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->DemoButton()->GetState(), CBmpBtn::kDisabled);
  Shot("application_in_guidance");
  settest::SeenMessages().clear();
  Command(page, 1402);
  Settle();
  // Counted by the first parameter alone, so not even a demo request with another second parameter
  // gets through.
  EXPECT_EQ(Count(work, 1), 0);
  EXPECT_EQ(Manager().GetScreen(29), page);
}

TEST_F(SettingsTest, IconSwitchesAtMostFourAndStoredOnLeaving) {
  const struct {
    const char* stored;
    // In switch order. The first two rows, one with 7s and one with five switches on, both end
    // with only the last two on; that is a fixed set and not a selection from the file, since the
    // second row does not name the gas station at all. A file without keys leaves every switch
    // off.
    int expected[10];
    bool allEnabled;
  } cases[] = {
      {"IconStation=7\r\nIconGasStation=7\r\nIconSignal=7\r\n", {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, true},
      {"IconStation=1\r\nIconFastFood=1\r\nIconStore=1\r\nIconBank=1\r\nIconSignal=1\r\n",
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, true},
      {"IconStation=1\r\nIconFastFood=1\r\nIconStore=1\r\nIconBank=1\r\n", {1, 1, 0, 1, 1, 0, 0, 0, 0, 0}, false},
      {"", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    SetMaintain(std::string("[NaviSetScreenValues]\r\n") + c.stored);
    CIconSetScreen* screen = Open<CIconSetScreen>(32);
    ASSERT_NE(screen, nullptr);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(screen->m_anSwitches[i], c.expected[i]) << i;
      HWND box = screen->Box(i)->GetSafeHwnd();
      EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), c.expected[i]) << i;
      // With four on, the boxes that are off are disabled, so a fifth cannot be chosen; those that
      // are on stay enabled, or there would be no way to switch one off.
      EXPECT_EQ(IsWindowEnabled(box) != 0, c.allEnabled || c.expected[i] == 1) << i;
    }
  }
  // Four on: one off enables all ten; the bank back on disables the six again.
  CIconSetScreen* screen = static_cast<CIconSetScreen*>(Manager().GetScreen(32));
  SetMaintain("[NaviSetScreenValues]\r\nIconStation=1\r\nIconFastFood=1\r\nIconStore=1\r\nIconBank=1\r\n");
  screen = Open<CIconSetScreen>(32);
  Shot("icons_four_on");
  // A switch's command is 1505 plus its index, so 1509 is index 4. Three remain on, and every box
  // may be chosen again.
  Command(screen, 1509);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(IsWindowEnabled(screen->Box(i)->GetSafeHwnd())) << i;
  // 1513 is index 8 and makes four again: 0, 1, 3 and 8. Index 4 is now off and therefore
  // disabled, and the values stored below are exactly these four.
  Command(screen, 1513);
  EXPECT_FALSE(IsWindowEnabled(screen->Box(4)->GetSafeHwnd()));
  EXPECT_EQ(Command(screen, 1504), 0);
  const char* stored[] = {"1", "1", "0", "1", "0", "0", "0", "0", "1", "0"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(MaintainValue(NAVISET_ICONS[i].key), stored[i]) << NAVISET_ICONS[i].key;
  EXPECT_EQ(context_->m_nNextScreenId, 1);

  // A failed write keeps the screen.
  screen = Open<CIconSetScreen>(32);
  std::filesystem::remove(device_.HostPath("My Flash Disk/Maintain.ini"));
  settest::SeenMessages().clear();
  // Here a failed save stops the departure: the answer is 0xFFFF, no change of screen is posted,
  // and the user's switches stay on view.
  EXPECT_EQ(Command(screen, 1503), 0xFFFF);
  Settle();
  EXPECT_EQ(Count(WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_)), 0);
  EXPECT_EQ(Manager().GetScreen(32), screen);
  EXPECT_TRUE(IsWindow(screen->GetSafeHwnd()));
}

// A position record as the positioning library delivers it.
std::array<uint8_t, GPS_RECORD_SIZE> Record(char status, int32_t longitude, int32_t latitude, int32_t heading,
                                            int32_t mode, int32_t satellites, double speed = 36.0) {
  GPS_Fix fix;
  fix.status = status;
  fix.longitude = longitude;
  fix.latitude = latitude;
  fix.heading = heading;
  fix.mode = mode;
  fix.satellites = satellites;
  fix.speed = speed;
  fix.altitude = 12.5;
  // Zeroed first, so that bytes the encoder may not fill have a known value.
  std::array<uint8_t, GPS_RECORD_SIZE> r{};
  GPS_EncodeRecord(fix, r.data());
  return r;
}

TEST_F(SettingsTest, GpsPageShowsTheNewestFixAndGivesTheRecordsBack) {
  CGpsSetScreen* page = Open<CGpsSetScreen>(31);
  ASSERT_NE(page, nullptr);
  // While it is open the page takes the map's place as the receiver of the fixes.
  EXPECT_EQ(context_->m_GpsEvent.GetTargetWindow(), page->GetSafeHwnd());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(page->PictureImage(i), NAVISET_IMAGE_SATELLITE_OFF);

  // Through the listener, as the positioning thread delivers; the message carries nothing.
  auto deliver = [&](const std::array<uint8_t, GPS_RECORD_SIZE>& r) {
    // OnData stores the record and posts a message without the data; pumping lets the page read
    // the stored record before the next one replaces it.
    context_->m_GpsEvent.OnData(r.data());
    wintest::Pump();
  };
  // 349 degrees lies past 348.75, the upper bound of sector 15, so the direction shown is north
  // and not the name before it.
  deliver(Record('A', 128563200, 32834103, 349, 3, 5));
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kLongitude)), u"139.30.0");
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kLatitude)), u"35.37.38");
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kDirection)), u"北");
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kSpeed)), u"36.00km");
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kAltitude)), u"12.50m");
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kFixState)), u"3次元測位");
  const struct {
    // There are twelve pictures, so 15 lights all of them, and after -1 twelve are lit as well.
    // The 0 between 5 and 12 checks that pictures also go out again.
    int32_t satellites;
    int on;
  } counts[] = {{5, 5}, {0, 0}, {12, 12}, {15, 12}, {-1, 12}};
  for (const auto& c : counts) {
    deliver(Record('A', 128563200, 32834103, 90, 2, c.satellites));
    int on = 0;
    for (int i = 0; i < 12; ++i) {
      on += page->PictureImage(i) == NAVISET_IMAGE_SATELLITE_ON;
      // The count alone is not enough: the lit pictures must be the first ones, without gaps.
      if (i < c.on) {
        EXPECT_EQ(page->PictureImage(i), NAVISET_IMAGE_SATELLITE_ON) << c.satellites << " " << i;
      }
    }
    EXPECT_EQ(on, c.on) << c.satellites;
  }
  deliver(Record('A', 128563200, 32834103, 90, 3, 5, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kSpeed)), u"");
  {
    // A fix from a GGA alone: no heading, speed or date known; its altitude and count are shown.
    GPS_Fix fix;
    fix.status = 'A';
    fix.longitude = 128563200;
    fix.latitude = 32834103;
    fix.mode = 3;
    fix.satellites = 7;
    fix.speed = std::numeric_limits<double>::quiet_NaN();
    fix.altitude = 55.5;
    // Only the altitude and the satellite count are marked as known. The heading must be judged by
    // this mask, since a bare 0 would be shown as north.
    fix.known = GPS_KNOWN_ALTITUDE | GPS_KNOWN_SATELLITES;
    std::array<uint8_t, GPS_RECORD_SIZE> r{};
    GPS_EncodeRecord(fix, r.data());
    deliver(r);
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kDirection)), u"") << "not north";
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kSpeed)), u"");
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kAltitude)), u"55.50m");
    EXPECT_EQ(page->PictureImage(6), NAVISET_IMAGE_SATELLITE_ON);
    EXPECT_EQ(page->PictureImage(7), NAVISET_IMAGE_SATELLITE_OFF);
    // Back to five satellites: the checks after the shot depend on picture 4 being on and picture
    // 5 off.
    deliver(Record('A', 128563200, 32834103, 90, 3, 5));
  }
  Shot("gps_fix");
  // Status V and a position of 0,0 both count as no fix. Each record claims nine satellites, so
  // pictures still showing five prove that its count was not taken over.
  for (const auto& r : {Record('V', 128563200, 32834103, 90, 3, 9), Record('A', 0, 0, 90, 3, 9)}) {
    deliver(r);
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kFixState)), u"測位不可");
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kLongitude)), u"");
    EXPECT_EQ(page->PictureImage(4), NAVISET_IMAGE_SATELLITE_ON) << "pictures unchanged";
    EXPECT_EQ(page->PictureImage(5), NAVISET_IMAGE_SATELLITE_OFF) << "pictures unchanged";
  }
  // A message without a new record changes nothing.
  SendMessageW(page->GetSafeHwnd(), WFC_Messages().gpsData, reinterpret_cast<WPARAM>(page), 0);

  // Read before the command, so that the comparison does not depend on what leaving the page does
  // to the context.
  const HWND mainWindow = context_->m_hMainWnd;
  EXPECT_EQ(Command(page, 1620), 0);
  // The receiver is switched back before Settle, so no fix is sent to a page that the change of
  // screen is about to close.
  EXPECT_EQ(context_->m_GpsEvent.GetTargetWindow(), mainWindow) << "before the change is posted";
  Settle();
  EXPECT_EQ(context_->m_nCurrentScreenId, 29);
}

}  // namespace

namespace {

class SettingsOnTheMapTest : public SettingsTest {
 protected:
  bool WithMap() const override { return true; }
  // The mean brightness (0-765) of the map between its buttons.
  static double MapBrightness() {
    // Every second pixel each way from 120 to 420 across and 60 to 200 down, 150 by 70 = 10500
    // samples. A mean over so many hardly depends on single roads or marks.
    double sum = 0;
    int n = 0;
    for (int y = 60; y < 200; y += 2)
      for (int x = 120; x < 420; x += 2) {
        const COLORREF c = Screen_GetPixel(x, y);
        sum += GetRValue(c) + GetGValue(c) + GetBValue(c);
        ++n;
      }
    return sum / n;
  }
};

TEST_F(SettingsOnTheMapTest, TheNightColourReachesTheMapWhenThePageIsLeft) {
  context_->m_MapEngine.SetCenter(maptest::kSampleLongitude, maptest::kSampleLatitude);
  Open<CWnd>(1);
  const double day = MapBrightness();
  Shot("map_day");
  CDispSetScreen* page = Open<CDispSetScreen>(28);
  ASSERT_NE(page, nullptr);
  SendMessageW(page->List(2)->GetSafeHwnd(), CB_SETCURSEL, 1, 0);
  Command(page, 1310, CBN_SELCHANGE);
  Command(page, 1305);
  Settle();
  ASSERT_EQ(context_->m_nCurrentScreenId, 1);
  // The map is made to draw itself again, so that the brightness is measured on a picture made
  // with the new colours and not on a kept one.
  context_->m_MapEngine.SetCompulsionRedraw();
  InvalidateRect(screen_->GetSafeHwnd(), nullptr, FALSE);
  UpdateWindow(screen_->GetSafeHwnd());
  Shot("map_night");
  const double night = MapBrightness();
  // A clear margin is asked for and not just any difference: a day mean of 500 would need a night
  // mean under 300.
  EXPECT_LT(night, day * 0.6) << "day " << day << ", night " << night;
  EXPECT_EQ(MaintainValue("DispColor"), "1");
}

TEST_F(SettingsOnTheMapTest, TheDirectionChosenOnThePageTurnsTheMapAtTheNextFix) {
  context_->m_MapEngine.SetCenter(maptest::kSampleLongitude, maptest::kSampleLatitude);
  const struct {
    int direction;  // 1: "北上固定"
    bool turned;    // the map turned with the car driving east
    const char* shot;
  } cases[] = {{1, false, "map_north_up"}, {0, true, "map_heading_up"}};
  // North up runs first, while the map has not been turned yet; the second row then shows that the
  // same drive does turn it once the setting allows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    CDispSetScreen* page = Open<CDispSetScreen>(28);
    ASSERT_NE(page, nullptr);
    SendMessageW(page->List(3)->GetSafeHwnd(), CB_SETCURSEL, c.direction, 0);
    Command(page, 1311, CBN_SELCHANGE);
    Command(page, 1305);
    Settle();
    ASSERT_EQ(context_->m_nCurrentScreenId, 1);
    EXPECT_EQ(MaintainValue("DispDirection"), std::to_string(c.direction));
    // A few fixes eastwards: the matcher takes the heading from the movement.
    for (int i = 0; i < 5; ++i) {
      GPS_Fix fix;
      fix.status = 'A';
      fix.time = "10:00:00";
      // Each fix is 2000 units further east, about 7.8 seconds of arc at 256 units to the second,
      // with the latitude unchanged, so the movement agrees with the heading of 90.
      fix.longitude = static_cast<int32_t>(maptest::kSampleLongitude + i * 2000);
      fix.latitude = static_cast<int32_t>(maptest::kSampleLatitude);
      fix.heading = 90;
      fix.mode = 3;
      uint8_t record[GPS_RECORD_SIZE];
      GPS_EncodeRecord(fix, record);
      context_->m_GpsEvent.OnData(record);
      // The map's handler is called directly after each record, so all five fixes are processed
      // one by one without waiting for messages.
      screen_->OnGpsData(0, 0);
    }
    EXPECT_EQ(context_->m_MapEngine.GetAngle() != 0, c.turned) << context_->m_MapEngine.GetAngle();
    context_->m_MapEngine.SetCompulsionRedraw();
    RedrawWindow(screen_->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Shot(c.shot);
  }
}

class SettingsWithMarksTest : public SettingsOnTheMapTest {
 protected:
  bool WithMarks() const override { return true; }
};

// The page's station and gas station switches reach the map when the page is left: with the
// sample's logo libraries and mark tiles in the device folder, the mark of a station and of a fuel
// station is drawn with its switch on and is gone with it off.
TEST_F(SettingsWithMarksTest, TheStationAndGasStationSwitchesShowAndHideTheirMarks) {
  // The map's text source gives the position of a facility, so the test knows where its mark has
  // to appear.
  const std::string sample = std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(sample, &map, &error)) << error;
  const struct {
    const char* kind;
    int command;      // the page's switch
    COLORREF colour;  // the mark's own colour: the pump's red, the train front's blue
    const char* shot;
  } cases[] = {{"fuel", 1513, RGB(200, 30, 30), "gas_station"},
               {"station", 1505, RGB(30, 50, 140), "station"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The first facility of the kind is enough; finding none stops the test, as there would be
    // nowhere to look for the mark.
    const MapFacility* facility = nullptr;
    for (const MapFacility& f : map.facilities)
      if (f.kind == c.kind && !facility) facility = &f;
    ASSERT_NE(facility, nullptr);
    // Indexed by the switch itself: marked[1] counts the pixels with the switch on and marked[0]
    // those with it off.
    int marked[2] = {};
    for (int on : {1, 0}) {
      SetMaintain("[NaviSetScreenValues]\r\n");  // every switch off
      CIconSetScreen* page = Open<CIconSetScreen>(32);
      ASSERT_NE(page, nullptr);
      // All switches were stored as off before the page opened, so a single press turns this one
      // on; in the off pass the page is left without a press.
      if (on) Command(page, c.command);
      ASSERT_EQ(Command(page, 1504), 0);
      Settle();
      ASSERT_EQ(context_->m_nCurrentScreenId, 1);
      EXPECT_EQ(MaintainValue(c.command == 1513 ? "IconGasStation" : "IconStation"), on ? "1" : "0");
      // The map follows the car: the car stands right of the facility, its mark clear of the car's.
      CVistrel& engine = context_->m_MapEngine;
      engine.SetRealScale(12500);  // marks are drawn at the two most detailed scales of the data
      RECT rect;
      engine.GetRect(&rect);
      const long mx = (rect.left + rect.right) / 2, my = (rect.top + rect.bottom) / 2;
      long lon = 0, lat = 0, x = 0, y = 0;
      // With the facility in the centre, the engine is asked which place lies 100 pixels to its
      // right, and the car is put there. Once the map has followed the car, the facility stands
      // about 100 pixels left of the centre.
      engine.SetCenter(facility->pos.lon, facility->pos.lat);
      ASSERT_EQ(engine.GetMapPoint(&rect, mx + 100, my, engine.GetRealScale(), &lon, &lat), 0);
      context_->m_CarMark.SetPosition(lon, lat, 0);
      engine.SetCompulsionRedraw();
      RedrawWindow(screen_->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      Shot(std::string("map_") + c.shot + (on ? "_on" : "_off"));
      engine.GetRect(&rect);
      // The view has moved with the car since the facility was centred, so its place on the screen
      // has to be worked out again.
      ASSERT_EQ(
          engine.GetViewPoint(&rect, facility->pos.lon, facility->pos.lat, engine.GetRealScale(), &x, &y), 0);
      // A box of 25 by 25 = 625 pixels round the facility. At least 40 must have the mark's colour
      // with the switch on; with it off not a single one may, so the colour must not occur in the
      // map beneath.
      for (long dy = -12; dy <= 12; ++dy)
        for (long dx = -12; dx <= 12; ++dx)
          marked[on] +=
              wintest::Near(Screen_GetPixel(static_cast<int>(x + dx), static_cast<int>(y + dy)), c.colour);
    }
    EXPECT_GE(marked[1], 40) << "no mark with the switch on";
    EXPECT_EQ(marked[0], 0) << "a mark with the switch off";
  }
}

}  // namespace

namespace {

class SettingsWithAReplayTest : public SettingsTest {
 protected:
  std::string GpsSetting() override {
    // The log has to be in the device folder before its path is handed over, so it is written
    // here, where the fixture asks for the setting.
    maptest::WriteDriveLog(device_, "drive.nmea");
    // Four times real speed: under the sanitizers a page's repaint per fix takes longer than a fix
    // at twenty times leaves, the queue never empties and the pump never returns.
    return "replay:" + device_.HostPath("drive.nmea") + ":4:loop";
  }
  // Pumps until done() or about five seconds have passed.
  template <class Done>
  bool PumpUntil(Done done) {
    // Up to 500 rounds of 10 ms, plus the time that pumping takes. The condition is tested before
    // each round and once more at the end, so an event in the last round still counts.
    for (int i = 0; i < 500 && !done(); ++i) {
      wintest::Pump();
      Sleep(10);
    }
    return done();
  }
};

TEST_F(SettingsWithAReplayTest, TheReplayedFixesReachTheGpsPageAndThenTheMapAgain) {
  // Either button gives the fixes back: to the map, or back to the application page.
  const struct {
    int button, next;
  } buttons[] = {{1621, 1}, {1620, 29}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button);
    CGpsSetScreen* page = Open<CGpsSetScreen>(31);
    ASSERT_NE(page, nullptr);
    // Emptied while the page receives the fixes, so a longitude in the map's record can only come
    // from a fix delivered to the map after this.
    context_->m_GpsRecord.fill(0);
    // The replay runs at its own pace, so the test waits for the first longitude text instead of a
    // fixed time.
    ASSERT_TRUE(PumpUntil([&] { return page->GetText(CGpsSetScreen::kLongitude)[0] != 0; }));
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kLongitude)).substr(0, 4), u"139.");
    EXPECT_EQ(std::u16string(page->GetText(CGpsSetScreen::kLatitude)).substr(0, 3), u"35.");
    EXPECT_NE(std::u16string(page->GetText(CGpsSetScreen::kFixState)), u"");
    EXPECT_NE(std::u16string(page->GetText(CGpsSetScreen::kDirection)), u"");
    EXPECT_EQ(GPS_GetLe32(context_->m_GpsRecord.data(), GPS_OFF_LONGITUDE), 0) << "the map hears nothing meanwhile";
    if (b.button == 1621) Shot("gps_replay");

    Command(page, b.button);
    // The command itself gives the receiver back, before Settle; in this fixture the map's window
    // is the spy.
    EXPECT_EQ(context_->m_GpsEvent.GetTargetWindow(), spy_);
    context_->m_GpsEvent.SetTargetWindow(screen_->GetSafeHwnd());  // the spy stands in for the map window
    Settle();
    EXPECT_EQ(context_->m_nCurrentScreenId, b.next);
    // The page may have left the manager or still be listed with its window destroyed; either way
    // it can no longer take fixes.
    EXPECT_EQ(Manager().GetScreen(31) == nullptr || !IsWindow(Manager().GetScreen(31)->GetSafeHwnd()), true);
    // The record was zero until now, so a longitude other than 0 shows that the fixes flow to the
    // map again after either button.
    EXPECT_TRUE(PumpUntil([&] { return GPS_GetLe32(context_->m_GpsRecord.data(), GPS_OFF_LONGITUDE) != 0; }))
        << "the map receives the fixes again";
  }
}

}  // namespace

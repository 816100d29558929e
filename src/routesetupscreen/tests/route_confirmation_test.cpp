// The route confirmation over the running map screen with a double of the route facade: the request
// it builds from the route setting file, the search under the searching animation, when a stored
// route is shown again, what ends in the search error notice, the route line, the preview, the marks
// and the figures, its buttons, and the program's end during a search.
#include <gtest/gtest.h>

#include "app/data_damage.h"
#include "app/image_errors.h"
#include "app/screen_data.h"
#include "orvikmap/map_inducement.h"
#include "routesetupscreen/tests/support/route_setup_fixture.h"
#include "wincompat/gdi_record.h"

namespace {

using rsstest::Route;

constexpr LONG kCarLon = 128812032, kCarLat = 32810240;

// Each pass of a table test here starts a map screen of its own and takes it down by hand, because
// one test may run through several screens.
class RouteConfirmationTest : public rsstest::RouteSetupFixture {
 protected:
  // The map started with the car at the start and the route confirmation asked for from screen 6.
  CRouteConfirmation* Confirm(std::vector<std::pair<LONG, LONG>> vias = {}, int condition = 0) {
    StartMap();
    PutCar(kCarLon, kCarLat);
    // The file has to exist before screen 16 is asked for, since the confirmation builds its
    // request from it. The start equals the car's position, which a stored route needs later to
    // stay valid.
    WriteRoute(kCarLon, kCarLat, vias, condition);
    context_->m_nReturnScreenId = 6;
    Ask(16);
    return Confirmation();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa". An absent text gives 0.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(RouteConfirmationTest, TheFileBecomesTheRequestAndTheFoundRouteIsShown) {
  const struct {
    int condition;
    uint16_t flags;
  } conditions[] = {{0, 0x0000}, {1, 0x0001}, {2, 0x5002}, {3, 0xA800}};
  for (const auto& c : conditions) {
    // The double outlives the screen, so its counters are reset on each pass; otherwise the single
    // search expected below would add up over the four conditions.
    Route().Reset();
    CRouteConfirmation* screen = Confirm({{kCarLon + 1000, kCarLat}, {kCarLon + 2000, kCarLat + 500}}, c.condition);
    ASSERT_NE(screen, nullptr) << c.condition;
    EXPECT_EQ(Route().pointFlags, c.flags) << c.condition;
    EXPECT_EQ(Route().searches.load(), 1);
    EXPECT_EQ(Route().searchFlags, 1u);
    EXPECT_EQ(Route().speed1, 60);
    EXPECT_EQ(Route().speed3, 30);
    // The file lists the destination as its second line, before the via points, whereas the
    // request must carry it last.
    const std::vector<std::pair<LONG, LONG>> order{
        {kCarLon, kCarLat}, {kCarLon + 1000, kCarLat}, {kCarLon + 2000, kCarLat + 500}, {kCarLon + 4000, kCarLat + 2000}};
    EXPECT_EQ(Route().points, order) << "start, via points in file order, destination";
    // Only the via points count here: four points in the request less start and destination leave
    // 2.
    EXPECT_EQ(context_->m_wViaCount, 2);
    EXPECT_EQ(context_->m_wRouteCheckFlag, c.flags);
    EXPECT_EQ(context_->m_ptDestination.longitude, kCarLon + 4000);
    // The animation is gone, the screen is shown with the route on the overlay.
    EXPECT_EQ(Open(17), nullptr);
    EXPECT_EQ(context_->m_nCurrentScreenId, 16);
    EXPECT_EQ(context_->m_nReturnScreenId, 6) << "restored after the animation";
    EXPECT_TRUE(IsWindowEnabled(screen->GetSafeHwnd()));
    ASSERT_NE(context_->m_pRouteOverlay, nullptr);
    // The double's default route has one kind of road throughout, so it makes a single path.
    EXPECT_EQ(context_->m_pRouteOverlay->GetPathCount(), 1);
    const std::string log = TelvixLog();
    EXPECT_EQ(Count(log, "SendStartRouting"), 1) << log;
    EXPECT_EQ(Count(log, "SendStopRouting"), 1) << log;
    screen_->Destroy();
    // Messages still queued are delivered while the screen object exists; only then is it deleted,
    // and the pointer is cleared so that it does not dangle.
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
    // The log is removed so that the next pass counts only its own start and stop messages.
    std::filesystem::remove(device_.HostPath("Telvix.log"));
  }
}

TEST_F(RouteConfirmationTest, AStoredRouteStillValidIsShownAgainWithoutASearch) {
  // What differs on the second entry; true: it searches again.
  const struct {
    const char* what;
    int change;  // 0 nothing, 1 car moved, 2 via passed, 3 flag word, 4 start kind
    bool searches;
  } cases[] = {{"nothing changed", 0, false}, {"the car moved", 1, true}, {"a via point passed", 2, true},
               {"another flag word", 3, true}, {"a start kind", 4, true}};
  for (const auto& c : cases) {
    Route().Reset();
    CRouteConfirmation* screen = Confirm({{kCarLon + 1000, kCarLat}});
    ASSERT_NE(screen, nullptr) << c.what;
    // A list of one via point, linked by hand. Both nodes live on this pass's stack, so the
    // context must let go of them before the pass ends.
    CViaPointNode head, via;
    head.next = &via;
    via.prev = &head;
    context_->m_pRouteWork = &head;
    // Left through the condition dialog and back: the confirmation is asked for anew.
    Press(screen, 3);  // map
    wintest::Pump();
    // From here the log holds the second entry alone, while the double's search counter keeps
    // running from the first.
    std::filesystem::remove(device_.HostPath("Telvix.log"));
    if (c.change == 1) PutCar(kCarLon + 10, kCarLat);
    // Clearing this flag marks the via point as passed. The node's initial value must count as not
    // passed, as the first case finds the stored route still valid.
    if (c.change == 2) via.notPassed = 0;
    // The file was written with condition 0, which gives the flag word 0x0000, so 0x4000 in the
    // facade no longer matches it.
    if (c.change == 3) Route().pointFlags = 0x4000;
    if (c.change == 4) {
      // The call must report 1, or the case would go on with an unchanged setting and test
      // nothing.
      ASSERT_EQ(RouteSetting_SetStartKind(2), 1);
    }
    context_->m_nReturnScreenId = 6;
    Ask(16);
    // The first entry has always searched once, so the total is 2 after a new search and 1 when
    // the stored route is reused.
    EXPECT_EQ(Route().searches.load(), c.searches ? 2 : 1) << c.what;
    const std::string log = TelvixLog();
    EXPECT_EQ(Count(log, "SendStartRouting"), c.searches ? 1 : 0) << c.what << log;
    // The stop message is expected even when no search was made, so on this path starts and stops
    // do not pair up.
    EXPECT_EQ(Count(log, "SendStopRouting"), 1) << c.what << log;
    EXPECT_EQ(Open(17), nullptr) << "the animation opened and closed";
    EXPECT_EQ(context_->m_nCurrentScreenId, 16) << c.what;
    // The nodes go out of scope at the end of this pass, so the context drops its pointer before
    // the screen is destroyed.
    context_->m_pRouteWork = nullptr;
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
  }
}

TEST_F(RouteConfirmationTest, FailuresEndInTheSearchErrorNoticeWithTheAnimationClosed) {
  // The first three cases fail while the request is being built, so no search may run. Only the
  // last gets as far as the facade, which then reports no route.
  const struct {
    const char* what;
    const char* file;  // null: no route setting file; "": the fixture's good file
    bool found;
    int searches;
  } cases[] = {{"no route setting file", nullptr, true, 0},
               {"a start line that cannot be rewritten", "1,2\r\n3,4,0,b\r\n0,0,0,0\r\n", true, 0},
               {"a via line that gives no point", "1,2,0,a\r\n3,4,0,b\r\nx\r\n\r\n0,0,0,0\r\n", true, 0},
               {"no route found", "", false, 1}};
  for (const auto& c : cases) {
    Route().Reset();
    Route().found = c.found;
    StartMap();
    PutCar(kCarLon, kCarLat);
    // Null is tested before the text is looked at, because reading the first character through a
    // null pointer would be undefined.
    if (!c.file) {
      std::filesystem::remove(device_.HostPath("My Flash Disk/RouteSetting.dat"));
    } else if (!*c.file) {
      WriteRoute(kCarLon, kCarLat);
    } else {
      // The bad files break different steps: "1,2" lacks the fields of a full start line, and "x"
      // stands in the third line, where the first via point belongs.
      device_.Write("My Flash Disk/RouteSetting.dat", c.file);
    }
    context_->m_nReturnScreenId = 6;
    Ask(16);
    EXPECT_EQ(Open(17), nullptr) << c.what;
    EXPECT_EQ(context_->m_nCurrentScreenId, 18) << c.what;
    EXPECT_NE(Open(18), nullptr) << c.what;
    EXPECT_EQ(Open(16), nullptr) << c.what << ": the notice replaces the confirmation";
    // The return screen must survive both the animation and the notice, so that it still names the
    // screen the user came from.
    EXPECT_EQ(context_->m_nReturnScreenId, 6) << c.what;
    EXPECT_EQ(Route().searches.load(), c.searches) << c.what;
    const std::string log = TelvixLog();
    // A failure before the search logs neither message; a search that finds nothing logs both,
    // once each.
    EXPECT_EQ(Count(log, "SendStartRouting"), c.searches) << c.what;
    EXPECT_EQ(Count(log, "SendStopRouting"), c.searches) << c.what;
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
    std::filesystem::remove(device_.HostPath("Telvix.log"));
  }
}

// Once the map data set was told damaged, the failure notice says so, naming the file, in place of
// "no route"; without damage it keeps its own text.
TEST_F(RouteConfirmationTest, TheSearchErrorNoticeSaysTheMapDataIsDamaged) {
  // Only the path before the colon is expected inside the notice's sentence; the unit, level and
  // offset after it are detail that the sentence leaves out.
  const char16_t* told =
      u"\\Storage Card\\kiwi\\NET.KWI: network unit 1 of level 2 at 8192 (3072 bytes) lies beyond the file's end";
  for (bool damaged : {false, true}) {
    // The damage told is kept outside the screens, so it would carry over from one pass, or one
    // test, to the next unless forgotten here and again at the end.
    APP_ForgetDataDamageForTest();
    if (damaged) APP_TellRouteDataDamage(told);
    Route().Reset();
    // Both passes fail in the same way, so a difference in the notice can come only from the
    // damage told.
    Route().found = false;
    StartMap();
    PutCar(kCarLon, kCarLat);
    WriteRoute(kCarLon, kCarLat);
    context_->m_nReturnScreenId = 6;
    Ask(16);
    ASSERT_EQ(context_->m_nCurrentScreenId, 18) << damaged;
    CWnd* notice = Open(18);
    ASSERT_NE(notice, nullptr) << damaged;
    const std::u16string drawn = DrawnText(notice->GetSafeHwnd());
    // Without this check the undamaged pass would succeed on a notice that drew nothing, since the
    // sentence would then be absent as expected.
    ASSERT_FALSE(drawn.empty()) << damaged;
    // Comparing the find result with the flag checks both directions: the sentence must be there
    // when damage was told and must not be there otherwise.
    EXPECT_EQ(drawn.find(u"地図データ \\Storage Card\\kiwi\\NET.KWI が壊れているため、ルート探索はできません。") !=
                  std::u16string::npos,
              damaged);
    EXPECT_EQ(drawn.find(u"カードを確認してください") != std::u16string::npos, damaged);
    if (damaged) Shot("route_search_error_damaged", {notice->GetSafeHwnd()});
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
    std::filesystem::remove(device_.HostPath("Telvix.log"));
  }
  APP_ForgetDataDamageForTest();
}

TEST_F(RouteConfirmationTest, NoSearchThreadOrAViaMarkMissingAlsoEndsInTheNotice) {
  // The missing mark stands last because its changed layout file is not put back; placed first, it
  // would make the thread case fail for the wrong reason.
  const struct {
    const char* what;
    bool failThread;
    bool markMissing;
  } cases[] = {{"no search thread", true, false}, {"a via mark that does not load", false, true}};
  for (const auto& c : cases) {
    Route().Reset();
    if (c.markMissing) {
      // Item 16 names via marks that the image file does not hold.
      std::string layout = device_.Read("My Flash Disk/RouteConfirmation.rsu");
      const size_t at = layout.find("0,0,2313,");
      ASSERT_NE(at, std::string::npos);
      // The old and new texts are both 9 characters long, so the rest of the layout keeps its
      // place. 2313 is the image drawn for via mark 1.
      layout.replace(at, 9, "0,0,9313,");
      device_.Write("My Flash Disk/RouteConfirmation.rsu", layout);
    }
    // The failure is armed before the confirmation is asked for, as the thread is started on the
    // way into that screen.
    if (c.failThread) RSS_FailNextSearchThreadForTest();
    StartMap();
    PutCar(kCarLon, kCarLat);
    // The route has no via points at all, yet a via mark that cannot be loaded still has to end in
    // the notice.
    WriteRoute(kCarLon, kCarLat);
    context_->m_nReturnScreenId = 6;
    Ask(16);
    EXPECT_EQ(Open(17), nullptr) << c.what;
    EXPECT_NE(Open(18), nullptr) << c.what;
    EXPECT_EQ(Open(16), nullptr) << c.what;
    EXPECT_EQ(Route().searches.load(), 0) << c.what;
    const std::string log = TelvixLog();
    // The two cases may stop at different steps, so no fixed number is expected, only that each
    // start has its stop. The log is kept between passes, so the second check covers both.
    EXPECT_EQ(Count(log, "SendStartRouting"), Count(log, "SendStopRouting")) << c.what << log;
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
  }
}

// A good request is made first, then each bad file is tried on the same screen. A rejected file
// must leave the earlier request and destination whole, not half overwritten.
TEST_F(RouteConfirmationTest, AFileWithTooFewLinesOrFieldsGivesNoRequest) {
  CRouteConfirmation* screen = Confirm();
  ASSERT_NE(screen, nullptr);
  // In order: an empty file, no condition line, a start with two fields, a destination with two
  // fields, a condition with three fields, and a via point whose latitude is no number.
  const char* files[] = {"",
                         "1,2,0,a\r\n3,4,0,b\r\n",
                         "1,2\r\n3,4,0,b\r\n0,0,0,0\r\n",
                         "1,2,0,a\r\n3,4\r\n0,0,0,0\r\n",
                         "1,2,0,a\r\n3,4,0,b\r\n0,0,0\r\n",
                         "1,2,0,a\r\n3,4,0,b\r\n5,x,0,c\r\n0,0,0,0\r\n"};
  for (const char* file : files) {
    device_.Write("My Flash Disk/RouteSetting.dat", file);
    Route().points.clear();
    // The value is one that none of these files would give, so any write to the flag word shows.
    Route().pointFlags = 0x7777;
    const int destLon = context_->m_ptDestination.longitude;
    EXPECT_EQ(screen->SetRouteRequest(), 0) << file;
    EXPECT_TRUE(Route().points.empty()) << file << ": the facade's request is not touched";
    EXPECT_EQ(Route().pointFlags, 0x7777) << file;
    EXPECT_EQ(context_->m_ptDestination.longitude, destLon) << file;
  }
  // A shortest well-formed file: start, destination, condition.
  device_.Write("My Flash Disk/RouteSetting.dat", "1,2,0,a\r\n3,4,7,b\r\n1,1,0,2");
  EXPECT_EQ(screen->SetRouteRequest(), 1);
  EXPECT_EQ(Route().points, (std::vector<std::pair<LONG, LONG>>{{1, 2}, {3, 4}}));
  // The kinds come from the third field of each point line: 0 for the start and 7 for the
  // destination.
  EXPECT_EQ(Route().kinds, (std::vector<uint16_t>{0, 7}));
  // The condition line "1,1,0,2" has no line end and is still accepted; its fields combine as
  // 0x4000, 0x1000, 0 and 0x0002.
  EXPECT_EQ(Route().pointFlags, 0x5002);
  EXPECT_EQ(context_->m_wViaCount, 0);
}

TEST_F(RouteConfirmationTest, TollRunsBecomePolylinesThatMeetAtTheirSharedPoint) {
  Route().Reset();
  Route().shape = {{100, 100}, {200, 100}, {300, 100}, {400, 100}, {500, 100}, {600, 100}};
  // Each shape point names its link, so points 0 and 1 lie on link 0, 2 and 3 on link 1, 4 and 5
  // on link 2. The links are toll, general and toll.
  Route().sections = {0, 0, 1, 1, 2, 2};
  Route().linkToll = {1, 0, 1};
  CRouteConfirmation* screen = Confirm();
  ASSERT_NE(screen, nullptr);
  CMapOverlay* overlay = context_->m_pRouteOverlay;
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->GetPathCount(), 3);
  EXPECT_EQ(context_->m_bStartOnTollRoad, 1);
  // A COLORREF holds blue, green, red from the high byte down, so the toll colour is cyan and the
  // general one a yellowish green.
  const COLORREF toll = 0xFFFF00, normal = 0x00FF80;
  const struct {
    std::vector<long> lons;
    // Each run also takes the first point of the next one: 300 belongs to link 1 but ends the
    // first run too. Without the shared point the line would show gaps where the colour changes.
    COLORREF colour;
  } runs[] = {{{100, 200, 300}, toll}, {{300, 400, 500}, normal}, {{500, 600}, toll}};
  for (int p = 0; p < 3; ++p) {
    const CPathSpot* path = overlay->GetPathSpot(p);
    std::vector<long> lons;
    for (int k = 0; k < path->GetCount(); ++k) lons.push_back(path->GetLongitude(k));
    EXPECT_EQ(lons, runs[p].lons) << p;
    // The top byte is masked off, as only the three colour bytes matter here.
    EXPECT_EQ(path->GetColor() & 0xFFFFFF, runs[p].colour) << p;
    EXPECT_EQ(path->GetWidth(), 3);
  }
  // A route starting on a general road.
  screen_->Destroy();
  wintest::Pump();
  delete screen_;
  screen_ = nullptr;
  // The reset also drops the toll links set above, so the default route, which starts on a general
  // road, is used.
  Route().Reset();
  ASSERT_NE(Confirm(), nullptr);
  EXPECT_EQ(context_->m_bStartOnTollRoad, 0);
  EXPECT_EQ(context_->m_pRouteOverlay->GetPathCount(), 1);
}

TEST_F(RouteConfirmationTest, PreviewFitsTheRouteOrFallsBackToTheWidestScaleAtTheFirstShapePoint) {
  CRouteConfirmation* screen = Confirm();
  ASSERT_NE(screen, nullptr);
  // The box of start, destination and the shape (the double's three points and the file's points).
  const RECT& b = screen->GetRouteBounds();
  EXPECT_EQ(b.left, 100000);
  EXPECT_EQ(b.right, kCarLon + 4000);
  EXPECT_EQ(b.top, 200000);
  EXPECT_EQ(b.bottom, kCarLat + 2000);
  EXPECT_EQ(screen->GetPreviewScale(), 6400000) << "a box that fits no scale";
  EXPECT_EQ(screen->GetPreviewLongitude(), 100000) << "centred on the first shape point";
  // A projection that fits at once takes the smallest scale and the box's centre.
  screen->SetProjectionForTest([](const RECT& s, long, long, long, long* x, long* y) {
    *x = s.right / 2;
    *y = s.bottom / 2;
  });
  // Every corner now falls in the middle of the screen, so the first scale tried already fits.
  screen->FitView();
  EXPECT_EQ(screen->GetPreviewScale(), 6250);
  // The sum is formed unsigned and then halved as signed: 100000 + 128816032 = 128916032, which
  // gives 64458016.
  EXPECT_EQ(screen->GetPreviewLongitude(), static_cast<int32_t>(100000u + static_cast<uint32_t>(kCarLon + 4000)) / 2);
  EXPECT_EQ(screen->GetPreviewLatitude(), (200000 + kCarLat + 2000) / 2);
  screen->SetProjectionForTest([](const RECT&, long, long, long, long* x, long* y) { *x = *y = -1; });
  // With every corner at -1, -1 no scale can fit, so the view must return to the fallback and not
  // keep the centre found just before.
  screen->FitView();
  EXPECT_EQ(screen->GetPreviewScale(), 6400000);
  EXPECT_EQ(screen->GetPreviewLongitude(), 100000);
  EXPECT_EQ(screen->GetPreviewLatitude(), 200000);
  // The map engine must be set to the preview's scale as well, or the map would be drawn at
  // another scale than the marks.
  EXPECT_EQ(context_->m_MapEngine.GetRealScale(), 6400000);
}

TEST_F(RouteConfirmationTest, MarksFiguresAndTextsAreDrawnAsTheRulesSay) {
  CRouteConfirmation* screen = Confirm({{kCarLon + 1000, kCarLat}, {kCarLon + 2000, kCarLat}, {kCarLon + 3000, kCarLat}});
  ASSERT_NE(screen, nullptr);
  // Via point 2 cleared: only mark 1 is drawn. The start lies outside the preview, the destination
  // and via point 1 inside.
  context_->m_aViaPoints[1] = APP_GeoPoint{};
  screen->SetProjectionForTest([](const RECT&, long lon, long, long, long* x, long* y) {
    *x = lon == kCarLon ? 5 : 200;
    *y = 120;
  });
  std::vector<int> marks;
  std::vector<std::u16string> texts;
  DrawnMarksAndTexts(screen, &marks, &texts);
  const std::vector<GdiRecord>& drawn = lastRecords();
  // Via point 3 is still set but gets no mark either: the cleared entry ends the row of via marks.
  EXPECT_EQ(marks, (std::vector<int>{2311, 2313, 2312})) << "start, via mark 1, destination";
  // The double's figures pass through the text rules, so 95 minutes read as 1 hour 35 minutes.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"料金", u"1,000円", u"距離", u"1.2km", u"時間", u"1時間35分"}));
  // The loop checks nothing if the text is absent, but the comparison of all texts above has
  // already made sure it was drawn.
  for (const GdiRecord& r : drawn)
    if (r.op == GdiOp::DrawText && r.text == u"1.2km") {
      EXPECT_EQ(r.dst.left, 324);
      EXPECT_EQ(r.dst.right, 464) << "text items give right and bottom";
      EXPECT_EQ(r.dst.bottom, 130);
      EXPECT_EQ(r.textColor & 0xFFFFFF, 0xFFFFFFu);
    }
  Shot("route_confirmation_marks", {screen->GetSafeHwnd()});
}

TEST_F(RouteConfirmationTest, StartGuidanceHandsTheRouteToTheMap) {
  CRouteConfirmation* screen = Confirm();
  ASSERT_NE(screen, nullptr);
  // Both flags start at 1 and are reached through the context's pointers; a sum of 0 afterwards
  // shows that both were cleared.
  uint8_t deferred = 1, later = 1;
  context_->m_pRerouteDeferred = &deferred;
  context_->m_pRerouteLater = &later;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  Press(screen, 1);
  EXPECT_EQ(context_->m_nMapMode, 3);
  EXPECT_EQ(context_->m_nNextScreenId, 1);
  EXPECT_EQ(context_->m_nReturnScreenId, -1);
  EXPECT_EQ(context_->m_hScreenWnd, screen->GetSafeHwnd());
  EXPECT_EQ(deferred + later, 0);
  // Posted: the change, then the guidance start.
  std::vector<UINT> posted;
  while (PeekMessageW(&msg, screen_->GetSafeHwnd(), 0, 0, PM_REMOVE)) {
    // The screen change is noted as 0 and map data work as its wParam plus 100, so the two cannot
    // be confused and 101 stands for work 1.
    if (msg.message == WFC_Messages().changeScreen) posted.push_back(0);
    if (msg.message == WFC_Messages().mapDataWork) posted.push_back(static_cast<UINT>(msg.wParam) + 100);
    // Each message is also dispatched, because the confirmation closes only when the posted change
    // is carried out.
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(posted, (std::vector<UINT>{0, 101}));
  EXPECT_EQ(Open(16), nullptr) << "the confirmation closed";
  EXPECT_NE(context_->m_pRouteOverlay, nullptr) << "the route stays for guidance";
}

TEST_F(RouteConfirmationTest, BackCancelsTheRouteForPointConfirmationAndTheMap) {
  // Return screen 20 looks further, at the menu's own return screen: 2 there leads to the map and
  // cancels the route, while 7 leaves 20 as the next screen and keeps the route.
  const struct {
    int returnScreen, menuReturn;
    int next;
    bool cancelled;
  } cases[] = {{6, 0, 6, true}, {2, 0, 2, true}, {5, 0, 5, false}, {20, 2, 2, true}, {20, 7, 20, false}};
  for (const auto& c : cases) {
    Route().Reset();
    CRouteConfirmation* screen = Confirm();
    ASSERT_NE(screen, nullptr);
    // These are set after the confirmation is open, because opening it sets the return screen to
    // 6.
    context_->m_nReturnScreenId = c.returnScreen;
    context_->m_nMenuReturnScreenId = c.menuReturn;
    context_->m_nPrevReturnScreenId = 21;
    Press(screen, 5);
    EXPECT_EQ(context_->m_nNextScreenId, c.next) << c.returnScreen;
    EXPECT_EQ(context_->m_nReturnScreenId, 21);
    // Cancelling removes the setting file and the overlay together; if the route is kept, both
    // must still be there.
    EXPECT_EQ(device_.Exists("My Flash Disk/RouteSetting.dat"), !c.cancelled) << c.returnScreen;
    EXPECT_EQ(context_->m_pRouteOverlay == nullptr, c.cancelled) << c.returnScreen;
    wintest::Pump();
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
  }
}

TEST_F(RouteConfirmationTest, TheProgramEndingDuringASearchWaitsForIt) {
  Route().Reset();
  Route().holdSearch = true;
  StartMap();
  PutCar(kCarLon, kCarLat);
  WriteRoute(kCarLon, kCarLat);
  context_->m_nNextScreenId = 16;
  // The change is sent, not posted, so the screen has been asked for when the call returns, while
  // the held search keeps its own thread busy.
  SendMessageW(screen_->GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_), 0);
  // The wait for the search thread is bounded at 1000 steps of a millisecond or more, so a thread
  // that never starts fails the test and does not hang it.
  for (int i = 0; i < 1000 && !Route().searchRunning; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Route().searchRunning.load());
  // The searching animation covers the confirmation meanwhile: eight frames at the configured delay.
  wintest::Pump();
  auto* searching = static_cast<CSearching*>(Open(17));
  ASSERT_NE(searching, nullptr);
  EXPECT_EQ(context_->m_hTransientWnd, searching->GetSafeHwnd());
  EXPECT_EQ(searching->Animation().GetFrameCount(), 8);
  EXPECT_EQ(searching->Animation().GetDelay(), 5);
  EXPECT_TRUE(searching->Animation().IsPlaying());
  EXPECT_FALSE(IsWindowEnabled(Confirmation()->GetSafeHwnd()));
  Shot("route_searching", {searching->GetSafeHwnd()});
  // Destroying the screens blocks this thread until the search ends, so the hold has to be lifted
  // from another one. The 50 ms let the destruction begin first.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Route().holdSearch = false;
  });
  // The map screen's end destroys the screens first; the confirmation's waits for its search.
  screen_->Destroy();
  EXPECT_EQ(Route().searches.load(), 1) << "the search had ended when the screens were gone";
  // The thread must be joined before its object goes out of scope, or the program would be
  // terminated.
  release.join();
  wintest::Pump();
  delete screen_;
  screen_ = nullptr;
}

}  // namespace

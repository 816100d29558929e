// The point confirmation and the point's dialogs apart from the flow table: the point's text and
// its search history entry by origin, the map preview, the road choice rule, what the dialogs write
// for the chosen point, failed writes, the via point radio buttons and the route condition's radio
// buttons.
#include <filesystem>

#include "app/screen_data.h"
#include "app/user_text.h"
#include "platform/settings.h"
#include "routesetupscreen/point_confirmation.h"
#include "routesetupscreen/point_setting_dialogs.h"
#include "routesetupscreen/route_condition_dialog.h"
#include "routesetupscreen/tests/support/road_double.h"
#include "routesetupscreen/tests/support/route_setup_fixture.h"
#include "wincompat/gdi_record.h"
#include "wincompat/wstring.h"

namespace {

using rsstest::RouteLines;

constexpr LONG kCarLon = 128812032, kCarLat = 32810240;
constexpr LONG kRecordLon = kCarLon + 5900, kRecordLat = kCarLat + 3100;
constexpr LONG kPointLon = kCarLon + 6000, kPointLat = kCarLat + 3000;

// ---- the text by origin ----

TEST(PointTextTest, TheTextFollowsTheOrigin) {
  struct Case {
    int origin;
    const char16_t *name, *address, *phone, *note;
    const char16_t* text;
  } cases[] = {
      {50, u"n", u"a", u"p", u"map code note", u"map code note"},
      {50, u"n", u"a", u"p", nullptr, u""},
      {21, u"n", u"a", u"p", u"c", u"名称：\r\na"},
      {27, u"n", u"a", u"p", u"c", u"名称：\r\nn"},
      {23, u"n", u"a", u"p", u"住所：\r\na\r\nコメント\r\nc", u"名称：\r\nn\r\n住所：\r\na\r\nコメント\r\nc"},
      {23, u"n", u"a", u"p", u"c", u"名称：\r\nn\r\nコメント\r\nc"},
      {23, u"n", u"a", u"p", nullptr, u"名称：\r\nn"},
      {25, u"n", u"a", u"p", u"c", u"名称：\r\nn\r\n住所：\r\na\r\n電話：\r\np\r\nコメント\r\nc"},
      {25, u"n", u"a", nullptr, u"c", u"名称：\r\nn\r\n住所：\r\na\r\n電話：\r\n\r\nコメント\r\nc"},
      {24, nullptr, nullptr, nullptr, nullptr, u"名称：\r\n\r\n住所：\r\n\r\n電話：\r\n\r\nコメント\r\n"},
  };
  for (const Case& c : cases) {
    SCH_PoiRecord record;
    record.SetName(c.name);
    record.SetAddress(c.address);
    record.SetTelephone(c.phone);
    record.SetNote(c.note);
    EXPECT_EQ(CPointConfirmation::PointText(record, c.origin), c.text) << c.origin;
  }
}

// ---- the road choice rule ----

TEST(RoadChoiceRuleTest, APointNeedsARoadChoiceWhenTheFirstRoadIsNearOrTheSecondFarther) {
  struct Case {
    bool found1;
    uint32_t d1;
    bool found2;
    uint32_t d2;
    bool choice;
  } cases[] = {
      {true, 80, true, 20, true},     {true, 100, true, 50, true},   {true, 101, true, 50, false},
      {true, 300, true, 150, false},  {true, 300, true, 400, true},  {true, 300, true, 100, false},
      {true, 300, false, 0, true},    {false, 0, true, 30, false},   {false, 0, false, 0, false},
      {true, 400, true, 300, false},
  };
  for (const Case& c : cases) {
    RSS_RoadAnswer a;
    a.found1 = c.found1;
    a.metres1 = c.d1;
    a.found2 = c.found2;
    a.metres2 = c.d2;
    EXPECT_EQ(RSS_NeedsRoadChoice(a), c.choice) << c.found1 << " " << c.d1 << " " << c.found2 << " " << c.d2;
  }
}

// ---- the screens ----

class RoutePointsTest : public rsstest::RouteSetupFixture {
 protected:
  void SetUp() override {
    RouteSetupFixture::SetUp();
    rsstest::UseRoadDouble();
  }
  void TearDown() override {
    RouteSetupFixture::TearDown();
    RSS_SetRoadFacadeForTest(nullptr);
  }
  // The map with the chosen point, the point confirmation opened from the search screen `origin`.
  CPointConfirmation* OpenPoint(int origin) {
    StartMap();
    for (int id : standIns_) rsstest::RegisterStandIn(&Manager(), id);
    PutCar(kCarLon, kCarLat);
    rsstest::ChoosePoint(*context_, kRecordLon, kRecordLat, kPointLon, kPointLat);
    context_->m_nReturnScreenId = origin;
    Ask(6);
    return static_cast<CPointConfirmation*>(Open(6));
  }
  // A dialog over the point confirmation, as its route button opens it.
  CRouteSetupScreen* OpenOverPoint(int id, int origin = 25) {
    CPointConfirmation* point = OpenPoint(origin);
    if (!point) return nullptr;
    context_->m_hScreenWnd = nullptr;
    context_->m_hDialogWnd = nullptr;
    context_->m_hUnderWnd = point->GetSafeHwnd();
    context_->m_nDialogScreenId = 6;
    context_->m_nReturnScreenId = 6;
    Ask(id);
    return static_cast<CRouteSetupScreen*>(Open(id));
  }
  // The route confirmation of a route with the condition, the condition dialog opened over it.
  CInducementSetting* OpenCondition(int condition) {
    StartMap();
    PutCar(kCarLon, kCarLat);
    WriteRoute(kCarLon, kCarLat, {}, condition);
    Ask(16);
    return OpenConditionOverConfirmation();
  }
  CInducementSetting* OpenConditionOverConfirmation() {
    CAppContext& c = *context_;
    c.m_hScreenWnd = nullptr;
    c.m_hDialogWnd = nullptr;
    c.m_hUnderWnd = Open(16)->GetSafeHwnd();
    c.m_nDialogScreenId = 16;
    Ask(20);
    return static_cast<CInducementSetting*>(Open(20));
  }
  bool ChangeAsked() {
    MSG msg;
    return PeekMessageW(&msg, screen_->GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen,
                        PM_NOREMOVE) != FALSE;
  }
  std::vector<std::u16string> History() {
    std::vector<std::u16string> lines;
    LoadTextLines(u"\\My Flash Disk\\SearchHistory.dat", &lines);
    return lines;
  }
  static std::vector<std::u16string> Fields(const std::u16string& line) {
    std::vector<std::u16string> fields(1);
    for (char16_t ch : line) {
      if (ch == u',')
        fields.emplace_back();
      else if (ch != u'\r' && ch != u'\n')
        fields.back().push_back(ch);
    }
    return fields;
  }
  std::vector<int> standIns_;  // further screens stood in for
  static bool Checked(CButton& radio) { return SendMessageW(radio.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
};

TEST_F(RoutePointsTest, EachOpeningRecordsThePointInTheHistoryByItsOrigin) {
  struct Case {
    int origin;
    LONG tag;
    const char16_t* name;  // the entry's name
    const char16_t* kind;  // its search kind
    const char16_t* textStart;
  } cases[] = {
      {25, -1, u"港の市場", u"4", u"名称：\r\n港の市場\r\n住所："},
      {21, -1, u"長崎県長崎市港町1-2", u"0", u"名称：\r\n長崎県長崎市港町1-2"},
      {27, -1, u"港の市場", u"6", u"名称：\r\n港の市場"},
      // From the history: the entry's own kind, and the text of that kind's screen.
      {26, 0, u"港の市場", u"0", u"名称：\r\n長崎県長崎市港町1-2"},
      {26, 6, u"港の市場", u"6", u"名称：\r\n港の市場"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    std::filesystem::remove(device_.HostPath("My Flash Disk/SearchHistory.dat"));
    if (!context_) {
      StartMap();
      PutCar(kCarLon, kCarLat);
    }
    rsstest::ChoosePoint(*context_, kRecordLon, kRecordLat, kPointLon, kPointLat);
    context_->m_ChosenPoint.SetTag(c.tag);
    context_->m_nReturnScreenId = c.origin;
    if (CWnd* old = Open(6)) {
      context_->m_hScreenWnd = old->GetSafeHwnd();
      Ask(1, reinterpret_cast<LPARAM>(old));
    }
    Ask(6);
    auto* point = static_cast<CPointConfirmation*>(Open(6));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(context_->m_nPrevReturnScreenId, c.origin);
    WCHAR text[512] = {};
    GetWindowTextW(point->TextBox().GetSafeHwnd(), text, 512);
    EXPECT_EQ(std::u16string(text).rfind(c.textStart, 0), 0u) << WStr_ToUtf8(text);
    const auto lines = History();
    ASSERT_EQ(lines.size(), 1u);
    const auto f = Fields(lines[0]);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], c.name);
    EXPECT_EQ(f[1], u"朝市あり");
    EXPECT_EQ(f[2], u"629");
    EXPECT_EQ(f[3], WStr_FromUtf8(std::to_string(kRecordLon)));
    EXPECT_EQ(f[5], u"長崎県長崎市港町1-2");
    EXPECT_EQ(f[6], u"095-000-0000");
    EXPECT_EQ(f[7], c.kind);
    EXPECT_EQ(f[8], WStr_FromUtf8(std::to_string(kPointLon))) << "the access point";
  }
  // A dialog over it that returns to it writes no second entry.
  std::filesystem::remove(device_.HostPath("My Flash Disk/SearchHistory.dat"));
  Press(static_cast<CRouteSetupScreen*>(Open(6)), 1);
  Settle();
  ASSERT_NE(Open(7), nullptr);
  Press(static_cast<CRouteSetupScreen*>(Open(7)), 2);
  Settle();
  EXPECT_EQ(Open(7), nullptr);
  EXPECT_NE(Open(6), nullptr);
  EXPECT_TRUE(History().empty());
}

TEST_F(RoutePointsTest, TheMapComesBackAtItsOwnScaleAfterThePointPreview) {
  // The map's own layout, for its buttons.
  const std::string command = "'" + std::string(ORVIK_BIN_DIR) + "/cp932write' '" + ORVIK_SOURCE_DIR +
                              "/assets/device/My Flash Disk/Map.rsu' '" + device_.HostPath("My Flash Disk/Map.rsu") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  StartMap();
  for (int id : {39}) rsstest::RegisterStandIn(&Manager(), id);
  CAppContext& c = *context_;
  CMapScreen& map = *screen_;
  const CScreenData* layout = map.GetScreenData();
  ASSERT_NE(layout, nullptr);
  // At 12,500 zoomed out twice, then the point decided there (the map keeps its view for the
  // screens above).
  c.m_MapEngine.SetRealScale(12500);
  ASSERT_EQ(map.OnMapCommand(layout->GetId(0)), 0);
  ASSERT_EQ(map.OnMapCommand(layout->GetId(0)), 0);
  const long kept = c.m_MapEngine.GetRealScale();
  ASSERT_EQ(kept, 50000);
  ASSERT_EQ(map.OnMapCommand(layout->GetId(4)), 0);
  Settle();
  rsstest::ChoosePoint(c, kRecordLon, kRecordLat, kPointLon, kPointLat);
  c.m_nReturnScreenId = 25;
  Ask(6);
  CWnd* point = Open(6);
  ASSERT_NE(point, nullptr);
  RedrawWindow(point->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_EQ(c.m_MapEngine.GetRealScale(), RSS_POINT_PREVIEW_SCALE);
  // Its map button: the map is drawn at the scale it left, not the preview's.
  c.m_hScreenWnd = point->GetSafeHwnd();
  Ask(1);
  EXPECT_EQ(c.m_MapEngine.GetRealScale(), kept);
  RedrawWindow(map.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(c.m_MapEngine.GetRealScale(), kept);
}

TEST_F(RoutePointsTest, ThePreviewShowsThePointAtScale12500WithTheMarkOnIt) {
  CPointConfirmation* point = OpenPoint(25);
  ASSERT_NE(point, nullptr);
  CAppContext& c = *context_;
  c.m_MapEngine.SetRealScale(100000);
  Gdi_StartRecording(nullptr);
  RedrawWindow(point->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const std::vector<GdiRecord> records = Gdi_Recorded();
  Gdi_StopRecording();
  EXPECT_EQ(c.m_MapEngine.GetRealScale(), 12500);
  EXPECT_EQ(c.m_MapEngine.GetLongitude(), kRecordLon);
  EXPECT_EQ(c.m_MapEngine.GetLatitude(), kRecordLat);
  EXPECT_EQ(c.m_MapEngine.GetAngle(), 0);
  // The preview item (246, 34, 226 x 174) takes the middle of the drawn map of the 480 x 272 screen.
  bool preview = false, mark = false;
  for (const GdiRecord& r : records) {
    if (r.op == GdiOp::BitBlt && r.dst.left == 246 && r.dst.top == 34) {
      preview = true;
      EXPECT_EQ(r.dst.right - r.dst.left, 226);
      EXPECT_EQ(r.dst.bottom - r.dst.top, 174);
      EXPECT_EQ(r.src.left, 240 - 113);
      EXPECT_EQ(r.src.top, 136 - 87);
    }
    if (r.op == GdiOp::DrawIconEx) {
      mark = true;
      EXPECT_EQ(r.dst.left, 359 - 12);
      EXPECT_EQ(r.dst.top, 121 - 12);
    }
  }
  EXPECT_TRUE(preview);
  EXPECT_TRUE(mark);
  Shot("point_confirmation", {point->GetSafeHwnd()});
}

// What the destination dialog writes for the chosen point, by what the point is.
TEST_F(RoutePointsTest, TheDestinationIsWrittenWithTheNameOrAddressOfThePoint) {
  struct Case {
    const char* what;
    int origin;
    bool emptyPointList;
    const char16_t* name;
    std::u16string destination;
  } cases[] = {
      {"facility", 25, false, nullptr, u"128818032,32813240,0,港の市場"},
      {"address search", 21, false, nullptr, u"128818032,32813240,0,長崎県長崎市港町1-2"},
      {"no access point", 25, true, nullptr, u"128817932,32813340,0,港の市場"},
      {"a name with a line break", 25, false, u"港の\r\n市場", u"128818032,32813240,0,港の\\r\\n市場"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    CRouteSetupScreen* dialog = OpenOverPoint(7, c.origin);
    ASSERT_NE(dialog, nullptr);
    if (c.emptyPointList) context_->m_ChosenPoint.SetPointList(nullptr);
    if (c.name) context_->m_ChosenPoint.SetName(c.name);
    Press(dialog, 1);
    const auto lines = RouteLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], c.destination);
  }
}

// A route setting file that cannot be written leaves every dialog open with nothing changed.
TEST_F(RoutePointsTest, AFailedWriteKeepsTheDialogWithNothingChanged) {
  struct Case {
    int id;
    int returnTo;
    uint16_t purpose;
  } cases[] = {{7, 6, 0}, {8, 6, 0}, {10, 6, 1}, {11, 6, 1}, {11, 5, 0}, {11, 20, 0}, {20, 16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TearDown();
    SetUp();
    device_.Write("My Flash Disk/Orvik.ini",
                  "[Setting]\r\nRouteSettingFile=\\No Such Folder\\RouteSetting.dat\r\n"
                  "MaintainFile=\\My Flash Disk\\Maintain.ini\r\n");
    CRouteSetupScreen* dialog = OpenOverPoint(c.id);
    ASSERT_NE(dialog, nullptr);
    wintest::Pump();
    CAppContext& ctx = *context_;
    ctx.m_nReturnScreenId = c.returnTo;
    ctx.m_wPointPurpose = c.purpose;
    ctx.m_nDestKind = 1;
    const HWND under = ctx.m_hUnderWnd;
    Press(dialog, 1);
    EXPECT_FALSE(ChangeAsked());
    Settle();
    EXPECT_NE(Open(c.id), nullptr) << "the dialog stays";
    EXPECT_EQ(ctx.m_nNextScreenId, c.id);
    EXPECT_EQ(ctx.m_wPointPurpose, c.purpose);
    EXPECT_EQ(ctx.m_nDestKind, 1);
    EXPECT_EQ(ctx.m_hUnderWnd, under);
    EXPECT_EQ(ctx.m_hDialogWnd, nullptr);
  }
}

TEST_F(RoutePointsTest, TheDestinationRadioButtonReplacesTheDestinationAndKeepsTheViaPoints) {
  WriteRoute(kCarLon, kCarLat, {{kCarLon + 1000, kCarLat}, {kCarLon + 2000, kCarLat}});
  auto* dialog = static_cast<CPassedGroundSetting*>(OpenOverPoint(8));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(Checked(dialog->ViaRadio()));
  EXPECT_FALSE(Checked(dialog->DestinationRadio()));
  Shot("passed_ground_setting", {context_->m_hUnderWnd, dialog->GetSafeHwnd()});
  // A tap on the destination radio button: the via point's is cleared.
  SendMessageW(dialog->DestinationRadio().GetSafeHwnd(), BM_CLICK, 0, 0);
  EXPECT_FALSE(Checked(dialog->ViaRadio()));
  Press(dialog, 1);
  const auto lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], u"128818032,32813240,0,港の市場");
  EXPECT_EQ(lines[2], u"128813032,32810240,0,via");
  EXPECT_EQ(lines[3], u"128814032,32810240,0,via");
  EXPECT_EQ(lines[4], u"");
  EXPECT_EQ(context_->m_nNextScreenId, 16);
}

// With five via points set a sixth is refused: the limit notice says how many a route may have, and
// the route setting file keeps its five via points and its empty sixth line.
TEST_F(RoutePointsTest, ASixthViaPointIsRefusedWithTheLimitNoticeAndTheFileKept) {
  std::vector<std::pair<LONG, LONG>> vias;
  for (LONG k = 1; k <= 5; ++k) vias.emplace_back(kCarLon + 1000 * k, kCarLat);
  WriteRoute(kCarLon, kCarLat, vias);
  const std::string before = device_.Read("My Flash Disk/RouteSetting.dat");
  auto* dialog = static_cast<CPassedGroundSetting*>(OpenOverPoint(8));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Checked(dialog->ViaRadio()));
  Press(dialog, 1);
  Settle();
  EXPECT_EQ(context_->m_nCurrentScreenId, 9);
  CWnd* notice = Open(9);
  ASSERT_NE(notice, nullptr);
  const std::u16string drawn = DrawnText(notice->GetSafeHwnd());
  EXPECT_NE(drawn.find(u"経由地は５か所まで設定できます。"), std::u16string::npos);
  Shot("pass_ground_limit_over", {Open(6)->GetSafeHwnd(), notice->GetSafeHwnd()});
  EXPECT_EQ(device_.Read("My Flash Disk/RouteSetting.dat"), before);
  EXPECT_EQ(RouteLines()[7], u"") << "the sixth via line stays empty";
}

TEST_F(RoutePointsTest, TheRouteConditionChecksTheStoredConditionAndWritesOnlyOneOfTheFour) {
  CInducementSetting* dialog = OpenCondition(2);
  CAppContext& c = *context_;
  auto openCondition = [&](const char* stored) -> CInducementSetting* {
    device_.Write("My Flash Disk/Maintain.ini", std::string("[NaviSetScreenValues]\r\nDispCondition=") + stored + "\r\n");
    return OpenConditionOverConfirmation();
  };
  auto checked = [](CInducementSetting* d) {
    std::vector<int> on;
    for (int k = 0; k < 4; ++k)
      if (Checked(d->Radio(k))) on.push_back(k);
    return on;
  };
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(checked(dialog), std::vector<int>{2});
  Shot("route_condition", {c.m_hUnderWnd, dialog->GetSafeHwnd()});
  // Cancel: back to the confirmation as it was.
  Press(dialog, 3);
  Settle();
  ASSERT_EQ(Open(20), nullptr);

  // A stored 7 checks none; OK then writes nothing and keeps the dialog.
  dialog = openCondition("7");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(checked(dialog).empty());
  EXPECT_EQ(dialog->OnCommand(dialog->ButtonId(1), 0), -1);
  EXPECT_FALSE(ChangeAsked());
  EXPECT_EQ(SETTING_GetInt("NaviSetScreenValues", "DispCondition", -1, u"\\My Flash Disk\\Maintain.ini"), 7);
  EXPECT_EQ(RouteLines().back(), u"1,1,0,2");
  // Reset checks condition 0 alone; OK far from roads writes it into both files.
  SendMessageW(dialog->Radio(3).GetSafeHwnd(), BM_SETCHECK, BST_CHECKED, 0);
  Press(dialog, 2);
  EXPECT_EQ(checked(dialog), std::vector<int>{0});
  EXPECT_FALSE(ChangeAsked());
  Press(dialog, 1);
  EXPECT_TRUE(ChangeAsked());
  EXPECT_EQ(SETTING_GetInt("NaviSetScreenValues", "DispCondition", -1, u"\\My Flash Disk\\Maintain.ini"), 0);
  EXPECT_EQ(RouteLines().back(), u"0,0,0,0");
  EXPECT_EQ(RouteLines().front(), WStr_FromUtf8(std::to_string(kCarLon) + "," + std::to_string(kCarLat) + ",0,出発地点"));
  Settle();
  EXPECT_EQ(Open(20), nullptr);
  ASSERT_NE(Open(16), nullptr) << "a new confirmation";
  EXPECT_EQ(rsstest::Route().pointFlags, 0x0000);
}

TEST_F(RoutePointsTest, AMaintainFileThatCannotBeWrittenLeavesTheConditionDialogAsItWas) {
  auto* dialog = OpenCondition(1);
  ASSERT_NE(dialog, nullptr);
  // The settings writer does not create a missing file.
  std::filesystem::remove(device_.HostPath("My Flash Disk/Maintain.ini"));
  EXPECT_EQ(dialog->OnCommand(dialog->ButtonId(1), 0), -1);
  EXPECT_FALSE(ChangeAsked());
  EXPECT_FALSE(device_.Exists("My Flash Disk/Maintain.ini"));
  EXPECT_EQ(RouteLines().back(), u"0,0,0,1");
}

// Near a road, the condition is stored at once and the route setting file waits for the start road.
TEST_F(RoutePointsTest, TheConditionNearARoadIsWrittenWithTheStartRoad) {
  rsstest::Roads().At(kCarLon, kCarLat, 50, -1);
  auto* dialog = OpenCondition(0);
  CAppContext& c = *context_;
  ASSERT_NE(dialog, nullptr);
  SendMessageW(dialog->Radio(3).GetSafeHwnd(), BM_CLICK, 0, 0);
  Press(dialog, 1);
  EXPECT_EQ(SETTING_GetInt("NaviSetScreenValues", "DispCondition", -1, u"\\My Flash Disk\\Maintain.ini"), 3);
  EXPECT_EQ(RouteLines().back(), u"0,0,0,0") << "not yet";
  Settle();
  auto* start = static_cast<CRouteSetupScreen*>(Open(11));
  ASSERT_NE(start, nullptr);
  Shot("start_road_selection", {c.m_hUnderWnd, start->GetSafeHwnd()});
  Press(start, 1);
  const auto lines = RouteLines();
  EXPECT_EQ(lines.back(), u"2,2,2,0");
  EXPECT_EQ(lines.front(), WStr_FromUtf8(std::to_string(kCarLon) + "," + std::to_string(kCarLat) + ",2,出発地点"));
  EXPECT_EQ(c.m_nStartKind, 2);
  Settle();
  EXPECT_EQ(rsstest::Route().pointFlags, 0xA800);
  EXPECT_EQ(rsstest::Route().kinds.front(), 2) << "the start's road kind in the request";
}


// A Maintain file restored from its backup when the dialog opens: the file-restored notice is asked
// for over the dialog, once.
TEST_F(RoutePointsTest, ARestoredMaintainFileAsksForTheNoticeOverTheDialogOnce) {
  for (int id : {7, 20}) {
    SCOPED_TRACE(id);
    TearDown();
    SetUp();
    std::filesystem::remove(device_.HostPath("My Flash Disk/Maintain.ini"));
    device_.Write("My Flash Disk/MaintainBack.ini", "[Ini]\r\nIniLineCount=2\r\n[NaviSetScreenValues]\r\nDispCondition=0\r\n");
    standIns_ = {49};
    CRouteSetupScreen* dialog = OpenOverPoint(id);
    ASSERT_NE(dialog, nullptr);
    // The destination dialog asks from its first paint.
    if (Open(id)) RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Settle();
    CAppContext& c = *context_;
    EXPECT_TRUE(device_.Exists("My Flash Disk/Maintain.ini"));
    EXPECT_EQ(c.m_bRestored[APP_RESTORED_MAINTAIN], 0) << "handed to the notice";
    EXPECT_EQ(c.m_nCurrentScreenId, 49);
    EXPECT_NE(Open(49), nullptr) << "the notice over the dialog";
    EXPECT_NE(Open(id), nullptr) << "the dialog stays under it";
    EXPECT_EQ(c.m_nDialogScreenId, id) << "the notice goes back to the dialog";
    EXPECT_EQ(c.m_hUnderWnd, dialog->GetSafeHwnd());
    EXPECT_EQ(c.m_hSavedUnderWnd, Open(6)->GetSafeHwnd());
    // A repaint with the same flag still set (as before the notice takes it) asks nothing more.
    c.m_bRestored[APP_RESTORED_MAINTAIN] = 1;
    c.m_nNextScreenId = 49;
    RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_FALSE(ChangeAsked());
  }
}


// Back to the search: the map where it was before the search (the map repaints under the search
// screen later and follows the car again).
TEST_F(RoutePointsTest, BackPutsTheMapWhereItWasBeforeTheSearch) {
  CPointConfirmation* point = OpenPoint(25);
  ASSERT_NE(point, nullptr);
  context_->m_nSavedLongitude = 129000000;
  context_->m_nSavedLatitude = 32000000;
  Press(point, 6);
  EXPECT_EQ(context_->m_MapEngine.GetLongitude(), 129000000);
  EXPECT_EQ(context_->m_MapEngine.GetLatitude(), 32000000);
  EXPECT_EQ(context_->m_nNextScreenId, 25);
  EXPECT_TRUE(ChangeAsked());
}

}  // namespace

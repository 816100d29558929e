// The telephone and map-code screens through the screen manager: keys, the worker's searching page
// and its end, the hand-over to point confirmation and the return, the map-code library's stand-in
// and its absence, and a screen closed while its worker runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "screen_fixture.h"
#include "searchdata/search_writer.h"
#include "searchscreen/keypad_search.h"
#include "codrant_code.h"

using namespace scrtest;
namespace sw = search_writer;

namespace {

// The telephone query, held on a latch while a test looks at the searching page.
struct QueryLatch {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool entered = false;
  int calls = 0;
  std::string number, poiFolder;
};
QueryLatch g_latch;

LONG FakeTelephone(const WCHAR* poiFolder, const WCHAR*, const WCHAR* number, SCH_PoiList* out) {
  std::unique_lock<std::mutex> guard(g_latch.lock);
  ++g_latch.calls;
  g_latch.entered = true;
  g_latch.number = U8(number);
  g_latch.poiFolder = U8(poiFolder);
  g_latch.changed.notify_all();
  g_latch.changed.wait(guard, [] { return !g_latch.held; });
  if (g_latch.number == "0312345678")
    for (const char16_t* name : {u"店0", u"店1", u"店2", u"店3", u"店4", u"店5", u"店6"}) {
      SCH_PoiRecord* r = SCH_PoiRecord::New();
      r->SetName(name);
      r->SetLongitude(500000);
      r->SetLatitude(300000);
      r->SetTelephone(u"03-1234-5678");
      out->Add(r);
    }
  return 0;
}

void Hold(bool held) {
  std::lock_guard<std::mutex> guard(g_latch.lock);
  g_latch.held = held;
  if (!held) g_latch.changed.notify_all();
}

class KeypadTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    {
      std::lock_guard<std::mutex> guard(g_latch.lock);
      g_latch.held = g_latch.entered = false;
      g_latch.calls = 0;
    }
    CTelMain::SetQueryForTest(&FakeTelephone);
  }
  void TearDown() override {
    Hold(false);
    ScreenTest::TearDown();
    CTelMain::SetQueryForTest(nullptr);
  }
  CKeypadSearch* Screen(int id) const { return static_cast<CKeypadSearch*>(manager_.GetScreen(id)); }
  // Taps the key of a control id, as the user would.
  void TapId(int id) {
    HWND key = GetDlgItem(shown_->GetSafeHwnd(), id);
    ASSERT_NE(key, nullptr) << id;
    RECT r{};
    GetWindowRect(key, &r);
    Screen_InjectTouch((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wintest::Pump();
  }
  void Type(const char* digits) {
    for (const char* d = digits; *d; ++d) TapId(*d == '*' ? 1182 : 1168 + (*d - '0'));
  }
  bool WaitForSearch() {
    return PumpUntil([this] { return !shown_->SearchRunning() && !shown_->IsSearching(); });
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < shown_->GetRows(); ++r) rows.push_back(TextOf(*shown_->GetRowButton(r)));
    return rows;
  }
  void OpenScreen(int id) {
    Open(id);
    shown_ = Screen(id);
    ASSERT_NE(shown_, nullptr);
  }

  CKeypadSearch* shown_ = nullptr;
};

TEST_F(KeypadTest, TelephoneSearchesOnItsWorkerAndComesBackToTheChosenRow) {
  OpenScreen(27);
  EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kInputPage);
  EXPECT_EQ(U8(shown_->GetLabel()), "電話番号を入力して[決定]を押してください。");
  EXPECT_FALSE(Visible(shown_->GetAnimation()));
  Type("0312345678");
  EXPECT_EQ(TextOf(shown_->GetCodeEdit()), "０３１２３４５６７８");

  Hold(true);
  TapId(1181);
  ASSERT_TRUE(PumpUntil([] {
    std::lock_guard<std::mutex> guard(g_latch.lock);
    return g_latch.entered;
  }));
  // The searching page: the animation plays while the user-interface thread keeps painting.
  EXPECT_TRUE(shown_->IsSearching());
  EXPECT_TRUE(Visible(shown_->GetAnimation()));
  EXPECT_TRUE(shown_->GetAnimation().IsPlaying());
  EXPECT_FALSE(Visible(shown_->GetCodeEdit()));
  EXPECT_FALSE(Visible(shown_->GetMapKey()));
  EXPECT_FALSE(IsWindowEnabled(shown_->GetSafeHwnd()));
  shown_->Redraw();
  wintest::Pump();
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(5, 260), Colour(kSearchBack)));
  Artefact("searchscreen_tel_searching");
  // Minimised during the search the animation hides; activated again it shows.
  SendMessageW(shown_->GetSafeHwnd(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_FALSE(Visible(shown_->GetAnimation()));
  SendMessageW(shown_->GetSafeHwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(Visible(shown_->GetAnimation()));
  EXPECT_NE(TelvixLog().find("SendStartSearching"), std::string::npos);
  EXPECT_EQ(TelvixLog().find("SendStopSearching"), std::string::npos);
  Hold(false);
  ASSERT_TRUE(WaitForSearch());

  EXPECT_EQ(g_latch.number, "0312345678") << "the query gets the digits in ASCII";
  EXPECT_EQ(g_latch.poiFolder, "\\My Flash Disk\\SEARCH");
  EXPECT_NE(TelvixLog().find("SendStopSearching"), std::string::npos);
  EXPECT_FALSE(shown_->GetAnimation().IsPlaying());
  EXPECT_TRUE(IsWindowEnabled(shown_->GetSafeHwnd()));
  EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kResultPage);
  EXPECT_EQ(U8(shown_->GetLabel()), "0312345678の検索結果");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  店0", "  店1", "  店2", "  店3", "  店4"}));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(5, 260), Colour(kResultBack)));
  Artefact("searchscreen_tel_results");

  TapId(2104);  // page on: top 5
  EXPECT_EQ(shown_->GetTop(), 5);
  TapId(2003);  // the second row: 店6
  EXPECT_EQ(HandedTo()[6].name, "店6");
  EXPECT_EQ(HandedTo()[6].returnId, 27);
  EXPECT_EQ(U8(context_.m_pszSearchText), "０３１２３４５６７８");
  EXPECT_EQ(context_.m_anListPosition[1], 5);
  ASSERT_EQ(context_.m_PoiList.GetCount(), 1u);

  // Back from point confirmation: the search runs again and shows the same first row.
  Leave(6, 27);
  shown_ = Screen(27);
  ASSERT_TRUE(WaitForSearch());
  EXPECT_EQ(g_latch.calls, 2);
  EXPECT_EQ(shown_->GetTop(), 5);
  EXPECT_EQ(Rows()[0], "  店5");
  EXPECT_EQ(context_.m_anListPosition[1], 0);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 0u) << "the search state was cleared for the rerun";
  EXPECT_EQ(TextOf(shown_->GetCodeEdit()), "０３１２３４５６７８");

  // Back: the result page goes to the input page with the code, and from there to the main menu.
  TapId(2121);
  EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kInputPage);
  EXPECT_EQ(U8(shown_->GetCode()), "０３１２３４５６７８");
  EXPECT_EQ(shown_->GetListCount(), 0);
  TapId(2121);
  EXPECT_EQ(HandedTo()[5].created, 1);
}

TEST_F(KeypadTest, KeysAppendTheirCharactersUpToTheLimit) {
  struct Case {
    int id;
    const char* typed;
    const char* shown;
  } cases[] = {
      {50, "12345678901234", "１２３４５６７８９０１２３"},
      {27, "12345678901234", "１２３４５６７８９０１"},
      {50, "12*", "１２＊"},
  };
  for (const Case& c : cases) {
    OpenScreen(c.id);
    for (const char* d = c.typed; *d; ++d)
      SendMessageW(shown_->GetSafeHwnd(), WM_COMMAND, *d == '*' ? 1182 : 1168 + (*d - '0'), 0);
    EXPECT_EQ(TextOf(shown_->GetCodeEdit()), c.shown) << c.id;
    Leave(c.id, 1);
  }
  OpenScreen(27);
  SendMessageW(shown_->GetSafeHwnd(), WM_COMMAND, 1180, 0);  // backspace on an empty field
  EXPECT_EQ(U8(shown_->GetCode()), "");
  Type("12");
  SendMessageW(shown_->GetSafeHwnd(), WM_COMMAND, 1180, 0);
  EXPECT_EQ(TextOf(shown_->GetCodeEdit()), "１");
  SendMessageW(shown_->GetSafeHwnd(), WM_COMMAND, 1182, 0);  // the telephone screen has no asterisk
  EXPECT_EQ(TextOf(shown_->GetCodeEdit()), "１");
}

// The land-name square 533946 with one area, 東京都 目黒, over its south-west half.
void PutLandName(const TempDeviceRoot& device) {
  sw::LandItem item;
  item.mode = 1;
  sw::LandGroup g;
  auto arc = [](std::vector<MapPoint> pts) { return sw::LandArc{std::move(pts), false}; };
  g.arcs = {arc({{0, 0}, {2000, 0}}), arc({{2000, 0}, {2000, 2000}}), arc({{2000, 2000}, {0, 2000}}),
            arc({{0, 2000}, {0, 0}})};
  g.polygons = {sw::LandPolygon{{{0, false}, {1, false}, {2, false}, {3, false}}, 13, "\x96\xda\x8d\x95"}};
  item.groups.push_back(g);
  const sw::Bytes file = sw::BuildLandNameFile({{6 + 4 * 8, {item}}});
  device.Write("My Flash Disk/LANDNAME/5339.pvp.mdf", std::string(file.begin(), file.end()));
}

// A position's code of the map-code library's stand-in (src/outside/codrant).
std::string CodeOf(long lon, long lat) {
  char code[codrant::kCodeDigits + 1] = {};
  return codrant::Encode(lon, lat, code) ? std::string(code) : std::string();
}

TEST_F(KeypadTest, MapCodeGoesToConfirmationWithTheAddressOfItsPoint) {
  PutLandName(device_);
  // The stand-in of the program folder, but where the test must choose the library's answer: the
  // asterisk handed on as "*" (the stand-in's codes have none).
  const std::string inside = CodeOf(128793600 + 20000, 32870400 + 20000);
  const std::string outside = CodeOf(128793600 - 500000, 32870400 + 10000);
  struct Case {
    const char* programDir;
    std::string typed;
    std::string name;
    long longitude, latitude;
  } cases[] = {
      {ORVIK_BIN_DIR, inside, "東京都目黒", 128793600 + 20000 - 20000 % 96 + 48, 32870400 + 20000 - 20000 % 96 + 48},
      {SEARCHSCREEN_CODRANT_DIR, "987*654", "東京都目黒", 128793600 + 40000, 32870400 + 30000},
      {ORVIK_BIN_DIR, outside, outside, 0, 0},  // no land-name data there: the code names it
  };
  for (const Case& c : cases) {
    Host_SetProgramDir(c.programDir);
    HandedTo().clear();
    OpenScreen(50);
    Type(c.typed.c_str());
    TapId(1181);
    ASSERT_TRUE(PumpUntil([] { return HandedTo()[6].created == 1; })) << c.typed;
    const std::string address = c.name == c.typed ? "" : c.name;
    EXPECT_EQ(HandedTo()[6].name, c.name);
    EXPECT_EQ(HandedTo()[6].address, address);
    EXPECT_EQ(HandedTo()[6].note, "マップコード：" + c.typed + "\r\n住所：" + address);
    if (c.longitude) {
      EXPECT_EQ(HandedTo()[6].longitude, c.longitude) << c.typed;
      EXPECT_EQ(HandedTo()[6].latitude, c.latitude) << c.typed;
    }
    EXPECT_EQ(HandedTo()[6].returnId, 50);
    EXPECT_EQ(HandedTo()[6].points, 1);
    EXPECT_EQ(context_.m_anListPosition[0], 1);

    // Back from point confirmation: the input page with the code, not the confirmation again.
    Leave(6, 50);
    shown_ = Screen(50);
    ASSERT_TRUE(WaitForSearch());
    EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kInputPage) << c.typed;
    EXPECT_EQ(HandedTo()[6].created, 1);
    EXPECT_EQ(context_.m_anListPosition[0], 0);
    EXPECT_TRUE(IsWindowEnabled(shown_->GetSafeHwnd()));
    std::string shown;
    for (char d : c.typed) shown += d == '*' ? "＊" : std::string("０１２３４５６７８９", 3 * (d - '0'), 3);
    EXPECT_EQ(TextOf(shown_->GetCodeEdit()), shown);
    Leave(50, 1);
  }
}

// Texts the stand-in refuses, and a library answer without a terminator inside the texts (the
// test's double): no record, the no-data row and the code as typed in the label.
TEST_F(KeypadTest, ACodeThatDoesNotConvertShowsTheNoDataRow) {
  std::string wrongCheck = CodeOf(128793600 + 20000, 32870400 + 20000);
  wrongCheck.back() = wrongCheck.back() == '9' ? '0' : static_cast<char>(wrongCheck.back() + 1);
  const struct {
    const char* programDir;
    std::string typed;
  } cases[] = {
      {ORVIK_BIN_DIR, wrongCheck},
      {ORVIK_BIN_DIR, "123*456"},
      {ORVIK_BIN_DIR, "5339"},
      {SEARCHSCREEN_CODRANT_DIR, "999"},
  };
  for (const auto& c : cases) {
    Host_SetProgramDir(c.programDir);
    HandedTo().clear();
    OpenScreen(50);
    Type(c.typed.c_str());
    TapId(1181);
    ASSERT_TRUE(WaitForSearch()) << c.typed;
    EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kResultPage) << c.typed;
    EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。") << c.typed;
    EXPECT_EQ(U8(shown_->GetLabel()), c.typed + "の検索結果");
    EXPECT_EQ(HandedTo()[6].created, 0) << c.typed;
    if (c.typed == wrongCheck) Artefact("searchscreen_mapcode_refused");
    Leave(50, 1);
  }
}

TEST_F(KeypadTest, WithoutTheOutsideLibrariesTheSearchesStillEnd) {
  // A program folder without the map-code and TV libraries.
  Host_SetProgramDir(device_.HostPath("My Flash Disk"));
  OpenScreen(50);
  Type("123");
  TapId(1181);
  ASSERT_TRUE(WaitForSearch());
  EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kResultPage);
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
  EXPECT_EQ(U8(shown_->GetLabel()), "123の検索結果");
  EXPECT_TRUE(IsWindowEnabled(shown_->GetSafeHwnd()));
  Artefact("searchscreen_mapcode_nolibrary");
  Leave(50, 1);

  OpenScreen(27);
  Type("0312345678");
  TapId(1181);
  ASSERT_TRUE(WaitForSearch());
  EXPECT_EQ(shown_->GetListCount(), 7);
  EXPECT_EQ(TelvixLog(), "");
}

TEST_F(KeypadTest, AScreenClosedWhileItsWorkerRunsWaitsForItAndDropsTheLateCommand) {
  OpenScreen(27);
  // A done command with no search running changes nothing.
  PostMessageW(shown_->GetSafeHwnd(), WM_COMMAND, SCR_SEARCH_DONE, 0);
  wintest::Pump();
  EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kInputPage);
  EXPECT_EQ(TelvixLog(), "");

  Type("0312345678");
  Hold(true);
  TapId(1181);
  ASSERT_TRUE(PumpUntil([] {
    std::lock_guard<std::mutex> guard(g_latch.lock);
    return g_latch.entered;
  }));
  // The map closes the screen from outside; the worker is released only once the close began.
  std::thread releaser([] {
    Sleep(50);
    Hold(false);
  });
  Leave(27, 1);
  manager_.DestroyScreen(27);
  releaser.join();
  wintest::Pump();
  EXPECT_EQ(manager_.GetScreen(27), nullptr);
  EXPECT_EQ(context_.m_nCurrentScreenId, 1);
  EXPECT_EQ(TelvixLog().find("SendStopSearching"), std::string::npos) << "the late command was dropped";
}

TEST_F(KeypadTest, AWorkerThatCannotStartEndsAsAFailedSearch) {
  OpenScreen(27);
  Type("0312345678");
  SCR_FailNextThreadForTest();
  TapId(1181);
  EXPECT_FALSE(shown_->IsSearching());
  EXPECT_FALSE(shown_->GetAnimation().IsPlaying());
  EXPECT_EQ(shown_->GetPage(), CKeypadSearch::kResultPage);
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
  EXPECT_TRUE(IsWindowEnabled(shown_->GetSafeHwnd()));
  EXPECT_NE(TelvixLog().find("SendStopSearching"), std::string::npos);
}

TEST_F(KeypadTest, TheFolderSettingsAreReadOncePerRun) {
  OpenScreen(27);
  Type("0312345678");
  TapId(1181);
  ASSERT_TRUE(WaitForSearch());
  EXPECT_EQ(g_latch.poiFolder, "\\My Flash Disk\\SEARCH");
  Leave(27, 1);
  WriteSettings("PoiFolder=\\Storage Card\\SEARCH\r\n");
  for (int run = 0; run < 2; ++run) {
    OpenScreen(27);
    Type("0312345678");
    TapId(1181);
    ASSERT_TRUE(WaitForSearch());
    EXPECT_EQ(g_latch.poiFolder, run == 0 ? "\\My Flash Disk\\SEARCH" : "\\Storage Card\\SEARCH");
    Leave(27, 1);
    SCR_ResetFolderCopiesForTest();  // a new run
  }
}

}  // namespace

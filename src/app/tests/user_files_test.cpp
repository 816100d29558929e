// The user text files: line helpers, the whole-file rewrite, the start-up check and the route
// setting file, on a throw-away device.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"
#include "wfc/messages.h"

namespace {

// The same file in two notations: relative to the throw-away root for device_, and as a device
// path for the program's own functions. Change both together.
const char kRoute[] = "My Flash Disk/RouteSetting.dat";
const WCHAR kRoutePath[] = u"\\My Flash Disk\\RouteSetting.dat";

class UserFilesTest : public ::testing::Test {
 protected:
  // The program path is process-wide, hence saved here and put back in TearDown. Condition 0 gives
  // the route functions a valid value to read, so a route file has its condition line unless a
  // test changes it.
  void SetUp() override {
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n");
    Condition(0);
  }
  void TearDown() override { Host_SetProgramPath(previousProgram_); }

  // Replaces the whole of Maintain.ini, so other keys a test has put there are lost.
  void Condition(int value) {
    device_.Write("My Flash Disk/Maintain.ini",
                  "[NaviSetScreenValues]\r\nDispCondition=" + std::to_string(value) + "\r\n");
  }
  // The route file's lines as stored (CP 932, CR LF), without their line ends.
  std::vector<std::string> RouteLines() const {
    const std::string bytes = device_.Read(kRoute);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
      // Empty lines are kept, so an index is the line's place in the file: "a", CR LF, CR LF, "b",
      // CR LF gives "a", "" and "b". A closing CR LF adds no entry, and a last line without one
      // runs to the end of the bytes.
      size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
};

TEST_F(UserFilesTest, EscapesRoundTripAndKeepARecordOnOneLine) {
  // A CR or LF turns into a backslash and a letter, which keeps a record on one stored line.
  EXPECT_EQ(EscapeLineBreaks(u"Hotel\r\nMonaco\nPort"), u"Hotel\\r\\nMonaco\\r\\nPort");
  // SplitLinesCRLF turns back only the full pair; a lone escaped LF is left to UnescapeLF.
  EXPECT_EQ(SplitLinesCRLF(EscapeLineBreaks(u"Hotel\r\nMonaco").c_str()), u"Hotel\r\nMonaco");
  EXPECT_EQ(EscapeLineBreaks(nullptr), u"");
  EXPECT_EQ(UnescapeLF(u"Agree\\nand go"), u"Agree\nand go");
  EXPECT_EQ(SplitLinesCRLF(u"a\\nb\\r"), u"a\\nb\\r") << "only the whole four characters";
}

TEST_F(UserFilesTest, LinesAreWrittenAsCodePageTextAndReadBackWithTheirLineFeeds) {
  // A line longer than one read piece is joined; the last line may lack its line feed.
  const std::u16string longLine = std::u16string(700, u'x') + u"\n";
  const WCHAR path[] = u"\\My Flash Disk\\lines.dat";
  // In memory a line ends in LF, on disk in CR LF. The third line has no end, and the writer adds
  // none.
  ASSERT_EQ(WriteTextLines(path, {u"出発地点\n", longLine, u"tail"}), 1);
  EXPECT_EQ(device_.Read("My Flash Disk/lines.dat"),
            "\x8F\x6F\x94\xAD\x92\x6E\x93\x5F\r\n" + std::string(700, 'x') + "\r\ntail");
  EXPECT_FALSE(device_.Exists("My Flash Disk/lines.dat.new"));
  std::vector<std::u16string> lines;
  ASSERT_EQ(LoadTextLines(path, &lines), 1);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"出発地点\n", longLine, u"tail"}));
  // The count is of line ends, so the unfinished "tail" is left out although LoadTextLines
  // returned it as a third line.
  EXPECT_EQ(CountTextLines(path), 2);
  // A missing file loads as an empty one: the answer is still 1, and the three lines from the
  // earlier load are cleared out of the vector.
  EXPECT_EQ(LoadTextLines(u"\\My Flash Disk\\none.dat", &lines), 1);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(CountTextLines(u"\\My Flash Disk\\none.dat"), 0);
  // A rewrite that cannot be made leaves the old file as it was.
  EXPECT_EQ(WriteTextLines(u"\\No Folder\\lines.dat", {u"a\n"}), 0);
  device_.Write("My Flash Disk/lines.dat.new/blocker", "");  // the new file's name is taken
  // A folder now stands under the name the rewrite needs for its new file, so it fails before the
  // old file is touched; the count below still finds the two ended lines.
  EXPECT_EQ(WriteTextLines(path, {u"other\n"}), 0);
  EXPECT_EQ(CountTextLines(path), 2);
}

TEST_F(UserFilesTest, CheckDataFileRepairsWhatIsCutShortAndKeepsTheDamagedFile) {
  // IniLineCount counts every line, the section line and itself included: three here. The check
  // takes it from the backup, so a file of only two lines counts as cut short even though each of
  // them is whole.
  const std::string healthy = "[Ini]\r\nIniLineCount=3\r\nA=1\r\n";
  // Each case lays out a file, a backup, both or neither, runs one check and compares the answer,
  // the kind of repair and what is left on the device.
  struct Case {
    const char* what;
    const char* file;        // device-relative; null: absent
    std::string content;     // of the file when present
    const char* backup;      // content of the ini backup; null: absent
    int isIni;
    // 0 means sound, 1 damaged or missing and dealt with, -1 nothing there and no backup to take
    // it from.
    int result;
    int repair;
    std::string after;       // content afterwards; "-" absent
    // False for an empty file as well: it is reset, but it holds nothing worth keeping.
    bool keptBad;            // the damaged file kept as "<file>.bad"
  };
  const Case cases[] = {
      {"a healthy data file", kRoute, "1,2,0,a\r\n", nullptr, 0, 0, APP_FILE_SOUND, "1,2,0,a\r\n", false},
      {"a route file cut inside its last line is reset", kRoute, "1,2,0,a\r\n3,4", nullptr, 0, 1, APP_FILE_RESET, "-",
       true},
      {"a route file with a letter in a position is reset", kRoute, "1,2,0,a\r\n3,4x,0,b\r\n", nullptr, 0, 1,
       APP_FILE_RESET, "-", true},
      {"an empty data file", kRoute, "", nullptr, 0, 1, APP_FILE_RESET, "-", false},
      {"a missing data file: nothing to check", nullptr, "", nullptr, 0, -1, APP_FILE_SOUND, "-", false},
      {"a healthy ini file", "My Flash Disk/Maintain.ini", healthy, healthy.c_str(), 1, 0, APP_FILE_SOUND, healthy,
       false},
      {"an ini file one line short", "My Flash Disk/Maintain.ini", "[Ini]\r\nA=2\r\n", healthy.c_str(), 1, 1,
       APP_FILE_RESTORED, healthy, true},
      {"an ini file cut short", "My Flash Disk/Maintain.ini", "[Ini]\r\nA=", healthy.c_str(), 1, 1, APP_FILE_RESTORED,
       healthy, true},
      {"a missing ini file comes from its backup", nullptr, "", healthy.c_str(), 1, 1, APP_FILE_RESTORED, healthy, false},
      {"a missing ini file without backup", nullptr, "", nullptr, 1, -1, APP_FILE_SOUND, "-", false},
      {"a damaged ini file without backup keeps its whole lines", "My Flash Disk/Maintain.ini", "[S]\r\nA=1\r\nB=",
       nullptr, 1, 1, APP_FILE_REPAIRED, "[S]\r\nA=1\r\n", true},
      {"a damaged ini file without a whole line is reset", "My Flash Disk/Maintain.ini", "[S]", nullptr, 1, 1,
       APP_FILE_RESET, "-", true},
      {"a backup without a line count tests no count", "My Flash Disk/Maintain.ini", "[S]\r\nA=9\r\n",
       "[S]\r\nA=1\r\n", 1, 0, APP_FILE_SOUND, "[S]\r\nA=9\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The backup goes too, since one left by an earlier case would turn a repair or a reset into a
    // restore.
    for (const char* f : {kRoute, "My Flash Disk/RouteSetting.dat.bad", "My Flash Disk/Maintain.ini",
                          "My Flash Disk/Maintain.ini.bad", "My Flash Disk/MaintainBack.ini"})
      if (device_.Exists(f)) std::remove(device_.HostPath(f).c_str());
    if (c.file) device_.Write(c.file, c.content);
    if (c.backup) device_.Write("My Flash Disk/MaintainBack.ini", c.backup);
    // Chosen by isIni and not by c.file, because the cases with a missing file have no name there
    // but still need their target checked.
    const char* target = c.isIni ? "My Flash Disk/Maintain.ini" : kRoute;
    // The ini name as the settings give it: a device path, used as it stands.
    APP_FileCheck check;
    EXPECT_EQ(CheckDataFileQuietly(c.isIni ? u"\\My Flash Disk\\Maintain.ini" : kRoutePath, c.isIni, &check), c.result);
    EXPECT_EQ(check.repair, c.repair);
    if (c.after == "-")
      EXPECT_FALSE(device_.Exists(target));
    else
      EXPECT_EQ(device_.Read(target), c.after);
    const std::string bad = std::string(target) + ".bad";
    EXPECT_EQ(device_.Exists(bad), c.keptBad);
    if (c.keptBad) {
      EXPECT_EQ(device_.Read(bad), c.content) << "the damaged file, byte for byte";
    }
    // The notice is empty exactly when nothing was repaired, which includes the -1 answers for
    // files that were never there.
    EXPECT_EQ(APP_FileCheckNotice(check).empty(), c.repair == APP_FILE_SOUND);
  }
  // A plain ini name lies beside the program; a new file left by a cut-off rewrite goes.
  device_.Write("My Flash Disk/Coordinates.ini", "[Map]\r\n");
  device_.Write("My Flash Disk/Coordinates.ini.new", "[Map]\r\nLast");
  // The bare name is looked up in the folder of the program path that SetUp gave the host.
  EXPECT_EQ(CheckDataFile(u"Coordinates.ini", 1), 0);
  EXPECT_FALSE(device_.Exists("My Flash Disk/Coordinates.ini.new"));
  // Null is answered like a missing file.
  EXPECT_EQ(CheckDataFile(nullptr, 0), -1);
}

TEST_F(UserFilesTest, RouteSettingOperationsKeepTheNineLines) {
  EXPECT_EQ(RouteSetting_Exists(), 0);
  // -1 tells a missing file from a route without via points, which gives 0 below.
  EXPECT_EQ(RouteSetting_CountViaPoints(), -1);
  EXPECT_EQ(RouteSetting_AddViaPoint(1, 2, 0, 3, 4, 0, u"x"), 0) << "no file to rewrite";
  // Start position and kind, then destination position, kind and name. The start's name is not
  // passed in; the function writes a fixed one.
  ASSERT_EQ(RouteSetting_WriteNew(128102400, 32256000, 1, 300, 400, 2, u"Port, Hercule\r\nQuay"), 1);
  EXPECT_EQ(RouteSetting_Exists(), 1);
  EXPECT_EQ(RouteSetting_CountViaPoints(), 0);
  std::vector<std::string> lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "128102400,32256000,1,\x8F\x6F\x94\xAD\x92\x6E\x93\x5F") << "positions in 1/256 arc-second";
  // The comma becomes the full-width one, bytes 81 43 in code page 932, and the line break its
  // escaped form, so the line still has four fields.
  EXPECT_EQ(lines[1], "300,400,2,Port\x81\x43 Hercule\\r\\nQuay") << "the name's separators cannot split the line";
  EXPECT_EQ(lines[8], "0,0,0,0");
  EXPECT_EQ(device_.Read(kRoute).substr(device_.Read(kRoute).size() - 2), "\r\n");

  const WCHAR* names[] = {u"A", u"B", u"C", u"D", u"E", u"F"};
  // The sixth call answers 1 as well, so the return value does not tell that a point found no
  // room; only the count does.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(RouteSetting_AddViaPoint(110, 210, 1, 10 + i, 20 + i, 0, names[i]), 1);
  lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[2], "10,20,0,A");
  EXPECT_EQ(lines[6], "14,24,0,E");
  EXPECT_EQ(lines[7], "") << "the sixth via line stays empty: a sixth point is not stored";
  EXPECT_EQ(RouteSetting_CountViaPoints(), 5);

  ASSERT_EQ(RouteSetting_DropPassedViaPoints(500, 600, 2), 1);
  lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "500,600,1,\x8F\x6F\x94\xAD\x92\x6E\x93\x5F") << "the start's kind is kept";
  EXPECT_EQ(lines[2], "12,22,0,C");
  EXPECT_EQ(lines[4], "14,24,0,E");
  for (int i = 5; i <= 7; ++i) EXPECT_EQ(lines[i], "");
  EXPECT_EQ(RouteSetting_CountViaPoints(), 3);
  // Six is more than the three points left, and the call answers 0.
  EXPECT_EQ(RouteSetting_DropPassedViaPoints(500, 600, 6), 0);

  int kind = -1;
  ASSERT_EQ(RouteSetting_SetStartKind(3), 1);
  // The second argument is the line to read: 0 gives the start's kind, 1 the destination's, and 9
  // lies past the last line, which is 8.
  ASSERT_EQ(RouteSetting_GetStartKind(&kind, 0), 1);
  EXPECT_EQ(kind, 3);
  ASSERT_EQ(RouteSetting_GetStartKind(&kind, 1), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(RouteSetting_GetStartKind(&kind, 9), 0);

  // The condition: from the maintenance file, or given; outside 0-3 no line (eight lines).
  Condition(2);
  // Start and destination are replaced while the three via points stay; the condition line is made
  // anew from the maintenance file.
  ASSERT_EQ(RouteSetting_SetStartAndDestination(1, 2, 0, 3, 4, 0, u"D"), 1);
  lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "3,4,0,D");
  EXPECT_EQ(lines[2], "12,22,0,C");
  // The condition is stored as four fields picked for it, not as its number: 0 gives 0,0,0,0, 1
  // gives 0,0,0,1, 2 gives 1,1,0,2 and 3 gives 2,2,2,0.
  EXPECT_EQ(lines[8], "1,1,0,2");
  // The condition passed in, 3, wins over the 2 that the maintenance file still holds.
  ASSERT_EQ(RouteSetting_SetStartAndCondition(3, 7, 8), 1);
  lines = RouteLines();
  EXPECT_EQ(lines[0], "7,8,0,\x8F\x6F\x94\xAD\x92\x6E\x93\x5F");
  EXPECT_EQ(lines[8], "2,2,2,0");
  ASSERT_EQ(RouteSetting_SetStartKindAndCondition(1, 7, 8, 4), 1);
  lines = RouteLines();
  EXPECT_EQ(lines[0], "7,8,4,\x8F\x6F\x94\xAD\x92\x6E\x93\x5F");
  EXPECT_EQ(lines[8], "0,0,0,1");
  Condition(7);
  // An unusable condition does not fail the write: the answer is 1 and only the ninth line is
  // missing.
  ASSERT_EQ(RouteSetting_WriteNew(1, 2, 0, 3, 4, 0, u"D"), 1);
  EXPECT_EQ(RouteLines().size(), 8u);

  EXPECT_EQ(RouteSetting_Delete(), 1);
  EXPECT_EQ(RouteSetting_Exists(), 0);
  EXPECT_EQ(RouteSetting_Delete(), 0);
}

// Recording doubles of the facades and the map window, and an overlay that counts its end.
std::vector<std::string> gCalls;
// The lambdas in the facade tables capture nothing, so they reach the test's state through globals
// like this one.
int gGuideState = 0;
std::vector<WPARAM> gMapWork;
// Notes only the wParam of the map work message and passes each message on to DefWindowProcW,
// whose answer to WM_NCCREATE lets the window come into being.
LRESULT CALLBACK MapProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WFC_Messages().mapDataWork) gMapWork.push_back(wp);
  return DefWindowProcW(hwnd, m, wp, lp);
}
// The counter is static because it has to be read after the object is gone. The destructor
// overrides a virtual one, so a delete through a CMapOverlay pointer is counted too.
struct OverlayDouble : CMapOverlay {
  static int deleted;
  ~OverlayDouble() override { ++deleted; }
  int GetPathCount() const override { return 1; }
};
int OverlayDouble::deleted = 0;

TEST_F(UserFilesTest, CancelRouteStopsGuidanceClearsThePointsAndDropsTheOverlay) {
  wintest::UseHeadlessScreen();
  wintest::EnsureClass(u"WfcCancelMap", MapProc);
  CAppContext context;
  context.m_hMainWnd = CreateWindowExW(0, u"WfcCancelMap", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Static, so that the tables stay valid for as long as they are registered.
  static const APP_GuideFacadeCalls guide{[] { return gGuideState; }, [] { gCalls.push_back("stop guidance"); },
                                          nullptr, nullptr};
  static const APP_RouteFacadeCalls route{[] { gCalls.push_back("clear points"); }, nullptr, nullptr,
                                          nullptr, nullptr};
  struct Case {
    bool facades;
    int guideState;
    int deleteSetting;
    std::vector<std::string> calls;
  };
  // Guidance is stopped only when the state is not 0, while the points are cleared in both cases
  // with facades. With none registered, the overlay, the context and the map message must still be
  // handled.
  const Case cases[] = {
      {true, 1, 0, {"stop guidance", "clear points"}},
      {true, 0, 1, {"clear points"}},
      {false, 1, 0, {}},
  };
  for (const Case& c : cases) {
    APP_RegisterGuideFacade(c.facades ? &guide : nullptr);
    APP_RegisterRouteFacade(c.facades ? &route : nullptr);
    gGuideState = c.guideState;
    gCalls.clear();
    gMapWork.clear();
    OverlayDouble::deleted = 0;
    // Written anew for each case, since the second one deletes it.
    ASSERT_EQ(RouteSetting_WriteNew(1, 2, 0, 3, 4, 0, u"D"), 1);
    // The context takes the overlay over: CancelRoute deletes it, and the test must not. The
    // engine holds the same pointer as a listener, so it has to be let go there too.
    context.m_pRouteOverlay = new OverlayDouble;
    context.m_MapEngine.SetEventClass(context.m_pRouteOverlay);
    // Values other than 0, so that the zeros below show a reset.
    context.m_ptDestination = APP_GeoPoint{5, 6};
    context.m_wViaCount = 2;
    EXPECT_EQ(CancelRoute(&context, c.deleteSetting), 1);
    EXPECT_EQ(gCalls, c.calls);
    // Exactly one message with wParam 8 reaches the map window, whether or not there are facades.
    EXPECT_EQ(gMapWork, std::vector<WPARAM>{8});
    EXPECT_EQ(OverlayDouble::deleted, 1);
    EXPECT_EQ(context.m_pRouteOverlay, nullptr);
    EXPECT_EQ(context.m_ptDestination.longitude, 0);
    EXPECT_EQ(context.m_wViaCount, 0);
    EXPECT_EQ(RouteSetting_Exists(), c.deleteSetting ? 0 : 1);
    // A listener left behind would be called here after its deletion.
    context.m_MapEngine.SetCenter(7, 8);  // tells its listeners: the deleted overlay is none of them
  }
  APP_RegisterGuideFacade(nullptr);
  APP_RegisterRouteFacade(nullptr);
  DestroyWindow(context.m_hMainWnd);
}

TEST_F(UserFilesTest, ARecordThatFailsItsFormatIsLeftOutAndEveryOtherIsKept) {
  // Written by the program itself, then damaged as a card can be.
  ASSERT_EQ(RegistPoint_Add(u"port", u"", 3, 118000000, 40000000, 118000010, 40000010), 0);
  ASSERT_EQ(RegistPoint_Add(u"palace", u"", 4, 118000100, 40000100, 118000110, 40000110), 1);
  ASSERT_EQ(RegistPoint_Add(u"casino", u"", 5, 118000200, 40000200, 118000210, 40000210), 2);
  ASSERT_EQ(SearchHistory_Add(u"port", u"", 3, 118000000, 40000000, u"Monaco", u"", 2, 118000010, 40000010), 1);
  ASSERT_EQ(SearchHistory_Add(u"bay", u"", 3, 118000300, 40000300, u"Monaco", u"", 2, 118000310, 40000310), 1);
  // Each case damages a fresh copy of these bytes, so no damage carries over to the next.
  const std::string regist = device_.Read("My Flash Disk/RegistPoint.dat");
  const std::string history = device_.Read("My Flash Disk/SearchHistory.dat");
  struct Case {
    const char* what;
    const char* file;
    const WCHAR* path;
    std::string damaged;
    int repair;
    int kept;
  } cases[] = {
      {"a letter in a registered point's latitude", "My Flash Disk/RegistPoint.dat", u"\\My Flash Disk\\RegistPoint.dat",
       [&] {
         std::string d = regist;
         // The first match is the latitude in the palace record, so one of the three points is
         // lost and two are kept.
         d[d.find("40000100")] = 'x';
         return d;
       }(),
       APP_FILE_REPAIRED, 2},
      {"registered points whose last two bytes are not CR LF", "My Flash Disk/RegistPoint.dat",
       u"\\My Flash Disk\\RegistPoint.dat", regist.substr(0, regist.size() - 2) + "zz", APP_FILE_REPAIRED, 2},
      {"a longitude beyond 180 degrees", "My Flash Disk/RegistPoint.dat", u"\\My Flash Disk\\RegistPoint.dat",
       [&] {
         std::string d = regist;
         // Still nine digits, so only the range can refuse it: at 1/256 arc-second, 180 degrees
         // are 180 * 3600 * 256 = 165888000.
         d.replace(d.find("118000000"), 9, "999999999");
         return d;
       }(),
       APP_FILE_REPAIRED, 2},
      {"a history record with a field too few", "My Flash Disk/SearchHistory.dat", u"\\My Flash Disk\\SearchHistory.dat",
       [&] {
         std::string d = history;
         // Without its first comma the first record runs two fields together; the other record is
         // whole, so one of two is kept.
         d.erase(d.find(','), 1);
         return d;
       }(),
       APP_FILE_REPAIRED, 1},
      {"registered points cut to nothing readable", "My Flash Disk/RegistPoint.dat", u"\\My Flash Disk\\RegistPoint.dat",
       regist.substr(0, 5), APP_FILE_RESET, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device_.Write(c.file, c.damaged);
    APP_FileCheck check;
    EXPECT_EQ(CheckDataFileQuietly(c.path, 0, &check), 1);
    EXPECT_EQ(check.repair, c.repair);
    EXPECT_EQ(check.kept, c.kept);
    EXPECT_EQ(device_.Read(std::string(c.file) + ".bad"), c.damaged) << "nothing the user had is thrown away";
    std::vector<std::u16string> lines;
    // After a reset the file is gone, and a missing file loads as no lines, which matches a kept
    // count of 0.
    LoadTextLines(c.path, &lines);
    EXPECT_EQ(static_cast<int>(lines.size()), c.kept);
    if (c.repair == APP_FILE_REPAIRED) {
      const std::u16string notice = APP_FileCheckNotice(check);
      EXPECT_NE(notice.find(c.path), std::u16string::npos) << "the notice names the file";
      // The digit is made by adding to u'0', which works for counts up to 9.
      EXPECT_NE(notice.find(u"読める " + std::u16string(1, u'0' + c.kept) + u" 件を残して修復しました"), std::u16string::npos);
      // The second check also shows that the third argument may be null when the caller needs no
      // details.
      EXPECT_EQ(CheckDataFileQuietly(c.path, 0, nullptr), 0) << "what is kept passes the next check";
    }
  }
}

TEST_F(UserFilesTest, ASettingsPageValueOutsideItsChoicesFallsBackToItsDefault) {
  device_.Write("My Flash Disk/Maintain.ini",
                "[NaviSetScreenValues]\r\nDispCondition=3\r\nDispDirection=7\r\nAppDispSet=x\r\nDispReroute=1\r\n");
  // An answer of 0 does not mean the file is untouched: the two values outside their choices are
  // rewritten to 0 in place, and the other lines keep their text and order.
  EXPECT_EQ(CheckDataFileQuietly(u"\\My Flash Disk\\Maintain.ini", 1, nullptr), 0) << "no damage: nothing restored";
  EXPECT_EQ(device_.Read("My Flash Disk/Maintain.ini"),
            "[NaviSetScreenValues]\r\nDispCondition=3\r\nDispDirection=0\r\nAppDispSet=0\r\nDispReroute=1\r\n");
}

TEST_F(UserFilesTest, TheFoldersTheSettingsNameAreCheckedAtStart) {
  // Writing a file creates the folders above it, so a dummy x is enough to make each folder exist.
  // Orvik.ini names no paths at this point, so the check works with the defaults.
  for (const char* folder : {"MAP", "LOGOICON", "LOGOMARK", "ROAD", "VOICE", "SEARCH", "LANDNAME"})
    device_.Write(std::string("My Flash Disk/") + folder + "/x", "");
  device_.Write("My Flash Disk/NORMAL.plx", "");
  device_.Write("Storage Card/kiwi/x", "");
  EXPECT_EQ(APP_CheckSettingPaths(), 0);
  // A flipped byte in a folder's name: the folder it names is not there.
  device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n[Map]\r\nMapFolder=\\My Flash Disk\\MQP\r\n");
  testing::internal::CaptureStderr();
  // The result is the number of faults found; their text goes to stderr, which is why it is
  // captured around the call.
  EXPECT_EQ(APP_CheckSettingPaths(), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[Map] MapFolder=\\My Flash Disk\\MQP"), std::string::npos) << said;
  // Flipped bytes elsewhere: the lines they broke are named; comments, empty lines and whole lines are
  // not.
  device_.Write("My Flash Disk/Orvik.ini",
                "; the settings\r\n[Setting]\r\n\r\nAnimDelayTime=100\r\nAnim\x01" "elayTime=1\r\n[Ma\r\nLogOut0\r\n"
                "[Map]\r\nMapFolder=\\My Flash Disk\\MAP\r\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(APP_CheckSettingPaths(), 3);
  const std::string flipped = testing::internal::GetCapturedStderr();
  for (const char* line : {"5 行目が壊れています", "6 行目が壊れています", "7 行目が壊れています"})
    EXPECT_NE(flipped.find(line), std::string::npos) << line << "\n" << flipped;
  EXPECT_EQ(flipped.find("4 行目"), std::string::npos) << flipped;
}

// Filled by the log sink below, a lambda without captures. It outlives each check, so it is
// cleared before a new one.
std::vector<std::u16string> gLogLines;

// A changed byte inside a number or a colour: that line is named, and the value's readers take its
// default rather than what atoi makes of it; inside a key's name: the log says so (the setting it was
// then takes its default). The sample's own settings are all known and sound.
TEST_F(UserFilesTest, ASettingThatIsNoNumberOrNoColourIsReadAsItsDefault) {
  for (const char* folder : {"MAP", "LOGOICON", "LOGOMARK", "ROAD", "VOICE", "SEARCH", "LANDNAME"})
    device_.Write(std::string("My Flash Disk/") + folder + "/x", "");
  device_.Write("My Flash Disk/NORMAL.plx", "");
  device_.Write("Storage Card/kiwi/x", "");
  LOG_SetSink([](void*, const WCHAR* line) { gLogLines.push_back(line); }, nullptr);
  LOG_SetCategoryOn(LOG_CAT_FILE, true);
  auto logged = [](const char16_t* part) {
    for (const auto& l : gLogLines)
      if (l.find(part) != std::u16string::npos) return true;
    return false;
  };
  {
    // Read as binary, so that the CR LF line ends reach the device copy unchanged.
    std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/assets/device/My Flash Disk/Orvik.ini", std::ios::binary);
    std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample.empty());
    device_.Write("My Flash Disk/Orvik.ini", sample);
    gLogLines.clear();
    EXPECT_EQ(APP_CheckSettingPaths(), 0);
    EXPECT_FALSE(logged(u"Orvik.ini")) << "every key of the sample is the program's";
  }
  device_.Write("My Flash Disk/Orvik.ini",
                "[Setting]\r\nAnimDelayTime=1o0\r\nEditBGColor=0xF0G0E0\r\nFacilMaxCount=3\r\nAnimDelayTinu=5\r\n"
                "IconSetCBBGColor=E3E3E3\r\n[Search]\r\nStandardListNum=9\r\n[Route]\r\nAveSpeedHighWay=0\r\n"
                "AveSpeedGeneral= 30 \r\n[Mbp]\r\nMapFolder=x\r\n");
  gLogLines.clear();
  testing::internal::CaptureStderr();
  // Four values are refused: a letter in a number, a G in a colour, and 9 and 0, which are numbers
  // but not allowed for their keys. The spaces around 30 and a colour without 0x pass, and the
  // unknown key and section are logged without being counted.
  EXPECT_EQ(APP_CheckSettingPaths(), 4);
  const std::string said = testing::internal::GetCapturedStderr();
  for (const char* line : {"2 行目 AnimDelayTime の値が壊れています", "3 行目 EditBGColor の値が壊れています",
                           "8 行目 StandardListNum の値が壊れています", "10 行目 AveSpeedHighWay の値が壊れています"})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  EXPECT_EQ(said.find("AnimDelayTinu"), std::string::npos) << "an unknown key is no damage by itself";
  EXPECT_TRUE(logged(u"[Setting] AnimDelayTinu is no key of the program's"));
  EXPECT_TRUE(logged(u"[Mbp] is no section of the program's"));
  EXPECT_TRUE(logged(u"[Route] AveSpeedHighWay=0 is out of its range"));
  LOG_SetSink(nullptr, nullptr);
  // atoi would read 1, 9 and 0; the refused values give their readers' defaults, the sound ones
  // their values.
  EXPECT_EQ(SETTING_GetInt("Setting", "AnimDelayTime", 100, nullptr), 100);
  // The file still says 9; the check has marked the value as refused, and the reader hands back
  // the default it was given.
  EXPECT_EQ(SETTING_GetInt("Search", "StandardListNum", 5, nullptr), 5);
  EXPECT_EQ(SETTING_GetInt("Route", "AveSpeedHighWay", 60, nullptr), 60);
  // The default passed in differs from the stored value here, so 3 can only come from the file.
  EXPECT_EQ(SETTING_GetInt("Setting", "FacilMaxCount", 0, nullptr), 3);
  EXPECT_EQ(SETTING_GetInt("Route", "AveSpeedGeneral", 0, nullptr), 30);
  WCHAR colour[16] = {};
  SETTING_GetString("Setting", "EditBGColor", "0xFFFFFF", colour, 16, nullptr);
  EXPECT_EQ(std::u16string(colour), u"0xFFFFFF");
  // A sound colour is returned as written, with no 0x put in front.
  SETTING_GetString("Setting", "IconSetCBBGColor", "0x000000", colour, 16, nullptr);
  EXPECT_EQ(std::u16string(colour), u"E3E3E3");
  // Another settings file keeps its own value of the same name.
  device_.Write("My Flash Disk/Other.ini", "[Setting]\r\nAnimDelayTime=1o0\r\n");
  // A refusal belongs to the file that was checked: here the same text goes through the plain
  // conversion, which stops at the letter and gives 1.
  EXPECT_EQ(SETTING_GetInt("Setting", "AnimDelayTime", 100, u"Other.ini"), 1);
  // A value written anew is read again.
  ASSERT_EQ(SETTING_WriteString("Search", "StandardListNum", u"4", nullptr), 0);
  // Writing the key lifts its refusal, and 4 differs from both the refused 9 and the default 5.
  EXPECT_EQ(SETTING_GetInt("Search", "StandardListNum", 5, nullptr), 4);
  // The refusals live in the process and not in the file: once they are forgotten, the unchanged
  // 1o0 reads as 1 again. This also keeps them from later tests.
  SETTING_ForgetRefusedForTest();
  EXPECT_EQ(SETTING_GetInt("Setting", "AnimDelayTime", 100, nullptr), 1);
}

}  // namespace

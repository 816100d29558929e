// Registered points, the search history and the address search's list loaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "searchdb/sch_records.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Writes small data files into a temporary device root, calls the functions under test and then
// reads the files or the filled lists back. The fixture points the program path into that root and
// supplies a settings file without keys, so the calls work on the default paths named here. Lines
// and Field take a stored file apart, so a test can check order and single fields. Within a test
// the steps build on one another: later counts and positions depend on what earlier calls left.
// The last three tests work on texts and records in memory.
const WCHAR kRegist[] = u"\\My Flash Disk\\RegistPoint.dat";
const WCHAR kHistory[] = u"\\My Flash Disk\\SearchHistory.dat";

// The program path belongs to the whole process, so it is saved before a test and put back after
// it; otherwise later tests would run with this one's path.
class UserPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    // The section is there but holds no key, so the path lookups fall back to their defaults.
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n");
  }
  void TearDown() override { Host_SetProgramPath(previousProgram_); }

  // The load's result is dropped, so a file that can't be read shows up as a wrong line count.
  static std::vector<std::u16string> Lines(const WCHAR* path) {
    std::vector<std::u16string> lines;
    LoadTextLines(path, &lines);
    return lines;
  }
  // Field n of a line split at separator.
  static std::u16string Field(const std::u16string& line, WCHAR separator, int n) {
    // n counts from 0. The line must hold at least n separators: a failed find gives npos, and
    // npos + 1 is 0, which would start again at the front.
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = line.find(separator, at) + 1;
    // The newline ends a field too, so the last field comes back without it.
    const size_t end = line.find_first_of(std::u16string(1, separator) + u"\n", at);
    return line.substr(at, end - at);
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
};

TEST_F(UserPlacesTest, RegisteredPointsKeepTheirClassOrderAndTheLimit) {
  // An add answers with the number of records before it, hence 0, 1, 2 and 3. "five" goes in ahead
  // of "nine" although it came later, because the file is kept in rising class order.
  EXPECT_EQ(RegistPoint_Add(u"three", u"", 3, 1, 2, 3, 4), 0);
  EXPECT_EQ(RegistPoint_Add(u"nine", u"", 9, 1, 2, 3, 4), 1);
  EXPECT_EQ(RegistPoint_Add(u"five", u"", 5, 1, 2, 3, 4), 2);
  EXPECT_EQ(RegistPoint_Add(u"new\ffive", u"two\r\nlines", 5, 128102400, 32256000, 128102410, 32256010), 3);
  std::vector<std::u16string> lines = Lines(kRegist);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Field(lines[0], u'\f', 0), u"three");
  EXPECT_EQ(Field(lines[1], u'\f', 0), u"new five") << "before the old record of its class; no form feed kept";
  EXPECT_EQ(Field(lines[1], u'\f', 1), u"two\\r\\nlines");
  EXPECT_EQ(Field(lines[1], u'\f', 3), u"128102400");
  EXPECT_EQ(Field(lines[1], u'\f', 6), u"32256010");
  EXPECT_EQ(Field(lines[1], u'\f', 7).size(), 14u) << "YYYYMMDDhhmmss";
  EXPECT_EQ(Field(lines[2], u'\f', 0), u"five");
  EXPECT_EQ(Field(lines[3], u'\f', 0), u"nine");

  // An update takes the record out and puts it at its new class place.
  ASSERT_EQ(RegistPoint_Update(u"moved", u"", 10, 5, 6, 0, 7, 8), 1);
  lines = Lines(kRegist);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Field(lines[0], u'\f', 0), u"new five");
  EXPECT_EQ(Field(lines[3], u'\f', 0), u"moved");

  // The 200th record is added; with 200 the file stays as it is.
  std::string many;
  for (int i = 0; i < 199; ++i) many += "p\f\f1\f0\f0\f0\f0\f20260101000000\r\n";
  device_.Write("My Flash Disk/RegistPoint.dat", many);
  // Both calls answer with the count they found, so 199 means added and 200 means refused.
  EXPECT_EQ(RegistPoint_Add(u"last", u"", 2, 0, 0, 0, 0), 199);
  const std::string full = device_.Read("My Flash Disk/RegistPoint.dat");
  EXPECT_EQ(RegistPoint_Add(u"over", u"", 2, 0, 0, 0, 0), 200);
  EXPECT_EQ(device_.Read("My Flash Disk/RegistPoint.dat"), full);

  // Deleting the only record removes the file.
  device_.Write("My Flash Disk/RegistPoint.dat", "p\f\f1\f0\f0\f0\f0\f20260101000000\r\n");
  // Index 1 is one past the single record and is refused. Once the file is gone, index 0 fails as
  // well, since there is nothing to load.
  EXPECT_EQ(RegistPoint_Delete(1), 0);
  ASSERT_EQ(RegistPoint_Delete(0), 1);
  EXPECT_FALSE(device_.Exists("My Flash Disk/RegistPoint.dat"));
  EXPECT_EQ(RegistPoint_Delete(0), 0);
}

TEST_F(UserPlacesTest, HistoryKeepsTheNewestFiftyWithoutDuplicates) {
  ASSERT_EQ(SearchHistory_Add(u"Casino", u"a, b\nc", 629, 10, 20, u"Place du Casino, Monaco", u"", 2, 11, 21), 1);
  ASSERT_EQ(SearchHistory_Add(u"Port", u"", 629, 30, 40, u"", u"", 3, 31, 41), 1);
  // Same name and position as the first call but another note: the note takes no part in the
  // comparison, so the older line goes and the new one moves to the front.
  ASSERT_EQ(SearchHistory_Add(u"Casino", u"again", 629, 10, 20, u"", u"", 2, 11, 21), 1);
  std::vector<std::u16string> lines = Lines(kHistory);
  ASSERT_EQ(lines.size(), 2u) << "the same place twice is one line";
  EXPECT_EQ(Field(lines[0], u',', 0), u"Casino");
  EXPECT_EQ(Field(lines[0], u',', 1), u"again");
  EXPECT_EQ(Field(lines[1], u',', 0), u"Port");

  ASSERT_EQ(SearchHistory_Add(u"Museum", u"a, b\nc", 629, 50, 60, u"Avenue, Monaco", u"+377", 4, 51, 61), 1);
  lines = Lines(kHistory);
  // Checks the exact stored form. Commas inside the texts are full-width ones, so the line still
  // splits into ten fields, and a lone line feed is stored as a written-out \r\n.
  EXPECT_EQ(lines[0], u"Museum,a\xFF0C b\\r\\nc,629,50,60,Avenue\xFF0C Monaco,+377,4,51,61\n");

  std::string fifty;
  // p0 is the newest and p49 the oldest, as new lines go in front. No entry matches the added
  // name, so no duplicate makes room and p49 has to go.
  for (int i = 0; i < 50; ++i) fifty += "p" + std::to_string(i) + ",,629," + std::to_string(i) + ",0,,,2,0,0\r\n";
  device_.Write("My Flash Disk/SearchHistory.dat", fifty);
  ASSERT_EQ(SearchHistory_Add(u"new", u"", 629, 999, 999, u"", u"", 2, 0, 0), 1);
  lines = Lines(kHistory);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(Field(lines[0], u',', 0), u"new");
  EXPECT_EQ(Field(lines[49], u',', 0), u"p48") << "the oldest line went";

  ASSERT_EQ(SearchHistory_DeleteLine(0), 1);
  EXPECT_EQ(Lines(kHistory).size(), 49u);
  // 49 lines are left, numbered 0 to 48, so 49 is just past the end.
  EXPECT_EQ(SearchHistory_DeleteLine(49), 0);
  EXPECT_EQ(ReplaceCommasFullWidth(nullptr), u"");
}

TEST_F(UserPlacesTest, AreaAndLevelListsLoadFromTheSearchFolders) {
  // "東京都" in code page 932, and a line without a comma.
  device_.Write("My Flash Disk/SEARCH/area.dat", "\x93\x8C\x8B\x9E\x93\x73,tokyo.txt\r\nNo comma\r\nLast,last.txt");
  SCH_AddressList areas;
  ASSERT_EQ(AreaList_Load(nullptr, &areas), 0);
  ASSERT_EQ(areas.GetCount(), 3u);
  EXPECT_EQ(std::u16string(areas.At(0)->GetName()), u"東京都");
  EXPECT_EQ(std::u16string(areas.At(0)->GetFullName()), u"東京都");
  EXPECT_EQ(std::u16string(areas.At(0)->GetCodePath()), u"tokyo.txt");
  EXPECT_EQ(areas.At(0)->GetChildOffset(), 0);
  // Without a comma the whole line is the name and the code path stays empty.
  EXPECT_EQ(std::u16string(areas.At(1)->GetName()), u"No comma");
  EXPECT_EQ(std::u16string(areas.At(1)->GetCodePath()), u"");
  // The file ends without a line break, and its last line still counts.
  EXPECT_EQ(std::u16string(areas.At(2)->GetCodePath()), u"last.txt");

  device_.Write("My Flash Disk/tokyo.txt",
                "100,200,2,13101,Chiyoda,chiyoda,Tokyo Chiyoda,tokyo chiyoda,13,5\r\n"
                "101,,201,3,13102,Chuo\r\n"
                "\r\n"
                "102,202,2,13103,After the end\r\n");
  SCH_AddressList level;
  ASSERT_EQ(AreaList_Load(areas.At(0), &level), 0);
  ASSERT_EQ(level.GetCount(), 2u) << "an empty line ends the list";
  const SCH_AddressRecord* first = level.At(0);
  EXPECT_EQ(first->GetLongitude(), 100);
  EXPECT_EQ(first->GetCode(), 13101u);
  EXPECT_EQ(std::u16string(first->GetFullReading()), u"tokyo chiyoda");
  EXPECT_EQ(first->GetRegion(), 13);
  EXPECT_EQ(first->GetChildOffset(), 5);
  // The second line splits into 101, 201, 3, 13102 and Chuo. Were the empty field kept, 201 would
  // land in the level instead.
  EXPECT_EQ(level.At(1)->GetLatitude(), 201) << "two commas are one separator";
  EXPECT_EQ(std::u16string(level.At(1)->GetName()), u"Chuo");

  // Search data may only name a file inside the address folder.
  device_.Write("Orvik.ini", "[S]\r\n");
  // Orvik.ini lies one folder above the address folder, where the first name would lead, so that
  // failure comes from the name check and not from a missing file.
  for (const WCHAR* code : {u"..\\Orvik.ini", u"../Orvik.ini", u"\\Orvik.ini", u"C:x", u"", u".."}) {
    SCH_AddressRecord* parent = SCH_AddressRecord::New();
    parent->SetCodePath(code);
    EXPECT_EQ(AreaList_Load(parent, &level), USERPLACES_E_FAIL);
    // The list held two records before the first pass, so 0 shows that a refused load empties it
    // too.
    EXPECT_EQ(level.GetCount(), 0u);
    SCH_AddressRecord::Delete(parent);
  }
  SCH_AddressRecord* missing = SCH_AddressRecord::New();
  missing->SetCodePath(u"none.txt");
  // This name passes the check; the load fails because the file can't be opened.
  EXPECT_EQ(AreaList_Load(missing, &level), USERPLACES_E_FAIL);
  SCH_AddressRecord::Delete(missing);
}

TEST_F(UserPlacesTest, DateTimeTextsGiveAtMostThreeValuesEach) {
  struct Case {
    const char* date;
    const char* time;
    int16_t values[6];
  };
  // In the second case the surplus parts are dropped. In the third the time follows directly after
  // two date values, so 14 lands in third place. In the last two, one empty text leaves all six at
  // 0.
  const Case cases[] = {
      {"2026/12/19", "14:05:09", {2026, 12, 19, 14, 5, 9}},
      {"2026/12/19/7/8", "14:05:09:99", {2026, 12, 19, 14, 5, 9}},
      {"2026/12", "14:05", {2026, 12, 14, 5, 0, 0}},
      {"", "14:05:09", {0, 0, 0, 0, 0, 0}},
      {"2026/12/19", "", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    // Starting at -1 makes the expected zeros prove that the call writes all six places.
    int16_t values[6] = {-1, -1, -1, -1, -1, -1};
    ParseDateTimeText(c.date, c.time, values);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], c.values[i]) << i;
  }
}

TEST_F(UserPlacesTest, AFacilityWithoutAccessPointGetsOneAtItsPosition) {
  SCH_PoiRecord* poi = SCH_PoiRecord::New();
  poi->SetLongitude(123);
  poi->SetLatitude(456);
  // 1 means that a point was added. The second call must leave the list alone, or a facility would
  // gain another point with every call.
  EXPECT_EQ(EnsurePoiPoint(poi), 1);
  ASSERT_EQ(poi->PeekPointList()->GetCount(), 1u);
  EXPECT_EQ(poi->PeekPointList()->At(0)->GetLongitude(), 123);
  EXPECT_EQ(poi->PeekPointList()->At(0)->GetLatitude(), 456);
  EXPECT_EQ(EnsurePoiPoint(poi), 0) << "one exists";
  SCH_PoiRecord::Delete(poi);
}

TEST_F(UserPlacesTest, ClearingTheSearchDataEmptiesTheContextsLists) {
  CAppContext context;
  // Gives the fields something to lose, so the checks below can't pass on the values of a fresh
  // context.
  context.m_AddressList.Add(SCH_AddressRecord::New());
  context.m_PoiList.Add(SCH_PoiRecord::New());
  context.m_ChosenPoint.SetName(u"Casino");
  context.m_pszSearchText = SCH_DupText(u"casino");
  context.m_nSearchSaved1 = 7;
  context.m_anListPosition[3] = 9;
  AppContext_ClearSearchData(&context);
  EXPECT_EQ(context.m_AddressList.GetCount(), 0u);
  EXPECT_EQ(context.m_PoiList.GetCount(), 0u);
  EXPECT_EQ(context.m_ChosenPoint.GetName(), nullptr);
  EXPECT_EQ(context.m_pszSearchText, nullptr);
  EXPECT_EQ(context.m_nSearchSaved1, 0);
  EXPECT_EQ(context.m_anListPosition[3], 0);
}

}  // namespace

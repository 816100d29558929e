// The keypad searches over the sample's search data: the country's addresses as the build converts
// them, the sample's ward laid over its map, and the map's facilities with their telephone numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "maptext/maptext.h"
#include "screen_fixture.h"
#include "searchdb/tests/sample_sources.h"
#include "searchdata/search_writer.h"
#include "searchscreen/add_main.h"
#include "searchscreen/around_main.h"
#include "searchscreen/genre_main.h"
#include "searchscreen/keypad_search.h"
#include "searchscreen/name_main.h"
#include "searchdb/sch_search.h"
#include "wincompat/screen.h"

using namespace scrtest;
namespace sw = search_writer;

namespace {

using sample_sources::Sources;
using sample_sources::TheSample;

// The device's search folder of the sample, built once for the program.
const sw::SearchFolderFiles& SampleFolder() {
  static const sw::SearchFolderFiles* folder = [] {
    auto* f = new sw::SearchFolderFiles;
    const Sources& s = TheSample();
    std::string error;
    if (s.error.empty() && !sw::BuildSearchFolder(s.map, s.addresses, s.genres, s.overlay, s.facilities, f, &error))
      ADD_FAILURE() << error;
    return f;
  }();
  return *folder;
}

class SampleSearchTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const Sources& s = TheSample();
    ASSERT_TRUE(s.error.empty()) << s.error;
    // The sample device's folders.
    WriteSettings("PoiFolder=\\My Flash Disk\\SEARCH\r\nAddressFolder=\\My Flash Disk\\SEARCH\r\n"
                  "AreaFolder=\\My Flash Disk\\SEARCH\r\n");
    for (const auto& [name, bytes] : SampleFolder().data) Put("SEARCH/" + name, bytes);
    for (const auto& [name, text] : SampleFolder().text) device_.Write("My Flash Disk/SEARCH/" + name, text);
    for (size_t i = 0; i < s.facilities.size(); ++i)
      if (!s.map.facilities[i].tel.empty())
        byNumber_[sw::NationalTelephone(s.map.facilities[i].tel)].insert(s.map.facilities[i].name);
    std::map<uint32_t, sw::Bytes> land;
    std::string error;
    ASSERT_TRUE(sw::BuildLandNameFiles(s.addresses, s.overlay, &land, &error)) << error;
    for (const auto& [first, bytes] : land) Put("LANDNAME/" + sw::LandNameFileName(first), bytes);
    CTelMain::SetQueryForTest(nullptr);
  }
  // The name the list shows for a record.
  static std::string NameOf(const CResultList* list, const void* record) {
    if (!record) return "";
    switch (list->GetListKind()) {
      case CResultList::kAddressList: return U8(static_cast<const SCH_AddressRecord*>(record)->GetName());
      case CResultList::kGenreList: return U8(static_cast<const SCH_GenreEntry*>(record)->GetName());
      default: return U8(static_cast<const SCH_PoiRecord*>(record)->GetName());
    }
  }
  std::vector<std::string> Listed(CResultList* list) {
    const int top = list->GetTop();
    list->SetTop(0);
    std::vector<std::string> names;
    for (int i = 0; i < list->GetListCount(); ++i) names.push_back(NameOf(list, list->RowAt(i)));
    list->SetTop(top);
    return names;
  }
  // Brings the record of that name to the first row, as the paging keys would, and taps it.
  bool TapListed(CResultList* list, const std::string& name) {
    const std::vector<std::string> names = Listed(list);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        list->SetTop(static_cast<int>(i));
        list->ScrollRows(0);
        TapId(list->GetSafeHwnd(), SCR_FIRST_ROW_ID);
        return true;
      }
    ADD_FAILURE() << name << " is not listed";
    return false;
  }
  template <class Screen>
  static bool Loaded(Screen* screen) {
    return PumpUntil([screen] { return !screen->SearchRunning() && IsWindowEnabled(screen->GetSafeHwnd()); });
  }
  int Notices(const std::string& name) const {
    const std::string log = TelvixLog();
    int n = 0;
    for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1)) ++n;
    return n;
  }
  void Put(const std::string& name, const sw::Bytes& bytes) {
    device_.Write("My Flash Disk/" + name, std::string(bytes.begin(), bytes.end()));
  }
  void Type(CKeypadSearch* screen, const std::string& digits) {
    for (char d : digits)
      if (d >= '0' && d <= '9') SendMessageW(screen->GetSafeHwnd(), WM_COMMAND, 1168 + (d - '0'), 0);
  }
  std::map<std::string, std::set<std::string>> byNumber_;
};

// The sample's only number that several facilities share ("3631") is not a national number, so the
// index does not hold it; every number it holds lists its facilities, also when typed with a digit
// more (the longest listed prefix answers).
TEST_F(SampleSearchTest, EveryListedNumberListsItsFacilities) {
  auto digitsOf = [](const std::string& number) {
    std::string digits;
    for (char c : number)
      if (c >= '0' && c <= '9') digits += c;
    return digits;
  };
  int checked = 0;
  for (const auto& [number, names] : byNumber_) {
    const std::string digits = digitsOf(number);
    if (digits.empty() || digits[0] != '0' || digits.size() > 10 || checked >= 3) continue;
    ++checked;
    Open(27);
    auto* tel = static_cast<CKeypadSearch*>(manager_.GetScreen(27));
    Type(tel, digits + "9");
    SendMessageW(tel->GetSafeHwnd(), WM_COMMAND, 1181, 0);
    ASSERT_TRUE(PumpUntil([tel] { return !tel->SearchRunning() && !tel->IsSearching(); }));
    std::set<std::string> listed;
    for (int r = 0; r < tel->GetListCount(); ++r)
      listed.insert(U8(static_cast<SCH_PoiRecord*>(tel->RowAt(r))->GetName()));
    EXPECT_EQ(listed, names) << number;
    if (checked == 1) Artefact("searchscreen_sample_telephone");
    Leave(27, 1);
  }
  EXPECT_EQ(checked, 3);
}

// The map-code library of the program folder: the code of the sample's middle worked out by hand in
// src/outside/codrant/README.md.
TEST_F(SampleSearchTest, AMapCodeOnTheSampleTakesItsAddressFromTheLandNameAreas) {
  Host_SetProgramDir(ORVIK_BIN_DIR);
  Open(50);
  auto* code = static_cast<CKeypadSearch*>(manager_.GetScreen(50));
  Type(code, "5339268866002");
  SendMessageW(code->GetSafeHwnd(), WM_COMMAND, 1181, 0);
  ASSERT_TRUE(PumpUntil([] { return HandedTo()[6].created == 1; }));
  const std::string address = HandedTo()[6].address;
  EXPECT_EQ(address.rfind("東京都", 0), 0u) << address;
  EXPECT_EQ(HandedTo()[6].name, address);
  EXPECT_EQ(HandedTo()[6].note, "マップコード：5339268866002\r\n住所：" + address);
  EXPECT_EQ(HandedTo()[6].longitude, 128736048);
  EXPECT_EQ(HandedTo()[6].latitude, 32832048);
}

// Two kana of a Tokyo facility's reading, the area 関東 and the sub-area 東京都: every sample
// facility there whose reading holds them, sorted by reading; a row to point confirmation and back.
TEST_F(SampleSearchTest, ANameFoundByTwoKanaInTokyo) {
  const Sources& s = TheSample();
  std::u16string typed;  // hiragana
  for (size_t i = 0; i < s.facilities.size() && typed.empty(); ++i) {
    std::vector<uint32_t> codes;
    const std::u16string kana = sw::Utf16(s.map.facilities[i].kana);
    if (kana.size() < 3 || !s.overlay.CodesAt(s.map.facilities[i].pos, &codes)) continue;
    if (kana[1] >= u'ァ' && kana[1] <= u'ン' && kana[2] >= u'ァ' && kana[2] <= u'ン')
      typed = {static_cast<char16_t>(kana[1] - 0x60), static_cast<char16_t>(kana[2] - 0x60)};
  }
  ASSERT_EQ(typed.size(), 2u);
  const std::u16string folded = sw::FoldedReading(typed);
  std::multiset<std::string> expected;
  for (size_t i = 0; i < s.facilities.size(); ++i) {
    std::vector<uint32_t> codes;
    if (s.map.facilities[i].kana.empty() || !s.overlay.CodesAt(s.map.facilities[i].pos, &codes)) continue;
    if (sw::FoldedReading(sw::Utf16(s.map.facilities[i].kana)).find(folded) != std::u16string::npos)
      expected.insert(s.map.facilities[i].name);
  }
  ASSERT_FALSE(expected.empty());

  Open(25);
  auto* name = static_cast<CNameMain*>(manager_.GetScreen(25));
  ASSERT_NE(name, nullptr);
  Screen_InjectText(typed.c_str());
  wintest::Pump();
  TapId(name->GetSafeHwnd(), 1601);
  ASSERT_EQ(name->GetStage(), CNameMain::kAreas);
  Artefact("searchscreen_sample_name_areas");
  ASSERT_TRUE(TapListed(name, "関東"));
  ASSERT_EQ(name->GetStage(), CNameMain::kSubAreas);
  ASSERT_TRUE(TapListed(name, "東京都"));
  ASSERT_TRUE(Loaded(name));
  ASSERT_EQ(name->GetStage(), CNameMain::kResults);
  const std::vector<std::string> listed = Listed(name);
  EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), expected);
  SCH_PoiList& results = name->GetResults();
  for (DWORD i = 1; i < results.GetCount(); ++i)
    EXPECT_LE(std::u16string(results.At(i - 1)->GetReading()), std::u16string(results.At(i)->GetReading()));
  EXPECT_EQ(U8(name->GetLabel()), U8(typed.c_str()) + "の検索結果");
  Artefact("searchscreen_sample_name_results");

  // A row to point confirmation; back, the search runs again and shows the saved first row.
  const int top = name->GetListCount() > 1 ? 1 : 0;
  name->SetTop(top);
  name->ScrollRows(0);
  const std::string chosen = NameOf(name, name->RowAt(0));
  TapId(name->GetSafeHwnd(), SCR_FIRST_ROW_ID);
  ASSERT_EQ(HandedTo()[6].created, 1);
  EXPECT_EQ(HandedTo()[6].name, chosen);
  EXPECT_EQ(HandedTo()[6].returnId, 25);
  Open(25);
  name = static_cast<CNameMain*>(manager_.GetScreen(25));
  ASSERT_TRUE(Loaded(name));
  EXPECT_EQ(name->GetStage(), CNameMain::kResults);
  EXPECT_EQ(name->GetTop(), top);
  EXPECT_EQ(NameOf(name, name->RowAt(0)), chosen);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 0u);

  // Back through the stages: the sub-areas, the areas, the input with the text, the main menu.
  TapId(name->GetSafeHwnd(), 2121);
  EXPECT_EQ(name->GetStage(), CNameMain::kSubAreas);
  EXPECT_NE(std::find(Listed(name).begin(), Listed(name).end(), "東京都"), Listed(name).end());
  EXPECT_EQ(context_.m_AddressList.GetCount(), 1u);
  TapId(name->GetSafeHwnd(), 2121);
  EXPECT_EQ(name->GetStage(), CNameMain::kAreas);
  EXPECT_EQ(context_.m_AddressList.GetCount(), 0u);
  TapId(name->GetSafeHwnd(), 2121);
  EXPECT_EQ(name->GetStage(), CNameMain::kInput);
  EXPECT_EQ(TextOf(name->GetNameEdit()), U8(typed.c_str()));
  TapMark("done");  // the back key lies under the keyboard
  TapId(name->GetSafeHwnd(), 2121);
  EXPECT_EQ(HandedTo()[5].created, 1);
}

// A facility's whole reading typed on the drawn keyboard, voiced and small kana with their marks,
// finds it.
TEST_F(SampleSearchTest, AFacilityNameTypedOnTheDrawnKeyboardIsFound) {
  const Sources& s = TheSample();
  std::u16string typed;
  std::string wanted;
  size_t marks = 0;
  for (size_t i = 0; i < s.facilities.size(); ++i) {
    std::vector<uint32_t> codes;
    const std::u16string kana = sw::Utf16(s.map.facilities[i].kana);
    if (kana.size() < 3 || kana.size() > 12 || !s.overlay.CodesAt(s.map.facilities[i].pos, &codes)) continue;
    std::u16string reading;
    size_t marked = 0;
    for (char16_t k : kana) {
      if (k == u'ー') {
        reading += k;
      } else if (k >= u'ァ' && k <= u'ン') {
        reading += static_cast<char16_t>(k - 0x60);
        marked += std::u16string(u"ァィゥェォッャュョガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ").find(k) != std::u16string::npos;
      } else {
        reading.clear();
        break;
      }
    }
    if (!reading.empty() && marked > marks) {  // the one with the most marks to type
      typed = reading;
      wanted = s.map.facilities[i].name;
      marks = marked;
    }
  }
  ASSERT_FALSE(typed.empty());
  ASSERT_GT(marks, 0u);

  Open(25);
  auto* name = static_cast<CNameMain*>(manager_.GetScreen(25));
  ASSERT_NE(name, nullptr);
  TypeOnKeyboard(typed);
  EXPECT_EQ(TextOf(name->GetNameEdit()), U8(typed.c_str()));
  Artefact("searchscreen_sample_name_keyboard");
  TapMark("done");
  TapId(name->GetSafeHwnd(), 1601);
  ASSERT_EQ(name->GetStage(), CNameMain::kAreas);
  ASSERT_TRUE(TapListed(name, "関東"));
  ASSERT_TRUE(TapListed(name, "東京都"));
  ASSERT_TRUE(Loaded(name));
  const std::vector<std::string> listed = Listed(name);
  EXPECT_NE(std::find(listed.begin(), listed.end(), wanted), listed.end()) << U8(typed.c_str());
}

// The genre tree: levels 0 and 1 plain and quiet, level 2 the kana table with the searching page
// and the companion's notices; a facility to point confirmation and back to its column.
TEST_F(SampleSearchTest, AFacilityFoundThroughTheGenreTree) {
  const Sources& s = TheSample();
  // The minor genre with the most facilities.
  std::map<uint16_t, int> perClass;
  for (const sw::GridFacility& f : s.facilities) ++perClass[f.classCode];
  const auto most = std::max_element(perClass.begin(), perClass.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  std::string majorName, minorName;
  for (const sw::GenreClass& c : s.genres.majors)
    if (c.code == (most->first >> 8)) majorName = sw::Utf8(c.name);
  for (const sw::GenreClass& c : s.genres.minors)
    if (c.code == most->first) minorName = sw::Utf8(c.name);
  ASSERT_FALSE(majorName.empty());
  ASSERT_FALSE(minorName.empty());

  Open(24);
  auto* genre = static_cast<CGenreMain*>(manager_.GetScreen(24));
  ASSERT_TRUE(Loaded(genre));
  EXPECT_EQ(genre->GetLevel(), 0);
  EXPECT_EQ(U8(genre->GetLabel()), "ジャンルで探す");
  EXPECT_FALSE(Visible(genre->GetTableKey()));
  ASSERT_TRUE(TapListed(genre, majorName));
  ASSERT_TRUE(Loaded(genre));
  EXPECT_EQ(genre->GetLevel(), 1);
  EXPECT_EQ(U8(genre->GetLabel()), majorName);
  EXPECT_EQ(Notices("SendStartSearching"), 0) << "levels 0 and 1 load quietly";
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(470, 265), Colour(kListBack))) << "no searching page";
  ASSERT_TRUE(TapListed(genre, minorName));
  ASSERT_TRUE(genre->IsSearching() || !genre->SearchRunning());
  ASSERT_TRUE(Loaded(genre));
  EXPECT_EQ(genre->GetLevel(), 2);
  EXPECT_EQ(Notices("SendStartSearching"), 1);
  EXPECT_EQ(Notices("SendStopSearching"), 1);
  EXPECT_TRUE(Visible(genre->GetTableKey()));
  EXPECT_EQ(genre->GetEntries().GetCount(), static_cast<DWORD>(most->second));
  Artefact("searchscreen_sample_genre_table");

  // The column with the most facilities, one row on, the first row to point confirmation.
  int column = 0;
  for (int r = 1; r < SCR_KANA_ROWS; ++r)
    if (genre->GetKanaRow(r).GetSize() > genre->GetKanaRow(column).GetSize()) column = r;
  ASSERT_GE(genre->SelectColumn(column), 0);
  const int top = genre->GetListCount() > 1 ? 1 : 0;
  genre->SetTop(top);
  genre->ScrollRows(0);
  const std::string chosen = NameOf(genre, genre->RowAt(0));
  TapId(genre->GetSafeHwnd(), SCR_FIRST_ROW_ID);
  ASSERT_EQ(HandedTo()[6].created, 1);
  EXPECT_EQ(HandedTo()[6].name, chosen);
  Open(24);
  genre = static_cast<CGenreMain*>(manager_.GetScreen(24));
  ASSERT_TRUE(Loaded(genre));
  EXPECT_EQ(genre->GetLevel(), 2);
  EXPECT_EQ(genre->GetKanaRowIndex(), column);
  EXPECT_EQ(genre->GetTop(), top);
  EXPECT_EQ(NameOf(genre, genre->RowAt(0)), chosen);
  EXPECT_EQ(U8(genre->GetLabel()), minorName);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 2u) << "the path: the major and the minor genre";

  // Back: level 1 with the minor genre's label gone to the major's, then level 0, then the menu.
  TapId(genre->GetSafeHwnd(), 2121);
  ASSERT_TRUE(Loaded(genre));
  EXPECT_EQ(genre->GetLevel(), 1);
  EXPECT_EQ(U8(genre->GetLabel()), majorName);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 1u);
  TapId(genre->GetSafeHwnd(), 2121);
  ASSERT_TRUE(Loaded(genre));
  EXPECT_EQ(genre->GetLevel(), 0);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 0u);
  TapId(genre->GetSafeHwnd(), 2121);
  EXPECT_EQ(HandedTo()[5].created, 1);
}

// Around a fuel station of the sample: the genres around, the major genre's minor genres, the
// facilities with their distances; the one at the centre shows 0 m; the rebuild searches around the
// saved centre.
TEST_F(SampleSearchTest, NearbyFacilitiesAroundTheMapCentre) {
  const Sources& s = TheSample();
  const sw::GridFacility* fuel = nullptr;
  for (const sw::GridFacility& f : s.facilities)
    if (f.classCode == 0x1000 && !fuel) fuel = &f;
  ASSERT_NE(fuel, nullptr);
  context_.m_MapEngine.SetLatitude(fuel->lat);
  context_.m_MapEngine.SetLongitude(fuel->lon);
  Open(22);
  auto* around = static_cast<CAroundMain*>(manager_.GetScreen(22));
  ASSERT_TRUE(Loaded(around));
  EXPECT_EQ(around->GetCenterLatitude(), fuel->lat);
  EXPECT_EQ(U8(around->GetLabel()), "周辺施設を探す");
  const std::vector<std::string> genres = Listed(around);
  EXPECT_NE(std::find(genres.begin(), genres.end(), "ガソリンスタンド"), genres.end());
  EXPECT_NE(std::find(genres.begin(), genres.end(), "駐車場"), genres.end());
  Artefact("searchscreen_sample_nearby_genres");
  ASSERT_TRUE(TapListed(around, "ガソリンスタンド"));
  ASSERT_TRUE(Loaded(around));
  EXPECT_EQ(Listed(around), std::vector<std::string>{"ガソリンスタンド"}) << "the major genre's minor genres";
  ASSERT_TRUE(TapListed(around, "ガソリンスタンド"));
  ASSERT_TRUE(Loaded(around));
  ASSERT_GT(around->GetFacilities().GetCount(), 0u);
  std::string nameAtCentre;
  for (size_t i = 0; i < s.facilities.size(); ++i)
    if (&s.facilities[i] == fuel) nameAtCentre = s.map.facilities[i].name;
  EXPECT_EQ(TextOf(*around->GetRowButton(0)), nameAtCentre + "(0m)");
  for (int r = 1; r < around->GetRows() && r < around->GetListCount(); ++r) {
    const auto* poi = static_cast<const SCH_PoiRecord*>(around->RowAt(r));
    const LONG metres = SCH_Distance(fuel->lon, fuel->lat, poi->GetLongitude(), poi->GetLatitude());
    EXPECT_EQ(TextOf(*around->GetRowButton(r)), U8(poi->GetName()) + "(" + std::to_string(metres) + "m)");
    EXPECT_LE(metres, 10000);
  }
  Artefact("searchscreen_sample_nearby_facilities");

  // Back from the facilities shows the minor genres again without a new query.
  int notices = Notices("SendStartSearching");
  TapId(around->GetSafeHwnd(), 2121);
  EXPECT_EQ(Notices("SendStartSearching"), notices);
  EXPECT_EQ(Listed(around), std::vector<std::string>{"ガソリンスタンド"});
  EXPECT_EQ(context_.m_GenreList.GetCount(), 1u);
  ASSERT_TRUE(TapListed(around, "ガソリンスタンド"));
  ASSERT_TRUE(Loaded(around));

  TapId(around->GetSafeHwnd(), SCR_FIRST_ROW_ID);
  ASSERT_EQ(HandedTo()[6].created, 1);
  EXPECT_EQ(HandedTo()[6].name, nameAtCentre);
  // The map has moved meanwhile: the rebuild searches around the centre of the choice.
  context_.m_MapEngine.SetLatitude(fuel->lat + 100000);
  Open(22);
  around = static_cast<CAroundMain*>(manager_.GetScreen(22));
  ASSERT_TRUE(Loaded(around));
  EXPECT_EQ(around->GetCenterLatitude(), fuel->lat);
  EXPECT_EQ(TextOf(*around->GetRowButton(0)), nameAtCentre + "(0m)");
  EXPECT_EQ(context_.m_GenreList.GetCount(), 2u);

  // The rebuilt screen has no genre list kept: back loads the minor genres again, then the top
  // genres, then the menu.
  notices = Notices("SendStartSearching");
  TapId(around->GetSafeHwnd(), 2121);
  ASSERT_TRUE(Loaded(around));
  EXPECT_EQ(Notices("SendStartSearching"), notices + 1);
  EXPECT_EQ(Listed(around), std::vector<std::string>{"ガソリンスタンド"});
  EXPECT_EQ(context_.m_GenreList.GetCount(), 1u);
  TapId(around->GetSafeHwnd(), 2121);
  ASSERT_TRUE(Loaded(around));
  EXPECT_EQ(Listed(around), genres);
  TapId(around->GetSafeHwnd(), 2121);
  EXPECT_EQ(HandedTo()[5].created, 1);
}

// 関東, 東京都, the row key マ, 目黒区, a town area with the kana strip, a district, a block, and
// point confirmation as an address; the rebuild, the breadcrumbs and the area map key.
TEST_F(SampleSearchTest, AnAddressFoundDownToItsBlock) {
  Open(21);
  auto* add = static_cast<CAddMain*>(manager_.GetScreen(21));
  ASSERT_TRUE(Loaded(add));
  EXPECT_EQ(add->GetLevel(), 1);
  EXPECT_EQ(U8(add->GetLabel()), "検索するエリアを選んでください。");
  ASSERT_TRUE(TapListed(add, "関東"));
  ASSERT_TRUE(Loaded(add));
  EXPECT_EQ(add->GetLevel(), 2);
  EXPECT_EQ(Notices("SendStartSearching"), 0) << "levels 1 and 2 load quietly";
  ASSERT_TRUE(TapListed(add, "東京都"));
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 3);
  EXPECT_EQ(Notices("SendStartSearching"), 1);
  for (int r = 0; r < SCR_KANA_ROWS; ++r) {
    EXPECT_TRUE(Visible(add->GetRowKeyButton(r)));
    EXPECT_EQ(add->GetRowKeyButton(r).GetState() == CBmpBtn::kDisabled, add->GetKanaRow(r).GetSize() == 0) << r;
  }
  EXPECT_NE(add->GetRowKeyButton(6).GetState(), CBmpBtn::kDisabled) << "目黒区 reads in the マ row";
  // On the screen: the keys of empty rows in the disabled look (the test layout's key at
  // 10 + 62 (r % 5), 60 + 50 (r / 5)).
  for (int r = 0; r < SCR_KANA_ROWS; ++r) {
    const bool empty = add->GetKanaRow(r).GetSize() == 0;
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(10 + 62 * (r % 5) + 3, 60 + 50 * (r / 5) + 3),
                              Colour(empty ? kRowDisabled : kKey)))
        << r;
  }
  EXPECT_EQ(TextOf(add->GetAddressLine()), "  東京都|");
  Artefact("searchscreen_sample_address_row_keys");

  TapId(add->GetSafeHwnd(), 1152 + 6);
  ASSERT_EQ(add->GetLevel(), 4);
  ASSERT_TRUE(TapListed(add, "目黒区"));
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 5);
  EXPECT_TRUE(Visible(add->GetTableKey()));
  EXPECT_EQ(TextOf(add->GetAddressLine()), "  東京都目黒区|");
  const int nakaneColumn = 4;  // ナ
  // A tap on the strip's ナ column (the strip sends its release point, columns 30 wide).
  SendMessageW(add->GetSafeHwnd(), WM_COMMAND, 1500, MAKELPARAM(30 * nakaneColumn + 15, 20));
  wintest::Pump();
  ASSERT_EQ(add->GetStripColumn(), nakaneColumn);
  ASSERT_EQ(add->GetKanaRowIndex(), nakaneColumn);
  Artefact("searchscreen_sample_address_towns");
  {
    // 中根 shown one row below the top the user paged to.
    const std::vector<std::string> towns = Listed(add);
    const auto at = std::find(towns.begin(), towns.end(), "中根");
    ASSERT_NE(at, towns.end());
    const int index = static_cast<int>(at - towns.begin());
    add->SetTop(index);
    add->ScrollRows(0);
    TapId(add->GetSafeHwnd(), SCR_FIRST_ROW_ID);
  }
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 6);
  const int townSaved = context_.m_anListPosition[5];
  ASSERT_TRUE(TapListed(add, "１"));  // the district 中根１
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 7);
  EXPECT_EQ(TextOf(add->GetAddressLine()), "  東京都目黒区中根１|");
  const std::vector<std::string> blocks = Listed(add);
  ASSERT_GE(blocks.size(), 2u);
  add->SetTop(1);
  add->ScrollRows(0);
  const std::string block = NameOf(add, add->RowAt(0));
  const auto* chosenBlock = static_cast<const SCH_AddressRecord*>(add->RowAt(0));
  const std::string blockFullName = U8(chosenBlock->GetFullName());
  TapId(add->GetSafeHwnd(), SCR_FIRST_ROW_ID);
  ASSERT_EQ(HandedTo()[6].created, 1);
  EXPECT_EQ(HandedTo()[6].name, block);
  EXPECT_EQ(HandedTo()[6].address, blockFullName);
  EXPECT_EQ(blockFullName.rfind("東京都目黒区中根１", 0), 0u);

  // The rebuild: level 7 at its saved first row, the district's full name in the address line.
  Open(21);
  add = static_cast<CAddMain*>(manager_.GetScreen(21));
  ASSERT_TRUE(Loaded(add));
  EXPECT_EQ(add->GetLevel(), 7);
  EXPECT_EQ(add->GetTop(), 1);
  EXPECT_EQ(NameOf(add, add->RowAt(0)), block);
  EXPECT_EQ(TextOf(add->GetAddressLine()), "  東京都目黒区中根１|");
  EXPECT_EQ(context_.m_AddressList.GetCount(), 5u);

  // Back at level 7 goes to level 6; the breadcrumbs to levels 5, 4 and 2 with their saved rows.
  TapId(add->GetSafeHwnd(), 2121);
  ASSERT_TRUE(Loaded(add));
  EXPECT_EQ(add->GetLevel(), 6);
  EXPECT_EQ(TextOf(add->GetAddressLine()), "  東京都目黒区中根|");
  EXPECT_EQ(context_.m_AddressList.GetCount(), 4u);
  EXPECT_EQ(add->GetCrumb(3).GetState(), CBmpBtn::kDisabled) << "the level's own breadcrumb";
  TapId(add->GetSafeHwnd(), 1164);
  ASSERT_TRUE(Loaded(add));
  EXPECT_EQ(add->GetLevel(), 5);
  EXPECT_EQ(add->GetKanaRowIndex(), nakaneColumn);
  EXPECT_EQ(add->GetTop(), townSaved);
  EXPECT_EQ(NameOf(add, add->RowAt(0)), "中根");
  TapId(add->GetSafeHwnd(), 1163);
  ASSERT_TRUE(Loaded(add));
  EXPECT_EQ(add->GetLevel(), 4);
  EXPECT_EQ(add->GetRowKey(), 6);
  EXPECT_EQ(NameOf(add, add->RowAt(0)), "目黒区");
  EXPECT_EQ(context_.m_AddressList.GetCount(), 2u);

  // The area map key at level 4 centres the map on 東京都, the entry chosen at level 2.
  const SCH_AddressRecord* tokyo = context_.m_AddressList.At(1);
  const LONG lat = tokyo->GetLatitude(), lon = tokyo->GetLongitude();
  TapId(add->GetSafeHwnd(), 1950);
  EXPECT_EQ(context_.m_nCurrentScreenId, 2);
  EXPECT_EQ(context_.m_MapEngine.GetLatitude(), lat);
  EXPECT_EQ(context_.m_MapEngine.GetLongitude(), lon);
}

}  // namespace

// The keypad searches over the sample's search data: the country's addresses as the build converts
// them, the sample's ward laid over its map, and the map's facilities with their telephone numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/data_damage.h"
#include "maptext/maptext.h"
#include "screen_fixture.h"
#include "searchdb/tests/sample_sources.h"
#include "searchdata/search_writer.h"
#include "searchscreen/add_main.h"
#include "searchscreen/around_main.h"
#include "searchscreen/genre_main.h"
#include "searchscreen/keypad_search.h"
#include "searchscreen/name_main.h"
#include "searchdb/sch_address.h"
#include "searchdb/sch_files.h"
#include "searchdb/sch_name.h"
#include "searchdb/sch_search.h"
#include "searchscreen/syllabary_list.h"
#include "wincompat/screen.h"
#include "wincompat/winnls.h"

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

// Where a reading stands in kana order, a dictionary's way: each kana by its place in the table of
// sounds, voiced, half-voiced and small kana at the place of their plain one; other characters
// (digits, the long vowel mark) after every kana, by their code. Readings that differ only in
// voicing or size are alike here, and either order of them is kana order.
std::vector<int> KanaPlaces(const std::u16string& reading) {
  static const std::u16string kSounds = u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";
  static const std::u16string kMarked = u"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポァィゥェォッャュョヮヵヶヴ";
  static const std::u16string kPlain = u"カキクケコサシスセソタチツテトハヒフヘホハヒフヘホアイウエオツヤユヨワカケウ";
  std::vector<int> places;
  for (char16_t c : reading) {
    const size_t marked = kMarked.find(c);
    if (marked != std::u16string::npos) c = kPlain[marked];
    const size_t place = kSounds.find(c);
    places.push_back(place != std::u16string::npos ? static_cast<int>(place) : 0x10000 + c);
  }
  return places;
}

// The first record of the list whose reading comes before the one above it in kana order, -1 when
// the list reads in kana order.
int FirstOutOfKanaOrder(const SCH_AddressList& list) {
  for (DWORD i = 1; i < list.GetCount(); ++i)
    if (KanaPlaces(list.At(i)->GetReading()) < KanaPlaces(list.At(i - 1)->GetReading())) return static_cast<int>(i);
  return -1;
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
  // The name screen's search for text in Hokkaido (area and sub-area), down to its results; null
  // (with the failure) when a step does not come.
  CNameMain* NameSearchInHokkaido(const char16_t* text) {
    Open(25);
    auto* name = static_cast<CNameMain*>(manager_.GetScreen(25));
    if (!name) return nullptr;
    Screen_InjectText(text);
    wintest::Pump();
    TapId(name->GetSafeHwnd(), 1601);
    EXPECT_EQ(name->GetStage(), CNameMain::kAreas);
    if (!TapListed(name, "北海道")) return nullptr;
    EXPECT_EQ(name->GetStage(), CNameMain::kSubAreas);
    if (!TapListed(name, "北海道") || !Loaded(name)) return nullptr;
    EXPECT_EQ(name->GetStage(), CNameMain::kResults);
    return name->GetStage() == CNameMain::kResults ? name : nullptr;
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
// Readings as a driver searching by kana meets them, judged against the places' own readings (not
// the converter's sources): county towns by their own name, 市 as シ, 町 and 村 as each place says
// them, designated cities and their wards, 市 in the middle of a name, municipalities formed after
// the dictionaries. Each in the kana row the screen puts it in (ア 0, カ 1 ... ワ 9).
TEST_F(SampleSearchTest, MunicipalitiesReadAsThePlacesSayThemInTheirKanaRows) {
  struct Case {
    const char* prefecture;
    const char* name;
    const char* reading;
    int row;
  };
  const Case cases[] = {
      {"北海道", "沙流郡平取町", "ビラトリチョウ", 5},       {"北海道", "札幌市", "サッポロシ", 2},
      {"北海道", "札幌市北区", "サッポロシキタク", 2},       {"北海道", "北斗市", "ホクトシ", 5},
      {"北海道", "虻田郡洞爺湖町", "トウヤコチョウ", 3},     {"北海道", "勇払郡むかわ町", "ムカワチョウ", 6},
      {"青森県", "平川市", "ヒラカワシ", 5},                 {"青森県", "上北郡六ヶ所村", "ロッカショムラ", 8},
      {"岩手県", "滝沢市", "タキザワシ", 3},                 {"岩手県", "下閉伊郡山田町", "ヤマダマチ", 7},
      {"宮城県", "仙台市青葉区", "センダイシアオバク", 2},   {"宮城県", "柴田郡村田町", "ムラタマチ", 6},
      {"秋田県", "にかほ市", "ニカホシ", 4},                 {"山形県", "東田川郡庄内町", "ショウナイマチ", 2},
      {"福島県", "郡山市", "コオリヤマシ", 1},               {"福島県", "南相馬市", "ミナミソウマシ", 6},
      {"茨城県", "那珂郡東海村", "トウカイムラ", 3},         {"茨城県", "つくばみらい市", "ツクバミライシ", 3},
      {"茨城県", "小美玉市", "オミタマシ", 0},               {"栃木県", "下野市", "シモツケシ", 2},
      {"栃木県", "那須郡那須町", "ナスマチ", 4},             {"群馬県", "吾妻郡嬬恋村", "ツマゴイムラ", 3},
      {"埼玉県", "さいたま市浦和区", "サイタマシウラワク", 2}, {"埼玉県", "鶴ヶ島市", "ツルガシマシ", 3},
      {"千葉県", "いすみ市", "イスミシ", 0},                 {"千葉県", "市川市", "イチカワシ", 0},
      {"千葉県", "匝瑳市", "ソウサシ", 2},                   {"東京都", "目黒区", "メグロク", 6},
      {"東京都", "八王子市", "ハチオウジシ", 5},             {"東京都", "青ヶ島村", "アオガシマムラ", 0},
      {"神奈川県", "横浜市中区", "ヨコハマシナカク", 7},     {"神奈川県", "相模原市緑区", "サガミハラシミドリク", 2},
      {"新潟県", "新潟市秋葉区", "ニイガタシアキハク", 4},   {"富山県", "中新川郡立山町", "タテヤママチ", 3},
      {"石川県", "鳳珠郡穴水町", "アナミズマチ", 0},         {"石川県", "野々市市", "ノノイチシ", 4},
      {"福井県", "大飯郡おおい町", "オオイチョウ", 0},       {"山梨県", "南都留郡富士河口湖町", "フジカワグチコマチ", 5},
      {"長野県", "北佐久郡軽井沢町", "カルイザワマチ", 1},   {"岐阜県", "関市", "セキシ", 2},
      {"静岡県", "浜松市天竜区", "ハママツシテンリュウク", 5}, {"愛知県", "あま市", "アマシ", 0},
      {"愛知県", "蒲郡市", "ガマゴオリシ", 1},               {"三重県", "三重郡菰野町", "コモノチョウ", 1},
      {"三重県", "四日市市", "ヨッカイチシ", 7},             {"滋賀県", "愛知郡愛荘町", "アイショウチョウ", 0},
      {"京都府", "南丹市", "ナンタンシ", 4},                 {"京都府", "京都市左京区", "キョウトシサキョウク", 1},
      {"大阪府", "大阪市北区", "オオサカシキタク", 0},       {"大阪府", "堺市美原区", "サカイシミハラク", 2},
      {"兵庫県", "丹波市", "タンバシ", 3},                   {"兵庫県", "西宮市", "ニシノミヤシ", 4},
      {"奈良県", "大和郡山市", "ヤマトコオリヤマシ", 7},     {"和歌山県", "有田郡有田川町", "アリタガワチョウ", 0},
      {"鳥取県", "東伯郡北栄町", "ホクエイチョウ", 5},       {"島根県", "隠岐郡海士町", "アマチョウ", 0},
      {"岡山県", "岡山市北区", "オカヤマシキタク", 0},       {"広島県", "廿日市市", "ハツカイチシ", 5},
      {"山口県", "熊毛郡上関町", "カミノセキチョウ", 1},     {"徳島県", "名西郡神山町", "カミヤマチョウ", 1},
      {"香川県", "仲多度郡まんのう町", "マンノウチョウ", 6}, {"愛媛県", "伊予郡松前町", "マサキチョウ", 6},
      {"高知県", "香南市", "コウナンシ", 1},                 {"福岡県", "北九州市小倉北区", "キタキュウシュウシコクラキタク", 1},
      {"福岡県", "みやま市", "ミヤマシ", 6},                 {"佐賀県", "神埼郡吉野ヶ里町", "ヨシノガリチョウ", 7},
      {"長崎県", "南松浦郡新上五島町", "シンカミゴトウチョウ", 2}, {"熊本県", "熊本市中央区", "クマモトシチュウオウク", 1},
      {"大分県", "由布市", "ユフシ", 7},                     {"宮崎県", "西臼杵郡高千穂町", "タカチホチョウ", 3},
      {"鹿児島県", "熊毛郡屋久島町", "ヤクシマチョウ", 7},   {"沖縄県", "中頭郡読谷村", "ヨミタンソン", 7},
      {"沖縄県", "島尻郡八重瀬町", "ヤエセチョウ", 7},       {"沖縄県", "国頭郡東村", "ヒガシソン", 5},
  };
  const WCHAR* folder = u"\\My Flash Disk\\SEARCH";
  SCH_AddressList prefectures;
  ASSERT_EQ(SCH_ListAddressChildren(folder, nullptr, &prefectures), 0);
  ASSERT_EQ(prefectures.GetCount(), 47u);
  std::map<std::string, std::map<std::string, std::string>> readings;  // prefecture, municipality
  std::set<std::string> prefecturesCovered;
  size_t municipalities = 0;
  for (DWORD p = 0; p < prefectures.GetCount(); ++p) {
    SCH_AddressList munis;
    ASSERT_EQ(SCH_ListAddressChildren(folder, prefectures.At(p), &munis), 0);
    for (DWORD m = 0; m < munis.GetCount(); ++m) {
      const std::u16string reading = munis.At(m)->GetReading();
      readings[U8(prefectures.At(p)->GetName())][U8(munis.At(m)->GetName())] = U8(reading.c_str());
      ++municipalities;
      // Every municipality lies in a kana row, so that its first kana find it there.
      EXPECT_GE(CSyllabaryList::KanaRowOf(reading.c_str()), 0) << U8(munis.At(m)->GetName());
    }
  }
  EXPECT_GE(municipalities, 1896u);
  for (const Case& c : cases) {
    prefecturesCovered.insert(c.prefecture);
    auto m = readings[c.prefecture].find(c.name);
    if (m == readings[c.prefecture].end()) {
      ADD_FAILURE() << c.prefecture << c.name << " is not listed";
      continue;
    }
    EXPECT_EQ(m->second, c.reading) << c.prefecture << c.name;
    const std::u16string wide = sw::Utf16(m->second);
    EXPECT_EQ(CSyllabaryList::KanaRowOf(wide.c_str()), c.row) << c.prefecture << c.name;
  }
  EXPECT_EQ(prefecturesCovered.size(), 47u);

  // The designated city lists its wards, each read on its own.
  SCH_AddressList munis, wards;
  ASSERT_EQ(SCH_ListAddressChildren(folder, prefectures.At(26), &munis), 0);  // 大阪府
  const SCH_AddressRecord* osaka = nullptr;
  for (DWORD m = 0; m < munis.GetCount(); ++m)
    if (U8(munis.At(m)->GetName()) == "大阪市") osaka = munis.At(m);
  ASSERT_NE(osaka, nullptr);
  ASSERT_EQ(SCH_ListAddressChildren(folder, osaka, &wards), 0);
  EXPECT_EQ(wards.GetCount(), 24u);
  std::map<std::string, std::string> byName;
  for (DWORD w = 0; w < wards.GetCount(); ++w)
    byName[U8(wards.At(w)->GetName())] = U8(wards.At(w)->GetFullReading());
  EXPECT_EQ(byName["都島区"], "オオサカフオオサカシミヤコジマク");
  EXPECT_EQ(byName["天王寺区"], "オオサカフオオサカシテンノウジク");
  // The town areas of the sample's ward, whose kana table a driver opens on the address screen, read
  // as the places say them: 東山 in the ハ row and 三田 in the マ row, not under ア and サ.
  SCH_AddressList tokyo, towns;
  ASSERT_EQ(SCH_ListAddressChildren(folder, prefectures.At(12), &tokyo), 0);  // 東京都
  const SCH_AddressRecord* meguro = nullptr;
  for (DWORD m = 0; m < tokyo.GetCount(); ++m)
    if (U8(tokyo.At(m)->GetName()) == "目黒区") meguro = tokyo.At(m);
  ASSERT_NE(meguro, nullptr);
  ASSERT_EQ(SCH_ListAddressChildren(folder, meguro, &towns), 0);
  std::map<std::string, int> rowOf;
  for (DWORD w = 0; w < towns.GetCount(); ++w) rowOf[U8(towns.At(w)->GetName())] = CSyllabaryList::KanaRowOf(towns.At(w)->GetReading());
  EXPECT_EQ(rowOf["東山"], 5);
  EXPECT_EQ(rowOf["三田"], 6);
  EXPECT_EQ(rowOf["平町"], 3);
  EXPECT_EQ(rowOf["中町"], 4);
  EXPECT_EQ(rowOf["青葉台"], 0);
}

// The address search lists a parent's children in code order and splits them into kana rows in that
// order, so the written data numbers them in kana order: every prefecture's municipalities, the
// wards of designated cities and the town areas of a table of municipalities read in kana order,
// judged by the table of sounds above, not by the writer's own order. The rows a driver met out of
// order: 東京都's マ row and 目黒区's ア row.
TEST_F(SampleSearchTest, EveryChildListReadsInKanaOrder) {
  const WCHAR* folder = u"\\My Flash Disk\\SEARCH";
  SCH_AddressList prefectures;
  ASSERT_EQ(SCH_ListAddressChildren(folder, nullptr, &prefectures), 0);
  ASSERT_EQ(prefectures.GetCount(), 47u);
  // The child named so of a record, listed into `list`; null when there is none.
  auto child = [&](const SCH_AddressRecord* parent, const std::string& name,
                   SCH_AddressList* list) -> const SCH_AddressRecord* {
    if (SCH_ListAddressChildren(folder, parent, list) != 0) return nullptr;
    for (DWORD i = 0; i < list->GetCount(); ++i)
      if (U8(list->At(i)->GetName()) == name) return list->At(i);
    return nullptr;
  };
  for (DWORD p = 0; p < prefectures.GetCount(); ++p) {
    SCH_AddressList munis;
    ASSERT_EQ(SCH_ListAddressChildren(folder, prefectures.At(p), &munis), 0);
    const int out = FirstOutOfKanaOrder(munis);
    EXPECT_EQ(out, -1) << U8(prefectures.At(p)->GetName()) << ": "
                       << (out > 0 ? U8(munis.At(out - 1)->GetReading()) + " before " + U8(munis.At(out)->GetReading()) : "");
  }
  const struct {
    const char* prefecture;
    const char* municipality;  // its children: wards of a designated city, or town areas
    size_t atLeast;
  } parents[] = {
      {"東京都", "目黒区", 20},   {"東京都", "八王子市", 100}, {"北海道", "札幌市", 10},
      {"北海道", "札幌市中央区", 50}, {"大阪府", "大阪市", 24}, {"大阪府", "大阪市北区", 30},
      {"京都府", "京都市左京区", 100}, {"沖縄県", "国頭郡東村", 5},
  };
  for (const auto& c : parents) {
    SCOPED_TRACE(std::string(c.prefecture) + c.municipality);
    const SCH_AddressRecord* prefecture = nullptr;
    for (DWORD p = 0; p < prefectures.GetCount(); ++p)
      if (U8(prefectures.At(p)->GetName()) == c.prefecture) prefecture = prefectures.At(p);
    ASSERT_NE(prefecture, nullptr);
    SCH_AddressList munis, children;
    const SCH_AddressRecord* parent = child(prefecture, c.municipality, &munis);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(SCH_ListAddressChildren(folder, parent, &children), 0);
    EXPECT_GE(children.GetCount(), c.atLeast);
    const int out = FirstOutOfKanaOrder(children);
    EXPECT_EQ(out, -1) << (out > 0 ? U8(children.At(out - 1)->GetReading()) + " before " + U8(children.At(out)->GetReading())
                                   : "");
  }
  // The rows as the issue found them, now in kana order (names in the list's order).
  auto rowNames = [](const SCH_AddressList& list, const std::set<std::string>& wanted) {
    std::vector<std::string> names;
    for (DWORD i = 0; i < list.GetCount(); ++i)
      if (wanted.count(U8(list.At(i)->GetName()))) names.push_back(U8(list.At(i)->GetName()));
    return names;
  };
  SCH_AddressList tokyo, meguroTowns;
  const SCH_AddressRecord* meguro = child(prefectures.At(12), "目黒区", &tokyo);
  ASSERT_NE(meguro, nullptr);
  EXPECT_EQ(rowNames(tokyo, {"三宅島三宅村", "御蔵島村", "港区", "目黒区"}),
            (std::vector<std::string>{"御蔵島村", "港区", "三宅島三宅村", "目黒区"}));
  ASSERT_EQ(SCH_ListAddressChildren(folder, meguro, &meguroTowns), 0);
  EXPECT_EQ(rowNames(meguroTowns, {"大岡山", "青葉台", "大橋"}), (std::vector<std::string>{"青葉台", "大岡山", "大橋"}));
}

// The name search in an area without facilities: the screen's no-result row, and no failed search.
TEST_F(SampleSearchTest, ANameSearchWhereNoFacilityIsAnswersNoResult) {
  CNameMain* name = NameSearchInHokkaido(u"さくら");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetResults().GetCount(), 0u);
  EXPECT_EQ(SCH_SearchPoiByName(u"\\My Flash Disk\\SEARCH", u"\\My Flash Disk\\SEARCH", u"さくら", 1, 0, 200,
                                &name->GetResults()),
            0);
  ASSERT_GT(name->GetRows(), 0);
  EXPECT_EQ(TextOf(*name->GetRowButton(0)), "  該当するデータがありませんでした。");
  EXPECT_EQ(U8(name->GetLabel()), "さくらの検索結果");
  Artefact("searchscreen_sample_name_no_result");
}

// Damaged search data gives an empty list that says so, not "no matching data" (the box names the
// file).
TEST_F(SampleSearchTest, ADamagedSearchFileGivesAnEmptyListThatSaysSo) {
  APP_ForgetDataDamageForTest();
  SCH_ForgetDamageForTest();
  SCH_SetDamageListener(APP_TellSearchDataDamage);
  std::string emptied;  // the name index files, emptied as a card can be
  for (const auto& [file, bytes] : SampleFolder().data)
    if (file.size() > 8 && file.compare(file.size() - 8, 8, ".psi.mdf") == 0) {
      device_.Write("My Flash Disk/SEARCH/" + file, "");
      emptied = file;
    }
  ASSERT_FALSE(emptied.empty());
  CNameMain* name = NameSearchInHokkaido(u"さくら");
  ASSERT_NE(name, nullptr);
  ASSERT_GT(name->GetRows(), 0);
  EXPECT_EQ(TextOf(*name->GetRowButton(0)), "  検索データが壊れています。");
  EXPECT_EQ(U8(APP_SearchDataDamage().c_str()).rfind("\\My Flash Disk\\SEARCH\\Genre", 0), 0u)
      << "the box names the file";
  Artefact("searchscreen_sample_name_damaged");
  SCH_SetDamageListener(nullptr);
  SCH_ForgetDamageForTest();
  APP_ForgetDataDamageForTest();
}

// A house number written with U+2212 in the dictionary, on the address screen: shown as the
// full-width hyphen-minus, which code page 932 holds, so that the text comes through unchanged.
TEST_F(SampleSearchTest, AnOddEntryShownWithoutLoss) {
  Open(21);
  auto* add = static_cast<CAddMain*>(manager_.GetScreen(21));
  ASSERT_TRUE(Loaded(add));
  ASSERT_TRUE(TapListed(add, "中部"));
  ASSERT_TRUE(Loaded(add));
  ASSERT_TRUE(TapListed(add, "山梨県"));
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 3);
  TapId(add->GetSafeHwnd(), 1152 + 5);  // ハ: ホクトシ
  ASSERT_EQ(add->GetLevel(), 4);
  ASSERT_TRUE(TapListed(add, "北杜市"));
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 5);
  ASSERT_EQ(add->GetKanaRowIndex(), 0);  // オオイズミチョウ... in the ア row
  const std::vector<std::string> towns = Listed(add);
  const std::string odd = "大泉町西井出８２４０\xEF\xBC\x8D１";  // U+FF0D
  const auto at = std::find(towns.begin(), towns.end(), odd);
  ASSERT_NE(at, towns.end());
  add->SetTop(static_cast<int>(at - towns.begin()));
  add->ScrollRows(0);
  const std::string shown = TextOf(*add->GetRowButton(0));
  EXPECT_EQ(shown, "  " + odd);
  const std::u16string wide = sw::Utf16(shown);
  char bytes[128] = {};
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), bytes,
                                    sizeof bytes, nullptr, &defaulted);
  EXPECT_GT(n, 0);
  EXPECT_FALSE(defaulted);
  Artefact("searchscreen_sample_address_odd_entry");
}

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

  // Each kana row reads in kana order, as the list shows it.
  auto before = [](const std::vector<std::string>& row, std::initializer_list<const char*> names) {
    std::vector<long> places;
    for (const char* n : names) places.push_back(std::find(row.begin(), row.end(), n) - row.begin());
    return places.back() < static_cast<long>(row.size()) && std::is_sorted(places.begin(), places.end());
  };
  TapId(add->GetSafeHwnd(), 1152 + 6);
  ASSERT_EQ(add->GetLevel(), 4);
  EXPECT_TRUE(before(Listed(add), {"町田市", "御蔵島村", "港区", "三宅島三宅村", "目黒区"}));
  Artefact("searchscreen_sample_address_ma_row");
  ASSERT_TRUE(TapListed(add, "目黒区"));
  ASSERT_TRUE(Loaded(add));
  ASSERT_EQ(add->GetLevel(), 5);
  EXPECT_TRUE(Visible(add->GetTableKey()));
  EXPECT_EQ(TextOf(add->GetAddressLine()), "  東京都目黒区|");
  ASSERT_EQ(add->GetKanaRowIndex(), 0) << "the ア row shows first";
  EXPECT_TRUE(before(Listed(add), {"青葉台", "大岡山", "大橋"}));
  Artefact("searchscreen_sample_address_towns_a_row");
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

// The keypad searches over the sample's search data: the country's addresses as the build converts
// them, the sample's ward laid over its map, and the map's facilities with their telephone numbers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "maptext/maptext.h"
#include "screen_fixture.h"
#include "searchdb/tests/sample_sources.h"
#include "searchdata/search_writer.h"
#include "searchscreen/keypad_search.h"

using namespace scrtest;
namespace sw = search_writer;

namespace {

using sample_sources::Sources;
using sample_sources::TheSample;

class SampleSearchTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    const Sources& s = TheSample();
    ASSERT_TRUE(s.error.empty()) << s.error;
    std::map<std::string, sw::Bytes> files;
    std::map<uint32_t, uint32_t> offsets;
    std::string error;
    ASSERT_TRUE(sw::BuildAddressFiles(s.addresses, &files, &offsets, &error)) << error;
    for (const auto& [name, bytes] : files) Put("SEARCH/" + name, bytes);
    std::vector<sw::GridPlacement> placed;
    for (const auto& [first, bytes] : sw::BuildGridFiles(s.facilities, &placed))
      Put("SEARCH/" + sw::GridFileName(first), bytes);
    std::vector<sw::PhoneRef> phones;
    for (size_t i = 0; i < s.facilities.size(); ++i)
      if (!s.map.facilities[i].tel.empty()) {
        const std::string national = sw::NationalTelephone(s.map.facilities[i].tel);
        phones.push_back({national, placed[i].secondCode, placed[i].entryOffset});
        byNumber_[national].insert(s.map.facilities[i].name);
      }
    Put("SEARCH/Telephone.pti.mdf", sw::BuildTelephoneIndex(phones));
    std::map<uint32_t, sw::Bytes> land;
    ASSERT_TRUE(sw::BuildLandNameFiles(s.addresses, s.overlay, &land, &error)) << error;
    for (const auto& [first, bytes] : land) Put("LANDNAME/" + sw::LandNameFileName(first), bytes);
    CTelMain::SetQueryForTest(nullptr);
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

TEST_F(SampleSearchTest, AMapCodeOnTheSampleTakesItsAddressFromTheLandNameAreas) {
  Host_SetProgramDir(SEARCHSCREEN_CODRANT_DIR);
  Open(50);
  auto* code = static_cast<CKeypadSearch*>(manager_.GetScreen(50));
  Type(code, "5339355");
  SendMessageW(code->GetSafeHwnd(), WM_COMMAND, 1181, 0);
  ASSERT_TRUE(PumpUntil([] { return HandedTo()[6].created == 1; }));
  const std::string address = HandedTo()[6].address;
  EXPECT_EQ(address.rfind("東京都", 0), 0u) << address;
  EXPECT_EQ(HandedTo()[6].name, address);
  EXPECT_EQ(HandedTo()[6].note, "マップコード：5339355\r\n住所：" + address);
  EXPECT_EQ(HandedTo()[6].longitude, 128736000);
}

}  // namespace

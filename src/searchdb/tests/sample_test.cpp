// The sample's search data: the country's addresses as the build converts them from the dictionaries
// it installs, the sample's ward laid over its map, and the map's facilities in the grid files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "search_fixture.h"
#include "searchdb/sch_address.h"
#include "searchdb/sch_poi.h"
#include "searchdb/sch_records.h"

namespace {

std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Sample {
  MapText map;
  sw::AddressText addresses;
  sw::GenreTable genres;
  sw::AddressOverlay overlay;
  std::vector<sw::GridFacility> facilities;
  std::string error;
};

const Sample& TheSample() {
  static const Sample* sample = [] {
    auto* s = new Sample;
    if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &s->map, &s->error)) return s;
    std::ifstream in(ORVIK_SAMPLE_ADDRESSES, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!sw::ParseAddressText(text.str(), &s->addresses, &s->error)) return s;
    if (!sw::ParseGenreTable(ReadSource("assets/search/genres.txt"), &s->genres, &s->error)) return s;
    if (!s->overlay.Build(s->map, s->addresses, &s->error)) return s;
    sw::FacilitiesFromMap(s->map, s->genres, &s->overlay, &s->facilities, &s->error);
    return s;
  }();
  return *sample;
}

class SearchSample : public SearchTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheSample().error.empty()) << TheSample().error;
    std::map<std::string, sw::Bytes> files;
    std::map<uint32_t, uint32_t> offsets;
    std::string error;
    ASSERT_TRUE(sw::BuildAddressFiles(TheSample().addresses, &files, &offsets, &error)) << error;
    for (const auto& [name, bytes] : files) folder_.Put(name, bytes);
    placed_ = folder_.PutGrid(TheSample().facilities);
  }
  const SCH_AddressRecord* Named(const SCH_AddressList& list, const char16_t* name) {
    for (DWORD i = 0; i < list.GetCount(); ++i)
      if (std::u16string(list.At(i)->GetName()) == name) return list.At(i);
    return nullptr;
  }
  std::vector<sw::GridPlacement> placed_;
};

TEST_P(SearchSample, WalksFromThePrefecturesDownToBlocks) {
  SCH_AddressList prefs, munis, towns, districts, blocks;
  ASSERT_EQ(SCH_ListAddressChildren(kFolder, nullptr, &prefs), SCH_OK);
  ASSERT_EQ(prefs.GetCount(), 47u);
  for (DWORD i = 0; i < 47; ++i) {
    EXPECT_EQ(prefs.At(i)->GetCode(), i + 1);
    EXPECT_EQ(prefs.At(i)->GetRegion(), LONG(i + 1));
  }
  EXPECT_EQ(U8(prefs.At(0)->GetName()) + U8(prefs.At(0)->GetReading()), "北海道ホッカイドウ");
  EXPECT_EQ(U8(prefs.At(12)->GetName()) + U8(prefs.At(12)->GetReading()), "東京都トウキョウト");
  EXPECT_EQ(U8(prefs.At(46)->GetName()) + U8(prefs.At(46)->GetReading()), "沖縄県オキナワケン");

  ASSERT_EQ(SCH_ListAddressChildren(kFolder, prefs.At(12), &munis), SCH_OK);
  const SCH_AddressRecord* meguro = Named(munis, u"目黒区");
  ASSERT_NE(meguro, nullptr);
  EXPECT_EQ(U8(meguro->GetFullReading()), "トウキョウトメグロク");
  ASSERT_EQ(SCH_ListAddressChildren(kFolder, meguro, &towns), SCH_OK);
  ASSERT_GE(towns.GetCount(), 20u);
  const SCH_AddressRecord* nakane = Named(towns, u"中根");
  ASSERT_NE(nakane, nullptr);
  EXPECT_EQ(U8(nakane->GetZipCode()), "1520031");
  for (DWORD i = 0; i < towns.GetCount(); ++i) EXPECT_EQ(std::u16string(towns.At(i)->GetZipCode()).size(), 7u);

  ASSERT_EQ(SCH_ListAddressChildren(kFolder, nakane, &districts), SCH_OK);
  ASSERT_EQ(districts.GetCount(), 4u);
  EXPECT_EQ(U8(districts.At(0)->GetFullName()), "東京都目黒区中根１");
  EXPECT_EQ(U8(districts.At(0)->GetZipCode()), "1520031");
  ASSERT_EQ(SCH_ListAddressChildren(kFolder, districts.At(0), &blocks), SCH_OK);
  ASSERT_EQ(blocks.GetCount(), 4u);
  EXPECT_EQ(U8(blocks.At(1)->GetFullName()), "東京都目黒区中根１ー２");
  EXPECT_EQ(U8(blocks.At(1)->GetFullReading()), "トウキョウトメグロクナカネ１ー２");
  // The path walk and the composed text agree with the listing.
  DWORD path[] = {13, meguro->GetCode(), nakane->GetCode(), 1, 2};
  SCH_AddressIndex index(kFolder);
  std::vector<SCH_AddressIndexEntry> walked;
  EXPECT_EQ(index.WalkPath(path, 5, &walked), 5);
  WCHAR text[1024];
  ASSERT_EQ(SCH_ComposeAddressText(kFolder, path, 5, text, std::size(text)), SCH_OK);
  EXPECT_EQ(U8(text), "東京都目黒区中根１２");
}

TEST_P(SearchSample, EveryFacilityReadsThroughItsGridReference) {
  const Sample& s = TheSample();
  ASSERT_EQ(placed_.size(), s.map.facilities.size());
  int withAddress = 0;
  for (size_t i = 0; i < placed_.size(); ++i) {
    const MapFacility& f = s.map.facilities[i];
    SCH_PoiRecord r;
    ASSERT_EQ(SCH_ReadPoiRecord(kFolder, kFolder, placed_[i].secondCode, placed_[i].entryOffset, &r), SCH_OK) << f.name;
    uint16_t cls = 0;
    ASSERT_TRUE(s.genres.ClassOf(f, &cls));
    EXPECT_EQ(static_cast<uint16_t>(r.GetClassCode()), cls) << f.name;
    EXPECT_NE(cls, 0x60FF);
    EXPECT_EQ(U8(r.GetName()), f.name);
    EXPECT_EQ(f.kana.empty() ? "(null)" : f.kana, U8(r.GetReading()));
    EXPECT_EQ(r.GetLongitude(), f.pos.lon);
    EXPECT_EQ(r.GetLatitude(), f.pos.lat);
    if (!f.tel.empty()) {
      EXPECT_EQ(U8(r.GetTelephone()), sw::NationalTelephone(f.tel)) << f.name;
    }
    std::vector<uint32_t> codes;
    if (s.overlay.CodesAt(f.pos, &codes)) {
      WCHAR text[1024];
      ASSERT_EQ(SCH_ComposeAddressText(kFolder, codes.data(), 5, text, std::size(text)), SCH_OK);
      EXPECT_EQ(U8(r.GetAddress()), U8(text) + f.address) << f.name;
      EXPECT_EQ(U8(r.GetAddress()).rfind("東京都目黒区", 0), 0u);
      ++withAddress;
    }
  }
  EXPECT_GT(withAddress, int(placed_.size() * 3 / 4));
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchSample, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

}  // namespace

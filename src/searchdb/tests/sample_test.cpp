// The sample's search data: the country's addresses as the build converts them from the dictionaries
// it installs, the sample's ward laid over its map, and the map's facilities in the grid files.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>
#include <string_view>
#include <sstream>

#include "sample_sources.h"
#include "search_fixture.h"
#include "searchdb/sch_address.h"
#include "searchdb/sch_landname.h"
#include "searchdb/sch_name.h"
#include "searchdb/sch_search.h"
#include "searchdb/sch_poi.h"
#include "searchdb/sch_records.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

using sample_sources::TheSample;
using Sample = sample_sources::Sources;

// Builds a complete search folder from the shared sample before each test, once for each file
// form. The order in SetUp matters: writing the grid yields the placements, and the telephone,
// name and genre indexes refer to facilities through them. The tests then query the folder and
// compare the answers with the sample's own sources.
class SearchSample : public SearchTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheSample().error.empty()) << TheSample().error;
    std::map<std::string, sw::Bytes> files;
    std::map<uint32_t, uint32_t> offsets;
    std::string error;
    ASSERT_TRUE(sw::BuildAddressFiles(TheSample().addresses, &files, &offsets, &error)) << error;
    for (const auto& [name, bytes] : files) folder_.Put(name, bytes);
    // Placements come back in the order of the facilities, so one index i serves the map's
    // facilities, the grid facilities and placed_ alike.
    placed_ = folder_.PutGrid(TheSample().facilities);
    const Sample& s = TheSample();
    std::vector<sw::PhoneRef> phones;
    std::vector<uint16_t> classes;
    for (size_t i = 0; i < s.facilities.size(); ++i) {
      classes.push_back(s.facilities[i].classCode);
      if (!s.map.facilities[i].tel.empty()) {
        // The number is indexed in its national form, the same form in which the facility's record
        // gives it back.
        phones.push_back({sw::NationalTelephone(s.map.facilities[i].tel), placed_[i].secondCode, placed_[i].entryOffset});
      }
    }
    phones_ = phones;
    std::vector<sw::NameRef> names;
    for (size_t i = 0; i < s.facilities.size(); ++i) {
      std::vector<uint32_t> codes;
      // A facility without a reading, or outside the town areas, is left out of the name index, so
      // names_ can be shorter than placed_.
      if (s.map.facilities[i].kana.empty() || !s.overlay.CodesAt(s.map.facilities[i].pos, &codes)) continue;
      names.push_back({sw::Utf16(s.map.facilities[i].kana), placed_[i].secondCode, placed_[i].entryOffset});
    }
    names_ = names;
    // The 13 in this name is Tokyo's prefecture code, which the name searches below pass as well.
    folder_.Put("Genre13.psi.mdf", sw::BuildNameIndex(names));
    folder_.Put("Telephone.pti.mdf", sw::BuildTelephoneIndex(phones));
    sw::GenreFiles g = sw::BuildGenreFiles(s.genres, classes, placed_);
    folder_.Put("Genre.pli.mdf", g.pli);
    folder_.Put("Genre.psc.mdf", g.psc);
    folder_.Put("GenreCode.glc.mdf", g.glc);
    std::map<uint32_t, sw::Bytes> land;
    ASSERT_TRUE(sw::BuildLandNameFiles(s.addresses, s.overlay, &land, &error)) << error;
    for (const auto& [first, bytes] : land) folder_.Put(sw::LandNameFileName(first), bytes);
    // Has to follow the last Put: the learned form trains its dictionary on the files put so far
    // and encodes just those. The other forms return at once.
    folder_.Compress();
  }
  // What went into the telephone and name indexes, kept so that the tests can look up each entry
  // again.
  std::vector<sw::PhoneRef> phones_;
  std::vector<sw::NameRef> names_;
  // Returns the first record of that name, or null. The pointer belongs to the list and is valid
  // only as long as the list keeps the record.
  const SCH_AddressRecord* Named(const SCH_AddressList& list, const char16_t* name) {
    for (DWORD i = 0; i < list.GetCount(); ++i)
      if (std::u16string(list.At(i)->GetName()) == name) return list.At(i);
    return nullptr;
  }
  std::vector<sw::GridPlacement> placed_;
};

TEST_P(SearchSample, WalksFromThePrefecturesDownToBlocks) {
  SCH_AddressList prefs, munis, towns, districts, blocks;
  // A null parent asks for the top level; afterwards a record from one listing is the parent for
  // the next.
  ASSERT_EQ(SCH_ListAddressChildren(kFolder, nullptr, &prefs), SCH_OK);
  ASSERT_EQ(prefs.GetCount(), 47u);
  for (DWORD i = 0; i < 47; ++i) {
    EXPECT_EQ(prefs.At(i)->GetCode(), i + 1);
    EXPECT_EQ(prefs.At(i)->GetRegion(), LONG(i + 1));
  }
  EXPECT_EQ(U8(prefs.At(0)->GetName()) + U8(prefs.At(0)->GetReading()), "北海道ホッカイドウ");
  EXPECT_EQ(U8(prefs.At(12)->GetName()) + U8(prefs.At(12)->GetReading()), "東京都トウキョウト");
  EXPECT_EQ(U8(prefs.At(46)->GetName()) + U8(prefs.At(46)->GetReading()), "沖縄県オキナワケン");

  // Index 12 holds code 13, Tokyo, since the codes start at 1.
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
  // The district carries the postal code of its town.
  EXPECT_EQ(U8(districts.At(0)->GetZipCode()), "1520031");
  ASSERT_EQ(SCH_ListAddressChildren(kFolder, districts.At(0), &blocks), SCH_OK);
  ASSERT_EQ(blocks.GetCount(), 4u);
  EXPECT_EQ(U8(blocks.At(1)->GetFullName()), "東京都目黒区中根１ー２");
  EXPECT_EQ(U8(blocks.At(1)->GetFullReading()), "トウキョウトメグロクナカネ１ー２");
  // The path walk and the composed text agree with the listing.
  DWORD path[] = {13, meguro->GetCode(), nakane->GetCode(), 1, 2};
  SCH_AddressIndex index(kFolder);
  std::vector<SCH_AddressIndexEntry> walked;
  // The result is the number of levels walked; a smaller one would mean that the path broke off
  // early.
  EXPECT_EQ(index.WalkPath(path, 5, &walked), 5);
  WCHAR text[1024];
  ASSERT_EQ(SCH_ComposeAddressText(kFolder, path, 5, text, std::size(text)), SCH_OK);
  // The composed text sets district and block side by side, １２, where the listing's full name
  // joins them as １ー２.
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
    // The getter is signed, as the -1 of a fresh record shows, so the value is cut to 16 bits
    // before it is compared with the unsigned class.
    EXPECT_EQ(static_cast<uint16_t>(r.GetClassCode()), cls) << f.name;
    EXPECT_NE(cls, 0x60FF);
    EXPECT_EQ(U8(r.GetName()), f.name);
    // Without a reading in the map the record's text is null, which U8 shows as "(null)", and not
    // an empty text.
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
      // The stored address is the composed area text followed directly by the map's own remainder.
      EXPECT_EQ(U8(r.GetAddress()), U8(text) + f.address) << f.name;
      EXPECT_EQ(U8(r.GetAddress()).rfind("東京都目黒区", 0), 0u);
      ++withAddress;
    }
  }
  // Facilities outside the town areas skip the address checks, so this makes sure that more than
  // three quarters went through them.
  EXPECT_GT(withAddress, int(placed_.size() * 3 / 4));
}

TEST_P(SearchSample, TelephoneNearbyGenreAndPlaceFindEveryFacility) {
  const Sample& s = TheSample();
  // Finds the sample facility behind a result by place and by the start of its name, as the record
  // holds no index. Repeated facilities give the first match, and no match gives -1.
  auto index = [&](const SCH_PoiRecord* r) {
    for (size_t i = 0; i < s.facilities.size(); ++i)
      if (r->GetLongitude() == s.facilities[i].lon && r->GetLatitude() == s.facilities[i].lat &&
          U8(r->GetName()).rfind(s.map.facilities[i].name, 0) == 0)
        return int(i);
    return -1;
  };
  // Telephone: every indexed number finds its facilities, with extra digits too.
  int indexed = 0;
  for (const sw::PhoneRef& p : phones_) {
    uint64_t key;
    // A number that yields no key is passed over and does not count as indexed.
    if (!sw::TelephoneKey(p.national, &key)) continue;
    ++indexed;
    std::u16string digits;
    for (char c : p.national)
      if (c >= '0' && c <= '9') digits += static_cast<char16_t>(c);
    // A ten-digit number gets a 9 as its eleventh digit; an eleven-digit one has the 9 cut off
    // again and is searched twice unchanged.
    for (const std::u16string& typed : {digits, (digits + u"9").substr(0, 11)}) {
      SCH_PoiList list;
      ASSERT_EQ(SCH_SearchTelephone(kFolder, kFolder, typed.c_str(), &list), SCH_OK);
      bool found = false;
      for (DWORD i = 0; i < list.GetCount(); ++i) found |= U8(list.At(i)->GetTelephone()) == p.national;
      EXPECT_TRUE(found) << p.national;
    }
  }
  EXPECT_GT(indexed, 20);
  // Nearby: the nearest 100 within 10 km of the sample's centre, in order of distance.
  MapPoint sw, ne;
  s.map.Bounds(&sw, &ne);
  LONG cx = (sw.lon + ne.lon) / 2, cy = (sw.lat + ne.lat) / 2;
  SCH_PoiList near;
  ASSERT_EQ(SCH_SearchPoiAround(kFolder, kFolder, cx, cy, 10000, 100, u"", &near), SCH_OK);
  ASSERT_EQ(near.GetCount(), 100u);
  std::vector<LONG> distances;
  // The expected order is worked out by brute force over all facilities. Distances are compared
  // and not identities, because facilities equally far away may come in either order. The local
  // variable sw does not hide the namespace here, since a name before :: is looked up among
  // namespaces and types only.
  for (const sw::GridFacility& f : s.facilities) distances.push_back(SCH_Distance(cx, cy, f.lon, f.lat));
  std::sort(distances.begin(), distances.end());
  for (DWORD i = 0; i < near.GetCount(); ++i) {
    EXPECT_EQ(SCH_Distance(cx, cy, near.At(i)->GetLongitude(), near.At(i)->GetLatitude()), distances[i]);
    EXPECT_GE(index(near.At(i)), 0);
  }
  SCH_PoiList parking;
  // The class is passed as hexadecimal text, so "3000" matches the class code 0x3000.
  ASSERT_EQ(SCH_SearchPoiAround(kFolder, kFolder, cx, cy, 10000, 100, u"3000", &parking), SCH_OK);
  EXPECT_GT(parking.GetCount(), 10u);
  for (DWORD i = 0; i < parking.GetCount(); ++i) EXPECT_EQ(parking.At(i)->GetClassCode(), 0x3000);
  // Genre: walking the tree down reaches every facility once (the sample repeats a few facilities
  // at one place under one name, so they are counted by place and name).
  std::multiset<std::tuple<LONG, LONG, std::string>> reached, all;
  for (size_t i = 0; i < s.facilities.size(); ++i)
    all.insert({s.facilities[i].lon, s.facilities[i].lat, s.map.facilities[i].name});
  SCH_PoiList majors;
  ASSERT_EQ(SCH_ListGenrePois(kFolder, kFolder, nullptr, &majors), SCH_OK);
  for (DWORD a = 0; a < majors.GetCount(); ++a) {
    SCH_PoiList minors;
    ASSERT_EQ(SCH_ListGenrePois(kFolder, kFolder, majors.At(a), &minors), SCH_OK);
    for (DWORD b = 0; b < minors.GetCount(); ++b) {
      SCH_PoiList pois;
      ASSERT_EQ(SCH_ListGenrePois(kFolder, kFolder, minors.At(b), &pois), SCH_OK);
      for (DWORD c = 0; c < pois.GetCount(); ++c) {
        reached.insert({pois.At(c)->GetLongitude(), pois.At(c)->GetLatitude(), U8(pois.At(c)->GetName())});
      }
    }
  }
  // Multisets keep repeats, so a facility reached twice fails here just as a missed one does.
  EXPECT_EQ(reached, all);
  SCH_GenreList around, top;
  ASSERT_EQ(SCH_ReadGenreCodes(kFolder, nullptr, &top), SCH_OK);
  ASSERT_EQ(SCH_ListGenresAround(kFolder, cx, cy, 10000, nullptr, &around), SCH_OK);
  EXPECT_EQ(around.GetCount(), majors.GetCount());
  // Strictly rising indexes prove both the order and that no genre is listed twice.
  for (DWORD i = 1; i < around.GetCount(); ++i) EXPECT_LT(around.At(i - 1)->GetIndex(), around.At(i)->GetIndex());
  for (DWORD i = 0; i < top.GetCount(); ++i) {
    if (top.At(i)->GetCode() != 0x40) continue;  // the minor genres of the restaurants' major genre
    SCH_GenreList minors;
    ASSERT_EQ(SCH_ListGenresAround(kFolder, cx, cy, 10000, top.At(i), &minors), SCH_OK);
    EXPECT_EQ(minors.GetCount(), 5u);
    // The high byte of a minor genre's code is its major genre: 0x4001 >> 8 gives 0x40.
    for (DWORD k = 0; k < minors.GetCount(); ++k) EXPECT_EQ(minors.At(k)->GetCode() >> 8, 0x40);
  }
  // The place name at every facility: the prefecture and the town-area cell that holds it.
  for (size_t i = 0; i < s.facilities.size(); ++i) {
    std::vector<uint32_t> codes;
    if (!s.overlay.CodesAt(s.map.facilities[i].pos, &codes)) continue;
    WCHAR pref[10], area[129];
    ASSERT_EQ(SCH_GetAddressOfPoint(kFolder, s.facilities[i].lon, s.facilities[i].lat, pref, area), SCH_OK)
        << s.map.facilities[i].name;
    EXPECT_EQ(U8(pref), "東京都");
    SCH_PoiRecord r;
    ASSERT_EQ(SCH_ReadPoiRecord(kFolder, kFolder, placed_[i].secondCode, placed_[i].entryOffset, &r), SCH_OK);
    // Two independent routes have to agree: the area found from the coordinates and the address
    // text stored with the facility.
    EXPECT_EQ(U8(r.GetAddress()).rfind("東京都" + U8(area), 0), 0u) << U8(area) << " " << U8(r.GetAddress());
  }
  WCHAR pref[10], area[129];
  EXPECT_EQ(SCH_GetAddressOfPoint(kFolder, sw.lon - 200000, sw.lat, pref, area), SCH_FAIL);  // no data
  // The arrays are fresh and uninitialised, so the failing call itself has to have written empty
  // texts.
  EXPECT_EQ(U8(pref) + U8(area), "");
  // The south-east corner lies in a cell left over by the town areas: inside no polygon.
  std::vector<uint32_t> codes;
  // Asserted first, so that the failure expected next comes from a point that the overlay, too,
  // places in no area.
  ASSERT_FALSE(s.overlay.CodesAt({ne.lon - 10, sw.lat + 10}, &codes));
  EXPECT_EQ(SCH_GetAddressOfPoint(kFolder, ne.lon - 10, sw.lat + 10, pref, area), SCH_FAIL);
  EXPECT_EQ(U8(pref) + U8(area), "");
}

TEST_P(SearchSample, EveryFacilityFoundByAPieceOfItsReading) {
  ASSERT_GT(names_.size(), 150u);
  for (const sw::NameRef& n : names_) {
    std::u16string folded = sw::FoldedReading(n.reading);
    if (folded.size() < 2) continue;
    // Takes two characters from the middle: five characters start at 5 / 2 - 1 = 1, and two start
    // at 0, which is why shorter readings are skipped.
    std::u16string katakana = folded.substr(folded.size() / 2 - 1, 2), hiragana = katakana;
    // Hiragana lie 0x60 below katakana, so ア U+30A2 becomes あ U+3042; the long vowel mark U+30FC
    // is outside the range and stays.
    for (char16_t& c : hiragana)
      if (c >= 0x30A1 && c <= 0x30F6) c = static_cast<char16_t>(c - 0x60);
    for (const std::u16string& q : {katakana, hiragana}) {
      SCH_PoiList list;
      // The limit of 10000 is far above the number of facilities a short piece should match, so
      // the wanted one is not lost to paging.
      ASSERT_EQ(SCH_SearchPoiByName(kFolder, kFolder, q.c_str(), 13, 0, 10000, &list), SCH_OK) << U8(q.c_str());
      bool found = false;
      for (DWORD i = 0; i < list.GetCount(); ++i) found |= std::u16string(list.At(i)->GetReading()) == n.reading;
      EXPECT_TRUE(found) << U8(q.c_str()) << " " << U8(n.reading.c_str());
    }
  }
  // A page of 200 comes sorted by reading.
  SCH_PoiList page;
  SCH_SearchPoiByName(kFolder, kFolder, u"ン", 13, 0, 200, &page);
  ASSERT_GT(page.GetCount(), 10u);
  EXPECT_LE(page.GetCount(), 200u);
  for (DWORD i = 1; i < page.GetCount(); ++i) {
    // Equal neighbours are allowed, since several facilities can share a reading.
    EXPECT_LE(_wcsicmp(page.At(i - 1)->GetReading(), page.At(i)->GetReading()), 0);
  }
}

// Every postal code of the dictionary finds every address it lists, in the code page 932 listing of
// the converted addresses: a town area by its code and full name, a code for the rest of a
// municipality by the municipality (whose record holds no code). The dictionary is read here on its
// own, not through the converter; its U+2212 and U+301C come out as code page 932's forms.
TEST(SearchSampleAddresses, EveryPostalCodeFindsItsAddresses) {
  ASSERT_TRUE(TheSample().error.empty()) << TheSample().error;
  std::string listing, error;
  ASSERT_TRUE(sw::BuildAddressListing(TheSample().addresses, &listing, &error)) << error;
  // The whole listing decoded at once; each line "postal code,full name,full reading".
  std::u16string wide(listing.size() + 1, u'\0');
  // One byte of code page 932 gives at most one UTF-16 unit, so the buffer is large enough. An
  // invalid byte makes the call return 0 instead of being replaced.
  int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, listing.data(), static_cast<int>(listing.size()), wide.data(),
                              static_cast<int>(wide.size()));
  ASSERT_GT(n, 0);
  wide.resize(static_cast<size_t>(n));
  // Views into the decoded text, sorted: the test allocates little, which the sanitizer builds
  // pay for dearly.
  std::vector<std::u16string_view> listed;  // "postal code,full name"
  std::vector<std::u16string_view> names;
  const std::u16string_view all(wide);
  size_t lines = 0;
  for (size_t start = 0; start < all.size(); ++lines) {
    size_t end = all.find(u"\r\n", start);
    ASSERT_NE(end, std::u16string_view::npos);
    size_t comma = all.find(u',', start), second = all.find(u',', comma + 1);
    // Both commas must lie before the line's end; a missing one would be found in a later line or
    // as npos, and either is larger than end.
    ASSERT_LT(second, end);
    listed.push_back(all.substr(start, second - start));
    names.push_back(all.substr(comma + 1, second - comma - 1));
    start = end + 2;
  }
  // The binary searches below need sorted input. The views point into wide, which must not change
  // from here on.
  std::sort(listed.begin(), listed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(lines, TheSample().addresses.elements.size()) << "an element lost on its way to code page 932";

  const std::string bytes = sample_sources::ReadHostFile("/usr/share/skk/SKK-JISYO.zipcode");
  ASSERT_FALSE(bytes.empty());
  iconv_t cd = iconv_open("UTF-16LE", "EUC-JISX0213");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four output bytes for each input byte leave room for a two-byte character that becomes two
  // UTF-16 units, so a single iconv call can take the whole file.
  std::string utf16(bytes.size() * 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* o = utf16.data();
  size_t inLeft = bytes.size(), outLeft = utf16.size();
  ASSERT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  std::u16string text((utf16.size() - outLeft) / 2, u'\0');
  // Copies the little-endian units as they are, which gives the right characters on a
  // little-endian host.
  std::memcpy(text.data(), utf16.data(), text.size() * 2);
  size_t codes = 0, addresses = 0, missing = 0;
  std::u16string key;
  const std::u16string_view dictionary(text);
  for (size_t start = 0; start < dictionary.size();) {
    // The last line may lack a newline; find then gives npos, and min turns it into the end of the
    // text.
    size_t end = std::min(dictionary.find(u'\n', start), dictionary.size());
    const std::u16string_view line = dictionary.substr(start, end - start);
    start = end + 1;
    if (line.size() < 10 || line[0] == u';') continue;
    ++codes;
    const std::u16string_view postal = line.substr(0, 7);
    // A line is seven digits, two separating characters and then addresses divided by slashes, so
    // the first address starts at index 9.
    for (size_t a = 9; a < line.size();) {
      size_t slash = std::min(line.find(u'/', a), line.size());
      const std::u16string_view address = line.substr(a, slash - a);
      a = slash + 1;
      if (address.empty()) continue;
      ++addresses;
      key.assign(postal);
      key += u',';
      key += address;
      for (char16_t& c : key) c = c == 0x2212 ? 0xFF0D : c == 0x301C ? 0xFF5E : c;
      // Skips the seven digits and the comma. The view points into key, so it is taken after the
      // replacements and is valid until the next assign.
      const std::u16string_view name = std::u16string_view(key).substr(8);
      // The exact pair of code and name is tried first. A code ending in 00 may also match by name
      // alone, because the municipality's own line carries no code.
      const bool found = std::binary_search(listed.begin(), listed.end(), std::u16string_view(key)) ||
                         (postal.substr(5) == u"00" && std::binary_search(names.begin(), names.end(), name));
      // The count goes up for each address not found, but just the first ten are printed, to keep
      // a broad failure readable.
      if (!found && ++missing <= 10) ADD_FAILURE() << U8(key.c_str());
    }
  }
  // Lower bounds, so that a dictionary cut short or split wrongly cannot pass with nothing
  // missing.
  EXPECT_GT(codes, 120000u);
  EXPECT_GT(addresses, 126000u);
  EXPECT_EQ(missing, 0u);
}

// Runs each TEST_P above over the three file forms; the postal code test is a plain TEST and runs
// once, as it reads no search folder.
INSTANTIATE_TEST_SUITE_P(Forms, SearchSample,
                         ::testing::Values(FileForm::kPlain, FileForm::kStored, FileForm::kLearned),
                         FormName);

}  // namespace

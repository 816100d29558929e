/*
 * Builds small search files with the sw:: builders, puts them in the fixture's folder and checks
 * what the SCH_ queries return from them. Each parameterised suite writes its files in SetUp, and
 * its tests run once per file form with the same expected results. The telephone suite stands
 * alone. The genre suite extends the nearby suite, because its genre files refer to the facilities
 * placed in the grid files. The distance, filter and point list tests need no files.
 */
#include <gtest/gtest.h>

#include <string>

#include "search_fixture.h"
#include "searchdb/sch_records.h"
#include "searchdb/sch_search.h"

namespace {

// Keeps the list's order, so comparing the result checks the ranking as well as the content.
std::vector<std::string> Names(const SCH_PoiList& list) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < list.GetCount(); ++i) out.push_back(U8(list.At(i)->GetName()));
  return out;
}

// ---- Telephone ----

class SearchTelephone : public SearchTest {
 protected:
  // Records "A".."F" in "7.psc.mdf" and the index of their numbers.
  void SetUp() override {
    // The same 16 * i keys a record in the data file and is stored as the offset in its phone
    // entry, so a hit leads back to its name. "B" to "D" share one number at offsets 16, 32 and
    // 48.
    std::vector<std::pair<uint32_t, sw::Bytes>> records;
    std::vector<sw::PhoneRef> phones;
    const char* numbers[] = {"03-1234-5678", "045-111-2222", "045-111-2222", "045-111-2222", "0466-12", "099-9"};
    for (int i = 0; i < 6; ++i) {
      sw::TaggedRecord r;
      r.Text(33, std::u16string(1, static_cast<char16_t>(u'A' + i)));
      records.push_back({uint32_t(16 * i), r.Encode()});
      phones.push_back({numbers[i], 0x50000007u, uint32_t(16 * i)});
    }
    folder_.Put("7.psc.mdf", sw::BuildPscFile(records));
    folder_.Put("Telephone.pti.mdf", sw::BuildTelephoneIndex(phones));
  }
  LONG Search(const char16_t* number, SCH_PoiList* out) { return SCH_SearchTelephone(kFolder, kFolder, number, out); }
};

TEST_P(SearchTelephone, FindsRunsAndPrefixes) {
  struct Row {
    const char16_t* typed;
    LONG result;
    std::vector<std::string> names;
  } rows[] = {
      {u"0312345678", SCH_OK, {"A"}},
      {u"0451112222", SCH_OK, {"B", "C", "D"}},  // a run, in index order
      {u"04661299", SCH_OK, {"E"}},              // extra digits find the listed prefix
      {u"04511122229", SCH_OK, {"B", "C", "D"}}, // eleven characters are accepted
      {u"045111222299", SCH_FAIL, {"kept"}},     // twelve are refused, the list untouched
      {u"3123", SCH_FAIL, {"kept"}},             // no leading zero
      {u"0777", SCH_OK, {}},                     // no prefix listed
  };
  // Each search starts with a list that already holds "kept". A successful search replaces the
  // content, even when it finds nothing (0777), while a refused number must leave "kept" in place.
  for (const Row& r : rows) {
    SCH_PoiList list;
    SCH_PoiRecord* kept = SCH_PoiRecord::New();
    kept->SetName(u"kept");
    list.Add(kept);
    EXPECT_EQ(Search(r.typed, &list), r.result) << U8(r.typed);
    EXPECT_EQ(Names(list), r.names) << U8(r.typed);
  }
}

TEST_P(SearchTelephone, KeysOutsideTheIndexAreDecidedAtItsEnds) {
  SCH_PhoneIndex index;
  ASSERT_EQ(index.Open(u"\\SEARCH\\Telephone.pti.mdf"), SCH_OK);
  // Key 1 lies below each number in the index and the twelve nines above. The counters are reset
  // for each key, so the limit of two reads covers Find alone and not Open.
  for (uint64_t key : {uint64_t(1), uint64_t(999999999999ull)}) {
    SCH_ResetFileCounters();
    EXPECT_EQ(index.Find(key), SCH_FAIL);
    EXPECT_LE(SCH_GetFileCounters().reads, 2u);
  }
  // The key is the number without hyphens and leading zero: 045-111-2222 becomes 451112222. Its
  // three hits are the offsets of "B", "C" and "D".
  ASSERT_EQ(index.Find(451112222), SCH_OK);
  ASSERT_EQ(index.Hits().size(), 3u);
  EXPECT_EQ(index.Hits()[0].offset, 16u);
  EXPECT_EQ(index.Hits()[2].offset, 48u);
  index.Close();
}

TEST_P(SearchTelephone, DamagedCountsMakeTheIndexUnreadable) {
  sw::Bytes bad;
  sw::PutLe32(&bad, 1000);  // a thousand records in an empty file
  sw::PutLe32(&bad, 0);
  folder_.Put("Bad.pti.mdf", bad);
  SCH_PhoneIndex index;
  EXPECT_EQ(index.Open(u"\\SEARCH\\Bad.pti.mdf"), SCH_FAIL);
  sw::Bytes none(8, 0);  // N = 0 finds nothing without reading
  folder_.Put("None.pti.mdf", none);
  // The same object is opened again after the refused file, so a failed Open must leave it usable.
  ASSERT_EQ(index.Open(u"\\SEARCH\\None.pti.mdf"), SCH_OK);
  SCH_ResetFileCounters();
  EXPECT_EQ(index.Find(5), SCH_FAIL);
  EXPECT_EQ(SCH_GetFileCounters().reads, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchTelephone, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

// ---- Distance and filter ----

TEST(SearchNearby, DistanceOnTheBesselEllipsoid) {
  // One degree is 921,600 units on both axes. The rows go 0.01 degree east (9,216 units), one
  // minute north (15,360 units), and one degree east with 40 minutes north.
  struct Row {
    LONG lon1, lat1, lon2, lat2, metres;
  } rows[] = {
      // Computed offline from the formula's constants.
      {128736000, 32817600, 128745216, 32817600, 905},
      {128736000, 32817600, 128736000, 32832960, 1849},
      {128736000, 32817600, 129657600, 33432000, 116661},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(SCH_Distance(r.lon1, r.lat1, r.lon2, r.lat2), r.metres);
    // Swapping the ends must give the same whole metre.
    EXPECT_EQ(SCH_Distance(r.lon2, r.lat2, r.lon1, r.lat1), r.metres);
  }
  EXPECT_EQ(SCH_Distance(5, 6, 5, 6), 0);
}

// Codes are hexadecimal. After a comma, each further part is a low byte under the first part, so
// "60,10,20" gives 0x6010 and 0x6020, while "&cl=" starts a new code. A lone "60" stays 0x60 and
// stands for the whole major class.
TEST(SearchNearby, ClassFilterTexts) {
  struct Row {
    const char16_t* text;
    std::vector<DWORD> codes;
  } rows[] = {
      {u"60", {0x60}},
      {u"60FF", {0x60FF}},
      {u"60,10,20", {0x6010, 0x6020}},
      {u"60&cl=61", {0x60, 0x61}},
      {u"", {}},
  };
  for (const Row& r : rows) {
    DWORD codes[SCH_MAX_CLASS_FILTER];
    int n = SCH_ParseClassFilter(r.text, codes);
    EXPECT_EQ(std::vector<DWORD>(codes, codes + n), r.codes) << U8(r.text);
  }
  std::u16string many;
  // The text holds 500 codes, more than the array takes. The parser has to stop at
  // SCH_MAX_CLASS_FILTER, or it would write past the end of codes.
  for (int i = 0; i < 500; ++i) many += u"1&cl=";
  DWORD codes[SCH_MAX_CLASS_FILTER];
  EXPECT_EQ(SCH_ParseClassFilter(many.c_str(), codes), SCH_MAX_CLASS_FILTER);
}

TEST(SearchNearby, EqualDistancesFollowTheBisection) {
  // With room for four points, the first four offers end as 3, 1, 2, 4. The offer at distance 5
  // then goes to the front and pushes out tag 4, the last of the equal ones, which leaves tag 2 at
  // the back.
  SCH_NearPointList list(4);
  auto offer = [&](LONG d, DWORD tag) {
    SCH_NearPoint p;
    p.distance = d;
    p.recordOffset = tag;
    return list.Offer(p);
  };
  offer(10, 1);
  offer(20, 2);
  offer(10, 3);  // before the equal ones that begin the list
  offer(20, 4);  // behind the equal ones that end it
  std::vector<DWORD> order;
  for (const SCH_NearPoint& p : list.Points()) order.push_back(p.recordOffset);
  EXPECT_EQ(order, (std::vector<DWORD>{3, 1, 2, 4}));
  EXPECT_FALSE(offer(30, 5));  // full, and farther than the farthest
  EXPECT_TRUE(offer(5, 6));
  EXPECT_EQ(list.Points().back().recordOffset, 2u);
}

// ---- Nearby walk ----

// Positions around a centre near the west border of second-level square 533946: the first-level
// square to the west (5338) has no file.
constexpr LONG kCentreLon = (139 * 8 + 0) * 8 * 14400 + 300;
// The 4800 puts the centre half a cell of 9,600 units above the square's south edge.
constexpr LONG kCentreLat = (53 * 8 + 4) * 8 * 9600 + 4800;

class SearchAround : public SearchTest {
 protected:
  // Distances from the query point are roughly a 500 m, b 690 m, c 1,960 m, f 2,460 m, d 3,440 m
  // and e 4,910 m. As d is nearer than e, a result with e but without d shows that the class
  // excluded it, not the radius.
  void SetUp() override {
    // name, east offset in units (14,400 a cell of about 390 m), class
    struct F {
      const char16_t* name;
      LONG dx, dy;
      uint16_t cls;
    } fs[] = {
        {u"a", 100, 0, 0x6010}, {u"b", 2000, 0, 0x6020}, {u"c", 15000, 0, 0x6110}, {u"d", 30000, 0, 0x60FF},
        {u"e", 45000, 0, 0x6030}, {u"f", 0, 20000, 0x1000},
    };
    for (const F& f : fs) {
      sw::TaggedRecord r;
      r.Text(33, f.name);
      sw::GridFacility g{kCentreLon + f.dx, kCentreLat + f.dy, f.cls, r.Encode()};
      facilities_.push_back(g);
    }
    folder_.PutGrid(facilities_);
  }
  // The query point is 5,000 units west of the centre, which is itself 300 units east of the
  // border. The search therefore starts 4,700 units inside the square that has no file and has to
  // cross into the next one.
  std::vector<std::string> Around(LONG radius, LONG most, const char16_t* filter, LONG* result = nullptr) {
    SCH_PoiList list;
    LONG r = SCH_SearchPoiAround(kFolder, kFolder, kCentreLon - 5000, kCentreLat, radius, most, filter, &list);
    if (result) *result = r;
    return Names(list);
  }
  // Measures from the same point as Around, so a test can set a radius exactly at a facility. The
  // letter gives the index ('c' is 2), so the table in SetUp must stay in alphabetical order. An
  // unknown name gives -1.
  LONG Metres(const char16_t* name) {
    for (size_t i = 0; i < facilities_.size(); ++i)
      if (std::u16string(1, static_cast<char16_t>(u'a' + i)) == name)
        return SCH_Distance(kCentreLon - 5000, kCentreLat, facilities_[i].lon, facilities_[i].lat);
    return -1;
  }
  // Filled by SetUp and read again by Metres and by the genre suite.
  std::vector<sw::GridFacility> facilities_;
};

TEST_P(SearchAround, NearestFirstWithinTheRadius) {
  EXPECT_EQ(Around(10000, 3, u""), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Around(10000, 100, u""), (std::vector<std::string>{"a", "b", "c", "f", "e"}));  // never 0x60FF
  // A major code matches on the high byte: 60 takes 0x6010, 0x6020 and 0x6030.
  EXPECT_EQ(Around(10000, 100, u"60"), (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(Around(10000, 100, u"61&cl=10"), (std::vector<std::string>{"c", "f"}));
  // A facility exactly at the radius is not returned.
  EXPECT_EQ(Around(Metres(u"c"), 100, u""), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Around(Metres(u"c") + 1, 100, u""), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(Around(0, 100, u"").empty());
  LONG r = 1;
  EXPECT_TRUE(Around(10000, 0, u"", &r).empty());
  EXPECT_EQ(r, SCH_OK);
  SCH_PoiList list;
  ASSERT_EQ(SCH_SearchPoiAround(kFolder, kFolder, kCentreLon - 5000, kCentreLat, 10000, 1, u"", &list), SCH_OK);
  ASSERT_EQ(list.GetCount(), 1u);
  // The record was given only a name, so the class and the position must come from the grid entry.
  EXPECT_EQ(list.At(0)->GetClassCode(), 0x6010);
  EXPECT_EQ(list.At(0)->GetLongitude(), kCentreLon + 100);
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchAround, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

// ---- Genres ----

const char* kGenres =
    "major\t60\t買う\tカウ\n"
    "minor\t6010\t本屋\tホンヤ\tbooks\n"
    "minor\t6020\t花屋\tハナヤ\tflowers\n"
    "minor\t6030\t靴屋\tクツヤ\tshoes\n"
    "major\t61\t食べる\tタベル\n"
    "minor\t6110\t食堂\tショクドウ\tfood\n"
    "major\t10\t給油\tキュウユ\n"
    "minor\t1000\t給油所\tキュウユジョ\tfuel\n";

class SearchGenre : public SearchAround {
 protected:
  void SetUp() override {
    // Must come first, since it fills facilities_, from which the classes and placements below are
    // taken.
    SearchAround::SetUp();
    std::string error;
    ASSERT_TRUE(sw::ParseGenreTable(kGenres, &table_, &error)) << error;
    std::vector<sw::GridPlacement> placed;
    // Run only for the placements, which the genre files need to refer to the records. It must get
    // the same facilities, in the same order, as PutGrid did.
    sw::BuildGridFiles(facilities_, &placed);
    std::vector<uint16_t> classes;
    for (const sw::GridFacility& f : facilities_) classes.push_back(f.classCode);
    sw::GenreFiles files = sw::BuildGenreFiles(table_, classes, placed);
    folder_.Put("Genre.pli.mdf", files.pli);
    folder_.Put("Genre.psc.mdf", files.psc);
    folder_.Put("GenreCode.glc.mdf", files.glc);
  }
  // Writes each genre as name#index, so one comparison covers the order, the names and the stored
  // indexes.
  static std::vector<std::string> Genres(const SCH_GenreList& list) {
    std::vector<std::string> out;
    for (DWORD i = 0; i < list.GetCount(); ++i)
      out.push_back(U8(list.At(i)->GetName()) + "#" + std::to_string(list.At(i)->GetIndex()));
    return out;
  }
  sw::GenreTable table_;
};

TEST_P(SearchGenre, TheTreeDescendsToTheFacilities) {
  SCH_PoiList majors, minors, facilities;
  // A null parent lists the majors. A record that carries a genre node lists what lies below it,
  // either minors or facilities.
  ASSERT_EQ(SCH_ListGenrePois(kFolder, kFolder, nullptr, &majors), SCH_OK);
  EXPECT_EQ(Names(majors), (std::vector<std::string>{"買う", "食べる", "給油"}));
  for (DWORD i = 0; i < majors.GetCount(); ++i) {
    EXPECT_EQ(majors.At(i)->GetTag(), 0);
    EXPECT_NE(majors.At(i)->GetGenreNode(), -1);
  }
  ASSERT_EQ(SCH_ListGenrePois(kFolder, kFolder, majors.At(0), &minors), SCH_OK);
  EXPECT_EQ(Names(minors), (std::vector<std::string>{"本屋", "花屋", "靴屋"}));
  ASSERT_EQ(SCH_ListGenrePois(kFolder, kFolder, minors.At(1), &facilities), SCH_OK);
  EXPECT_EQ(Names(facilities), (std::vector<std::string>{"b"}));
  EXPECT_EQ(facilities.At(0)->GetGenreNode(), -1);
  EXPECT_EQ(facilities.At(0)->GetClassCode(), 0x6020);
  // A facility has node -1 and nothing below it, so the call fails.
  EXPECT_EQ(SCH_ListGenrePois(kFolder, kFolder, facilities.At(0), &facilities), SCH_FAIL);
}

TEST_P(SearchGenre, NamesAndTheGenresAround) {
  SCH_GenreList top, minors, around;
  ASSERT_EQ(SCH_ReadGenreCodes(kFolder, nullptr, &top), SCH_OK);
  EXPECT_EQ(Genres(top), (std::vector<std::string>{"買う#0", "食べる#1", "給油#2"}));
  ASSERT_EQ(SCH_ReadGenreCodes(kFolder, top.At(0), &minors), SCH_OK);
  EXPECT_EQ(Genres(minors), (std::vector<std::string>{"本屋#0", "花屋#1", "靴屋#2"}));
  EXPECT_EQ(minors.At(2)->GetCode(), 0x6030);
  // In the list's order, not in the order found.
  ASSERT_EQ(SCH_ListGenresAround(kFolder, kCentreLon - 5000, kCentreLat, 10000, nullptr, &around), SCH_OK);
  EXPECT_EQ(Genres(around), (std::vector<std::string>{"買う#0", "食べる#1", "給油#2"}));
  // The list is reused from call to call, so each call has to replace the earlier content.
  ASSERT_EQ(SCH_ListGenresAround(kFolder, kCentreLon - 5000, kCentreLat, 10000, top.At(0), &around), SCH_OK);
  EXPECT_EQ(Genres(around), (std::vector<std::string>{"本屋#0", "花屋#1", "靴屋#2"}));
  // The radius is exclusive and c lies exactly on it. Of the first major's facilities only a and b
  // are nearer, so the genre of e drops out.
  ASSERT_EQ(SCH_ListGenresAround(kFolder, kCentreLon - 5000, kCentreLat, Metres(u"c"), top.At(0), &around), SCH_OK);
  EXPECT_EQ(Genres(around), (std::vector<std::string>{"本屋#0", "花屋#1"}));
  // Nothing lies within one metre, which is a success with an empty list and not a failure.
  ASSERT_EQ(SCH_ListGenresAround(kFolder, kCentreLon - 5000, kCentreLat, 1, nullptr, &around), SCH_OK);
  EXPECT_TRUE(Genres(around).empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchGenre, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "search_fixture.h"
#include "searchdb/sch_name.h"
#include "searchdb/sch_records.h"

namespace {

std::vector<std::string> Names(const SCH_PoiList& list) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < list.GetCount(); ++i) out.push_back(U8(list.At(i)->GetName()));
  return out;
}

class SearchName : public SearchTest {
 protected:
  // Facilities "0".."n-1" of the readings in "7.psc.mdf", indexed as area 13.
  void Put(const std::vector<std::u16string>& readings, int number = 13) {
    std::vector<std::pair<uint32_t, sw::Bytes>> records;
    std::vector<sw::NameRef> refs;
    uint32_t at = 0;
    for (size_t i = 0; i < readings.size(); ++i) {
      sw::TaggedRecord r;
      r.Text(33, sw::Utf16(std::to_string(i)));
      r.Text(34, readings[i]);
      sw::Bytes b = r.Encode();
      records.push_back({at, b});
      refs.push_back({readings[i], 0x50000007u, at});
      at += static_cast<uint32_t>(b.size());
    }
    folder_.Put("7.psc.mdf", sw::BuildPscFile(records));
    char name[32];
    std::snprintf(name, sizeof name, "Genre%02d.psi.mdf", number);
    folder_.Put(name, sw::BuildNameIndex(refs));
  }
  LONG Find(const char16_t* query, SCH_PoiList* out, DWORD start = 0, DWORD count = 200) {
    return SCH_SearchPoiByName(kFolder, kFolder, query, 13, start, count, out);
  }
};

TEST_P(SearchName, FindsPiecesAnywhereSortedByReading) {
  Put({u"サクラ", u"アサクサ", u"サクサク", u"ハナ", u"オオサクラ", u"サクラ"});
  SCH_PoiList a, b;
  ASSERT_EQ(Find(u"さく", &a), SCH_OK);  // hiragana finds what katakana finds
  ASSERT_EQ(Find(u"サク", &b), SCH_OK);
  // Sorted by reading; two occurrences in "サクサク" give one result; equal readings keep their order.
  EXPECT_EQ(Names(a), (std::vector<std::string>{"1", "4", "2", "0", "5"}));
  EXPECT_EQ(Names(b), Names(a));
  SCH_PoiList mid;
  ASSERT_EQ(Find(u"クサ", &mid), SCH_OK);  // in the middle of a text
  EXPECT_EQ(Names(mid), (std::vector<std::string>{"1", "2"}));
  // A third character missing from the index: a failure with the page of the first two.
  SCH_PoiList partial;
  EXPECT_EQ(Find(u"サクン", &partial), SCH_FAIL);
  EXPECT_EQ(partial.GetCount(), 5u);
  SCH_PoiList none;
  EXPECT_EQ(Find(u"ハク", &none), SCH_FAIL);  // nothing survives
  EXPECT_EQ(none.GetCount(), 0u);
  // A start beyond the matches: an empty page with the characters' result.
  EXPECT_EQ(Find(u"サク", &none, 9, 200), SCH_OK);
  EXPECT_EQ(none.GetCount(), 0u);
  // Too long a query leaves the list untouched.
  std::u16string longQuery(2048, u'サ');
  EXPECT_EQ(Find(longQuery.c_str(), &a), SCH_FAIL);
  EXPECT_EQ(a.GetCount(), 5u);
}

TEST_P(SearchName, PagesOfTwoHundred) {
  std::vector<std::u16string> readings(250, u"マツ");
  Put(readings);
  SCH_PoiList first, second;
  ASSERT_EQ(Find(u"まつ", &first, 0, 200), SCH_OK);
  ASSERT_EQ(Find(u"まつ", &second, 200, 200), SCH_OK);
  EXPECT_EQ(first.GetCount(), 200u);
  EXPECT_EQ(second.GetCount(), 50u);
  EXPECT_EQ(U8(second.At(0)->GetName()), "200");
}

TEST_P(SearchName, EmptyAndDamagedIndexes) {
  // The index of an area without facilities: an empty result, also over a list that held records.
  folder_.Put("Genre13.psi.mdf", sw::BuildNameIndex({}));
  SCH_PoiList list;
  list.Add(SCH_PoiRecord::New());
  EXPECT_EQ(Find(u"サ", &list), SCH_OK);
  EXPECT_EQ(list.GetCount(), 0u);
  sw::Bytes bad = {1, 0, 0xB5, 0x30, 12, 0, 0, 0, 0xFF, 0xFF, 0, 0};  // a posting count beyond the file
  folder_.Put("Genre14.psi.mdf", bad);
  SCH_PoiRecord* kept = SCH_PoiRecord::New();
  list.Add(kept);
  EXPECT_EQ(SCH_SearchPoiByName(kFolder, kFolder, u"サ", 14, 0, 200, &list), SCH_FAIL);
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(SCH_SearchPoiByName(kFolder, kFolder, u"サ", 15, 0, 200, &list), SCH_FAIL);  // no file
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchName, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

TEST(SearchNameMerge, ConsecutivePositionsSurvive) {
  auto P = [](DWORD code, DWORD offset, WORD pos) { return SCH_Posting{code, offset, pos}; };
  std::vector<SCH_Posting> set;
  SCH_MergePostings({P(1, 0, 0), P(1, 0, 4), P(2, 0, 1)}, true, &set);
  SCH_MergePostings({P(1, 0, 1), P(1, 0, 3), P(1, 0, 0x8005), P(2, 0, 5), P(3, 0, 0)}, false, &set);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0].position, 1);
  EXPECT_EQ(set[1].position & 0x7FFF, 5);  // the flag bit is ignored
}

}  // namespace

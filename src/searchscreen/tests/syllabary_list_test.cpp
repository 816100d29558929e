// The kana table on a test screen derived from it: the split by reading, the marks, the column hit
// test and the strip's page layouts.
#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "searchscreen/syllabary_list.h"

using namespace scrtest;

namespace {

// Stands in for the kana table screen. Init sets the background flag, creates the controls and
// then shows the table in mode 18, the strip one row slot high.
class TestKana : public CSyllabaryList {
 public:
  // Destroys the window while the object is still a TestKana, before the base destructors run.
  ~TestKana() override { Destroy(); }
  void Init() {
    m_bLoadBackground = 1;
    // A failed assertion returns from Init only, so ShowTable is skipped but the calling test goes
    // on.
    ASSERT_EQ(CreateCtrl(), 0);
    ShowTable(18);
  }
};

SCH_PoiRecord* Poi(const char16_t* name, const char16_t* reading) {
  SCH_PoiRecord* r = SCH_PoiRecord::New();
  r->SetName(name);
  r->SetReading(reading);
  return r;
}

SCH_AddressRecord* Address(const char16_t* name, const char16_t* reading) {
  SCH_AddressRecord* r = SCH_AddressRecord::New();
  r->SetName(name);
  r->SetReading(reading);
  return r;
}

class SyllabaryTest : public ScreenTest {
 protected:
  void SetUp() override {
    // The base set-up must come first: it writes the layouts and images, creates the map window
    // and sets the context that Open hands to the manager.
    ScreenTest::SetUp();
    // The base TearDown already destroys id 24, so this fixture needs no TearDown of its own.
    manager_.RegisterScreen(24, APP_ScreenClass{[](CAppContext* c) -> CWnd* {
                                                  auto* s = new TestKana;
                                                  s->SetAppContext(c);
                                                  return s;
                                                },
                                                [](CWnd* s, CAppContext*, int) { static_cast<TestKana*>(s)->Init(); }});
    Open(24);
    kana_ = static_cast<TestKana*>(manager_.GetScreen(24));
    ASSERT_NE(kana_, nullptr);
  }
  // Sizes are in column order, so a whole split can be compared with one ten-entry vector.
  std::vector<int> Sizes() {
    std::vector<int> sizes;
    for (int r = 0; r < SCR_KANA_ROWS; ++r) sizes.push_back(kana_->GetKanaRow(r).GetSize());
    return sizes;
  }
  TestKana* kana_ = nullptr;
};

TEST_F(SyllabaryTest, RecordsSplitByTheFirstKanaOfTheirReading) {
  SCH_PoiList pois;
  pois.Add(Poi(u"香川", u"カガワ"));
  pois.Add(Poi(u"岐阜", u"ギフ"));
  pois.Add(Poi(u"秋田", u"アキタ"));
  pois.Add(Poi(u"１番館", u"１バンカン"));  // a facility with a digit is not shown
  pois.Add(Poi(u"全国全て", u"ゼンコク"));
  pois.Add(Poi(u"関東全て", u"カントウ"));  // the second whole-area entry goes by its reading
  pois.Add(Poi(u"無名", nullptr));
  // The result counts all the records handed in, not those placed: 7 here, though the rows hold 2
  // + 3 = 5, as the digit reading and the null reading go to no row.
  EXPECT_EQ(kana_->SplitPois(pois), 7);
  EXPECT_EQ(Sizes(), (std::vector<int>{2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The first whole-area entry leads row 0, ahead of 秋田, although its reading starts with ゼ.
  EXPECT_EQ(kana_->GetKanaRow(0).GetAt(0), pois.At(4));
  EXPECT_EQ(kana_->GetKanaRow(1).GetAt(2), pois.At(5));
  kana_->MarkEmptyColumns();
  for (int r = 0; r < SCR_KANA_ROWS; ++r) EXPECT_EQ(Visible(kana_->GetEmptyMark(r)), r >= 2) << r;

  SCH_AddressList addresses;
  addresses.Add(Address(u"１丁目", u"１チョウメ"));
  addresses.Add(Address(u"ヴィラ", u"ヴィラ"));  // ヴ belongs to no row
  addresses.Add(Address(u"和田", u"ワダ"));
  EXPECT_EQ(kana_->SplitAddresses(addresses), 3);
  EXPECT_EQ(kana_->GetListKind(), CResultList::kAddressList);
  // The second split replaces the first, so rows 0 and 1 drop back to 0. The address read from a
  // digit joins 和田 in the last row, which makes 2, unlike the facility with a digit above.
  EXPECT_EQ(Sizes(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
  kana_->MarkEmptyColumns();
  EXPECT_FALSE(Visible(kana_->GetEmptyMark(9)));
}

TEST_F(SyllabaryTest, AColumnShowsItsRowAndAnEmptyColumnChangesNothing) {
  SCH_PoiList pois;
  pois.Add(Poi(u"香川", u"カガワ"));
  pois.Add(Poi(u"秋田", u"アキタ"));
  pois.Add(Poi(u"岐阜", u"ギフ"));
  kana_->SplitPois(pois);
  kana_->MarkEmptyColumns();
  EXPECT_EQ(kana_->SelectColumn(1), 1);
  kana_->ScrollRows(0);
  EXPECT_EQ(kana_->GetKanaRowIndex(), 1);
  EXPECT_TRUE(Visible(kana_->GetSelMark(1)));
  EXPECT_EQ(kana_->GetListCount(), 2);
  EXPECT_EQ(TextOf(*kana_->GetRowButton(0)), "  香川");
  EXPECT_EQ(TextOf(*kana_->GetRowButton(1)), "  岐阜");

  // The point is relative to the strip, not the screen: 95 / 30 gives column 3. An empty column
  // returns -1 and leaves selection and list alone.
  EXPECT_EQ(kana_->HitColumn(POINT{3 * 30 + 5, 10}), -1) << "column 3 is empty";
  EXPECT_TRUE(Visible(kana_->GetSelMark(1))) << "the selected mark stayed";
  EXPECT_EQ(kana_->GetListCount(), 2);
  EXPECT_EQ(kana_->HitColumn(POINT{5, 10}), 0);
  EXPECT_FALSE(Visible(kana_->GetSelMark(1)));
  EXPECT_TRUE(Visible(kana_->GetSelMark(0)));
  kana_->Redraw();
  wintest::Pump();
  // In screen pixels the strip starts at x 10, so x 20 lies in column 0 (10-39), now selected, and
  // x 110 in column 3 (100-129), empty.
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(20, 50), Colour(kSelMark)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(110, 50), Colour(kEmptyMark)));
  Artefact("searchscreen_kana_table");
}

TEST_F(SyllabaryTest, TheStripTakesOneOrTwoRowSlots) {
  struct Case {
    int mode;
    bool strip;
    int stripHeight, rows, firstRowTop;
  } cases[] = {{18, true, 36, 4, 76}, {20, true, 72, 3, 113}, {1, false, 0, 5, 40}, {0x100 | 20, true, 72, 3, 113}};
  // One window goes through all the modes in turn, so each case also proves that the previous
  // layout was undone, as when mode 1 hides the strip and the next mode brings it back.
  for (const Case& c : cases) {
    kana_->ShowTable(c.mode);
    EXPECT_EQ(Visible(kana_->GetTableKey()), c.strip) << c.mode;
    EXPECT_EQ(kana_->GetRows(), c.rows) << c.mode;
    RECT r{};
    if (c.strip) {
      GetWindowRect(kana_->GetTableKey().GetSafeHwnd(), &r);
      EXPECT_EQ(r.bottom - r.top, c.stripHeight) << c.mode;
    }
    GetWindowRect(kana_->GetRowButton(0)->GetSafeHwnd(), &r);
    EXPECT_EQ(r.top, c.firstRowTop) << c.mode;
    for (int m = 0; m < SCR_KANA_ROWS; ++m) EXPECT_FALSE(Visible(kana_->GetSelMark(m))) << c.mode;
  }
  RECT mark{};
  // This relies on the last case having left the strip two slots high, 2 x 36 = 72.
  GetWindowRect(kana_->GetEmptyMark(2).GetSafeHwnd(), &mark);
  EXPECT_EQ(mark.bottom - mark.top, 72) << "the marks moved with the strip";
}

}  // namespace

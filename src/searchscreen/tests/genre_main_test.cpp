// The genre search over a genre tree of the test's own, deeper than the sample's: a table level of
// genres, one of them a "…全て" genre, and the column shown when the user comes back from each.
#include <gtest/gtest.h>

#include <string>

#include "screen_fixture.h"
#include "searchscreen/genre_main.h"

using namespace scrtest;

namespace {

SCH_PoiRecord* Entry(const char16_t* name, const char16_t* reading, LONG node) {
  SCH_PoiRecord* r = SCH_PoiRecord::New();
  r->SetName(name);
  r->SetReading(reading);
  r->SetGenreNode(node);
  return r;
}

// Levels 0 and 1 one genre each; level 2 four genres: "アジア料理", "カレー", "麺類全て" (which the
// table lists first in column 0 although it reads in the マ row) and "ミートソース" (マ); level 3 one
// facility (node -1) under each.
LONG Tree(const WCHAR*, const WCHAR*, const SCH_PoiRecord* parent, SCH_PoiList* out) {
  const std::u16string name = parent && parent->GetName() ? parent->GetName() : u"";
  if (name.empty()) {
    out->Add(Entry(u"食べる", u"タベル", 1));
  } else if (name == u"食べる") {
    out->Add(Entry(u"外食", u"ガイショク", 2));
  } else if (name == u"外食") {
    out->Add(Entry(u"アジア料理", u"アジアリョウリ", 3));
    out->Add(Entry(u"カレー", u"カレー", 4));
    out->Add(Entry(u"麺類全て", u"メンルイスベテ", 5));
    out->Add(Entry(u"ミートソース", u"ミートソース", 6));
  } else {
    out->Add(Entry((name + u"の店").c_str(), u"ミセ", -1));
  }
  return 0;
}

class GenreMainTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    CGenreMain::SetQueryForTest(&Tree);
  }
  void TearDown() override {
    ScreenTest::TearDown();
    CGenreMain::SetQueryForTest(nullptr);
  }
  CGenreMain* Genre() const { return static_cast<CGenreMain*>(manager_.GetScreen(24)); }
  bool Loaded() const {
    CGenreMain* g = Genre();
    return PumpUntil([g] { return !g->SearchRunning() && IsWindowEnabled(g->GetSafeHwnd()); });
  }
  std::string FirstRow() const { return TextOf(*Genre()->GetRowButton(0)); }
};

TEST_F(GenreMainTest, BackFromAGenreShowsItsColumnAndColumn0ForAnAllGenre) {
  const struct {
    int column;         // the column the genre is tapped in
    int row;            // and its row there
    const char* genre;  // its row text
    int columnAfter;    // the column shown on coming back
  } cases[] = {{1, 0, "  カレー", 1}, {6, 0, "  ミートソース", 6}, {0, 0, "  麺類全て", 0}, {0, 1, "  アジア料理", 0}};
  for (const auto& c : cases) {
    Open(24);
    ASSERT_TRUE(Loaded());
    TapId(Genre()->GetSafeHwnd(), SCR_FIRST_ROW_ID);  // 食べる
    ASSERT_TRUE(Loaded());
    TapId(Genre()->GetSafeHwnd(), SCR_FIRST_ROW_ID);  // 外食
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(Genre()->GetLevel(), 2);
    EXPECT_EQ(Genre()->GetKanaRowIndex(), 0) << "the first column with records";
    // A tap on the strip's column (it sends its release point; columns 30 wide).
    SendMessageW(Genre()->GetSafeHwnd(), WM_COMMAND, 1500, MAKELPARAM(30 * c.column + 15, 18));
    wintest::Pump();
    ASSERT_EQ(Genre()->GetKanaRowIndex(), c.column);
    ASSERT_EQ(TextOf(*Genre()->GetRowButton(c.row)), c.genre);
    TapId(Genre()->GetSafeHwnd(), SCR_FIRST_ROW_ID + c.row);
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(Genre()->GetLevel(), 3);
    EXPECT_EQ(context_.m_PoiList.GetCount(), 3u);
    TapId(Genre()->GetSafeHwnd(), 2121);  // back
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Genre()->GetLevel(), 2) << c.genre;
    EXPECT_EQ(Genre()->GetKanaRowIndex(), c.columnAfter) << c.genre;
    EXPECT_EQ(U8(Genre()->GetLabel()), "外食");
    EXPECT_EQ(context_.m_PoiList.GetCount(), 2u) << "the genre left and the reload's copy go";
    TapId(Genre()->GetSafeHwnd(), 2120);  // the map key clears the search
    EXPECT_EQ(context_.m_PoiList.GetCount(), 0u);
  }
}

TEST_F(GenreMainTest, AFailedLoadDoesNotGrowThePath) {
  CGenreMain::SetQueryForTest([](const WCHAR*, const WCHAR*, const SCH_PoiRecord* parent, SCH_PoiList* out) -> LONG {
    if (parent) return static_cast<LONG>(0x80004005L);
    out->Add(Entry(u"食べる", u"タベル", 1));
    return 0;
  });
  Open(24);
  ASSERT_TRUE(Loaded());
  TapId(Genre()->GetSafeHwnd(), SCR_FIRST_ROW_ID);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(Genre()->GetLevel(), 1);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 0u);
  EXPECT_EQ(FirstRow(), "  該当するデータがありませんでした。");
  TapId(Genre()->GetSafeHwnd(), 2121);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(Genre()->GetLevel(), 0);
  EXPECT_EQ(FirstRow(), "  食べる");
}

}  // namespace

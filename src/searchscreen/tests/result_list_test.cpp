// The list window on a test screen derived from it, made by the screen manager with the layout and
// images of the fixture: ring paging, the short and empty lists, the whole-area entry, the page
// layouts, the scroll thumb and the hand-offs.
#include <gtest/gtest.h>

#include "screen_fixture.h"

using namespace scrtest;

namespace {

// A search screen with nothing of its own: it shows the facility list it is given.
class TestList : public CResultList {
 public:
  // Destroys the window while the object is still a whole TestList, before the base destructors
  // run.
  ~TestList() override { Destroy(); }
  // The controls must exist before ArrangeRows can place them, and the background flag is set
  // ahead of CreateCtrl. Mode 1 gives the plain page of five rows. The ASSERT needs a function
  // that returns void.
  void Init() {
    m_bLoadBackground = 1;
    ASSERT_EQ(CreateCtrl(), 0);
    ArrangeRows(1);
  }
  int Mode() const { return m_nShowCmd; }
  using CResultList::m_pScroll;
};

// The record comes from New, and each test hands it to an SCH_PoiList instead of deleting it. The
// name may be null, and the default position serves tests that don't look at it.
SCH_PoiRecord* Poi(const char16_t* name, LONG lon = 500000, LONG lat = 300000) {
  SCH_PoiRecord* r = SCH_PoiRecord::New();
  r->SetName(name);
  r->SetLongitude(lon);
  r->SetLatitude(lat);
  return r;
}

// Registers TestList as screen 21, so the real manager creates, opens and closes it like any other
// search screen. A test fills pois_, gives it to the list with SetPoiRows and calls ScrollRows,
// which moves the top record and writes the row texts; the results are then read back from the
// buttons, the window rectangles or the screen's pixels. Hand-offs need a Pump before their effect
// on the manager and the context can be checked.
class ResultListTest : public ScreenTest {
 protected:
  // The base SetUp has to run first, and the screen must be registered before Open(21). The first
  // lambda makes the object and gives it its context, the second builds its controls.
  void SetUp() override {
    ScreenTest::SetUp();
    manager_.RegisterScreen(21, APP_ScreenClass{[](CAppContext* c) -> CWnd* {
                                                  auto* s = new TestList;
                                                  s->SetAppContext(c);
                                                  return s;
                                                },
                                                [](CWnd* s, CAppContext*, int) { static_cast<TestList*>(s)->Init(); }});
    Open(21);
    list_ = static_cast<TestList*>(manager_.GetScreen(21));
    ASSERT_NE(list_, nullptr);
  }
  // Takes 0 to 9, the number of names in the array; a larger n would read past its end.
  // ScrollRows(0) moves nothing but brings the row texts and keys up to date with the new records.
  void Fill(int n) {
    const char16_t* names[] = {u"R0", u"R1", u"R2", u"R3", u"R4", u"R5", u"R6", u"R7", u"R8"};
    pois_.Clear();
    for (int i = 0; i < n; ++i) pois_.Add(Poi(names[i]));
    list_->SetPoiRows(pois_);
    list_->ScrollRows(0);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < list_->GetRows(); ++r) rows.push_back(TextOf(*list_->GetRowButton(r)));
    return rows;
  }
  bool Enabled(int r) const { return list_->GetRowButton(r)->GetState() != CBmpBtn::kDisabled; }

  // Points at the manager's screen, so it is stale once that screen closes; a test that reopens 21
  // must fetch it again.
  TestList* list_ = nullptr;
  SCH_PoiList pois_;
};

// A step past either end is folded back by the count. From 4, five on is 9, and 9 - 7 gives 2;
// from 1, five back is -4, and 7 - 4 gives 3.
TEST_F(ResultListTest, SevenRecordsOnFiveRowsPageAsARing) {
  Fill(7);
  struct Step {
    int top, step, expected;
    const char* what;
  } steps[] = {
      {4, 1, 5, "row on"},
      {4, 5, 2, "page on wraps to |9 - 7|"},
      {0, -1, 6, "row back wraps to |1 - 7|"},
      {1, -5, 3, "page back of five from 1 wraps to count - 4"},
      {5, -5, 0, "page back inside the list"},
  };
  for (const Step& s : steps) {
    list_->SetTop(s.top);
    list_->ScrollRows(s.step);
    EXPECT_EQ(list_->GetTop(), s.expected) << s.what;
  }
  list_->SetTop(4);
  list_->ScrollRows(0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  R4", "  R5", "  R6", "  R0", "  R1"}));
  // Row 4 under top 4 is position 8, which is record 1 of 7. The pointer itself is compared, so
  // the row must give the very record in the list.
  EXPECT_EQ(static_cast<SCH_PoiRecord*>(list_->RowAt(4)), pois_.At(1)) << "the ring continues from the start";
  for (int k = 0; k < 4; ++k) EXPECT_NE(list_->GetPageKey(k).GetState(), CBmpBtn::kDisabled);
  Artefact("searchscreen_list_ring");
}

// A long list walked with the paging keys to its end and back: page on shows every record once,
// in list order, until the page that holds the last one (whose remaining rows go on round the ring
// from the first record); page back returns through the same pages in reverse; row on, one record at
// a time, brings each record to the first row with the thumb going down the track, at its bottom on
// the last record, and then comes round to the first.
TEST_F(ResultListTest, ALongListWalkedToItsEndAndBack) {
  // Not a multiple of the five rows, so the last page starts at 20 and shows records 20, 21, 22, 0
  // and 1.
  constexpr int kCount = 23;
  std::vector<std::u16string> names;
  pois_.Clear();
  for (int i = 0; i < kCount; ++i) {
    names.push_back(u"R");
    for (char digit : std::to_string(i)) names.back().push_back(static_cast<char16_t>(digit));
    pois_.Add(Poi(names.back().c_str()));
  }
  list_->SetPoiRows(pois_);
  list_->ScrollRows(0);
  const int rows = list_->GetRows();
  ASSERT_EQ(rows, 5);
  // PageStep takes a control id, not an index. Key 0 pages back, 2 goes one row on and 3 pages on.
  auto key = [&](int k) { return GetDlgCtrlID(list_->GetPageKey(k).GetSafeHwnd()); };
  auto expected = [&](int top) {
    std::vector<std::string> page;
    for (int r = 0; r < rows; ++r) page.push_back("  " + U8(names[(top + r) % kCount].c_str()));
    return page;
  };
  std::vector<int> tops;
  std::vector<std::string> seen;
  for (;;) {
    tops.push_back(list_->GetTop());
    ASSERT_EQ(Rows(), expected(list_->GetTop())) << "top " << list_->GetTop();
    // Five pages of five rows give 25 texts; stopping at 23 leaves out the two that the last page
    // repeats from the start.
    for (const std::string& row : Rows())
      if (seen.size() < static_cast<size_t>(kCount)) seen.push_back(row);
    if (list_->GetTop() + rows >= kCount) break;  // the page that holds the last record
    ASSERT_TRUE(list_->PageStep(key(3)));
    // Ends the walk if the top never reaches the last page.
    ASSERT_LE(tops.size(), 10u);
  }
  EXPECT_EQ(tops, (std::vector<int>{0, 5, 10, 15, 20}));
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen[i], "  " + U8(names[i].c_str()));
  // The decrement sits in the condition so that the unsigned index can reach 0 without wrapping:
  // with five tops the body runs for 3, 2, 1 and 0.
  for (size_t back = tops.size() - 1; back-- > 0;) {
    ASSERT_TRUE(list_->PageStep(key(0)));
    EXPECT_EQ(list_->GetTop(), tops[back]);
    EXPECT_EQ(Rows(), expected(tops[back]));
  }
  list_->Redraw();
  wintest::Pump();
  Artefact("searchscreen_list_walked_back");

  RECT track{}, thumb{};
  GetWindowRect(list_->m_pScroll[0].GetSafeHwnd(), &track);
  int lastThumb = -1;
  // Runs one step beyond the last record, so that i = 23 gives top 0 and tests the wrap.
  for (int i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(list_->PageStep(key(2)));
    const int top = i % kCount;
    EXPECT_EQ(list_->GetTop(), top);
    EXPECT_EQ(Rows()[0], "  " + U8(names[top].c_str()));
    GetWindowRect(list_->m_pScroll[1].GetSafeHwnd(), &thumb);
    // The wrap to record 0 sends the thumb back up, so the comparison leaves that step out.
    if (top > 0) {
      EXPECT_GE(thumb.top, lastThumb) << "top " << top;
    }
    if (top == kCount - 1) {
      EXPECT_EQ(thumb.bottom, track.bottom) << "the last record puts the thumb at the bottom";
      list_->Redraw();
      wintest::Pump();
      Artefact("searchscreen_list_walked_to_the_end");
    }
    lastThumb = thumb.top;
  }
  EXPECT_EQ(thumb.top, track.top) << "round to the first record, the thumb at the top";
}

// Three records fit on five rows, so there is nothing to page: the keys are disabled and the
// scroll pair is hidden. With no records the first row carries the notice but stays disabled, and
// RowAt gives null, so the notice can't be chosen as a facility.
TEST_F(ResultListTest, ShortAndEmptyListsDisableWhatTheyDoNotFill) {
  Fill(3);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  R0", "  R1", "  R2", "", ""}));
  EXPECT_TRUE(Enabled(2));
  EXPECT_FALSE(Enabled(3));
  EXPECT_FALSE(Enabled(4));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(list_->GetPageKey(k).GetState(), CBmpBtn::kDisabled);
  EXPECT_FALSE(Visible(list_->m_pScroll[0]));
  EXPECT_FALSE(Visible(list_->m_pScroll[1]));

  Fill(0);
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
  for (int r = 0; r < 5; ++r) EXPECT_FALSE(Enabled(r)) << r;
  EXPECT_EQ(list_->RowAt(0), nullptr);
  list_->Redraw();
  wintest::Pump();
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(305, 45), Colour(kRowDisabled)));
  Artefact("searchscreen_list_empty");
}

// An entry counts as a whole area when its name ends in 全て. Moving 東京都全て to the front keeps the
// others in their order, and 港区全て stays where it was. The null name shows as the bare two-space
// indent.
TEST_F(ResultListTest, OnlyTheFirstWholeAreaEntryMovesToTheFront) {
  pois_.Add(Poi(u"A"));
  pois_.Add(Poi(u"B"));
  pois_.Add(Poi(u"東京都全て"));
  pois_.Add(Poi(nullptr));  // a facility without a name
  pois_.Add(Poi(u"港区全て"));
  pois_.Add(Poi(u"て"));    // shorter than the suffix
  list_->SetPoiRows(pois_);
  list_->ScrollRows(0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  東京都全て", "  A", "  B", "  ", "  港区全て"}));
  // Five on from 0 is the sixth record, the one-character name, which must be neither matched nor
  // lost.
  list_->ScrollRows(5);
  EXPECT_EQ(Rows()[0], "  て");
}

// The indent counts towards the limit: two spaces and 18 characters of the name make 20. The label
// has a longer limit, and 40 of its 43 characters stay.
TEST_F(ResultListTest, RowTextsAreBoundedByLabelMaxWord) {
  pois_.Add(Poi(u"0123456789abcdefghijKLMNOP"));
  list_->SetPoiRows(pois_);
  list_->ScrollRows(0);
  EXPECT_EQ(Rows()[0], "  0123456789abcdefgh") << "LabelMaxWord 20 characters";
  list_->SetLabel(u"0123456789012345678901234567890123456789ABC");
  EXPECT_EQ(U8(list_->GetLabel()), "0123456789012345678901234567890123456789");
}

// Modes 1, 2 and 4 show five, four and three rows at a pitch of 36, so mode 2 has its last row at
// 76 + 108 = 184. Mode 0 hides the rows and paging keys but keeps the map and back keys. The flag
// 0x100 keeps the rows of the mode it is added to and moves the keys and the scroll pair to their
// other places.
TEST_F(ResultListTest, PageLayoutsPlaceRowsKeysAndTheScrollPair) {
  struct Case {
    int mode, rows, firstTop, lastRowTop;
    bool keysShown, altPair;
    int keyX;
  } cases[] = {
      {1, 5, 40, 40 + 4 * 36, true, false, 320},
      {2, 4, 76, 76 + 3 * 36, true, false, 320},
      {4, 3, 113, 113 + 2 * 36, true, false, 320},
      {0, 0, 0, 0, false, false, 0},
      {0x100 | 1, 5, 40, 40 + 4 * 36, true, true, 20},
  };
  for (const Case& c : cases) {
    list_->ArrangeRows(c.mode);
    EXPECT_EQ(list_->GetRows(), c.rows) << c.mode;
    // Arranging a page also returns the list to its first record.
    EXPECT_EQ(list_->GetTop(), 0);
    RECT r{};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Visible(*list_->GetRowButton(i)), i < c.rows) << c.mode << " row " << i;
    // Without rows the last index would be -1, so no rectangle is asked for.
    if (c.rows > 0) {
      GetWindowRect(list_->GetRowButton(0)->GetSafeHwnd(), &r);
      EXPECT_EQ(r.top, c.firstTop) << c.mode;
      GetWindowRect(list_->GetRowButton(c.rows - 1)->GetSafeHwnd(), &r);
      EXPECT_EQ(r.top, c.lastRowTop) << c.mode;
    }
    EXPECT_EQ(Visible(list_->GetPageKey(0)), c.keysShown) << c.mode;
    if (c.keysShown) {
      GetWindowRect(list_->GetPageKey(0).GetSafeHwnd(), &r);
      EXPECT_EQ(r.left, c.keyX) << c.mode;
      GetWindowRect(list_->m_pScroll[0].GetSafeHwnd(), &r);
      EXPECT_EQ(r.left, c.altPair ? 440 : 400) << c.mode;
    }
    EXPECT_TRUE(Visible(list_->GetMapKey()));
    EXPECT_TRUE(Visible(list_->GetBackKey()));
  }
}

// The track is 180 high and the thumb travels 150 of it, which leaves a thumb of 30. With nine
// records the top runs from 0 to 8: top 4 puts the thumb at 115 to 145, and top 8 at 190 to 220.
TEST_F(ResultListTest, TheThumbRunsFromTheTopOfTheTrackToItsBottom) {
  Fill(9);
  RECT thumb{};
  list_->SetTop(0);
  list_->ScrollRows(0);
  GetWindowRect(list_->m_pScroll[1].GetSafeHwnd(), &thumb);
  EXPECT_EQ(thumb.top, 40);
  list_->SetTop(8);
  list_->ScrollRows(0);
  GetWindowRect(list_->m_pScroll[1].GetSafeHwnd(), &thumb);
  EXPECT_EQ(thumb.bottom, 220) << "the track ends at 40 + 180";
  list_->SetTop(4);
  list_->ScrollRows(0);
  GetWindowRect(list_->m_pScroll[1].GetSafeHwnd(), &thumb);
  EXPECT_EQ(thumb.top, 40 + 75) << "floor(4 / 8 x 150)";
  list_->Redraw();
  wintest::Pump();
  // With the thumb at 115, y 120 falls on it and y 50 on the bare track above.
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(410, 120), Colour(kThumb)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(410, 50), Colour(kTrack)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(305, 45), Colour(kRow)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(5, 260), Colour(kListBack)));
  Artefact("searchscreen_list_thumb");
}

// Each hand-off but the last closes the list, so every part opens screen 21 again and fetches a
// new pointer before it goes on.
TEST_F(ResultListTest, HandOffsSetTheContextAndAskForTheirScreens) {
  // A facility without points gets one at its own position.
  SCH_PoiRecord* poi = Poi(u"駅", 510000, 310000);
  pois_.Add(poi);
  list_->ChoosePoint(poi, 21);
  wintest::Pump();
  EXPECT_EQ(HandedTo()[6].created, 1);
  EXPECT_EQ(HandedTo()[6].name, "駅");
  EXPECT_EQ(HandedTo()[6].points, 1);
  EXPECT_EQ(HandedTo()[6].returnId, 21);
  EXPECT_EQ(manager_.GetScreen(21), nullptr) << "the list was closed";

  Open(21);
  list_ = static_cast<TestList*>(manager_.GetScreen(21));
  SCH_AddressRecord* address = SCH_AddressRecord::New();
  address->SetName(u"目黒");
  address->SetFullName(u"東京都目黒区");
  address->SetLongitude(520000);
  address->SetLatitude(320000);
  // Planted before the choice so that the empty note below proves the chosen point was reset.
  context_.m_ChosenPoint.SetNote(u"old note");
  list_->ChooseAddress(address, 21);
  wintest::Pump();
  EXPECT_EQ(HandedTo()[6].name, "目黒");
  EXPECT_EQ(HandedTo()[6].address, "東京都目黒区");
  EXPECT_EQ(HandedTo()[6].note, "") << "nothing of an earlier choice stays";
  EXPECT_EQ(HandedTo()[6].longitude, 520000);
  EXPECT_EQ(HandedTo()[6].points, 1);
  // The address stays the test's own after ChooseAddress, so it is freed here, once the
  // confirmation has been checked.
  SCH_AddressRecord::Delete(address);

  // Leaving clears the search state; jumping to the map centres it first.
  Open(21);
  list_ = static_cast<TestList*>(manager_.GetScreen(21));
  // Fills three kinds of search state, the text, a list position and the facility list, to show
  // that LeaveTo resets them all.
  context_.m_pszSearchText = SCH_DupText(u"x");
  context_.m_anListPosition[3] = 4;
  context_.m_PoiList.Add(Poi(u"kept"));
  list_->LeaveTo(21, 5);
  wintest::Pump();
  EXPECT_EQ(HandedTo()[5].created, 1);
  EXPECT_EQ(context_.m_pszSearchText, nullptr);
  EXPECT_EQ(context_.m_anListPosition[3], 0);
  EXPECT_EQ(context_.m_PoiList.GetCount(), 0u);

  Open(21);
  list_ = static_cast<TestList*>(manager_.GetScreen(21));
  context_.m_MapEngine.SetLongitude(128000000);
  context_.m_MapEngine.SetLatitude(33000000);
  // Latitude comes first and longitude second. The map was set elsewhere just before, so the
  // values read afterwards can only come from this call.
  list_->JumpToMap(34000000, 129000000, 21);
  wintest::Pump();
  EXPECT_EQ(context_.m_nCurrentScreenId, 2);
  EXPECT_EQ(context_.m_MapEngine.GetLatitude(), 34000000);
  EXPECT_EQ(context_.m_MapEngine.GetLongitude(), 129000000);

  // A message opens over the list, which stays alive and disabled beneath it.
  Open(21);
  list_ = static_cast<TestList*>(manager_.GetScreen(21));
  list_->OpenMessageBox(21, 44);
  wintest::Pump();
  EXPECT_EQ(context_.m_nCurrentScreenId, 44);
  EXPECT_EQ(context_.m_hUnderWnd, list_->GetSafeHwnd());
  EXPECT_NE(list_->GetSafeHwnd(), nullptr);
  EXPECT_FALSE(IsWindowEnabled(list_->GetSafeHwnd()));
  EXPECT_NE(manager_.GetScreen(44), nullptr);
}

// The index is the first record to go, so it is also the number kept: from 1 leaves one. An index
// at the count, 3, or past it, 5, removes nothing.
TEST(ResultListTrim, RemovesFromTheIndexToTheEnd) {
  struct Case {
    int from;
    DWORD left;
  } cases[] = {{1, 1}, {0, 0}, {3, 3}, {5, 3}};
  for (const Case& c : cases) {
    SCH_PoiList list;
    for (int i = 0; i < 3; ++i) list.Add(SCH_PoiRecord::New());
    CResultList::TrimPoiList(list, c.from);
    EXPECT_EQ(list.GetCount(), c.left) << c.from;
  }
}

}  // namespace

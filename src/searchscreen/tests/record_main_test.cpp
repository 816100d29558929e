// The search history screen over a history file the shell's writer made, its delete-all through
// message 46, a damaged file, and the message screen's frames.
#include <gtest/gtest.h>

#include "app/user_places.h"
#include "screen_fixture.h"
#include "searchscreen/message_box.h"
#include "searchscreen/record_main.h"

using namespace scrtest;

namespace {

// Drives the history screen as a user would: a test puts a history file on the test device, opens
// screen 26, taps controls by id, then compares row texts, window states, the context and the file
// itself. The screen is looked up through the manager on every use, so the helpers follow it when
// it is closed and opened again. A file has to be in place before Open(26) for its records to
// appear in the rows.
class RecordMainTest : public ScreenTest {
 protected:
  CRecordMain* History() const { return static_cast<CRecordMain*>(manager_.GetScreen(26)); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < History()->GetRows(); ++r) rows.push_back(TextOf(*History()->GetRowButton(r)));
    return rows;
  }
  // Adds oldest first, so the rows come out in the reverse order. Only the first record has a
  // note, an address and a point of its own; the others pass 0, 0 for the point. A failed ASSERT
  // here ends only this helper, and the calling test runs on.
  void AddThree() {
    ASSERT_GE(SearchHistory_Add(u"東京駅", u"八重洲口\r\n北", 0x2A, 500000, 300000, u"千代田区", u"03-1111", 6, 500100,
                                300100),
              0);
    ASSERT_GE(SearchHistory_Add(u"品川, 港南", nullptr, 0x2B, 510000, 310000, nullptr, nullptr, 6, 0, 0), 0);
    ASSERT_GE(SearchHistory_Add(u"渋谷", nullptr, 0x2C, 520000, 320000, nullptr, nullptr, 6, 0, 0), 0);
  }
  const std::string kFile = "My Flash Disk/SearchHistory.dat";
};

// The comma typed in 品川, 港南 comes back full-width, because a plain comma separates the fields of a
// history line.
TEST_F(RecordMainTest, TheHistoryIsListedWithItsMarkAndARowGoesToConfirmation) {
  AddThree();
  Open(26);
  ASSERT_NE(History(), nullptr);
  EXPECT_EQ(U8(History()->GetLabel()), "検索履歴");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"渋谷", "品川， 港南", "東京駅", "", ""})) << "newest first";
  EXPECT_EQ(History()->GetRowButton(0)->GetBitmap(), History()->GetRowMark().GetBitmap());
  // Without this check the comparison above would also pass with two null bitmaps.
  EXPECT_NE(History()->GetRowMark().GetBitmap(), nullptr);
  EXPECT_TRUE(Visible(History()->GetDeleteAllKey()));
  EXPECT_TRUE(IsWindowEnabled(History()->GetSafeHwnd()));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(5, 260), Colour(kHistoryBack)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(305, 45), Colour(kRow)));
  Artefact("searchscreen_history");

  // Row ids start at 2002, so 2004 is the third row, which holds the oldest record.
  TapId(History()->GetSafeHwnd(), 2004);
  EXPECT_EQ(HandedTo()[6].name, "東京駅");
  EXPECT_EQ(HandedTo()[6].note, "八重洲口\r\n北");
  EXPECT_EQ(HandedTo()[6].address, "千代田区");
  EXPECT_EQ(HandedTo()[6].points, 1);
  EXPECT_EQ(HandedTo()[6].returnId, 26);
}

// The ten fields are name, note, class code, longitude, latitude, address, telephone, tag, point
// longitude and point latitude. Absent numbers read as -1 and absent texts as empty, as line A
// shows. Line C has the point 700, 0 and so gets none, while B with 700, 800 gets one.
TEST_F(RecordMainTest, LinesGiveTheirFieldsAndAPointOnlyWhenBothPointFieldsAreSet) {
  device_.Write(kFile,
                "A\r\n"
                "B,note\\r\\nline,12,500,600,addr,tel,3,700,800\r\n"
                "C,,5,1,2,,,0,700,0\r\n"
                "D,n,1,2,3,a,t,4,5,6,extra,more\r\n");
  SCH_PoiList list;
  ASSERT_EQ(CRecordMain::ReadRecordData(u"\\My Flash Disk\\SearchHistory.dat", &list), 0);
  ASSERT_EQ(list.GetCount(), 4u);
  struct Row {
    const char *name, *note, *address, *telephone;
    SHORT classCode;
    LONG lon, lat, tag;
    int points;
  } rows[] = {
      {"A", "", "", "", -1, -1, -1, -1, 0},
      {"B", "note\r\nline", "addr", "tel", 12, 500, 600, 3, 1},
      {"C", "", "", "", 5, 1, 2, 0, 0},
      {"D", "n", "a", "t", 1, 2, 3, 4, 1},
  };
  for (DWORD i = 0; i < 4; ++i) {
    const SCH_PoiRecord* r = list.At(i);
    const Row& e = rows[i];
    EXPECT_EQ(U8(r->GetName()), e.name);
    EXPECT_EQ(U8(r->GetNote()), e.note) << e.name;
    EXPECT_EQ(U8(r->GetAddress()), e.address) << e.name;
    EXPECT_EQ(U8(r->GetTelephone()), e.telephone) << e.name;
    EXPECT_EQ(r->GetClassCode(), e.classCode) << e.name;
    EXPECT_EQ(r->GetLongitude(), e.lon) << e.name;
    EXPECT_EQ(r->GetLatitude(), e.lat) << e.name;
    EXPECT_EQ(r->GetTag(), e.tag) << e.name;
    const SCH_PoiPointList* points = r->PeekPointList();
    EXPECT_EQ(points ? static_cast<int>(points->GetCount()) : 0, e.points) << e.name;
  }
  EXPECT_EQ(list.At(3)->PeekPointList()->At(0)->GetLatitude(), 6) << "fields past the tenth are not read";

  // A missing file is an empty history, not an error: the result is still 0.
  SCH_PoiList none;
  EXPECT_EQ(CRecordMain::ReadRecordData(u"\\My Flash Disk\\missing.dat", &none), 0);
  EXPECT_EQ(none.GetCount(), 0u);
}

// Key 1300 only asks. Button 1302 must leave the window, the rows and every byte of the file as
// they were; button 1301 removes the file itself rather than emptying it.
TEST_F(RecordMainTest, DeleteAllOnlyThroughTheConfirmingButtonOfMessage46) {
  AddThree();
  const std::string before = device_.Read(kFile);
  Open(26);
  HWND list = History()->GetSafeHwnd();

  TapId(list, 1300);
  auto* box = static_cast<CMessageBox*>(manager_.GetScreen(46));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetScreenId(), 46);
  EXPECT_EQ(U8(box->GetText()), "Message 10");
  EXPECT_FALSE(IsWindowEnabled(list));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(95, 65), Colour(kFrame)));
  Artefact("searchscreen_history_delete_all");
  TapId(box->GetSafeHwnd(), 1302);  // the other button
  EXPECT_EQ(History()->GetSafeHwnd(), list) << "the list was not rebuilt";
  EXPECT_TRUE(IsWindowEnabled(list));
  EXPECT_EQ(Rows()[0], "渋谷");
  EXPECT_EQ(device_.Read(kFile), before);

  TapId(list, 1300);
  box = static_cast<CMessageBox*>(manager_.GetScreen(46));
  TapId(box->GetSafeHwnd(), 1301);
  EXPECT_FALSE(device_.Exists(kFile));
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
  EXPECT_EQ(History()->GetHistory().GetCount(), 0u);

  // The next visit finds no file and nothing to restore.
  Leave(26, 1);
  Open(26);
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
  // A file that is absent after a delete must not be taken for a damaged one, which would open
  // screen 49.
  EXPECT_EQ(HandedTo()[49].created, 0);
}

// The single record lacks its closing line break, which is enough to count as damage: screen 49 is
// opened and the record is not listed.
TEST_F(RecordMainTest, ADamagedHistoryIsRepairedAndTheNoticeOpensOverTheList) {
  device_.Write(kFile, "東京駅,,1,2,3");  // cut short: no final line break
  Open(26);
  EXPECT_EQ(HandedTo()[49].created, 1);
  EXPECT_EQ(HandedTo()[49].argument, 3) << "the history file's flag";
  ASSERT_NE(History(), nullptr);
  EXPECT_NE(History()->GetSafeHwnd(), nullptr) << "the list stays under the notice";
  EXPECT_EQ(context_.m_nDialogScreenId, 26);
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
}

// For 42 to 48 the frame item is the id less 36, so 45 gives 9; the ids just outside that range,
// 41 and 49, fall back to 5. Only 48 takes its text from item 4.
TEST_F(RecordMainTest, TheMessageFrameAndTextFollowTheId) {
  struct Case {
    int id, frame, text;
  } cases[] = {{42, 6, 3}, {45, 9, 3}, {46, 10, 3}, {47, 11, 3}, {48, 12, 4}, {41, 5, 3}, {49, 5, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(CMessageBox::FrameItem(c.id), c.frame) << c.id;
    EXPECT_EQ(CMessageBox::TextItem(c.id), c.text) << c.id;
  }
  AddThree();
  Open(26);
  HWND list = History()->GetSafeHwnd();
  History()->OpenMessageBox(26, 48);
  wintest::Pump();
  auto* box = static_cast<CMessageBox*>(manager_.GetScreen(48));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(U8(box->GetText()), "Message 12");
  const RECT text = box->GetTextRect();
  EXPECT_EQ(text.top, 40) << "48 takes item 4";
  RECT window{};
  GetWindowRect(box->GetSafeHwnd(), &window);
  EXPECT_EQ(window.left, 90);
  EXPECT_EQ(window.bottom, 210);
  EXPECT_NE(GetDlgItem(box->GetSafeHwnd(), 1400), nullptr) << "code 0: one button";
  EXPECT_EQ(GetDlgItem(box->GetSafeHwnd(), 1301), nullptr);
  TapId(box->GetSafeHwnd(), 1400);
  // The closed message leaves its own id as the return screen, while the list window beneath is
  // the same one as before.
  EXPECT_EQ(context_.m_nReturnScreenId, 48);
  EXPECT_EQ(History()->GetSafeHwnd(), list);
  EXPECT_TRUE(IsWindowEnabled(list));
  EXPECT_EQ(Rows()[0], "渋谷");
}

}  // namespace

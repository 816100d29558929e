// The registered point list over a file the shell's writer made: rows with their icons, selecting
// and deselecting, the file index handed to the edit screen and used by the deletion (also when a
// "…全て" point is listed first), the empty and the repaired file, the saved first row.
#include <gtest/gtest.h>

#include "app/user_places.h"
#include "app/user_text.h"
#include "screen_fixture.h"
#include "searchscreen/fav_main.h"
#include "searchscreen/message_box.h"

using namespace scrtest;

namespace {

class FavMainTest : public ScreenTest {
 protected:
  CFavMain* Fav() const { return static_cast<CFavMain*>(manager_.GetScreen(23)); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < Fav()->GetRows(); ++r) rows.push_back(TextOf(*Fav()->GetRowButton(r)));
    return rows;
  }
  int SelectedRows() const {
    int n = 0;
    for (int r = 0; r < Fav()->GetRows(); ++r) n += Fav()->GetRowButton(r)->GetState() == CBmpBtn::kSelected;
    return n;
  }
  // The file orders by class code: 駅 (621), 公園全て (625), 店 (629, no icon), 病院 (631), 港 (700,
  // no icon), 灯台 (800); the list shows 公園全て first, and six points need the paging keys.
  void AddSix() {
    ASSERT_EQ(RegistPoint_Add(u"病院", nullptr, 631, 500400, 300400, 0, 0), 0);
    ASSERT_EQ(RegistPoint_Add(u"公園全て", u"南口\r\n広場", 625, 500200, 300200, 500210, 300210), 1);
    ASSERT_EQ(RegistPoint_Add(u"駅", nullptr, 621, 500100, 300100, 0, 0), 2);
    ASSERT_EQ(RegistPoint_Add(u"店", nullptr, 629, 500300, 300300, 0, 0), 3);
    ASSERT_EQ(RegistPoint_Add(u"港", nullptr, 700, 500500, 300500, 0, 0), 4);
    ASSERT_EQ(RegistPoint_Add(u"灯台", nullptr, 800, 500600, 300600, 0, 0), 5);
  }
  std::vector<std::string> FileNames() const {
    SCH_PoiList list;
    EXPECT_EQ(CFavMain::ReadFavData(u"\\My Flash Disk\\RegistPoint.dat", &list), 0);
    std::vector<std::string> names;
    for (DWORD i = 0; i < list.GetCount(); ++i) names.push_back(U8(list.At(i)->GetName()));
    return names;
  }
  const std::string kFile = "My Flash Disk/RegistPoint.dat";
};

TEST_F(FavMainTest, RowsShowTheIconsOfTheirCodesAndTheAllPointFirst) {
  AddSix();
  ASSERT_EQ(FileNames(), (std::vector<std::string>{"駅", "公園全て", "店", "病院", "港", "灯台"}));
  Open(23);
  ASSERT_NE(Fav(), nullptr);
  EXPECT_EQ(U8(Fav()->GetLabel()), "登録地リスト");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"公園全て", "駅", "店", "病院", "港"}));
  const struct {
    int row;
    int holder;  // -1: no icon
  } icons[] = {{0, 4}, {1, 0}, {2, -1}, {3, 10}, {4, -1}};
  for (const auto& c : icons) {
    HBITMAP shown = Fav()->GetRowButton(c.row)->GetBitmap();
    if (c.holder < 0) EXPECT_EQ(shown, nullptr) << c.row;
    else EXPECT_EQ(shown, Fav()->GetIcon(c.holder).GetBitmap()) << c.row;
  }
  EXPECT_NE(Fav()->GetIcon(10).GetBitmap(), nullptr);
  for (CBmpBtn* key : {&Fav()->GetEditKey(), &Fav()->GetDeleteKey(), &Fav()->GetGoKey()}) EXPECT_TRUE(Visible(*key));
  Artefact("searchscreen_registered_points");
}

TEST_F(FavMainTest, ATapSelectsASecondTapDeselectsAndPagingClears) {
  AddSix();
  Open(23);
  HWND fav = Fav()->GetSafeHwnd();
  TapId(fav, 2004);
  EXPECT_EQ(Fav()->GetSelRow(), 2);
  EXPECT_EQ(Fav()->GetRowButton(2)->GetState(), CBmpBtn::kSelected);
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(300, 40 + 2 * 36 + 2), Colour(kRowSelected)));
  TapId(fav, 2004);
  EXPECT_EQ(Fav()->GetSelRow(), -1);
  EXPECT_EQ(SelectedRows(), 0);
  TapId(fav, 2212);  // edit without a selection does nothing
  EXPECT_EQ(HandedTo()[13].created, 0);

  TapId(fav, 2003);
  TapId(fav, 2005);
  EXPECT_EQ(Fav()->GetSelRow(), 3);
  EXPECT_EQ(SelectedRows(), 1);
  EXPECT_EQ(Fav()->GetRowButton(1)->GetState(), CBmpBtn::kNormal);
  TapId(fav, 2203);  // a row on
  EXPECT_EQ(Fav()->GetSelRow(), -1);
  EXPECT_EQ(SelectedRows(), 0);
  TapId(fav, 2214);  // go without a selection does nothing
  EXPECT_EQ(HandedTo()[6].created, 0);
}

// The all point is row 0 but the file's second record: edit, go and delete use the record's own
// place in the file.
TEST_F(FavMainTest, EditGoAndDeleteUseTheSelectedRecordsFileIndex) {
  AddSix();
  Open(23);
  TapId(Fav()->GetSafeHwnd(), 2002);
  EXPECT_EQ(Fav()->SelectedFileIndex(), 1);
  TapId(Fav()->GetSafeHwnd(), 2212);
  ASSERT_EQ(HandedTo()[13].created, 1);
  EXPECT_EQ(HandedTo()[13].name, "公園全て");
  EXPECT_EQ(HandedTo()[13].note, "南口\r\n広場");
  EXPECT_EQ(HandedTo()[13].tag, 1);
  EXPECT_EQ(HandedTo()[13].points, 1);
  EXPECT_EQ(HandedTo()[13].longitude, 500200);

  Open(23);
  TapId(Fav()->GetSafeHwnd(), 2003);  // 駅, file index 0
  TapId(Fav()->GetSafeHwnd(), 2214);
  EXPECT_EQ(HandedTo()[6].name, "駅");
  EXPECT_EQ(HandedTo()[6].returnId, 23);

  Open(23);
  TapId(Fav()->GetSafeHwnd(), 2002);
  TapId(Fav()->GetSafeHwnd(), 2213);
  auto* box = static_cast<CMessageBox*>(manager_.GetScreen(47));
  ASSERT_NE(box, nullptr);
  TapId(box->GetSafeHwnd(), 1301);
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"駅", "店", "病院", "港", "灯台"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"駅", "店", "病院", "港", "灯台"}));
  EXPECT_EQ(Fav()->GetSelRow(), -1);
  EXPECT_EQ(Fav()->GetTop(), 0);
}

// An empty line still takes its place in the file: the point after it is deleted, not the line.
TEST_F(FavMainTest, AnEmptyLineKeepsThePlacesOfThePointsAfterIt) {
  ASSERT_EQ(WriteTextLines(u"\\My Flash Disk\\RegistPoint.dat",
                           {u"駅\f\f621\f500100\f300100\f0\f0\f20261219120000\n", u"\n",
                            u"店\f\f623\f500300\f300300\f0\f0\f20261219120000\n"}),
            1);
  Open(23);
  ASSERT_EQ(Rows()[2], "店");
  TapId(Fav()->GetSafeHwnd(), 2004);
  EXPECT_EQ(Fav()->SelectedFileIndex(), 2);
  TapId(Fav()->GetSafeHwnd(), 2213);
  TapId(manager_.GetScreen(47)->GetSafeHwnd(), 1301);
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"駅", ""}));
}

TEST_F(FavMainTest, AnEmptyFileOpensMessage48ARepairedEmptyOneTheNoticeAndARepairedListTheBox) {
  Open(23);
  EXPECT_NE(manager_.GetScreen(48), nullptr);
  EXPECT_EQ(HandedTo()[49].created, 0);
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");

  Leave(23, 1);
  device_.Write(kFile, "駅\f\f621\f1\f2");  // cut short: no final line break
  testing::internal::CaptureStderr();
  Open(23);
  const std::string boxes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(HandedTo()[49].created, 1);
  EXPECT_EQ(HandedTo()[49].argument, 2) << "the registered point file's flag";
  EXPECT_EQ(context_.m_nDialogScreenId, 23);
  EXPECT_EQ(boxes.find("message box"), std::string::npos) << "told once, by the notice: " << boxes;

  // Points kept by the repair show, and no notice comes over them: the box tells what was done.
  Leave(23, 1);
  device_.Write(kFile, "");
  ASSERT_EQ(RegistPoint_Add(u"駅", nullptr, 621, 500100, 300100, 0, 0), 0);
  device_.Write(kFile, device_.Read(kFile) + "港\f\f700\f1");
  testing::internal::CaptureStderr();
  Open(23);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Rows()[0], "駅");
  EXPECT_EQ(HandedTo()[49].created, 1) << "no second notice";
  EXPECT_NE(told.find("orvik: message box: Error: \\My Flash Disk\\RegistPoint.dat が壊れていたため、読める 1 件を残して修復しました"),
            std::string::npos)
      << told;
}

TEST_F(FavMainTest, DeletingTheLastPointLeavesTheNoDataRowWithoutMessage48) {
  ASSERT_EQ(RegistPoint_Add(u"駅", nullptr, 621, 500100, 300100, 0, 0), 0);
  Open(23);
  TapId(Fav()->GetSafeHwnd(), 2002);
  TapId(Fav()->GetSafeHwnd(), 2213);
  TapId(manager_.GetScreen(47)->GetSafeHwnd(), 1301);
  EXPECT_FALSE(device_.Exists(kFile));
  EXPECT_EQ(Rows()[0], "  該当するデータがありませんでした。");
  EXPECT_EQ(manager_.GetScreen(48), nullptr);
}

TEST_F(FavMainTest, TheListReopensAtTheFirstRowItHadWhenAPointWasTapped) {
  AddSix();
  Open(23);
  TapId(Fav()->GetSafeHwnd(), 2203);
  TapId(Fav()->GetSafeHwnd(), 2203);
  TapId(Fav()->GetSafeHwnd(), 2002);
  EXPECT_EQ(context_.m_anListPosition[0], 2);
  TapId(Fav()->GetSafeHwnd(), 2212);
  Open(23);
  EXPECT_EQ(Fav()->GetTop(), 2);
  EXPECT_EQ(Rows()[0], "店");
}

}  // namespace

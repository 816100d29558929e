// Screen layout files: parsing, relative positions, and the controls made from them.
#include <gtest/gtest.h>

#include <string>

#include "app/screen_data.h"
#include "reswriter/res_writer.h"
#include "wfc/bitmap_controls.h"
#include "wfc/controls.h"
#include "wfc/res_image.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"
#include "wincompat/wstring.h"

namespace {

// The layout of the tests: item numbers are line numbers from 0.
const char kLayout[] =
    "# caution screen\r\n"                                   // 0 comment
    "\r\n"                                                   // 1 empty
    "1,0,5,0,0,0,100,50,200,100\r\n"                         // 2 the screen's frame
    "2,11,10,11,0,0,120,70,80,40,,FFFFFF,25\r\n"             // 3 button, no caption
    "2,12,10,0,0,0,120,120,80,40,Agree\\nnow,0xFF00FF,25,IPAGothic,18\r\n"  // 4 button with caption
    "4,13,10,0,0,0,110,60,50,20,,0,50000001\r\n"             // 5 visible picture
    "4,14,10,0,0,0,110,60,50,20,,0,40000001\r\n"             // 6 hidden picture
    "3,15,0,0,0,0,100,150,100,24,,0,50000800\r\n"            // 7 read-only edit
    "6,16,0,0,0,0,100,180,60,24\r\n"                         // 8 standard button, no caption
    "1,0,5\r\n"                                              // 9 three fields
    "5,17,0,0,0,0,0,0,10,10,,,,ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg,0\r\n";  // 10 face too long

// Gives each test a device folder with the layout and its images, and a parent window placed
// exactly like the layout's item 2 (100, 50, 200 by 100), so positions relative to that item are
// also positions in the parent.
class ScreenDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    // The tests load the layout by its bare name, so the program path has to point to the folder
    // that holds it before anything is loaded.
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    device_.Write("My Flash Disk/Caution.rsu", kLayout);
    RSW_Image image;
    image.width = 80;
    image.height = 40;
    image.pixels.assign(80 * 40, 0x336699);
    std::string bitmap, file, error;
    ASSERT_TRUE(RSW_Bitmap(image, &bitmap, &error)) << error;
    // 5, 10 and 11 are the image numbers the layout refers to; one bitmap serves for all three,
    // since the tests check that images load, not which picture they show.
    ASSERT_TRUE(RSW_ResourceFile({{5, bitmap}, {10, bitmap}, {11, bitmap}}, &file, &error)) << error;
    device_.Write("My Flash Disk/OrvikResource.dat", file);
    // The static runs the registrations once per process; the set-up of each later test only
    // checks the stored result.
    static const bool registered = CBmpBtn::RegisterWindowClass() == 1 && CPicture::RegisterWindowClass() == 1;
    ASSERT_TRUE(registered);
    wintest::EnsureClass(u"WfcLayoutParent", DefWindowProcW);
    parent_ = CreateWindowExW(0, u"WfcLayoutParent", u"", WS_VISIBLE, 100, 50, 200, 100, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    wintest::Pump();
    // The program path is shared by the whole process, so it is put back for the tests that
    // follow.
    Host_SetProgramPath(previousProgram_);
  }
  // Where a child lies in the parent's client area.
  RECT Placed(HWND child) const {
    // GetWindowRect answers in screen coordinates, so both corners are converted: a child at (120,
    // 70) on the screen comes out at (20, 20) in the parent at (100, 50).
    RECT r;
    GetWindowRect(child, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(parent_, &tl);
    ScreenToClient(parent_, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  HWND parent_ = nullptr;
};

TEST_F(ScreenDataTest, FieldsParseByLineNumber) {
  CScreenData data;
  ASSERT_EQ(data.LoadFile(u"Caution.rsu", -1), 1);
  ASSERT_EQ(data.GetCount(), 11);
  EXPECT_EQ(data.GetRecord(0)->valid, 0) << "a comment keeps its number";
  EXPECT_EQ(data.GetRecord(1)->valid, 0) << "so does an empty line";
  // An item that is present but invalid has id 0, while an index outside the file gives -1, so the
  // two can be told apart.
  EXPECT_EQ(data.GetId(0), 0);

  const ScreenItem* button = data.GetRecord(3);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->kind, kItemBitmapButton);
  EXPECT_EQ(button->images[0], 10);
  EXPECT_EQ(button->images[1], 11);
  EXPECT_FALSE(button->caption.has_value());
  EXPECT_EQ(button->colour, 0xFFFFFFu);
  // The word is read as hexadecimal even without a prefix: 25 in the file is 0x25, which is 37.
  EXPECT_EQ(button->word, 0x25u);

  const ScreenItem* captioned = data.GetRecord(4);
  EXPECT_EQ(*captioned->caption, u"Agree\nnow") << "\\n stands for a line feed";
  EXPECT_EQ(captioned->colour, 0xFF00FFu) << "hex with 0x";
  EXPECT_EQ(std::u16string(captioned->face), u"IPAGothic");
  EXPECT_EQ(captioned->fontHeight, 18);
  LOGFONTW font;
  ASSERT_EQ(data.GetFont(4, &font), 1);
  EXPECT_EQ(font.lfHeight, 18);
  EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"IPAGothic");

  const ScreenItem* three = data.GetRecord(9);
  EXPECT_EQ(three->kind, kItemBackground);
  EXPECT_EQ(three->images[0], 5);
  // Fields missing at the end of a short line read as zero.
  EXPECT_EQ(three->width, 0);
  EXPECT_EQ(three->word, 0u);
  EXPECT_EQ(data.GetFont(9, &font), 0) << "no height and no face";
  // The name in the file has 33 letters, but a LOGFONTW face holds 31 and its terminator. It is
  // dropped whole, since a cut name could select another font.
  EXPECT_EQ(data.GetRecord(10)->face[0], 0) << "a face of 32 characters or more is none";

  // Out of range, and indexes are 16-bit.
  EXPECT_EQ(data.GetId(11), -1);
  EXPECT_EQ(data.GetId(-1), -1);
  EXPECT_EQ(data.GetRecord(11), nullptr);
  const RECT none = data.GetRect(11);
  EXPECT_TRUE(IsRectEmpty(&none));
  EXPECT_EQ(data.GetId(0x10004), 12) << "the low half of the index";

  CScreenData missing;
  // A missing file still loads with result 1, so a caller learns of it from the count and not from
  // the result.
  EXPECT_EQ(missing.LoadFile(u"Missing.rsu", 0), 1);
  EXPECT_EQ(missing.GetCount(), 0);
  EXPECT_EQ(missing.GetId(0), -1);
}

TEST_F(ScreenDataTest, PositionsBecomeRelativeToTheBaseItem) {
  CScreenData data;
  ASSERT_EQ(data.LoadFile(u"Caution.rsu", 2), 1);
  const RECT frame = data.GetRect(2);
  EXPECT_EQ(frame.left, 100) << "the base keeps its place, where the screen window goes";
  const RECT button = data.GetRect(3);
  // 120 - 100 gives 20 and 70 - 50 gives 20; the width of 80 is unchanged, so the right edge is
  // 100.
  EXPECT_EQ(button.left, 20);
  EXPECT_EQ(button.top, 20);
  EXPECT_EQ(button.right, 100);

  // A base without a size changes nothing.
  CScreenData flat;
  // Item 9 stops after three fields, so its width and height are 0 and the button keeps its
  // absolute 120.
  ASSERT_EQ(flat.LoadFile(u"Caution.rsu", 9), 1);
  EXPECT_EQ(flat.GetRect(3).left, 120);
}

TEST_F(ScreenDataTest, ControlsAreMadeByKindWithTheirImagesAndStyles) {
  CScreenData data;
  ASSERT_EQ(data.LoadFile(u"Caution.rsu", 2), 1);
  CResImage background;
  EXPECT_EQ(data.LoadImage(&background, 2), 1);
  EXPECT_NE(background.GetBitmap(), nullptr);

  CBmpBtn plain, agree;
  // The images are loaded before the window exists here, and after it for the picture further
  // down: both orders have to work.
  ASSERT_EQ(data.LoadImage(&plain, 3), 1);
  EXPECT_NE(plain.GetImage(CBmpBtn::kImagePressed).GetBitmap(), nullptr);
  ASSERT_EQ(data.CreateControl(parent_, &plain, 3), 1);
  const RECT at = Placed(plain.GetSafeHwnd());
  EXPECT_EQ(at.left, 20);
  EXPECT_EQ(at.top, 20);
  EXPECT_EQ(GetDlgCtrlID(plain.GetSafeHwnd()), 11);
  EXPECT_EQ(GetWindowTextLengthW(plain.GetSafeHwnd()), 0);
  ASSERT_EQ(data.CreateControl(parent_, &agree, 4), 1);
  WCHAR text[32];
  GetWindowTextW(agree.GetSafeHwnd(), text, 32);
  EXPECT_EQ(std::u16string(text), u"Agree\nnow");

  CPicture shown, hidden;
  // The two pictures differ in one style bit: 0x50000001 contains WS_VISIBLE (0x10000000),
  // 0x40000001 has only WS_CHILD and the picture's own bit.
  ASSERT_EQ(data.CreateControl(parent_, &shown, 5), 1);
  ASSERT_EQ(data.CreateControl(parent_, &hidden, 6), 1);
  EXPECT_TRUE(IsWindowVisible(shown.GetSafeHwnd()));
  EXPECT_FALSE(IsWindowVisible(hidden.GetSafeHwnd())) << "a picture without WS_VISIBLE starts hidden";
  EXPECT_EQ(data.LoadImage(&shown, 5), 1);

  CEdit edit;
  ASSERT_EQ(data.CreateControl(parent_, &edit, 7), 1);
  EXPECT_TRUE(GetWindowLongW(edit.GetSafeHwnd(), GWL_STYLE) & ES_READONLY);
  CButton check;
  ASSERT_EQ(data.CreateControl(parent_, &check, 8), 1);
  // The button type is a number in the low style bits and not a set of flags, so it is masked out
  // and compared whole.
  EXPECT_EQ(GetWindowLongW(check.GetSafeHwnd(), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX)
      << "a standard button without a caption is a check box";

  // Wrong objects and items without controls.
  CEdit wrong;
  // The object's class must suit the item's kind: an edit control offered for a bitmap button is
  // refused with 0, for the control and for its image.
  EXPECT_EQ(data.CreateControl(parent_, &wrong, 3), 0);
  EXPECT_EQ(data.LoadImage(&wrong, 3), 0);
  // Result 1 does not prove that a window was made: it also covers items that have nothing to
  // create. Only a mismatch or an index outside the file gives 0.
  EXPECT_EQ(data.CreateControl(parent_, &wrong, 0), 1) << "an invalid item is left alone";
  EXPECT_EQ(data.CreateControl(parent_, &wrong, 2), 1) << "a background makes no control";
  EXPECT_EQ(data.CreateControl(parent_, &wrong, 40), 0);
}

}  // namespace

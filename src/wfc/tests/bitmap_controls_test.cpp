// The bitmap button and the picture, with images from a writer-made resource file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wfc/bitmap_controls.h"
#include "wfc/tests/wfc_test_support.h"
#include "wincompat/gdi_record.h"

namespace {

using wfctest::Colour;
using wfctest::Solid;

constexpr int kButtonId = 41;
// Every state's image has its own solid colour, so a sampled pixel tells which image is on the
// screen.
constexpr uint32_t kNormal = 0x0000FF, kPressed = 0xFF0000, kFocus = 0x00FF00, kDisabled = 0xFFFF00;
// These ids are in the resource file; the tests use 99 as one that is not, and 0 as no image for
// that state.
constexpr WORD kNormalId = 1, kPressedId = 2, kFocusId = 3, kDisabledId = 4, kPanelId = 5, kMarkId = 6;

// Gives each test a new image file and a parent window whose commands member collects what the
// buttons send.
class BitmapControlsTest : public wfctest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    WriteImages({{kNormalId, Solid(80, 40, kNormal)},
                 {kPressedId, Solid(80, 40, kPressed)},
                 {kFocusId, Solid(80, 40, kFocus)},
                 {kDisabledId, Solid(80, 40, kDisabled)},
                 {kPanelId, Solid(120, 60, 0x00FFFF)},
                 {kMarkId, Solid(16, 16, 0xFF00FF)}});
    ASSERT_TRUE(parent_.Make());
  }
  void TearDown() override {
    Gdi_StopRecording();
    parent_.Destroy();
    ScreenTest::TearDown();
  }
  // A button at (100, 100), 80 x 40.
  void MakeButton(CBmpBtn& button, UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE) {
    // The tests touch and sample this spot in screen coordinates, so the parent's client area has
    // to start at the screen's corner.
    ASSERT_EQ(button.Create(u"", WS_CHILD | WS_VISIBLE, 100, 100, 80, 40, parent_.GetSafeHwnd(), kButtonId, format), 1);
  }
  static COLORREF At(int x, int y) { return Screen_GetPixel(x, y); }
  // Samples one pixel inside the top-left corner and the very last pixel at the bottom right, so a
  // partly drawn button fails.
  static bool Shows(uint32_t rgb) {
    return wintest::Near(At(101, 101), Colour(rgb)) && wintest::Near(At(179, 139), Colour(rgb));
  }
  // The image ids of the blits recorded since the last start.
  static std::vector<int> BlittedTags() {
    std::vector<int> tags;
    for (const GdiRecord& r : Gdi_Recorded())
      if (r.op == GdiOp::BitBlt) tags.push_back(r.srcTag);
    return tags;
  }
  // What the controls drew since the last start, without the parent's background fills.
  static std::vector<GdiRecord> ControlDrawing() {
    std::vector<GdiRecord> drawn;
    for (const GdiRecord& r : Gdi_Recorded())
      if (r.op != GdiOp::FillRect) drawn.push_back(r);
    return drawn;
  }
  // Labels each loaded bitmap with its resource id for BlittedTags. Call it after SetImages,
  // because a reload makes new bitmaps, and keep ids in the order of CBmpBtn::Image; slots without
  // an image are skipped.
  static void Tag(const CBmpBtn& button) {
    const WORD ids[] = {kNormalId, kPressedId, kFocusId, kDisabledId};
    for (int i = 0; i < 4; ++i)
      if (HBITMAP b = button.GetImage(static_cast<CBmpBtn::Image>(i)).GetBitmap()) Gdi_SetBitmapTag(b, ids[i]);
  }

  wfctest::CommandRecorder parent_;
};

TEST_F(BitmapControlsTest, TouchesPressAndReleaseTheButton) {
  CBmpBtn button;
  MakeButton(button);
  // The 0 for the focus image means none and does not count as a failure.
  ASSERT_EQ(button.SetImages(kNormalId, kPressedId, 0, kDisabledId), 1);
  wintest::Pump();
  EXPECT_TRUE(Shows(kNormal));

  Screen_TouchDown(120, 110);
  wintest::Pump();
  EXPECT_EQ(button.GetState(), CBmpBtn::kPressed);
  EXPECT_TRUE(Shows(kPressed));
  // Released at another point than pressed, so the command shows which one it reports: (130, 125)
  // less the button's corner (100, 100) is (30, 25).
  Screen_TouchUp(130, 125);
  wintest::Pump();
  EXPECT_TRUE(Shows(kNormal));
  ASSERT_EQ(parent_.commands.size(), 1u);
  EXPECT_EQ(parent_.commands[0].wParam, static_cast<WPARAM>(kButtonId));
  EXPECT_EQ(parent_.commands[0].lParam, MAKELPARAM(30, 25)) << "the release point, not the button's handle";

  // Pressed, dragged off and released outside: the look comes back, nothing is sent.
  parent_.commands.clear();
  Screen_TouchDown(120, 110);
  wintest::Pump();
  Screen_TouchMove(250, 200);
  Screen_TouchUp(250, 200);
  wintest::Pump();
  EXPECT_EQ(button.GetState(), CBmpBtn::kNormal);
  EXPECT_TRUE(Shows(kNormal));
  EXPECT_TRUE(parent_.commands.empty());

  // A release still reporting the touch down sends nothing either.
  SendMessageW(button.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // MK_LBUTTON in the release's wParam says the button is still down; a release with 0 does send
  // the command.
  SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(button.GetState(), CBmpBtn::kNormal);
  EXPECT_TRUE(parent_.commands.empty());

  // A disabled button shows its disabled image and ignores presses.
  button.SetLook(FALSE);
  wintest::Pump();
  EXPECT_TRUE(Shows(kDisabled));
  Screen_InjectTouch(120, 110);
  wintest::Pump();
  EXPECT_EQ(button.GetState(), CBmpBtn::kDisabled);
  EXPECT_TRUE(parent_.commands.empty());
  SaveArtefact("wfc_bmpbtn_disabled");
}

TEST_F(BitmapControlsTest, ImageChoiceFallsBackToNormal) {
  struct Case {
    const char* what;
    WORD pressed, focus, disabled;
    UINT itemState;
    int drawn;
  };
  // Each row names the images that exist, the item state and the id expected. A missing image
  // falls back to the normal one, not to another state's: the second row has focus and disabled
  // images and still draws normal.
  const Case cases[] = {
      {"pressed image while pressed", kPressedId, 0, 0, ODS_SELECTED, kPressedId},
      {"no pressed image: normal while pressed", 0, kFocusId, kDisabledId, ODS_SELECTED, kNormalId},
      {"focus image", 0, kFocusId, 0, ODS_FOCUS, kFocusId},
      {"pressed before focus", kPressedId, kFocusId, 0, ODS_SELECTED | ODS_FOCUS, kPressedId},
      {"disabled image", kPressedId, kFocusId, kDisabledId, ODS_DISABLED, kDisabledId},
      {"no disabled image", kPressedId, kFocusId, 0, ODS_DISABLED, kNormalId},
      {"normal state", kPressedId, kFocusId, kDisabledId, ODS_DEFAULT, kNormalId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CBmpBtn button;
    MakeButton(button);
    ASSERT_EQ(button.SetImages(kNormalId, c.pressed, c.focus, c.disabled), 1);
    Tag(button);
    // The first paint has to be over before recording starts, or its blit would be counted too.
    wintest::Pump();
    Gdi_StartRecording(nullptr);
    // Called directly with the state to test, whatever state the button itself is in.
    button.DrawItem(c.itemState);
    EXPECT_EQ(BlittedTags(), std::vector<int>{c.drawn});
    Gdi_StopRecording();
  }
}

TEST_F(BitmapControlsTest, SetImagesAnswersWhetherEveryImageLoaded) {
  CBmpBtn button;
  MakeButton(button);
  EXPECT_EQ(button.SetImages(kNormalId, 99, 0, kDisabledId), 0) << "a missing pressed image";
  EXPECT_NE(button.GetImage(CBmpBtn::kImageNormal).GetBitmap(), nullptr);
  EXPECT_NE(button.GetImage(CBmpBtn::kImageDisabled).GetBitmap(), nullptr) << "later images still load";
  // The pressed image exists but is not loaded, and the images held from the first call are gone
  // as well: all four slots end empty.
  EXPECT_EQ(button.SetImages(99, kPressedId, 0, 0), 0) << "a missing normal image stops there";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(button.GetImage(static_cast<CBmpBtn::Image>(i)).GetBitmap(), nullptr);
}

TEST_F(BitmapControlsTest, NoRedrawFormatChangesStateWithoutDrawingUntilThePaint) {
  CBmpBtn button;
  MakeButton(button, DT_CENTER | DT_VCENTER | DT_SINGLELINE | WFC_BMPBTN_NOREDRAW);
  ASSERT_EQ(button.SetImages(kNormalId, kPressedId, 0, 0), 1);
  Tag(button);
  wintest::Pump();
  Gdi_StartRecording(nullptr);
  SendMessageW(button.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(button.GetState(), CBmpBtn::kPressed);
  EXPECT_TRUE(BlittedTags().empty());
  InvalidateRect(button.GetSafeHwnd(), nullptr, FALSE);
  UpdateWindow(button.GetSafeHwnd());
  EXPECT_EQ(BlittedTags(), std::vector<int>{kPressedId}) << "the paint draws the current state";
  Gdi_ClearRecorded();
  SendMessageW(button.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(button.GetState(), CBmpBtn::kNormal);
  EXPECT_TRUE(BlittedTags().empty());
  EXPECT_EQ(parent_.commands.size(), 1u);
}

TEST_F(BitmapControlsTest, CaptionsAndTheLeftMark) {
  // 70 characters are more than the 62 a picture keeps, so the same text shows both behaviours.
  const std::u16string longCaption(70, u'A');
  CBmpBtn button;
  MakeButton(button, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  ASSERT_EQ(button.SetImages(kNormalId, 0, 0, 0), 1);
  SetWindowTextW(button.GetSafeHwnd(), longCaption.c_str());
  button.SetTextColor(RGB(255, 255, 255));
  CResImage mark;
  ASSERT_EQ(mark.Load(kMarkId), 1);
  button.SetBitmap(mark.GetBitmap());
  wintest::Pump();
  Gdi_StartRecording(nullptr);
  button.DrawItem(ODS_DEFAULT);
  std::vector<GdiRecord> drawn = Gdi_Recorded();
  Gdi_StopRecording();
  // The image, the mark and the caption, in that order; ASSERT because the lines below index the
  // records.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[1].op, GdiOp::TransparentImage);
  EXPECT_EQ(drawn[1].dst.left, 5);
  EXPECT_EQ(drawn[1].dst.top, (40 - 16) / 2);
  EXPECT_EQ(drawn[1].color, Colour(0xFF00FF)) << "the mark's top-left pixel is its transparent colour";
  EXPECT_EQ(drawn[2].op, GdiOp::DrawText);
  EXPECT_EQ(drawn[2].text, longCaption) << "a button draws its whole caption";
  // The mark covers x 5 to 21, so the text starts 5 pixels after it; the right side keeps the same
  // margin of 26.
  EXPECT_EQ(drawn[2].dst.left, 26);
  EXPECT_EQ(drawn[2].dst.right, 80 - 26);
  EXPECT_EQ(drawn[2].bkMode, TRANSPARENT);
  EXPECT_EQ(drawn[2].textColor, RGB(255, 255, 255));

  CPicture picture;
  ASSERT_EQ(picture.Create(longCaption.c_str(), WS_CHILD | WS_VISIBLE, 200, 150, 120, 60, parent_.GetSafeHwnd(), 42,
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE),
            1);
  // Without a bitmap a picture shows nothing, not even its caption, and its paint ends.
  Gdi_StartRecording(nullptr);
  wintest::Pump();
  EXPECT_TRUE(ControlDrawing().empty());
  // A paint that did not validate the window would leave an update region, and WM_PAINT would keep
  // coming.
  RECT update;
  EXPECT_FALSE(GetUpdateRect(picture.GetSafeHwnd(), &update, FALSE));
  ASSERT_NE(picture.SetBitmap(kPanelId), nullptr);
  InvalidateRect(picture.GetSafeHwnd(), nullptr, FALSE);
  wintest::Pump();
  // The recording has run since before the first pump, but the controls drew nothing then, so both
  // records come from this paint.
  drawn = ControlDrawing();
  Gdi_StopRecording();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].op, GdiOp::BitBlt);
  EXPECT_EQ(drawn[1].text, longCaption.substr(0, 62)) << "a picture's caption is cut at 62 characters";
  EXPECT_FALSE(picture.RepaintDue());
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(201, 151), Colour(0x00FFFF)));
  // The paint above left no repaint due; the move makes one due, and no pump follows that could
  // clear it.
  MoveWindow(picture.GetSafeHwnd(), 210, 150, 120, 60, TRUE);
  EXPECT_TRUE(picture.RepaintDue());
  EXPECT_EQ(picture.SetBitmap(99), nullptr);
}

}  // namespace

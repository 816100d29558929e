// The opening and caution screens through the real screen-change protocol: a map window hands every
// WM_OR_CHANGESCREEN to the screen manager, which makes the screens from their layouts and images.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "orvikstart/start_screens.h"
#include "reswriter/res_writer.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

// The map window as far as the protocol goes: every change request goes to the manager.
class MapWindow : public CWnd {
 public:
  ~MapWindow() override { Destroy(); }
  // The sender's handle arrives as a pointer in lParam; the manager is told only whether there was
  // one.
  LRESULT OnChangeScreen(WPARAM wParam, LPARAM lParam) {
    ++changes;
    return manager->ChangeScreen(reinterpret_cast<CAppContext*>(wParam), lParam != 0, hwnd_, nullptr);
  }
  // Counting WM_DESTROY lets a test see that decline reached the main window, without ending the
  // test program.
  LRESULT OnDestroyAsked(WPARAM, LPARAM) {
    ++destroyRequests;
    return 0;
  }
  const WFC_MSGMAP* GetMessageMap() const override {
    static const WFC_MSGMAP_ENTRY entries[] = {WFC_ON_MESSAGE(WFC_Messages().changeScreen, MapWindow, OnChangeScreen),
                                               WFC_ON_MESSAGE(WM_DESTROY, MapWindow, OnDestroyAsked), WFC_END_OF_MAP};
    static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
    return &map;
  }
  CScreenManager* manager = nullptr;
  int changes = 0, destroyRequests = 0;
};

// The cast makes the product a size_t before it is computed, so large sizes do not overflow
// int32_t.
RSW_Image Solid(int32_t w, int32_t h, uint32_t rgb) {
  RSW_Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h, rgb);
  return image;
}

// Turns 0xRRGGBB into a COLORREF, which has red in the low byte: 0xFF0000 becomes 0x0000FF.
COLORREF Colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The four colours differ, so one pixel tells which picture was drawn there.
constexpr uint32_t kOpening = 0x0000FF, kCaution = 0x008000, kAgree = 0xFFFF00, kDecline = 0xFF0000;

class StartScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    // The program path is shared by the whole process, so the old one is kept for TearDown. The
    // files below are written to this same folder.
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    // 0 gives a black text box, a colour that none of the pictures has.
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\nEditBGColor=0\r\n");
    // The zeros let the decline test recognise the position written over them.
    device_.Write("My Flash Disk/Coordinates.ini", "[Map]\r\nLastLongitude=0\r\nLastLatitude=0\r\n");
    device_.Write("My Flash Disk/Start.rsu", "1,0,1,0,0,0,0,0,480,272\r\n");
    // The touches and pixels in the tests depend on these rectangles, given as left, top, width
    // and height. Agree covers x 60 to 180 and y 200 to 250, decline x 300 to 420 in the same
    // rows, and the text box reaches from (20, 20) to (460, 180).
    device_.Write("My Flash Disk/Caution.rsu",
                  "1,0,2,0,0,0,0,0,480,272\r\n"
                  "2,201,3,4,0,0,60,200,120,50,Agree,0,25\r\n"
                  "2,202,5,6,0,0,300,200,120,50,Decline,0,25\r\n"
                  "3,203,0,0,0,0,20,20,440,160,,0,50000804\r\n");
    // "注意" and "安全運転" in code page 932, the last line without its line feed.
    device_.Write("My Flash Disk/caution.txt", "\x92\x8D\x88\xD3\r\n\x88\xC0\x91\x53\x89\x5E\x93\x5D");
    std::map<uint32_t, std::string> bitmaps;
    const std::pair<uint32_t, RSW_Image> images[] = {
        {1, Solid(480, 272, kOpening)}, {2, Solid(480, 272, kCaution)}, {3, Solid(120, 50, kAgree)},
        {4, Solid(120, 50, 0xFFFFFF)},  {5, Solid(120, 50, kDecline)},  {6, Solid(120, 50, 0xFFFFFF)}};
    for (const auto& [id, image] : images) {
      std::string error;
      ASSERT_TRUE(RSW_Bitmap(image, &bitmaps[id], &error)) << error;
    }
    std::string file, error;
    ASSERT_TRUE(RSW_ResourceFile(bitmaps, &file, &error)) << error;
    device_.Write("My Flash Disk/OrvikResource.dat", file);
    // The fixture is made anew for each test, but the static registers the window classes once per
    // process.
    static const bool registered = CBmpBtn::RegisterWindowClass() == 1 && CPicture::RegisterWindowClass() == 1;
    ASSERT_TRUE(registered);

    START_RegisterScreens(&manager_);
    manager_.SetContext(&context_);
    // OnChangeScreen uses this pointer without a test, so it is set before the window exists.
    map_.manager = &manager_;
    ASSERT_EQ(map_.Create(0, nullptr, u"map", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    // AskForScreen posts to this handle; without it no request would come back to the map window.
    context_.m_hMainWnd = map_.GetSafeHwnd();
  }
  void TearDown() override {
    // The screens go while the map window and the context they point to are still alive. The pump
    // after the map's Destroy works off messages left in the queue, so they do not reach the next
    // test.
    for (int id = 3; id <= 4; ++id) manager_.DestroyScreen(id);
    map_.Destroy();
    wintest::Pump();
    Host_SetProgramPath(previousProgram_);
  }
  static void Artefact(const std::string& name) { EXPECT_TRUE(wintest::SaveArtefact(name)); }
  // The opening screen, then the caution screen once the map screen's start-up is done.
  void ToCaution() {
    // Starts again from screen 3 each time, so a test can call it more than once.
    context_.m_nNextScreenId = 3;
    ASSERT_EQ(manager_.ChangeScreen(&context_, 0, map_.GetSafeHwnd(), nullptr), 0);
    wintest::Pump();
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(240, 136), Colour(kOpening)));
    Artefact("orvikstart_1_opening");
    // One pump is enough for two steps: CStart answers this message by posting its request for
    // screen 4, and the map window passes that on to the manager.
    PostMessageW(manager_.GetMapWindow(), WFC_Messages().startWarning, reinterpret_cast<WPARAM>(&context_), 0);
    wintest::Pump();
    ASSERT_EQ(context_.m_nCurrentScreenId, 4);
    ASSERT_NE(manager_.GetScreen(4), nullptr);
    EXPECT_EQ(manager_.GetScreen(3), nullptr) << "the opening screen went";
  }

  // Declared first and so destroyed last, after the windows and the manager.
  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CAppContext context_;
  CScreenManager manager_;
  MapWindow map_;
};

TEST_F(StartScreensTest, OpeningLeadsToCautionAndAgreeToTheMap) {
  ToCaution();
  CCaution* caution = static_cast<CCaution*>(manager_.GetScreen(4));
  // (5, 5) lies outside every control and shows the background. The button points are one pixel
  // inside their corners, and (25, 175) is near the bottom of the text box, below its two lines,
  // where only the brush shows.
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(5, 5), Colour(kCaution)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(61, 201), Colour(kAgree)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(301, 201), Colour(kDecline)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(25, 175), RGB(0, 0, 0))) << "the text box on EditBGColor 0";
  WCHAR text[64] = {};
  GetWindowTextW(caution->GetTextBox().GetSafeHwnd(), text, 64);
  // The file's own CR LF must come out as one CR LF, although LoadCautionText adds a CR before
  // each line feed.
  EXPECT_EQ(std::u16string(text), u"注意\r\n安全運転") << "CR LF breaks, the last line without line feed kept";
  Artefact("orvikstart_2_caution");

  // Inside the agree button.
  Screen_InjectTouch(100, 220);
  wintest::Pump();
  EXPECT_EQ(context_.m_nCurrentScreenId, 1) << "no restored file: straight to the map";
  EXPECT_TRUE(IsWindowEnabled(map_.GetSafeHwnd()));
  EXPECT_EQ(manager_.GetScreen(4), nullptr);
}

TEST_F(StartScreensTest, AgreeAfterARestoredFileShowsTheNoticeFirstAndDeclineEnds) {
  ToCaution();
  // Without the notice built, the manager passes on to the screen after it: the map.
  context_.m_bRestored[0] = 1;
  Screen_InjectTouch(100, 220);
  wintest::Pump();
  // Screen 1 is also where agree leads with nothing restored, so the current id alone would not
  // prove the detour; only the branch for restored files in OnCommand sets this member.
  EXPECT_EQ(context_.m_nDialogScreenId, 1) << "the map after the notices";
  EXPECT_EQ(context_.m_nCurrentScreenId, 1);

  // The restored flag is still set here, but decline does not look at it.
  ToCaution();
  // Values other than zero, 139 and 35 times 921600, show that decline saved the position and in
  // which order.
  context_.m_CarMark.SetPosition(128102400, 32256000, 0);
  // Inside the decline button.
  Screen_InjectTouch(360, 220);
  wintest::Pump();
  EXPECT_EQ(map_.destroyRequests, 1) << "decline ends the program";
  EXPECT_EQ(device_.Read("My Flash Disk/Coordinates.ini"),
            "[Map]\r\nLastLongitude=128102400\r\nLastLatitude=32256000\r\n");
}

TEST_F(StartScreensTest, WithoutItsLayoutTheCautionScreenHasNoButtons) {
  // Must come before screen 4 is made, because the constructor reads the layout file.
  std::remove(device_.HostPath("My Flash Disk/Caution.rsu").c_str());
  context_.m_nNextScreenId = 4;
  ASSERT_EQ(manager_.ChangeScreen(&context_, 0, map_.GetSafeHwnd(), nullptr), 0);
  wintest::Pump();
  ASSERT_NE(manager_.GetScreen(4), nullptr);
  // No child window at all means the text box is missing as well as the buttons, so
  // LoadCautionText had nothing to fill.
  EXPECT_EQ(GetWindow(manager_.GetScreen(4)->GetSafeHwnd(), GW_CHILD), nullptr);
}

}  // namespace

// The car mark and the compass drawn from a layout and an image file whose images carry their id in
// their colour: which image each heading and mode shows, where, and with magenta left out.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app_context.h"
#include "app/image_errors.h"
#include "app/screen_data.h"
#include "orvikmap/map_parts.h"
#include "outside/fixtar/gps_record.h"
#include "reswriter/res_writer.h"
#include "wincompat/gdi_record.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

// The colour of image id: red and green its id, blue 0x40.
uint32_t IdColour(uint32_t id) { return ((id & 0xFF) << 16) | (((id >> 8) & 0xFF) << 8) | 0x40; }
// COLORREF keeps red in its low byte, so the channels swap places: id 300 (0x12C) is 0x2C0140 as
// image colour and 0x40012C as COLORREF.
COLORREF AsColorref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// At namespace scope because the hook set in SetUp is a lambda without captures; SetUp sets it
// back to 0 for each test.
int gErrorBoxes = 0;

class MapPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    // Set before LoadFile, which gets the bare name Map.rsu while the files are written into this
    // folder. TearDown puts the previous path back.
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    APP_SetErrorBoxForTest([] { ++gErrorBoxes; });
    gErrorBoxes = 0;
    // Items 7-9 the state icons (20 x 20), 10 the compass (48 x 48), 11 the car (32 x 32).
    std::string layout;
    // Items count from 0, so seven filler rows put the first state icon at item 7. In the rows
    // after them the third field is the first image id and the last four are left, top, width and
    // height.
    for (int i = 0; i < 7; ++i) layout += "1,0,0,0,0,0,0,0,0,0\r\n";
    layout += "1,0,100,0,0,0,10,10,20,20\r\n1,0,101,0,0,0,10,10,20,20\r\n1,0,102,0,0,0,10,10,20,20\r\n";
    layout += "1,0,200,0,0,0,40,10,48,48\r\n1,0,300,0,0,0,0,0,32,32\r\n";
    device_.Write("My Flash Disk/Map.rsu", layout);
    std::map<uint32_t, std::string> bitmaps;
    // Pixel 0 is the top left corner; the car test looks for it there to see that magenta is not
    // drawn.
    auto add = [&](uint32_t id, int size, bool magentaCorner) {
      RSW_Image image;
      image.width = image.height = size;
      image.pixels.assign(static_cast<size_t>(size) * size, IdColour(id));
      if (magentaCorner) image.pixels[0] = 0xFF00FF;
      std::string error;
      ASSERT_TRUE(RSW_Bitmap(image, &bitmaps[id], &error)) << error;
    };
    for (uint32_t id : {100u, 101u, 102u}) add(id, 20, false);
    for (uint32_t k = 0; k < 24; ++k) add(200 + k, 48, false);
    for (uint32_t k = 0; k < 24; ++k) add(300 + k, 32, true);
    std::string file, error;
    ASSERT_TRUE(RSW_ResourceFile(bitmaps, &file, &error)) << error;
    device_.Write("My Flash Disk/OrvikResource.dat", file);
    ASSERT_EQ(layout_.LoadFile(u"Map.rsu", -1), 1);
    wintest::EnsureClass(u"MapPartsWindow", DefWindowProcW);
    window_ = CreateWindowExW(0, u"MapPartsWindow", u"", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr);
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    bitmap_ = CreateCompatibleBitmap(screen_, 480, 272);
    old_ = SelectObject(dc_, bitmap_);
  }
  // The old bitmap goes back into the DC first, since a GDI bitmap must not be deleted while it is
  // selected.
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
    DestroyWindow(window_);
    APP_SetErrorBoxForTest(nullptr);
    Host_SetProgramPath(previousProgram_);
  }
  // Called before each draw, so that no pixel of an earlier row can pass for the current one and
  // an undrawn place reads as white.
  void White() {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    RECT all{0, 0, 480, 272};
    FillRect(dc_, &all, white);
    DeleteObject(white);
  }
  // Whether the pixel shows image id (the 16-bit surface keeps 5 or 6 bits a channel).
  bool Shows(int x, int y, uint32_t id) {
    // Five bits a channel means steps of 8, hence the tolerance: red 0x2C (44) of id 300 is stored
    // as 5 and reads back as about 40.
    const COLORREF p = GetPixel(dc_, x, y), want = AsColorref(IdColour(id));
    auto near = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
    return near(GetRValue(p), GetRValue(want)) && near(GetGValue(p), GetGValue(want)) &&
           near(GetBValue(p), GetBValue(want));
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CScreenData layout_;
  HWND window_ = nullptr;
  HDC screen_ = nullptr, dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(MapPartsTest, TheCarShowsItsHeadingsImageCentredWithMagentaLeftOut) {
  CMapDisplayFlags flags;
  CCarMark car;
  ASSERT_EQ(car.Init(window_, &flags, &layout_), 1);
  EXPECT_EQ(car.GetScreenX(), 240);
  EXPECT_EQ(car.GetScreenY(), 136);
  car.SetScreenPos(100, 100);
  // Image k of 1..23 is id first + 24 - k.
  const struct {
    // The images stand 15 degrees apart and the nearest one is expected. 352 still belongs to k =
    // 23 (345 degrees), id 300 + 24 - 23 = 301, while 353 already rounds to 0, id 300; 8 rounds to
    // k = 1, id 323. With north-up off, heading 200 still expects the first image.
    int heading, northUp;
    uint32_t id;
  } rows[] = {{353, 1, 300}, {352, 1, 301}, {8, 1, 323}, {7, 1, 300}, {180, 1, 312}, {200, 0, 300}};
  for (const auto& row : rows) {
    // The car was given a pointer to these flags in Init, so a change here counts without another
    // Init.
    flags.m_bNorthUp = static_cast<uint8_t>(row.northUp);
    car.SetPosition(1, 2, row.heading);
    White();
    // Started after White(), whose FillRect would otherwise be counted with the single call
    // expected from Draw.
    Gdi_StartRecording(dc_);
    ASSERT_EQ(car.Draw(dc_, &layout_), 1);
    const std::vector<GdiRecord> calls = Gdi_Recorded();
    Gdi_StopRecording();
    EXPECT_TRUE(Shows(100, 100, row.id)) << row.heading << " north-up " << row.northUp;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, GdiOp::TransparentImage);
    // Magenta reads the same in RGB and COLORREF order; the mask drops the top byte.
    EXPECT_EQ(calls[0].color & 0xFFFFFF, 0xFF00FFu);
    // The 32 x 32 image is centred on (100, 100): 100 - 16 = 84.
    EXPECT_EQ(calls[0].dst.left, 84);
    EXPECT_EQ(calls[0].dst.top, 84);
    EXPECT_EQ(GetPixel(dc_, 84, 84) & 0xFFFFFF, RGB(255, 255, 255)) << "the magenta corner is left out";
  }
  // A negative heading keeps the last one.
  car.SetPosition(3, 4, -1);
  EXPECT_EQ(car.GetHeading(), 200);
  EXPECT_EQ(car.GetPosition().longitude, 3);
}

TEST_F(MapPartsTest, TheCompassShowsTheStateIconByModeAndTheImageByAngle) {
  CMapDisplayFlags flags;
  flags.m_bNorthUp = 0;
  CCompass compass;
  ASSERT_EQ(compass.Init(window_, &flags, &layout_), 1);
  uint8_t record[GPS_RECORD_SIZE] = {};
  const struct {
    // Unlike the car's nearest image, the rows follow (angle - 1) / 15: 15 gives 0, 30 gives 1 and
    // 359 gives 23. From 360 on no compass is drawn, and a mode outside 1 to 3 shows the icon of
    // mode 1.
    int mode, angle;
    uint32_t icon;
    int image;  // -1: no compass drawn
  } rows[] = {{1, 15, 100, 0}, {2, 30, 101, 1}, {3, 359, 102, 23}, {0, 360, 100, -1}, {7, -5, 100, -1}};
  for (const auto& row : rows) {
    GPS_PutLe32(record, GPS_OFF_MODE, row.mode);
    // The mode comes from the record. The next call has no record and sets only the angle, so the
    // mode given here must outlast it.
    compass.SetState(record, 0);
    compass.SetState(nullptr, row.angle);
    if (row.angle < 0) compass.SetState(nullptr, 400);  // a negative angle leaves it: give one outside
    White();
    ASSERT_EQ(compass.Draw(dc_, &layout_), 1);
    // (15, 15) lies inside the icon at 10..29, and (60, 30) inside the compass, which spans 40..87
    // across and 10..57 down.
    EXPECT_TRUE(Shows(15, 15, row.icon)) << row.mode;
    if (row.image >= 0) EXPECT_TRUE(Shows(60, 30, 200 + static_cast<uint32_t>(row.image))) << row.angle;
    else EXPECT_EQ(GetPixel(dc_, 60, 30) & 0xFFFFFF, RGB(255, 255, 255)) << row.angle;
  }
  // By its angle alone, 200 would give image 199 / 15 = 13; north-up overrides it.
  flags.m_bNorthUp = 1;
  compass.SetState(nullptr, 200);
  White();
  compass.Draw(dc_, &layout_);
  EXPECT_TRUE(Shows(60, 30, 200)) << "north-up: image 0";
  EXPECT_EQ(gErrorBoxes, 0);
}

TEST_F(MapPartsTest, AMissingImageIsReportedAndEndsTheLoad) {
  // The images are read in Init, so emptying the file that SetUp wrote is enough to make both
  // loads fail.
  device_.Write("My Flash Disk/OrvikResource.dat", "");
  CMapDisplayFlags flags;
  CCarMark car;
  EXPECT_EQ(car.Init(window_, &flags, &layout_), 0);
  CCompass compass;
  EXPECT_EQ(compass.Init(window_, &flags, &layout_), 0);
  // Going on after a failure would raise a box for each of the car's 24 images and the compass's
  // 27.
  EXPECT_EQ(gErrorBoxes, 2) << "one box each, at the first image";
  EXPECT_EQ(car.Draw(dc_, &layout_), 0);
}

TEST_F(MapPartsTest, MapButtonsDrawTheirStateAndKeepTheirLabelWithinTheCapacity) {
  const struct {
    // The capacity is the setting plus one for the terminator. The setting is held to 1..1024 (0
    // gives 2, 99999999 gives 1025) and is 192 when absent.
    const char* setting;
    int capacity;
  } rows[] = {{"", 193}, {"LabelMaxWord=4\r\n", 5}, {"LabelMaxWord=0\r\n", 2}, {"LabelMaxWord=99999999\r\n", 1025}};
  for (const auto& row : rows) {
    device_.Write("My Flash Disk/Orvik.ini", std::string("[Setting]\r\n") + row.setting);
    // Constructed after the file is written and asked for its capacity before Create: the setting
    // is already read by then.
    CMapButton button;
    EXPECT_EQ(button.GetCapacity(), row.capacity) << row.setting;
    ASSERT_EQ(button.Create(10, 20, 58, 68, u"現在地ボタン", 1301, window_), 1);
    // The label has six characters, so capacity 5 keeps four and capacity 2 keeps one; substr
    // stops at the end for the larger ones.
    EXPECT_EQ(std::u16string(button.GetText()), std::u16string(u"現在地ボタン").substr(0, static_cast<size_t>(row.capacity - 1)));
  }
  CMapButton button;
  button.Create(100, 100, 132, 132, u"", 1302, window_);
  EXPECT_EQ(button.LoadImages(300, 301), 1);
  const struct {
    // State 0 shows the first image and state 1 the second. State 2 draws nothing yet still
    // answers 1; id 0 marks that row.
    int state;
    int drawn;
    uint32_t id;
  } states[] = {{0, 1, 300}, {1, 1, 301}, {2, 1, 0}};
  for (const auto& s : states) {
    button.SetState(s.state);
    White();
    EXPECT_EQ(button.Draw(dc_), s.drawn);
    if (s.id) EXPECT_TRUE(Shows(116, 116, s.id)) << s.state;
    else EXPECT_EQ(GetPixel(dc_, 116, 116) & 0xFFFFFF, RGB(255, 255, 255)) << s.state;
  }
  // A failed load also gives up the normal image loaded before, so Draw in state 0 then answers 0.
  EXPECT_EQ(button.LoadImages(9999, 0), 0) << "no such normal image";
  button.SetState(0);
  EXPECT_EQ(button.Draw(dc_), 0);
}

}  // namespace

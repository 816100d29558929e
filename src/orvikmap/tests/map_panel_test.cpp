// The normal-road panel on the recording device context, from a writer-made layout of every panel
// item and an image file whose images carry their id in their colour: the texts, the places of the
// guide points on the distance bar, the icons by class and the widened intersection name box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "app/image_errors.h"
#include "app/screen_data.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/tests/support/panel_script.h"
#include "reswriter/res_writer.h"
#include "wfc/animate_ctrl.h"
#include "wfc/res_image.h"
#include "vistrel/vistrel.h"
#include "wincompat/gdi_record.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

// The first image id of an item's set.
int FirstId(int item) { return item * 100 + 50; }

// Gives each test a temporary device holding a layout and an image file, a panel object
// initialised from them, and a 480 x 272 memory bitmap to draw on. The helpers turn the recorded
// drawing calls into short lists, and a blit is recognised by the handle of its source bitmap, not
// by its pixels.
class NormalPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    // The program path is state of the whole process, so the old one is kept for TearDown.
    // Pointing it at My Flash Disk lets the layout be loaded by its bare name from the folder it
    // is written to.
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    // Replaces the error box with an empty function, so a failed load shows up as a failed
    // assertion and does not wait for somebody to press a button.
    APP_SetErrorBoxForTest([] {});
    // Every item 0..70; the panel's own with their places (x, y, width, height), fonts and colours.
    std::map<int, std::string> places = {
        {13, "0,40,120,232"},  {14, "10,0,18,18"},  {15, "6,0,26,26"},  {17, "10,0,18,18"}, {18, "10,0,18,18"},
        {48, "40,60,10,240"},  {49, "40,30,0,0"},   {50, "40,10,0,0"},  {56, "40,230,80,20"},
        {57, "40,250,80,20"},  {58, "40,210,80,20"}, {59, "140,0,200,24"},
        {22, "160,100,18,18"}, {23, "300,150,18,18"}, {24, "0,0,18,18"},   {25, "0,0,2,18"},
        {26, "0,0,2,18"},      {27, "0,0,2,18"},      {69, "0,0,1,18"},    {28, "0,0,18,4"},
        {29, "0,0,18,4"},      {30, "0,0,18,4"},      {31, "200,60,100,60"}, {32, "320,60,24,24"},
        {33, "190,50,160,90"}, {55, "190,50,160,90"},
        {34, "240,0,240,272"}, {35, "240,250,240,22"}, {36, "250,250,18,18"}, {43, "400,200,30,30"},
        {44, "10,20,0,0"},     {37, "240,10,200,36"}, {38, "240,50,200,36"}, {39, "240,90,200,36"},
        {42, "244,12,24,24"},  {41, "244,52,24,24"},  {40, "244,92,24,24"},  {53, "300,30,14,14"},
        {52, "300,70,14,14"},  {51, "300,110,14,14"}, {60, "240,140,100,20"}, {61, "340,140,100,20"},
        {46, "240,170,200,80"}, {45, "250,170,24,24"}, {62, "280,170,150,60"}};
    std::string layout;
    // The position of a line in the layout is its item number, so the items without a place of
    // their own are written too, with a plain 16 x 16 box.
    for (int item = 0; item <= 70; ++item) {
      const auto place = places.count(item) ? places[item] : std::string("0,0,16,16");
      // Items 55 to 68 carry text and get a font, except 59. That one is the place of the
      // intersection name's box, whose width is tested against the context's own font.
      const bool text = (item >= 55 && item <= 68) && item != 59;
      layout += "1,0," + std::to_string(FirstId(item)) + ",0,0,0," + place + "," + (text ? "x,00FF00,0,MS Gothic,16" : ",0000FF,0") + "\r\n";
    }
    device_.Write("My Flash Disk/Map.rsu", layout);
    std::map<uint32_t, std::string> bitmaps;
    for (const MAP_PanelImageRow& row : MAP_PANEL_IMAGES)
      for (int k = 0; k < row.count; ++k) {
        // Ids of a set start at item * 100 + 50 and go on by the row's step. With a step of 1,
        // image 5 of item 22 would be 2250 + 5 = 2255.
        const uint32_t id = static_cast<uint32_t>(FirstId(row.item) + k * row.step);
        RSW_Image image;
        image.width = image.height = 26;
        image.pixels.assign(26 * 26, id);
        std::string error;
        ASSERT_TRUE(RSW_Bitmap(image, &bitmaps[id], &error)) << error;
      }
    // The animation's two further frames.
    for (uint32_t id : {static_cast<uint32_t>(FirstId(43) + 1), static_cast<uint32_t>(FirstId(43) + 2)}) {
      RSW_Image image;
      image.width = image.height = 30;
      image.pixels.assign(30 * 30, id);
      std::string error;
      ASSERT_TRUE(RSW_Bitmap(image, &bitmaps[id], &error)) << error;
    }
    std::string file, error;
    ASSERT_TRUE(RSW_ResourceFile(bitmaps, &file, &error)) << error;
    device_.Write("My Flash Disk/OrvikResource.dat", file);
    // Both files have to be on the device by now, and the layout loaded, because Init is handed
    // the layout.
    ASSERT_EQ(layout_.LoadFile(u"Map.rsu", -1), 1);
    ASSERT_EQ(panels_.Init(nullptr, &layout_), 1);
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    // Made from the screen's context and not from dc_: a new memory context holds a one-pixel
    // monochrome bitmap, and a bitmap compatible with it would be monochrome as well.
    bitmap_ = CreateCompatibleBitmap(screen_, 480, 272);
    old_ = SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test in the middle of a recording, so it is ended here in any case.
    Gdi_StopRecording();
    // The old bitmap goes back first, since a bitmap cannot be deleted properly while a context
    // still has it selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
    APP_SetErrorBoxForTest(nullptr);
    Host_SetProgramPath(previousProgram_);
  }
  std::vector<GdiRecord> Draw() {
    Gdi_StartRecording(dc_);
    EXPECT_EQ(panels_.DrawNormalPanel(dc_, &layout_), 1);
    // The calls are copied out before the recording stops, so the list no longer depends on the
    // recorder.
    std::vector<GdiRecord> calls = Gdi_Recorded();
    Gdi_StopRecording();
    return calls;
  }
  // The blits of one image set: (index in the set, top y).
  std::vector<std::pair<int, int>> Blits(const std::vector<GdiRecord>& calls, MAP_PanelImageSet set) {
    // GetImage returns null past the last image of a set, which ends the inner loop. Calls without
    // a source bitmap, such as texts and lines, are passed over.
    std::vector<std::pair<int, int>> out;
    for (const GdiRecord& g : calls)
      for (int k = 0; panels_.GetImage(set, k); ++k)
        if (g.srcBitmap && g.srcBitmap == panels_.GetImage(set, k)->GetBitmap()) out.push_back({k, g.dst.top});
    return out;
  }
  std::vector<std::u16string> Texts(const std::vector<GdiRecord>& calls) {
    std::vector<std::u16string> out;
    for (const GdiRecord& g : calls)
      if (g.op == GdiOp::DrawText) out.push_back(g.text);
    return out;
  }

  // Members are destroyed in reverse order, so the panels go before the layout they were
  // initialised with, and the device folder goes last.
  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CScreenData layout_;
  CMapInducement panels_;
  HDC screen_ = nullptr, dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST(NormalPanelTexts, DistancesArrivalAndRemainder) {
  // Up to 1000 m the text is in metres cut down to tens, so 995 gives 990m and 5 gives 0m. From
  // 1001 on it is in kilometres with one decimal, also cut and not rounded: 1999 gives 1.9km.
  const struct {
    int metres;
    std::u16string text;
  } distances[] = {{995, u"990m"}, {1000, u"1000m"}, {1001, u"1.0km"}, {1999, u"1.9km"}, {12340, u"12.3km"}, {5, u"0m"}};
  for (const auto& d : distances) EXPECT_EQ(MAP_DistanceText(d.metres), d.text) << d.metres;
  EXPECT_EQ(MAP_RemainDistanceText(-1), u"**.*km");
  EXPECT_EQ(MAP_RemainDistanceText(2500), u"2.5km");
  // The remainder is in minutes and is added to the clock without its seconds. 23:10 + 75 passes
  // midnight and gives 00:25; 12:00 + 1500 is 25 hours on and gives 13:00. An empty time or a
  // remainder of -1 shows asterisks, and -2 has a text of its own.
  const struct {
    const char16_t* time;
    int remain;
    std::u16string text;
  } arrivals[] = {{u"23:10:05", 75, u"00:25"}, {u"08:05:00", 0, u"08:05"}, {u"23:10:05", -1, u"**:**"},
                  {u"", 10, u"**:**"},        {u"23:10:05", -2, u"計算中"}, {u"12:00:00", 1500, u"13:00"}};
  for (const auto& a : arrivals) EXPECT_EQ(MAP_ArrivalText(a.time, a.remain), a.text) << a.remain;
  // The class is the index into this table. Class 12 gives -1, which stands for no icon at all,
  // while a class outside the table, such as 99, falls back to icon 0.
  const int icons[13] = {0, 0, 2, 6, 1, 7, 3, 5, 4, 4, 2, 6, -1};
  for (int c = 0; c < 13; ++c) EXPECT_EQ(MAP_FacilityIconIndex(c), icons[c]) << c;
  EXPECT_EQ(MAP_FacilityIconIndex(99), 0);
}

TEST_F(NormalPanelTest, WithoutGuidePointsOnlyTheBackgroundIsDrawn) {
  const std::vector<GdiRecord> calls = Draw();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Blits(calls, MAP_IMG_NORMAL_BG), (std::vector<std::pair<int, int>>{{0, 40}}));
  panels_.AddGuidePointItem(u"zero", 1, 7, 0, 0, 0, 0);
  EXPECT_EQ(Draw().size(), 1u) << "a point at 0 m is not on the bar and has no text";
}

TEST_F(NormalPanelTest, FarPointsTakeTheFixedPlacesAndNearOnesAreSpread) {
  // Bar from y 60 (700 m) to 240 (0 m): y = 240 - trunc(180 / 700 * d) - 9.
  panels_.AddGuidePointItem(u"a", 1, 7, 2300, 0, 0, 0);
  // Added after the nearer point but expected before it in the drawing, so the order follows the
  // distance and not the adding.
  panels_.AddGuidePointItem(u"b", 1, 7, 5000, 0, 0, 0);
  EXPECT_EQ(Blits(Draw(), MAP_IMG_SMALL_FACILITY), (std::vector<std::pair<int, int>>{{0, 10}, {0, 30}}))
      << "5000 m at item 50, 2300 m at item 49, the farther drawn first";
  panels_.ClearGuidePointList();
  // The same 5000 m alone still goes to item 50's y of 10, so a single far point leaves item 49's
  // place empty.
  panels_.AddGuidePointItem(u"a", 1, 7, 5000, 0, 0, 0);
  EXPECT_EQ(Blits(Draw(), MAP_IMG_SMALL_FACILITY), (std::vector<std::pair<int, int>>{{0, 10}})) << "a single far point";

  panels_.ClearGuidePointList();
  panels_.AddGuidePointItem(u"near", 4, 7, 120, 0, 0, 0);  // class 4: icon 1
  panels_.AddGuidePointItem(u"next", 6, 7, 125, 0, 0, 0);  // class 6: icon 3
  const std::vector<GdiRecord> calls = Draw();
  // For 120 m, 180 / 700 * 120 is 30.86, cut to 30, so y = 240 - 30 - 9 = 201. The point at 125 m
  // would come to 199 and overlap it, so it is moved up to 201 - 16 = 185.
  const int nearY = 240 - static_cast<int>(180.0 / 700 * 120) - 9;
  EXPECT_EQ(Blits(calls, MAP_IMG_SMALL_FACILITY), (std::vector<std::pair<int, int>>{{3, nearY - 16}}));
  EXPECT_EQ(Blits(calls, MAP_IMG_LARGE_FACILITY), (std::vector<std::pair<int, int>>{{1, nearY}}))
      << "the nearest within 700 m large, 16 pixels below the next";
  // The distance is that of the nearest point. Neither a time nor a remainder has been set, so the
  // other two texts show their asterisks.
  EXPECT_EQ(Texts(calls), (std::vector<std::u16string>{u"120m", u"**:**", u"**.*km"}));
}

TEST_F(NormalPanelTest, ClassesChooseTheirIconsViaPointsTheirMarksAndTheNameBoxWidens) {
  // The two setters feed the texts checked below: 23:10 plus 75 minutes gives the arrival 00:25,
  // and 12340 m gives 12.3km.
  panels_.SetGpsTime(u"23:10:05");
  panels_.SetGuidePoint(0, 12340, 75);
  panels_.AddGuidePointItem(u"gap", 12, 7, 650, 0, 0, 0);  // class 12: nothing drawn
  panels_.AddGuidePointItem(u"via2", 0, 3, 400, 0, 0, 0);
  panels_.AddGuidePointItem(u"goal", 0, 1, 900, 0, 0, 0);
  // Thirty wide characters make the name broader than item 59's 200 pixels, without which the box
  // would have no reason to widen.
  const std::u16string name(30, u'名');
  ASSERT_EQ(panels_.SetCrossName(name.c_str()), 1);
  const std::vector<GdiRecord> calls = Draw();
  EXPECT_EQ(Blits(calls, MAP_IMG_SMALL_FACILITY).size(), 0u);
  EXPECT_EQ(Blits(calls, MAP_IMG_FLAG_GOAL), (std::vector<std::pair<int, int>>{{0, 10}}));
  // The via point at 400 m lies on the bar: 180 / 700 * 400 is 102.86, cut to 102, so y = 240 -
  // 102 - 9 = 129. The goal at 900 m is beyond the bar's 700 m and takes the fixed place at 10.
  EXPECT_EQ(Blits(calls, MAP_IMG_ROUTE_VIA), (std::vector<std::pair<int, int>>{{1, 240 - static_cast<int>(180.0 / 700 * 400) - 9}}));
  EXPECT_EQ(Texts(calls)[0], u"400m");
  EXPECT_EQ(Texts(calls)[1], u"00:25");
  EXPECT_EQ(Texts(calls)[2], u"12.3km");
  // The box: wider than item 59, centred on it, 9 pixels each side of the text.
  RECT measure{0, 0, 0, 0};
  // 0x425 is DT_CALCRECT with DT_SINGLELINE, DT_VCENTER and DT_CENTER: nothing is drawn, and the
  // rectangle comes back with the size of the text.
  DrawTextW(dc_, name.c_str(), -1, &measure, 0x425);
  const int width = measure.right - measure.left;
  ASSERT_GT(width, 200);
  const auto box = Blits(calls, MAP_IMG_CROSS_NAME_BOX);
  ASSERT_EQ(box.size(), 1u);
  for (const GdiRecord& g : calls)
    if (g.op == GdiOp::StretchBlt && g.srcBitmap == panels_.GetImage(MAP_IMG_CROSS_NAME_BOX, 0)->GetBitmap()) {
      // Item 59 runs from 140 to 340, so its middle is 240. The box starts half the text and a 9
      // pixel margin to the left of that, and is the text plus 18 wide.
      EXPECT_EQ(g.dst.left, 140 + 100 - width / 2 - 9);
      EXPECT_EQ(g.dst.right - g.dst.left, width + 18);
      EXPECT_EQ(g.src.right - g.src.left, 200) << "the box image's top-left item-sized part";
    }
  EXPECT_EQ(Texts(calls).back(), name);
}

// The blits of every image set, in order, as "set:index@x,y".
std::vector<std::string> Placed(const CMapInducement& panels, const std::vector<GdiRecord>& calls) {
  // An entry such as "22:5@130,0" is image 5 of the set listed under item 22, with its top left
  // corner at x 130, y 0. Calls that blit none of the panels' images leave no entry.
  std::vector<std::string> out;
  for (const GdiRecord& g : calls)
    for (const MAP_PanelImageRow& row : MAP_PANEL_IMAGES)
      for (int k = 0; panels.GetImage(row.set, k); ++k)
        if (g.srcBitmap && g.srcBitmap == panels.GetImage(row.set, k)->GetBitmap())
          out.push_back(std::to_string(row.item) + ":" + std::to_string(k) + "@" + std::to_string(g.dst.left) + "," +
                        std::to_string(g.dst.top));
  return out;
}

TEST_F(NormalPanelTest, TheLaneStripIsCentredOnItsItemWithEdgesSeparatorsAndRouteArrows) {
  // Items: 22 arrows, 24 route arrows, 25 separator, 26 plain edge, 27 added edge, 69 outer line,
  // 28/29/30 addition marks none/left/right.
  panels_.AddLaneItem(5, 0, 2);   // added on the left
  // The middle value 2 marks the lane as one of the route and also picks route arrow 2, seen below
  // as 24:2. The last value picks the mark under the lane: 0 item 28, 2 item 29, 1 item 30.
  panels_.AddLaneItem(3, 2, 0);   // a lane of the route
  panels_.AddLaneItem(29, 4, 1);  // no arrow image of that number; added on the right
  Gdi_StartRecording(dc_);
  ASSERT_EQ(panels_.DrawLanes(dc_, &layout_), 1);
  std::vector<GdiRecord> calls = Gdi_Recorded();
  Gdi_StopRecording();
  // The pieces follow each other by their widths: the edge at 128 is 2 wide, lane 1 at 130 is 18,
  // the separator at 148 is 2, lane 2 stands at 150 and lane 3 at 170. The right edge is at 188,
  // and the outer lines lie just outside, at 127 and 190.
  EXPECT_EQ(Placed(panels_, calls), (std::vector<std::string>{
                                        "27:0@128,0", "69:0@127,0",                   // left edge, added lane
                                        "22:5@130,0", "29:0@130,18", "25:0@148,0",    // lane 1
                                        "22:3@150,0", "24:2@150,0", "28:0@150,18", "25:0@168,0",  // lane 2
                                        "30:0@170,18",                                // lane 3: only its mark
                                        "27:0@188,0", "69:0@190,0"}))                 // right edge, added lane
      << "three lanes on x = 160 start at 128; without a cross name at y = 0";
  // Call 6 is the route arrow, laid on the arrow of the same lane at 150. It is drawn
  // transparently, so the lane arrow below is not wiped out.
  EXPECT_EQ(calls[6].op, GdiOp::TransparentImage) << "the route arrow over the lane arrow";

  // With an intersection name the strip keeps item 22's y of 100; without one it moved up to 0,
  // into the room the name would take.
  panels_.SetCrossName(u"交差点");
  Gdi_StartRecording(dc_);
  panels_.DrawLanes(dc_, &layout_);
  EXPECT_EQ(Placed(panels_, Gdi_Recorded()).front(), "27:0@128,100");
  // On the highway the strip hangs on item 23 at x 300, y 150. It starts 32 pixels to the left of
  // that as before: 300 - 32 = 268.
  panels_.m_bHighwayMode = 1;
  Gdi_ClearRecorded();
  panels_.DrawLanes(dc_, &layout_);
  EXPECT_EQ(Placed(panels_, Gdi_Recorded()).front(), "27:0@268,150") << "highway: item 23";
  Gdi_StopRecording();

  // A second object is needed because panels_ already has a lane of the route. Middle values of 0
  // and 1 do not count as the route, so the strip is refused as a whole and not drawn partly.
  CMapInducement noRoute;
  ASSERT_EQ(noRoute.Init(nullptr, &layout_), 1);
  noRoute.AddLaneItem(1, 0, 0);
  noRoute.AddLaneItem(2, 1, 0);
  Gdi_StartRecording(dc_);
  EXPECT_EQ(noRoute.DrawLanes(dc_, &layout_), 0);
  EXPECT_TRUE(Gdi_Recorded().empty()) << "no lane of the route: no strip";
  Gdi_StopRecording();
}

TEST_F(NormalPanelTest, TheSignBoardItsPatternArrowsAndTexts) {
  // Indexed by the pattern number. Pattern 0 gives -1, which means no board image, and the others
  // do not keep their order.
  const int patterns[8] = {-1, 6, 5, 0, 3, 4, 2, 1};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(MAP_SignPatternImage(p), patterns[p]) << p;
  // The arrow depends on the item's position and the pattern together. An unknown position such as
  // 5 gives arrow 0.
  const struct {
    int position, pattern, arrow;
  } arrows[] = {{0, 3, 0}, {0, 6, 1}, {0, 1, 2}, {0, 2, 2}, {1, 3, 7}, {1, 1, 8},
                {2, 3, 3}, {2, 6, 4}, {2, 1, 6}, {2, 2, 5}, {5, 1, 0}};
  for (const auto& a : arrows) EXPECT_EQ(MAP_SignArrowImage(a.position, a.pattern), a.arrow) << a.position << "/" << a.pattern;

  // The second value tells whether the item lies in the route's direction. With only a 0 there the
  // draw returns 0, and the next item with a 1 makes the board appear.
  panels_.AddSignItem(0, 0, u"左");
  EXPECT_EQ(panels_.DrawLaneAndSign(dc_, &layout_), 0) << "no item of the route's direction";
  panels_.AddSignItem(2, 1, u"右");
  panels_.SetSignBoard(1, 2);
  Gdi_StartRecording(dc_);
  ASSERT_EQ(panels_.DrawLaneAndSign(dc_, &layout_), 1);
  std::vector<GdiRecord> calls = Gdi_Recorded();
  Gdi_StopRecording();
  // Pattern 2 picks image 5 of set 31 by the table above, and position 2 with pattern 2 picks
  // arrow 5 of set 32. The board's ground comes first so that both lie on top of it.
  EXPECT_EQ(Placed(panels_, calls), (std::vector<std::string>{"33:0@190,50", "31:5@200,60", "32:5@320,60"}));
  ASSERT_GE(calls.size(), 6u);
  // The ground is ANDed with what is already on the context, so the map goes on showing through
  // the board.
  EXPECT_EQ(calls[0].rop, static_cast<DWORD>(SRCAND));
  EXPECT_EQ(calls[1].op, GdiOp::Polyline);
  EXPECT_EQ(calls[1].penColor, RGB(255, 255, 255));
  // Five points draw a closed rectangle, the fifth returning to the first. The third is the lower
  // right corner, at x 349 and y 140.
  EXPECT_EQ(calls[1].points.size(), 5u);
  EXPECT_EQ(calls[1].points[2].x, 190 + 160 - 1);
  EXPECT_EQ(calls[1].points[2].y, 50 + 90);
  std::vector<GdiRecord> texts;
  for (const GdiRecord& g : calls)
    if (g.op == GdiOp::DrawText) texts.push_back(g);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, u"左");
  // The two texts share the board at its middle, x 270: the left one ends at 350 - 81 = 269 and
  // the right one begins at 190 + 81 = 271.
  EXPECT_EQ(texts[0].dst.top, 50 + 29);
  EXPECT_EQ(texts[0].dst.right, 350 - 81);
  EXPECT_EQ(texts[1].dst.left, 190 + 81);
  EXPECT_EQ(texts[1].flags, static_cast<UINT>(DT_CENTER | DT_WORDBREAK));

  // Pattern 0: the texts and the arrow without the board.
  panels_.SetSignBoard(1, 0);
  Gdi_StartRecording(dc_);
  ASSERT_EQ(panels_.DrawLaneAndSign(dc_, &layout_), 1);
  EXPECT_EQ(Placed(panels_, Gdi_Recorded()), (std::vector<std::string>{"32:3@320,60"}));
  Gdi_StopRecording();
}

TEST_F(NormalPanelTest, TheAnimationStartsPausesResumesAndStops) {
  wintest::EnsureClass(u"PanelParent", DefWindowProcW);
  // The parent is created visible, because IsWindowVisible is true for a child only if its parents
  // are visible too. The fixture's own panels have no parent window, hence the separate object
  // below.
  HWND parent = CreateWindowExW(0, u"PanelParent", u"", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr);
  CMapInducement panels;
  ASSERT_EQ(panels.Init(parent, &layout_), 1);
  EXPECT_EQ(panels.PauseAnimation(), 0) << "nothing to pause";
  ASSERT_EQ(panels.StartAnimation(&layout_), 1);
  // The state is 2 after the start, 1 after a pause and 0 once the animation is stopped.
  EXPECT_EQ(panels.m_nAnimState, 2);
  ASSERT_NE(panels.GetAnimation(), nullptr);
  EXPECT_EQ(panels.GetAnimation()->GetFrameCount(), 3);
  EXPECT_EQ(panels.StartAnimation(&layout_), 0) << "one at a time";
  // The frames are drawn by the animation's own thread and not on dc_, so the recording is not
  // tied to that context.
  Gdi_StartRecording(nullptr);
  EXPECT_EQ(panels.ResumeAnimation(), 1);
  EXPECT_TRUE(panels.GetAnimation()->IsPlaying());
  // Gives the frame thread time to draw at least once before the recorded calls are read.
  Sleep(150);
  // The frames show from item 44's offset in the window at item 43.
  bool fromOffset = false;
  for (const GdiRecord& r : Gdi_Recorded())
    fromOffset |= r.op == GdiOp::BitBlt && r.dst.right - r.dst.left == 30 && r.src.left == 10 && r.src.top == 20;
  Gdi_StopRecording();
  EXPECT_TRUE(fromOffset);
  EXPECT_EQ(panels.PauseAnimation(), 1);
  EXPECT_EQ(panels.m_nAnimState, 1);
  EXPECT_FALSE(panels.GetAnimation()->IsPlaying()) << "the frame thread has ended";
  EXPECT_FALSE(IsWindowVisible(panels.GetAnimation()->GetSafeHwnd()));
  // Pausing twice is allowed and still returns 1; only without an animation, as at the beginning,
  // does it return 0.
  EXPECT_EQ(panels.PauseAnimation(), 1);
  EXPECT_EQ(panels.ResumeAnimation(), 1);
  EXPECT_TRUE(IsWindowVisible(panels.GetAnimation()->GetSafeHwnd()));
  // Leaving the highway stops it.
  panels.SetRoadMode(1, u"一般道");
  EXPECT_EQ(panels.GetAnimation(), nullptr);
  EXPECT_EQ(panels.m_nAnimState, 0);
  // Starting works again after a stop, which shows that SetRoadMode cleared the state and did not
  // only hide the window.
  ASSERT_EQ(panels.StartAnimation(&layout_), 1);
  ASSERT_EQ(panels.ResumeAnimation(), 1);
  // The destructor stops a running animation before the window goes.
  DestroyWindow(parent);
}

TEST_F(NormalPanelTest, RouteMarksInTheirOrderAndOnlyOnTheScreen) {
  CVistrel engine;
  // The engine reports success with 0, unlike the panels' methods, which return 1.
  ASSERT_EQ(engine.Create(screen_, 480, 272), 0);
  engine.SetCenter(128736000, 32832000);
  RECT rect{0, 0, 480, 272};
  const long scale = engine.GetRealScale();
  // Map points whose view x is exactly the one wanted.
  auto point = [&](long wantX, long wantY) {
    long lon = 0, lat = 0;
    // Going to map units and back can miss the wanted pixel by rounding. Longitudes up to two
    // units to either side are tried, and the first that converts back to exactly the wanted x is
    // taken, since the limit tested below is a single pixel.
    engine.GetMapPoint(&rect, wantX, wantY, scale, &lon, &lat);
    for (long step : {0L, 1L, -1L, 2L, -2L}) {
      long x = 0, y = 0;
      engine.GetViewPoint(&rect, lon + step, lat, scale, &x, &y);
      if (x == wantX) return APP_GeoPoint{static_cast<LONG>(lon + step), static_cast<LONG>(lat)};
    }
    ADD_FAILURE() << "no map point at x " << wantX;
    return APP_GeoPoint{};
  };
  // Start and goal lie on the two sides of the left limit: the mark at -17 is still drawn, with
  // its left edge at -17 - 9 = -26, and the one at -18 is dropped.
  panels_.m_ptStart = point(-17, 100);
  panels_.m_ptGoal = point(-18, 100);
  const APP_GeoPoint via = point(200, 100), facility = point(300, 120);
  // The same via point is added twice and one of the two is then hidden. Both would land on the
  // same pixels, so only the number of 21:0 entries shows whether the hidden one was left out.
  panels_.AddViaPoint(via.longitude, via.latitude, 2);
  panels_.AddViaPoint(via.longitude, via.latitude, 2);
  panels_.GetViaList()->next->next->shown = 0;
  // The two points share a place but differ in the third value. Only the one with 7 gets a
  // facility mark; the one with 1, the value the goal has in the tests above, gets none.
  panels_.AddGuidePointItem(u"P", 1, 7, 500, 0, facility.longitude, facility.latitude);
  panels_.AddGuidePointItem(u"D", 1, 1, 900, 0, facility.longitude, facility.latitude);
  Gdi_StartRecording(dc_);
  EXPECT_EQ(panels_.DrawRouteMarks(&engine, dc_, rect, &layout_), 1);
  std::vector<GdiRecord> calls = Gdi_Recorded();
  Gdi_StopRecording();
  EXPECT_EQ(Placed(panels_, calls), (std::vector<std::string>{"19:0@-26,91", "21:0@191,91", "54:0@293,111"}))
      << "the start at x = -17 drawn, the goal at -18 not; the hidden via point left out";
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].op, GdiOp::TransparentImage) << "the facility mark";
  engine.Destroy();
}

TEST(HighwayPanelTexts, ArrowsServicesJunctionsAndTexts) {
  // Indexed by the facility's class; a class beyond the table, such as 40, gives kind 0.
  const int kinds[13] = {2, 2, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 2};
  for (int c = 0; c < 13; ++c) EXPECT_EQ(MAP_HighwayArrowKind(c), kinds[c]) << c;
  EXPECT_EQ(MAP_HighwayArrowKind(40), 0);
  // Bits 3 to 15 of the mask each stand for an icon, in an order of their own, and bits 0 to 2 for
  // none, so 0x0007 gives an empty list. The second value limits the length, but a limit of 0
  // still leaves one icon.
  const struct {
    uint16_t mask;
    int max;
    std::vector<int> icons;
  } services[] = {{(1 << 3) | (1 << 15), 1, {0}},  {(1 << 3) | (1 << 15), 0, {0}},
                  {(1 << 3) | (1 << 15), 5, {0, 2}}, {0x0007, 5, {}},
                  {0xFFF8, 13, {0, 2, 1, 4, 3, 11, 12, 8, 9, 10, 7, 6, 5}}};
  for (const auto& s : services) EXPECT_EQ(MAP_ServiceIcons(s.mask, s.max), s.icons) << s.mask << "/" << s.max;
  EXPECT_EQ(MAP_JunctionArrow(0), 0);
  EXPECT_EQ(MAP_JunctionArrow(1), 2);
  EXPECT_EQ(MAP_JunctionArrow(2), 1);
  EXPECT_EQ(MAP_JunctionArrow(7), 0);
  // Here metres are cut to hundreds, not to tens as on the normal road: 950 gives 900. At 1000 m
  // the text is still in metres, and longer distances are in kilometres.
  EXPECT_EQ(MAP_HighwayDistanceText(950), u"約 900m");
  EXPECT_EQ(MAP_HighwayDistanceText(1000), u"約 1000m");
  EXPECT_EQ(MAP_HighwayDistanceText(12340), u"約12.3km");
  EXPECT_EQ(MAP_HighwayRemainText(5300), u"まで 5.3km");
  EXPECT_EQ(MAP_HighwayRemainText(-1), u"まで**.*km");
  EXPECT_EQ(MAP_HighwayArrivalText(u"23:10:05", 75), u"00:25着");
  EXPECT_EQ(MAP_HighwayArrivalText(u"", 75), u"**:**着");
  EXPECT_EQ(MAP_HighwayArrivalText(u"23:10:05", -2), u"計算中");
}

TEST_F(NormalPanelTest, TheHighwayPanelRowsServicesAndTheJunctionBoard) {
  panels_.SetRoadMode(2, u"東名高速");
  panels_.m_nFacilOffset = 4;
  // The guide point below has four service bits set, but with this maximum only three icons
  // appear. They are 16 wide with the offset of 4 between them, so they stand at 300, 320 and 340.
  panels_.m_nFacilMaxCount = 3;
  panels_.AddGuidePointItem(u"IC", 3, 7, 12340, (1 << 3) | (1 << 15) | (1 << 14) | (1 << 13), 0, 0);
  panels_.AddSignItem(1, 1, u"静岡");
  Gdi_StartRecording(dc_);
  ASSERT_EQ(panels_.DrawHighwayPanel(dc_, &layout_), 1);
  // The number in front names the image set and not the place. Row 0's arrow comes from set 40 but
  // stands on item 42's place at 244,12, and its services come from set 51 but stand on item 53's
  // at 300,30. Image 43 is drawn at item 43's place less item 44's offset: 400 - 10 = 390 and 200
  // - 20 = 180.
  std::vector<GdiRecord> calls = Gdi_Recorded();
  Gdi_StopRecording();
  // One guide point fills row 0 only; its arrow kind 0 (class 3); three service icons 16 + 4 apart.
  // Without lanes the junction board, its texts and arrow move to the top of the screen.
  EXPECT_EQ(Placed(panels_, calls),
            (std::vector<std::string>{"34:0@240,0", "35:0@240,250", "20:0@250,250", "43:0@390,180", "37:0@240,10",
                                      "40:0@244,12", "51:0@300,30", "51:2@320,30", "51:1@340,30", "46:0@240,0",
                                      "45:2@250,60"}));
  std::vector<std::u16string> texts;
  for (const GdiRecord& g : calls)
    if (g.op == GdiOp::DrawText) texts.push_back(g.text);
  // The row's name and distance come first, then the two footer texts, which show asterisks
  // because no remainder or time was set, and the board's word and name at the end.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"IC", u"約12.3km", u"まで**.*km", u"**:**着", u"方面", u"静岡"}));
  EXPECT_EQ(layout_.GetRect(46).top, 170) << "the layout itself is not moved";

  // With lanes the board stays where the layout puts it.
  panels_.AddLaneItem(1, 2, 0);
  Gdi_StartRecording(dc_);
  ASSERT_EQ(panels_.DrawHighwayPanel(dc_, &layout_), 1);
  const std::vector<std::string> placed = Placed(panels_, Gdi_Recorded());
  Gdi_StopRecording();
  // The lane strip may add blits of its own, so the two entries are searched for in the list.
  // Board and arrow are both 170 lower than before: 0 becomes 170 and 60 becomes 230.
  EXPECT_NE(std::find(placed.begin(), placed.end(), "46:0@240,170"), placed.end());
  EXPECT_NE(std::find(placed.begin(), placed.end(), "45:2@250,230"), placed.end());
}

// A highway row holds one line: a long facility name is cut where its distance begins, so the two
// never overlap (a short name is drawn in the whole row as before).
TEST_F(NormalPanelTest, ALongFacilityNameEndsWhereItsDistanceBegins) {
  panels_.SetRoadMode(2, u"東名高速");
  const std::u16string name = u"Roquebrune-Cap Martin Roquebrune-Cap Martin";
  const std::u16string distance = MAP_HighwayDistanceText(300);
  panels_.m_nFacilOffset = 4;
  panels_.m_nFacilMaxCount = 3;
  panels_.AddGuidePointItem(name.c_str(), 3, 7, 300, (1 << 3) | (1 << 15) | (1 << 14) | (1 << 13), 0, 0);
  panels_.AddSignItem(1, 1, u"静岡");
  Gdi_StartRecording(dc_);
  ASSERT_EQ(panels_.DrawHighwayPanel(dc_, &layout_), 1);
  const std::vector<GdiRecord> calls = Gdi_Recorded();
  Gdi_StopRecording();
  // Both point into calls, which outlives them. The name is looked up by its full text: the panel
  // passes the whole string and shortens it only by the rectangle it is drawn in.
  const GdiRecord* nameText = nullptr;
  const GdiRecord* distanceText = nullptr;
  for (const GdiRecord& g : calls) {
    if (g.op != GdiOp::DrawText) continue;
    if (g.text == name) nameText = &g;
    if (g.text == distance) distanceText = &g;
  }
  ASSERT_NE(nameText, nullptr);
  ASSERT_NE(distanceText, nullptr);
  LOGFONTW font{};
  ASSERT_TRUE(layout_.GetFont(66, &font));  // the first row's distance font
  HFONT made = CreateFontIndirectW(&font);
  ASSERT_NE(made, nullptr);
  HGDIOBJ old = SelectObject(dc_, made);
  SIZE size{};
  // The width is measured in the font of the distance's own item, and the font is then taken out
  // of the context before it is deleted.
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, distance.c_str(), static_cast<int>(distance.size()), &size));
  SelectObject(dc_, old);
  DeleteObject(made);
  ASSERT_GT(size.cx, 0);
  // The distance's glyphs begin their measured width to the left of its right edge, so the name's
  // rectangle may reach that far and no further.
  EXPECT_LE(nameText->dst.right + size.cx, distanceText->dst.right) << "the name runs into the distance";
  // A rectangle squeezed to nothing would pass the check above, so the name must keep some width.
  EXPECT_LT(nameText->dst.left, nameText->dst.right);
}

// The junction board's name and "方面" never share a pixel row, whatever the name's length: each text
// the panel draws is drawn again alone, in the board's font, onto a black page, and the rows its ink
// covers are compared. A short name leaves "方面" in the middle of the box; a long one wraps above it;
// one too long for the box keeps whole lines and "方面" stays whole at the bottom.
TEST_F(NormalPanelTest, TheJunctionBoardsNameAndItsWordNeverOverlap) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 480;
  // A negative height puts the top row first in memory, so pixel x, y is at index y * 480 + x.
  info.bmiHeader.biHeight = -272;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* at = nullptr;
  HBITMAP page = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &at, nullptr, 0);
  ASSERT_NE(page, nullptr);
  // The pixels belong to the bitmap section and are gone once page is deleted at the end.
  const uint32_t* pixels = static_cast<const uint32_t*>(at);
  HDC pageDc = CreateCompatibleDC(screen_);
  HGDIOBJ pageOld = SelectObject(pageDc, page);
  LOGFONTW font{};
  ASSERT_TRUE(layout_.GetFont(62, &font));
  HFONT made = CreateFontIndirectW(&font);
  ASSERT_NE(made, nullptr);
  // The first and last row of a recorded text's ink, {-1, -1} when it leaves none.
  auto inkRows = [&](const GdiRecord& g) {
    // The page is blackened before each text, so the ink found belongs to this one alone.
    RECT all{0, 0, 480, 272};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(pageDc, &all, black);
    DeleteObject(black);
    HGDIOBJ oldFont = SelectObject(pageDc, made);
    SetTextColor(pageDc, RGB(255, 255, 255));
    SetBkMode(pageDc, TRANSPARENT);
    // A copy is passed because DrawTextW may write to its rectangle. The recorded flags are used
    // again, so the text wraps and aligns as it did on the panel.
    RECT area = g.dst;
    DrawTextW(pageDc, g.text.c_str(), -1, &area, g.flags);
    SelectObject(pageDc, oldFont);
    std::pair<int, int> rows{-1, -1};
    for (int y = 0; y < 272; ++y)
      for (int x = 0; x < 480; ++x)
        if (pixels[y * 480 + x] & 0xFFFFFF) {
          // The first row is set only once, while the last moves down with each row that has ink.
          // One lit pixel settles a row, so the scan then breaks off to the next.
          if (rows.first < 0) rows.first = y;
          rows.second = y;
          break;
        }
    return rows;
  };
  const RECT box = layout_.GetRect(62);  // the lane strip shows: the board keeps its place
  const struct {
    const char* what;
    std::u16string name;
    bool centred;  // "方面" in the middle of the box
  } cases[] = {
      {"one line", u"静岡", true},
      {"two lines", u"Roquebrune-Cap MartinIC", false},
      {"more than the box holds", u"Roquebrune-Cap Martin Menton Sospel Breil-sur-Roya Tende IC", false},
      {"kana and kanji without spaces", u"東京湾アクアライン連絡道木更津金田インターチェンジ", false},
  };
  panels_.SetRoadMode(2, u"東名高速");
  panels_.AddLaneItem(1, 2, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the names of the earlier cases would still be in the list. The lane added
    // before the loop stays, and it keeps the board from moving to the top.
    panels_.ClearSignBoard();
    panels_.AddSignItem(1, 1, c.name.c_str());
    Gdi_StartRecording(dc_);
    ASSERT_EQ(panels_.DrawHighwayPanel(dc_, &layout_), 1);
    const std::vector<GdiRecord> calls = Gdi_Recorded();
    Gdi_StopRecording();
    const GdiRecord* word = nullptr;
    const GdiRecord* name = nullptr;
    for (const GdiRecord& g : calls) {
      if (g.op != GdiOp::DrawText) continue;
      if (g.text == u"方面") word = &g;
      if (g.text == c.name) name = &g;
    }
    ASSERT_NE(word, nullptr);
    ASSERT_NE(name, nullptr);
    const std::pair<int, int> wordInk = inkRows(*word), nameInk = inkRows(*name);
    // Also catches a text that left no ink, whose -1 lies above the box.
    ASSERT_GE(wordInk.first, box.top);
    ASSERT_GE(nameInk.first, box.top + 6) << "the name begins 6 px below the box's top";
    EXPECT_LT(nameInk.second, wordInk.first) << "the name's ink reaches into the rows of 方面";
    EXPECT_LT(wordInk.second, box.bottom) << "方面 is cut at the box's bottom";
    RECT measure{0, 0, 480, 0};
    HGDIOBJ oldFont = SelectObject(pageDc, made);
    // With DT_CALCRECT the return value is the height of one line in the board's font, which
    // serves as the measure for the tolerances below.
    const int oneLine = DrawTextW(pageDc, u"方面", -1, &measure, DT_SINGLELINE | DT_CALCRECT);
    SelectObject(pageDc, oldFont);
    EXPECT_GE(nameInk.second - nameInk.first + 1, oneLine / 2) << "the name lost its first line";
    if (c.centred) {
      // The box runs from 170 to 230, so its middle is 200. Ink seldom fills its line evenly, so
      // half a line of deviation is accepted.
      const int middle = (box.top + box.bottom) / 2, inkMiddle = (wordInk.first + wordInk.second) / 2;
      EXPECT_LE(std::abs(inkMiddle - middle), oneLine / 2) << "方面 left the middle of the box";
    }
  }
  DeleteObject(made);
  // The page is taken out of its context before either is deleted. The font was already taken out
  // after each use, so it could go first.
  SelectObject(pageDc, pageOld);
  DeleteDC(pageDc);
  DeleteObject(page);
}

// The panels laid from their layers are the frame drawn from scratch, pixel for pixel, over a map of
// noise (the sign boards are ANDed with it): on the first frame of a change (drawn on the frame), the
// second (the layer made) and the third (the layer laid again), whatever changed.
TEST_F(NormalPanelTest, PanelsLaidFromTheirLayersAreTheFrameDrawnFromScratch) {
  // A 480 x 272 bitmap section with its context, whose pixels can be read and written as bytes.
  // The object owns both handles and frees them in its destructor, so it must not be copied.
  struct Bits {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    explicit Bits(HDC like) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = 480;
      info.bmiHeader.biHeight = -272;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      void* at = nullptr;
      bitmap = CreateDIBSection(like, &info, DIB_RGB_COLORS, &at, nullptr, 0);
      bits = static_cast<uint8_t*>(at);
      dc = CreateCompatibleDC(like);
      old = SelectObject(dc, bitmap);
    }
    ~Bits() {
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(bitmap);
    }
  };
  // The comparison picture gets the same kind of bitmap as dc_, so both pass through the same
  // pixel format and any difference comes from the drawing.
  HDC scratch = CreateCompatibleDC(screen_);
  HBITMAP scratchBitmap = CreateCompatibleBitmap(screen_, 480, 272);
  HGDIOBJ scratchOld = SelectObject(scratch, scratchBitmap);
  Bits noise(screen_), laid(screen_), drawn(screen_);
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  using maptest::PanelScript;
  const PanelScript normal = maptest::NormalRoadScriptAt(0, 0), highway = maptest::HighwayScriptAt(0, 0);
  const struct {
    const char* name;
    bool highway;
    // The change is applied to a fresh copy of the road's script, so the steps do not add up. The
    // panels do stay the same object through the loop, and each step therefore meets the layers
    // left by the one before.
    std::function<void(PanelScript*)> change;
  } steps[] = {
      {"the normal road", false, [](PanelScript*) {}},
      {"the nearest point nearer", false, [](PanelScript* s) { s->guidePoints[0].distance = 90; }},
      {"another arrival time", false, [](PanelScript* s) { s->gpsTime = u"23:11:00"; }},
      {"another sign pattern", false, [](PanelScript* s) { s->signPattern = 3; }},
      {"another sign text", false, [](PanelScript* s) { s->signItems[1].text = u"藤沢"; }},
      {"no intersection name: the lanes move up", false, [](PanelScript* s) { s->crossName.clear(); }},
      {"other lanes", false, [](PanelScript* s) { s->lanes = {{2, 2, 2}, {1, 0, 0}}; }},
      {"no lanes, no sign", false, [](PanelScript* s) { s->lanes.clear(), s->signItems.clear(); }},
      {"the highway", true, [](PanelScript*) {}},
      {"a facility nearer", true, [](PanelScript* s) { s->guidePoints[0].distance = 450; }},
      {"another junction sign", true, [](PanelScript* s) { s->signItems[0].text = u"東京"; }},
      {"lanes on the highway", true, [](PanelScript* s) { s->lanes = {{1, 2, 0}, {3, 0, 1}}; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    PanelScript script = step.highway ? highway : normal;
    step.change(&script);
    maptest::PlayPanelScript(panels_, script);
    for (int frame = 0; frame < 3; ++frame) {
      // New noise for each frame: a layer that had kept a piece of the map under it would bring
      // the old noise back and differ. Both targets start from the same bytes.
      for (size_t k = 0; k < 480 * 272 * 4; ++k) noise.bits[k] = static_cast<uint8_t>(rng());
      BitBlt(dc_, 0, 0, 480, 272, noise.dc, 0, 0, SRCCOPY);
      BitBlt(scratch, 0, 0, 480, 272, noise.dc, 0, 0, SRCCOPY);
      panels_.DrawPanels(dc_, &layout_, step.highway);
      // The picture from scratch takes one call on the highway and two on the normal road, where
      // lanes and sign are drawn separately.
      if (step.highway) {
        panels_.DrawHighwayPanel(scratch, &layout_);
      } else {
        panels_.DrawNormalPanel(scratch, &layout_);
        panels_.DrawLaneAndSign(scratch, &layout_);
      }
      // Both frames are copied into bitmap sections, because the pixels of a compatible bitmap
      // cannot be reached directly.
      BitBlt(laid.dc, 0, 0, 480, 272, dc_, 0, 0, SRCCOPY);
      BitBlt(drawn.dc, 0, 0, 480, 272, scratch, 0, 0, SRCCOPY);
      // Counts rows and not pixels, so a failure tells how much of the height is affected.
      int differ = 0;
      for (int y = 0; y < 272; ++y)
        differ += std::memcmp(laid.bits + y * 480 * 4, drawn.bits + y * 480 * 4, 480 * 4) != 0;
      EXPECT_EQ(differ, 0) << "rows differing in frame " << frame;
    }
  }
  SelectObject(scratch, scratchOld);
  DeleteObject(scratchBitmap);
  DeleteDC(scratch);
}

}  // namespace

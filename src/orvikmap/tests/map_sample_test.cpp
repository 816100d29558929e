// The sample's map layout, images and icon code file as make-device writes them: every item the map
// parts and panels read lies on the 480 x 272 screen, every part loads its images, and the images
// drawn with a colour key leave no trace of the key.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/app_context.h"
#include "app/image_errors.h"
#include "app/screen_data.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/map_parts.h"
#include "orvikmap/tests/support/sample_device.h"
#include "wfc/res_image.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

using MapSample = maptest::SampleDeviceTest<false>;

TEST_F(MapSample, EveryItemOfTheMapLiesOnTheScreenAndTheButtonsHaveTheirOwnIds) {
  ASSERT_EQ(layout_.GetCount(), 71);
  std::set<int> ids;
  for (int i = 0; i <= 70; ++i) {
    const ScreenItem* item = layout_.GetRecord(i);
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->valid, 1) << i;
    EXPECT_TRUE(item->x >= 0 && item->y >= 0 && item->x + item->width <= 480 && item->y + item->height <= 272)
        << "item " << i;
    if (i <= 6 || i == 70) {
      EXPECT_NE(item->id, 0) << i;
      EXPECT_TRUE(ids.insert(item->id).second) << "item " << i << " repeats id " << item->id;
      EXPECT_NE(item->images[0], 0) << i;
      EXPECT_NE(item->images[1], 0) << i;
    }
  }
  // The distance bar's height field is its bottom y, below its top; the far places sit above it.
  const ScreenItem* bar = layout_.GetRecord(48);
  EXPECT_LT(bar->y, bar->height);
  EXPECT_LT(layout_.GetRecord(50)->y, layout_.GetRecord(49)->y);
  EXPECT_LT(layout_.GetRecord(49)->y + 18, bar->y);
  // The press-ignore areas cover the compass and the normal-road panel.
  const RECT compass = layout_.GetRect(10), ignore = layout_.GetRect(7), panel = layout_.GetRect(13);
  EXPECT_TRUE(ignore.left <= compass.left && ignore.top <= compass.top && ignore.right >= compass.right &&
              ignore.bottom >= compass.bottom);
  EXPECT_EQ(panel.left, 0);
  EXPECT_EQ(panel.bottom, 272);
  // The highway panel takes the right of the screen, the map keeping the left.
  EXPECT_EQ(layout_.GetRect(34).right, 480);
}

TEST_F(MapSample, EveryPartLoadsItsImagesAndTheIconCodesHaveTheirLogoKinds) {
  CMapInducement panels, demo;
  EXPECT_EQ(panels.Init(nullptr, &layout_), 1);
  EXPECT_EQ(demo.Init(nullptr, &layout_), 1);
  EXPECT_EQ(panels.m_nFacilMaxCount, 5);
  EXPECT_EQ(panels.m_nFacilOffset, 2);
  CMapDisplayFlags flags;
  CCompass compass;
  EXPECT_EQ(compass.Init(nullptr, &flags, &layout_), 1);
  CCarMark car;
  EXPECT_EQ(car.Init(nullptr, &flags, &layout_), 1);
  for (int item : {0, 1, 2, 3, 4, 5, 6, 70}) {
    CMapButton button;
    const ScreenItem* r = layout_.GetRecord(item);
    EXPECT_EQ(button.LoadImages(r->images[0], r->images[1]), 1) << item;
  }
  // The animation's further frames.
  for (int k = 1; k <= 2; ++k) {
    CResImage frame;
    EXPECT_EQ(frame.Load(layout_.GetRecord(43)->images[0] + k), 1) << k;
  }
  EXPECT_EQ(ErrorBoxes(), 0);

  ASSERT_EQ(panels.LoadIconCodeTable(), 1);
  ASSERT_EQ(panels.m_IconCodes.size(), 3u);
  const uint16_t codes[][2] = {{0x1000, 0x1000}, {0x2000, 0x2000}, {0x3000, 0x3000}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(panels.m_IconCodes[i].code, codes[i][0]) << i;
    EXPECT_EQ(panels.m_IconCodes[i].logoKind, codes[i][1]) << i;
  }
}

// Whether a colour is the key's or one smoothed towards it.
bool Magentaish(COLORREF c) { return GetRValue(c) > 140 && GetBValue(c) > 140 && GetGValue(c) < 110; }

TEST_F(MapSample, ImagesDrawnWithTheColourKeyLeaveNoneOfItsColour) {
  CMapInducement panels;
  ASSERT_EQ(panels.Init(nullptr, &layout_), 1);
  struct Keyed {
    MAP_PanelImageSet set;
    int count;
    int sizeItem;
  } keyed[] = {{MAP_IMG_LANE_ROUTE_ARROW, 28, 24},   {MAP_IMG_SIGN_PATTERN, 7, 31}, {MAP_IMG_SIGN_ARROW, 9, 32},
               {MAP_IMG_HWY_ROW_ARROWS, 9, 40},      {MAP_IMG_HWY_JUNCTION_ARROWS, 3, 45},
               {MAP_IMG_FLAG_POINT2, 1, 54}};
  HDC screen = GetDC(nullptr);
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  auto check = [&](const std::string& what, const std::function<BOOL(int x, int y, int w, int h)>& draw, int w, int h) {
    const RECT area{0, 0, w, h};
    FillRect(screen, &area, green);
    ASSERT_TRUE(draw(0, 0, w, h)) << what;
    int keyedPixels = 0, drawn = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const COLORREF c = Screen_GetPixel(x, y);
        keyedPixels += Magentaish(c);
        drawn += !wintest::Near(c, RGB(0, 160, 0));
      }
    EXPECT_EQ(keyedPixels, 0) << what;
    EXPECT_GT(drawn, 0) << what << " draws nothing";
    EXPECT_LT(drawn, w * h) << what << " has no transparent part";
  };
  for (const Keyed& k : keyed) {
    const ScreenItem* size = layout_.GetRecord(k.sizeItem);
    for (int i = 0; i < k.count; ++i)
      check("set " + std::to_string(k.set) + " image " + std::to_string(i),
            [&](int x, int y, int w, int h) {
              return panels.GetImage(k.set, i)->TransparentBlt(x, y, w, h, 0xFF00FF, nullptr, screen);
            },
            size->width, size->height);
  }
  // The car at every heading.
  CMapDisplayFlags flags;
  flags.m_bNorthUp = 1;
  CCarMark car;
  ASSERT_EQ(car.Init(nullptr, &flags, &layout_), 1);
  for (int heading = 0; heading < 360; heading += 15) {
    car.SetScreenPos(16, 16);
    car.SetPosition(0, 0, heading);
    check("car at " + std::to_string(heading), [&](int, int, int, int) { return car.Draw(screen, &layout_); }, 32, 32);
  }
  DeleteObject(green);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(ErrorBoxes(), 0);
}

}  // namespace

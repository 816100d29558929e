// What the window framework's tests share: a throw-away device holding an image resource file made
// by the writer, the headless screen, the framework's control classes, and a top-level window that
// records the commands its controls send.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"
#include "wfc/bitmap_controls.h"
#include "wfc/wnd.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace wfctest {

// An image of one colour (0x00RRGGBB) at 24 bits.
inline RSW_Image Solid(int32_t width, int32_t height, uint32_t rgb) {
  RSW_Image image;
  image.width = width;
  image.height = height;
  image.bitCount = 24;
  image.pixels.assign(static_cast<size_t>(width) * height, rgb);
  return image;
}

// An image whose four quarters have their own colours (top-left, top-right, bottom-left,
// bottom-right), so that a blit's position and orientation show in its pixels.
inline RSW_Image Quarters(int32_t width, int32_t height, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  RSW_Image image = Solid(width, height, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image.pixels[static_cast<size_t>(y) * width + x] = y < height / 2 ? (x < width / 2 ? tl : tr) : (x < width / 2 ? bl : br);
  return image;
}

inline COLORREF Colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A parent window that keeps every WM_COMMAND it receives.
class CommandRecorder : public CWnd {
 public:
  struct Command {
    WPARAM wParam;
    LPARAM lParam;
  };
  ~CommandRecorder() override { Destroy(); }
  bool Make(int width = 480, int height = 272) {
    return Create(0, nullptr, u"recorder", WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr) == 1;
  }
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam) {
    commands.push_back({wParam, lParam});
    return 0;
  }
  // A screen paints its whole area: the framework never erases backgrounds.
  LRESULT OnPaint(WPARAM, LPARAM) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd_, &ps);
    return 0;
  }
  const WFC_MSGMAP* GetMessageMap() const override {
    static const WFC_MSGMAP_ENTRY entries[] = {WFC_ON_MESSAGE(WM_COMMAND, CommandRecorder, OnCommand),
                                               WFC_ON_MESSAGE(WM_PAINT, CommandRecorder, OnPaint), WFC_END_OF_MAP};
    static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
    return &map;
  }
  std::vector<Command> commands;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    static const bool registered = CBmpBtn::RegisterWindowClass() == 1 && CPicture::RegisterWindowClass() == 1;
    ASSERT_TRUE(registered);
  }
  void TearDown() override {
    wintest::Pump();
    Host_SetProgramPath(previousProgram_);
  }

  // Writes "OrvikResource.dat" with the images by id.
  void WriteImages(const std::map<uint32_t, RSW_Image>& images) {
    std::map<uint32_t, std::string> bitmaps;
    for (const auto& [id, image] : images) {
      std::string error;
      ASSERT_TRUE(RSW_Bitmap(image, &bitmaps[id], &error)) << error;
    }
    std::string file, error;
    ASSERT_TRUE(RSW_ResourceFile(bitmaps, &file, &error)) << error;
    device_.Write("My Flash Disk/OrvikResource.dat", file);
  }

  // A PNG of the screen under build/artefacts/.
  static void SaveArtefact(const std::string& name) { EXPECT_TRUE(wintest::SaveArtefact(name)); }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
};

}  // namespace wfctest

/*
 * Checks that images packed by the resource writer come back through the loader and its blits
 * pixel for pixel, and that damaged files load nothing. Each test builds bitmaps in memory, packs
 * them by id into one file under a temporary device root, and loads them by id into a CResImage
 * that draws on a Canvas. The fixture points the program path at the folder of that file before
 * the test runs and restores it afterwards, since the setting outlives a single test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"
#include "wfc/res_image.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/wingdi.h"

namespace {

const char kResourceFile[] = "My Flash Disk/OrvikResource.dat";

// A 32-bit top-down DIB section in its own memory DC, filled with one colour.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr, old = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
  Canvas(int width, int height, COLORREF fill) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the first row in memory the top one, so a pixel is found at y * w +
    // x without flipping.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    dc = CreateCompatibleDC(nullptr);
    old = static_cast<HBITMAP>(SelectObject(dc, bmp));
    // COLORREF keeps red in the low byte while the DIB keeps blue there, so the two are swapped:
    // RGB(1, 2, 3) is 0x030201 and is stored as 0x010203.
    const uint32_t rgb = ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF);
    for (int i = 0; i < w * h; ++i) bits[i] = rgb;
  }
  ~Canvas() {
    // The old bitmap goes back first, because a bitmap still selected into a DC cannot be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // The top byte is masked off because GDI gives it no defined value in a 32-bit DIB.
  uint32_t At(int x, int y) const { return bits[y * w + x] & 0xFFFFFF; }  // 0x00RRGGBB
};

class ResImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVIK_DISPLAY", "headless", 1);
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  }
  void TearDown() override { Host_SetProgramPath(previousProgram_); }

  static std::string Bitmap(const RSW_Image& image) {
    std::string bitmap, error;
    // EXPECT is used because ASSERT can only return from a void function.
    EXPECT_TRUE(RSW_Bitmap(image, &bitmap, &error)) << error;
    return bitmap;
  }
  void WriteResources(const std::map<uint32_t, std::string>& bitmaps) {
    std::string file, error;
    ASSERT_TRUE(RSW_ResourceFile(bitmaps, &file, &error)) << error;
    device_.Write(kResourceFile, file);
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
};

// width x 2 pixels: palette images count through their colours, true-colour ones through a row of
// distinct colours.
RSW_Image Sample(uint16_t bits, int32_t width) {
  RSW_Image image;
  image.bitCount = bits;
  image.width = width;
  image.height = 2;
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808000, 0x008080, 0x123456};
  for (int i = 0; i < 2 * width; ++i) {
    const uint32_t c = colours[i % 8];
    if (bits <= 8) {
      const uint32_t n = 1u << bits;
      image.pixels.push_back(static_cast<uint32_t>(i) % n);
    } else if (bits == 16) {
      // 5-5-5 words of full or empty channels, which widen back exactly.
      image.pixels.push_back(((c >> 16) ? 0x7C00u : 0) | ((c >> 8 & 0xFF) ? 0x03E0u : 0) | ((c & 0xFF) ? 0x1Fu : 0));
    } else {
      image.pixels.push_back(c);
    }
  }
  // The XOR keeps entries with the same base colour apart: entries 0 and 8 both start from
  // 0xFF0000 but become 0xFF0000 and 0xFF0010, so a wrong index shows.
  if (bits <= 8)
    for (uint32_t k = 0; k < (1u << bits); ++k) image.palette.push_back(colours[k % 8] ^ (k << 1));
  return image;
}

uint32_t Expected(const RSW_Image& image, int x, int y) {
  const uint32_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
  if (image.bitCount <= 8) return image.palette[v];
  // Valid only for the full or empty channels that Sample writes: 0x808000 is stored as 0x7FE0 and
  // expected back as 0xFFFF00.
  if (image.bitCount == 16) return ((v & 0x7C00) ? 0xFF0000 : 0) | ((v & 0x03E0) ? 0x00FF00 : 0) | ((v & 0x1F) ? 0xFF : 0);
  return v & 0xFFFFFF;
}

TEST_F(ResImageTest, EveryBitCountLoadsAndBlitsPixelExact) {
  // Widths whose rows need padding at each bit count.
  const std::vector<std::pair<uint16_t, int32_t>> kinds = {{1, 5}, {2, 7}, {4, 3}, {8, 5}, {16, 3}, {24, 10}, {32, 3}};
  std::map<uint32_t, std::string> bitmaps;
  // Ids start at 1, as id 0 is refused by the loader.
  for (size_t i = 0; i < kinds.size(); ++i) bitmaps[static_cast<uint32_t>(i + 1)] = Bitmap(Sample(kinds[i].first, kinds[i].second));
  WriteResources(bitmaps);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const RSW_Image image = Sample(kinds[i].first, kinds[i].second);
    SCOPED_TRACE(::testing::Message() << image.bitCount << " bits, " << image.width << " wide");
    CResImage holder;
    ASSERT_EQ(holder.Load(static_cast<int32_t>(i + 1)), 1);
    // Large enough for the widest sample, 10 pixels, drawn at an offset of 1, with a white edge
    // left to show stray drawing.
    Canvas canvas(12, 3, RGB(255, 255, 255));
    ASSERT_TRUE(holder.Blt(1, 1, image.width, image.height, nullptr, canvas.dc, 0));
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) EXPECT_EQ(canvas.At(1 + x, 1 + y), Expected(image, x, y)) << x << "," << y;
    EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFu) << "nothing drawn outside the rectangle";
  }
}

TEST_F(ResImageTest, DamagedFilesAndBadIdsLoadNothing) {
  const std::string good = Bitmap(Sample(8, 5));
  // Offsets inside a bitmap file.
  auto patch32 = [](std::string b, size_t at, uint32_t v) {
    // Bitmap headers are little-endian, so the low byte goes first. In a bitmap file the pixel
    // block's offset is at 10, the width at 18, the height at 22, the bit count at 28 and the
    // compression at 30.
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    return b;
  };
  auto patch16 = [](std::string b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
    return b;
  };
  struct Case {
    const char* what;
    std::string bitmap;
    int32_t id;
    // Bytes dropped from the end of the finished file. A row of five 8-bit pixels is padded to 8
    // bytes, so 2 * 8 + 900 removes both rows and 900 bytes of the 1024-byte colour table.
    size_t cutFromEnd;
  } cases[] = {
      {"id 0", good, 0, 0},
      {"id past the last image", good, 3, 0},
      {"absent id", good, 1, 0},
      {"width 0", patch32(good, 18, 0), 2, 0},
      {"top-down bitmap", patch32(good, 22, static_cast<uint32_t>(-2)), 2, 0},
      {"bit count 3", patch16(good, 28, 3), 2, 0},
      {"compressed", patch32(good, 30, 1), 2, 0},
      {"pixel block cut short", good, 2, 1},
      {"colour table cut short", good, 2, 2 * 8 + 900},
      {"pixel block far beyond the file", patch32(good, 10, 0x7FFFFFF0u), 2, 0},
      {"width beyond any file", patch32(good, 18, 0x7FFFFFFF), 2, 0},
  };
  for (const Case& c : cases) {
    std::string file, error;
    // The image is stored under id 2 alone, which leaves id 1 absent and id 3 past the end. The
    // writer takes the damaged bytes as they are, so the loader has to find the fault.
    ASSERT_TRUE(RSW_ResourceFile({{2, c.bitmap}}, &file, &error));
    file.resize(file.size() - c.cutFromEnd);
    device_.Write(kResourceFile, file);
    CResImage holder;
    EXPECT_EQ(holder.Load(c.id), 0) << c.what;
    EXPECT_EQ(holder.GetBitmap(), nullptr) << c.what;
    Canvas canvas(2, 2, RGB(1, 2, 3));
    EXPECT_FALSE(holder.Blt(0, 0, 2, 2, nullptr, canvas.dc, 0)) << c.what;
    EXPECT_EQ(canvas.At(0, 0), 0x010203u) << c.what;
    if (c.id >= 1) {
      // The reason names the file and the image, for the error box and the log.
      const std::u16string prefix = u"\\My Flash Disk\\OrvikResource.dat の画像 " + std::u16string(1, u'0' + c.id) + u": ";
      // The id becomes a single character in the prefix, so cases here need ids below 10.
      EXPECT_EQ(CResImage::LastFailure().substr(0, prefix.size()), prefix) << c.what;
      EXPECT_GT(CResImage::LastFailure().size(), prefix.size()) << c.what;
    }
  }
  // No file at all.
  std::remove(device_.HostPath(kResourceFile).c_str());
  CResImage holder;
  EXPECT_EQ(holder.Load(1), 0);
  EXPECT_EQ(CResImage::LastFailure(), u"\\My Flash Disk\\OrvikResource.dat の画像 1: ファイルを開けません");
  // A load that succeeds leaves no reason behind.
  std::string file, error;
  ASSERT_TRUE(RSW_ResourceFile({{2, good}}, &file, &error));
  device_.Write(kResourceFile, file);
  EXPECT_EQ(holder.Load(2), 1);
  EXPECT_TRUE(CResImage::LastFailure().empty());
}

TEST_F(ResImageTest, AReloadFreesTheOldBitmapAndAFailedOneHoldsNothing) {
  WriteResources({{1, Bitmap(Sample(24, 2))}, {2, Bitmap(Sample(4, 3))}});
  CResImage holder;
  ASSERT_EQ(holder.Load(1), 1);
  HBITMAP first = holder.GetBitmap();
  Canvas canvas(4, 2, RGB(255, 255, 255));
  ASSERT_TRUE(holder.Blt(0, 0, 2, 2, nullptr, canvas.dc, 0));  // the bitmap is now selected in its DC
  // The reload has to take the old bitmap out of its DC before freeing it, or the deletion would
  // fail and the handle would still answer below.
  ASSERT_EQ(holder.Load(2), 1);
  BITMAP info;
  EXPECT_EQ(GetObjectW(first, sizeof info, &info), 0) << "the first bitmap was freed";
  ASSERT_TRUE(holder.Blt(0, 0, 3, 2, nullptr, canvas.dc, 0));
  const RSW_Image second = Sample(4, 3);
  // Pixel (2, 1) is number 1 * 3 + 2 = 5, whose palette entry is 0x808000 ^ 10 = 0x80800A.
  EXPECT_EQ(canvas.At(2, 1), Expected(second, 2, 1));
  HBITMAP held = holder.GetBitmap();
  // A failed load also gives up the image held before it, so a caller cannot go on drawing the old
  // one.
  EXPECT_EQ(holder.Load(9), 0);
  EXPECT_EQ(holder.GetBitmap(), nullptr);
  EXPECT_EQ(GetObjectW(held, sizeof info, &info), 0);
}

TEST_F(ResImageTest, TransparentBltLeavesTheKeyColourOutAndStretchesNothing) {
  RSW_Image image;
  image.width = 3;
  image.height = 1;
  image.bitCount = 24;
  image.pixels = {0xFF00FF, 0x0000FF, 0xFF00FF};
  WriteResources({{1, Bitmap(image)}});
  CResImage holder;
  ASSERT_EQ(holder.Load(1), 1);
  // Green appears nowhere in the image, so a green pixel after the blit is one that was left
  // alone.
  Canvas canvas(4, 1, RGB(0, 255, 0));
  ASSERT_TRUE(holder.TransparentBlt(0, 0, 3, 1, RGB(255, 0, 255), nullptr, canvas.dc));
  EXPECT_EQ(canvas.At(0, 0), 0x00FF00u);
  EXPECT_EQ(canvas.At(1, 0), 0x0000FFu);
  EXPECT_EQ(canvas.At(2, 0), 0x00FF00u);
  EXPECT_EQ(canvas.At(3, 0), 0x00FF00u);
  // Another raster operation goes to the blit unchanged: black-out leaves black.
  ASSERT_TRUE(holder.Blt(0, 0, 1, 1, nullptr, canvas.dc, BLACKNESS));
  EXPECT_EQ(canvas.At(0, 0), 0u);
}

}  // namespace

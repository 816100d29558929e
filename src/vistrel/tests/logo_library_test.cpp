// Logo pictures from ".pli" files made by our own writer, and the logo kind visibility bits.
#include <gtest/gtest.h>

#include "tilewriter/tile_writer.h"
#include "told_damage.h"
#include "vistrel/logo_library.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

class LogoFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    PliLibrary lib;
    lib.palette = {{10, 20, 30}, {200, 100, 50}};
    std::array<uint8_t, 256> img;
    img.fill(0);
    img[0] = 1;              // top-left: colour 1
    img[15] = 255;           // top-right: transparent
    img[16 * 15 + 0] = 254;  // bottom-left: index past the two colours
    lib.images[0x34] = img;
    img.fill(1);
    lib.images[0] = img;
    Put(lib, 0x12);
    Put(lib, 0x34);
  }
  void Put(const PliLibrary& lib, int file) {
    std::vector<uint8_t> bytes;
    std::string err;
    ASSERT_TRUE(WritePli(lib, &bytes, &err)) << err;
    dev_.Write("Storage Card/logo/" + PliFileName(file), std::string(bytes.begin(), bytes.end()));
  }
  TempDeviceRoot dev_;
  const std::u16string folder_ = u"\\Storage Card\\logo";
};

TEST_F(LogoFiles, CodeNamesFileAndImage) {
  int index = -1;
  EXPECT_EQ(LogoLibraryPath(folder_, 0x1234, &index), folder_ + u"\\12.pli");
  EXPECT_EQ(index, 0x34);
  EXPECT_EQ(LogoLibraryPath(folder_, 0x34, &index), folder_ + u"\\34.pli");
  EXPECT_EQ(index, 0);
  EXPECT_EQ(LogoLibraryPath(folder_, 0xAB00, &index), folder_ + u"\\AB.pli");
  EXPECT_EQ(LogoLibraryPath(folder_, 0x0A, &index), folder_ + u"\\A.pli");

  LogoPicture pic;
  // 0x1234: image 0x34 of 12.pli.
  ASSERT_EQ(LoadLogoPicture(folder_, 0x1234, &pic), kLogoLoaded);
  EXPECT_FALSE(pic.transparent[0][0]);
  EXPECT_EQ(pic.rgb[0][0][0], 200);
  EXPECT_EQ(pic.rgb[0][0][1], 100);
  EXPECT_EQ(pic.rgb[0][0][2], 50);
  EXPECT_FALSE(pic.transparent[0][1]);
  EXPECT_EQ(pic.rgb[0][1][0], 10);
  EXPECT_TRUE(pic.transparent[0][15]);
  EXPECT_EQ(pic.rgb[0][15][0], 0);
  EXPECT_TRUE(pic.transparent[15][0]);  // index 254 is past this file's colours
  // 0x34: image 0 of 34.pli, all colour 1.
  ASSERT_EQ(LoadLogoPicture(folder_, 0x34, &pic), kLogoLoaded);
  EXPECT_FALSE(pic.transparent[8][8]);
  EXPECT_EQ(pic.rgb[15][15][0], 200);
}

TEST_F(LogoFiles, MissingImageFileAndDamage) {
  ToldDamage told;
  LogoPicture pic;
  EXPECT_EQ(LoadLogoPicture(folder_, 0x1235, &pic), kLogoNoImage);
  for (auto& row : pic.transparent)
    for (bool t : row) EXPECT_TRUE(t);
  EXPECT_EQ(LoadLogoPicture(folder_, 0x5601, &pic), kLogoFailed);
  EXPECT_TRUE(told.Texts().empty()) << "no image, no file: no damage";
  // A file cut inside the image table (entry 52 at 1 + 3 * 255 + 4 * 52), and one whose image lies
  // past its end: each told once, by name, with the part that is not there.
  std::string bytes = dev_.Read("Storage Card/logo/12.pli");
  dev_.Write("Storage Card/logo/12.pli", bytes.substr(0, 800));
  EXPECT_EQ(LoadLogoPicture(folder_, 0x1234, &pic), kLogoFailed);
  EXPECT_EQ(LoadLogoPicture(folder_, 0x1234, &pic), kLogoFailed);
  ASSERT_EQ(told.Texts().size(), 1u);
  EXPECT_EQ(told.Texts()[0], u"\\Storage Card\\logo\\12.pli: the image table entry of image 52 at 974 (4 bytes) lies "
                             u"beyond the file's end (the file has 800 bytes)");
  Vistrel_ForgetDamageForTest();
  dev_.Write("Storage Card/logo/12.pli", bytes.substr(0, bytes.size() - 10));
  EXPECT_EQ(LoadLogoPicture(folder_, 0x1234, &pic), kLogoFailed);
  EXPECT_EQ(LoadLogoPicture(folder_, 0x1200, &pic), kLogoLoaded);  // the image before it is whole
  ASSERT_EQ(told.Texts().size(), 2u);
  EXPECT_NE(told.Texts()[1].find(u"12.pli: the pixels of image 52 at "), std::u16string::npos);
}

TEST(LogoVisibility, Bits) {
  CLogoVisibility v;
  EXPECT_EQ(v.Any(), 0);
  v.Set(96, 1);
  EXPECT_EQ(v.Get(96), 1);
  EXPECT_EQ(v.Get(97), 0);
  EXPECT_EQ(v.Any(), 1);
  v.Set(96, 2);  // neither on nor off
  EXPECT_EQ(v.Get(96), 1);
  v.Set(96, 0);
  EXPECT_EQ(v.Get(96), 0);
  EXPECT_EQ(v.Any(), 0);
  v.Set(256 + 96, 1);  // no bit: ignored, and no other kind changes
  EXPECT_EQ(v.Get(96), 0);
  EXPECT_EQ(v.Get(256 + 96), 0);
  EXPECT_EQ(v.Any(), 0);
}

}  // namespace

#include "vistrel/logo_icon_cache.h"

namespace {

// The colour and mask rows of an icon, top row first, read back through its bitmaps.
struct IconPixels {
  std::vector<COLORREF> color;  // 256
  std::vector<bool> masked;     // 256
};
bool ReadIcon(HICON icon, IconPixels* out) {
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return false;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  out->color.assign(256, 0);
  out->masked.assign(256, false);
  HGDIOBJ old = SelectObject(dc, ii.hbmColor);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) out->color[y * 16 + x] = GetPixel(dc, x, y);
  SelectObject(dc, ii.hbmMask);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) out->masked[y * 16 + x] = GetPixel(dc, x, y) != RGB(0, 0, 0);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  return true;
}

TEST_F(LogoFiles, IconCache) {
  CLogoIconCache cache;
  cache.SetFolder(folder_.c_str());
  HICON a = cache.GetIcon(0x1234);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(cache.GetIcon(0x1234), a);  // the cached icon
  IconPixels px;
  ASSERT_TRUE(ReadIcon(a, &px));
  EXPECT_EQ(px.color[0], RGB(200, 100, 50));  // top-left: the image's row 0 is the icon's top
  EXPECT_FALSE(px.masked[0]);
  EXPECT_TRUE(px.masked[15]);
  EXPECT_EQ(px.color[15], RGB(0, 0, 0));  // transparent pixels are black in the colour bitmap
  EXPECT_TRUE(px.masked[15 * 16]);

  // No such image: a fully transparent icon.
  HICON none = cache.GetIcon(0x1201);
  ASSERT_NE(none, nullptr);
  ASSERT_TRUE(ReadIcon(none, &px));
  for (bool m : px.masked) EXPECT_TRUE(m);

  // A missing file is opened once.
  Host_ResetFileStats();
  EXPECT_EQ(cache.GetIcon(0x5601), nullptr);
  EXPECT_EQ(cache.GetIcon(0x5601), nullptr);
  EXPECT_EQ(Host_GetFileStats().openFails, 1u);
  EXPECT_EQ(cache.GetIcon(0), nullptr);

  // Growth past ten slots.
  for (int i = 1; i <= 12; ++i) cache.GetIcon(static_cast<uint16_t>(0x3400 + i));
  EXPECT_EQ(cache.capacity(), 20u);

  // A new folder: every icon is made again from it.
  cache.SetFolder(u"\\Storage Card\\other");
  Host_ResetFileStats();
  EXPECT_EQ(cache.GetIcon(0x1234), nullptr);
  EXPECT_EQ(Host_GetFileStats().openFails, 1u);
  EXPECT_EQ(cache.capacity(), 20u);
}

}  // namespace

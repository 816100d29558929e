#include <gtest/gtest.h>

#include <string>

#include "reswriter/res_writer.h"

namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Written by hand from the layout in res_writer.h: a 3 x 2 one-bit image under id 2, id 1 absent.
TEST(ResWriter, ResourceFileMatchesHandWrittenBytes) {
  RSW_Image image;
  image.width = 3;
  image.height = 2;
  image.bitCount = 1;
  image.palette = {0x000000, 0xFF8000};
  image.pixels = {1, 0, 1,   // top row
                  0, 1, 1};  // bottom row
  std::string bitmap, file, error;
  ASSERT_TRUE(RSW_Bitmap(image, &bitmap, &error)) << error;
  ASSERT_TRUE(RSW_ResourceFile({{2, bitmap}}, &file, &error)) << error;
  const std::string want =
      Bytes({0, 0,                                             // not read
             0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,               // id 1 at byte 2: absent
             0, 0, 0, 0, 0, 0, 0, 18}) +                       // id 2 at byte 10: the bitmap at 18
      Bytes({'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,  // file header: size 70, pixels at 62
             40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,              // info header: 40 bytes, 3 x 2
             1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0,               // 1 plane, 1 bit, uncompressed, 8 bytes
             0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
             0, 0, 0, 0, 0x00, 0x80, 0xFF, 0,                  // colours as blue, green, red, 0
             0x60, 0, 0, 0,                                    // bottom row first: 0 1 1
             0xA0, 0, 0, 0});                                  // then the top row: 1 0 1
  EXPECT_EQ(file, want);
}

TEST(ResWriter, RowsArePaddedToFourBytesAndBadImagesAreRefused) {
  EXPECT_EQ(RSW_RowBytes(10, 24), 32u);
  EXPECT_EQ(RSW_RowBytes(5, 4), 4u);
  EXPECT_EQ(RSW_RowBytes(33, 1), 8u);
  struct Case {
    const char* what;
    int32_t width, height;
    uint16_t bits;
    size_t pixels;
    uint32_t value;
  } cases[] = {
      {"zero width", 0, 1, 24, 0, 0},     {"bit count 3", 1, 1, 3, 1, 0},
      {"too few pixels", 2, 2, 24, 3, 0}, {"index beyond the table", 1, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    RSW_Image image;
    image.width = c.width;
    image.height = c.height;
    image.bitCount = c.bits;
    image.pixels.assign(c.pixels, c.value);
    std::string bitmap, error;
    EXPECT_FALSE(RSW_Bitmap(image, &bitmap, &error)) << c.what;
  }
  std::string file, error;
  EXPECT_FALSE(RSW_ResourceFile({{0, "x"}}, &file, &error));
  EXPECT_FALSE(RSW_ResourceFile({}, &file, &error));
}

}  // namespace

// The route confirmation's rules on their own: figure texts, condition flags, point lines, the
// preview's scale.
#include <gtest/gtest.h>

#include <climits>

#include "routesetupscreen/route_figures.h"

namespace {

TEST(RouteFigures, TextsOfFeeDistanceAndTime) {
  // A fee of 0 or less counts as unknown and shows asterisks. INT32_MAX checks that the grouping
  // holds for the largest value.
  const struct {
    int32_t fee;
    const char16_t* text;
  } fees[] = {{999, u"999円"},          {1000, u"1,000円"},    {1234, u"1,234円"},   {1000000, u"1,000,000円"},
              {0, u"＊＊＊＊円"}, {-1, u"＊＊＊＊円"}, {INT32_MAX, u"2,147,483,647円"}};
  WCHAR out[64];
  for (const auto& f : fees) {
    RSS_FeeText(f.fee, out, 64);
    EXPECT_EQ(std::u16string(out), f.text) << f.fee;
  }
  RSS_DistanceText(1230, out, 64);
  EXPECT_EQ(std::u16string(out), u"1.2km");
  RSS_DistanceText(0, out, 64);
  EXPECT_EQ(std::u16string(out), u"0.0km");
  RSS_TimeText(95, out, 64);
  EXPECT_EQ(std::u16string(out), u"1時間35分");
  RSS_TimeText(0, out, 64);
  EXPECT_EQ(std::u16string(out), u"0時間0分");
  // Four characters of room hold three of the text and the terminating zero, so "1,000,000円" is
  // cut to "1,0".
  RSS_FeeText(1000000, out, 4);
  EXPECT_EQ(std::u16string(out), u"1,0") << "bounded by the buffer";
}

TEST(RouteFigures, ConditionLinesAndPointLines) {
  // The first three fields fill two bits each, from bit 14, 12 and 10, and 3 counts as 0. So
  // "1,2,1,0" gives 0x4000 + 0x2000 + 0x0400 = 0x6400.
  const struct {
    const char16_t* line;
    bool ok;
    uint16_t flags;
  } conditions[] = {{u"0,0,0,0\r\n", true, 0x0000}, {u"0,0,0,1\r\n", true, 0x0001}, {u"1,1,0,2\r\n", true, 0x5002},
                    {u"2,2,2,0\n", true, 0xA800},   {u"1,2,1,0", true, 0x6400},     {u"3,3,3,0", true, 0},
                    {u"0,0,0", false, 0},           {u"0,0,x,0", false, 0},         {u"\r\n", false, 0}};
  for (const auto& c : conditions) {
    // Starting with all bits set shows up a result that is merely combined with the old value.
    uint16_t flags = 0xFFFF;
    EXPECT_EQ(RSS_ConditionFlags(c.line, &flags), c.ok);
    if (c.ok) {
      EXPECT_EQ(flags, c.flags);
    }
  }
  // Numbers beyond 32 bits are clamped, not rejected; an empty field or trailing letters reject
  // the line. Commas in the name do no harm.
  const struct {
    const char16_t* line;
    bool ok;
    int32_t lon, lat, kind;
  } points[] = {{u"128812032,32810240,0,出発地点\r\n", true, 128812032, 32810240, 0},
                {u"-5,+6,65538,a,b\n", true, -5, 6, 65538},
                {u"99999999999,-99999999999,1,x", true, INT32_MAX, INT32_MIN, 1},
                {u"1,2\r\n", false, 0, 0, 0},
                {u"1,,3,x", false, 0, 0, 0},
                {u"1x,2,3", false, 0, 0, 0},
                {u"\r\n", false, 0, 0, 0}};
  for (const auto& p : points) {
    int32_t lon = 0, lat = 0, kind = 0;
    EXPECT_EQ(RSS_ParsePointLine(p.line, &lon, &lat, &kind), p.ok) << p.lon;
    if (!p.ok) continue;
    EXPECT_EQ(lon, p.lon);
    EXPECT_EQ(lat, p.lat);
    EXPECT_EQ(kind, p.kind);
  }
}

// A linear projection: one pixel per scale/1000 units around a centre at the screen's middle.
RSS_Projection Linear(long centreLon, long centreLat) {
  // The centre is captured by value, because the projection is used after this function has
  // returned. Latitude is subtracted since screen y grows downwards.
  return [=](const RECT& s, long lon, long lat, long scale, long* x, long* y) {
    *x = (s.right - s.left) / 2 + (lon - centreLon) * 1000 / scale;
    *y = (s.bottom - s.top) / 2 - (lat - centreLat) * 1000 / scale;
  };
}

TEST(RouteFigures, PreviewTakesTheSmallestScaleAtWhichTheBoxFits) {
  // Screen 480 x 272, preview 300 x 200, start mark 24 x 24: the test rectangle is
  // (102, 48)-(378, 224), 138 px left and right of the middle (240), 88 above and below (136).
  const RSS_PreviewFrame f = RSS_MakePreviewFrame(480, 272, 300, 200, 24, 24);
  EXPECT_EQ(f.test.left, 102);
  EXPECT_EQ(f.test.top, 48);
  EXPECT_EQ(f.test.right, 378);
  EXPECT_EQ(f.test.bottom, 224);
  // The crop is the margin beside the centred preview: (480 - 300) / 2 = 90 and (272 - 200) / 2 =
  // 36.
  EXPECT_EQ(f.cropX, 90);
  EXPECT_EQ(f.cropY, 36);
  // At 6250 a half width of 800 gives 128 px and fits, but 863 gives 138 px, which lands on the
  // excluded edge at 378, so 12500 is taken. A result of 0 means that even 6400000 is too small a
  // scale: 5000000 still gives 781 px.
  const struct {
    long halfWidth, halfHeight;  // of the box around the centre (0, 0)
    long scale;
  } boxes[] = {{0, 0, 6250},          {800, 500, 6250},         {863, 500, 12500},  {800, 551, 12500},
               {100000, 0, 800000},   {0, 500000, 6400000},    {5000000, 0, 0},    {0, 6000000, 0}};
  for (const auto& b : boxes) {
    const RECT box{-static_cast<LONG>(b.halfWidth), -static_cast<LONG>(b.halfHeight), static_cast<LONG>(b.halfWidth),
                   static_cast<LONG>(b.halfHeight)};
    EXPECT_EQ(RSS_ChoosePreviewScale(box, f, Linear(0, 0)), b.scale) << b.halfWidth << " x " << b.halfHeight;
  }
  // The right and bottom edges are outside.
  EXPECT_TRUE(RSS_Inside(f.test, 377, 223));
  EXPECT_FALSE(RSS_Inside(f.test, 378, 100));
  EXPECT_FALSE(RSS_Inside(f.test, 200, 224));
}

}  // namespace

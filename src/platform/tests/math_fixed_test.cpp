#include "platform/math_fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;

TEST(MathFixed, CosSinOverEveryAngleStaysNearTheTrueValues) {
  int worstCos = 0;
  int worstSin = 0;
  for (uint32_t a = 0; a < 65536; ++a) {
    int16_t cs[2];
    MATH_CosSinFixed(static_cast<uint16_t>(a), cs);
    double rad = a * 2.0 * kPi / 65536.0;
    int wantCos = static_cast<int>(std::lround(32767.0 * std::cos(rad)));
    int wantSin = static_cast<int>(std::lround(32767.0 * std::sin(rad)));
    worstCos = std::max(worstCos, std::abs(cs[0] - wantCos));
    worstSin = std::max(worstSin, std::abs(cs[1] - wantSin));
    ASSERT_EQ(MATH_CosFixed(static_cast<uint16_t>(a)), cs[0]);
    ASSERT_EQ(MATH_SinFixed(static_cast<uint16_t>(a)), cs[1]);
  }
  // The interpolation between table steps stays within 16 units; a fold, swap or sign fault would
  // be off by thousands.
  EXPECT_LE(worstCos, 20);
  EXPECT_LE(worstSin, 20);
}

TEST(MathFixed, CosSinExactEdgeValues) {
  struct Case {
    uint16_t angle;
    int16_t cos, sin;
  } cases[] = {{0, 32767, 0}, {16384, 0, 32767}, {32768, -32768, 0}};
  for (const Case& c : cases) {
    int16_t cs[2];
    MATH_CosSinFixed(c.angle, cs);
    EXPECT_EQ(cs[0], c.cos) << c.angle;
    EXPECT_EQ(cs[1], c.sin) << c.angle;
  }
}

TEST(MathFixed, Atan2OnAxesAndDiagonals) {
  struct Case {
    int16_t x, y, want;
  } cases[] = {{1, 0, 0},       {0, 1, 16384},   {-1, 0, -32768},     {0, -1, -16384},
               {1, 1, 8192},    {-1, 1, 24576},  {-1, -1, -24576},    {0, 0, 0},
               {-32768, 5, -1}, {5, -32768, -1}, {1000, -1000, -8192}};
  for (const Case& c : cases) EXPECT_EQ(MATH_Atan2Fixed(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(MathFixed, Atan2OfRandomVectorsStaysNearTheTrueAngle) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> d(-32767, 32767);
  int worst = 0;
  for (int k = 0; k < 20000; ++k) {
    int16_t x = static_cast<int16_t>(d(rng));
    int16_t y = static_cast<int16_t>(d(rng));
    if (x == 0 && y == 0) continue;
    double want = std::atan2(y, x) * 32768.0 / kPi;
    int got = MATH_Atan2Fixed(x, y);
    double diff = std::fabs(got - want);
    if (diff > 32768) diff = 65536 - diff;  // -32,768 and +32,768 are one angle
    worst = std::max(worst, static_cast<int>(std::ceil(diff)));
  }
  EXPECT_LE(worst, 20);
}

TEST(MathFixed, AtanRatioLimits) {
  EXPECT_EQ(MATH_AtanRatio(-32768), -8192);
  EXPECT_NEAR(MATH_AtanRatio(32767), 8192, 20);
  EXPECT_EQ(MATH_AtanRatio(0), 0);
  EXPECT_EQ(MATH_AtanRatio(-12345), -MATH_AtanRatio(12345));
}

TEST(MathFixed, HypotIntTable) {
  struct Case {
    int16_t a, b;
    uint16_t want;
  } cases[] = {{3, 4, 4}, {300, 400, 498}, {1000, 1000, 1400}, {0, -7, 7}, {-7, 0, 7}, {0, 0, 0}, {5, 0, 5}};
  for (const Case& c : cases) EXPECT_EQ(MATH_HypotInt(c.a, c.b), c.want) << c.a << "," << c.b;
}

TEST(MathFixed, HypotFloatWithinAThousandthOfAPercent) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-5000.0f, 5000.0f);
  for (int k = 0; k < 5000; ++k) {
    float a = d(rng);
    float b = d(rng);
    double want = std::hypot(static_cast<double>(a), static_cast<double>(b));
    EXPECT_NEAR(MATH_HypotFloat(a, b), want, want * 1e-5) << a << "," << b;
  }
  EXPECT_EQ(MATH_HypotFloat(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(MATH_HypotFloat(0.0f, -3.0f), 3.0f);
}

TEST(MathFixed, SwapBytes16LeavesAnOddLastByte) {
  uint8_t b[] = {1, 2, 3, 4, 5};
  MATH_SwapBytes16(b, sizeof b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
}

}  // namespace

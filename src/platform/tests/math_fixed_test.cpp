/*
 * Checks the fixed-point angle, arctangent, hypotenuse and byte-swap routines, with a full turn
 * split into 65,536 units and sines scaled to 32,767. Two kinds of test work together: sweeps
 * compare results with the double-precision library within a tolerance, and tables pin exact
 * outputs at chosen inputs. The sweeps catch gross faults anywhere in the range, while the tables
 * catch shifts of a unit or two that a tolerance hides. The tests share no state and can run in
 * any order.
 */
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
  // The counter is 32 bits wide because a uint16_t would wrap from 65,535 to 0 and the loop would
  // never end.
  for (uint32_t a = 0; a < 65536; ++a) {
    int16_t cs[2];
    MATH_CosSinFixed(static_cast<uint16_t>(a), cs);
    double rad = a * 2.0 * kPi / 65536.0;
    int wantCos = static_cast<int>(std::lround(32767.0 * std::cos(rad)));
    int wantSin = static_cast<int>(std::lround(32767.0 * std::sin(rad)));
    worstCos = std::max(worstCos, std::abs(cs[0] - wantCos));
    worstSin = std::max(worstSin, std::abs(cs[1] - wantSin));
    // The single-value functions must agree with the pair exactly, not within a tolerance. ASSERT
    // leaves the test at the first mismatch instead of printing thousands.
    ASSERT_EQ(MATH_CosFixed(static_cast<uint16_t>(a)), cs[0]);
    ASSERT_EQ(MATH_SinFixed(static_cast<uint16_t>(a)), cs[1]);
  }
  // The interpolation between table steps stays within 16 units; a fold, swap or sign fault would
  // be off by thousands.
  EXPECT_LE(worstCos, 20);
  EXPECT_LE(worstSin, 20);
}

// The scale is not symmetric: the half turn gives -32,768, one unit beyond the negated maximum of
// 32,767.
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

// Exact values at the steps of the interpolation (slope thresholds of the cosine, the extra sine
// steps at 5,264 and 8,058, the folds at 8,192) and in each quadrant, worked out independently
// from the tables and the interpolation rules: a threshold off by one or a wrongly rounded table
// entry stays inside the tolerance of the sweep above but changes these.
TEST(MathFixed, CosSinExactAtInterpolationSteps) {
  struct Case {
    uint16_t angle;
    int16_t cos, sin;
  } cases[] = {
      {415, 32746, 1299},    {416, 32738, 1302},    {1248, 32538, 3907},   {1249, 32529, 3910},
      {5263, 28685, 15845},  {5264, 28683, 15840},  {8057, 23465, 22882},  {8058, 23463, 22856},
      {8191, 23171, 23154},  {8192, 23170, 23171},  {8193, 23154, 23171},  {20000, -11135, 30821},
      {40000, -25202, -20943}, {50000, 2659, -32660}, {65535, 32767, -3},
  };
  for (const Case& c : cases) {
    int16_t cs[2];
    MATH_CosSinFixed(c.angle, cs);
    EXPECT_EQ(cs[0], c.cos) << c.angle;
    EXPECT_EQ(cs[1], c.sin) << c.angle;
  }
}

// A ratio is a tangent times 32,768. For 4,467 the true angle is about 1,413 units, so the
// expected 1,420 and the 1,406 at 4,468 lie on either side of it: the approximation steps down
// there although the ratio rises.
TEST(MathFixed, AtanExactAtItsSteps) {
  struct Case {
    int16_t r, want;
  } ratios[] = {{4467, 1420}, {4468, 1406}, {27369, 7272}, {27370, 7243},
                {32767, 8183}, {-100, -37},  {255, 95},     {256, 81}};
  for (const Case& c : ratios) EXPECT_EQ(MATH_AtanRatio(c.r), c.want) << c.r;
  struct Vector {
    int16_t x, y, want;
  } vectors[] = {{3, 7, 12166},         {-5, 2, 28801},        {-300, -1000, -19419},
                 {1000, -3, -36},       {32767, 32767, 8192},  {-32767, 32767, 24576},
                 {12345, -23456, -11331}};
  for (const Vector& v : vectors) EXPECT_EQ(MATH_Atan2Fixed(v.x, v.y), v.want) << v.x << "," << v.y;
}

// Arguments go x first, unlike std::atan2. The half turn comes back as -32,768 because +32,768
// does not fit in int16_t, the zero vector gives 0, and a component of -32,768 gives -1 in both
// cases listed.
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
  // The range leaves out -32,768, for which the table above expects -1 rather than an angle.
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
    // Rounding up makes a fraction of a unit count against the limit.
    worst = std::max(worst, static_cast<int>(std::ceil(diff)));
  }
  EXPECT_LE(worst, 20);
}

TEST(MathFixed, AtanRatioLimits) {
  EXPECT_EQ(MATH_AtanRatio(-32768), -8192);
  EXPECT_NEAR(MATH_AtanRatio(32767), 8192, 20);
  EXPECT_EQ(MATH_AtanRatio(0), 0);
  // Negating the ratio must negate the angle exactly, so rounding may not favour one sign.
  EXPECT_EQ(MATH_AtanRatio(-12345), -MATH_AtanRatio(12345));
}

// The integer length is an approximation: 3 and 4 give 4, and 1,000 twice gives 1,400 where the
// true length is about 1,414. With one side zero the listed results are exact, and signs do not
// matter.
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
    // The tolerance is relative: a length of 5,000 may be off by 0.05.
    EXPECT_NEAR(MATH_HypotFloat(a, b), want, want * 1e-5) << a << "," << b;
  }
  EXPECT_EQ(MATH_HypotFloat(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(MATH_HypotFloat(0.0f, -3.0f), 3.0f);
}

TEST(MathFixed, SwapBytes16LeavesAnOddLastByte) {
  // Five bytes make two whole pairs, which are swapped, and a fifth byte that has no partner and
  // must stay in place.
  uint8_t b[] = {1, 2, 3, 4, 5};
  MATH_SwapBytes16(b, sizeof b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
}

}  // namespace

/*
 * Computes sines, cosines, arctangents and hypotenuse lengths without a square root. Sine and
 * cosine fold the angle into one octant, interpolate between table entries, then undo the fold by
 * swapping and negating. The two-argument arctangent picks a quarter circle, divides so that the
 * ratio stays within one and hands it to the one-argument version. The tables are built on the
 * first call that needs them and are read-only afterwards.
 */
#include "platform/math_fixed.h"

#include <cmath>

namespace {

struct TrigTables {
  // 129 entries because u reaches 8192, which gives k = 128; atan needs 128, as a ratio of full
  // size is answered without the table.
  uint16_t a[129];    // round(131072 x (1 - cos(k pi / 512)))
  uint16_t b[129];    // round(65536 x sin(k pi / 512))
  uint16_t atan[128];  // round(8 x atan(h / 128) x 65536 / 2 pi)
};

// Round half up, as the stored tables were made.
uint16_t RoundHalfUp(double v) { return static_cast<uint16_t>(std::floor(v + 0.5)); }

TrigTables BuildTables() {
  TrigTables t{};
  const double pi = 3.14159265358979323846;
  for (int k = 0; k <= 128; ++k) {
    t.a[k] = RoundHalfUp(131072.0 * (1.0 - std::cos(k * pi / 512.0)));
    t.b[k] = RoundHalfUp(65536.0 * std::sin(k * pi / 512.0));
  }
  for (int h = 0; h < 128; ++h) t.atan[h] = RoundHalfUp(8.0 * std::atan(h / 128.0) * 65536.0 / (2.0 * pi));
  return t;
}

const TrigTables& Tables() {
  static const TrigTables tables = BuildTables();
  return tables;
}

}  // namespace

void MATH_SwapBytes16(void* buffer, size_t byteCount) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i + 1 < byteCount; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

void MATH_CosSinFixed(uint16_t angle, int16_t out[2]) {
  const TrigTables& t = Tables();
  uint16_t folded = (angle & 0x2000) ? static_cast<uint16_t>(-angle) : angle;
  int32_t u = folded & 0x3FFF;  // 0..8,192: the angle folded into the first octant
  int32_t k = u >> 6;
  int32_t f = u & 63;

  // The table's slope per step grows with u; m approximates it by counting thresholds passed.
  static const int32_t kSlopeSteps[] = {416, 1249, 2089, 2945, 3820, 4726, 5671, 6671, 7749};
  int32_t m = 0;
  for (int32_t step : kSlopeSteps) m += (u >= step) ? 1 : 0;
  int32_t a = t.a[k] + f * m;
  // The slope of b falls from about 6.28 to 4.44 per angle unit across the octant, so f counts 6,
  // 5 or 4 times.
  int32_t b = t.b[k] + f * 4 + (u < 8058 ? f : 0) + (u < 5264 ? f : 0);

  int32_t c = 32768 - a / 4;
  int32_t s = b / 2;
  int16_t signedAngle = static_cast<int16_t>(angle);
  // Bit 13 of g is set when bits 13 and 14 of the angle differ: from 45 up to 135 degrees and in
  // the opposite quarter, where sine and cosine trade places.
  uint16_t g = static_cast<uint16_t>(angle ^ static_cast<uint16_t>(signedAngle >> 1));
  if (g & 0x2000) {
    int32_t swap = c;
    c = s;
    s = swap;
  }
  bool cosPositive = ((angle >> 14) & 1) == ((angle >> 15) & 1);
  bool sinPositive = (angle & 0x8000) == 0;
  // Angle 0 gives c = 32768, which int16_t cannot hold, so it is cut to 32767; at angle 0x8000 the
  // negated value -32768 fits.
  c = cosPositive ? (c > 32767 ? 32767 : c) : -c;
  s = sinPositive ? (s > 32767 ? 32767 : s) : -s;
  out[0] = static_cast<int16_t>(c);
  out[1] = static_cast<int16_t>(s);
}

int16_t MATH_CosFixed(uint16_t angle) {
  int16_t cs[2];
  MATH_CosSinFixed(angle, cs);
  return cs[0];
}

int16_t MATH_SinFixed(uint16_t angle) {
  int16_t cs[2];
  MATH_CosSinFixed(angle, cs);
  return cs[1];
}

int16_t MATH_AtanRatio(int16_t r) {
  // A magnitude of 32768 would give h = 128, one past the table.
  if (r == -32768) return -8192;
  bool negative = r < 0;
  int32_t v = negative ? -r : r;
  int32_t h = v >> 8;
  int32_t l = v & 255;
  int32_t sum = Tables().atan[h] + l + (v <= 27369 ? l : 0) + (v <= 4467 ? l : 0);
  int32_t result = sum >> 3;
  return static_cast<int16_t>(negative ? -result : result);
}

int16_t MATH_Atan2Fixed(int16_t x, int16_t y) {
  if (x == 0 && y == 0) return 0;
  if (x == -32768 || y == -32768) return -1;
  int32_t base;
  int32_t num;
  int32_t den;
  if (x > 0 && -x <= y && y < x) {
    base = 0, num = y, den = x;
  } else if (y > 0 && -y < x && x <= y) {
    base = 16384, num = -x, den = y;
  } else if (x < 0 && x < y && y <= -x) {
    base = -32768, num = -y, den = -x;
  } else {
    base = -16384, num = x, den = -y;
  }
  // The sector tests let num equal -den but not den, so the ratio fits int16_t. For (100, 100) the
  // base is 16384, the ratio -32768 and the result 16384 - 8192 = 8192.
  int32_t ratio = (num * 32768) / den;
  return static_cast<int16_t>(static_cast<uint16_t>(base + MATH_AtanRatio(static_cast<int16_t>(ratio))));
}

uint16_t MATH_HypotInt(int16_t a, int16_t b) {
  int32_t x = a < 0 ? -int32_t{a} : a;
  int32_t y = b < 0 ? -int32_t{b} : b;
  int32_t p = x > y ? x : y;
  int32_t q = x > y ? y : x;
  if (q == 0) return static_cast<uint16_t>(p);
  // With 3000 and 4000, t = 75, r = 5625 and s = 12328, so the result is 4000 + 986 = 4986 against
  // a true 5000.
  int32_t t = (q * 100) / p;
  int32_t r = t * t;
  int32_t s = (r * 100000) / (r + 40000);
  int64_t result = p + (int64_t{2} * s * p) / 100000;
  return static_cast<uint16_t>(result);
}

float MATH_HypotFloat(float a, float b) {
  float x = std::fabs(a);
  float y = std::fabs(b);
  float p = x > y ? x : y;
  float q = x > y ? y : x;
  if (q == 0.0f) return p;
  // Squaring the ratio, not the operands, keeps large inputs from overflowing. For 3 and 4 the
  // first round gives about 4.986 and the second about 5.000.
  float r = (q / p) * (q / p);
  float s = r / (r + 4.0f);
  float p1 = p + 2.0f * s * p;
  float q1 = s * q;
  float r1 = (q1 / p1) * (q1 / p1);
  float s1 = r1 / (r1 + 4.0f);
  return p1 + 2.0f * s1 * p1;
}

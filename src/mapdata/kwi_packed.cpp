/*
 * Unpacks and packs the compact number formats of the map records and answers small geometry
 * questions about segments between packed points. The geometry works in steps: the caller passes a
 * segment's direction, a perpendicular is dropped from the point along it, and the side test
 * decides whether that foot stands or an end of the segment replaces it. Nothing is kept between
 * calls.
 */
#include "mapdata/kwi_packed.h"

#include <cstdlib>
#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "platform/math_fixed.h"

// Takes the smallest exponent whose shifted value fits 12 bits. The bits shifted out are lost, so
// 5001 is stored as 1250 with exponent 1 (0x14E2) and decodes to 5000.
int KWI_EncodeScaled16(uint32_t value, uint16_t* out) {
  for (uint32_t e = 0; e < 8; ++e) {
    if ((value >> (2 * e)) < 4096) {
      if (out) *out = static_cast<uint16_t>((value >> (2 * e)) | (e << 12));
      return 1;
    }
  }
  return 0;
}

uint32_t KWI_DecodeScaled16(uint16_t word) {
  return static_cast<uint32_t>(word & 0xFFF) << (2 * ((word >> 12) & 7));
}

// Bit 12 belongs to the number itself and an extension step adds 4096, not 8192, so 0x1000 and
// 0x2000 both give 4096.
uint32_t KWI_DecodePacked16(uint16_t word) { return (word & 0x1FFFu) + ((word >> 13) & 7u) * 4096u; }

float KWI_DecodeHundredths(uint16_t word) {
  float n = static_cast<float>(word & 0x7FFF);
  return (word & 0x8000) ? n : n / 100.0f;
}

// The swap exchanged the two bytes of each word, so the stored order is p[1], p[0], p[3] for the
// first number and p[2], p[5], p[4] for the second.
void KWI_Unpack24Pair(const uint8_t p[6], uint32_t* first, uint32_t* second) {
  if (first) *first = (static_cast<uint32_t>(p[1]) << 16) | (p[0] << 8) | p[3];
  if (second) *second = (static_cast<uint32_t>(p[2]) << 16) | (p[5] << 8) | p[4];
}

uint32_t KWI_GetU32FromWords(const uint16_t w[2]) { return (static_cast<uint32_t>(w[0]) << 16) | w[1]; }

void KWI_MakeId6(uint8_t out[6], uint32_t value, uint16_t word) {
  uint16_t w[3] = {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value), word};
  std::memcpy(out, w, 6);
}

int32_t KWI_RoadClassToGroup(int32_t code) {
  int32_t c = code & 0xFFFF;
  if (c == 7 || c == 8) return 8;
  if (c <= 14) return c;
  return c & 15;
}

void KWI_PointDirection(uint32_t p0, uint32_t p1, uint16_t* direction) {
  int32_t dx = KWI_XOf(p1) - KWI_XOf(p0);
  int32_t dy = KWI_YOf(p1) - KWI_YOf(p0);
  uint16_t d;
  if (dx != 0) {
    // Parcel points lie within 0..16384, so the differences fit the fixed-point arc tangent.
    d = static_cast<uint16_t>(MATH_Atan2Fixed(static_cast<int16_t>(dx), static_cast<int16_t>(dy)));
  } else {
    // A vertical step needs no arc tangent: a quarter circle up, three quarters down. Equal points
    // also give 0xC000.
    d = dy > 0 ? 0x4000 : 0xC000;
  }
  if (direction) *direction = d;
}

int KWI_SegmentSide(uint32_t a, uint32_t b, uint32_t q) {
  int32_t ax = KWI_XOf(a), ay = KWI_YOf(a), bx = KWI_XOf(b), by = KWI_YOf(b);
  int32_t qx = KWI_XOf(q), qy = KWI_YOf(q);
  if (a == b) return 1;
  // x decides unless the segment is vertical or q shares an end's x; then y decides. For a=(0,0),
  // b=(10,100), q=(10,104) only y shows that q is beyond b.
  if (ax != bx && qx != ax && qx != bx) {
    if (bx > ax) return qx < ax ? 1 : (qx <= bx ? 0 : 2);
    return qx < bx ? 2 : (qx > ax ? 1 : 0);
  }
  if (ay == by) return 0;
  if (ay > by) return qy < by ? 2 : (qy > ay ? 1 : 0);
  return qy < ay ? 1 : (qy <= by ? 0 : 2);
}

namespace {
// v / 32768 rounded to nearest, halves upwards.
int32_t RoundQ15(int64_t v) { return static_cast<int32_t>((v + 16384) >> 15); }
}  // namespace

int32_t KWI_ClosestPointOnSegment(uint32_t p, uint32_t a, uint32_t b, uint16_t dir, uint32_t* foot,
                                  int32_t* dist) {
  int32_t px = KWI_XOf(p), py = KWI_YOf(p), ax = KWI_XOf(a), ay = KWI_YOf(a);
  int32_t bx = KWI_XOf(b), by = KWI_YOf(b);
  int32_t fx, fy, d;
  if (ay == by) {
    fx = px;
    fy = ay;
    d = std::abs(py - ay);
  } else if (ax == bx) {
    fx = ax;
    fy = py;
    d = std::abs(px - ax);
  } else {
    int16_t cs[2];
    MATH_CosSinFixed(dir, cs);
    // h is the signed distance from the line, and moving p by it along the normal gives the foot.
    // With a=(0,0), a 45 degree direction and p=(0,10), h rounds to 7 and the foot is (5,5).
    int32_t h = RoundQ15(static_cast<int64_t>(py - ay) * cs[0] - static_cast<int64_t>(px - ax) * cs[1]);
    d = std::abs(h);
    fx = px + RoundQ15(static_cast<int64_t>(cs[1]) * h);
    fy = py - RoundQ15(static_cast<int64_t>(cs[0]) * h);
  }
  uint32_t f = KWI_PackXY(static_cast<int16_t>(fx), static_cast<int16_t>(fy));
  int side = KWI_SegmentSide(a, b, f);
  if (side == 0) {
    if (foot) *foot = f;
    if (dist) *dist = d;
    return 0;
  }
  f = side == 1 ? a : b;
  d = MATH_HypotInt(static_cast<int16_t>(px - KWI_XOf(f)), static_cast<int16_t>(py - KWI_YOf(f)));
  if (foot) *foot = f;
  if (dist) *dist = d;
  return d;
}

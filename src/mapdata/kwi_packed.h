// The packed values of the map records and the plane geometry on parcel-relative points (x in the
// low 16 bits, y in the high 16 bits, both signed). Free functions without state.
#pragma once

#include <cstdint>

// value = mantissa x 4^e; 0 for 67,108,864 and above.
int KWI_EncodeScaled16(uint32_t value, uint16_t* out);
uint32_t KWI_DecodeScaled16(uint16_t word);
// 13-bit number plus a 3-bit extension of 4096 each.
uint32_t KWI_DecodePacked16(uint16_t word);
// Bit 15 set: n whole units; clear: n / 100.
float KWI_DecodeHundredths(uint16_t word);
// Two 24-bit numbers stored big-endian, seen after the block's word swap.
void KWI_Unpack24Pair(const uint8_t bytes[6], uint32_t* first, uint32_t* second);
// Two host words, high first.
uint32_t KWI_GetU32FromWords(const uint16_t words[2]);
// A 6-byte reference: value as two host words (high first), then word.
void KWI_MakeId6(uint8_t out[6], uint32_t value, uint16_t word);
int32_t KWI_RoadClassToGroup(int32_t code);

// Direction from p0 to p1 in 1/65536 of a circle.
void KWI_PointDirection(uint32_t p0, uint32_t p1, uint16_t* direction);
// 0 inside the span of segment a-b, 1 beyond a, 2 beyond b.
int KWI_SegmentSide(uint32_t a, uint32_t b, uint32_t q);
// The foot of p on segment a-b (direction dir from a to b) and its distance. Returns 0 when the foot
// lies inside the segment (dist is the perpendicular distance), else the distance to the nearer end,
// which then is the foot.
int32_t KWI_ClosestPointOnSegment(uint32_t p, uint32_t a, uint32_t b, uint16_t dir, uint32_t* foot,
                                  int32_t* dist);

// Integer trigonometry on 16-bit angles (65,536 per circle) with Q15 results, two square-root-free
// hypotenuse approximations and the byte swap of 16-bit big-endian data.
#pragma once

#include <cstddef>
#include <cstdint>

// Swaps the two bytes of each of the byteCount / 2 16-bit values; an odd last byte stays.
void MATH_SwapBytes16(void* buffer, size_t byteCount);

// Cosine then sine of the angle as Q15 values (32,767 for +1; -32,768 may appear for -1).
void MATH_CosSinFixed(uint16_t angle, int16_t out[2]);
int16_t MATH_CosFixed(uint16_t angle);
int16_t MATH_SinFixed(uint16_t angle);

// The angle of (x, y) from the x axis towards the y axis as a signed 16-bit angle; 0 for (0, 0),
// -1 when either component is -32,768.
int16_t MATH_Atan2Fixed(int16_t x, int16_t y);
// The angle whose tangent is r / 32768.
int16_t MATH_AtanRatio(int16_t r);

// Integer approximation of sqrt(a^2 + b^2), truncated to 16 bits.
uint16_t MATH_HypotInt(int16_t a, int16_t b);
// Single-precision approximation of sqrt(a^2 + b^2) without a square root.
float MATH_HypotFloat(float a, float b);

// The bidirectional section driver's end tables: the parts built so far.
#pragma once

#include <cstdint>

constexpr uint16_t PATH_END_TIME_NONE = 0xFFFF;

// The time value of an end record: the section's start value plus 9/50 of the end's parcel-section
// value v on side 0, the end value minus it on side 1; 0xFFFF when that reaches 65,535 or falls
// below 0, or when the section's end value is itself 0xFFFF.
uint16_t PATH_EndTimeValue(uint16_t side, uint32_t startValue, uint32_t endValue, uint32_t v);

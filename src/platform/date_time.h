// Calendar dates and times to seconds since 2000-02-01 00:00:00 (local time, no leap seconds) and
// back, and the decoding of the 8-byte BCD time stamps kept in stored records.
#pragma once

#include <cstdint>

// The caller's record of unsigned 32-bit values, in this order.
struct DT_Fields {
  uint32_t year;    // four digits
  uint32_t month;   // 1-12
  uint32_t day;     // 1-31
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t weekday;  // 0 Sunday .. 6 Saturday; written by the decoders only
};
static_assert(sizeof(DT_Fields) == 28, "the record is seven 32-bit values");

// Seconds of the reference instant after 1970-01-01 00:00:00.
constexpr int64_t DT_REFERENCE_SECONDS = 949363200;
// What ToSeconds answers for fields that name no instant (callers treat it as a failure).
constexpr uint32_t DT_INVALID_SECONDS = 0xFFFFFFFFu;

class DateTime {
 public:
  DateTime() = default;
  virtual ~DateTime() = default;

  // Seconds after the reference; earlier dates wrap around as unsigned. DT_INVALID_SECONDS for a
  // month, day, hour, minute or second out of range, or a year outside 1-9999.
  uint32_t ToSeconds(const DT_Fields* record) const;
  // Fills year to weekday of the instant seconds after the reference. Returns 0.
  int FromSeconds(DT_Fields* record, uint32_t seconds) const;
  // Stamp: year as four BCD digits (two bytes), month, day, weekday, hour, minute, second. No digit
  // is checked. Returns 0.
  int FromBcd(const uint8_t stamp[8], DT_Fields* record) const;
};

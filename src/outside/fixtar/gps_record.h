// The position record the positioning library hands to its listener: 400 bytes, little-endian,
// whatever the host. It crosses the library's boundary and is copied whole by the screens, so it is
// kept as bytes and read and written field by field through the accessors below.
//
//   offset  size  field
//   0       1     status: 'A' valid fix, 'V' no valid fix
//   12      20    date "YYYY/MM/DD" (device zone), zero-terminated within the field; empty: unknown
//   32      12    time "hh:mm:ss" (UTF-8, device zone), zero-terminated within the field
//   44      4     latitude, int32, 1/256 arc-second (south negative); 0 without a fix
//   48      4     longitude, int32, 1/256 arc-second (west negative); 0 without a fix
//   56      8     speed, IEEE double, km/h; NaN: unknown
//   64      4     heading, int32, degrees 0..359; unknown: the last known heading (0 before any)
//   72      8     altitude, IEEE double, metres; NaN: unknown
//   80      4     positioning mode, int32: 1 no fix, 2 two-dimensional, 3 three-dimensional
//   84      4     satellites in use, int32; -1: unknown
//   88      4     satellites in view, int32; -1: unknown
//   92      4     known fields, uint32, a GPS_KNOWN_ bit for each field an epoch's sentence gave
// Every other byte is zero as the library writes it. src/outside/fixtar/README.md has this table too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

constexpr size_t GPS_RECORD_SIZE = 400;
constexpr size_t GPS_OFF_STATUS = 0;
constexpr size_t GPS_OFF_DATE = 12;
constexpr size_t GPS_DATE_BYTES = 20;
constexpr size_t GPS_OFF_TIME = 32;
constexpr size_t GPS_TIME_BYTES = 12;
constexpr size_t GPS_OFF_LATITUDE = 44;
constexpr size_t GPS_OFF_LONGITUDE = 48;
constexpr size_t GPS_OFF_SPEED = 56;
constexpr size_t GPS_OFF_HEADING = 64;
constexpr size_t GPS_OFF_ALTITUDE = 72;
constexpr size_t GPS_OFF_MODE = 80;
constexpr size_t GPS_OFF_SATELLITES = 84;
constexpr size_t GPS_OFF_IN_VIEW = 88;
constexpr size_t GPS_OFF_KNOWN = 92;

// The bits of the known-fields word.
constexpr uint32_t GPS_KNOWN_DATE = 1u << 0;
constexpr uint32_t GPS_KNOWN_SPEED = 1u << 1;
constexpr uint32_t GPS_KNOWN_HEADING = 1u << 2;
constexpr uint32_t GPS_KNOWN_ALTITUDE = 1u << 3;
constexpr uint32_t GPS_KNOWN_SATELLITES = 1u << 4;
constexpr uint32_t GPS_KNOWN_IN_VIEW = 1u << 5;
constexpr uint32_t GPS_KNOWN_ALL = (1u << 6) - 1;

static_assert(GPS_OFF_DATE + GPS_DATE_BYTES == GPS_OFF_TIME, "the date field ends where the time begins");
static_assert(GPS_OFF_TIME + GPS_TIME_BYTES == GPS_OFF_LATITUDE,
              "the time field ends where the latitude begins");
static_assert(GPS_OFF_SPEED % 8 == 0 && GPS_OFF_ALTITUDE % 8 == 0, "the doubles sit on 8-byte boundaries");
static_assert(GPS_OFF_LONGITUDE + 4 <= GPS_OFF_SPEED && GPS_OFF_SPEED + 8 <= GPS_OFF_HEADING &&
                  GPS_OFF_HEADING + 4 <= GPS_OFF_ALTITUDE && GPS_OFF_ALTITUDE + 8 <= GPS_OFF_MODE &&
                  GPS_OFF_MODE + 4 <= GPS_OFF_SATELLITES && GPS_OFF_SATELLITES + 4 <= GPS_OFF_IN_VIEW &&
                  GPS_OFF_IN_VIEW + 4 <= GPS_OFF_KNOWN && GPS_OFF_KNOWN + 4 <= GPS_RECORD_SIZE,
              "the fields do not overlap and fit the record");
static_assert(sizeof(double) == 8, "the record's doubles are IEEE binary64");

// The fields of one record, decoded. A fix put together by hand has every field known.
struct GPS_Fix {
  char status = 0;
  std::string date;  // "YYYY/MM/DD"
  std::string time;  // "hh:mm:ss"
  int32_t latitude = 0;
  int32_t longitude = 0;
  double speed = 0;
  int32_t heading = 0;
  double altitude = 0;
  int32_t mode = 0;
  int32_t satellites = 0;
  int32_t inView = 0;
  uint32_t known = GPS_KNOWN_ALL;
};

inline void GPS_PutLe32(uint8_t* record, size_t offset, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline int32_t GPS_GetLe32(const uint8_t* record, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
  return static_cast<int32_t>(v);
}
inline void GPS_PutLeDouble(uint8_t* record, size_t offset, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) record[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}
inline double GPS_GetLeDouble(const uint8_t* record, size_t offset) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(record[offset + i]) << (8 * i);
  double value = 0;
  std::memcpy(&value, &bits, 8);
  return value;
}

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
inline bool GPS_IsUtf8(const uint8_t* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const uint8_t c = text[i];
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= length) return false;  // cut inside a character
    for (size_t k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

// A text field read only within its bytes, up to the first zero byte; false (and empty) when it is
// not UTF-8. A field the library filled to its end without a terminator is taken whole.
inline bool GPS_GetText(const uint8_t* record, size_t offset, size_t bytes, std::string* out) {
  const uint8_t* field = record + offset;
  size_t length = 0;
  while (length < bytes && field[length] != 0) ++length;
  out->clear();
  if (!GPS_IsUtf8(field, length)) return false;
  out->assign(reinterpret_cast<const char*>(field), length);
  return true;
}
// Writes text into its field, cut to leave room for the terminator.
inline void GPS_PutText(uint8_t* record, size_t offset, size_t bytes, const std::string& text) {
  std::memset(record + offset, 0, bytes);
  std::memcpy(record + offset, text.data(), text.size() < bytes ? text.size() : bytes - 1);
}

inline void GPS_EncodeRecord(const GPS_Fix& fix, uint8_t* record) {
  std::memset(record, 0, GPS_RECORD_SIZE);
  record[GPS_OFF_STATUS] = static_cast<uint8_t>(fix.status);
  GPS_PutText(record, GPS_OFF_DATE, GPS_DATE_BYTES, fix.date);
  GPS_PutText(record, GPS_OFF_TIME, GPS_TIME_BYTES, fix.time);
  GPS_PutLe32(record, GPS_OFF_LATITUDE, fix.latitude);
  GPS_PutLe32(record, GPS_OFF_LONGITUDE, fix.longitude);
  GPS_PutLeDouble(record, GPS_OFF_SPEED, fix.speed);
  GPS_PutLe32(record, GPS_OFF_HEADING, fix.heading);
  GPS_PutLeDouble(record, GPS_OFF_ALTITUDE, fix.altitude);
  GPS_PutLe32(record, GPS_OFF_MODE, fix.mode);
  GPS_PutLe32(record, GPS_OFF_SATELLITES, fix.satellites);
  GPS_PutLe32(record, GPS_OFF_IN_VIEW, fix.inView);
  GPS_PutLe32(record, GPS_OFF_KNOWN, static_cast<int32_t>(fix.known));
}

// Decodes every field; false when the date or the time is not UTF-8 (those texts are then empty).
inline bool GPS_DecodeRecord(const uint8_t* record, GPS_Fix* fix) {
  fix->status = static_cast<char>(record[GPS_OFF_STATUS]);
  const bool date = GPS_GetText(record, GPS_OFF_DATE, GPS_DATE_BYTES, &fix->date);
  const bool time = GPS_GetText(record, GPS_OFF_TIME, GPS_TIME_BYTES, &fix->time);
  fix->latitude = GPS_GetLe32(record, GPS_OFF_LATITUDE);
  fix->longitude = GPS_GetLe32(record, GPS_OFF_LONGITUDE);
  fix->speed = GPS_GetLeDouble(record, GPS_OFF_SPEED);
  fix->heading = GPS_GetLe32(record, GPS_OFF_HEADING);
  fix->altitude = GPS_GetLeDouble(record, GPS_OFF_ALTITUDE);
  fix->mode = GPS_GetLe32(record, GPS_OFF_MODE);
  fix->satellites = GPS_GetLe32(record, GPS_OFF_SATELLITES);
  fix->inView = GPS_GetLe32(record, GPS_OFF_IN_VIEW);
  fix->known = static_cast<uint32_t>(GPS_GetLe32(record, GPS_OFF_KNOWN));
  return date && time;
}

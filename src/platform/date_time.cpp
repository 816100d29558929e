/*
 * Converts calendar fields to a 32-bit count of seconds and back, and unpacks BCD stamps. Both
 * directions pass through 64-bit seconds since 1970: one by a closed formula after checking the
 * fields, the other by taking off whole years and months. The object keeps no state.
 */
#include "platform/date_time.h"

namespace {

bool IsLeap(int64_t year) { return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0); }

int64_t MonthLength(int64_t year, int month0) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month0 == 1 && IsLeap(year) ? 29 : kDays[month0];
}

// Broken-down time (month 0-11, year - 1900) to seconds since 1970; 64-bit so that dates after
// January 2038 keep counting.
int64_t SecondsSince1970(int64_t yearSince1900, int64_t month0, int64_t day, int64_t hour, int64_t minute,
                         int64_t second) {
  int64_t m = month0 + 1;
  int64_t y = yearSince1900 + 1900;
  // January and February count as months 13 and 14 of the year before, so a leap day comes last.
  // For 2000-02-01, m is 14 and y 1999: 10988 days, or 949363200 seconds, which is
  // DT_REFERENCE_SECONDS.
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  int64_t days = (153 * m - 457) / 5 + 365 * y + y / 4 - y / 100 + y / 400 + day - 719469;
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// 0x59 gives 59; an invalid digit is not caught, so 0x1F gives 25.
uint32_t Bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0Fu); }

}  // namespace

uint32_t DateTime::ToSeconds(const DT_Fields* r) const {
  if (r == nullptr) return DT_INVALID_SECONDS;
  // The month is checked before MonthLength, which uses it as an array index.
  if (r->year < 1 || r->year > 9999 || r->month < 1 || r->month > 12 || r->day < 1 ||
      r->day > MonthLength(r->year, static_cast<int>(r->month) - 1) || r->hour > 23 || r->minute > 59 ||
      r->second > 59) {
    return DT_INVALID_SECONDS;
  }
  int64_t s = SecondsSince1970(int64_t{r->year} - 1900, int64_t{r->month} - 1, r->day, r->hour, r->minute, r->second);
  return static_cast<uint32_t>(static_cast<uint64_t>(s - DT_REFERENCE_SECONDS));
}

int DateTime::FromSeconds(DT_Fields* r, uint32_t seconds) const {
  if (r == nullptr) return 0;
  int64_t s = int64_t{seconds} + DT_REFERENCE_SECONDS;
  int64_t days = s / 86400;
  r->second = static_cast<uint32_t>(s % 60);
  r->minute = static_cast<uint32_t>((s / 60) % 60);
  r->hour = static_cast<uint32_t>(s / 3600 - days * 24);
  // Day 0, 1970-01-01, was a Thursday, hence the 4. Day 10988 gives 10992 % 7 = 2, a Tuesday.
  r->weekday = static_cast<uint32_t>((days + 4) % 7);
  int64_t year = 1970;
  // A 32-bit count ends in 2136, so this runs fewer than 170 times.
  for (;;) {
    int64_t length = IsLeap(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  int month0 = 0;
  while (days >= MonthLength(year, month0)) {
    days -= MonthLength(year, month0);
    ++month0;
  }
  r->year = static_cast<uint32_t>(year);
  r->month = static_cast<uint32_t>(month0 + 1);
  r->day = static_cast<uint32_t>(days + 1);
  return 0;
}

int DateTime::FromBcd(const uint8_t stamp[8], DT_Fields* r) const {
  if (stamp == nullptr || r == nullptr) return 0;
  r->year = Bcd(stamp[0]) * 100u + Bcd(stamp[1]);
  r->month = Bcd(stamp[2]);
  r->day = Bcd(stamp[3]);
  r->weekday = Bcd(stamp[4]);
  r->hour = Bcd(stamp[5]);
  r->minute = Bcd(stamp[6]);
  r->second = Bcd(stamp[7]);
  return 0;
}

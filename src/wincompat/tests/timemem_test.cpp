// Time and memory of the host layer.
#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "wincompat/winbase.h"

namespace {

// The day of the week of a date, worked out independently of the C library (0 is Sunday).
int DayOfWeek(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

TEST(TickAndClock, TickCountAdvancesWithSleep) {
  DWORD before = GetTickCount();
  Sleep(30);
  DWORD after = GetTickCount();
  EXPECT_GE(static_cast<DWORD>(after - before), 29u);
  EXPECT_LT(static_cast<DWORD>(after - before), 5000u);
}

TEST(TickAndClock, SystemAndLocalTimeAreValidDates) {
  time_t before = time(nullptr);
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  for (const SYSTEMTIME* st : {&utc, &local}) {
    EXPECT_GE(st->wYear, 2020);
    EXPECT_GE(st->wMonth, 1);
    EXPECT_LE(st->wMonth, 12);
    EXPECT_GE(st->wDay, 1);
    EXPECT_LE(st->wDay, 31);
    EXPECT_LE(st->wHour, 23);
    EXPECT_LE(st->wMinute, 59);
    EXPECT_LE(st->wSecond, 59);
    EXPECT_LE(st->wMilliseconds, 999);
    EXPECT_EQ(st->wDayOfWeek, DayOfWeek(st->wYear, st->wMonth, st->wDay));
  }
  struct tm t;
  gmtime_r(&before, &t);
  // UTC, not local time: the same second as time(), or a little later if the clock ticked between.
  long secs = utc.wHour * 3600L + utc.wMinute * 60L + utc.wSecond;
  long ref = t.tm_hour * 3600L + t.tm_min * 60L + t.tm_sec;
  EXPECT_LE((secs - ref + 86400) % 86400, 2);
}

TEST(MemoryStatus, StatusIsPlausibleAndLocalAllocZeroes) {
  MEMORYSTATUS ms;
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwLength, sizeof ms);
  EXPECT_GT(ms.dwTotalPhys, 0u);
  EXPECT_LE(ms.dwAvailPhys, ms.dwTotalPhys);
  EXPECT_LE(ms.dwMemoryLoad, 100u);
  EXPECT_GT(ms.dwAvailVirtual, 0u);

  unsigned char* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(LocalFree(p), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace

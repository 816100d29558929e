/*
 * Checks the conversion between calendar fields and an unsigned 32-bit count of seconds since
 * 2000-02-01 00:00, and the decoding of an 8-byte BCD stamp. Fixed dates pin ToSeconds and
 * FromSeconds separately, then random counts go through both, so an error that the two directions
 * share is still caught by the fixed values.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <random>

namespace {

DT_Fields Date(uint32_t y, uint32_t mo, uint32_t d, uint32_t h = 0, uint32_t mi = 0, uint32_t s = 0) {
  return DT_Fields{y, mo, d, h, mi, s, 0};
}

TEST(DateTime, ReferenceValues) {
  DateTime dt;
  // The 2038 row checks against 1970 time: 2000-02-01 is 949,363,200 seconds after 1970, and
  // adding 1,198,120,448 gives 2^31. One second before the reference and the last second in 2136
  // share the count 4294967295, so that count alone does not tell them apart.
  struct Case {
    DT_Fields date;
    uint32_t seconds;
  } cases[] = {
      {Date(2000, 2, 1), 0u},
      {Date(2000, 2, 2), 86400u},
      {Date(2000, 1, 31, 23, 59, 59), 4294967295u},  // before the reference: wraps as unsigned
      {Date(2000, 3, 1), 29u * 86400u},              // 2000 is a leap year
      {Date(2038, 1, 19, 3, 14, 8), 1198120448u},    // the first second past 32-bit 1970 seconds
      {Date(2136, 3, 9, 6, 28, 15), 4294967295u},    // the last second the count can hold
  };
  for (const Case& c : cases) EXPECT_EQ(dt.ToSeconds(&c.date), c.seconds) << c.date.year << "-" << c.date.month;
}

TEST(DateTime, FromSecondsZeroIsTuesdayTheReference) {
  DateTime dt;
  DT_Fields f{};
  EXPECT_EQ(dt.FromSeconds(&f, 0), 0);
  EXPECT_EQ(f.year, 2000u);
  EXPECT_EQ(f.month, 2u);
  EXPECT_EQ(f.day, 1u);
  EXPECT_EQ(f.hour + f.minute + f.second, 0u);
  // Weekdays count with Monday as 1, so Tuesday is 2.
  EXPECT_EQ(f.weekday, 2u);
}

TEST(DateTime, LeapDaysAndFieldsThatNameNoInstant) {
  DateTime dt;
  DT_Fields leap2000 = Date(2000, 2, 29);
  DT_Fields leap2100 = Date(2100, 2, 29);
  DT_Fields mar2100 = Date(2100, 3, 1);
  EXPECT_EQ(dt.ToSeconds(&leap2000), 28u * 86400u);
  EXPECT_EQ(dt.ToSeconds(&leap2100), DT_INVALID_SECONDS);  // 2100 is not a leap year
  DT_Fields f{};
  // One second before 1 March 2100 must fall on 28 February at 23 hours, which shows that
  // FromSeconds skips the 29th too.
  dt.FromSeconds(&f, dt.ToSeconds(&mar2100) - 1);
  EXPECT_EQ(f.month, 2u);
  EXPECT_EQ(f.day, 28u);
  EXPECT_EQ(f.hour, 23u);
  // Each entry spoils one field: month 0 and 13, 31 April, day 0, hour 24, minute 60, second 60,
  // year 0.
  for (DT_Fields bad : {Date(2008, 0, 1), Date(2008, 13, 1), Date(2008, 4, 31), Date(2008, 1, 0),
                        Date(2008, 1, 1, 24), Date(2008, 1, 1, 0, 60), Date(2008, 1, 1, 0, 0, 60), Date(0, 1, 1)}) {
    EXPECT_EQ(dt.ToSeconds(&bad), DT_INVALID_SECONDS) << bad.year << "-" << bad.month << "-" << bad.day;
  }
}

TEST(DateTime, BcdStampDecodes) {
  DateTime dt;
  // Two decimal digits to a byte: century, year, month, day, weekday, hour, minute, second. 0x17
  // is day 17, not 23, and the weekday stands between day and hour.
  const uint8_t stamp[8] = {0x20, 0x08, 0x01, 0x17, 0x04, 0x12, 0x30, 0x45};
  DT_Fields f{};
  EXPECT_EQ(dt.FromBcd(stamp, &f), 0);
  EXPECT_EQ(f.year, 2008u);
  EXPECT_EQ(f.month, 1u);
  EXPECT_EQ(f.day, 17u);
  EXPECT_EQ(f.hour, 12u);
  EXPECT_EQ(f.minute, 30u);
  EXPECT_EQ(f.second, 45u);
  EXPECT_EQ(f.weekday, 4u);
  // 2008-01-17 was a Thursday: the stamp's weekday agrees with the computed one.
  DT_Fields back{};
  dt.FromSeconds(&back, dt.ToSeconds(&f));
  EXPECT_EQ(back.weekday, 4u);
}

TEST(DateTime, RandomSecondsRoundTripOverTheWholeRange) {
  // Past February 2038 the months keep counting: the whole 32-bit range (to 2136) comes back.
  DateTime dt;
  std::mt19937 rng(5);
  // The range stops one short of 0xFFFFFFFF, the count that a time before the reference can also
  // give.
  std::uniform_int_distribution<uint32_t> d(0, 0xFFFFFFFEu);
  std::vector<uint32_t> samples = {0, 1, 86399, 1198120447u, 1198120448u, 0xFFFFFFFEu};
  for (int k = 0; k < 20000; ++k) samples.push_back(d(rng));
  for (uint32_t s : samples) {
    DT_Fields f{};
    dt.FromSeconds(&f, s);
    ASSERT_GE(f.day, 1u);
    ASSERT_LE(f.day, 31u);
    ASSERT_EQ(dt.ToSeconds(&f), s) << f.year << "-" << f.month << "-" << f.day;
  }
  DT_Fields late{};
  dt.FromSeconds(&late, 0xFFFFFFFEu);
  EXPECT_EQ(late.year, 2136u);
  EXPECT_EQ(late.month, 3u);
  EXPECT_EQ(late.day, 9u);
}

}  // namespace

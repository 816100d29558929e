// The holiday calendar the route search asks about a departure date, loaded once from "HOLIDAY.DAT"
// in the engine's data folder (navcontrol/README.md gives the file format and its bounds).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t NC_HOLIDAY_FIRST_YEAR = 2000;
constexpr uint32_t NC_HOLIDAY_LAST_YEAR = 2099;
constexpr uint32_t NC_HOLIDAY_MONTHS = (NC_HOLIDAY_LAST_YEAR - NC_HOLIDAY_FIRST_YEAR + 1) * 12;
// Files outside these sizes are not read.
constexpr uint32_t NC_HOLIDAY_MIN_BYTES = 3;
constexpr uint32_t NC_HOLIDAY_MAX_BYTES = 10239;

// Query answers.
constexpr uint32_t NC_HOLIDAY_NONE = 0;
constexpr uint32_t NC_HOLIDAY_HOLIDAY = 1;
constexpr uint32_t NC_HOLIDAY_EVE = 2;  // the day before a holiday

class NC_HolidayCalendar {
 public:
  NC_HolidayCalendar() = default;

  // Reads "HOLIDAY.DAT" of the engine's data folder. A missing file, a file outside the size
  // bounds or one without a valid date leaves the calendar not loaded (every query answers 0).
  void Load();
  // The same over a file's bytes already in memory (size bounds included).
  void LoadFromBytes(const uint8_t* bytes, size_t size);

  // Sets the day's bit; dates outside 2000-2099, months 1-12 or days 1-31 are ignored.
  void Mark(uint32_t year, uint32_t month, uint32_t day);
  bool IsMarked(uint32_t year, uint32_t month, uint32_t day) const;
  bool IsLoaded() const { return loaded_ != 0; }
  uint32_t GetMonthMask(uint32_t year, uint32_t month) const;

  // Stamp: century, year, month, day, weekday (0 Sunday), hour, minute, second, in BCD. Answers
  // 1 when the day is a holiday, 2 when the next day is, else 0; 0 on a Sunday, when not loaded,
  // and for a stamp that names no instant.
  uint32_t Query(const uint8_t stamp[8]) const;

 private:
  uint8_t loaded_ = 0;
  uint32_t days_[NC_HOLIDAY_MONTHS] = {};
};

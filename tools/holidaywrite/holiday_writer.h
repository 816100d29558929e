// The writer of the holiday table "HOLIDAY.DAT": UTF-16LE with the byte-order mark FF FE, one
// "year/month/day" line per date, CR LF. The sample builder and the tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HW_Date {
  uint32_t year;
  uint32_t month;
  uint32_t day;
};

// The bounds of what the calendar reads: its years, and the file sizes outside which it ignores the
// file.
constexpr uint32_t HW_FIRST_YEAR = 2000;
constexpr uint32_t HW_LAST_YEAR = 2099;
constexpr size_t HW_MIN_BYTES = 3;
constexpr size_t HW_MAX_BYTES = 10239;
// How far past the current year the sample's window reaches.
constexpr uint32_t HW_YEARS_AHEAD = 10;

// The file's bytes for the dates as given, in their order (no bound applied).
std::string HW_Encode(const std::vector<HW_Date>& dates);

// The dates of the most recent whole years, up to currentYear + HW_YEARS_AHEAD and within
// the calendar's years, whose file fits under HW_MAX_BYTES. False when not even the current
// year fits or the dates hold none of it.
bool HW_SelectWindow(const std::vector<HW_Date>& dates, uint32_t currentYear, std::vector<HW_Date>* window,
                     uint32_t* firstYear, uint32_t* lastYear);

// Writes the dates as given; refuses (false, with the reason in error) a file the calendar would
// ignore: outside 3-10,239 bytes.
bool HW_WriteFile(const std::string& path, const std::vector<HW_Date>& dates, std::string* error);

// Reads "YYYY-MM-DD" or "YYYY/M/D" dates, one per line; blank lines are skipped. False on any other
// line, with the line in error.
bool HW_ParseDates(const std::string& text, std::vector<HW_Date>* dates, std::string* error);

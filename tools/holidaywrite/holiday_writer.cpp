/*
 * Dates read from text are narrowed to a run of whole years that fits the size bound, then encoded
 * in memory and written in one go. The window choice and the encoder both measure lines through
 * DateLine, so the size predicted for a window equals the size checked before writing. The
 * functions share no state.
 */
#include "holiday_writer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

void PutUnit(std::string* out, char16_t unit) {
  // Low byte first: 0xFEFF goes out as FF FE.
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

std::string DateLine(const HW_Date& d) {
  char line[48];
  std::snprintf(line, sizeof line, "%u/%u/%u\r\n", d.year, d.month, d.day);
  return line;
}

}  // namespace

std::string HW_Encode(const std::vector<HW_Date>& dates) {
  std::string out;
  PutUnit(&out, 0xFEFF);
  for (const HW_Date& d : dates) {
    for (char c : DateLine(d)) PutUnit(&out, static_cast<unsigned char>(c));
  }
  return out;
}

bool HW_SelectWindow(const std::vector<HW_Date>& dates, uint32_t currentYear, std::vector<HW_Date>* window,
                     uint32_t* firstYear, uint32_t* lastYear) {
  std::vector<HW_Date> sorted;
  for (const HW_Date& d : dates) {
    if (d.year >= HW_FIRST_YEAR && d.year <= HW_LAST_YEAR) sorted.push_back(d);
  }
  std::sort(sorted.begin(), sorted.end(), [](const HW_Date& a, const HW_Date& b) {
    return a.year != b.year ? a.year < b.year : a.month != b.month ? a.month < b.month : a.day < b.day;
  });
  const bool hasCurrent = std::any_of(sorted.begin(), sorted.end(),
                                      [&](const HW_Date& d) { return d.year == currentYear; });
  if (!hasCurrent) return false;
  // A date in currentYear was found above, so it lies within the calendar's years and last cannot
  // fall below it: 2095 gives min(2105, 2099) = 2099.
  uint32_t last = std::min(currentYear + HW_YEARS_AHEAD, HW_LAST_YEAR);
  while (last > currentYear &&
         std::none_of(sorted.begin(), sorted.end(), [&](const HW_Date& d) { return d.year == last; })) {
    --last;
  }
  // Grow the window backwards by whole years while the file stays under the bound.
  size_t bytes = 2;
  // Starting past last means "no year accepted yet".
  uint32_t first = last + 1;
  for (uint32_t year = last; year >= HW_FIRST_YEAR; --year) {
    size_t yearBytes = 0;
    for (const HW_Date& d : sorted) {
      if (d.year == year) yearBytes += DateLine(d).size() * 2;
    }
    // Stopping here, not skipping the year, keeps the window free of gaps.
    if (bytes + yearBytes > HW_MAX_BYTES) break;
    bytes += yearBytes;
    first = year;
  }
  // Later years are counted first and may use up the bound before currentYear is reached.
  if (first > currentYear) return false;
  window->clear();
  for (const HW_Date& d : sorted) {
    if (d.year >= first && d.year <= last) window->push_back(d);
  }
  *firstYear = first;
  *lastYear = last;
  return true;
}

bool HW_WriteFile(const std::string& path, const std::vector<HW_Date>& dates, std::string* error) {
  const std::string bytes = HW_Encode(dates);
  // An empty list encodes to the 2-byte mark alone and is refused here, before opening would
  // truncate an existing file.
  if (bytes.size() < HW_MIN_BYTES || bytes.size() > HW_MAX_BYTES) {
    *error = "the file would be " + std::to_string(bytes.size()) +
             " bytes; the calendar reads only files of 3 to 10239 bytes";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failed open, write or final flush all end here.
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool HW_ParseDates(const std::string& text, std::vector<HW_Date>* dates, std::string* error) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    HW_Date d{};
    char s1 = 0, s2 = 0;
    int used = 0;
    // %n is not counted in the 5 conversions; comparing it with the length rejects trailing text.
    if (std::sscanf(line.c_str(), "%u%c%u%c%u%n", &d.year, &s1, &d.month, &s2, &d.day, &used) != 5 ||
        static_cast<size_t>(used) != line.size() || s1 != s2 || (s1 != '-' && s1 != '/') || d.month < 1 ||
        d.month > 12 || d.day < 1 || d.day > 31) {
      *error = "not a date: " + line;
      return false;
    }
    dates->push_back(d);
  }
  return true;
}

// holidaywrite: writes HOLIDAY.DAT from dates read on standard input ("YYYY-MM-DD" per line).
//   holidaywrite [--current-year Y | --all] OUT
// By default it keeps the most recent years that fit the calendar's size bound and include the
// current year (the window ends HW_YEARS_AHEAD years after it); --all writes every date as given.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <string>

#include "holiday_writer.h"

int main(int argc, char** argv) {
  bool all = false;
  uint32_t currentYear = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--all") {
      all = true;
    } else if (arg == "--current-year" && i + 1 < argc) {
      currentYear = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (out.empty() && arg[0] != '-') {
      out = arg;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: holidaywrite [--current-year Y | --all] OUT < dates\n");
    return 2;
  }
  if (currentYear == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    currentYear = static_cast<uint32_t>(local.tm_year + 1900);
  }
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<HW_Date> dates;
  std::string error;
  if (!HW_ParseDates(text, &dates, &error)) {
    std::fprintf(stderr, "holidaywrite: %s\n", error.c_str());
    return 1;
  }
  std::vector<HW_Date> chosen = dates;
  if (!all) {
    uint32_t first = 0, last = 0;
    if (!HW_SelectWindow(dates, currentYear, &chosen, &first, &last)) {
      std::fprintf(stderr, "holidaywrite: no window of years %u-%u holds the year %u\n", HW_FIRST_YEAR,
                   HW_LAST_YEAR, currentYear);
      return 1;
    }
    std::fprintf(stderr, "holidaywrite: years %u-%u, %zu dates\n", first, last, chosen.size());
  }
  if (!HW_WriteFile(out, chosen, &error)) {
    std::fprintf(stderr, "holidaywrite: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

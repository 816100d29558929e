#include "navcontrol/nc_holiday_calendar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "holiday_writer.h"
#include "routeplan/path_request.h"
#include "wincompat/testing/temp_device.h"

namespace {

const char kHolidayFile[] = "Storage Card/kiwi/HOLIDAY.DAT";

uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The departure stamp of a date at 9:30, with its real weekday unless one is given.
std::vector<uint8_t> Stamp(uint32_t year, uint32_t month, uint32_t day, int weekday = -1) {
  const uint32_t wd = weekday >= 0 ? static_cast<uint32_t>(weekday) : PATH_WeekdayOf(year, month, day);
  return {Bcd(year / 100), Bcd(year % 100), Bcd(month), Bcd(day), Bcd(wd), Bcd(9), Bcd(30), Bcd(0)};
}

// UTF-16LE of text, without a byte-order mark.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

NC_HolidayCalendar LoadFile(const TempDeviceRoot& root, const std::string& bytes) {
  root.Write(kHolidayFile, bytes);
  NC_HolidayCalendar calendar;
  calendar.Load();
  return calendar;
}

TEST(HolidayCalendar, FileSizeBoundsDecideWhetherTheFileIsRead) {
  TempDeviceRoot root;
  // A valid date, padded with a comment line to the size wanted.
  const auto padded = [](size_t size) {
    std::string bytes = HW_Encode({{2008, 1, 14}});
    bytes += Utf16("\r\n#");
    while (bytes.size() < size) bytes.push_back('x');
    bytes.resize(size);
    return bytes;
  };
  EXPECT_TRUE(LoadFile(root, padded(10239)).IsMarked(2008, 1, 14));
  EXPECT_FALSE(LoadFile(root, padded(10240)).IsLoaded());
  EXPECT_FALSE(LoadFile(root, std::string("\xFF\xFE", 2)).IsLoaded());
  // Three bytes are read, and hold no date.
  EXPECT_FALSE(LoadFile(root, std::string("\xFF\xFE" "1", 3)).IsLoaded());
  // A missing file leaves the calendar not loaded.
  NC_HolidayCalendar missing;
  std::filesystem::remove(root.HostPath(kHolidayFile));
  missing.Load();
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_EQ(missing.Query(Stamp(2008, 1, 14).data()), 0u);
}

// Which lines mark which days, with and without the byte-order mark.
TEST(HolidayCalendar, LinesAreSplitAtCrAndLfAndDatesBoundedTo2000Through2099) {
  TempDeviceRoot root;
  const std::string text =
      "2020/12/31\r\n"
      "2021/1/1\n"          // now within the calendar's years
      "2099/12/31\r"
      "2100/1/1\r\n"        // past the last year
      "1999/12/31\r\n"
      "2008/2/30\r\n"       // no calendar check beyond 1-31
      "2008/13/1\r\n2008/1/32\r\n2008/0/5\r\n"
      "\r\n\r\n"
      "# 2009/5/5\r\n"      // not starting with a digit
      "2009\r\n5/6\r\n"     // the slashes are looked for within the line only
      "67537/1/2\r\n"       // values are taken modulo 65,536: 2001/1/2
      "2010/3/4 holiday\r\n"
      "2011/4";             // one slash only, at the end of the text
  for (bool bom : {true, false}) {
    SCOPED_TRACE(bom ? "with byte-order mark" : "without byte-order mark");
    const std::string bytes = (bom ? std::string("\xFF\xFE", 2) : std::string()) + Utf16(text);
    NC_HolidayCalendar calendar = LoadFile(root, bytes);
    EXPECT_TRUE(calendar.IsLoaded());
    EXPECT_TRUE(calendar.IsMarked(2020, 12, 31));
    EXPECT_TRUE(calendar.IsMarked(2021, 1, 1));
    EXPECT_TRUE(calendar.IsMarked(2099, 12, 31));
    EXPECT_FALSE(calendar.IsMarked(2100, 1, 1));
    EXPECT_FALSE(calendar.IsMarked(1999, 12, 31));
    EXPECT_EQ(calendar.GetMonthMask(2008, 2), 1u << 29);
    EXPECT_EQ(calendar.GetMonthMask(2008, 1), 0u);
    EXPECT_EQ(calendar.GetMonthMask(2008, 5), 0u);
    EXPECT_EQ(calendar.GetMonthMask(2009, 5), 0u);
    EXPECT_TRUE(calendar.IsMarked(2001, 1, 2));
    EXPECT_TRUE(calendar.IsMarked(2010, 3, 4));
    EXPECT_EQ(calendar.GetMonthMask(2011, 4), 0u);
  }
  // Only lines that name no counted date: not loaded.
  EXPECT_FALSE(LoadFile(root, Utf16("1999/1/1\r\n2100/1/1\r\nholidays\r\n")).IsLoaded());
}

TEST(HolidayCalendar, QueryAnswersHolidayOrTheDayBefore) {
  NC_HolidayCalendar onlyThe17th;
  const std::string a = HW_Encode({{2008, 1, 17}, {2020, 1, 1}, {2008, 1, 20}});
  onlyThe17th.LoadFromBytes(reinterpret_cast<const uint8_t*>(a.data()), a.size());
  NC_HolidayCalendar the16th;
  const std::string b = HW_Encode({{2008, 1, 16}});
  the16th.LoadFromBytes(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  NC_HolidayCalendar notLoaded;
  notLoaded.Mark(2008, 1, 16);

  struct Case {
    const char* name;
    const NC_HolidayCalendar* calendar;
    std::vector<uint8_t> stamp;
    uint32_t expected;
  };
  std::vector<uint8_t> badMonth = Stamp(2008, 1, 16);
  badMonth[2] = 0x13;
  const Case cases[] = {
      {"Wednesday before a listed Thursday", &onlyThe17th, Stamp(2008, 1, 16), 2},
      {"the listed Thursday itself", &onlyThe17th, Stamp(2008, 1, 17), 1},
      {"a listed Wednesday", &the16th, Stamp(2008, 1, 16), 1},
      {"the eve across a year end", &onlyThe17th, Stamp(2019, 12, 31), 2},
      {"a listed Sunday answers 0", &onlyThe17th, Stamp(2008, 1, 20), 0},
      {"weekday byte 0 answers 0 whatever the date", &the16th, Stamp(2008, 1, 16, 0), 0},
      {"an ordinary day", &the16th, Stamp(2008, 1, 18), 0},
      {"a stamp that names no instant", &the16th, badMonth, 0},
      {"a calendar without a loaded file", &notLoaded, Stamp(2008, 1, 16), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.calendar->Query(c.stamp.data()), c.expected);
  }
}

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample's HOLIDAY.DAT, written by the build from the holiday package the scripts install.
TEST(HolidayCalendar, SampleFileAnswersFromRealDates) {
  const std::string sample = ReadHost(std::string(ORVIK_BIN_DIR) + "/../holiday-data/HOLIDAY.DAT");
  ASSERT_FALSE(sample.empty()) << "no sample HOLIDAY.DAT: scripts/test installs the holiday package";
  EXPECT_LE(sample.size(), HW_MAX_BYTES);
  EXPECT_EQ(sample.substr(0, 2), std::string("\xFF\xFE", 2));
  TempDeviceRoot root;
  NC_HolidayCalendar calendar = LoadFile(root, sample);
  ASSERT_TRUE(calendar.IsLoaded());
  struct Case {
    const char* name;
    uint32_t year, month, day, expected;
  };
  const Case cases[] = {
      {"New Year's Day, a Wednesday", 2020, 1, 1, 1},
      {"New Year's Eve", 2019, 12, 31, 2},
      {"Coming of Age Day", 2020, 1, 13, 1},
      {"the Emperor's Birthday on a Sunday", 2020, 2, 23, 0},
      {"its substitute holiday", 2020, 2, 24, 1},
      {"New Year's Day of the current year", 2026, 1, 1, 1},
      {"an ordinary Tuesday", 2020, 1, 14, 0},
      {"a year outside the file's window", 2050, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calendar.Query(Stamp(c.year, c.month, c.day).data()), c.expected);
  }
  EXPECT_FALSE(calendar.IsMarked(2050, 1, 1));
}

// Seventeen holidays a year, as the real list has about.
std::vector<HW_Date> SyntheticYears(uint32_t first, uint32_t last) {
  std::vector<HW_Date> dates;
  for (uint32_t y = first; y <= last; ++y) {
    for (uint32_t k = 0; k < 17; ++k) dates.push_back({y, 1 + k % 12, 10 + k});
  }
  return dates;
}

TEST(HolidayWriter, WindowIncludesTheCurrentYearAndFitsTheReader) {
  const std::vector<HW_Date> dates = SyntheticYears(1970, 2050);
  std::vector<HW_Date> window;
  uint32_t first = 0, last = 0;
  ASSERT_TRUE(HW_SelectWindow(dates, 2026, &window, &first, &last));
  EXPECT_EQ(last, 2026 + HW_YEARS_AHEAD);
  EXPECT_LE(first, 2019u);
  const size_t size = HW_Encode(window).size();
  EXPECT_LE(size, HW_MAX_BYTES);
  // One more year would pass the bound: the window is as long as it can be.
  std::vector<HW_Date> longer = window;
  for (const HW_Date& d : dates) {
    if (d.year == first - 1) longer.push_back(d);
  }
  EXPECT_GT(HW_Encode(longer).size(), HW_MAX_BYTES);
  // A current year the dates do not hold has no window.
  EXPECT_FALSE(HW_SelectWindow(dates, 2060, &window, &first, &last));
  // Near the end of the data the window ends with it.
  ASSERT_TRUE(HW_SelectWindow(dates, 2045, &window, &first, &last));
  EXPECT_EQ(last, 2050u);
}

TEST(HolidayWriter, WritesTheFormatAndRefusesFilesTheReaderIgnores) {
  TempDeviceRoot root;
  const std::string path = root.HostPath("HOLIDAY.DAT");
  std::string error;
  ASSERT_TRUE(HW_WriteFile(path, {{2020, 1, 1}, {2020, 1, 13}}, &error)) << error;
  const std::string expected = std::string("\xFF\xFE", 2) + Utf16("2020/1/1\r\n2020/1/13\r\n");
  EXPECT_EQ(ReadHost(path), expected);
  EXPECT_FALSE(HW_WriteFile(path, {}, &error));  // the mark alone: 2 bytes
  EXPECT_FALSE(HW_WriteFile(path, SyntheticYears(2000, 2099), &error));
  EXPECT_NE(error.find("3 to 10239"), std::string::npos);
  EXPECT_EQ(ReadHost(path), expected);  // a refused file leaves the old one

  std::vector<HW_Date> parsed;
  ASSERT_TRUE(HW_ParseDates("2020-01-01\n\n2020/2/24\r\n", &parsed, &error));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].day, 24u);
  EXPECT_FALSE(HW_ParseDates("2020-01-01\nnot a date\n", &parsed, &error));
  EXPECT_FALSE(HW_ParseDates("2020-13-01\n", &parsed, &error));
}

}  // namespace

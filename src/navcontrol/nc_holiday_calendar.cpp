/*
 * Keeps one bit for each day of a hundred years and tells whether a date, or the day after it, is
 * marked. Load reads the whole file and passes it to LoadFromBytes, which marks each valid date
 * line and sets loaded_ once at least one was found. Until then Query answers none. Loading adds
 * to the marks already set, as nothing here clears them.
 */
#include "navcontrol/nc_holiday_calendar.h"

#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_access.h"
#include "platform/res_string.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Decimal digits from text[from] up to the first non-digit, modulo 65,536 as the stored values are.
uint16_t ParseValue(const char16_t* text, size_t from, size_t end) {
  // Without a digit at the start the value stays 0, which the caller's range checks reject.
  uint16_t value = 0;
  for (size_t i = from; i < end && IsDigit(text[i]); ++i) {
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(text[i] - u'0'));
  }
  return value;
}

size_t FindSlash(const char16_t* text, size_t from, size_t end) {
  for (size_t i = from; i < end; ++i) {
    if (text[i] == u'/') return i;
  }
  return end;
}

}  // namespace

void NC_HolidayCalendar::Mark(uint32_t year, uint32_t month, uint32_t day) {
  if (year < NC_HOLIDAY_FIRST_YEAR || year > NC_HOLIDAY_LAST_YEAR) return;
  if (month < 1 || month > 12 || day < 1 || day > 31) return;
  // One word a month, day 1 in bit 0: 3 May 2024 is bit 2 of word 24 * 12 + 4 = 292. This does not
  // set loaded_, so marking alone leaves Query answering none.
  days_[(year - NC_HOLIDAY_FIRST_YEAR) * 12 + (month - 1)] |= 1u << (day - 1);
}

bool NC_HolidayCalendar::IsMarked(uint32_t year, uint32_t month, uint32_t day) const {
  if (year < NC_HOLIDAY_FIRST_YEAR || year > NC_HOLIDAY_LAST_YEAR) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  return (days_[(year - NC_HOLIDAY_FIRST_YEAR) * 12 + (month - 1)] >> (day - 1) & 1u) != 0;
}

uint32_t NC_HolidayCalendar::GetMonthMask(uint32_t year, uint32_t month) const {
  if (year < NC_HOLIDAY_FIRST_YEAR || year > NC_HOLIDAY_LAST_YEAR || month < 1 || month > 12) return 0;
  return days_[(year - NC_HOLIDAY_FIRST_YEAR) * 12 + (month - 1)];
}

void NC_HolidayCalendar::Load() {
  std::u16string name;
  const WCHAR* fileName = u"HOLIDAY.DAT";
  if (!LoadResString(name, NC_TextRef(fileName))) name = fileName;
  const std::u16string path = DataRoot_MakePath(name.c_str());

  NC_ReadFile file;
  if (!file.Open(path.c_str()) || !file.IsOpen()) return;
  const uint32_t size = file.Size();
  if (size < NC_HOLIDAY_MIN_BYTES || size > NC_HOLIDAY_MAX_BYTES) {
    file.Close();
    return;
  }
  std::vector<uint8_t> bytes(size);
  const uint32_t got = file.Read(bytes.data(), size);
  file.Close();
  // A short read is dropped whole, since a cut line could pass for another date.
  if (got != size) return;
  LoadFromBytes(bytes.data(), bytes.size());
}

void NC_HolidayCalendar::LoadFromBytes(const uint8_t* bytes, size_t size) {
  if (size < NC_HOLIDAY_MIN_BYTES || size > NC_HOLIDAY_MAX_BYTES) return;
  size_t from = 0;
  // Skips the UTF-16LE byte order mark; the minimum size ensures both bytes exist.
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) from = 2;
  // Whole UTF-16LE units only: a trailing odd byte is no character.
  std::u16string text((size - from) / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[from + 2 * i] | bytes[from + 2 * i + 1] << 8);
  }

  bool marked = false;
  const char16_t* t = text.data();
  const size_t n = text.size();
  size_t start = 0;
  while (start < n) {
    size_t end = start;
    while (end < n && t[end] != u'\r' && t[end] != u'\n') ++end;
    // Blank lines and lines that start with anything but a digit are skipped.
    if (end > start && IsDigit(t[start])) {
      const size_t first = FindSlash(t, start, end);
      const size_t second = first < end ? FindSlash(t, first + 1, end) : end;
      if (second < end) {
        // Each value stops at its first non-digit, so the line's end serves as the limit for all
        // three, and text after the day is ignored.
        const uint16_t year = ParseValue(t, start, end);
        const uint16_t month = ParseValue(t, first + 1, end);
        const uint16_t day = ParseValue(t, second + 1, end);
        if (year >= NC_HOLIDAY_FIRST_YEAR && year <= NC_HOLIDAY_LAST_YEAR && month >= 1 && month <= 12 &&
            day >= 1 && day <= 31) {
          Mark(year, month, day);
          marked = true;
        }
      }
    }
    // Steps over one line-break character; CR LF just yields an empty line in between.
    start = end + 1;
  }
  if (marked) loaded_ = 1;
}

uint32_t NC_HolidayCalendar::Query(const uint8_t stamp[8]) const {
  // Sunday is weekday 0 and answers none even when marked, yet the Saturday before a marked Sunday
  // still counts as an eve.
  if (loaded_ == 0 || stamp[4] == 0) return NC_HOLIDAY_NONE;
  const DateTime clock;
  DT_Fields fields{};
  clock.FromBcd(stamp, &fields);
  const uint32_t seconds = clock.ToSeconds(&fields);
  if (seconds == DT_INVALID_SECONDS) return NC_HOLIDAY_NONE;
  // Checked before the next day, so the first of two holidays in a row answers holiday, not eve.
  if (IsMarked(fields.year, fields.month, fields.day)) return NC_HOLIDAY_HOLIDAY;
  DT_Fields next{};
  // Adding a day in seconds carries over month and year ends: 31 December looks up 1 January.
  clock.FromSeconds(&next, seconds + 86400u);
  if (IsMarked(next.year, next.month, next.day)) return NC_HOLIDAY_EVE;
  return NC_HOLIDAY_NONE;
}

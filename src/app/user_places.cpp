/*
 * Keeps registered points and the search history in text files with one record per line, and fills
 * address lists from the search data files. A change loads the whole file, rebuilds its lines in
 * memory and writes them back, so an index is a line's place in the file and shifts with inserts
 * and deletions. No state is held here between calls. Texts have their field separator replaced
 * before they are stored, because lines are split on it. AreaList_Load begins with the top areas
 * and follows the file name in a record to the level below.
 */
#include "app/user_places.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/user_text.h"
#include "platform/settings.h"
#include "searchdb/sch_records.h"
#include "wincompat/winbase.h"
#include "wincompat/winnls.h"
#include "wincompat/wstdio.h"
#include "wincompat/wstring.h"

namespace {

typedef std::vector<std::u16string> Lines;

constexpr WCHAR kFormFeed = u'\f';
// Longest part of an area line that is used; LoadAreas drops the rest and goes on with the next
// line.
constexpr size_t kMostAreaLineBytes = 1023;

// An empty result means that no path could be had; callers check for it and give up with their own
// failure value.
std::u16string SettingPath(const char* section, const char* key, const char* defaultPath) {
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString(section, key, defaultPath, path, MAX_PATH, nullptr) == 0) return std::u16string();
  return path;
}

std::u16string RegistPath() { return SettingPath("Setting", "RegistPointFile", "\\My Flash Disk\\RegistPoint.dat"); }
std::u16string HistoryPath() {
  return SettingPath("Setting", "SearchHistoryFile", "\\My Flash Disk\\SearchHistory.dat");
}

std::u16string Number(long long value) {
  // Room enough for any value: 19 digits, a sign and the terminator make 21.
  WCHAR text[24];
  swprintf(text, 24, u"%lld", value);
  return text;
}

// A registered point's text: on one line, and no form feed to split its fields.
std::u16string RegistText(const WCHAR* text) {
  std::u16string safe = EscapeLineBreaks(text);
  for (char16_t& c : safe)
    if (c == kFormFeed) c = u' ';
  return safe;
}

// A history text: on one line, and no "," to split its fields.
std::u16string HistoryText(const WCHAR* text) {
  // The change is one way: a comma comes back from the file as a full-width one. A name must
  // therefore pass through here before it is compared with a stored one.
  const std::u16string wide = ReplaceCommasFullWidth(text);
  return EscapeLineBreaks(wide.c_str());
}

// ClassCodeOf relies on the class code being the third field, so nothing may be put in before it.
// The parts of the stamp are padded with zeros, which gives 14 digits for a four-digit year and
// lets stamps sort as text.
std::u16string RegistRecord(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, LONG pointLon,
                            LONG pointLat, const SYSTEMTIME& t) {
  WCHAR stamp[32];
  swprintf(stamp, 32, u"%d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  const std::u16string ff(1, kFormFeed);
  return RegistText(name) + ff + RegistText(note) + ff + Number(classCode) + ff + Number(lon) + ff + Number(lat) + ff +
         Number(pointLon) + ff + Number(pointLat) + ff + stamp + u"\n";
}

// The class code of a registered point's line: its third field.
long ClassCodeOf(const std::u16string& line) {
  // The number starts after the second form feed, and _wtol stops at the third because it is no
  // digit. A line with fewer than two counts as class 0.
  const size_t first = line.find(kFormFeed);
  if (first == std::u16string::npos) return 0;
  const size_t second = line.find(kFormFeed, first + 1);
  if (second == std::u16string::npos) return 0;
  return _wtol(line.substr(second + 1).c_str());
}

// The lines with the new record before the first line of a class code at least its own (or last).
Lines InsertByClass(const Lines& old, const std::u16string& record, SHORT classCode, int skipIndex) {
  Lines fresh;
  bool written = false;
  for (size_t i = 0; i < old.size(); ++i) {
    // Leaves out the record that an update replaces; -1 matches no line, so an add keeps them all.
    if (static_cast<int>(i) == skipIndex) continue;
    // With classes 3, 5 and 9, a new 5 stops at the old 5 and goes before it, so the latest of a
    // class stands first. Old lines are not sorted here; the order holds because inserts keep it.
    if (!written && ClassCodeOf(old[i]) >= classCode) {
      fresh.push_back(record);
      written = true;
    }
    fresh.push_back(old[i]);
  }
  if (!written) fresh.push_back(record);
  return fresh;
}

// Comma-separated fields of a history line.
std::vector<std::u16string> HistoryFields(std::u16string line) {
  if (!line.empty() && line.back() == u'\n') line.pop_back();
  std::vector<std::u16string> fields;
  size_t at = 0;
  for (;;) {
    const size_t end = line.find(u',', at);
    // Empty fields are kept, so places stay fixed: "Port,,629" gives three fields with an empty
    // one in the middle.
    fields.push_back(line.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  return fields;
}

// A separator or colon could lead to another folder or drive, and the two dot names are folders
// themselves. Dots inside a name, as in tokyo.txt, are allowed.
bool PlainFileName(const std::u16string& name) {
  if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos) return false;
  return name != u"." && name != u"..";
}

// An empty area.dat gives an empty list and 0. When a record fails halfway, the answer is failure,
// but the records added before it stay in the list.
LONG LoadAreas(SCH_AddressList* list) {
  const std::u16string folder = SettingPath("Search", "AreaFolder", "\\My Flash Disk\\SEARCH");
  if (folder.empty()) return USERPLACES_E_FAIL;
  const std::u16string path = folder + u"\\area.dat";
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return USERPLACES_E_FAIL;
  const DWORD size = GetFileSize(h, nullptr);
  std::string bytes;
  bool ok = size != INVALID_FILE_SIZE;
  if (ok) {
    // Caught right here, so that the handle is still closed below when the size is too large for
    // memory.
    try {
      bytes.resize(size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  DWORD got = 0;
  // An empty file passes without a read. Otherwise a short read is a failure, so half a file is
  // not taken for a whole one.
  ok = ok && (size == 0 || (ReadFile(h, bytes.data(), size, &got, nullptr) && got == size));
  CloseHandle(h);
  if (!ok) return USERPLACES_E_FAIL;

  auto wide = [](const std::string& text) {
    std::u16string out;
    if (text.empty()) return out;
    // The first call asks for the length and the second converts. The byte count is passed in, so
    // n includes no terminator.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
  };
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    // Taken from the real line end, before the line is cut to kMostAreaLineBytes; otherwise the
    // rest of a long line would be read as another area.
    const size_t next = end == std::string::npos ? bytes.size() : end + 2;
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, std::min(end - at, kMostAreaLineBytes));
    at = next;
    // The split is done on bytes, before the conversion. In code page 932 the second byte of a
    // character is 0x40 or higher, so a comma byte (0x2C) is never half of one.
    const size_t comma = line.find(',');
    SCH_AddressRecord* record = SCH_AddressRecord::New();
    if (!record) return USERPLACES_E_FAIL;
    const std::u16string name = wide(line.substr(0, comma));
    record->SetName(name.c_str());
    record->SetFullName(name.c_str());
    record->SetChildOffset(0);
    if (comma != std::string::npos) record->SetCodePath(wide(line.substr(comma + 1)).c_str());
    // A record that the list did not take still belongs to this function.
    if (list->Add(record) < 0) {
      SCH_AddressRecord::Delete(record);
      return USERPLACES_E_FAIL;
    }
  }
  return 0;
}

// Reads the file that the parent's code path names. A record that can't be made or added ends the
// loading with 0 and a shorter list, while LoadAreas answers failure.
LONG LoadLevel(const SCH_AddressRecord* parent, SCH_AddressList* list) {
  const std::u16string code = parent->GetCodePath();
  // Search data names the file; it may only name one inside the address folder.
  if (!PlainFileName(code)) return USERPLACES_E_FAIL;
  const std::u16string folder = SettingPath("Search", "AddressFolder", "\\My Flash Disk");
  if (folder.empty()) return USERPLACES_E_FAIL;
  Lines lines;
  const std::u16string path = folder + u"\\" + code;
  // Opened just to tell a missing file, which is a failure, from an empty one, which gives an
  // empty list and 0; the result of LoadTextLines is not looked at.
  FILE* probe = _wfopen(path.c_str(), u"r");
  if (!probe) return USERPLACES_E_FAIL;
  fclose(probe);
  LoadTextLines(path.c_str(), &lines);
  for (std::u16string line : lines) {
    if (!line.empty() && line.back() == u'\n') line.pop_back();
    // Ends the whole list, whereas LoadAreas turns an empty line into a record with an empty name.
    if (line.empty()) break;
    SCH_AddressRecord* record = SCH_AddressRecord::New();
    if (!record) break;
    // Consecutive commas are one separator.
    std::vector<std::u16string> tokens;
    for (size_t at = 0; at < line.size();) {
      // min turns npos into the line's length, so the last token ends there and the loop stops.
      const size_t end = std::min(line.find(u',', at), line.size());
      if (end > at) tokens.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    // Makes the ten indexes below valid: "101,,201,3,13102,Chuo" has five tokens, so the missing
    // texts are empty and the missing numbers 0. Tokens beyond the tenth are dropped.
    tokens.resize(10);
    record->SetLongitude(_wtol(tokens[0].c_str()));
    record->SetLatitude(_wtol(tokens[1].c_str()));
    record->SetLevel(_wtol(tokens[2].c_str()));
    record->SetCode(static_cast<DWORD>(_wtol(tokens[3].c_str())));
    record->SetName(tokens[4].c_str());
    record->SetReading(tokens[5].c_str());
    record->SetFullName(tokens[6].c_str());
    record->SetFullReading(tokens[7].c_str());
    record->SetRegion(_wtol(tokens[8].c_str()));
    record->SetChildOffset(_wtol(tokens[9].c_str()));
    if (list->Add(record) < 0) {
      SCH_AddressRecord::Delete(record);
      break;
    }
  }
  return 0;
}

}  // namespace

// Returns the number of records found before the add, or -1 when there is no path or the write
// fails. A result of REGISTPOINT_MAX_RECORDS or more means that nothing was written. The load's
// result is not checked, because the first point has no file yet.
int RegistPoint_Add(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, LONG pointLon,
                    LONG pointLat) {
  const std::u16string path = RegistPath();
  if (path.empty()) return -1;
  Lines old;
  LoadTextLines(path.c_str(), &old);
  const int count = static_cast<int>(old.size());
  if (count >= REGISTPOINT_MAX_RECORDS) return count;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const Lines fresh =
      InsertByClass(old, RegistRecord(name, note, classCode, lon, lat, pointLon, pointLat, now), classCode, -1);
  return WriteTextLines(path.c_str(), fresh) ? count : -1;
}

// Files the new record by its class, so it may end up at another index than before, and gives it a
// new time stamp. Returns 0 when there are no records to update.
int RegistPoint_Update(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, int index,
                       LONG pointLon, LONG pointLat) {
  const std::u16string path = RegistPath();
  Lines old;
  if (path.empty() || !LoadTextLines(path.c_str(), &old) || old.empty()) return 0;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const Lines fresh =
      InsertByClass(old, RegistRecord(name, note, classCode, lon, lat, pointLon, pointLat, now), classCode, index);
  return WriteTextLines(path.c_str(), fresh);
}

int RegistPoint_Delete(int index) {
  const std::u16string path = RegistPath();
  Lines lines;
  if (path.empty() || !LoadTextLines(path.c_str(), &lines) || lines.empty()) return 0;
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return 0;
  // The only record takes the file with it; no empty file is left behind.
  if (lines.size() == 1) return DeleteFileW(path.c_str()) ? 1 : 0;
  lines.erase(lines.begin() + index);
  return WriteTextLines(path.c_str(), lines);
}

int SearchHistory_Add(const WCHAR* name, const WCHAR* note, SHORT classCode, LONG lon, LONG lat, const WCHAR* address,
                      const WCHAR* phone, SHORT searchKind, LONG pointLon, LONG pointLat) {
  const std::u16string path = HistoryPath();
  if (path.empty()) return 0;
  // Has to come before the count: a removed duplicate makes room, so a full history of 50 falls to
  // 49 and loses no other entry.
  if (!SearchHistory_RemoveDuplicate(path.c_str(), name, lon, lat)) return 0;
  const int count = CountTextLines(path.c_str());
  Lines old;
  LoadTextLines(path.c_str(), &old);
  const std::u16string comma = u",";
  Lines fresh{HistoryText(name) + comma + HistoryText(note) + comma + Number(classCode) + comma + Number(lon) + comma +
              Number(lat) + comma + HistoryText(address) + comma + HistoryText(phone) + comma + Number(searchKind) +
              comma + Number(pointLon) + comma + Number(pointLat) + u"\n"};
  // Below the limit all old lines stay. At the limit the last and oldest goes, so 50 lines become
  // the new one plus 49. The test for an empty list stops size() - 1 from wrapping around to a
  // huge number.
  const size_t keep = count < SEARCHHISTORY_MAX_LINES || old.empty() ? old.size() : old.size() - 1;
  fresh.insert(fresh.end(), old.begin(), old.begin() + static_cast<long>(keep));
  return WriteTextLines(path.c_str(), fresh);
}

// path must be the file that HistoryPath gives: the lines are read from path, but
// SearchHistory_DeleteLine looks its file up itself, and the index has to fit both. Returns 1
// whether or not a duplicate was found, and 0 when memory runs out.
int SearchHistory_RemoveDuplicate(const WCHAR* path, const WCHAR* name, LONG lon, LONG lat) {
  Lines lines;
  try {
    LoadTextLines(path, &lines);
    // Names are stored in their written form.
    const std::u16string stored = HistoryText(name);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::u16string> fields = HistoryFields(lines[i]);
      // The size check guards fields 3 and 4 and must come first. Name, longitude and latitude
      // decide; note, address and phone do not.
      if (fields.size() >= 5 && fields[0] == stored && _wtol(fields[3].c_str()) == lon &&
          _wtol(fields[4].c_str()) == lat) {
        SearchHistory_DeleteLine(static_cast<int>(i));
        // After the deletion, lines no longer matches the file, so a further index from it would
        // hit the wrong line.
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// Returns 0 for an index outside the file. Taking out the last remaining line writes an empty
// list, where RegistPoint_Delete removes the file.
int SearchHistory_DeleteLine(int index) {
  const std::u16string path = HistoryPath();
  Lines lines;
  if (path.empty() || !LoadTextLines(path.c_str(), &lines) || lines.empty()) return 0;
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return 0;
  lines.erase(lines.begin() + index);
  return WriteTextLines(path.c_str(), lines);
}

// Null gives an empty text. One character replaces one, so the length stays the same.
std::u16string ReplaceCommasFullWidth(const WCHAR* text) {
  std::u16string out = text ? text : u"";
  for (char16_t& c : out)
    if (c == u',') c = u'\xFF0C';
  return out;
}

// Without a parent the top areas are loaded, otherwise the level below it. The list is emptied
// first, so old records are gone even when the load fails. parent is read after that, so it should
// come from another list than the one being filled.
LONG AreaList_Load(const SCH_AddressRecord* parent, SCH_AddressList* list) {
  if (!list) return USERPLACES_E_FAIL;
  list->Clear();
  return parent ? LoadLevel(parent, list) : LoadAreas(list);
}

// Both texts must hold something, or all six values stay 0. Values are not checked for being a
// real date or time.
void ParseDateTimeText(const char* dateText, const char* timeText, int16_t values[6]) {
  for (int i = 0; i < 6; ++i) values[i] = 0;
  if (!dateText || !timeText || !*dateText || !*timeText) return;
  int n = 0;
  auto take = [&](const char* text, char separator) {
    // Looks at no more than the first 15 characters of a text.
    const std::string part(text, strnlen(text, 15));
    int taken = 0;
    for (size_t at = 0; at < part.size() && taken < 3;) {
      const size_t end = std::min(part.find(separator, at), part.size());
      if (end > at) {
        // n runs on across both calls, so the time starts right after the date values found:
        // "2026/12" and "14:05" give 2026, 12, 14, 5, 0, 0. At most three from each text keeps n
        // within the six places.
        values[n++] = static_cast<int16_t>(std::atoi(part.substr(at, end - at).c_str()));
        ++taken;
      }
      at = end + 1;
    }
  };
  take(dateText, '/');
  take(timeText, ':');
}

// Returns 1 just when a point was added; 0 covers both a facility that already has one and a
// failure.
int EnsurePoiPoint(SCH_PoiRecord* poi) {
  if (!poi) return 0;
  const SCH_PoiPointList* existing = poi->PeekPointList();
  if (existing && existing->GetCount() > 0) return 0;
  SCH_PoiPointList* points = poi->GetPointList();
  SCH_PoiPoint* point = points ? SCH_PoiPoint::New() : nullptr;
  if (!point) return 0;
  point->SetLongitude(poi->GetLongitude());
  point->SetLatitude(poi->GetLatitude());
  // The list refused the point, so it has to be deleted here or it would leak.
  if (points->Add(point) < 0) {
    SCH_PoiPoint::Delete(point);
    return 0;
  }
  return 1;
}

/*
 * Keeps the route setting file by loading its lines, building the changed list and writing it
 * back; no content is held between calls. Most changes go through Load, then PointLine or
 * StartLine for the points, ConditionLine for the end, and Write. Lines keep their "\n" in memory,
 * so an empty via line is equal to u"\n". The guidance and route facades are also registered here,
 * and CancelRoute uses them to stop guidance before it clears the route.
 */
#include "app/route_setting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/user_text.h"
#include "wfc/messages.h"
#include "platform/settings.h"
#include "wincompat/winbase.h"
#include "wincompat/wstdio.h"
#include "wincompat/wstring.h"

const WCHAR ROUTESETTING_START_NAME[] = u"出発地点";

namespace {

const APP_GuideFacadeCalls* gGuide = nullptr;
const APP_RouteFacadeCalls* gRoute = nullptr;

typedef std::vector<std::u16string> Lines;

constexpr size_t kFirstVia = 2, kViaLines = 6, kMostViaPoints = 5;

// Empty when the setting cannot be read; callers treat that as a failure and touch no file.
std::u16string Path() {
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString("Setting", "RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", path, MAX_PATH,
                        nullptr) == 0)
    return std::u16string();
  return path;
}

// Condition 2, for example, gives "1,1,0,2". Without a value the callers leave the condition line
// out.
std::optional<std::u16string> ConditionLine(int condition) {
  static const WCHAR* const kLines[] = {u"0,0,0,0\n", u"0,0,0,1\n", u"1,1,0,2\n", u"2,2,2,0\n"};
  if (condition < 0 || condition > 3) return std::nullopt;
  return std::u16string(kLines[condition]);
}

// Takes two lookups: the settings name the maintenance file, and that file holds the value. When
// its path cannot be read the answer is 0, which is a valid condition, so "0,0,0,0" is written.
int DispCondition() {
  WCHAR maintain[MAX_PATH] = {};
  if (SETTING_GetString("Setting", "MaintainFile", "\\My Flash Disk\\Maintain.ini", maintain, MAX_PATH, nullptr) == 0)
    return 0;
  return SETTING_GetInt("NaviSetScreenValues", "DispCondition", 0, maintain);
}

// A point line; the name loses what would split the line or its fields.
std::u16string PointLine(LONG lon, LONG lat, int kind, const WCHAR* name) {
  // Readers split a line at "\n" and ",", so a name such as "A,B" must lose both before it is
  // formatted; its comma becomes the full-width one.
  std::u16string safe = EscapeLineBreaks(name);
  for (char16_t& c : safe)
    if (c == u',') c = u'\xFF0C';
  WCHAR line[1100];
  // A line that cannot be formatted into the buffer becomes an empty line, so the lines after it
  // keep their positions.
  if (swprintf(line, 1100, u"%ld,%ld,%d,%s\n", lon, lat, kind, safe.c_str()) < 0) return u"\n";
  return line;
}

std::u16string StartLine(LONG lon, LONG lat, int kind) { return PointLine(lon, lat, kind, ROUTESETTING_START_NAME); }

// The first count comma-separated numbers of a line.
bool Numbers(const std::u16string& line, int count, LONG* out) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    // Only "-" is taken as a sign; a blank or "+" makes the line unreadable.
    bool negative = at < line.size() && line[at] == u'-';
    if (negative) ++at;
    if (at >= line.size() || line[at] < u'0' || line[at] > u'9') return false;
    int64_t value = 0;
    for (; at < line.size() && line[at] >= u'0' && line[at] <= u'9'; ++at) {
      // Checked after each digit, the value is at most 0x7FFFFFFF before the next multiplication,
      // so 64 bits cannot overflow.
      value = value * 10 + (line[at] - u'0');
      // Stored positions lie far inside 32 bits; a longer run of digits is not one of them.
      if (value > 0x7FFFFFFF) return false;
    }
    out[i] = static_cast<LONG>(negative ? -value : value);
    // A comma is required between the numbers only. What follows the last one is not looked at:
    // "10,20,3,name" with count 3 gives 10, 20 and 3. On failure out may already be partly filled.
    if (i + 1 < count) {
      if (at >= line.size() || line[at] != u',') return false;
      ++at;
    }
  }
  return true;
}

// True means at least one line, so callers may use the first line without a check of their own.
bool Load(const std::u16string& path, Lines* lines) {
  if (path.empty()) return false;
  LoadTextLines(path.c_str(), lines);
  return !lines->empty();
}

int Write(const std::u16string& path, const Lines& lines) { return WriteTextLines(path.c_str(), lines); }

// New line 1 (and line 2 when given), the loaded lines up to the second-last, and the condition as
// the last line.
int RewriteEnds(const std::u16string& startLine, const std::optional<std::u16string>& destLine, int condition) {
  const std::u16string path = Path();
  Lines old;
  if (!Load(path, &old)) return 0;
  Lines fresh{startLine};
  size_t from = 1;
  if (destLine) {
    fresh.push_back(*destLine);
    from = 2;
  }
  // The old last line is left out because the condition replaces it. With nine old lines and a new
  // destination, indexes 2 to 7 are copied, which are the six via lines; without one, index 1 is
  // copied too.
  for (size_t i = from; i + 1 < old.size(); ++i) fresh.push_back(old[i]);
  if (auto line = ConditionLine(condition)) fresh.push_back(*line);
  return Write(path, fresh);
}

}  // namespace

// Looks the name up without opening the file, so an empty file also counts as existing.
int RouteSetting_Exists() {
  const std::u16string path = Path();
  if (path.empty()) return 0;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return 1;
}

int RouteSetting_WriteNew(LONG startLon, LONG startLat, int startKind, LONG destLon, LONG destLat, int destKind,
                          const WCHAR* destName) {
  const std::u16string path = Path();
  if (path.empty()) return 0;
  Lines lines{StartLine(startLon, startLat, startKind), PointLine(destLon, destLat, destKind, destName)};
  // All six via lines are written empty at once, because the later operations find lines by
  // position.
  lines.insert(lines.end(), kViaLines, u"\n");
  if (auto line = ConditionLine(DispCondition())) lines.push_back(*line);
  return Write(path, lines);
}

int RouteSetting_SetStartAndDestination(LONG startLon, LONG startLat, int startKind, LONG destLon, LONG destLat,
                                        int destKind, const WCHAR* destName) {
  return RewriteEnds(StartLine(startLon, startLat, startKind), PointLine(destLon, destLat, destKind, destName),
                     DispCondition());
}

int RouteSetting_SetStartKind(int kind) {
  const std::u16string path = Path();
  Lines lines;
  if (!Load(path, &lines)) return 0;
  LONG position[2];
  if (!Numbers(lines[0], 2, position)) return 0;
  lines[0] = StartLine(position[0], position[1], kind);
  return Write(path, lines);
}

int RouteSetting_CountViaPoints() {
  const std::u16string path = Path();
  if (path.empty()) return -1;
  // Opened only to tell a file that cannot be read, which answers -1, from one without via points.
  FILE* f = _wfopen(path.c_str(), u"r");
  if (!f) return -1;
  fclose(f);
  Lines lines;
  LoadTextLines(path.c_str(), &lines);
  int before = 0;
  for (const std::u16string& line : lines) {
    // A last line without its line break ends the count as well.
    if (line == u"\n" || line.empty() || line.back() != u'\n') break;
    ++before;
  }
  // The two are the start and destination: four filled lines before the first empty one mean two
  // via points.
  return before - 2;
}

int RouteSetting_AddViaPoint(LONG startLon, LONG startLat, int startKind, LONG viaLon, LONG viaLat, int viaKind,
                             const WCHAR* viaName) {
  const std::u16string path = Path();
  Lines lines;
  if (!Load(path, &lines)) return 0;
  lines[0] = StartLine(startLon, startLat, startKind);
  // The sixth via line stays empty: at most five via points.
  for (size_t i = 1; i < lines.size() - 1 && i < kFirstVia + kMostViaPoints; ++i)
    if (lines[i] == u"\n") {
      // Only the first empty line is filled, so points stay in the order they were added.
      lines[i] = PointLine(viaLon, viaLat, viaKind, viaName);
      break;
    }
  // The last line is replaced as the condition, or removed when the setting is outside 0-3. A file
  // with just a start line has none to replace.
  if (lines.size() > 1) {
    if (auto line = ConditionLine(DispCondition()))
      lines.back() = *line;
    else
      lines.pop_back();
  }
  return Write(path, lines);
}

int RouteSetting_DropPassedViaPoints(LONG lon, LONG lat, int passedCount) {
  // More than the five via points would leave the block longer than its six lines.
  if (passedCount < 0 || passedCount > static_cast<int>(kMostViaPoints)) return 0;
  const std::u16string path = Path();
  Lines old;
  if (!Load(path, &old)) return 0;
  LONG start[3];
  if (!Numbers(old[0], 3, start)) return 0;
  Lines fresh{StartLine(lon, lat, static_cast<int>(start[2]))};
  if (old.size() > 1) fresh.push_back(old[1]);
  // With passedCount 2, indexes 4 to 6 move up and three empty lines follow, so the block keeps
  // its six lines. With 5 nothing is copied and six empty lines are added.
  for (size_t i = kFirstVia + static_cast<size_t>(passedCount); i < kFirstVia + kMostViaPoints && i < old.size(); ++i)
    fresh.push_back(old[i]);
  fresh.insert(fresh.end(), static_cast<size_t>(passedCount) + 1, u"\n");
  if (auto line = ConditionLine(DispCondition())) fresh.push_back(*line);
  return Write(path, fresh);
}

// The start's kind becomes 0; the destination and via lines stay as loaded.
int RouteSetting_SetStartAndCondition(int condition, LONG lon, LONG lat) {
  return RewriteEnds(StartLine(lon, lat, 0), std::nullopt, condition);
}

int RouteSetting_SetStartKindAndCondition(int condition, LONG lon, LONG lat, int kind) {
  return RewriteEnds(StartLine(lon, lat, kind), std::nullopt, condition);
}

// The caller's kind is written only on success.
int RouteSetting_GetStartKind(int* kind, int lineIndex) {
  if (!kind || lineIndex < 0) return 0;
  Lines lines;
  if (!Load(Path(), &lines) || static_cast<size_t>(lineIndex) >= lines.size()) return 0;
  LONG numbers[3];
  if (!Numbers(lines[static_cast<size_t>(lineIndex)], 3, numbers)) return 0;
  *kind = static_cast<int>(numbers[2]);
  return 1;
}

// A file that is not there counts as a failure, so CancelRoute with deleteSetting then answers 0
// too.
int RouteSetting_Delete() {
  const std::u16string path = Path();
  return !path.empty() && DeleteFileW(path.c_str()) ? 1 : 0;
}

// Only the pointer is kept, so the table must live as long as it is registered.
void APP_RegisterGuideFacade(const APP_GuideFacadeCalls* calls) { gGuide = calls; }
void APP_RegisterRouteFacade(const APP_RouteFacadeCalls* calls) { gRoute = calls; }
const APP_GuideFacadeCalls* APP_GuideFacade() { return gGuide; }
const APP_RouteFacadeCalls* APP_RouteFacade() { return gRoute; }

int CancelRoute(CAppContext* context, int deleteSetting) {
  if (gGuide && gGuide->getState && gGuide->getState() != 0 && gGuide->stopGuidance) gGuide->stopGuidance();
  if (gRoute && gRoute->clearPoints) gRoute->clearPoints();
  if (context) {
    // SendMessageW returns only after the window has handled the message, so that is over before
    // the overlay is deleted below.
    SendMessageW(context->m_hMainWnd, WFC_Messages().mapDataWork, 8, 0);
    if (context->m_pRouteOverlay) {
      // The engine must not tell a deleted listener of its next redraw.
      context->m_MapEngine.DeleteEventClass(context->m_pRouteOverlay);
      delete context->m_pRouteOverlay;
      context->m_pRouteOverlay = nullptr;
    }
    context->m_ptRouteStart = APP_GeoPoint{};
    context->m_nStartKind = 0;
    for (int i = 0; i < 5; ++i) {
      context->m_aViaPoints[i] = APP_GeoPoint{};
      context->m_aViaKinds[i] = 0;
    }
    context->m_wViaCount = 0;
    context->m_ptDestination = APP_GeoPoint{};
    context->m_nDestKind = 0;
    context->m_wPointPurpose = 0;
  }
  return deleteSetting ? RouteSetting_Delete() : 1;
}

#include "app/data_file_check.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/user_text.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wfc/wnd.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// 1/256 arc-second: 921,600 to a degree.
constexpr long long kMostLongitude = 180LL * 921600, kMostLatitude = 90LL * 921600;
constexpr long long kShortLow = -32768, kShortHigh = 32767;

enum FileKind { KIND_OTHER, KIND_INI, KIND_REGIST, KIND_HISTORY, KIND_ROUTE };

bool Exists(const std::u16string& path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

bool IsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string BackupOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'\\');
  const size_t dot = path.rfind(u'.');
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + u"Back.ini";
}

std::u16string SettingPath(const char* section, const char* key, const char* defaultPath) {
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString(section, key, defaultPath, path, MAX_PATH, nullptr) == 0) return std::u16string();
  return path;
}

bool SamePath(const std::u16string& a, const std::u16string& b) {
  return !a.empty() && !b.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

FileKind KindOf(const std::u16string& path, int isIni) {
  if (isIni) return KIND_INI;
  if (SamePath(path, SettingPath("Setting", "RegistPointFile", "\\My Flash Disk\\RegistPoint.dat"))) return KIND_REGIST;
  if (SamePath(path, SettingPath("Setting", "SearchHistoryFile", "\\My Flash Disk\\SearchHistory.dat")))
    return KIND_HISTORY;
  if (SamePath(path, SettingPath("Setting", "RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat"))) return KIND_ROUTE;
  return KIND_OTHER;
}

std::vector<std::u16string> Split(const std::u16string& line, char16_t separator) {
  std::vector<std::u16string> fields;
  size_t at = 0;
  for (;;) {
    const size_t end = line.find(separator, at);
    fields.push_back(line.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) return fields;
    at = end + 1;
  }
}

// A decimal integer (an optional minus, 1-10 digits) within low..high.
bool Integer(const std::u16string& text, long long low, long long high, long long* value = nullptr) {
  size_t at = !text.empty() && text[0] == u'-' ? 1 : 0;
  if (text.size() == at || text.size() - at > 10) return false;
  long long v = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
  }
  if (at) v = -v;
  if (value) *value = v;
  return v >= low && v <= high;
}

bool Longitude(const std::u16string& text) { return Integer(text, 0, kMostLongitude); }
bool Latitude(const std::u16string& text) { return Integer(text, -kMostLatitude, kMostLatitude); }

// "YYYYMMDDhhmmss".
bool TimeStamp(const std::u16string& text) {
  if (text.size() != 14) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  auto part = [&](size_t at, size_t n) { return std::stoi(WStr_ToUtf8(text.substr(at, n))); };
  return part(4, 2) >= 1 && part(4, 2) <= 12 && part(6, 2) >= 1 && part(6, 2) <= 31 && part(8, 2) <= 23 &&
         part(10, 2) <= 59 && part(12, 2) <= 59;
}

// Why a complete line (without its line feed) fails the format of its file; null when it passes.
const char16_t* LineFault(FileKind kind, const std::u16string& line, size_t index) {
  // An empty line of a list keeps the places of the records after it.
  if (line.empty() && kind != KIND_ROUTE) return nullptr;
  switch (kind) {
    case KIND_REGIST: {
      const auto f = Split(line, u'\f');
      if (f.size() != 8) return u"not eight fields";
      if (!Integer(f[2], kShortLow, kShortHigh)) return u"class code";
      if (!Longitude(f[3]) || !Latitude(f[4])) return u"position";
      if (!Longitude(f[5]) || !Latitude(f[6])) return u"access point";
      if (!TimeStamp(f[7])) return u"time stored";
      return nullptr;
    }
    case KIND_HISTORY: {
      const auto f = Split(line, u',');
      if (f.size() != 10) return u"not ten fields";
      if (!Integer(f[2], kShortLow, kShortHigh)) return u"class code";
      if (!Longitude(f[3]) || !Latitude(f[4])) return u"position";
      if (!Integer(f[7], kShortLow, kShortHigh)) return u"search kind";
      if (!Longitude(f[8]) || !Latitude(f[9])) return u"access point";
      return nullptr;
    }
    case KIND_ROUTE: {
      if (index >= 9) return u"more than nine lines";
      if (line.empty()) return index >= 2 ? nullptr : u"an empty start or destination";
      const auto f = Split(line, u',');
      if (index == 8) {
        for (const auto& v : f)
          if (!Integer(v, 0, 9)) return u"route condition";
        return f.size() == 4 ? nullptr : u"route condition";
      }
      if (f.size() < 4) return u"not four fields";
      if (!Longitude(f[0]) || !Latitude(f[1])) return u"position";
      if (!Integer(f[2], 0, 0xFFFF)) return u"point kind";
      return nullptr;
    }
    case KIND_INI:
      if (line[0] == u';') return nullptr;
      if (line[0] == u'[') return line.back() == u']' ? nullptr : u"section line";
      return line.find(u'=') != std::u16string::npos && line.find(u'=') > 0 ? nullptr : u"not key=value";
    case KIND_OTHER: return nullptr;
  }
  return nullptr;
}

void LogLeftOut(const std::u16string& path, size_t index, const char16_t* why) {
  LOG_Printf(LOG_CAT_FILE, u"%s: line %d left out (%s)", path.c_str(), static_cast<int>(index + 1), why);
}

// The values of the settings pages whose readers take any number as one of the choices (the map
// reads every DispDirection but 0 as north-up, while the settings page shows 0): a value outside
// them is set back to its default, so that every reader sees the same choice. DispCondition,
// DispColor and the icon switches have readers that refuse or place a stray value themselves.
void CheckMaintainValues(const std::u16string& path) {
  static const struct {
    const char* key;
    int choices;
    int standard;
  } values[] = {{"DispReroute", 2, 0}, {"DispDirection", 2, 0}, {"AppDispSet", 2, 0}};
  for (const auto& v : values) {
    char text[32] = {};
    if (SETTING_ReadValue("NaviSetScreenValues", v.key, "", text, sizeof text, path.c_str()) <= 0) continue;
    const std::u16string value = WStr_FromUtf8(text);
    if (Integer(value, 0, v.choices - 1)) continue;
    const std::u16string standard(1, static_cast<char16_t>(u'0' + v.standard));
    LOG_Printf(LOG_CAT_FILE, u"%s: [NaviSetScreenValues] %s=%s is not one of its %d choices; set to %s", path.c_str(),
               WStr_FromUtf8(v.key).c_str(), value.c_str(), v.choices, standard.c_str());
    SETTING_WriteString("NaviSetScreenValues", v.key, standard.c_str(), path.c_str());
  }
}

int Check(const WCHAR* name, int isIni, APP_FileCheck* check) {
  if (!name) return -1;
  const std::u16string path = isIni ? SETTING_FilePath(name, u".ini") : std::u16string(name);
  if (path.empty()) return -1;
  check->path = path;
  // The new file of a rewrite that was cut off; the old file under the name is whole.
  DeleteFileW((path + u".new").c_str());
  const FileKind kind = KindOf(path, isIni);
  const std::u16string backup = isIni ? BackupOf(path) : std::u16string();
  if (isIni && !Exists(path)) {
    if (!CopyFileW(backup.c_str(), path.c_str(), FALSE)) return -1;
    check->repair = APP_FILE_RESTORED;
    return 1;
  }

  std::string bytes;
  if (!AL_File_ReadWhole(path, &bytes)) return -1;
  std::vector<std::u16string> lines;
  LoadTextLines(path.c_str(), &lines);
  bool damaged = bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0;
  if (isIni && !damaged) {
    // A backup without a line count (or with none above 0) cannot tell a healthy file from a short
    // one; reverting on it would throw the user's settings away at every start.
    const int expected = SETTING_GetInt("Ini", "IniLineCount", 0, backup.c_str());
    if (expected > 0 && CountTextLines(path.c_str()) != expected) damaged = true;
  }
  std::vector<std::u16string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::u16string line = lines[i];
    if (line.empty() || line.back() != u'\n') {
      LogLeftOut(path, i, u"cut short");
      damaged = true;
      continue;
    }
    line.pop_back();
    if (const char16_t* fault = LineFault(kind, line, i)) {
      LogLeftOut(path, i, fault);
      damaged = true;
      continue;
    }
    kept.push_back(lines[i]);
  }
  if (!damaged) return 0;

  // The damaged file stays beside the repaired one, whatever is done with it.
  if (!AL_File_KeepAsBad(path, &check->badPath)) return -1;
  check->dropped = static_cast<int>(lines.size() - kept.size());
  if (isIni && Exists(backup)) {
    if (!CopyFileW(backup.c_str(), path.c_str(), FALSE)) return -1;
    check->repair = APP_FILE_RESTORED;
    return 1;
  }
  // A route setting's lines mean something by their place: it is kept whole or not at all.
  if (kind == KIND_ROUTE || kept.empty()) {
    if (!DeleteFileW(path.c_str())) return -1;
    check->repair = APP_FILE_RESET;
    return 1;
  }
  if (!WriteTextLines(path.c_str(), kept)) return -1;
  check->repair = APP_FILE_REPAIRED;
  check->kept = static_cast<int>(kept.size());
  return 1;
}

// The last check of each file that was checked, for the file-restored notice that comes later.
std::mutex g_lastChecksLock;
std::vector<APP_FileCheck> g_lastChecks;

void KeepLastCheck(const APP_FileCheck& c) {
  if (c.path.empty()) return;
  std::lock_guard<std::mutex> lock(g_lastChecksLock);
  for (APP_FileCheck& kept : g_lastChecks)
    if (SamePath(kept.path, c.path)) {
      kept = c;
      return;
    }
  g_lastChecks.push_back(c);
}

}  // namespace

int CheckDataFileQuietly(const WCHAR* name, int isIni, APP_FileCheck* check) {
  APP_FileCheck local;
  APP_FileCheck& c = check ? *check : local;
  c = APP_FileCheck();
  const int result = Check(name, isIni, &c);
  if (result >= 0 && isIni &&
      SamePath(c.path, SETTING_FilePath(SettingPath("Setting", "MaintainFile", "\\My Flash Disk\\Maintain.ini").c_str(),
                                        u".ini")) &&
      Exists(c.path))
    CheckMaintainValues(c.path);
  if (c.repair != APP_FILE_SOUND) LOG_Printf(LOG_CAT_FILE, u"%s", APP_FileCheckNotice(c).c_str());
  KeepLastCheck(c);
  return result;
}

std::u16string APP_RestoredFileNotice(int file) {
  static const struct {
    const char* key;
    const char* standard;
    bool isIni;
  } files[] = {{"MaintainFile", "\\My Flash Disk\\Maintain.ini", true},
               {"RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", false},
               {"RegistPointFile", "\\My Flash Disk\\RegistPoint.dat", false},
               {"SearchHistoryFile", "\\My Flash Disk\\SearchHistory.dat", false},
               {"CoordinatesFile", "\\My Flash Disk\\Coordinates.ini", true}};
  if (file < 0 || file >= static_cast<int>(sizeof files / sizeof files[0])) return std::u16string();
  const std::u16string named = SettingPath("Setting", files[file].key, files[file].standard);
  const std::u16string path = files[file].isIni ? SETTING_FilePath(named.c_str(), u".ini") : named;
  std::lock_guard<std::mutex> lock(g_lastChecksLock);
  for (const APP_FileCheck& kept : g_lastChecks)
    if (SamePath(kept.path, path)) return APP_FileCheckNotice(kept);
  return std::u16string();
}

int CheckDataFile(const WCHAR* name, int isIni) {
  APP_FileCheck check;
  const int result = CheckDataFileQuietly(name, isIni, &check);
  APP_TellFileCheck(check);
  return result;
}

void APP_TellFileCheck(const APP_FileCheck& check) {
  if (check.repair != APP_FILE_SOUND) WFC_MessageBox(APP_FileCheckNotice(check).c_str(), u"Error", MB_ICONINFORMATION);
}

std::u16string APP_FileCheckNotice(const APP_FileCheck& c) {
  std::u16string text;
  switch (c.repair) {
    case APP_FILE_RESTORED:
      text = c.path + (c.badPath.empty() ? u" がないため" : u" が壊れていたため") + u"、バックアップから復元しました。";
      break;
    case APP_FILE_REPAIRED:
      text = c.path + u" が壊れていたため、読める " + WStr_FromUtf8(std::to_string(c.kept)) + u" 件を残して修復しました (" +
             WStr_FromUtf8(std::to_string(c.dropped)) + u" 件は読めません)。";
      break;
    case APP_FILE_RESET: text = c.path + u" が壊れていて読める記録がないため、初期状態に戻しました。"; break;
    default: return text;
  }
  if (!c.badPath.empty()) text += u"壊れたファイルは " + c.badPath + u" に残しました。";
  return text;
}

namespace {

// The keys of the program's own settings, section by section, as the program reads them. A key of a
// number or a colour has its format checked; any other is a path or a text.
enum SettingForm { kText, kNumber, kColour };
struct KnownSetting {
  const char* key;
  SettingForm form;
  long long low = 0, high = 0;  // numbers
};
struct KnownSection {
  const char* name;
  std::vector<KnownSetting> keys;
};
constexpr long long kAnyInt = 2147483647;
const std::vector<KnownSection>& KnownSettings() {
  static const std::vector<KnownSection> sections = {
      {"Setting",
       {{"RouteSettingFile", kText}, {"RegistPointFile", kText}, {"SearchHistoryFile", kText},
        {"MaintainFile", kText}, {"CoordinatesFile", kText}, {"CautionFile", kText},
        {"LandFile", kText}, {"DemoRouteSettingFile", kText}, {"ResSetupFileFolder", kText},
        {"ResourceFile", kText}, {"AnimDelayTime", kNumber, 0, kAnyInt},
        {"LabelMaxWord", kNumber, 0, kAnyInt}, {"FacilMaxCount", kNumber, 0, kAnyInt},
        {"FacilOffSet", kNumber, 0, kAnyInt}, {"DemoScale", kNumber, 1, kAnyInt},
        {"EditBGColor", kColour}, {"DialogASBGColor", kColour}, {"DialogBBBGColor", kColour},
        {"NormalRoadLineColor", kColour}, {"TollRoadLineColor", kColour}, {"IconSetCBBGColor", kColour}}},
      {"Map",
       {{"MapFolder", kText}, {"LogoFolder", kText}, {"LogoMarkFolder", kText}, {"MatchingFolder", kText},
        {"NormalPaletteFile", kText}, {"NightPaletteFile", kText}, {"OutdoorPaletteFile", kText},
        {"ReRouteDialogDispTimeDelete", kNumber, 0, kAnyInt}, {"ReRouteDialogDispTimeReRoute", kNumber, 0, kAnyInt},
        {"ReRouteDialogDispTimeBase", kNumber, 0, kAnyInt}}},
      // The route facade takes the speeds' low 16 bits, in km/h: 0 is no speed.
      {"Route",
       {{"RouteFolder", kText}, {"VoiceFolder", kText}, {"AveSpeedHighWay", kNumber, 1, 65535},
        {"AveSpeedGeneral", kNumber, 1, 65535}}},
      // The result list has room for seven rows.
      {"Search",
       {{"PoiFolder", kText}, {"AddressFolder", kText}, {"AreaFolder", kText}, {"LandNameFolder", kText},
        {"StandardListNum", kNumber, 0, 7}, {"LabelMaxWord", kNumber, 0, kAnyInt},
        {"InputLonLat", kNumber, 0, kAnyInt}}},
      {"Log", {{"LogOut", kNumber, 0, kAnyInt}, {"Output", kText}}},
      {"NaviSetScreenValues", {{"DemoTollRoadSpeed", kNumber, 1, 65535}}},
      {"System", {{"ExtendMemorySize", kNumber, 0, kAnyInt}, {"DefaultMemorySize", kNumber, 0, kAnyInt}}},
      {"SoftwareKeyboad", {{"DllFolder", kText}}},
  };
  return sections;
}

// Why a value fails the format of its key; null when it passes. Blanks before a number are read
// past, as the settings' reader does.
const char16_t* ValueFault(const KnownSetting& k, std::u16string value) {
  if (k.form == kText || value.empty()) return nullptr;
  if (k.form == kNumber) {
    size_t at = value.find_first_not_of(u" \t");
    value.erase(0, at == std::u16string::npos ? value.size() : at);
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\t')) value.pop_back();
    long long v = 0;
    if (!Integer(value, -kAnyInt - 1, kAnyInt, &v)) return u"not a number";
    return v >= k.low && v <= k.high ? nullptr : u"out of its range";
  }
  // A colour: hexadecimal, with or without "0x", in 24 bits.
  size_t at = value.size() > 2 && value[0] == u'0' && (value[1] | 0x20) == u'x' ? 2 : 0;
  if (value.size() - at < 1 || value.size() - at > 6) return u"not a colour";
  for (size_t i = at; i < value.size(); ++i)
    if (!((value[i] >= u'0' && value[i] <= u'9') || ((value[i] | 0x20) >= u'a' && (value[i] | 0x20) <= u'f')))
      return u"not a colour";
  return nullptr;
}

}  // namespace

int APP_CheckSettingPaths() {
  std::u16string text;
  const int count = APP_CheckSettingPathsQuietly(&text);
  if (count) WFC_MessageBox(text.c_str(), u"Error", MB_ICONINFORMATION);
  return count;
}

int APP_CheckSettingPathsQuietly(std::u16string* notice) {
  static const struct {
    const char* section;
    const char* key;
    const char* standard;
    bool folder;
  } paths[] = {{"Map", "MapFolder", "\\My Flash Disk\\MAP", true},
               {"Map", "LogoFolder", "\\My Flash Disk\\LOGOICON", true},
               {"Map", "LogoMarkFolder", "\\My Flash Disk\\LOGOMARK", true},
               {"Map", "MatchingFolder", "\\My Flash Disk\\ROAD", true},
               {"Map", "NormalPaletteFile", "\\My Flash Disk\\NORMAL.plx", false},
               {"Route", "RouteFolder", "\\Storage Card\\kiwi", true},
               {"Route", "VoiceFolder", "\\My Flash Disk\\VOICE", true},
               {"Search", "PoiFolder", "\\My Flash Disk\\SEARCH", true},
               {"Search", "AddressFolder", "\\My Flash Disk\\SEARCH", true},
               {"Search", "AreaFolder", "\\My Flash Disk\\SEARCH", true},
               {"Search", "LandNameFolder", "\\My Flash Disk\\LANDNAME", true}};
  const std::u16string settings = SETTING_FilePath(nullptr, u".ini");
  std::u16string missing, broken;
  int count = 0;
  // The file has no check of its own: a line that is neither a section, a key=value nor a comment, or
  // that holds a control character, is a flipped byte whose setting then takes its default.
  std::vector<std::u16string> lines;
  LoadTextLines(settings.c_str(), &lines);
  const KnownSection* section = nullptr;
  bool inSection = false;
  std::set<std::u16string> seen;  // section and key of the values met, the first of each being read
  for (size_t i = 0; i < lines.size(); ++i) {
    std::u16string line = lines[i];
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
    const char16_t* fault = line.empty() ? nullptr : LineFault(KIND_INI, line, i);
    for (char16_t c : line)
      if (c < 0x20 && c != u'\t') fault = u"a control character";
    const std::u16string number = WStr_FromUtf8(std::to_string(i + 1));
    if (!fault && !line.empty() && line[0] == u'[') {
      inSection = true;
      section = nullptr;
      for (const auto& k : KnownSettings())
        if (line == u"[" + WStr_FromUtf8(k.name) + u"]") section = &k;
      if (!section)
        LOG_Printf(LOG_CAT_FILE, u"%s: line %s: %s is no section of the program's (a changed byte?)",
                   settings.c_str(), number.c_str(), line.c_str());
      continue;
    }
    if (!fault && inSection && section && !line.empty() && line[0] != u';') {
      const size_t eq = line.find(u'=');
      const std::u16string key = line.substr(0, eq), value = line.substr(eq + 1);
      const KnownSetting* known = nullptr;
      for (const auto& k : section->keys)
        if (key == WStr_FromUtf8(k.key)) known = &k;
      // A key the program does not read may be one whose name a changed byte took from it: that
      // setting then takes its default. Said in the log only: a key is no damage by itself.
      if (!known) {
        LOG_Printf(LOG_CAT_FILE, u"%s: line %s: [%s] %s is no key of the program's; a setting whose name it was "
                   u"takes its default", settings.c_str(), number.c_str(), WStr_FromUtf8(section->name).c_str(),
                   key.c_str());
        continue;
      }
      const bool first = seen.insert(WStr_FromUtf8(section->name) + u"\n" + key).second;
      const char16_t* valueFault = first ? ValueFault(*known, value) : nullptr;
      if (!valueFault) continue;
      // The value's readers take its default, for the run.
      SETTING_RefuseValue(nullptr, section->name, known->key);
      ++count;
      LOG_Printf(LOG_CAT_FILE, u"%s: line %s: [%s] %s=%s is %s; its default is used", settings.c_str(), number.c_str(),
                 WStr_FromUtf8(section->name).c_str(), key.c_str(), value.c_str(), valueFault);
      broken += number + u" 行目 " + key + u" の値が壊れています (標準の値を使います)\n";
      continue;
    }
    if (!fault) continue;
    ++count;
    LOG_Printf(LOG_CAT_FILE, u"%s: line %s is damaged (%s)", settings.c_str(), number.c_str(), fault);
    broken += number + u" 行目が壊れています\n";
  }
  for (const auto& p : paths) {
    std::u16string path = SettingPath(p.section, p.key, p.standard);
    while (p.folder && path.size() > 1 && path.back() == u'\\') path.pop_back();
    if (!path.empty() && (p.folder ? IsFolder(path) : Exists(path))) continue;
    ++count;
    const std::u16string named = u"[" + WStr_FromUtf8(p.section) + u"] " + WStr_FromUtf8(p.key) + u"=" + path;
    LOG_Printf(LOG_CAT_FILE, u"%s: %s: %s", settings.c_str(), named.c_str(),
               p.folder ? u"no such folder" : u"no such file");
    missing += named + u"\n";
  }
  if (notice) notice->clear();
  if (!count) return 0;
  std::u16string text = settings;
  if (!broken.empty()) text += u" の設定が壊れています。";
  if (!missing.empty()) text += std::u16string(broken.empty() ? u" の" : u"") + u"設定が指すフォルダーかファイルがありません。";
  text += u"カードを確認してください。\n" + broken + missing;
  if (notice) *notice = text;
  return count;
}

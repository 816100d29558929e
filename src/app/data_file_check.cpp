#include "app/data_file_check.h"

#include <string>

#include "app/user_text.h"
#include "platform/file_access.h"
#include "platform/settings.h"
#include "wincompat/winbase.h"

namespace {

bool Exists(const std::u16string& path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

std::u16string BackupOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'\\');
  const size_t dot = path.rfind(u'.');
  const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + u"Back.ini";
}

}  // namespace

int CheckDataFile(const WCHAR* name, int isIni) {
  if (!name) return -1;
  const std::u16string path = isIni ? SETTING_FilePath(name, u".ini") : std::u16string(name);
  if (path.empty()) return -1;
  // The new file of a rewrite that was cut off; the old file under the name is whole.
  DeleteFileW((path + u".new").c_str());
  const std::u16string backup = isIni ? BackupOf(path) : std::u16string();
  if (isIni && !Exists(path)) return CopyFileW(backup.c_str(), path.c_str(), FALSE) ? 1 : -1;

  std::string bytes;
  if (!AL_File_ReadWhole(path, &bytes)) return -1;
  bool damaged = bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0;
  if (isIni && !damaged) {
    // A backup without a line count (or with none above 0) cannot tell a healthy file from a short
    // one; reverting on it would throw the user's settings away at every start.
    const int expected = SETTING_GetInt("Ini", "IniLineCount", 0, backup.c_str());
    if (expected > 0 && CountTextLines(path.c_str()) != expected) damaged = true;
  }
  if (!damaged) return 0;
  if (isIni) {
    if (!Exists(backup) || !DeleteFileW(path.c_str())) return -1;
    return CopyFileW(backup.c_str(), path.c_str(), FALSE) ? 1 : -1;
  }
  return DeleteFileW(path.c_str()) ? 1 : -1;
}

// The start-up check of a user data file. A file that fails it is never thrown away:
// - a settings file (".ini") with a backup "<path without extension>Back.ini" is restored from it;
// - otherwise every record that passes its format is kept and the rest is left out, each with a log
//   line: the records of RegistPoint.dat and SearchHistory.dat one by one, the lines of a settings
//   file one by one; RouteSetting.dat only whole (its lines mean something by their place);
// - with no record left the file is reset (removed: its readers take their defaults);
// and in every case the damaged file is kept beside it as "<path>.bad". The user is told what was
// done once, naming the file: by the file-restored notice (screen 49) where the caller raises it for
// the file, which then checks it quietly; in the error box (WFC_MessageBox) elsewhere.
// A record is damaged when its line is not complete (the file does not end in CR LF), when it has not
// its number of fields, or when a number field is not a number or is out of its range (a letter in a
// coordinate). A settings file is also damaged when its line count differs from the "Ini"
// "IniLineCount" of its backup. In the maintenance file (the "Setting" "MaintainFile"), a
// DispDirection, DispReroute or AppDispSet outside its choices (DispDirection=7) is set back to its
// default, with a log line; that alone is no damage.
#pragma once

#include <string>

#include "wincompat/wintypes.h"

enum APP_FileRepair {
  APP_FILE_SOUND = 0,
  APP_FILE_RESTORED = 1,  // from the backup
  APP_FILE_REPAIRED = 2,  // the records that pass kept
  APP_FILE_RESET = 3,     // nothing passed: the file removed
};

struct APP_FileCheck {
  int repair = APP_FILE_SOUND;
  int kept = 0;     // records (lines) kept by a repair
  int dropped = 0;  // records (lines) left out
  std::u16string path;
  std::u16string badPath;  // where the damaged file was kept; empty when none was
};

// 0 when the file is sound, 1 when it was restored, repaired or reset, -1 on error (no name, nothing
// to check, a file that cannot be read, a damaged file that could not be kept aside or rewritten: it
// then stays as it was). A name that is a device path ("\...") is used as it stands; a plain ini name
// lies beside the program. A "<path>.new" left by a rewrite that never finished is removed first.
// What was done goes to the log and, when anything was, to the error box.
int CheckDataFile(const WCHAR* name, int isIni);
// The same without the box, what was done into *check (when not null).
int CheckDataFileQuietly(const WCHAR* name, int isIni, APP_FileCheck* check);
// The box's text for what the check did ("" when the file was sound).
std::u16string APP_FileCheckNotice(const APP_FileCheck& check);
// The error box with that text, when the check did anything: for a quiet check whose file the
// notice screen does not tell after all.
void APP_TellFileCheck(const APP_FileCheck& check);
// The same for the last check of a file of the restored-file flags (APP_RESTORED_*, in their order:
// Maintain, route setting, registered points, search history, coordinates), which the file-restored
// notice tells after the check: "" when that check found the file sound or the file was not checked.
std::u16string APP_RestoredFileNotice(int file);

// Whether the program's settings ("Orvik.ini") are whole and the folders and files they name are
// there: each damaged line (neither a section, a key=value nor a comment, or holding a control
// character), each number or colour value that is none (or a number out of its range: that value is
// then read as missing, SETTING_RefuseValue, so that its readers take their defaults) and each folder
// or file missing is named in the log and, all together, in one error box. A key or section the
// program does not read goes to the log only. The number of lines damaged and of those missing.
int APP_CheckSettingPaths();
// The same without the box, its text into *notice (when not null; "" when nothing was found).
int APP_CheckSettingPathsQuietly(std::u16string* notice);

// The program's settings files: text files of sections and keys beside the executable, in code
// page 932, read whole on every call and rewritten whole on every write. Callers read their
// settings once when a screen or service starts, never per GPS fix.
#pragma once

#include <cstddef>
#include <string>

#include "wincompat/wintypes.h"

// Longest value a write accepts, in code-page bytes.
constexpr size_t SETTING_MAX_VALUE = 1023;

// The value converted to UTF-16 into out (outCount units); the units written including the
// terminator; 0 when it does not fit or when value and default are both empty. A missing file, key
// or value gives the default. file null: the program's own "<program>.ini"; else that name in the
// program's folder.
int SETTING_GetString(const char* section, const char* key, const char* defaultText, WCHAR* out, int outCount,
                      const WCHAR* file);
// The value read as atoi does: a negative number gives 0; a missing or empty value gives the
// default (0 when the default is negative); an unreadable file gives the default unchanged.
int SETTING_GetInt(const char* section, const char* key, int defaultValue, const WCHAR* file);
// Writes key=value into the section (adding the section at the end when the file lacks it). 0, or -1
// when the file cannot be read or written, the key is empty, or a text would break a line. The new
// text goes to a fresh file that then replaces the old one, so a failed write leaves the old file.
// A file that does not exist is not created.
int SETTING_WriteString(const char* section, const char* key, const WCHAR* value, const WCHAR* file);
// As SETTING_GetString, over the stored file "<program>.bin" (or the named file) whose bytes are
// rotated one bit to the left.
int SETTING_GetAppString(const char* section, const char* key, const char* defaultText, WCHAR* out, int outCount,
                         const WCHAR* file);

// The value (or the default) in code-page bytes into out with its terminator; its length, or 0 when
// it does not fit outSize bytes.
int SETTING_ReadValue(const char* section, const char* key, const char* defaultText, char* out, int outSize,
                      const WCHAR* file);
// The value's length, its bytes into out (0 when the section, the key or the value is missing), -1
// without a text.
int SETTING_FindValue(const char* section, const char* key, const char* text, size_t length, std::string* out);
// Rewrites text with key=value in the section; the new length, or -1 without a text or for an empty
// key.
int SETTING_RewriteText(const char* section, const char* key, const char* value, std::string* text);

// A value that a start-up check found damaged (a number that is not one, or out of its range) is read
// from then on, for the run, as missing: SETTING_GetString, SETTING_GetInt and SETTING_ReadValue give
// its readers their defaults, until SETTING_WriteString writes it anew. file as for SETTING_GetString
// (null: the program's own settings).
void SETTING_RefuseValue(const WCHAR* file, const char* section, const char* key);
// Tests: every value is read again.
void SETTING_ForgetRefusedForTest();

// The device path of a settings file: "<program without extension><extension>" when file is null,
// file itself when it is a device path (it begins with "\"), else "<program folder>\<file>".
std::u16string SETTING_FilePath(const WCHAR* file, const char16_t* extension);

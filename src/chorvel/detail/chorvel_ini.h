// The voice engine's own reader of 8-bit ini text. It keeps the plain habits the settings files were
// written for: keys match by prefix, a "[...]" line ends the section, a value is everything after the
// first "=", and lines end at CR LF only.
#pragma once

#include "wincompat/wintypes.h"

class CChorvelIni {
 public:
  // Reads the file `name` beside the program, or with no name the settings file named like the
  // program with ".ini", into a zero-filled buffer of size + 2 bytes (freed with delete[]). The
  // number of bytes read, or -1 (no buffer left) when it cannot be opened, sized, allocated or read.
  static long ReadIniFile(LPCWSTR name, char** buffer);
  // Copies the value of `key` in `section` into value (at most valueSize - 1 bytes and a NUL):
  // the value's length, 0 when not found, -1 without a buffer.
  static long FindIniValue(const char* section, const char* key, const char* buffer, long size,
                           char* value, long valueSize);
  // The decimal value of the key; `def` when the file cannot be read; a negative value is 0; with no
  // value `def`, or 0 when `def` is negative.
  static LONG GetIniInt(const char* section, const char* key, LONG def, LPCWSTR name);
};

/*
 * Looks up one number in an 8-bit settings text beside the running program. GetIniInt drives the
 * rest: ReadIniFile gets the path from IniPath and loads the whole file, FindIniValue scans that
 * buffer line by line for the section and then the key, and DecimalValue turns the found text into
 * a number. No state is kept between calls, so a lookup opens and reads the file again. The buffer
 * belongs to the caller of ReadIniFile; GetIniInt frees it once FindIniValue has copied the value
 * out.
 */
#include "chorvel/detail/chorvel_ini.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "wincompat/winbase.h"

namespace {

// A settings file is a few kilobytes; the bound keeps a wrong file from taking the heap.
const DWORD kMaxIniBytes = 1u << 20;
const long kLineBytes = 1024;

// The full device path of the file to read: `name` in the program's folder, or the program's own
// path with ".ini" in place of its extension.
bool IniPath(LPCWSTR name, WCHAR* out, size_t outSize) {
  WCHAR program[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  size_t len = n;
  size_t slash = len;
  for (size_t i = 0; i < len; ++i) {
    if (program[i] == u'\\') slash = i;
  }
  std::u16string path;
  if (name) {
    path.assign(program, slash == len ? 0 : slash);
    path += u'\\';
    for (const WCHAR* p = name; *p; ++p) path += *p;
  } else {
    size_t dot = len;
    // Starting at the last backslash keeps a dot in a folder name out: \a.b\prog becomes
    // \a.b\prog.ini, not \a.ini.
    for (size_t i = (slash == len ? 0 : slash); i < len; ++i) {
      if (program[i] == u'.') dot = i;
    }
    path.assign(program, dot);
    path += u".ini";
  }
  if (path.size() + 1 > outSize) return false;
  std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return true;
}

// atoi's reading (blanks, a sign, digits), held to 32 bits: atoi itself is undefined past the range.
LONG DecimalValue(const char* text) {
  errno = 0;
  // Digits past 64 bits saturate in strtoll, so the two bounds below hold them as well.
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

}  // namespace

long CChorvelIni::ReadIniFile(LPCWSTR name, char** buffer) {
  *buffer = nullptr;
  WCHAR path[MAX_PATH];
  if (!IniPath(name, path, MAX_PATH)) return -1;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  DWORD size = GetFileSize(f, nullptr);
  if (size == INVALID_FILE_SIZE || size > kMaxIniBytes) {
    CloseHandle(f);
    return -1;
  }
  char* data = new (std::nothrow) char[size + 2]();
  if (!data) {
    CloseHandle(f);
    return -1;
  }
  DWORD got = 0;
  while (got < size) {
    DWORD n = 0;
    // A read may bring fewer bytes than asked; zero bytes means the end came early, which the size
    // check below turns into a failure.
    if (!ReadFile(f, data + got, size - got, &n, nullptr) || n == 0) break;
    got += n;
  }
  CloseHandle(f);
  if (got != size) {
    delete[] data;
    return -1;
  }
  *buffer = data;
  return static_cast<long>(got);
}

long CChorvelIni::FindIniValue(const char* section, const char* key, const char* buffer, long size,
                               char* value, long valueSize) {
  if (!buffer || size < 0) return -1;
  if (value && valueSize > 0) value[0] = 0;
  char header[kLineBytes];
  int hl = std::snprintf(header, sizeof header, "[%s]", section);
  if (hl < 0 || hl >= static_cast<int>(sizeof header)) return 0;
  size_t keyLen = std::strlen(key);
  bool inSection = false;
  char line[kLineBytes];
  long pos = 0;
  while (pos < size) {
    long end = pos;
    while (end < size && !(buffer[end] == '\r' && end + 1 < size && buffer[end + 1] == '\n')) ++end;
    // Longer lines are read by their first 1023 bytes.
    long len = end - pos < kLineBytes - 1 ? end - pos : kLineBytes - 1;
    std::memcpy(line, buffer + pos, static_cast<size_t>(len));
    line[len] = 0;
    pos = end + 2;
    if (!inSection) {
      if (std::strncmp(line, header, static_cast<size_t>(hl)) == 0) inSection = true;
      continue;
    }
    const char* open = std::strchr(line, '[');
    const char* close = std::strchr(line, ']');
    if (open && close && open < close) return 0;
    // The first line that begins with the key decides: Wait also matches WaitLong=5, and a line
    // without = ends the search with 0.
    if (std::strncmp(line, key, keyLen) != 0) continue;
    const char* eq = std::strchr(line, '=');
    if (!eq || !value || valueSize <= 0) return 0;
    size_t n = std::strlen(eq + 1);
    if (n > static_cast<size_t>(valueSize - 1)) n = static_cast<size_t>(valueSize - 1);
    std::memcpy(value, eq + 1, n);
    value[n] = 0;
    return static_cast<long>(n);
  }
  return 0;
}

LONG CChorvelIni::GetIniInt(const char* section, const char* key, LONG def, LPCWSTR name) {
  char* buffer = nullptr;
  long size = ReadIniFile(name, &buffer);
  // An unreadable file gives def as it is, even negative, while a missing key gives at least 0:
  // with def -1 the answers are -1 and 0.
  if (size < 0) return def;
  char value[kLineBytes];
  long len = FindIniValue(section, key, buffer, size, value, sizeof value);
  delete[] buffer;
  // An empty value counts as missing and gives def, but text without digits, such as abc, reads as
  // 0.
  if (len > 0) {
    LONG v = DecimalValue(value);
    return v < 0 ? 0 : v;
  }
  return def < 0 ? 0 : def;
}

// Wide text (UTF-16, char16_t) helpers with the C runtime's wide names. Linux's wchar_t is 32 bits,
// so these are overloads on WCHAR beside the library's own wchar_t functions, never in place of them.
#pragma once

#include <cstdarg>
#include <string>

#include "wincompat/wintypes.h"

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
// Case-insensitive for ASCII letters, as the device's C runtime compares.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
long wcstol(const WCHAR* s, WCHAR** end, int base);
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
long _wtol(const WCHAR* s);
int _wtoi(const WCHAR* s);
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);

// Formatting into a bounded wide buffer with the printf conversions the system uses: %d %i %u %x %X
// %o %c %s (wide text) %S (narrow text) %p %% with flags '-', '0', '+', ' ', '#', a width and a
// precision (also '*'), and the size prefixes 'l', 'll', 'h'. At most count-1 characters are written
// and the text is always terminated when count > 0; the result is the length written, or -1 when the
// text was cut.
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// The unbounded device forms write into a buffer the caller sized; like the device's, they stop at
// 1024 characters and a terminator.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list args);

// Conversions for the host side (paths, logs, tests). Invalid sequences become U+FFFD.
std::string WStr_ToUtf8(const WCHAR* s);
std::string WStr_ToUtf8(const std::u16string& s);
std::u16string WStr_FromUtf8(const std::string& s);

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
// The device's long is 32 bits, so these answer LONG and ULONG and saturate at that range (errno
// ERANGE) rather than at the host's 64-bit long. Base 0 takes "0x" as hex and a leading 0 as octal.
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
LONG _wtol(const WCHAR* s);
int _wtoi(const WCHAR* s);
// Case pairs of ASCII, Latin-1, Greek, Cyrillic and the full-width Latin letters. They take a WCHAR:
// beside the library's wint_t forms an int or wchar_t argument is ambiguous, so cast it.
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);

// Formatting into a bounded wide buffer with the printf conversions the system uses: %d %i %u %x %X
// %o %c (a WCHAR) %s (wide text, null prints "(null)") %S and %hs (narrow text: ASCII as it stands,
// anything else decoded as code page 932) %p %f %e %g (and their capitals) %% with flags '-', '0',
// '+', ' ', '#', a width and a precision (also '*'), and the size prefixes 'h', 'hh', 'l', 'll'.
// Sizes follow the device, where long is 32 bits: 'l' reads a 32-bit argument, so %ld takes a LONG
// and %lu a DWORD exactly; 'll' reads a 64-bit one (a host long or size_t needs %lld / %llu).
// At most count-1 characters are written and the text is always terminated when count > 0 (a cut
// never leaves half a surrogate pair); the result is the length written, or -1 when the text was cut
// or count is 0.
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// The unbounded device forms write into a buffer the caller sized; like the device's, they stop at
// 1024 characters and a terminator (so the buffer needs at most 1025), and answer the length written.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list args);

// Conversions for the host side (paths, logs, tests). Invalid sequences become U+FFFD.
std::string WStr_ToUtf8(const WCHAR* s);
std::string WStr_ToUtf8(const std::u16string& s);
std::u16string WStr_FromUtf8(const std::string& s);

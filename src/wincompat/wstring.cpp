#include "wincompat/wstring.h"

#include <cerrno>
#include <cstdint>

size_t wcslen(const WCHAR* s) {
  const WCHAR* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// As the C runtime's: a short source is padded with terminators up to n, a long one is cut and left
// unterminated; callers that need the terminator write it themselves.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

// Appends at most n characters and always a terminator.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
  WCHAR* d = dst + wcslen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return wcsncmp(a, b, SIZE_MAX); }

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

namespace {
// Folding to lower case, as the device's runtime does, orders '_' and the other characters between
// 'Z' and 'a' before the letters.
inline WCHAR FoldAscii(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 0x20) : c; }
}  // namespace

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, SIZE_MAX); }

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    WCHAR ca = FoldAscii(a[i]);
    WCHAR cb = FoldAscii(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// The terminator is part of the text: searching for 0 finds it, as in the C runtime.
const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
  if (*sub == 0) return s;
  for (; *s; ++s) {
    size_t i = 0;
    while (sub[i] && s[i] == sub[i]) ++i;
    if (sub[i] == 0) return s;
  }
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub));
}

namespace {
inline bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

inline int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// The common scanner of wcstol and wcstoul: the magnitude saturated at limit (overflow reported),
// the sign, and where the number ended. No digits leaves *end at the start of the text.
struct Scan {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
};

Scan ScanNumber(const WCHAR* s, WCHAR** end, int base, uint64_t limit) {
  Scan r;
  const WCHAR* p = s;
  if (end) *end = const_cast<WCHAR*>(s);
  if (base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return r;
  }
  while (IsSpace(*p)) ++p;
  if (*p == u'+' || *p == u'-') r.negative = (*p++ == u'-');
  // "0x" counts as a prefix only when a hex digit follows; "0xg" is the number 0 ending at 'x'.
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }
  const WCHAR* digits = p;
  for (; DigitValue(*p) < base; ++p) {
    uint64_t next = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
    if (r.overflow || next > limit) {
      r.overflow = true;
    } else {
      r.magnitude = next;
    }
  }
  if (p != digits && end) *end = const_cast<WCHAR*>(p);
  return r;
}
}  // namespace

// The device's long is 32 bits: the results saturate at its range, with errno ERANGE, so that a
// value too large for a LONG never wraps into a small or negative one.
LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
  Scan r = ScanNumber(s, end, base, static_cast<uint64_t>(INT32_MAX) + 1);
  if (!r.negative && r.magnitude > INT32_MAX) r.overflow = true;
  if (r.overflow) {
    errno = ERANGE;
    return r.negative ? INT32_MIN : INT32_MAX;
  }
  return r.negative ? static_cast<LONG>(-static_cast<int64_t>(r.magnitude)) : static_cast<LONG>(r.magnitude);
}

// As in the C runtime, a leading '-' negates the value in unsigned arithmetic ("-1" is 0xFFFFFFFF).
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
  Scan r = ScanNumber(s, end, base, UINT32_MAX);
  if (r.overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  uint32_t v = static_cast<uint32_t>(r.magnitude);
  return r.negative ? static_cast<ULONG>(0u - v) : v;
}

LONG _wtol(const WCHAR* s) { return wcstol(s, nullptr, 10); }
int _wtoi(const WCHAR* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }

// Letters with a case pair that Japanese text carries: ASCII, Latin-1, Greek, Cyrillic and the
// full-width Latin letters of the code page.
WCHAR towupper(WCHAR c) {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 0x20);
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return static_cast<WCHAR>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<WCHAR>(c - 0x20);
  return c;
}

WCHAR towlower(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return static_cast<WCHAR>(c + 0x20);
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return static_cast<WCHAR>(c + 0x20);
  if (c == 0x178) return 0xFF;
  if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 0x50);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<WCHAR>(c + 0x20);
  return c;
}

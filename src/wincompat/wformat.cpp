// The wide formatter behind swprintf and wsprintfW. It writes into the caller's buffer through a
// bounded sink, so no format or argument can write past the count the caller gave.
#include <climits>
#include <cstdio>
#include <string>

#include "wincompat/winerror.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

constexpr size_t kDeviceFormatLimit = 1024;  // characters of wsprintfW, without the terminator

class Sink {
 public:
  // room: characters the buffer holds, terminator included.
  Sink(WCHAR* buffer, size_t room) : buf_(buffer), room_(buffer ? room : 0) {
    if (room_ > static_cast<size_t>(INT_MAX)) room_ = static_cast<size_t>(INT_MAX);
  }

  void Put(WCHAR c) {
    if (len_ + 1 < room_) {
      buf_[len_++] = c;
    } else {
      cut_ = true;
    }
  }
  void Put(const WCHAR* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void PutAscii(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(static_cast<WCHAR>(static_cast<unsigned char>(s[i])));
  }
  // Stops at the end of the buffer, so a huge width costs nothing past it.
  void Pad(WCHAR c, int n) {
    for (int i = 0; i < n && !cut_; ++i) Put(c);
  }

  // Terminates the text; a high surrogate whose partner fell off the end goes too, so the buffer
  // never ends in half a character.
  void Finish() {
    if (room_ == 0) {
      cut_ = true;
      return;
    }
    if (cut_ && len_ > 0 && buf_[len_ - 1] >= 0xD800 && buf_[len_ - 1] <= 0xDBFF) --len_;
    buf_[len_] = 0;
  }
  bool cut() const { return cut_; }
  int length() const { return static_cast<int>(len_); }

 private:
  WCHAR* buf_;
  size_t room_;
  size_t len_ = 0;
  bool cut_ = false;
};

enum class Size { Default, Short, Char, Long, LongLong };

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // none
  Size size = Size::Default;
  bool longDouble = false;
};

void PutPadded(Sink& out, const Directive& dir, const WCHAR* text, size_t n) {
  int pad = dir.width > static_cast<int>(n) ? dir.width - static_cast<int>(n) : 0;
  if (!dir.left) out.Pad(u' ', pad);
  out.Put(text, n);
  if (dir.left) out.Pad(u' ', pad);
}

void PutInteger(Sink& out, const Directive& dir, unsigned long long magnitude, bool negative, unsigned base,
                bool upper, bool isSigned) {
  char digits[32];
  int nd = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // A precision of 0 prints no digits for the value 0.
  if (!(magnitude == 0 && dir.precision == 0)) {
    do {
      digits[nd++] = set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  int zeros = dir.precision > nd ? dir.precision - nd : 0;
  if (base == 8 && dir.alt && zeros == 0 && (nd == 0 || digits[nd - 1] != '0')) zeros = 1;

  char prefix[2];
  int np = 0;
  if (isSigned) {
    if (negative) prefix[np++] = '-';
    else if (dir.plus) prefix[np++] = '+';
    else if (dir.space) prefix[np++] = ' ';
  } else if (base == 16 && dir.alt && nd > 0 && !(nd == 1 && digits[0] == '0')) {
    prefix[np++] = '0';
    prefix[np++] = upper ? 'X' : 'x';
  }

  int body = np + zeros + nd;
  int pad = dir.width > body ? dir.width - body : 0;
  // '0' pads between the sign or prefix and the digits, unless '-' or a precision overrides it.
  if (dir.zero && !dir.left && dir.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!dir.left) out.Pad(u' ', pad);
  out.PutAscii(prefix, np);
  out.Pad(u'0', zeros);
  for (int i = nd - 1; i >= 0; --i) out.Put(static_cast<WCHAR>(digits[i]));
  if (dir.left) out.Pad(u' ', pad);
}

// Narrow text for %S, %hs and %hc: plain ASCII widens byte by byte; anything else is Shift_JIS text
// of the device's code page. At most maxChars characters are read, so a precision bounds the read
// of a text that has no terminator.
std::u16string WidenNarrow(const char* s, int maxChars) {
  size_t bytes = 0;
  int chars = 0;
  bool ascii = true;
  while (s[bytes] != 0 && (maxChars < 0 || chars < maxChars)) {
    unsigned char b = static_cast<unsigned char>(s[bytes]);
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (b >= 0x80) ascii = false;
    bytes += (lead && s[bytes + 1] != 0) ? 2 : 1;
    ++chars;
  }
  std::u16string wide;
  if (ascii) {
    for (size_t i = 0; i < bytes; ++i) wide += static_cast<WCHAR>(s[i]);
    return wide;
  }
  // Formatting must leave the caller's last error as it was: a log line often prints it.
  DWORD saved = GetLastError();
  int n = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(bytes), nullptr, 0);
  if (n > 0) {
    wide.resize(static_cast<size_t>(n));
    n = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(bytes), wide.data(), n);
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  SetLastError(saved);
  if (maxChars >= 0 && wide.size() > static_cast<size_t>(maxChars)) wide.resize(static_cast<size_t>(maxChars));
  return wide;
}

void PutFloat(Sink& out, const Directive& dir, WCHAR conv, long double value) {
  char fmt[16];
  int k = 0;
  fmt[k++] = '%';
  if (dir.plus) fmt[k++] = '+';
  if (dir.space) fmt[k++] = ' ';
  if (dir.alt) fmt[k++] = '#';
  fmt[k++] = '.';
  fmt[k++] = '*';
  fmt[k++] = 'L';
  fmt[k++] = static_cast<char>(conv);
  fmt[k] = 0;
  // The width is applied here rather than by the C library, so a huge width costs no more than
  // the buffer it fills.
  int precision = dir.precision < 0 ? 6 : dir.precision;
  char small[64];
  std::string big;
  const char* text = small;
  int n = std::snprintf(small, sizeof small, fmt, precision, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof small) {
    big.assign(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, precision, value);
    text = big.data();
  }
  int pad = dir.width > n ? dir.width - n : 0;
  bool finite = value == value && value - value == 0;
  if (dir.left) {
    out.PutAscii(text, static_cast<size_t>(n));
    out.Pad(u' ', pad);
  } else if (dir.zero && finite) {
    // Zeros go after the sign and the "0x" of %a.
    int head = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    if ((conv == u'a' || conv == u'A') && text[head] == '0' && (text[head + 1] == 'x' || text[head + 1] == 'X'))
      head += 2;
    out.PutAscii(text, static_cast<size_t>(head));
    out.Pad(u'0', pad);
    out.PutAscii(text + head, static_cast<size_t>(n - head));
  } else {
    out.Pad(u' ', pad);
    out.PutAscii(text, static_cast<size_t>(n));
  }
}

void PutPointer(Sink& out, const Directive& dir, const void* p) {
  // The device prints a pointer as all its hex digits in capitals, without "0x".
  char digits[2 * sizeof(void*)];
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  for (int i = static_cast<int>(sizeof digits) - 1; i >= 0; --i) {
    digits[i] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  }
  WCHAR wide[sizeof digits];
  for (size_t i = 0; i < sizeof digits; ++i) wide[i] = static_cast<WCHAR>(digits[i]);
  PutPadded(out, dir, wide, sizeof digits);
}

// Every va_arg is taken here, in one frame, so the argument list stays consistent across
// conversions.
void Format(Sink& out, const WCHAR* fmt, va_list ap) {
  const WCHAR* p = fmt;
  while (*p) {
    if (*p != u'%') {
      out.Put(*p++);
      continue;
    }
    const WCHAR* start = p++;
    Directive dir;
    for (;; ++p) {
      if (*p == u'-') dir.left = true;
      else if (*p == u'+') dir.plus = true;
      else if (*p == u' ') dir.space = true;
      else if (*p == u'#') dir.alt = true;
      else if (*p == u'0') dir.zero = true;
      else break;
    }
    if (*p == u'*') {
      int w = va_arg(ap, int);
      if (w < 0) {
        dir.left = true;
        w = w == INT_MIN ? INT_MAX : -w;
      }
      dir.width = w;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        int d = *p++ - u'0';
        dir.width = dir.width > (INT_MAX - d) / 10 ? INT_MAX : dir.width * 10 + d;
      }
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        int pr = va_arg(ap, int);
        dir.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        dir.precision = 0;
        while (*p >= u'0' && *p <= u'9') {
          int d = *p++ - u'0';
          dir.precision = dir.precision > (INT_MAX - d) / 10 ? INT_MAX : dir.precision * 10 + d;
        }
      }
    }
    if (*p == u'h') {
      ++p;
      dir.size = Size::Short;
      if (*p == u'h') {
        ++p;
        dir.size = Size::Char;
      }
    } else if (*p == u'l') {
      ++p;
      dir.size = Size::Long;
      if (*p == u'l') {
        ++p;
        dir.size = Size::LongLong;
      }
    } else if (*p == u'L') {
      ++p;
      dir.longDouble = true;
    }

    WCHAR conv = *p;
    if (conv == 0) {
      // A format that ends inside a conversion prints what is there.
      out.Put(start, static_cast<size_t>(p - start));
      break;
    }
    ++p;
    switch (conv) {
      case u'd':
      case u'i': {
        long long v;
        if (dir.size == Size::LongLong) v = va_arg(ap, long long);
        else v = va_arg(ap, int);
        if (dir.size == Size::Short) v = static_cast<short>(v);
        else if (dir.size == Size::Char) v = static_cast<signed char>(v);
        unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        PutInteger(out, dir, mag, v < 0, 10, false, true);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        unsigned long long v;
        if (dir.size == Size::LongLong) v = va_arg(ap, unsigned long long);
        else v = va_arg(ap, unsigned int);
        if (dir.size == Size::Short) v = static_cast<unsigned short>(v);
        else if (dir.size == Size::Char) v = static_cast<unsigned char>(v);
        unsigned base = conv == u'u' ? 10 : conv == u'o' ? 8 : 16;
        PutInteger(out, dir, v, false, base, conv == u'X', false);
        break;
      }
      case u'c': {
        int v = va_arg(ap, int);
        if (dir.size == Size::Short) {
          char narrow[2] = {static_cast<char>(v), 0};
          std::u16string wide = WidenNarrow(narrow, 1);
          PutPadded(out, dir, wide.data(), wide.size());
        } else {
          WCHAR c = static_cast<WCHAR>(v);
          PutPadded(out, dir, &c, 1);
        }
        break;
      }
      case u's':
      case u'S': {
        // %s is wide text in the wide functions and %S narrow; 'h' and 'l' name the width outright.
        bool narrow = dir.size == Size::Short || (conv == u'S' && dir.size != Size::Long);
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          std::u16string wide = WidenNarrow(s ? s : "(null)", dir.precision);
          PutPadded(out, dir, wide.data(), wide.size());
        } else {
          const WCHAR* s = va_arg(ap, const WCHAR*);
          if (!s) s = u"(null)";
          size_t n = 0;
          while ((dir.precision < 0 || n < static_cast<size_t>(dir.precision)) && s[n]) ++n;
          PutPadded(out, dir, s, n);
        }
        break;
      }
      case u'p':
        PutPointer(out, dir, va_arg(ap, const void*));
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        long double v = dir.longDouble ? va_arg(ap, long double) : va_arg(ap, double);
        PutFloat(out, dir, conv, v);
        break;
      }
      case u'%':
        out.Put(u'%');
        break;
      default:
        // An unknown conversion takes no argument and prints as written.
        out.Put(start, static_cast<size_t>(p - start));
        break;
    }
  }
}

// Formats into room characters; the length written, and *cut when the text did not fit.
int Run(WCHAR* buffer, size_t room, const WCHAR* format, va_list args, bool* cut) {
  Sink out(buffer, room);
  if (format) {
    va_list ap;
    va_copy(ap, args);
    Format(out, format, ap);
    va_end(ap);
  }
  out.Finish();
  *cut = out.cut();
  return out.length();
}

int Run(WCHAR* buffer, size_t room, const WCHAR* format, va_list args) {
  bool cut = false;
  int n = Run(buffer, room, format, args, &cut);
  return cut ? -1 : n;
}

}  // namespace

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return Run(buffer, count, format, args);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = Run(buffer, count, format, ap);
  va_end(ap);
  return n;
}

int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list args) {
  if (!buffer) return 0;
  bool cut = false;  // the device form stops at its limit without telling
  return Run(buffer, kDeviceFormatLimit + 1, format, args, &cut);
}

int wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = wvsprintfW(buffer, format, ap);
  va_end(ap);
  return n;
}

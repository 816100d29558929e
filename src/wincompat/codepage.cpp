// Code pages of the device: 932 (Shift_JIS with the vendor extensions, the ANSI code page of the
// Japanese device) through iconv's "CP932", and UTF-8 decoded here.
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "wincompat/detail/utf8.h"
#include "wincompat/winerror.h"
#include "wincompat/winnls.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UTF-16LE from iconv is copied into char16_t");

namespace {

// The wide character a broken or unmapped 932 sequence becomes (the katakana middle dot, as the
// device answers).
constexpr char16_t kSjisReplacement = 0x30FB;
constexpr char kSjisDefaultChar = '?';

enum class Page { Sjis, Utf8, Unsupported };

Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_SJIS:
      return Page::Sjis;
    case CP_UTF8:
      return Page::Utf8;
    default:
      return Page::Unsupported;
  }
}

// One pair of descriptors per thread: an iconv descriptor carries state and must not be shared, and
// opening one per call would cost more than most conversions.
class Converters {
 public:
  ~Converters() {
    if (toWide_ != kNone) iconv_close(toWide_);
    if (toSjis_ != kNone) iconv_close(toSjis_);
  }
  iconv_t ToWide() { return Get(&toWide_, "UTF-16LE", "CP932"); }
  iconv_t ToSjis() { return Get(&toSjis_, "CP932", "UTF-16LE"); }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  static iconv_t Get(iconv_t* cd, const char* to, const char* from) {
    if (*cd == kNone) *cd = iconv_open(to, from);
    if (*cd != kNone) iconv(*cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return *cd;
  }
  iconv_t toWide_ = kNone;
  iconv_t toSjis_ = kNone;
};

Converters& ThreadConverters() {
  thread_local Converters converters;
  return converters;
}

inline bool IsSjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsSjisTrail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

enum class Result { Ok, Invalid, Failed };

// Shift_JIS to UTF-16. A broken or unmapped character (a lead byte with its trail counts as one)
// becomes the replacement, or fails the whole conversion when strict.
Result SjisToWide(const char* src, size_t len, bool strict, std::u16string* out) {
  iconv_t cd = ThreadConverters().ToWide();
  if (cd == reinterpret_cast<iconv_t>(-1)) return Result::Failed;
  out->clear();
  char* in = const_cast<char*>(src);
  size_t inLeft = len;
  char16_t chunk[256];
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(chunk);
    size_t oLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out->append(chunk, (sizeof chunk - oLeft) / sizeof(char16_t));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) return Result::Failed;
    if (strict) return Result::Invalid;
    unsigned char b = static_cast<unsigned char>(*in);
    size_t skip = (IsSjisLead(b) && inLeft > 1 && IsSjisTrail(static_cast<unsigned char>(in[1]))) ? 2 : 1;
    out->push_back(kSjisReplacement);
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Result::Ok;
}

// The default character: one byte, or a lead and trail byte, of the caller's text; '?' without one.
struct DefaultBytes {
  explicit DefaultBytes(const char* defaultChar) {
    if (!defaultChar || !defaultChar[0]) return;
    bytes[0] = defaultChar[0];
    if (IsSjisLead(static_cast<unsigned char>(defaultChar[0])) && defaultChar[1]) {
      bytes[1] = defaultChar[1];
      len = 2;
    }
  }
  // Byte by byte: g++ 12 misreads a two-byte append into a string as an overlapping copy.
  void AppendTo(std::string* out) const {
    for (size_t i = 0; i < len; ++i) out->push_back(bytes[i]);
  }
  char bytes[2] = {kSjisDefaultChar, 0};
  size_t len = 1;
};

// Whether bytes of a single character decode back to exactly that character: the code page also
// takes some look-alikes (U+00A5 as '\', U+301C as its full-width tilde) that come back different.
bool RoundTrips(const char16_t* c, size_t units, const std::string& bytes) {
  std::u16string back;
  if (SjisToWide(bytes.data(), bytes.size(), true, &back) != Result::Ok) return false;
  return back.size() == units && std::memcmp(back.data(), c, units * sizeof(char16_t)) == 0;
}

// UTF-16 to Shift_JIS. A character the code page lacks, or a lone surrogate, becomes the default
// character (one or two bytes of defaultChar, '?' without one) and sets *usedDefault. With noBestFit
// a look-alike mapping counts as lacking, so the text goes one character at a time.
Result WideToSjis(const char16_t* src, size_t len, const char* defaultChar, bool noBestFit,
                  bool* usedDefault, std::string* out);

Result WideToSjisExact(const char16_t* src, size_t len, const char* defaultChar, bool* usedDefault,
                       std::string* out) {
  out->clear();
  std::string one;
  for (size_t i = 0; i < len;) {
    size_t units = (src[i] >= 0xD800 && src[i] <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 &&
                    src[i + 1] <= 0xDFFF)
                       ? 2
                       : 1;
    bool defaulted = false;
    Result r = WideToSjis(src + i, units, defaultChar, false, &defaulted, &one);
    if (r != Result::Ok) return r;
    if (!defaulted && !RoundTrips(src + i, units, one)) {
      one.clear();
      DefaultBytes(defaultChar).AppendTo(&one);
      defaulted = true;
    }
    if (defaulted) *usedDefault = true;
    out->append(one);
    i += units;
  }
  return Result::Ok;
}

Result WideToSjis(const char16_t* src, size_t len, const char* defaultChar, bool noBestFit,
                  bool* usedDefault, std::string* out) {
  if (noBestFit) return WideToSjisExact(src, len, defaultChar, usedDefault, out);
  iconv_t cd = ThreadConverters().ToSjis();
  if (cd == reinterpret_cast<iconv_t>(-1)) return Result::Failed;
  DefaultBytes fallback(defaultChar);
  out->clear();
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
  size_t inLeft = len * sizeof(char16_t);
  char chunk[512];
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out->append(chunk, sizeof chunk - oLeft);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) return Result::Failed;
    char16_t c;
    std::memcpy(&c, in, sizeof c);
    size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) {
      char16_t next;
      std::memcpy(&next, in + sizeof(char16_t), sizeof next);
      if (next >= 0xDC00 && next <= 0xDFFF) units = 2;
    }
    fallback.AppendTo(out);
    *usedDefault = true;
    in += units * sizeof(char16_t);
    inLeft -= units * sizeof(char16_t);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Result::Ok;
}

// The common tail of both directions: the size query, the too-small buffer and the copy.
template <class T>
int Deliver(const std::basic_string<T>& text, T* dst, int dstLen) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  int n = static_cast<int>(text.size());
  if (dstLen == 0) return n;
  if (n > dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, text.data(), text.size() * sizeof(T));
  return n;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  Page page = PageOf(codePage);
  if (page == Page::Unsupported || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  std::u16string wide;
  Result r = page == Page::Utf8 ? (Utf8_ToUtf16(src, len, strict, &wide) ? Result::Ok : Result::Invalid)
                                 : SjisToWide(src, len, strict, &wide);
  if (r == Result::Invalid) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (r == Result::Failed) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return Deliver(wide, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
  Page page = PageOf(codePage);
  if (page == Page::Unsupported || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = 0;
  if (srcLen == -1) {
    while (src[len]) ++len;
    ++len;
  } else {
    len = static_cast<size_t>(srcLen);
  }
  bool defaulted = false;
  std::string narrow;
  if (page == Page::Utf8) {
    defaulted = Utf16_ToUtf8(src, len, &narrow);
  } else if (WideToSjis(src, len, defaultChar, (flags & WC_NO_BEST_FIT_CHARS) != 0, &defaulted, &narrow) ==
             Result::Failed) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
  return Deliver(narrow, dst, dstLen);
}

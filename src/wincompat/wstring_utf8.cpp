/*
 * Converts text between UTF-8 and UTF-16 by way of single code points. One direction joins
 * surrogate pairs and passes each code point to Utf8_Append; the other reads one with Utf8_Decode
 * and passes it to Utf16_Append. The converters add to the end of the caller's string, and faulty
 * input becomes U+FFFD unless the strict flag stops the conversion. The WStr_ forms wrap them
 * without reporting replacements.
 */
#include "wincompat/detail/utf8.h"
#include "wincompat/wstring.h"

namespace {
constexpr uint32_t kReplacement = 0xFFFD;
}

void Utf8_Append(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void Utf16_Append(std::u16string* out, uint32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

// On failure *c is not written, but *used still says how many bytes to skip, at least 1, so a
// caller's loop moves on.
bool Utf8_Decode(const unsigned char* s, size_t len, uint32_t* c, size_t* used) {
  *used = 1;
  if (len == 0) return false;
  unsigned char b = s[0];
  if (b < 0x80) {
    *c = b;
    return true;
  }
  size_t need;
  uint32_t v, min;
  // C0 and C1 could only begin overlong forms, and F5 and above lie past U+10FFFF, so none of them
  // is accepted as a lead byte.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, v = b & 0x1Fu, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, v = b & 0x0Fu, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, v = b & 0x07u, min = 0x10000;
  } else {
    return false;
  }
  size_t k = 0;
  while (k < need) {
    if (1 + k >= len || (s[1 + k] & 0xC0) != 0x80) {
      // E3 81 41 stops at k = 1 with *used = 2, so 41 is read next as a letter of its own.
      if (k > 0) *used = 1 + k;  // a sequence cut short is one fault
      return false;
    }
    v = (v << 6) | (s[1 + k] & 0x3Fu);
    ++k;
  }
  // *used is still 1 here, so the encoded surrogate ED A0 80 counts as three faults, one for each
  // byte.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  *c = v;
  *used = 1 + need;
  return true;
}

bool Utf16_ToUtf8(const char16_t* s, size_t len, std::string* out) {
  bool replaced = false;
  out->reserve(out->size() + len);
  for (size_t i = 0; i < len; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // a lone surrogate has no UTF-8 form
      replaced = true;
    }
    Utf8_Append(out, c);
  }
  return replaced;
}

bool Utf8_ToUtf16(const char* s, size_t len, bool strict, std::u16string* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  out->reserve(out->size() + len);
  size_t i = 0;
  while (i < len) {
    uint32_t c;
    size_t used;
    if (!Utf8_Decode(p + i, len - i, &c, &used)) {
      // Text converted before the fault stays in *out.
      if (strict) return false;
      c = kReplacement;
    }
    Utf16_Append(out, c);
    i += used;
  }
  return true;
}

std::string WStr_ToUtf8(const std::u16string& s) {
  std::string out;
  Utf16_ToUtf8(s.data(), s.size(), &out);
  return out;
}

std::string WStr_ToUtf8(const WCHAR* s) {
  if (!s) return std::string();
  size_t n = 0;
  while (s[n]) ++n;
  std::string out;
  Utf16_ToUtf8(s, n, &out);
  return out;
}

std::u16string WStr_FromUtf8(const std::string& s) {
  std::u16string out;
  Utf8_ToUtf16(s.data(), s.size(), false, &out);
  return out;
}

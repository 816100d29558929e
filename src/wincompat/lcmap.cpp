/*
 * Maps Japanese and Latin text between half and full width, hiragana and katakana, and upper and
 * lower case. LCMapStringW checks its arguments, copies the source and passes the copy through up
 * to three stages: widening, a mapping of single characters, and narrowing. Widening and narrowing
 * share one kana table and the rules for voiced marks, and they can change the length of the text.
 * The result is therefore measured only after the last stage, before it is written to the caller's
 * buffer.
 */
#include <string>

#include "wincompat/winerror.h"
#include "wincompat/winnls.h"

namespace {

// Half-width katakana U+FF61..U+FF9F and the full-width characters they stand for.
const char16_t kHalfToFull[] = {
    u'\u3002', u'\u300C', u'\u300D', u'\u3001', u'\u30FB', u'\u30F2', u'\u30A1', u'\u30A3',  // FF61-
    u'\u30A5', u'\u30A7', u'\u30A9', u'\u30E3', u'\u30E5', u'\u30E7', u'\u30C3', u'\u30FC',  // FF69-
    u'\u30A2', u'\u30A4', u'\u30A6', u'\u30A8', u'\u30AA', u'\u30AB', u'\u30AD', u'\u30AF',  // FF71-
    u'\u30B1', u'\u30B3', u'\u30B5', u'\u30B7', u'\u30B9', u'\u30BB', u'\u30BD', u'\u30BF',  // FF79-
    u'\u30C1', u'\u30C4', u'\u30C6', u'\u30C8', u'\u30CA', u'\u30CB', u'\u30CC', u'\u30CD',  // FF81-
    u'\u30CE', u'\u30CF', u'\u30D2', u'\u30D5', u'\u30D8', u'\u30DB', u'\u30DE', u'\u30DF',  // FF89-
    u'\u30E0', u'\u30E1', u'\u30E2', u'\u30E4', u'\u30E6', u'\u30E8', u'\u30E9', u'\u30EA',  // FF91-
    u'\u30EB', u'\u30EC', u'\u30ED', u'\u30EF', u'\u30F3', u'\u309B', u'\u309C',             // FF99-FF9F
};
// The table is indexed by the distance from kHalfFirst, so it needs an entry for each of the 63
// code points up to kHalfLast, in order.
constexpr char16_t kHalfFirst = u'\uFF61';
constexpr char16_t kHalfLast = u'\uFF9F';
constexpr char16_t kHalfVoiced = u'\uFF9E';
constexpr char16_t kHalfSemiVoiced = u'\uFF9F';

// These ranges and those of IsKatakana lie exactly 0x60 apart (U+3041 and U+30A1, U+309D and
// U+30FD), which the conversions below depend on. A change to one needs the same change to the
// other.
bool IsHiragana(char16_t c) { return (c >= u'\u3041' && c <= u'\u3096') || c == u'\u309D' || c == u'\u309E'; }
bool IsKatakana(char16_t c) { return (c >= u'\u30A1' && c <= u'\u30F6') || c == u'\u30FD' || c == u'\u30FE'; }

// The kana that take a voiced mark: the k, s, t and h rows (each voiced form is the next code point)
// and u, whose voiced form is vu.
char16_t Voiced(char16_t k) {
  // Small tsu at U+30C3 breaks the alternation of plain and voiced kana, so the pairs start again
  // at U+30C4. The h row runs in threes: plain, voiced, semi-voiced.
  if ((k >= u'\u30AB' && k <= u'\u30C2' && (k - u'\u30AB') % 2 == 0) ||
      (k >= u'\u30C4' && k <= u'\u30C8' && (k - u'\u30C4') % 2 == 0) ||
      (k >= u'\u30CF' && k <= u'\u30DB' && (k - u'\u30CF') % 3 == 0))
    return static_cast<char16_t>(k + 1);
  if (k == u'\u30A6') return u'\u30F4';
  // Wa and wo take the mark as well; their voiced forms lie above U+30F6, so ToHiragana leaves
  // them as they are.
  if (k == u'\u30EF') return u'\u30F7';
  if (k == u'\u30F2') return u'\u30FA';
  return 0;
}

// Only the five plain kana of the h row have this form, two code points on: U+30CF gives U+30D1.
// Zero means there is none.
char16_t SemiVoiced(char16_t k) {
  if (k >= u'\u30CF' && k <= u'\u30DB' && (k - u'\u30CF') % 3 == 0) return static_cast<char16_t>(k + 2);
  return 0;
}

// The result can be shorter than the input, because a kana and its mark merge into one character.
std::u16string Widen(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u' ') {
      out += u'\u3000';
    } else if (c >= 0x21 && c <= 0x7E) {
      // ASCII and its full-width forms run in the same order: "A" (0x41) becomes U+FF21.
      out += static_cast<char16_t>(c - 0x21 + 0xFF01);
    } else if (c >= kHalfFirst && c <= kHalfLast) {
      char16_t full = kHalfToFull[c - kHalfFirst];
      // A half-width kana followed by its voiced mark is one full-width kana.
      char16_t next = i + 1 < s.size() ? s[i + 1] : 0;
      // U+FF76 maps to U+30AB; followed by U+FF9E it gives the single U+30AC, and the mark is
      // skipped.
      char16_t joined = next == kHalfVoiced ? Voiced(full) : next == kHalfSemiVoiced ? SemiVoiced(full) : 0;
      if (c != kHalfVoiced && c != kHalfSemiVoiced && joined) {
        out += joined;
        ++i;
      } else {
        // A mark that cannot join the kana before it is converted in its own turn, to U+309B or
        // U+309C.
        out += full;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Searches the table backwards for each character. The result can be longer than the input, since
// a voiced kana becomes two characters. Hiragana are not in the table and stay as they are.
std::u16string Narrow(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c == u'\u3000') {
      out += u' ';
      continue;
    }
    if (c >= u'\uFF01' && c <= u'\uFF5E') {
      out += static_cast<char16_t>(c - 0xFF01 + 0x21);
      continue;
    }
    bool done = false;
    for (char16_t h = kHalfFirst; h <= kHalfLast && !done; ++h) {
      char16_t full = kHalfToFull[h - kHalfFirst];
      if (full == c) {
        out += h;
        done = true;
      } else if (h < kHalfVoiced && Voiced(full) == c) {
        // U+30AC is found at U+FF76, whose full form U+30AB has it as its voiced form, and is
        // written as U+FF76 U+FF9E. The test on h keeps the marks themselves from serving as a
        // base.
        out += h;
        out += kHalfVoiced;
        done = true;
      } else if (h < kHalfVoiced && SemiVoiced(full) == c) {
        out += h;
        out += kHalfSemiVoiced;
        done = true;
      }
    }
    if (!done) out += c;
  }
  return out;
}

char16_t ToKatakana(char16_t c) { return IsHiragana(c) ? static_cast<char16_t>(c + 0x60) : c; }
char16_t ToHiragana(char16_t c) { return IsKatakana(c) ? static_cast<char16_t>(c - 0x60) : c; }

// Case is mapped only for the ASCII and full-width Latin letters; accented, Greek and Cyrillic
// letters are left alone.
char16_t ToUpper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'\uFF41' && c <= u'\uFF5A')) return static_cast<char16_t>(c - 0x20);
  return c;
}
char16_t ToLower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'\uFF21' && c <= u'\uFF3A')) return static_cast<char16_t>(c + 0x20);
  return c;
}

}  // namespace

LCID GetUserDefaultLCID() { return LANG_JAPANESE_DEFAULT; }
LCID GetSystemDefaultLCID() { return LANG_JAPANESE_DEFAULT; }

// Returns the number of characters in the result, or 0 with the last error set. The locale
// argument is not looked at.
int LCMapStringW(LCID, DWORD flags, LPCWSTR src, int srcLen, LPWSTR dst, int dstLen) {
  const DWORD known = LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_HIRAGANA | LCMAP_KATAKANA | LCMAP_HALFWIDTH |
                      LCMAP_FULLWIDTH;
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Unknown flags and opposite pairs are refused. No flags at all is accepted and copies the text
  // unchanged.
  if ((flags & ~known) || (flags & (LCMAP_HIRAGANA | LCMAP_KATAKANA)) == (LCMAP_HIRAGANA | LCMAP_KATAKANA) ||
      (flags & (LCMAP_HALFWIDTH | LCMAP_FULLWIDTH)) == (LCMAP_HALFWIDTH | LCMAP_FULLWIDTH) ||
      (flags & (LCMAP_LOWERCASE | LCMAP_UPPERCASE)) == (LCMAP_LOWERCASE | LCMAP_UPPERCASE)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  std::u16string s;
  if (srcLen == -1) {
    for (const WCHAR* p = src; *p; ++p) s += *p;
    s += u'\0';  // the terminator is mapped and counted like any character
  } else {
    // A counted source may hold NULs and gets no terminator added.
    s.assign(src, static_cast<size_t>(srcLen));
  }
  // Widening joins voiced marks before the kana are mapped; narrowing splits them after.
  if (flags & LCMAP_FULLWIDTH) s = Widen(s);
  for (char16_t& c : s) {
    if (flags & LCMAP_KATAKANA) c = ToKatakana(c);
    if (flags & LCMAP_HIRAGANA) c = ToHiragana(c);
    if (flags & LCMAP_UPPERCASE) c = ToUpper(c);
    if (flags & LCMAP_LOWERCASE) c = ToLower(c);
  }
  // Being last, this lets katakana and half width combine: U+3042 becomes U+30A2 above and then
  // U+FF71 here.
  if (flags & LCMAP_HALFWIDTH) s = Narrow(s);
  int need = static_cast<int>(s.size());
  // A length of 0 only asks for the size needed.
  if (dstLen == 0) return need;
  if (need > dstLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The result is in a string of its own, so dst may be the same buffer as src. A result that is
  // too long has returned above with dst untouched.
  for (int i = 0; i < need; ++i) dst[i] = s[static_cast<size_t>(i)];
  return need;
}

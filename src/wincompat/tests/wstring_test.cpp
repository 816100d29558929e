// The library's own wchar_t functions come first: the WCHAR overloads must live beside them.
#include <cwchar>
#include <cwctype>

#include <cerrno>
#include <cstdarg>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "wincompat/winerror.h"
#include "wincompat/wstring.h"

namespace {

// None of the expected texts holds this value, so an element that still has it was not written.
constexpr WCHAR kSentinel = 0xAAAA;

// The length is explicit because the copy tests look past terminators and at text that has none. n
// must stay inside the array.
std::u16string Show(const WCHAR* s, size_t n) { return std::u16string(s, n); }

TEST(WideString, OverloadsLiveBesideTheLibrarysWideFunctions) {
  EXPECT_EQ(wcslen(L"abcd"), 4u);    // the library's, on 32-bit wchar_t
  EXPECT_EQ(wcslen(u"abcd"), 4u);    // ours, on char16_t
  // The cast matches the library's overload exactly. A bare wchar_t would need a conversion first.
  EXPECT_EQ(towupper(static_cast<wint_t>(L'q')), static_cast<wint_t>(L'Q'));
  EXPECT_EQ(towupper(u'q'), u'Q');
}

// Only the sign of a result is checked, never its size, so the functions may return any positive
// or negative number.
TEST(WideString, CaseInsensitiveCompareFoldsAsciiToLowerOnly) {
  EXPECT_EQ(_wcsicmp(u"\\Storage Card\\Kiwi\\ALLDATA.KWI", u"\\storage card\\kiwi\\alldata.kwi"), 0);
  // Folding to lower case puts '_' before every letter; folding to upper would put it after 'B'.
  EXPECT_LT(_wcsicmp(u"a_", u"aB"), 0);
  EXPECT_GT(_wcsicmp(u"aB", u"a_"), 0);
  // The first three characters fold equal, then the terminator meets 'd', so the shorter text
  // orders first.
  EXPECT_LT(_wcsicmp(u"abc", u"ABCD"), 0);
  EXPECT_NE(_wcsicmp(u"\u00C4", u"\u00E4"), 0);  // only ASCII letters fold
  // "PD0" and "pd0" fold equal. A count of 4 brings in '1' against '9', which is why the next call
  // must differ.
  EXPECT_EQ(_wcsnicmp(u"PD0123.KWI", u"pd0999.kwi", 3), 0);
  EXPECT_NE(_wcsnicmp(u"PD0123.KWI", u"pd0999.kwi", 4), 0);
  // Characters above 0x7FFF order as unsigned, not as negative numbers.
  EXPECT_GT(wcscmp(u"\u6F22", u"a"), 0);
}

TEST(WideString, SearchFindsLastSeparatorAndTerminator) {
  // Ten characters: the separators sit at 0, 2 and 4, "c.kwi" starts at 5 and the terminator is at
  // 10.
  const WCHAR* path = u"\\a\\b\\c.kwi";
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 4);
  EXPECT_EQ(wcschr(path, u'\\'), path);
  // The terminator counts as part of the text, so looking for it gives its address and not null.
  EXPECT_EQ(wcsrchr(path, u'\0'), path + 10);
  EXPECT_EQ(wcsrchr(path, u'x'), nullptr);
  EXPECT_EQ(wcsrchr(u"", u'\\'), nullptr);
  EXPECT_EQ(wcsstr(path, u"c.k"), path + 5);
  // "kwi" matches up to the end of the path. The terminator must then fail against 'x' instead of
  // the scan running on.
  EXPECT_EQ(wcsstr(path, u"kwix"), nullptr);
  EXPECT_EQ(wcsstr(path, u""), path);
}

TEST(WideString, NumbersParseWithBasesPrefixesAndSaturation) {
  struct Case {
    const char* what;
    const WCHAR* text;
    // Base 0 lets the prefix choose: "0x" means 16, a leading "0" means 8, anything else 10.
    int base;
    ULONG value;
    // Distance from the start of the text to the end pointer. Skipped blanks, sign and prefix
    // count, so "  42xyz" gives 4, but with no digits at all it is 0 even after blanks.
    size_t used;
    bool range;
  };
  // Results are 32 bits wide: "-1" wraps to 4294967295 without a range error, while 4294967296 is
  // clamped to that same value and does report one. In "0xg" the "0" alone is the number, so the
  // end pointer stops on the 'x'.
  const Case cases[] = {
      {"hex digits", u"ff", 16, 255, 2, false},
      {"hex with prefix", u"0x1A", 16, 26, 4, false},
      {"base 0 hex", u"0X1a", 0, 26, 4, false},
      {"base 0 octal", u"017", 0, 15, 3, false},
      {"base 0 decimal", u"17", 0, 17, 2, false},
      {"space and tail", u"  42xyz", 10, 42, 4, false},
      {"prefix without digits is 0", u"0xg", 16, 0, 1, false},
      {"no digits leaves end at start", u"  zz", 10, 0, 0, false},
      {"largest value", u"4294967295", 10, 0xFFFFFFFFu, 10, false},
      {"past 32 bits saturates", u"4294967296", 10, 0xFFFFFFFFu, 10, true},
      {"minus negates", u"-1", 10, 0xFFFFFFFFu, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WCHAR* end = nullptr;
    // Cleared for each case, so an ERANGE left by an earlier case cannot be taken for this one's.
    errno = 0;
    EXPECT_EQ(wcstoul(c.text, &end, c.base), c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
    EXPECT_EQ(errno == ERANGE, c.range);
  }
  errno = 0;
  // 2147483648 is one more than a 32-bit signed value can hold, so it is clamped. With a minus
  // sign the same digits are exactly the minimum, and the next call must leave errno at 0.
  EXPECT_EQ(wcstol(u"2147483648", nullptr, 10), INT32_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(wcstol(u"-2147483648", nullptr, 10), INT32_MIN);
  EXPECT_EQ(errno, 0);
  // The prefix is recognised after the sign, and a null end pointer is accepted.
  EXPECT_EQ(wcstol(u"-0x10", nullptr, 0), -16);
  EXPECT_EQ(_wtol(u"-123abc"), -123);
  EXPECT_EQ(_wtoi(u"+77"), 77);
}

TEST(WideString, BoundedCopiesPadAndTerminateAsTheRuntimeDoes) {
  WCHAR buf[8];
  std::fill(buf, buf + 8, u'X');
  wcsncpy(buf, u"ab", 5);  // pads with terminators up to n, leaves the rest alone
  // Two characters and three terminators make up the 5. The expected text is built from a list
  // because a literal passed as a pointer would stop at its first zero.
  EXPECT_EQ(Show(buf, 8), (std::u16string{u'a', u'b', 0, 0, 0, u'X', u'X', u'X'}));
  std::fill(buf, buf + 8, u'X');
  wcsncpy(buf, u"abcdef", 3);  // a long source is cut without a terminator
  EXPECT_EQ(Show(buf, 4), u"abcX");

  // The initialiser zeroes the whole array. Refilling from index 3 keeps the terminator at 2 but
  // makes a missing terminator after the append visible.
  WCHAR cat[8] = u"ab";
  std::fill(cat + 3, cat + 8, u'X');
  wcsncat(cat, u"cdefg", 2);  // at most n characters, always terminated
  EXPECT_EQ(Show(cat, 6), (std::u16string{u'a', u'b', u'c', u'd', 0, u'X'}));
  // Appending starts on the terminator at index 4, so 'e' replaces it and a new one goes to 5.
  wcscat(cat, u"e");
  EXPECT_EQ(std::u16string(cat), u"abcde");
}

TEST(WideString, CaseMappingCoversLettersOfJapaneseText) {
  EXPECT_EQ(towupper(u'\uFF41'), u'\uFF21');  // full-width a
  EXPECT_EQ(towlower(u'\uFF3A'), u'\uFF5A');
  EXPECT_EQ(towupper(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(towupper(u'\u03B1'), u'\u0391');  // Greek alpha
  EXPECT_EQ(towlower(u'\u0416'), u'\u0436');  // Cyrillic zhe
  // U+00D7 and U+00F7 lie among Latin-1 letters whose cases are 0x20 apart, and are themselves
  // 0x20 apart. A plain offset over the range would turn one into the other.
  EXPECT_EQ(towupper(u'\u00F7'), u'\u00F7');  // division sign has no case
  EXPECT_EQ(towlower(u'\u00D7'), u'\u00D7');
  EXPECT_EQ(towupper(u'\u30AB'), u'\u30AB');  // katakana
  EXPECT_EQ(towlower(u'\u03AA'), u'\u03CA');  // Greek capital iota with dialytika
  EXPECT_EQ(towupper(u'\u03CB'), u'\u03AB');
}

// ---- Formatting ----

struct FormatCase {
  const char* what;
  // Wraps the call so that each case can pass its own number and types of variadic arguments.
  std::function<int(WCHAR*, size_t)> run;
  // Room offered to the call, terminator included. CheckFormatCase accepts at most 90.
  size_t count;
  std::u16string expected;
  int result;  // length, or -1 when cut
};

// Checks the return value, the text and that nothing from index count onwards was touched.
// Elements between the terminator and count are not checked.
void CheckFormatCase(const FormatCase& c) {
  SCOPED_TRACE(c.what);
  WCHAR buf[96];
  std::fill(buf, buf + 96, kSentinel);
  // Keeps at least six sentinel elements behind the count, so an overrun has somewhere to show.
  ASSERT_LE(c.count, 90u);
  EXPECT_EQ(c.run(buf, c.count), c.result);
  // With a count of 0 nothing is written, not even a terminator, and building a string from buf
  // would read beyond the array.
  if (c.count > 0) {
    EXPECT_EQ(std::u16string(buf), c.expected);
  }
  for (size_t i = c.count; i < 96; ++i) ASSERT_EQ(buf[i], kSentinel) << "written past the count at " << i;
}

TEST(WideFormat, FormatsOfTheSystem) {
  const DWORD code = 0x1F;
  const DWORD option = 0xABCDEF;
  const DWORD line = 1234;
  // The formatter reads a single 'l' as a 32-bit int, so arguments for %ld and %lu must have that
  // width. 64-bit values need 'll'.
  const LONG seven = 7;
  const LONG three = 3;
  const LONG five = 5;
  // The lambdas refer to the locals above, so the table must not outlive this test body. Widths
  // count the sign: -7 under %04ld gives "-007". A precision switches off zero padding: 7 under
  // %06.3d becomes "007" and then three blanks in front.
  const FormatCase cases[] = {
      {"error report",
       [&](WCHAR* b, size_t n) {
         // A width of 8 pads 0x1F to "0000001f". The trailing "\r\n" adds two to the length,
         // giving 76.
         return swprintf(b, n, u"ERROR Code:0x%08x Option:0x%08x Line:%lu FileInfo:%s\r\n", code, option, line,
                         u"kwi_service.cpp");
       },
       90, u"ERROR Code:0x0000001f Option:0x00abcdef Line:1234 FileInfo:kwi_service.cpp\r\n", 76},
      {"numbered file", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%s\\%04ld.plm", u"\\Storage Card\\kiwi", seven); },
       90, u"\\Storage Card\\kiwi\\0007.plm", 27},
      {"negative number keeps its width",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%04ld", static_cast<LONG>(-7)); }, 90, u"-007", 4},
      {"search file",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%s\\%s%02ld.psi.mdf", u"\\SEARCH", u"area", three); }, 90,
       u"\\SEARCH\\area03.psi.mdf", 22},
      {"capital hex", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%X", 0xBEEFu); }, 90, u"BEEF", 4},
      {"capital hex of 0", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%X", 0u); }, 90, u"0", 1},
      {"two digits", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%02ld", five); }, 90, u"05", 2},
      {"two digits overflowing", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%02ld", static_cast<LONG>(123)); },
       90, u"123", 3},
      {"byte count", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%d[bytes]", -42); }, 90, u"-42[bytes]", 10},
      {"32-bit extremes through 'l'",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%ld %lu %lx", INT32_MIN, 0xFFFFFFFFu, 0x80000000u); }, 90,
       u"-2147483648 4294967295 80000000", 31},
      {"64-bit through 'll'",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%lld %llu", INT64_MIN, UINT64_MAX); }, 90,
       u"-9223372036854775808 18446744073709551615", 41},
      {"short hex", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%hx", 0x12345); }, 90, u"2345", 4},
      {"time text", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%ld時間%ld分", 2, 5); }, 90, u"2時間5分", 5},
      {"distance", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%.1fkm", 12.34); }, 90, u"12.3km", 6},
      {"short distance", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%1.1fkm", 0.9f); }, 90, u"0.9km", 5},
      {"altitude", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%.2fm", -3.14159); }, 90, u"-3.14m", 6},
      {"zero-padded float", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%08.2f", -3.5); }, 90, u"-0003.50", 8},
      {"right-aligned text", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"[%5s : ", u"ab"); }, 90, u"[   ab : ", 9},
      {"left-aligned text", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%-5s|", u"ab"); }, 90, u"ab   |", 6},
      {"text precision", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%.2s", u"abcdef"); }, 90, u"ab", 2},
      {"null text", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%s", static_cast<const WCHAR*>(nullptr)); }, 90,
       u"(null)", 6},
      {"narrow ASCII", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%S", "kwi.cpp"); }, 90, u"kwi.cpp", 7},
      {"narrow Shift_JIS", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%S", "\x83\x4A\x83\x69\xB1"); }, 90,
       u"カナｱ", 3},
      {"narrow precision counts characters",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%.1S|", "\x83\x4A\x83\x69"); }, 90, u"カ|", 2},
      {"narrow via 'h'", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%hs%hc", "ab", 'c'); }, 90, u"abc", 3},
      {"wide character", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%c%c", u'漢', u'x'); }, 90, u"漢x", 2},
      {"sign flags", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%+d|% d|%+d", 5, 5, -5); }, 90, u"+5| 5|-5", 8},
      {"alternate forms", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%#x %#X %#o %#x", 255, 255, 8, 0); }, 90,
       u"0xff 0XFF 010 0", 15},
      {"zero pad after sign and prefix",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%06d %#06x", -42, 0x2A); }, 90, u"-00042 0x002a", 13},
      {"minus beats zero", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%-06d|", 42); }, 90, u"42    |", 7},
      {"precision beats zero", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%06.3d", 7); }, 90, u"   007", 6},
      {"precision 0 of 0", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"[%.0d]", 0); }, 90, u"[]", 2},
      {"star width and precision",
       [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%*d|%-*d|%.*s", 5, 42, -3, 1, 3, u"abcdef"); }, 90,
       u"   42|1  |abc", 13},
      {"negative star width is left", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%*d|", -3, 7); }, 90,
       u"7  |", 4},
      {"percent and unknown", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"100%% %y%d", 3); }, 90, u"100% %y3", 8},
      {"dangling percent", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"ab%-5"); }, 90, u"ab%-5", 5},
      {"pointer", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%p", reinterpret_cast<void*>(0xBEEF1234)); }, 90,
       u"00000000BEEF1234", 16},
      {"octal", [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%o", 8); }, 90, u"10", 2},
  };
  for (const FormatCase& c : cases) CheckFormatCase(c);
}

// A cut returns -1 but still leaves a terminated prefix when there is any room. U+1F600 takes two
// elements: with a count of 3 only 'a' and its first half fit, so Finish drops that half and
// leaves "a".
TEST(WideFormat, BoundedBufferCutsAndTerminates) {
  const LONG seven = 7;
  // Shared by the cases that differ only in count. With 7, six characters fit beside the
  // terminator: "\ab\00".
  auto plm = [&](WCHAR* b, size_t n) { return swprintf(b, n, u"%s\\%04ld.plm", u"\\ab", seven); };
  // "\ab\0007.plm" is 12 characters.
  const FormatCase cases[] = {
      {"exact fit", plm, 13, u"\\ab\\0007.plm", 12},
      {"one short loses the last character", plm, 12, u"\\ab\\0007.pl", -1},
      {"cut inside a number", plm, 7, u"\\ab\\00", -1},
      {"room for the terminator only", plm, 1, u"", -1},
      {"no room at all writes nothing", plm, 0, u"", -1},
      {"empty text fits in one", [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s", u""); }, 1, u"", 0},
      {"cut never splits a surrogate pair",
       [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s", u"a\U0001F600"); }, 3, u"a", -1},
      {"whole surrogate pair fits", [](WCHAR* b, size_t n) { return swprintf(b, n, u"%s", u"a\U0001F600"); }, 4,
       u"a\U0001F600", 3},
      {"huge width stops at the buffer end", [](WCHAR* b, size_t n) { return swprintf(b, n, u"%2000000000d", 1); }, 5,
       u"    ", -1},
      {"huge float width stops at the buffer end",
       [](WCHAR* b, size_t n) { return swprintf(b, n, u"%-2000000000.1f", 1.0); }, 5, u"1.0 ", -1},
  };
  for (const FormatCase& c : cases) CheckFormatCase(c);
}

// Turns a variadic call into a va_list, so that vswprintf itself can be tested.
int FormatThroughList(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  // vswprintf reads from a copy of the list, but ap still has to be ended in this function, where
  // it was started.
  int n = vswprintf(buffer, count, format, ap);
  va_end(ap);
  return n;
}

TEST(WideFormat, ArgumentListFormKeepsArgumentsInStep) {
  WCHAR buf[64];
  EXPECT_EQ(FormatThroughList(buf, 64, u"%s[%d]: %s", u"NC", 12, u"route"), 13);
  EXPECT_EQ(std::u16string(buf), u"NC[12]: route");
  // Width, precision and text are taken in that order: "xyz" is cut to "xy", then padded to 4. The
  // 64-bit argument must be read whole, or the 9 after it would come out wrong.
  EXPECT_EQ(FormatThroughList(buf, 64, u"%*.*s|%lld|%d", 4, 2, u"xyz", -5LL, 9), 9);
  EXPECT_EQ(std::u16string(buf), u"  xy|-5|9");
}

TEST(WideFormat, NarrowTextLeavesTheLastErrorAlone) {
  WCHAR buf[16];
  // A nonzero code also exposes a formatter that resets the last error to 0.
  SetLastError(ERROR_FILE_NOT_FOUND);
  // The bytes must be non-ASCII: plain ASCII is widened without calling MultiByteToWideChar, so it
  // would not exercise the saving and restoring of the error.
  swprintf(buf, 16, u"%S", "\x8A\xBF\x8E\x9A");
  EXPECT_EQ(std::u16string(buf), u"漢字");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(WideFormat, DeviceFormStopsAt1024Characters) {
  // Longer than both the limit and the buffer, so only the limit of 1024 keeps the write inside.
  std::u16string longText(2000, u'x');
  std::u16string buf(1100, kSentinel);
  // This form takes no count and does not report a cut: it returns the length written, where
  // swprintf would give -1.
  EXPECT_EQ(wsprintfW(buf.data(), u"%s", longText.c_str()), 1024);
  EXPECT_EQ(buf.substr(0, 1024), std::u16string(1024, u'x'));
  EXPECT_EQ(buf[1024], u'\0');
  // The first element behind the terminator, which takes index 1024.
  EXPECT_EQ(buf[1025], kSentinel);
  EXPECT_EQ(wsprintfW(buf.data(), u"%s\\%04ld.plm", u"\\kiwi", static_cast<LONG>(12)), 14);
  // c_str() ends the text at the new terminator. buf itself keeps its 1100 elements, with the
  // earlier 'x' run still behind it.
  EXPECT_EQ(std::u16string(buf.c_str()), u"\\kiwi\\0012.plm");
}

}  // namespace

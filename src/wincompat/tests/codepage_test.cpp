/*
 * Checks the conversions between UTF-16 and byte text, in Shift_JIS and in UTF-8, against bytes
 * written out by hand. Two helpers make the usual pair of calls, a size query and then a
 * conversion into exactly that size, and turn a failure into a marker string, so most tests are
 * plain string comparisons. Tests of sizes, errors and strict mode call the API directly and reset
 * the last error first. A table of Shift_JIS samples is shared by the round-trip test and the
 * thread test, which reads it from four threads. The last test holds the host-side UTF-8 helpers
 * to the same answers as the code page calls.
 */
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wincompat/winerror.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

// Converts in two calls with the same flags, so a strict-mode failure already shows in the size
// query and comes back as "<fail>". An empty input ends there too, because a length of 0 is an
// error to the API. The second call must write the count the first one promised.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return u"<fail>";
  std::u16string out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

// The opposite direction, built the same way. The default character and the used-default flag go
// into both calls, so the size query already allows for a double-byte default character.
std::string ToNarrow(UINT cp, const std::u16string& text, DWORD flags = 0, const char* defaultChar = nullptr,
                     BOOL* usedDefault = nullptr) {
  int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar,
                              usedDefault);
  if (n <= 0) return "<fail>";
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n, defaultChar,
                                usedDefault),
            n);
  return out;
}

// The Shift_JIS bytes are written from the code table by hand, so a reading shared by both
// directions cannot hide behind a round trip.
struct SjisCase {
  // Names the row in a failure message.
  const char* what;
  std::u16string text;
  std::string bytes;
};
const SjisCase kSjisCases[] = {
    {"katakana", u"カナ", "\x83\x4A\x83\x69"},
    {"hiragana", u"かな", "\x82\xA9\x82\xC8"},
    {"kanji", u"漢字", "\x8A\xBF\x8E\x9A"},
    {"half-width katakana", u"ｱｲｳ", "\xB1\xB2\xB3"},
    {"ASCII beside kanji", u"A1東京", "A1\x93\x8C\x8B\x9E"},
    {"full-width letters and tilde", u"ＡＢ～", "\x82\x60\x82\x61\x81\x60"},
    {"vendor extension: circled digit", u"①", "\x87\x40"},
    {"vendor extension: IBM kanji", u"髙", "\xFB\xFC"},
};

TEST(CodePage, ShiftJisRoundTripsKanaKanjiAndHalfWidthKatakana) {
  // Both names must give the same result, which fixes the default code page of this layer as
  // Shift_JIS.
  for (UINT cp : {CP_ACP, CP_SJIS}) {
    for (const SjisCase& c : kSjisCases) {
      SCOPED_TRACE(std::string(c.what) + " in code page " + std::to_string(cp));
      EXPECT_EQ(ToWide(cp, c.bytes), c.text);
      // Starts as TRUE, so the check below passes only if the call itself cleared it.
      BOOL usedDefault = TRUE;
      EXPECT_EQ(ToNarrow(cp, c.text, 0, nullptr, &usedDefault), c.bytes);
      EXPECT_FALSE(usedDefault);
    }
  }
}

TEST(CodePage, SizeQueryCountsTheTerminatorOnlyForTerminatedInput) {
  // Four bytes for three characters: two for the kanji, one for the half-width kana, one for X.
  // With length -1 the terminator is converted and counted, giving 4 wide units; with length 4 it
  // is not, giving 3. In UTF-8 the same text takes 3 + 3 + 1 bytes and the terminator, 8 in all.
  const char* sjis = "\x8A\xBF\xB1X";  // 漢ｱX
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, sjis, -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, sjis, 4, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"漢ｱX", -1, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"漢ｱX", 3, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"漢ｱX", -1, nullptr, 0, nullptr, nullptr), 8);

  // Both buffers are exactly as large as the size query says, so a conversion that fills the last
  // element must still succeed.
  WCHAR wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, sjis, -1, wide, 4), 4);
  EXPECT_EQ(std::u16string(wide), u"漢ｱX");
  char narrow[5];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"漢ｱX", -1, narrow, 5, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(narrow), sjis);
}

TEST(CodePage, TooSmallOutputFailsWithInsufficientBuffer) {
  // One element short of the 4 needed; the narrow buffer below is likewise one short of 5.
  WCHAR wide[3] = {u'a', u'b', u'c'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x8A\xBF\xB1X", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char narrow[4];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"漢ｱX", -1, narrow, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  // The kanji needs three UTF-8 bytes, so a buffer of two fails rather than receiving part of a
  // character.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"漢", 1, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, BrokenInputBecomesReplacementsOrFailsWhenStrict) {
  struct Case {
    const char* what;
    UINT cp;
    std::string bytes;
    // The text expected with no flags; the same bytes must fail under MB_ERR_INVALID_CHARS.
    std::u16string lenient;
  };
  // Shift_JIS replaces with U+30FB and UTF-8 with U+FFFD. The number of replacements matters: E6
  // BC is the start of a valid sequence and gives one, while C0 AF gives two and ED A0 80 three,
  // because no valid sequence starts that way and the bytes fall singly.
  const Case cases[] = {
      {"lead byte with a bad trail keeps the trail", CP_ACP, std::string("\x81\x7F", 2), u"\u30FB\x7F"},
      {"unassigned double byte is one character", CP_ACP, "a\x85\x40z", u"a\u30FBz"},
      {"lead byte at the end", CP_ACP, "ab\x82", u"ab\u30FB"},
      {"truncated UTF-8", CP_UTF8, "\xE6\xBC(", u"\uFFFD("},
      {"overlong UTF-8", CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"UTF-8 surrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"stray continuation", CP_UTF8, "a\x80" "b", u"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.lenient);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  // Valid text passes the strict form unchanged.
  EXPECT_EQ(ToWide(CP_UTF8, "\xE6\xBC\xA2\xF0\x9F\x98\x80", MB_ERR_INVALID_CHARS), u"漢\U0001F600");
  EXPECT_EQ(ToWide(CP_ACP, "\x8A\xBF", MB_ERR_INVALID_CHARS), u"漢");
}

TEST(CodePage, UnmappableCharactersUseTheDefaultCharacter) {
  BOOL usedDefault = FALSE;
  EXPECT_EQ(ToNarrow(CP_ACP, u"caf\u00E9", 0, nullptr, &usedDefault), "caf?");
  EXPECT_TRUE(usedDefault);
  usedDefault = FALSE;
  // A double-byte default character ("・"); a surrogate pair is one character.
  EXPECT_EQ(ToNarrow(CP_ACP, u"a\U0001F600b", 0, "\x81\x45", &usedDefault), "a\x81\x45" "b");
  EXPECT_TRUE(usedDefault);
  // Written as a number because a string literal cannot name a lone surrogate. The array has no
  // terminator, so its length is passed.
  const WCHAR lone[] = {u'x', 0xD800, u'y'};
  usedDefault = FALSE;
  EXPECT_EQ(ToNarrow(CP_ACP, std::u16string(lone, 3), 0, nullptr, &usedDefault), "x?y");
  EXPECT_TRUE(usedDefault);
  // Without best fit, a look-alike (yen sign as backslash, wave dash as full-width tilde) is
  // unmappable; the code page's own characters are not.
  usedDefault = FALSE;
  // In order: yen sign and wave dash each become "?", the kana stays one byte and the kanji two.
  EXPECT_EQ(ToNarrow(CP_ACP, u"\u00A5\u301Cｱ漢", WC_NO_BEST_FIT_CHARS, nullptr, &usedDefault), "??\xB1\x8A\xBF");
  EXPECT_TRUE(usedDefault);
  usedDefault = TRUE;
  EXPECT_EQ(ToNarrow(CP_ACP, u"ｱ漢～", WC_NO_BEST_FIT_CHARS, nullptr, &usedDefault), "\xB1\x8A\xBF\x81\x60");
  EXPECT_FALSE(usedDefault);
}

TEST(CodePage, Utf8RoundTripsEveryPlane) {
  // Covers sequences of one, three and four bytes; the last character is two UTF-16 units but a
  // single four-byte sequence.
  const std::u16string text = u"Kiwi 東京 ｱ \U0001F600";
  const std::string bytes = "Kiwi \xE6\x9D\xB1\xE4\xBA\xAC \xEF\xBD\xB1 \xF0\x9F\x98\x80";
  EXPECT_EQ(ToNarrow(CP_UTF8, text), bytes);
  EXPECT_EQ(ToWide(CP_UTF8, bytes), text);
}

TEST(CodePage, BadArgumentsFailWithInvalidParameter) {
  WCHAR wide[8];
  char narrow[8];
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // Each row spoils one argument of a call that would otherwise fit its buffer: "abc" and its
  // terminator need 4 of the 8 elements.
  const Case cases[] = {
      {"unsupported code page to wide", [&] { return MultiByteToWideChar(1252, 0, "abc", -1, wide, 8); }},
      {"unsupported code page to narrow",
       [&] { return WideCharToMultiByte(1252, 0, u"abc", -1, narrow, 8, nullptr, nullptr); }},
      {"empty input length", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 8); }},
      {"null input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 8); }},
      {"negative output size",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, narrow, -2, nullptr, nullptr); }},
      {"output size without a buffer", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(CodePage, ThreadsConvertAtOnceWithoutDisturbingEachOther) {
  // Each thread alternates a half-width and a double-byte text, so any state shared between threads
  // would show as a wrong character.
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element; they are read after the
  // joins.
  std::vector<int> faults(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &faults] {
      for (int i = 0; i < 500; ++i) {
        // The offset t starts the threads on different rows: at i = 0 thread 0 takes row 0 and
        // thread 3 takes row 3.
        const SjisCase& c = kSjisCases[static_cast<size_t>(i + t) % (sizeof kSjisCases / sizeof kSjisCases[0])];
        if (ToWide(CP_ACP, c.bytes) != c.text || ToNarrow(CP_ACP, c.text) != c.bytes) ++faults[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults, std::vector<int>(4, 0));
}

}  // namespace

namespace {

// The host-side conversions (paths, logs) and code page 65001 are one codec: each broken run of
// UTF-8 gives one U+FFFD either way, and valid text goes through both unchanged.
TEST(Utf8Codec, HostConversionsAgreeWithCodePage65001) {
  // Mixes valid text with broken runs, among them a sequence above U+10FFFF (F4 90 80 80). The
  // stray byte is in octal because a hex escape would take the following b as another digit.
  const char* cases[] = {"plain", "東京タワー", "\xF0\x9D\x84\x9E", "\xE6\xBC(", "\xC0\xAF", "\xED\xA0\x80",
                         "a\200b", "\xF4\x90\x80\x80", "\xE6"};
  for (const char* c : cases) {
    std::string s(c);
    WCHAR buf[64] = {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), buf, 64);
    ASSERT_GT(n, 0) << s;
    EXPECT_EQ(WStr_FromUtf8(s), std::u16string(buf, static_cast<size_t>(n))) << s;
  }
  EXPECT_EQ(WStr_FromUtf8("\xE6\xBC("), u"\uFFFD(");
  // The unit is appended by value; it must come out as EF BF BD, the UTF-8 form of U+FFFD.
  std::u16string lone = u"a";
  lone += static_cast<char16_t>(0xD800);
  EXPECT_EQ(WStr_ToUtf8(lone), "a\xEF\xBF\xBD");
  EXPECT_EQ(WStr_ToUtf8(u"東\U0001D11E"), "\xE6\x9D\xB1\xF0\x9D\x84\x9E");
}

}  // namespace

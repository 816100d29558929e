/*
 * Checks how LCMapStringW rewrites Japanese and Latin text and how it reports sizes and errors.
 * The first test sends a table of inputs through a helper that passes explicit lengths. The second
 * calls the function directly for what the helper hides: the terminator, the size query and the
 * error codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "wincompat/winerror.h"
#include "wincompat/winnls.h"

namespace {

// The source length is passed explicitly, so no terminator is mapped and the return value is
// exactly the length of the text. A result of 0 becomes "<fail>", which matches no expected string
// in the table.
std::u16string Map(DWORD flags, const std::u16string& in) {
  WCHAR out[256];
  int n = LCMapStringW(GetUserDefaultLCID(), flags, in.c_str(), static_cast<int>(in.size()), out, 256);
  return n > 0 ? std::u16string(out, static_cast<size_t>(n)) : std::u16string(u"<fail>");
}

TEST(LCMapTest, KanaAndWidthMappingsOfSearchText) {
  const DWORD searchFold = LCMAP_KATAKANA | LCMAP_FULLWIDTH;
  struct Case {
    const char* what;
    DWORD flags;
    std::u16string in, out;
  } cases[] = {
      {"hiragana to katakana", LCMAP_KATAKANA, u"とうきょうえき", u"トウキョウエキ"},
      {"katakana to hiragana", LCMAP_HIRAGANA, u"ヴァイオリン・ヽ", u"ゔぁいおりん・ゝ"},
      {"half-width kana joins its voiced marks", LCMAP_FULLWIDTH, u"ｶﾞｿﾘﾝｽﾀﾝﾄﾞ ﾊﾟｰｸ", u"ガソリンスタンド　パーク"},
      {"a voiced mark after a kana that takes none stays a mark", LCMAP_FULLWIDTH, u"ｱﾞ", u"ア゛"},
      {"ASCII widens", LCMAP_FULLWIDTH, u"7-Eleven 24", u"７－Ｅｌｅｖｅｎ　２４"},
      {"the search fold of mixed text", searchFold, u"ぎんざｼﾞｮｲﾌﾙ1", u"ギンザジョイフル１"},
      {"narrowing splits the voiced kana", LCMAP_HALFWIDTH, u"ガーデン　ポート２", u"ｶﾞｰﾃﾞﾝ ﾎﾟｰﾄ2"},
      {"hiragana to half-width katakana", LCMAP_KATAKANA | LCMAP_HALFWIDTH, u"ぶどう", u"ﾌﾞﾄﾞｳ"},
      {"upper case of ASCII and full-width Latin", LCMAP_UPPERCASE, u"abcｚ", u"ABCＺ"},
      {"kanji pass through", searchFold, u"東京駅", u"東京駅"},
  };
  for (const Case& c : cases) EXPECT_EQ(Map(c.flags, c.in), c.out) << c.what;
}

TEST(LCMapTest, SizesTerminatorAndRefusals) {
  // -1 maps the terminator too and counts it; a size of 0 asks for the size.
  const WCHAR* text = u"ｶﾞｷﾞ";
  // Each kana and its voiced mark join into one character, so four source units plus the
  // terminator become 2 + 1 = 3.
  EXPECT_EQ(LCMapStringW(0x411, LCMAP_FULLWIDTH, text, -1, nullptr, 0), 3);
  WCHAR out[3];
  ASSERT_EQ(LCMapStringW(0x411, LCMAP_FULLWIDTH, text, -1, out, 3), 3);
  EXPECT_EQ(std::u16string(out), u"ガギ");
  // One unit short of the three needed, so the call must fail rather than cut the text.
  WCHAR small[2];
  SetLastError(0);
  EXPECT_EQ(LCMapStringW(0x411, LCMAP_FULLWIDTH, text, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The buffer is large enough here, so only the contradictory flags can cause the refusal.
  EXPECT_EQ(LCMapStringW(0x411, LCMAP_HIRAGANA | LCMAP_KATAKANA, text, -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(LCMapStringW(0x411, LCMAP_HALFWIDTH | LCMAP_FULLWIDTH, text, -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(LCMapStringW(0x411, LCMAP_KATAKANA, nullptr, -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

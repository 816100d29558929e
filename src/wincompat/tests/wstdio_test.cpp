// Text-mode wide stdio: the user files are code page 932 with CR LF on disk and UTF-16 with LF in
// memory; binary mode keeps the units as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wincompat/testing/temp_device.h"
#include "wincompat/wstdio.h"
#include "wincompat/wstring.h"

namespace {

std::vector<std::u16string> ReadLines(const char16_t* path, const char16_t* mode, int size = 512) {
  std::vector<std::u16string> lines;
  FILE* f = _wfopen(path, mode);
  if (!f) return lines;
  std::vector<WCHAR> buf(static_cast<size_t>(size));
  while (fgetws(buf.data(), size, f)) lines.push_back(buf.data());
  fclose(f);
  return lines;
}

TEST(WStdioTest, TextModeStoresCodePage932WithCrLfAndReadsBackTheSameText) {
  TempDeviceRoot root;
  const char16_t* path = u"\\My Flash Disk\\RouteSetting.dat";
  root.Write("My Flash Disk/.keep", "");
  FILE* f = _wfopen(path, u"w");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(fwprintf(f, u"%ld,%ld,%d,%s\n", static_cast<LONG>(-1234567), static_cast<LONG>(89), 3, u"出発地点"), 0);
  EXPECT_GE(fputws(u"ｶﾅ半角と東京タワー\n", f), 0);
  EXPECT_GE(fputws(u"\n", f), 0);
  EXPECT_GE(fputws(u"0,0,0,1\n", f), 0);
  EXPECT_EQ(Host_FlushToDisk(f), 0) << "a rewrite puts the file in place only once it is on the disk";
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(Host_FlushToDisk(nullptr), EOF);

  std::string bytes = root.Read("My Flash Disk/RouteSetting.dat");
  // "出発地点" in code page 932, then CR LF.
  EXPECT_NE(bytes.find("-1234567,89,3,\x8F\x6F\x94\xAD\x92\x6E\x93\x5F\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\xB6\xC5"), std::string::npos);  // half-width katakana are single bytes
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  size_t loneLineFeeds = 0;
  for (size_t i = 0; i < bytes.size(); ++i) loneLineFeeds += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  EXPECT_EQ(loneLineFeeds, 0u);

  auto lines = ReadLines(path, u"r");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], u"-1234567,89,3,出発地点\n");
  EXPECT_EQ(lines[1], u"ｶﾅ半角と東京タワー\n");
  EXPECT_EQ(lines[2], u"\n");
  EXPECT_EQ(lines[3], u"0,0,0,1\n");

  // A small buffer cuts a line into chunks; the chunks join to the line.
  auto chunks = ReadLines(path, u"rt", 6);
  std::u16string joined;
  for (auto& p : chunks) joined += p;
  EXPECT_EQ(joined, lines[0] + lines[1] + lines[2] + lines[3]);
  EXPECT_EQ(chunks[0], u"-1234");
}

TEST(WStdioTest, ReadingKeepsLoneCarriageReturnsAndAnUnfinishedLastLine) {
  TempDeviceRoot root;
  root.Write("a.txt", std::string("one\rtwo\r\n\x93\x8C\x8B\x9E"));  // "東京" without a line end
  auto lines = ReadLines(u"\\A.TXT", u"r");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"one\rtwo\n");
  EXPECT_EQ(lines[1], u"東京");
  root.Write("cut.txt", std::string("ab\x93"));  // a lead byte cut off by the end of the file
  lines = ReadLines(u"\\cut.txt", u"r");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"ab・");
}

// A lone CR makes the reader look one character ahead; that character comes back whole, whatever
// number of bytes it takes in the file's encoding.
TEST(WStdioTest, TheCharacterAfterALoneCarriageReturnIsKeptInEveryEncoding) {
  TempDeviceRoot root;
  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* mode;
    std::u16string text;
  } cases[] = {
      {"code page 932, double-byte", std::string("a\r\x93\x8C\r\n"), u"r", u"a\r東\n"},
      {"UTF-8, three bytes", std::string("a\r\xE6\x9D\xB1\r\n"), u"r, ccs=UTF-8", u"a\r東\n"},
      {"UTF-8, a surrogate pair", std::string("\r\xF0\x9D\x84\x9E!"), u"r, ccs=UTF-8", u"\r\U0001D11E!"},
      {"UTF-16", std::string("a\0\r\0\x71\x67\r\0\n\0", 10), u"r, ccs=UTF-16LE", u"a\r東\n"},
  };
  for (const Case& c : cases) {
    root.Write("cr.txt", c.bytes);
    auto lines = ReadLines(u"\\cr.txt", c.mode);
    std::u16string joined;
    for (auto& l : lines) joined += l;
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

// Bytes that cannot start a character and overlong forms are broken text, not some other character.
TEST(WStdioTest, Utf8StreamsTakeNoInvalidLeadBytesOrOverlongForms) {
  TempDeviceRoot root;
  root.Write("bad.txt", std::string("\xF8\x88\x80|\xC0\x80|\xE0\x80\xAF|ok"));
  FILE* f = _wfopen(u"\\bad.txt", u"r, ccs=UTF-8");
  ASSERT_NE(f, nullptr);
  std::u16string got;
  for (int c; (c = Host_fgetwc(f)) >= 0;) got += static_cast<char16_t>(c);
  fclose(f);
  EXPECT_EQ(got.find(u'\0'), std::u16string::npos);
  EXPECT_EQ(got.find(u'/'), std::u16string::npos);
  EXPECT_EQ(got.substr(got.size() - 3), u"|ok");
  EXPECT_EQ(got[0], u'\uFFFD');
  for (char16_t c : got) EXPECT_TRUE(c == u'\uFFFD' || c == u'|' || c == u'o' || c == u'k') << int(c);
}

TEST(WStdioTest, BinaryModeAndUnicodeStreamsKeepUtf16) {
  TempDeviceRoot root;
  FILE* f = _wfopen(u"\\h.dat", u"wb");
  ASSERT_NE(f, nullptr);
  fputws(u"2026/1/1\n祝\n", f);
  fclose(f);
  std::string raw = root.Read("h.dat");
  EXPECT_EQ(raw, std::string("2\0" "0\0" "2\0" "6\0" "/\0" "1\0" "/\0" "1\0" "\n\0" "\x5D\x79" "\n\0", 22));
  auto lines = ReadLines(u"\\h.dat", u"rb");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], u"祝\n");

  f = _wfopen(u"\\u.txt", u"w, ccs=UTF-16LE");
  ASSERT_NE(f, nullptr);
  fputws(u"祝日\n", f);
  fclose(f);
  EXPECT_EQ(root.Read("u.txt"), std::string("\x5D\x79\xE5\x65\r\0\n\0", 8));
  lines = ReadLines(u"\\u.txt", u"r, ccs=UNICODE");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"祝日\n");
}

TEST(WStdioTest, OpenRefusesPathsOutsideTheDeviceAndMissingFiles) {
  TempDeviceRoot root;
  EXPECT_EQ(_wfopen(u"\\..\\..\\etc\\passwd", u"r"), nullptr);
  EXPECT_EQ(_wfopen(u"\\missing.txt", u"r"), nullptr);
  EXPECT_EQ(_wfopen(u"\\x.txt", u"q"), nullptr);
  FILE* f = _wfopen(u"\\x.txt", u"a");
  ASSERT_NE(f, nullptr);
  fputws(u"1\n", f);
  fclose(f);
  f = _wfopen(u"\\X.TXT", u"a");  // the same file, found case-insensitively
  ASSERT_NE(f, nullptr);
  fwprintf(f, u"%d\n", 2);
  fclose(f);
  EXPECT_EQ(root.Read("x.txt"), "1\r\n2\r\n");
}

}  // namespace

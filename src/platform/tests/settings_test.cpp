/*
 * Checks the settings reader and writer against files under a temporary device root. The fixture
 * points the program path at a known folder, so a null file name passed to the SETTING_ calls
 * resolves to the ini beside that program. A test writes raw bytes through device_, calls the
 * reader or writer, and compares the result or the bytes left behind. The larger tests run a table
 * of small texts through one loop, and the what field names the failing case. The last test works
 * on text in memory and needs no fixture.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Must name the same file as the program path in SetUp with .exe turned into .ini, or calls with a
// null file name would look elsewhere.
const char kIni[] = "My Flash Disk/Orvik.ini";

class SettingsTest : public ::testing::Test {
 protected:
  // The program path lives outside the fixture, so the old value is kept here and put back in
  // TearDown; otherwise later tests would inherit this one.
  void SetUp() override {
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  }
  void TearDown() override { Host_SetProgramPath(previousProgram_); }

  // Turns a result of 0 into "<0>", which keeps a refused or empty read apart from real text, and
  // leaves the raw result in last_. A small count provokes a refusal, but count must not pass the
  // 1100 units of out.
  std::u16string Get(const char* section, const char* key, const char* def, int count = 64) {
    WCHAR out[1100] = {};
    int n = SETTING_GetString(section, key, def, out, count, nullptr);
    last_ = n;
    return n == 0 ? u"<0>" : std::u16string(out);
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  int last_ = 0;
};

// Lines end at CR LF alone, and a line with [ somewhere before ] closes the section. So
// "[S]\nA=1\n" is one header line with no key behind it and the default comes back, while
// "B=2\rA=1" is one line whose key is B.
TEST_F(SettingsTest, ReadingRules) {
  struct Case {
    const char* what;
    const char* text;
    const char* key;
    std::u16string want;
  } cases[] = {
      {"plain", "[S]\r\nA=1\r\nB=2\r\n", "B", u"2"},
      {"last line without CR LF", "[S]\r\nA=1", "A", u"1"},
      {"key of another section", "[T]\r\nA=1\r\n[S]\r\nB=2\r\n", "A", u"def"},
      {"nothing behind =", "[S]\r\nA=\r\n", "A", u"def"},
      {"a longer key is not the key", "[S]\r\nAB=2\r\n", "A", u"def"},
      {"the longer key itself", "[S]\r\nA=1\r\nAB=2\r\n", "AB", u"2"},
      {"[x] in a value ends the section", "[S]\r\nB=a[x]b\r\nA=1\r\n", "A", u"def"},
      {"[ before ] anywhere in a line ends it", "[S]\r\nX [1]\r\nA=1\r\n", "A", u"def"},
      {"] before [ does not end it", "[S]\r\nX ]1[\r\nA=1\r\n", "A", u"1"},
      {"header line may hold more", "[S] old\r\nA=1\r\n", "A", u"1"},
      {"only the first section counts", "[S]\r\n[T]\r\n[S]\r\nA=1\r\n", "A", u"def"},
      {"lone LF is no line end", "[S]\nA=1\n", "A", u"def"},
      {"lone CR is no line end", "[S]\r\nB=2\rA=1\r\n", "A", u"def"},
      {"value keeps later =", "[S]\r\nA=b=c\r\n", "A", u"b=c"},
      {"no trimming", "[S]\r\nA =1\r\nB= 2 \r\n", "B", u" 2 "},
      {"blank before the key", "[S]\r\n A=1\r\n", "A", u"def"},
      {"case-sensitive section", "[s]\r\nA=1\r\n", "A", u"def"},
      {"case-sensitive key", "[S]\r\na=1\r\n", "A", u"def"},
      {"code page 932", "[S]\r\nA=\x93\xfa\x96\x7b\r\n", "A", u"\u65e5\u672c"},
  };
  // The same file is overwritten for each case and read straight after, so a reader that kept an
  // earlier text would fail here too.
  for (const Case& c : cases) {
    device_.Write(kIni, c.text);
    EXPECT_EQ(Get("S", c.key, "def"), c.want) << c.what;
  }
}

// The result includes the terminator: "12345" needs 5 + 1 = 6 units. With room for 5 the reader
// gives 0 instead of a shortened value.
TEST_F(SettingsTest, StringCountsTheTerminatorAndRefusesWhatDoesNotFit) {
  device_.Write(kIni, "[S]\r\nA=12345\r\nE=\r\n");
  EXPECT_EQ(Get("S", "A", "", 6), u"12345");
  EXPECT_EQ(last_, 6);
  EXPECT_EQ(Get("S", "A", "", 5), u"<0>");
  EXPECT_EQ(Get("S", "E", "", 64), u"<0>");     // value and default both empty
  EXPECT_EQ(Get("S", "E", nullptr, 64), u"<0>");
  EXPECT_EQ(Get("S", "E", "dflt", 64), u"dflt");
  EXPECT_EQ(last_, 5);
}

// Negative results become 0, whether they come from the value or from the default, and a number
// too large stops at 2147483647. An empty value counts as missing and gives the default, but a
// value without digits gives 0.
TEST_F(SettingsTest, IntRules) {
  struct Case {
    const char* what;
    const char* text;
    int def;
    int want;
  } cases[] = {
      {"number", "[S]\r\nA=12\r\n", 5, 12},
      {"negative value gives 0", "[S]\r\nA=-5\r\n", 5, 0},
      {"empty value gives the default", "[S]\r\nA=\r\n", 7, 7},
      {"missing key, negative default gives 0", "[S]\r\n", -1, 0},
      {"leading digits", "[S]\r\nA=42abc\r\n", 5, 42},
      {"no digits", "[S]\r\nA=abc\r\n", 5, 0},
      {"blanks before the number", "[S]\r\nA= 17\r\n", 5, 17},
      {"beyond 32 bits", "[S]\r\nA=99999999999\r\n", 5, 2147483647},
  };
  for (const Case& c : cases) {
    device_.Write(kIni, c.text);
    EXPECT_EQ(SETTING_GetInt("S", "A", c.def, nullptr), c.want) << c.what;
  }
}

// A new key goes before the line that closes the section, so with "B=[x]" as that line, A=9 lands
// above it. An unfinished last line gets its CR LF before anything is added. Refused input returns
// -1 and must leave the bytes as they were.
TEST_F(SettingsTest, WritingRules) {
  struct Case {
    const char* what;
    const char* text;
    const char* key;
    std::u16string value;
    int result;
    std::string want;
  } cases[] = {
      {"replace", "[S]\r\nA=1\r\nB=2\r\n", "A", u"9", 0, "[S]\r\nA=9\r\nB=2\r\n"},
      {"longer key kept, key inserted", "[S]\r\nAB=1\r\n", "A", u"9", 0, "[S]\r\nAB=1\r\nA=9\r\n"},
      {"inserted before the line that ends the section", "[S]\r\nB=2\r\n[T]\r\nA=1\r\n", "A", u"9", 0,
       "[S]\r\nB=2\r\nA=9\r\n[T]\r\nA=1\r\n"},
      {"[x] in a value ends the section", "[S]\r\nB=[x]\r\nA=1\r\n", "A", u"9", 0, "[S]\r\nA=9\r\nB=[x]\r\nA=1\r\n"},
      {"missing section appended", "[T]\r\nA=1", "A", u"9", 0, "[T]\r\nA=1\r\n[S]\r\nA=9\r\n"},
      {"empty file", "", "A", u"9", 0, "[S]\r\nA=9\r\n"},
      {"last line gains CR LF", "[S]\r\nA=1", "A", u"9", 0, "[S]\r\nA=9\r\n"},
      {"appended at the end inside the section", "[S]\r\nB=2", "A", u"9", 0, "[S]\r\nB=2\r\nA=9\r\n"},
      {"every line of the key replaced", "[S]\r\nA=1\r\nA=2\r\n", "A", u"9", 0, "[S]\r\nA=9\r\nA=9\r\n"},
      {"lone LF stays inside a line", "[S]\nA=1\n", "A", u"9", 0, "[S]\nA=1\n\r\nA=9\r\n"},
      {"empty value", "[S]\r\nA=1\r\n", "A", u"", 0, "[S]\r\nA=\r\n"},
      {"code page 932", "[S]\r\n", "A", u"\u65e5\u672c", 0, "[S]\r\nA=\x93\xfa\x96\x7b\r\n"},
      {"empty key refused", "[S]\r\nA=1\r\n[T]\r\n", "", u"9", -1, "[S]\r\nA=1\r\n[T]\r\n"},
      {"line break in the value refused", "[S]\r\nA=1\r\n", "A", u"9\r\nB=3", -1, "[S]\r\nA=1\r\n"},
      {"key with a line break refused", "[S]\r\nA=1\r\n", "A\r\nB", u"9", -1, "[S]\r\nA=1\r\n"},
      {"value over 1,023 bytes refused", "[S]\r\nA=1\r\n", "A", std::u16string(1024, u'x'), -1, "[S]\r\nA=1\r\n"},
  };
  for (const Case& c : cases) {
    device_.Write(kIni, c.text);
    EXPECT_EQ(SETTING_WriteString("S", c.key, c.value.c_str(), nullptr), c.result) << c.what;
    EXPECT_EQ(device_.Read(kIni), c.want) << c.what;
    // Neither success nor refusal may leave a side file next to the ini.
    EXPECT_FALSE(device_.Exists("My Flash Disk/Orvik.ini.new")) << c.what;
    EXPECT_FALSE(device_.Exists("My Flash Disk/Orvik.ini.old")) << c.what;
  }
  // A line break in the section would write a header and keys of its own.
  for (const char* section : {"T]\r\nB=3\r\n[S", "S\nB", "S\rB"}) {
    device_.Write(kIni, "[S]\r\nA=1\r\n");
    EXPECT_EQ(SETTING_WriteString(section, "A", u"9", nullptr), -1) << section;
    EXPECT_EQ(device_.Read(kIni), "[S]\r\nA=1\r\n") << section;
  }
  // 1,023 bytes is the longest value accepted; the table above covers 1,024, one byte too many.
  std::string longest(1023, 'x');
  device_.Write(kIni, "[S]\r\n");
  EXPECT_EQ(SETTING_WriteString("S", "A", std::u16string(longest.begin(), longest.end()).c_str(), nullptr), 0);
  EXPECT_EQ(device_.Read(kIni), "[S]\r\nA=" + longest + "\r\n");
}

// Without a file the integer default comes back untouched, so -1 stays -1. That differs from a
// missing key in an existing file, where a negative default gives 0.
TEST_F(SettingsTest, MissingFileGivesDefaultsAndIsNeverCreated) {
  EXPECT_EQ(Get("S", "A", "def"), u"def");
  EXPECT_EQ(SETTING_GetInt("S", "A", -1, nullptr), -1);
  EXPECT_EQ(SETTING_GetInt("S", "A", 3, nullptr), 3);
  EXPECT_EQ(SETTING_WriteString("S", "A", u"1", nullptr), -1);
  EXPECT_FALSE(device_.Exists(kIni));
  EXPECT_FALSE(device_.Exists("My Flash Disk/Orvik.ini.new"));
}

// The new content has to be complete under the .new name before the ini is touched; a writer that
// opened the ini first would lose A=1 here.
TEST_F(SettingsTest, FailedWriteKeepsTheOldFile) {
  device_.Write(kIni, "[S]\r\nA=1\r\n");
  // The fresh file cannot be made: a folder stands in its place.
  device_.Write("My Flash Disk/Orvik.ini.new/x", "");
  EXPECT_EQ(SETTING_WriteString("S", "A", u"2", nullptr), -1);
  EXPECT_EQ(device_.Read(kIni), "[S]\r\nA=1\r\n");
}

TEST_F(SettingsTest, FileLocationFollowsTheProgram) {
  Host_SetProgramPath(u"\\Program Files\\Nav.d\\Orvik.exe");
  device_.Write("Program Files/Nav.d/Orvik.ini", "[S]\r\nA=main\r\n");
  device_.Write("Program Files/Nav.d/Route.ini", "[S]\r\nA=named\r\n");
  WCHAR out[32];
  // ASSERT, not EXPECT: out is not initialised, so the test has to stop before a string is built
  // from a buffer that was never filled.
  ASSERT_GT(SETTING_GetString("S", "A", "", out, 32, nullptr), 0);
  EXPECT_EQ(std::u16string(out), u"main");
  ASSERT_GT(SETTING_GetString("S", "A", "", out, 32, u"Route.ini"), 0);
  EXPECT_EQ(std::u16string(out), u"named");
  EXPECT_EQ(SETTING_FilePath(nullptr, u".bin"), u"\\Program Files\\Nav.d\\Orvik.bin");
  // A device path is used as it stands, a plain name beside the program.
  device_.Write("My Flash Disk/Maintain.ini", "[S]\r\nA=user\r\n");
  ASSERT_GT(SETTING_GetString("S", "A", "", out, 32, u"\\My Flash Disk\\Maintain.ini"), 0);
  EXPECT_EQ(std::u16string(out), u"user");
  EXPECT_EQ(SETTING_FilePath(u"Maintain.ini", u".ini"), u"\\Program Files\\Nav.d\\Maintain.ini");
  Host_SetProgramPath(u"\\Nav.d\\orvik");  // no extension: the dot of the folder stays
  EXPECT_EQ(SETTING_FilePath(nullptr, u".ini"), u"\\Nav.d\\orvik.ini");
}

// The stored form has each byte rotated left by one bit, so 0x41 is kept as 0x82 and 0x83 as 0x07.
// The app reader must undo this before it looks for sections and keys.
TEST_F(SettingsTest, StoredFileIsReadRotated) {
  const std::string plain = "[Setting]\r\nWindowClass=OrvikWnd\r\nAppTitle=\x83\x69\x83\x72\r\n";
  std::string stored;
  for (char c : plain) {
    // Unsigned, because a negative char would drag its sign bits into the right shift.
    uint8_t b = static_cast<uint8_t>(c);
    stored.push_back(static_cast<char>(static_cast<uint8_t>((b << 1) | (b >> 7))));
  }
  device_.Write("My Flash Disk/Orvik.bin", stored);
  WCHAR out[64];
  // Eight characters plus the terminator give 9. The null file name picks the .bin beside the
  // program here, not the .ini.
  EXPECT_EQ(SETTING_GetAppString("Setting", "WindowClass", "", out, 64, nullptr), 9);
  EXPECT_EQ(std::u16string(out), u"OrvikWnd");
  EXPECT_EQ(SETTING_GetAppString("Setting", "AppTitle", "", out, 64, nullptr), 3);
  EXPECT_EQ(std::u16string(out), u"\u30ca\u30d3");
  EXPECT_EQ(SETTING_GetAppString("Setting", "WindowName", "Orvik", out, 64, nullptr), 6);
  EXPECT_EQ(std::u16string(out), u"Orvik");
  // The plain settings reader does not see the stored file.
  EXPECT_EQ(SETTING_GetString("Setting", "WindowClass", "", out, 64, u"Orvik.bin"), 0);
}

TEST(SettingsText, FindAndRewriteWithoutText) {
  std::string value;
  EXPECT_EQ(SETTING_FindValue("S", "A", nullptr, 0, &value), -1);
  EXPECT_EQ(SETTING_RewriteText("S", "A", "1", nullptr), -1);
  const char text[] = "[S]\r\nA=xyz\r\n";
  // The length excludes the literal's own terminator. The result 3 is the bare value length,
  // unlike SETTING_GetString, which counts a terminator.
  EXPECT_EQ(SETTING_FindValue("S", "A", text, sizeof text - 1, &value), 3);
  EXPECT_EQ(value, "xyz");
  std::string t = "[S]\r\nA=1";
  // Returns the new text length: 5 for the header line, 4 for "A=22" and 2 for the added CR LF
  // make 11.
  EXPECT_EQ(SETTING_RewriteText("S", "A", "22", &t), 11);
  EXPECT_EQ(t, "[S]\r\nA=22\r\n");
}

}  // namespace

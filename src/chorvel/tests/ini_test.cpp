/*
 * Checks how settings are read from ini text on the device, from a missing file down to one value
 * in a buffer. A table drives GetIniInt through a file written for each case. Two further tests
 * cover the file chosen when no name is given, and the lower steps, where ReadIniFile hands over a
 * buffer that FindIniValue searches.
 */
#include <gtest/gtest.h>

#include <string>

#include "chorvel/detail/chorvel_ini.h"
#include "wincompat/testing/temp_device.h"

namespace {

struct IniCase {
  const char* what;
  const char* text;  // nullptr: no file at all
  LONG def;
  LONG want;
};

// Where the file exists but yields no value, the default comes back raised to at least 0, so -3
// gives 0. With no file at all it comes back unchanged, so -3 stays -3.
const IniCase kIniCases[] = {
    {"plain value", "[Setting]\r\nVoiceWait=250\r\n", 0, 250},
    {"last line without CR LF", "[Map]\r\nX=1\r\n[Setting]\r\nVoiceWait=12", 0, 12},
    {"negative value becomes 0", "[Setting]\r\nVoiceWait=-5\r\n", 7, 0},
    {"key in another section is not found", "[Route]\r\nVoiceWait=400\r\n[Setting]\r\nOther=1\r\n", 9, 9},
    {"a bracket line ends the section", "[Setting]\r\n[Map]\r\nVoiceWait=400\r\n", 9, 9},
    {"a bracketed value ends the search too", "[Setting]\r\nVoiceWait=[400]\r\n", 9, 9},
    {"keys match by their beginning", "[Setting]\r\nVoiceWaitLong=40\r\nVoiceWait=50\r\n", 0, 40},
    {"an indented key does not match", "[Setting]\r\n  VoiceWait=40\r\n", 3, 3},
    {"key without = gives no value", "[Setting]\r\nVoiceWait\r\nVoiceWait=5\r\n", 3, 3},
    {"value runs after the first =", "[Setting]\r\nVoiceWait= 60=70\r\n", 0, 60},
    {"non-number reads as 0", "[Setting]\r\nVoiceWait=soon\r\n", 5, 0},
    {"header with text after it", "[Setting] ; main\r\nVoiceWait=30\r\n", 0, 30},
    {"lines end at CR LF only", "[Setting]\nVoiceWait=30\n", 4, 4},
    {"huge value held to 32 bits", "[Setting]\r\nVoiceWait=99999999999\r\n", 0, 2147483647},
    {"empty file", "", 6, 6},
    {"no value, negative default gives 0", "[Setting]\r\n", -3, 0},
    {"no file: the default as it stands", nullptr, -3, -3},
    {"no file", nullptr, 11, 11},
};

TEST(IniReader, GetIniIntCases) {
  for (const IniCase& c : kIniCases) {
    // The no-file rows need a root into which no earlier row has written Test.ini.
    TempDeviceRoot device;
    if (c.text) device.Write("My Flash Disk/Test.ini", c.text);
    EXPECT_EQ(CChorvelIni::GetIniInt("Setting", "VoiceWait", c.def, u"Test.ini"), c.want) << c.what;
  }
}

TEST(IniReader, WithoutANameReadsTheSettingsFileNamedLikeTheProgram) {
  TempDeviceRoot device;
  device.Write("My Flash Disk/Orvik.ini", "[Setting]\r\nVoiceWait=321\r\n");
  device.Write("My Flash Disk/Test.ini", "[Setting]\r\nVoiceWait=5\r\n");
  EXPECT_EQ(CChorvelIni::GetIniInt("Setting", "VoiceWait", 0, nullptr), 321);
}

TEST(IniReader, LongLinesAreReadByTheirFirstBytesAndValuesBounded) {
  TempDeviceRoot device;
  std::string longValue(3000, '7');
  std::string text = "[Setting]\r\nName=" + longValue + "\r\nVoiceWait=8\r\n";
  char* buf = nullptr;
  device.Write("My Flash Disk/Test.ini", text);
  long n = CChorvelIni::ReadIniFile(u"Test.ini", &buf);
  ASSERT_EQ(n, static_cast<long>(text.size()));
  char value[16];
  EXPECT_EQ(CChorvelIni::FindIniValue("Setting", "Name", buf, n, value, sizeof value), 15);
  EXPECT_EQ(std::string(value), std::string(15, '7'));
  char big[2048];
  // A line counts up to 1023 bytes, of which the key and its = take 5, leaving 1018 sevens. The
  // line after it must still be found.
  EXPECT_EQ(CChorvelIni::FindIniValue("Setting", "Name", buf, n, big, sizeof big), 1023 - 5);
  EXPECT_EQ(CChorvelIni::FindIniValue("Setting", "VoiceWait", buf, n, big, sizeof big), 1);
  EXPECT_EQ(CChorvelIni::FindIniValue("Setting", "VoiceWait", nullptr, n, big, sizeof big), -1);
  delete[] buf;
  // buf still holds the freed address here, so the null check below proves that a failed read
  // resets it.
  EXPECT_EQ(CChorvelIni::ReadIniFile(u"Missing.ini", &buf), -1);
  EXPECT_EQ(buf, nullptr);
}

}  // namespace

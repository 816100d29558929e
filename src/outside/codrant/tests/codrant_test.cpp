// The map-code library's stand-in, loaded by name from the program folder as the map-code screen
// loads it: the worked example of its README, the round trip over the sample's nodes, and the texts
// it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codrant_code.h"
#include "maptext/maptext.h"
#include "wincompat/host.h"
#include "wincompat/winbase.h"

namespace {

typedef int (*Convert)(const WCHAR* code, WCHAR* longitude, WCHAR* latitude);

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Narrow(const WCHAR* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

class CodrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Host_GetProgramDir();
    Host_SetProgramDir(ORVIK_BIN_DIR);
    library_ = LoadLibraryW(u"Codrant.dll");
    ASSERT_NE(library_, nullptr) << "libCodrant.so not in " << ORVIK_BIN_DIR;
    convert_ = reinterpret_cast<Convert>(GetProcAddressW(library_, u"ConvertMapCodeHRToLonLat"));
    ASSERT_NE(convert_, nullptr);
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
    Host_SetProgramDir(previous_);
  }
  // The library's answer; the texts as it left them in lon and lat.
  int Call(const std::string& code, std::string* lon, std::string* lat) {
    WCHAR lonText[256], latText[256];
    for (int i = 0; i < 256; ++i) lonText[i] = latText[i] = u'x';
    lonText[255] = latText[255] = 0;
    const int r = convert_(Wide(code).c_str(), lonText, latText);
    *lon = Narrow(lonText);
    *lat = Narrow(latText);
    return r;
  }

  std::string previous_;
  HMODULE library_ = nullptr;
  Convert convert_ = nullptr;
};

std::string CodeOf(long lon, long lat) {
  char code[codrant::kCodeDigits + 1] = {};
  return codrant::Encode(lon, lat, code) ? std::string(code) : std::string();
}

TEST_F(CodrantTest, TheSampleCentreGivesTheWorkedExampleOfTheReadme) {
  EXPECT_EQ(codrant::CheckDigit("572", 3), 4) << "Damm's own example";
  EXPECT_EQ(CodeOf(kSampleCentreLon, kSampleCentreLat), "5339268866002");
  std::string lon, lat;
  ASSERT_EQ(Call("5339268866002", &lon, &lat), 1);
  EXPECT_EQ(lon, "128736048");
  EXPECT_EQ(lat, "32832048");
}

TEST_F(CodrantTest, EveryNodeOfTheSampleComesBackToTheMiddleOfItsCell) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error)) << error;
  ASSERT_GT(map.nodes.size(), 100u);
  // The sample's nodes, and the corners of the first-level squares' cells.
  std::vector<MapPoint> points;
  for (const MapNode& n : map.nodes) points.push_back(n.pos);
  const int32_t west = 139 * 921600, south = 53 * 614400;
  points.push_back({west, south});
  points.push_back({west + 921600 - 1, south + 614400 - 1});
  points.push_back({100 * 921600, 0});
  points.push_back({200 * 921600 - 1, 100 * 614400 - 1});
  for (const MapPoint& p : points) {
    const std::string code = CodeOf(p.lon, p.lat);
    ASSERT_EQ(code.size(), 13u) << p.lon << " " << p.lat;
    std::string lon, lat;
    ASSERT_EQ(Call(code, &lon, &lat), 1) << code;
    const long backLon = std::atol(lon.c_str()), backLat = std::atol(lat.c_str());
    EXPECT_LE(std::labs(backLon - p.lon), codrant::kCellSize / 2) << code;
    EXPECT_LE(std::labs(backLat - p.lat), codrant::kCellSize / 2) << code;
    EXPECT_EQ(CodeOf(backLon, backLat), code) << "the middle of a cell has the cell's code";
  }
}

TEST_F(CodrantTest, TextsThatAreNoCodeAreRefusedAndLeaveTheTextsAlone) {
  const std::string good = "5339268866002";
  std::vector<std::string> bad = {"", "533926886600", good + "0", "5339*68866002", "533926886600a", "+339268866002"};
  // Every single wrong digit and every swap of two different neighbours.
  for (size_t i = 0; i < good.size(); ++i) {
    for (char d = '0'; d <= '9'; ++d) {
      std::string s = good;
      s[i] = d;
      if (s != good) bad.push_back(s);
    }
    if (i + 1 < good.size() && good[i] != good[i + 1]) {
      std::string s = good;
      std::swap(s[i], s[i + 1]);
      bad.push_back(s);
    }
  }
  // A cell number past the square's last cell, with a matching check digit.
  std::string past = "533961440000";
  past += static_cast<char>('0' + codrant::CheckDigit(past.c_str(), 12));
  bad.push_back(past);
  for (const std::string& code : bad) {
    std::string lon, lat;
    EXPECT_EQ(Call(code, &lon, &lat), 0) << code;
    EXPECT_EQ(lon, std::string(255, 'x')) << code;
    EXPECT_EQ(lat, std::string(255, 'x')) << code;
  }
  WCHAR lonText[256], latText[256];
  EXPECT_EQ(convert_(nullptr, lonText, latText), 0);
  EXPECT_EQ(convert_(u"5339268866002", nullptr, latText), 0);
  // Outside every first-level square there is no code.
  EXPECT_EQ(CodeOf(99 * 921600, 53 * 614400), "");
  EXPECT_EQ(CodeOf(139 * 921600, 100 * 614400), "");
  EXPECT_EQ(CodeOf(139 * 921600, -1), "");
}

}  // namespace

// The readable sources of the drawing formats: the palettes of the sample device folder, the logo
// text, and mark tiles made from the facilities of a map source, read back by the engine's readers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gridsquare/gridsquare.h"
#include "tilewriter/drawing_source.h"
#include "tilewriter/tile_writer.h"
#include "vistrel/logo_library.h"
#include "vistrel/plm_reader.h"
#include "vistrel/style_table.h"
#include "wincompat/testing/temp_device.h"

namespace {

std::string Asset(const std::string& name) {
  std::ifstream f(std::string(ORVIK_SOURCE_DIR) + "/assets/vistrel/" + name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(DrawingSources, SamplePalettes) {
  CMapPalette defaults;
  defaults.InitDefault();
  std::vector<uint32_t> normal, night, outdoor;
  std::string err;
  ASSERT_TRUE(ParsePaletteText(Asset("normal.txt"), &normal, &err)) << err;
  ASSERT_TRUE(ParsePaletteText(Asset("night.txt"), &night, &err)) << err;
  ASSERT_TRUE(ParsePaletteText(Asset("outdoor.txt"), &outdoor, &err)) << err;
  ASSERT_EQ(normal.size(), 256u);
  ASSERT_EQ(night.size(), 256u);
  ASSERT_EQ(outdoor.size(), 256u);
  // The day palette is what the engine starts with, so importing it changes nothing.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(normal[i], defaults.colors[i]) << i;
  EXPECT_NE(night, normal);
  EXPECT_NE(outdoor, normal);
  // The night ground is darker than the day ground (area colour 28).
  auto luma = [](uint32_t c) { return (c & 255) + ((c >> 8) & 255) + ((c >> 16) & 255); };
  EXPECT_LT(luma(night[28]), luma(normal[28]) / 2);

  // Through the file and the engine's import.
  TempDeviceRoot dev;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(WritePlx(night, &bytes, &err)) << err;
  dev.Write("My Flash Disk/NIGHT.plx", std::string(bytes.begin(), bytes.end()));
  CMapPalette p;
  p.InitDefault();
  ASSERT_EQ(p.Import(u"\\My Flash Disk\\NIGHT.plx"), 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(p.colors[i], night[i]) << i;
}

TEST(DrawingSources, LogoTextToLibraries) {
  LogoSource logos;
  std::string err;
  ASSERT_TRUE(ParseLogoText(Asset("logos.txt"), &logos, &err)) << err;
  EXPECT_EQ(logos.codeOfName.at("fuel"), 0x2200);
  EXPECT_EQ(logos.codeOfName.at("fuel_icon"), 0x1000);
  EXPECT_EQ(logos.codeOfName.at("fuel_self_icon"), 0x1001);
  EXPECT_EQ(logos.codeOfName.at("parking"), 0x3000);
  EXPECT_EQ(logos.codeOfName.at("station"), 0x6000);

  // Rows in between: all transparent.
  std::string rows = "kind 6A\ncolor r 200 0 0\ncolor b 0 0 200\nimage 2 test\nr..............b\n";
  for (int i = 0; i < 14; ++i) rows += "................\n";
  rows += "b..............r\n";
  LogoSource one;
  ASSERT_TRUE(ParseLogoText(rows, &one, &err)) << err;
  TempDeviceRoot dev;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(WritePli(one.libraries.at(0x6A), &bytes, &err)) << err;
  dev.Write("LOGOICON/" + PliFileName(0x6A), std::string(bytes.begin(), bytes.end()));
  LogoPicture pic;
  ASSERT_EQ(LoadLogoPicture(u"\\LOGOICON", one.codeOfName.at("test"), &pic), kLogoLoaded);
  EXPECT_EQ(pic.rgb[0][0][0], 200);
  EXPECT_EQ(pic.rgb[0][15][2], 200);
  EXPECT_TRUE(pic.transparent[1][0]);
  EXPECT_EQ(pic.rgb[15][15][0], 200);

  std::string blank;
  for (int i = 0; i < 16; ++i) blank += "................\n";
  const std::string fuel22 = "kind 22\nimage 0 fuel\n" + blank;
  struct {
    std::string text;
    const char* error;
  } bad[] = {
      {"kind 22\nimage 1 fuel Total\n" + blank,
       "line 2: the image of brand Total is not in the logo kind of fuel's own image"},
      {fuel22 + "kind 10\nimage 1 fuel Total\n" + blank,
       "line 20: the image of brand Total is not in the logo kind of fuel's own image"},
      {"color r 1 2 3\n", "line 1: a colour before its kind"},
      {"kind 80\n", "line 1: a logo kind is 1..7F in hexadecimal"},
      {"kind 0\n", "line 1: kind 0 would name its files by the logo code"},
      {"kind 1\nimage 0 x\n................\n", "line 4: 16 rows of 16 characters follow an image"},
      {"kind 1\nimage 0 x\nz...............\n", "line 3: no colour 'z'"},
      {"logo 1\n", "line 1: unknown line: logo"},
  };
  for (const auto& b : bad) {
    LogoSource s;
    EXPECT_FALSE(ParseLogoText(b.text, &s, &err)) << b.text;
    EXPECT_EQ(err, b.error);
  }
}

// A brand's image is one more image of its kind's library: the mark of a facility of that brand,
// which the icon settings switch with the kind. Any other facility of the kind keeps the kind's image.
TEST(DrawingSources, ABrandsFacilitiesTakeItsImageWithinTheirKind) {
  std::string blank;
  for (int i = 0; i < 16; ++i) blank += "................\n";
  const std::string text = "kind 22\nimage 0 fuel\n" + blank + "image 3 fuel Total Energies  # a comment\n" +
                           blank + "kind 4A\nimage 0 supermarket\n" + blank;
  LogoSource logos;
  std::string err;
  ASSERT_TRUE(ParseLogoText(text, &logos, &err)) << err;
  EXPECT_EQ(logos.codeOfName.at("fuel"), 0x2200);
  EXPECT_EQ(logos.codeOfName.count("Total Energies"), 0u);
  EXPECT_EQ(logos.codeOfBrand.at({"fuel", "Total Energies"}), 0x2203);

  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"kind=\"fuel\" brand=\"Total Energies\"", 0x2203},
      {"kind=\"fuel\"", 0x2200},
      {"kind=\"fuel\" brand=\"Esso\"", 0x2200},                   // a brand without an image
      {"kind=\"supermarket\" brand=\"Total Energies\"", 0x4A00},  // the brand's image is the fuel's
  };
  std::string source;
  for (size_t i = 0; i < std::size(cases); ++i)
    source += "facility 139.69" + std::to_string(i) + " 35.62 name=\"F\" " + cases[i].line + "\n";
  MapText map;
  ASSERT_TRUE(MapText_Parse(source, &map, &err)) << err;
  std::map<int32_t, std::vector<PlmSourceTile>> files;
  ASSERT_TRUE(MarkTilesFromFacilities(map, logos, &files, &err)) << err;
  std::map<int32_t, int> codeAt;  // by longitude
  for (const auto& [first, tiles] : files)
    for (const PlmSourceTile& t : tiles)
      for (const PlmSourcePoint& p : t.points) codeAt[p.longitude] = p.id;
  ASSERT_EQ(codeAt.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(codeAt[map.facilities[i].pos.lon], cases[i].code) << cases[i].line;
}

TEST(DrawingSources, FacilitiesBecomeMarkTiles) {
  // Two facilities of one kind and one of another in square 533945, one in 533946, one without a
  // logo; the last one names its logo code directly.
  const std::string source =
      "facility 139.69 35.62 name=\"A\" kind=\"fuel\"\n"
      "facility 139.691 35.621 name=\"B\" kind=\"parking\"\n"
      "facility 139.692 35.622 name=\"C\" kind=\"fuel\"\n"
      "facility 139.699 35.62 name=\"D\" kind=\"school\"\n"
      "facility 139.76 35.62 name=\"E\" kind=\"0x2001\"\n";
  MapText map;
  std::string err;
  ASSERT_TRUE(MapText_Parse(source, &map, &err)) << err;
  std::map<std::string, uint16_t> names = {{"fuel", 0x1000}, {"parking", 0x3000}};
  std::map<int32_t, std::vector<PlmSourceTile>> files;
  ASSERT_TRUE(MarkTilesFromFacilities(map, names, &files, &err)) << err;
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files.count(5339), 1u);
  ASSERT_EQ(files[5339].size(), 2u);

  TempDeviceRoot dev;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(WritePlmFile(files[5339], &bytes, &err)) << err;
  dev.Write("LOGOMARK/" + PlmFileName(5339), std::string(bytes.begin(), bytes.end()));
  CPlmReader reader;
  reader.SetFolder(u"\\LOGOMARK");
  for (const PlmSourceTile& t : files[5339]) {
    int32_t x = 0, y = 0;
    MeshToGrid(t.mesh, 7, 0, 0, &x, &y);
    const TileKey key = MakeTileKey(x, y, 7);
    const TileRecord* r = nullptr;
    reader.GetTile(key.low, key.high, &r);
    ASSERT_NE(r, nullptr);
    TileBlock b;
    ASSERT_TRUE(r->BlockAt(0, &b, nullptr));
    std::vector<std::pair<int, int>> got;  // id, point count
    std::vector<PlmPoint> points;
    for (int i = 0; i < b.count; ++i) {
      PlmShapeView s;
      ASSERT_TRUE(ReadPlmShape(*r, b.ShapeWord(i), &s));
      got.push_back({s.id, s.pointCount});
      for (int k = 0; k < s.pointCount; ++k) points.push_back(s.Point(k));
    }
    if (t.points.size() == 3) {
      EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0x1000, 2}, {0x3000, 1}}));
      // In the order of the source within one code: A before C.
      ASSERT_EQ(points.size(), 3u);
      EXPECT_EQ(points[0].longitude, PlmStoredPoint(t, t.points[0]).longitude);
      EXPECT_LT(points[0].longitude, points[1].longitude);
      EXPECT_EQ(points[2].latitude, PlmStoredPoint(t, t.points[2]).latitude);
    } else {
      EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0x2001, 1}}));
    }
  }

  MapText badMap;
  ASSERT_TRUE(MapText_Parse("facility 139.69 35.62 name=\"X\" kind=\"0x9000\"\n", &badMap, &err)) << err;
  EXPECT_FALSE(MarkTilesFromFacilities(badMap, names, &files, &err));
  EXPECT_EQ(err, "facility X: a logo code is 0x1..0x7FFF");
}

}  // namespace

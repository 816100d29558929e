#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "search_fixture.h"
#include "searchdb/sch_landname.h"

namespace {

// Second-level square 533946 and a position in it at local coordinates (x, y) of 0-4079.
constexpr LONG kWest = (139 * 8 + 6) * 115200;
constexpr LONG kSouth = (53 * 8 + 4) * 76800;
LONG Lon(int x) { return kWest + static_cast<LONG>((int64_t(x) * 115200 + 4078) / 4079); }
LONG Lat(int y) { return kSouth + static_cast<LONG>((int64_t(y) * 76800 + 4078) / 4079); }

sw::LandArc Arc(std::vector<MapPoint> pts, bool skip = false) { return {std::move(pts), skip}; }

sw::LandPolygon Poly(std::vector<std::pair<uint32_t, bool>> arcs, uint8_t pref, const std::string& name) {
  return {std::move(arcs), pref, name};
}

class SearchLandName : public SearchTest {
 protected:
  std::pair<std::string, std::string> At(LONG lon, LONG lat, LONG* result = nullptr) {
    WCHAR pref[10] = u"x", area[129] = u"x";
    LONG r = SCH_GetAddressOfPoint(kFolder, lon, lat, pref, area);
    if (result) *result = r;
    return {U8(pref), U8(area)};
  }
};

TEST_P(SearchLandName, SharedArcsModesAndExtendedCounts) {
  // Two squares side by side sharing the arc x = 2000 (forwards for the west one, backwards for
  // the east one), in mode 1; a second item in mode 2 with a long arc behind a 255 header.
  sw::LandItem first;
  first.mode = 1;
  sw::LandGroup g;
  g.arcs = {Arc({{0, 0}, {2000, 0}}), Arc({{2000, 0}, {2000, 2000}}), Arc({{2000, 2000}, {0, 2000}}),
            Arc({{0, 2000}, {0, 0}}), Arc({{2000, 0}, {4000, 0}, {4000, 2000}, {2000, 2000}})};
  g.polygons = {Poly({{0, false}, {1, false}, {2, false}, {3, false}}, 13, "\x96\xda\x8d\x95"),  // 目黒
                Poly({{4, false}, {1, true}}, 14, "B")};
  first.groups.push_back(g);
  sw::LandItem second;
  second.mode = 2;
  sw::LandGroup g2;
  std::vector<MapPoint> ring;
  for (int i = 0; i <= 20; ++i) ring.push_back({100 + i * 10, 3000});  // 21 points: the extended count
  ring.push_back({300, 3500});
  ring.push_back({100, 3500});
  g2.arcs = {Arc(ring, true)};
  std::vector<std::pair<uint32_t, bool>> refs(33, {7, false});  // 33 references, 32 to no arc
  refs[0] = {0, false};
  g2.polygons = {Poly(refs, 27, "C")};
  second.groups.push_back(g2);
  sw::LandItem third;
  third.mode = 0;
  sw::LandGroup g3;
  g3.arcs = {Arc({{0, 3600}, {4080, 3600}, {4080, 4080}, {0, 4080}})};
  g3.polygons = {Poly({{0, false}}, 1, "D")};
  third.groups.push_back(g3);
  folder_.Put("5339.pvp.mdf", sw::BuildLandNameFile({{6 + 4 * 8, {first, second, third}}}));

  struct Row {
    int x, y;
    const char* pref;
    const char* area;
  } rows[] = {
      {1000, 1000, "東京都", "目黒"},
      {3000, 1000, "神奈川県", "B"},
      {2000, 1000, "東京都", "目黒"},  // on the shared arc: the crossing rule gives the west polygon
      {0, 1000, "東京都", "目黒"},     // on the west border, on the polygon's edge there
      {200, 3200, "大阪府", "C"},
      {2000, 3800, "北海道", "D"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(At(Lon(r.x), Lat(r.y)), std::make_pair(std::string(r.pref), std::string(r.area))) << r.x << "," << r.y;
  }
  LONG result = 0;
  EXPECT_EQ(At(Lon(3000), Lat(2500), &result), std::make_pair(std::string(), std::string()));  // in no polygon
  EXPECT_EQ(result, SCH_FAIL);
  EXPECT_EQ(At(kWest - 1000, kSouth + 10, &result), std::make_pair(std::string(), std::string()));  // no data there
  EXPECT_EQ(result, SCH_FAIL);
  EXPECT_EQ(At(kWest + 921600, kSouth, &result).first, "");  // no file
  EXPECT_EQ(result, SCH_FAIL);
}

TEST_P(SearchLandName, DamagedItemsEndTheWalk) {
  sw::LandItem item;
  sw::LandGroup g;
  g.arcs = {Arc({{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}})};
  g.polygons = {Poly({{0, false}}, 13, "A")};
  item.groups.push_back(g);
  sw::Bytes good = sw::EncodeLandItem(item);
  struct Case {
    const char* what;
    sw::Bytes data;
  } cases[] = {
      {"length beyond the data", [&] { sw::Bytes b = good; b[1] = 0x3F; return b; }()},
      {"cut inside the points", sw::Bytes(good.begin(), good.begin() + 20)},
      {"kind 255 first", [&] {
         sw::Bytes b(good.size() + 2);
         b[0] = 0xFF;
         std::copy(good.begin(), good.end(), b.begin() + 2);
         return b;
       }()},
      {"name length beyond the item", [&] { sw::Bytes b = good; b[b.size() - 2] = 0x7F; return b; }()},
  };
  for (const Case& c : cases) {
    const uint32_t at = 64 * 6;
    sw::Bytes file(at + c.data.size() + 1, 0xFF);
    std::copy(c.data.begin(), c.data.end(), file.begin() + at);
    file.back() = 0;
    size_t e = 6 * (6 + 4 * 8);
    for (int i = 0; i < 4; ++i) file[e + i] = static_cast<uint8_t>(at >> (8 * i));
    file[e + 4] = static_cast<uint8_t>(file.size() - at);
    file[e + 5] = 0;
    folder_.Put(std::string("D") + std::to_string(&c - cases) + "/5339.pvp.mdf", file);
    WCHAR pref[10], area[129];
    std::u16string dir = u"\\SEARCH\\D" + std::u16string(1, static_cast<char16_t>(u'0' + (&c - cases)));
    EXPECT_EQ(SCH_GetAddressOfPoint(dir.c_str(), Lon(10), Lat(10), pref, area), SCH_FAIL) << c.what;
    EXPECT_EQ(pref[0], 0);
    EXPECT_EQ(area[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchLandName, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

TEST(SearchLandNamePolygon, CrossingRuleAndBorders) {
  // On the square's borders (0 and 4079) an edge along the border holds its points.
  SCH_AreaPoint square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Row {
    LONG x, y;
    int inside;
  } rows[] = {{50, 50, 1}, {150, 50, 0}, {0, 50, 1}, {100, 50, 1}, {50, 0, 1}, {50, 100, 1}, {-1, 50, 0}};
  for (const Row& r : rows) EXPECT_EQ(SCH_PointInPolygon(square, 4, r.x, r.y), r.inside) << r.x << "," << r.y;
  SCH_AreaPoint border[] = {{0, 10}, {50, 10}, {50, 90}, {0, 90}};
  EXPECT_EQ(SCH_PointInPolygon(border, 4, 0, 50), 1);  // x = 0 on a vertical edge: the west border
  SCH_AreaPoint inner[] = {{10, 10}, {50, 10}, {50, 90}, {10, 90}};
  // Away from the borders the ray rule alone decides: a west edge is outside, an east edge inside.
  EXPECT_EQ(SCH_PointInPolygon(inner, 4, 10, 50), 0);
  EXPECT_EQ(SCH_PointInPolygon(inner, 4, 50, 50), 1);
  EXPECT_EQ(SCH_PointInPolygon(inner, 0, 20, 20), 0);
  EXPECT_EQ(std::u16string(SCH_PrefectureName(13)), u"東京都");
  EXPECT_EQ(std::u16string(SCH_PrefectureName(47)), u"沖縄県");
  EXPECT_EQ(std::u16string(SCH_PrefectureName(48)), u"");
}

}  // namespace

// The drawn shape of a far route whose middle runs on the join level, through the route facade's own
// search on a drawn map: the links of a run above level 0 are read in the level-0 parcels, where a
// long link lies in one piece a parcel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/scripted_search.h"
#include "platform/file_access.h"
#include "routeplan/tests/sample_map_set.h"
#include "wincompat/testing/temp_device.h"

namespace {

// The join fixture (a national road over three grid squares, nodes n<k> every 1.5 km) with two of
// its stretches of four links made one long link each: from n60 a straight 5.9 km to a corner 55 m
// short of n64 and 60 m north of the road, then down to n64 (and the same from n120 to n124). Level 0
// cuts each straight segment into a piece a parcel it crosses.
const MapText& LongLinkMap() {
  static MapText map = [] {
    std::ifstream in(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/join.map");
    std::string line, text;
    const std::set<std::string> dropped = {"n61", "n62", "n63", "n121", "n122", "n123"};
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    auto position = [&](const std::string& node, double* lon, double* lat) {
      for (const std::string& l : lines)
        if (l.rfind("node " + node + " ", 0) == 0) std::sscanf(l.c_str() + 6 + node.size(), "%lf %lf", lon, lat);
    };
    for (const std::string& l : lines) {
      if (l.rfind("node ", 0) == 0 && dropped.count(l.substr(5, l.find(' ', 5) - 5))) continue;
      if (l.rfind("road national : ", 0) != 0) {
        text += l + "\n";
        continue;
      }
      std::string road = "road national :", word;
      std::istringstream words(l.substr(16));
      while (words >> word) {
        if (dropped.count(word)) continue;
        if (word == "n64" || word == "n124") {
          double lon = 0, lat = 0;
          position(word, &lon, &lat);
          char corner[48];
          std::snprintf(corner, sizeof corner, " %.6f,%.6f", lon - 0.0006, lat + 0.00054);
          road += corner;
        }
        road += " " + word;
      }
      text += road + "\n";
    }
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_Parse(text, &m, &error)) << error;
    return m;
  }();
  return map;
}

GEO_Pair Between(const std::string& a, const std::string& b) {
  const MapPoint& p = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(a))).pos;
  const MapPoint& q = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(b))).pos;
  return GEO_Pair{(p.lon + q.lon) / 2, (p.lat + q.lat) / 2};
}

class FacadeFarShape : public ::testing::Test {
 protected:
  void SetUp() override {
    static const KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      EXPECT_TRUE(KWW_BuildMapDataSet(LongLinkMap(), &s, &error)) << error;
      return s;
    }();
    ASSERT_FALSE(set.files.empty());
    for (const auto& [name, bytes] : set.files) device_.Write(name, bytes);
    device_.Write("Storage Card/kiwi/HOLIDAY.DAT", SampleHolidayFile());
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    KWI_ResetStartupTables();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    ASSERT_NE(NC_RouteFacade::Instance(), nullptr);
  }
  void TearDown() override {
    NC_RouteFacade::Destroy();
    KWI_ResetStartupTables();
  }

  TempDeviceRoot device_;
};

// From the west square to the east one, over both long links: the drawn route keeps to the roads
// (every shape point on one, and the middle of every piece between two within 25 m of one) and
// passes both corners. With each long link's first parcel piece alone, it ran from that piece's
// parcel edge straight to n64, 60 m off the road at the corner.
TEST_F(FacadeFarShape, AJoinLevelRunKeepsEveryParcelPieceOfALongLink) {
  const GEO_Pair from = Between("n10", "n11"), to = Between("n160", "n161");
  NC_RouteFacade::ResetRequest();
  NC_RouteFacade::AddPoint(&from, 0);
  NC_RouteFacade::AddPoint(&to, 0);
  NC_RouteFacade::SetSearchFlags(1);
  NC_RouteFacade::SetPointFlags(0x0001);
  ASSERT_TRUE(NC_RouteFacade::Search());
  ASSERT_GE(NC_RouteFacade::GetRouteCount(), 1);
  const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
  ASSERT_GE(n, 2);
  std::vector<GEO_Pair> shape(n);
  for (uint16_t j = 0; j < n; ++j) ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&shape[j], 0, j));

  const std::vector<KWW_MapLink> links = KWW_MapLinks(LongLinkMap());
  auto toRoad = [&](int32_t lon, int32_t lat) {
    double best = std::numeric_limits<double>::max();
    for (const KWW_MapLink& l : links) best = std::min(best, SampleMetresToLine(lon, lat, l.points));
    return best;
  };
  for (uint16_t j = 0; j < n; ++j) EXPECT_LE(toRoad(shape[j].longitude, shape[j].latitude), 10.0) << "point " << j;
  for (uint16_t j = 1; j < n; ++j) {
    const int32_t lon = (shape[j - 1].longitude + shape[j].longitude) / 2, lat = (shape[j - 1].latitude + shape[j].latitude) / 2;
    EXPECT_LE(toRoad(lon, lat), 25.0) << "between points " << j - 1 << " and " << j;
  }
  for (const char* node : {"n64", "n124"}) {
    const MapPoint& p = LongLinkMap().nodes.at(static_cast<size_t>(LongLinkMap().FindNode(node))).pos;
    const MapPoint corner{p.lon + static_cast<int32_t>(std::lround(-0.0006 * kMapUnitsPerDegree)),
                          p.lat + static_cast<int32_t>(std::lround(0.00054 * kMapUnitsPerDegree))};
    double nearest = std::numeric_limits<double>::max();
    for (const GEO_Pair& s : shape)
      nearest = std::min(nearest, MapPoint_DistanceMetres(corner, MapPoint{s.longitude, s.latitude}));
    EXPECT_LE(nearest, 5.0) << "the corner before " << node;
  }
}

}  // namespace

// A guided drive on the sample through an ordinary junction whose lane line comes from the ways'
// lane counts (sample.map: "lanes n450 n451 count=2 n680=1@225 n452=1,2@358"): the two-lane
// Boulevard arrives at n451, where the route turns left towards n680 and n454. While the junction is
// the next guide point the normal-road panel shows the two lanes: the left one, whose arrows point
// left and straight on (arrow 12), is the route's; the right one points straight on (arrow 3) and is
// not. Real engines throughout, fed fix by fix through the map's positioning listener.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chorvel/tests/chorvel_testing.h"
#include "support/map_test_support.h"
#include "support/own_facades.h"
#include "wfc/messages.h"

namespace {

using maptest::Units;

using maptest::Deliver;

class SampleLanes : public maptest::OwnFacadesFixture {};

TEST_F(SampleLanes, AnOrdinaryJunctionShowsItsLanesWithTheRoutesLaneLit) {
  CMapScreen& s = StartOnMap(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", true);
  CAppContext& c = s.GetContext();
  MAP_RouteRequest request;
  request.start = APP_GeoPoint{Units(139.7029763), Units(35.6316450)};        // n450
  request.destination = APP_GeoPoint{Units(139.7009418), Units(35.6303006)};  // n454
  request.destinationKind = 2;
  ASSERT_TRUE(maptest::GuideFromTheCar(s, request));
  std::vector<NmeaPathPoint> path;
  for (const MapPoint& q : maptest::RouteLine(c.m_pRouteOverlay)) path.push_back(NmeaPathPoint{q});
  std::vector<NmeaDriveFix> fixes;
  NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes);
  ASSERT_GT(fixes.size(), 10u);
  ASSERT_NE(s.GetVoice(), nullptr);

  const LONG nodeLon = Units(139.7005968), nodeLat = Units(35.6300879);  // n451
  const int arrows[2] = {12, 3};
  const bool route[2] = {true, false};
  int junctionFixes = 0, stripFixes = 0;
  bool saved = false;
  for (const NmeaDriveFix& f : fixes) {
    ASSERT_TRUE(WaitIdle(*s.GetVoice()));
    Deliver(s, f);
    const CMapInducement& p = s.GetInducement();
    const CGuidePointNode* next = maptest::NextGuidePointAt(p, nodeLon, nodeLat);
    if (!next) continue;
    ++junctionFixes;
    const std::vector<const CLaneNode*> lanes = maptest::PanelLanes(p);
    if (lanes.empty()) continue;
    ++stripFixes;
    SCOPED_TRACE(next->distance);
    ASSERT_EQ(lanes.size(), 2u);
    for (size_t i = 0; i < lanes.size(); ++i) {
      EXPECT_EQ(lanes[i]->arrow, arrows[i]) << "lane " << i + 1;
      EXPECT_EQ(lanes[i]->attribute == 2 || lanes[i]->attribute == 4, route[i]) << "lane " << i + 1;
    }
    if (!saved && next->distance <= 150) saved = wintest::SaveArtefact("sample_ordinary_junction_lanes");
  }
  ASSERT_GT(junctionFixes, 5) << "the junction never became the next guide point";
  EXPECT_GE(stripFixes, junctionFixes * 2 / 3) << "the lanes show on too few fixes before the junction";
  EXPECT_TRUE(saved);
}

}  // namespace

// Guided drives on the sample's motorway through the exits whose map data carries lanes: the lane
// strip of the exit reaches the map's panel while the exit is the next guide point, with the lanes
// of the route (read from the map text's `lanes` lines, not from the engine) marked, and the
// enlarged view is switched on for it; the highway board names the exit's interchange (its
// `hwyfacility` line) with the route's arrow on the right, where the ramp leaves. Real engines throughout: route facade, guidance facade,
// matching, voice and the map screen, fed fix by fix through the map's positioning listener.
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

std::vector<NmeaPathPoint> RoutePath(const COverlan* line) {
  std::vector<NmeaPathPoint> path;
  for (const MapPoint& q : maptest::RouteLine(line)) path.push_back(NmeaPathPoint{q});
  return path;
}

// One exit of the sample: a start on the motorway before it, a destination on its ramp, the
// junction node, and its `lanes` line: the number of lanes and which of them lead onto the ramp.
struct ExitCase {
  const char* name;
  double startLon, startLat, goalLon, goalLat;
  double nodeLon, nodeLat;
  int lanes;
  std::vector<bool> toRamp;
  std::u16string board;  // the interchange's name as the highway board shows it
};

class SampleExit : public maptest::OwnFacadesFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SampleExit, TheLaneStripReachesThePanelWithTheRampsLanesMarked) {
  const ExitCase& x = GetParam();
  CMapScreen& s = StartOnMap(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", true);
  CAppContext& c = s.GetContext();
  MAP_RouteRequest request;
  request.start = APP_GeoPoint{Units(x.startLon), Units(x.startLat)};
  request.destination = APP_GeoPoint{Units(x.goalLon), Units(x.goalLat)};
  request.destinationKind = 2;
  ASSERT_TRUE(maptest::GuideFromTheCar(s, request));
  std::vector<NmeaDriveFix> fixes;
  NMEA_WriteDrive(RoutePath(c.m_pRouteOverlay), NmeaDriveOptions{}, &fixes);
  ASSERT_GT(fixes.size(), 20u);
  ASSERT_NE(s.GetVoice(), nullptr);

  const LONG nodeLon = Units(x.nodeLon), nodeLat = Units(x.nodeLat);
  int exitFixes = 0, stripFixes = 0, boardFixes = 0, nearest = -1;
  bool saved = false;
  for (const NmeaDriveFix& f : fixes) {
    ASSERT_TRUE(WaitIdle(*s.GetVoice()));
    Deliver(s, f);
    const CMapInducement& p = s.GetInducement();
    const CGuidePointNode* next = maptest::NextGuidePointAt(p, nodeLon, nodeLat);
    if (!next) continue;
    ++exitFixes;
    const std::vector<const CLaneNode*> lanes = maptest::PanelLanes(p);
    if (lanes.empty()) continue;
    ++stripFixes;
    nearest = next->distance;
    SCOPED_TRACE(next->distance);
    EXPECT_EQ(p.m_bEnlargedView, 1) << "the exit's lanes show without its enlarged view";
    ASSERT_EQ(static_cast<int>(lanes.size()), x.lanes);
    int throughArrow = -1, rampArrow = -1;
    for (size_t i = 0; i < lanes.size(); ++i) {
      // 2 or 4: a lane of the route; each lane onto the ramp is one, no other is.
      const bool route = lanes[i]->attribute == 2 || lanes[i]->attribute == 4;
      EXPECT_EQ(route, static_cast<bool>(x.toRamp[i])) << "lane " << i + 1;
      int& arrow = x.toRamp[i] ? rampArrow : throughArrow;
      if (arrow < 0) arrow = lanes[i]->arrow;
      EXPECT_EQ(lanes[i]->arrow, arrow) << "lane " << i + 1 << " points elsewhere than its neighbours";
    }
    EXPECT_NE(rampArrow, throughArrow) << "the ramp's lanes point where the motorway's do";
    // The highway board (board mode 2) with one item: the route's way, on the right.
    std::vector<const CSignItemNode*> board;
    for (const CSignItemNode* n = p.GetSignItems() ? p.GetSignItems()->next : nullptr; n; n = n->next) board.push_back(n);
    if (p.m_bSignBoard == 2 && board.size() == 1 && board[0]->type == 1) {
      ++boardFixes;
      EXPECT_EQ(std::u16string(board[0]->text), x.board);
      EXPECT_EQ(board[0]->position, 2) << "the board's arrow is not on the ramp's side";
    }
    if (!saved && next->distance <= 300) {
      saved = true;
      EXPECT_TRUE(wintest::SaveArtefact(std::string("sample_exit_lanes_") + x.name));
    }
  }
  ASSERT_GT(exitFixes, 10) << "the exit never became the next guide point";
  // The strip comes with the exit's enlarged view, some way before the exit, and stays to it.
  EXPECT_GE(stripFixes, exitFixes * 2 / 3);
  EXPECT_LT(nearest, 30);
  EXPECT_EQ(boardFixes, stripFixes) << "the highway board is missing while the exit's lanes show";
  EXPECT_TRUE(saved);
}

INSTANTIATE_TEST_SUITE_P(
    Exits, SampleExit,
    ::testing::Values(
        ExitCase{"Monaco_west", 139.6305990, 35.6266710, 139.6447125, 35.6273633, 139.6400618, 35.6277452, 3,
                 {false, false, true}, u"MonacoIC"},
        ExitCase{"Roquebrune", 139.6434820, 35.6266873, 139.6529481, 35.6269336, 139.6484028, 35.6261447, 3,
                 {false, false, true}, u"Roquebrune-Cap MartinIC"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace

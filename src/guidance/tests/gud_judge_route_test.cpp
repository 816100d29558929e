// The guide-point search with the real judgement, lane item and continuity check over a fixture
// route: the guide points found, as a readable list beside the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_lane_item.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"
#include "routeplan/pdm_if.h"
#include "routeplan/tests/sample_map_set.h"

namespace {

// 50 m per character. The route comes from c, bends south at a (two links: no guide point), passes
// side roads at b and e, crosses the first carriageway of a divided road at h and turns right onto
// the second at k, some 46 m south of h (the link between them has link kind 4, a link inside the
// junction: the map text has no word for it, so the test gives it). At u it turns left at a T-junction and ends at m.
const char kMapTemplate[] = R"(
origin 139.0330 35.0240
spacing 50
grid
a--b--c
|  |
d  x
|
e--f
|
g
|
h--j
end
node k 139.0330 LATK
node u 139.03190309 LATK
node v 139.03409691 LATK
node m 139.03190309 LATM
node y 139.03190309 LATY
road national : c b a d e g h
road national : b x
road national : e f
road national : h j
road prefectural : h k
road national : v k u
road national : y u m
)";

std::string MapOf(double metres) {
  const double lat = 35.0240 - metres / 111319.49;
  char latk[32], latm[32], laty[32];
  std::snprintf(latk, sizeof latk, "%.8f", lat);
  std::snprintf(latm, sizeof latm, "%.8f", lat - 100 / 111319.49);
  std::snprintf(laty, sizeof laty, "%.8f", lat + 100 / 111319.49);
  std::string s = kMapTemplate;
  auto put = [&s](const std::string& key, const char* value) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
  };
  put("LATK", latk);
  put("LATM", latm);
  put("LATY", laty);
  return s;
}

const std::vector<std::string> kPath = {"c", "b", "a", "d", "e", "g", "h", "k", "u", "m"};

class JudgementRouteTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    GUD_InstallJudgement();
  }
  void RunToEnd() { ASSERT_TRUE(SearchToEnd(&search)); }
  // Each guide point as "<link the point lies at the end of> turn=<turn-kind word> kind=<kind word>".
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    for (uint32_t s = 0; s < search.Sequence(); ++s) {
      const GUD_GuideInfoEntry& e = *GUD_WorkMemory::GuideInfoEntry(s);
      const uint32_t id = GUD_WorkMemory::RouteRingRecord(e.ringIndex)->item.head.linkId;
      std::string link = "?";
      for (size_t i = 0; i + 1 < path_.size(); ++i) {
        if (Link(path_[i], path_[i + 1]).head.linkId == id) link = path_[i] + path_[i + 1];
      }
      char text[64];
      std::snprintf(text, sizeof text, "%s turn=%04X kind=%04X", link.c_str(), e.turnKind, e.guidePointKind);
      out.push_back(text);
    }
    return out;
  }

  bool LoadDividedRoad(double metres) {
    linkKinds_[4] = 4;  // h-k
    return LoadMap(MapOf(metres));
  }
  bool Route(const std::vector<std::string>& path) {
    path_ = path;
    return MakeRoute(path);
  }

  GUD_GP_SearchGuidePoint search;
  std::vector<std::string> path_;
};

TEST_F(JudgementRouteTest, GuidePointsOfTheRouteWithItsDividedRoad46MetresWide) {
  ASSERT_TRUE(LoadDividedRoad(47));
  ASSERT_EQ(Link("h", "k").lengthCode, 46);  // the map's length of the link inside the junction
  ASSERT_TRUE(Route(kPath));
  RunToEnd();
  // The turn onto the second carriageway is judged together with the crossing of the first: the
  // guide point lies at h, one link back. Its continuity with the T-junction 146 m on is 0x4000 and
  // 0x0800, the T-junction's with the destination 0x2000 and 0x0400.
  const std::vector<std::string> expected = {
      "gh turn=8002 kind=400E",
      "ku turn=8012 kind=280E",
      "um turn=800C kind=0401",
  };
  EXPECT_EQ(Found(), expected);
}

TEST_F(JudgementRouteTest, GuidePointsOfTheRouteWithItsDividedRoad47MetresWide) {
  ASSERT_TRUE(LoadDividedRoad(48));
  ASSERT_EQ(Link("h", "k").lengthCode, 47);
  ASSERT_TRUE(Route(kPath));
  RunToEnd();
  // Judged alone, the turn lies at k.
  const std::vector<std::string> expected = {
      "hk turn=8002 kind=400E",
      "ku turn=8012 kind=280E",
      "um turn=800C kind=0401",
  };
  EXPECT_EQ(Found(), expected);
}

// The route turns right off p-q-r onto a ramp at q, whose arriving road has two lanes (the left one
// straight on, the right one to the ramp), and merges at w into the road from y to x. The ramp is
// stored from w, so that the two ways on at q differ by their direction codes (the lane data names
// no links).
const char kLaneMap[] = R"(
origin 139.0330 35.0215
spacing 50
grid
p--q--r
   |
   s--w--x
     /
   y
end
road national : p q r
road general ramp : w s q
road national : y w x
lanes p q count=2 r=1@0 s=2@90
)";

TEST_F(JudgementRouteTest, ALaneForkIsAGuidePointByItsBranchAndAMergeIsNone) {
  ASSERT_TRUE(LoadMap(kLaneMap));
  ASSERT_TRUE(Route({"p", "q", "s", "w", "x"}));
  RunToEnd();
  // At q the route's lane pattern is a branch to the right of no shape of its own (class 2): the
  // judgement's basic rules find nothing on a general road, so the guide point is the branch's own,
  // a right turn of the road's guide kind 14. w is a merge and gets none.
  EXPECT_EQ(Found(), (std::vector<std::string>{"pq turn=8002 kind=000E", "wx turn=800C kind=0001"}));
  // The lane record of q, checked against the route: lane 1 straight on, lane 2 to the right and
  // along the route.
  GUD_GuideInfoEntry& entry = *GUD_WorkMemory::GuideInfoEntry(5);
  entry = {};
  entry.turnKind = 0x8002;
  entry.ringIndex = 0;
  const GUD_LinkRecord& guide = *GUD_WorkMemory::RouteRingRecord(0);
  ASSERT_EQ(guide.item.head.linkId, Link("p", "q").head.linkId);
  GUD_GP_LaneItem lanes;
  GUD_ParcelRecordHolder holder;
  KWI_BlockView record;
  GUD_GP_LinkExtEntry ext{};
  ASSERT_TRUE(lanes.FetchEntry(&holder, guide, &record, &ext));
  GUD_LaneRecord out;
  ASSERT_EQ(lanes.MakeLaneInfo(&out, guide, record, ext, GUD_LANE_MODE_GUIDE_INFO, 5), 1);
  EXPECT_EQ(out.laneCount, 2);
  EXPECT_EQ(out.lanes[0], 3);
  EXPECT_EQ(out.lanes[1], 5 | GUD_LANE_ROUTE);
  EXPECT_EQ(lanes.RouteFound(), 1);
  // The same by the ring record in ring mode, and the route's own lanes.
  ASSERT_EQ(lanes.MakeLaneInfo(&out, guide, record, ext, GUD_LANE_MODE_RING, 0), 1);
  EXPECT_EQ(out.lanes[1], 5 | GUD_LANE_ROUTE);
  uint16_t arrow = 0, mask = 0;
  ASSERT_EQ(lanes.CheckTurnLanes(record, ext, GUD_WorkMemory::RouteRingRecord(0), 0, &arrow, &mask), 1);
  EXPECT_EQ(arrow, 32 | (2 << 8));
  EXPECT_EQ(mask, 0x4000);
  // The branch class the judgement reads at q.
  GUD_LanePatternHeader header = {};
  EXPECT_EQ(lanes.FindRouteBranch(0, guide, *GUD_WorkMemory::RouteRingRecord(1), &header), 2);
  EXPECT_EQ(header.w[1], 0x4000);
  EXPECT_EQ(header.w[2] & 0xFF, 3);
  holder.Release();
}

// The sample's motorway from n382 through its exits at n197 and n367 (SampleMotorwayWindow), on
// past n383 to n1027 along its next way, so that the way on at n367 is told apart by the link it
// goes on to. Both exits have lane lines: three lanes, the two left ones straight on along the
// motorway, the right one to the exit ramp.
TEST_F(JudgementRouteTest, GuidePointsOfTheSampleMotorwayThroughTwoLaneForks) {
  MapText cut;
  ASSERT_TRUE(SampleMotorwayWindow(&cut));
  ASSERT_EQ(cut.guides.size(), 10u);  // exit, signboard, picture, lanes and point offset at each
  ASSERT_TRUE(LoadMap(cut));
  ASSERT_TRUE(Route({"n382", "n197", "n367", "n383", "n1027"}));
  RunToEnd();
  // Checked by hand against the map text. At both junctions the motorway goes on in the straight-on
  // sector (n197: n367 at 2 degrees; n367: n383 at -8) and the lane data give the ramp its own
  // arrow sector, bearing right (to n198 and n368 at 34 degrees; the branch table's own angles,
  // 8.1 and 3.6 degrees, are the geometry's and do not count here). So the motorway is the one way
  // straight on, no fork: branch type 0, of no shape of its own, branch class 2. The judgement's
  // basic rules take each for a ramp on the highway (17: the way through of one class, both highway
  // links of link kind 1, every other link a ramp of kind 5), which marks the lane branch's own word
  // a guide point: straight on, 0x8000, of the highway kind 270. n383, where the motorway's next
  // way begins, is no junction.
  // Continuity: n197 and n367, both highway points of kind 14 or more 780 m apart (below the
  // highway limit of 1,000 m), get 0x4000 and 0x0800; the destination lies 520 m past n367 (a
  // destination is no highway point: limit 350 m), so that pair gets none.
  const std::vector<std::string> expected = {
      "n382n197 turn=8000 kind=410E",   // n197: straight on along the motorway, continuous with n367
      "n197n367 turn=8000 kind=090E",   // n367: straight on again
      "n383n1027 turn=800C kind=0001",  // the destination
  };
  EXPECT_EQ(Found(), expected);
}

// An ordinary junction of the sample: "Avenue André Maurois" (a main local road) runs on from n247
// through n1208 to n211, and the route leaves it there to the right onto "Promenade de la 1ère
// DFL" (a prefectural road) to n392 (sample.map lines 2947, 3881 and 3903), in a window centred on
// the three roads of n1208.
TEST_F(JudgementRouteTest, GuidePointsOfAnOrdinaryTurnInTheSample) {
  const MapText& sample = SampleMap();
  const int node = sample.FindNode("n1208");
  ASSERT_GE(node, 0);
  MapPoint low{INT32_MAX, INT32_MAX}, high{INT32_MIN, INT32_MIN};
  for (const MapRoad& road : sample.roads) {
    if (road.shape.front().node != node && road.shape.back().node != node) continue;
    for (const MapShapePoint& p : road.shape) {
      low = {std::min(low.lon, p.pos.lon), std::min(low.lat, p.pos.lat)};
      high = {std::max(high.lon, p.pos.lon), std::max(high.lat, p.pos.lat)};
    }
  }
  int32_t width = 0, height = 0;
  WindowSize(&width, &height);
  MapText cut;
  ASSERT_TRUE(CutWindow(sample, (low.lon + high.lon - width) / 2, (low.lat + high.lat - height) / 2, false, &cut));
  ASSERT_TRUE(LoadMap(cut));
  ASSERT_NE(Link("n1208", "n211").head.linkId, 0u);  // the main road's way on is in the window
  ASSERT_TRUE(Route({"n247", "n1208", "n392"}));
  RunToEnd();
  // Checked by hand against the map text: arriving southbound (heading 199 degrees), the main road
  // goes on straight to n211 and the route turns 88 degrees right (heading 287) onto the
  // prefectural road. Every link there is an ordinary road (link kind 1), so the judgement's full
  // rules judge the turn: a right turn (0x8002) of the ordinary kind 14. The destination 433 m on.
  const std::vector<std::string> expected = {
      "n247n1208 turn=8002 kind=000E",
      "n1208n392 turn=800C kind=0001",
  };
  EXPECT_EQ(Found(), expected);
}

}  // namespace

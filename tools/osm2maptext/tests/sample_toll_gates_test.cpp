// The extract's toll booths on the sample, as route planning meets them: a route from just before a
// gate to just after it lists the gate's facility (its FACIL.TBL key, the toll gate attribute) with
// the gate's fee from the toll table, and the route's toll is that fee.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_tollwriter.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"

namespace {

GEO_Pair Between(const MapPoint& a, const MapPoint& b) {
  return GEO_Pair{(a.lon + b.lon) / 2, (a.lat + b.lat) / 2};
}

// The middles of the toll road's segments just before and just after a place, the way the road runs.
bool AroundGate(const MapText& map, const MapPoint& at, GEO_Pair* before, GEO_Pair* after) {
  bool in = false, out = false;
  for (const MapRoad& r : map.roads) {
    if (!r.toll || r.oneway != MapOneWay::Forward) continue;
    for (size_t i = 0; i < r.shape.size(); ++i) {
      if (!(r.shape[i].pos == at)) continue;
      if (i > 0 && !in) *before = Between(r.shape[i - 1].pos, at), in = true;
      if (i + 1 < r.shape.size() && !out) *after = Between(at, r.shape[i + 1].pos), out = true;
    }
  }
  return in && out;
}

// The middle of the one-way toll link about `metres` along the toll road from a gate's node, ahead of
// it or behind it, following the road the gate lies on where the toll road forks.
bool AlongTollRoad(const MapText& map, int gate, bool ahead, double metres, GEO_Pair* out) {
  const std::vector<KWW_MapLink> links = KWW_MapLinks(map);
  auto nodeAt = [](const KWW_MapLink& l, bool end) { return l.road->shape[end ? l.to : l.from].node; };
  int node = gate;
  const MapRoad* road = nullptr;
  double gone = 0;
  for (size_t steps = 0; steps < links.size(); ++steps) {
    const KWW_MapLink* next = nullptr;
    for (const KWW_MapLink& l : links) {
      if (!l.road->toll || l.road->oneway != MapOneWay::Forward || nodeAt(l, !ahead) != node) continue;
      if (next == nullptr || l.road == road) next = &l;
    }
    if (next == nullptr) return false;
    double length = 0;
    for (size_t i = 1; i < next->points.size(); ++i)
      length += MapPoint_DistanceMetres(next->points[i - 1], next->points[i]);
    gone += length;
    road = next->road;
    node = nodeAt(*next, ahead);
    if (gone >= metres) {
      const size_t half = next->points.size() / 2;
      *out = next->points.size() % 2 == 1 ? GEO_Pair{next->points[half].lon, next->points[half].lat}
                                          : Between(next->points[half - 1], next->points[half]);
      return true;
    }
  }
  return false;
}

class TollGateRouteTest : public SampleDeviceTest {
 protected:
  void SetUp() override {
    SampleDeviceTest::SetUp();
    ASSERT_TRUE(rig_.Start());
  }
  void TearDown() override {
    rig_.Stop();
    SampleDeviceTest::TearDown();
  }

  // The first route between two points, committed; false when none is found.
  bool Route(const GEO_Pair& from, const GEO_Pair& to) {
    PATH_SearchRequest request = TwoPointRequest(from, to);
    // The goal a via point, which any road may take. A destination's link finder admits no
    // expressway link, so past a gate it takes the nearest other road, 15-170 m off the toll road
    // here; past the gates at n191 and n818 and on the ramp to n352 the toll road runs off the map
    // at n1144, that road cannot be reached, and the request would find no route.
    request.points[1].positions[0].SetFlags(PATH_POINT_KIND_VIA);
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    code_ = rig_.control.Execute(&request, 0, &result);
    return code_ == 0 && result.GetRouteCount() >= 1 && rig_.control.CommitRoute(0) == 0;
  }

  int code_ = 0;
  SampleRouteRig rig_;
};

// The sample's tollgate lines in order, with the fee each charges ordinary cars (tens of yen: 150 yen
// and 24.6 yen a kilometre of the toll road the gate closes, rounded to 10 yen).
struct Row {
  const char* place;
  int16_t fee;
} const kRows[] = {
    {"@n191 (Monaco, the ramp towards the town)", 16},
    {"@n199 (Monaco, the ramp from the motorway)", 15},
    {"139.6504243 35.6266287 (ramp to n352)", 15},
    {"139.6506641 35.6259321 (Roquebrune exit ramp)", 17},
    {"@n383 (motorway, eastbound)", 22},
    {"@n818 (motorway, westbound)", 15},
    {"139.6508409 35.6278917 (ramp to n1272)", 15},
    {"139.6508105 35.6279872 (ramp from n1272)", 16},
};

TEST_F(TollGateRouteTest, ARouteThroughAGateListsItsKeyAndFeeAndPaysIt) {
  const MapText& map = SampleMap();
  ASSERT_EQ(map.tollGates.size(), std::size(kRows));
  KWW_FacilityKeys keys;
  std::string error;
  ASSERT_TRUE(KWW_FacilityKeysOf(map, &keys, &error)) << error;
  for (size_t n = 0; n < map.tollGates.size(); ++n) {
    const Row& row = kRows[n];
    SCOPED_TRACE(row.place);
    const MapTollGate& gate = map.tollGates[n];
    // The three junctions take keys 1-3; the gates the multiples of 4 after them.
    EXPECT_EQ(keys.gates[n], 4 * (n + 1));
    EXPECT_EQ(KWW_TollFee(static_cast<uint32_t>(std::lround(KWW_TollGateMetres(map, n))), 0), row.fee);
    GEO_Pair before, after;
    ASSERT_TRUE(AroundGate(map, gate.pos, &before, &after));
    // Each request on a fresh route control and map-data service.
    TearDown();
    SetUp();
    ASSERT_TRUE(Route(before, after)) << "no route: 0x" << std::hex << code_;
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    int listed = 0;
    for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
      for (uint16_t j = 0; j < route.GetLinkAttr2(i); ++j) {
        uint16_t key = 0, attribute = 0, fee = 0;
        uint8_t flagA = 0;
        ASSERT_EQ(route.GetLinkRoadInfo(i, j, &key, &attribute, &fee, &flagA), 1);
        EXPECT_EQ(key, keys.gates[n]);
        EXPECT_EQ(attribute, KWW_TOLL_GATE_ATTRIBUTE);
        EXPECT_EQ(fee, row.fee);
        EXPECT_EQ(flagA, 1) << "a gate's fee makes the route a toll route";
        ++listed;
      }
    }
    EXPECT_EQ(listed, 1) << "the gate is listed once, on the link that leaves it";
    int32_t toll = 0;
    ASSERT_EQ(route.GetToll(&toll), 0);
    EXPECT_EQ(toll, row.fee);
  }
}

// A longer route along the eastbound motorway, from 800 m before its gate at n383 to 800 m after it,
// climbs to the route network: the network link that leaves the gate lists it as the parcel roads
// do, once, with its key and fee, and the route's toll is that fee.
TEST_F(TollGateRouteTest, ARouteOverTheNetworkListsTheGateItPassesAndPaysIt) {
  const MapText& map = SampleMap();
  KWW_FacilityKeys keys;
  std::string error;
  ASSERT_TRUE(KWW_FacilityKeysOf(map, &keys, &error)) << error;
  const size_t n383 = 4;
  const MapTollGate& gate = map.tollGates[n383];
  ASSERT_GE(gate.node, 0);
  ASSERT_EQ(map.nodes[static_cast<size_t>(gate.node)].name, "n383");
  GEO_Pair before, after;
  ASSERT_TRUE(AlongTollRoad(map, gate.node, false, 800, &before));
  ASSERT_TRUE(AlongTollRoad(map, gate.node, true, 800, &after));
  ASSERT_TRUE(Route(before, after)) << "no route: 0x" << std::hex << code_;
  PDM_RouteAccessor route;
  ASSERT_EQ(route.Attach(0), 1);
  int listed = 0;
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    uint16_t level = 0;
    uint8_t code[8];
    uint32_t position = 0;
    ASSERT_TRUE(route.GetLinkParcelPos(i, &level, code, &position));
    for (uint16_t j = 0; j < route.GetLinkAttr2(i); ++j) {
      EXPECT_NE(level, 0) << "the gate is listed by a link of the parcel roads, not of the network";
      uint16_t key = 0, attribute = 0, fee = 0;
      uint8_t flagA = 0;
      ASSERT_EQ(route.GetLinkRoadInfo(i, j, &key, &attribute, &fee, &flagA), 1);
      EXPECT_EQ(key, keys.gates[n383]);
      EXPECT_EQ(attribute, KWW_TOLL_GATE_ATTRIBUTE);
      EXPECT_EQ(fee, kRows[n383].fee);
      ++listed;
    }
  }
  EXPECT_EQ(listed, 1);
  int32_t toll = 0;
  ASSERT_EQ(route.GetToll(&toll), 0);
  EXPECT_EQ(toll, kRows[n383].fee);
}

}  // namespace

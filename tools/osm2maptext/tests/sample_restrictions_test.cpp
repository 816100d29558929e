// The extract's turn restrictions on the sample, as the route search meets them: for each noturn line
// the converter wrote, a request from the middle of the road arriving at the via node to the middle
// of the forbidden way on, searched on the sample without its turn rules and on the sample itself
// (the network's turn regulations and the parcel records' regulation records), each row's outcome
// in the table below.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"

namespace {

// The map link between two adjacent nodes (either way round); -1 for none.
int LinkBetween(const std::vector<KWW_MapLink>& links, int a, int b) {
  for (const KWW_MapLink& l : links) {
    const int from = l.road->shape[l.from].node, to = l.road->shape[l.to].node;
    if ((from == a && to == b) || (from == b && to == a)) return static_cast<int>(l.number);
  }
  return -1;
}

GEO_Pair Middle(const KWW_MapLink& link) {
  const std::vector<MapPoint>& p = link.points;
  const MapPoint& a = p[(p.size() - 1) / 2];
  const MapPoint& b = p[p.size() / 2];
  return GEO_Pair{(a.lon + b.lon) / 2, (a.lat + b.lat) / 2};
}

const KWW_DeviceSet& UnrestrictedSet() {
  static KWW_DeviceSet set = [] {
    MapText map = SampleMap();
    map.turns.clear();
    KWW_DeviceSet s;
    std::string error;
    if (!KWW_BuildMapDataSet(map, &s, &error)) s = KWW_DeviceSet();
    return s;
  }();
  return set;
}

// One forbidden turn: arriving at via along link `in`, leaving along link `out`.
struct Turn {
  std::string what;
  int in = -1, out = -1;
};

std::vector<Turn> SampleTurns(const std::vector<KWW_MapLink>& links) {
  const MapText& map = SampleMap();
  std::vector<Turn> out;
  for (const MapTurnRule& t : map.turns) {
    // A turn back onto the arriving road is no way a shortest route between two of its points takes.
    if (t.from == t.to) continue;
    Turn turn;
    turn.what = map.nodes[t.from].name + " " + map.nodes[t.via].name + " " + map.nodes[t.to].name;
    turn.in = LinkBetween(links, t.from, t.via);
    turn.out = LinkBetween(links, t.via, t.to);
    out.push_back(turn);
  }
  return out;
}

class RestrictionRouteTest : public SampleDeviceTest {
 protected:
  const KWW_DeviceSet& DeviceSet() override { return unrestricted_ ? UnrestrictedSet() : SampleDeviceSet(); }
  void Start(bool unrestricted) {
    unrestricted_ = unrestricted;
    SampleDeviceTest::SetUp();
    ASSERT_TRUE(rig_.Start());
  }
  void SetUp() override {}
  void TearDown() override {
    rig_.Stop();
    SampleDeviceTest::TearDown();
  }

  // The map links of the first route from the middle of link `from` to the middle of link `to`, each
  // once for its run of stored links; empty when no route is found.
  std::vector<int> Route(const std::vector<KWW_MapLink>& links, int from, int to) {
    PATH_SearchRequest request =
        TwoPointRequest(Middle(links[static_cast<size_t>(from)]), Middle(links[static_cast<size_t>(to)]));
    PATH_SearchResult result;
    std::memset(&result, 0, sizeof result);
    code_ = rig_.control.Execute(&request, 0, &result);
    if (code_ != 0 || result.GetRouteCount() < 1) return {};
    if (rig_.control.CommitRoute(0) != 0) return {};
    PDM_RouteAccessor route;
    if (route.Attach(0) != 1) return {};
    std::vector<int> out;
    for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
      uint8_t id[6];
      if (route.GetLinkId(i, id) != 1) return {};
      // The sample has links of 64 segments and more: a link's identifiers are counted on.
      static const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(SampleMap());
      const int link = static_cast<int>(KWW_NetLinkOfId(startIds, PATH_LinkRefFirst(id)));
      if (out.empty() || out.back() != link) out.push_back(link);
    }
    return out;
  }

  static bool Takes(const std::vector<int>& route, const Turn& t) {
    for (size_t i = 0; i + 1 < route.size(); ++i)
      if (route[i] == t.in && route[i + 1] == t.out) return true;
    return false;
  }

  bool unrestricted_ = false;
  int code_ = 0;
  SampleRouteRig rig_;
};

// The sample's noturn lines (turns back onto the arriving road left out), in order. Without the rules
// the shortest route takes each turn; with them every route goes round. Two of the rows (n401 n67 n68,
// n1332 n393 n394) are near requests whose parcel search meets the level network at the via node
// itself: the destination's end left there bars the links the regulated turn forbids before its
// access route, so the join at the node does not drive the turn.
const char* const kRows[] = {
    "n114 n264 n265",  "n123 n124 n415",  "n125 n118 n119",    "n178 n665 n666",    "n342 n114 n113",
    "n345 n346 n402",  "n401 n67 n68",    "n448 n449 n662",    "n449 n448 n662",    "n459 n98 n343",
    "n459 n343 n344",  "n559 n555 n556",  "n601 n493 n494",    "n603 n618 n1641",   "n617 n618 n603",
    "n617 n618 n1641", "n660 n661 n1538", "n673 n449 n662",    "n673 n449 n2067",   "n673 n2067 n449",
    "n705 n115 n116",  "n839 n538 n837",  "n844 n846 n848",    "n1288 n1519 n1752", "n1316 n1520 n1521",
    "n1332 n393 n394", "n1424 n45 n46",   "n1753 n1290 n1530",
};

class RestrictionTable : public RestrictionRouteTest {
 protected:
  void Check(bool unrestricted) {
    Start(unrestricted);
    const std::vector<KWW_MapLink> links = KWW_MapLinks(SampleMap());
    const std::vector<Turn> turns = SampleTurns(links);
    ASSERT_EQ(turns.size(), std::size(kRows));
    for (size_t k = 0; k < turns.size(); ++k) {
      const Turn& t = turns[k];
      SCOPED_TRACE(t.what);
      ASSERT_EQ(t.what, kRows[k]) << "the table lists the sample's noturn lines in order";
      ASSERT_GE(t.in, 0);
      ASSERT_GE(t.out, 0);
      // Each request on a fresh route control and map-data service, so that none meets what an
      // earlier one left in the work memory.
      TearDown();
      Start(unrestricted);
      const std::vector<int> route = Route(links, t.in, t.out);
      ASSERT_FALSE(route.empty()) << "no route: 0x" << std::hex << code_;
      EXPECT_EQ(route.back(), t.out);
      EXPECT_EQ(Takes(route, t), unrestricted);
    }
  }
};

TEST_F(RestrictionTable, WithoutTheRulesTheShortestRoutesTakeTheTurns) { Check(true); }

TEST_F(RestrictionTable, WithTheRulesTheRoutesGoRound) { Check(false); }

}  // namespace

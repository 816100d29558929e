// The detour comparison over routes drawn with the route record builder: where the new route leaves
// the current one and comes back, how far ahead the branch lies, the differences, and the detour
// fields of the search result. The road links at the branch come from a table standing in for the
// map data (the drawn routes lie on no map).
#include "routeplan/path_detour_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/path_request.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/grid_conversion.h"

namespace {

// Link pieces of roads: nodes first .. first + span, run backwards when reversed; placed one after
// another 100 units apart on the grid.
struct Piece {
  uint32_t first;
  uint16_t span;
  uint16_t lengthCode = 100;
  bool reversed = false;
};

std::vector<uint8_t> RouteOf(const std::vector<Piece>& pieces, uint16_t x0, int32_t toll = -1, uint32_t minutes = 9) {
  RouteRecordBuilder b;
  b.Parcel(0, 0);
  uint16_t x = x0;
  for (const Piece& p : pieces) {
    RRB_Link l;
    l.first = p.first;
    l.span = p.span;
    l.reverse = p.reversed;
    l.lengthCode = p.lengthCode;
    l.x = x;
    l.y = 10;
    x = static_cast<uint16_t>(x + 100);
    b.Link(l);
  }
  b.Summary(minutes, minutes, toll);
  return b.Build();
}

// The road links at the nodes, by node: the first of the three the comparison asks is the common
// link before the branch, which ends at the branch.
class TableLinks : public PATH_BranchLinkSource {
 public:
  bool Find(uint32_t node, const GEO_Pair& near, bool reversed, PATH_BranchLink* out) override {
    asked.push_back(node);
    auto it = links.find(node);
    if (it == links.end()) return false;
    *out = it->second;
    out->start = GEO_Pair{near.longitude - 300, near.latitude};
    out->end = near;
    out->direction = reversed ? 1 : 0;
    return true;
  }
  std::map<uint32_t, PATH_BranchLink> links;
  std::vector<uint32_t> asked;
};

class DetourCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PDM_SetParcelConversion(&kGrid);
    for (uint32_t node : {108u, 500u, 200u}) table.links[node] = PATH_BranchLink{};
  }
  void TearDown() override { PDM_SetParcelConversion(nullptr); }

  int32_t Run(const std::vector<uint8_t>& fresh, const std::vector<uint8_t>& current, uint16_t startLink,
              PATH_DetourCompare* out) {
    freshReader = std::make_unique<PDM_RouteReader>();
    currentReader = std::make_unique<PDM_RouteReader>();
    EXPECT_EQ(freshReader->CreateCursor(fresh.data()), 1);
    EXPECT_EQ(currentReader->CreateCursor(current.data()), 1);
    return out->Compare(*freshReader, *currentReader, startLink);
  }

  TableLinks table;
  std::unique_ptr<PDM_RouteReader> freshReader, currentReader;
  // The current route: two links of road 100, then roads 200, 300 and 400.
  const std::vector<Piece> current_ = {{100, 4}, {104, 4}, {200, 4}, {300, 4}, {400, 4}};
};

TEST_F(DetourCompareTest, BranchRejoinBoxesAndDistance) {
  // The new route keeps road 100, turns off into roads 500 and 600 and comes back on road 400.
  const std::vector<uint8_t> fresh = RouteOf({{100, 4}, {104, 4}, {500, 4}, {600, 4}, {400, 4}}, 0);
  const std::vector<uint8_t> current = RouteOf(current_, 0);
  PATH_DetourCompare c(&table);
  ASSERT_EQ(Run(fresh, current, 0, &c), 0);
  // The branch: where road 100's last common link ends, the new link 2 beginning at node 500.
  EXPECT_EQ(c.branchNode, 500u);
  EXPECT_EQ(c.branchLink, 2);
  EXPECT_EQ(table.asked, (std::vector<uint32_t>{108, 500, 200})) << "common node, branch node, current's next";
  EXPECT_EQ(c.branch.longitude, 200);  // where new link 2 is entered
  EXPECT_EQ(c.branch.latitude, 10);
  // Links 0 and 1 in full, the branch link up to the branch point (its own entry: 0 m).
  EXPECT_EQ(c.distanceToBranch, 200u);
  // The rejoin: road 400, entered on the new route.
  EXPECT_EQ(c.rejoin.longitude, 400);
  // Each box spans the branch, the rejoin and the positions between them on its own route.
  EXPECT_EQ(c.freshBox[0], 200);
  EXPECT_EQ(c.freshBox[2], 400);
  EXPECT_EQ(c.currentBox[0], 200);
  EXPECT_EQ(c.currentBox[2], 400);

  // The detour fields of the result.
  PATH_SearchResult result;
  std::memset(&result, 0xAB, sizeof result);
  c.tollDifference = -5;
  c.timeDifference = 7;
  c.newDistance = 1234;
  c.CopyTo(&result);
  const uint8_t* d = result.bytes + PATH_SearchResult::kDetour;
  EXPECT_EQ(static_cast<int16_t>(PATH_Le16(d)), -5);
  EXPECT_EQ(PATH_Le16(d + 2), c.bearing);
  EXPECT_EQ(PATH_Le16(d + 4), 0xABAB) << "two bytes are not written";
  EXPECT_EQ(PATH_Le32(d + 6), 1234u);
  EXPECT_EQ(PATH_Le32(d + 10), 7u);
  EXPECT_EQ(PATH_Le32(d + 14), 200u);
  EXPECT_EQ(PATH_Le32(d + 18), 200u);   // branch longitude
  EXPECT_EQ(PATH_Le32(d + 26), 400u);   // rejoin longitude
  EXPECT_EQ(PATH_Le32(d + 66 + 8), 400u);  // new route box, east edge
  EXPECT_EQ(result.bytes[PATH_SearchResult::kDetour + 82], 0xAB) << "nothing behind the boxes";
}

TEST_F(DetourCompareTest, NoBranch) {
  const std::vector<uint8_t> current = RouteOf(current_, 0);
  struct Case {
    const char* what;
    std::vector<Piece> fresh;
    uint16_t startLink;
  } cases[] = {
      {"a prefix of the current route", {{100, 4}, {104, 4}, {200, 2}}, 0},
      {"nothing in common", {{700, 4}, {800, 4}}, 0},
      {"the current route used up", {{100, 4}, {104, 4}, {200, 4}, {300, 4}, {400, 4}, {900, 4}}, 0},
      {"the common part lies behind the start link", {{100, 4}, {104, 4}, {500, 4}, {400, 4}}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PATH_DetourCompare c(&table);
    EXPECT_EQ(Run(RouteOf(k.fresh, 0), current, k.startLink, &c), PATH_ERR_DETOUR_NO_BRANCH);
  }
  // Start link 0xFFFF compares from the current route's first link.
  PATH_DetourCompare c(&table);
  EXPECT_EQ(Run(RouteOf({{100, 4}, {104, 4}, {500, 4}, {600, 4}, {400, 4}}, 0), current, 0xFFFF, &c), 0);
}

TEST_F(DetourCompareTest, BranchAtFortyKilometres) {
  const std::vector<uint8_t> current = RouteOf(current_, 0);
  // 40,000 m on the first link (2,500 << 4), the second common link 0 or 1 m long.
  for (const auto& [second, want] : {std::pair<uint16_t, int32_t>{0, 0}, {1, PATH_ERR_DETOUR_TOO_FAR}}) {
    SCOPED_TRACE(second);
    PATH_DetourCompare c(&table);
    const std::vector<uint8_t> fresh =
        RouteOf({{100, 4, 0x29C4}, {104, 4, second}, {500, 4}, {600, 4}, {400, 4}}, 0);
    EXPECT_EQ(Run(fresh, current, 0, &c), want);
    EXPECT_EQ(c.distanceToBranch, 40000u + second);
  }
}

TEST_F(DetourCompareTest, ReversedRoadsAndFailures) {
  // Road 100 run backwards, from node 108 down to 100.
  const std::vector<uint8_t> current = RouteOf({{100, 8, 100, true}, {200, 4}, {400, 4}}, 0);
  for (uint32_t node : {96u, 99u, 100u, 103u, 104u}) table.links[node] = PATH_BranchLink{};
  struct Case {
    const char* what;
    std::vector<Piece> fresh;
    uint32_t branchNode;
    std::vector<uint32_t> asked;  // common node, branch node, the current route's next node
  } cases[] = {
      {"the new route leaves inside the current link", {{104, 4, 100, true}, {500, 4}, {400, 4}}, 500,
       {104, 500, 103}},
      {"both leave road 100 at its end", {{100, 8, 100, true}, {500, 4}, {400, 4}}, 500, {100, 500, 200}},
      {"the new route stays on road 100 past the current route's turn", {{96, 12, 100, true}, {500, 4}, {400, 4}},
       99, {100, 99, 200}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    table.asked.clear();
    PATH_DetourCompare c(&table);
    ASSERT_EQ(Run(RouteOf(k.fresh, 0), current, 0, &c), 0);
    EXPECT_EQ(c.branchNode, k.branchNode);
    EXPECT_EQ(table.asked, k.asked);
  }
  // No road link at a node, and routes that never meet again: 0x550E.
  PATH_DetourCompare lost(&table);
  table.links.erase(500);
  EXPECT_EQ(Run(RouteOf({{100, 8, 100, true}, {500, 4}, {400, 4}}, 0), current, 0, &lost), PATH_ERR_DETOUR_FAILED);
  table.links[500] = PATH_BranchLink{};
  PATH_DetourCompare apart(&table);
  EXPECT_EQ(Run(RouteOf({{100, 8, 100, true}, {500, 4}, {600, 4}}, 0), current, 0, &apart), PATH_ERR_DETOUR_FAILED);
}

TEST_F(DetourCompareTest, Differences) {
  PATH_SearchInput input;
  input.reserved = 34;
  struct Case {
    const char* what;
    int32_t freshToll, currentToll;
    uint16_t correction;
    int16_t want;
  } cases[] = {
      {"both tolls and a correction", 500, 300, 20, 220},
      {"no toll on the new route", -1, 300, 20, PATH_DETOUR_NO_TOLL},
      {"no toll on the current route", 500, -1, 20, PATH_DETOUR_NO_TOLL},
      {"no correction value", 500, 300, 0xFFFF, PATH_DETOUR_NO_TOLL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PATH_PutLe16(input.rerouteA + PATH_REROUTE_A_TOLL, k.correction);
    const std::vector<uint8_t> fresh = RouteOf({{100, 4}}, 0, k.freshToll);
    const std::vector<uint8_t> current = RouteOf({{100, 4}}, 0, k.currentToll);
    PDM_RouteReader f, c;
    ASSERT_EQ(f.CreateCursor(fresh.data()), 1);
    ASSERT_EQ(c.CreateCursor(current.data()), 1);
    PATH_DetourCompare d(&table);
    // Without a travel-time context the remaining time is unknown.
    d.ComputeDifferences(nullptr, f, c, input, 0xFFFF);
    EXPECT_EQ(d.tollDifference, k.want);
    EXPECT_EQ(d.timeDifference, PATH_DETOUR_NO_TIME);
    uint32_t metres = 0;
    f.GetDistance(&metres);
    EXPECT_EQ(d.newDistance, metres - 34u);
  }
}

}  // namespace

// The next link at a node and the turn angles into every branch, on the route fixture's map: a
// T-junction, a four-way crossing with a one-way road, a three-way fork, and a connector shorter than
// 2 m; the straight-on choice and the branch-store cap; the parcel record holder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_records.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "mapwriter/kwi_linksection.h"

namespace {

// Main grid, 25 m per character: a T-junction at b (the prefectural spur b-e, given link kind 4: a link
// inside a junction), a four-way crossing at c with the one-way road g-c-h (southbound only), and a
// fork at d into i (a ramp), m (given link kind 3) and k (a national road).
// A second grid, 1 m per character, holds the connector p-q; r and s are placed by coordinate, and so
// are t and u, whose road's first shape point lies 0.1 m from t: the same point in the parcel, and
// v and w, 0.1 m apart: a link of zero length in the parcel, with y beyond w.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 25
grid
        g
        |              i
a---b---c---d----------m
    |   |
    e   h              k
end
origin 139.0400 35.02195
spacing 1
grid
pq
end
node r 139.04025 35.02213
node s 139.0400 35.0227
node t 139.0395 35.0212
node u 139.0400 35.0210
node v 139.0420 35.0240
node w 139.042001 35.0240
node y 139.0430 35.0245
road general : a b c d
road prefectural : b e
road national oneway : g c h
road general ramp : d i
road general : d m
road national : d k
road general : m p
road minor : p q
road general : q r
road general : p s
road general : m t
road general : t 139.039501,35.0212 u
road minor : v w
road general : w y
)";

constexpr int16_t kEast = 0;

class NextLinkTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    linkKinds_[1] = 4;  // b-e
    linkKinds_[4] = 3;  // d-m
    ASSERT_TRUE(LoadMap(kMap));
  }
  // The route pair of a stored route link run from `a` (first id, span, direction) and the next.
  static RT_RouteLinkPair Pair(const RT_LinkItem& current, uint16_t span, const RT_LinkItem* next) {
    RT_RouteLinkPair pair;
    const uint32_t first = current.head.direction == 0 ? current.head.linkId : current.head.linkId - span;
    pair.a = {static_cast<uint16_t>(first >> 16), static_cast<uint16_t>(first), span, current.head.direction};
    if (next != nullptr) {
      pair.b = {static_cast<uint16_t>(next->head.linkId >> 16), static_cast<uint16_t>(next->head.linkId), 0,
                next->head.direction};
    }
    return pair;
  }
  int32_t Search(const RT_RouteLinkPair& pair, const RT_LinkItem& current, GUD_NextLinkMode mode,
                 uint8_t firstLinkFlag = 1, bool second = true) {
    GUD_LinkRecord record = RingRecordOf(current, 0, firstLinkFlag);
    record.firstLinkFlag = firstLinkFlag;
    GUD_CandidateAreas areas;
    areas.candidates = candidates;
    areas.second = second ? secondArea : nullptr;
    return GUD_GP_GetNextLinkAndAngle().Search(pair, record, mode, &next, &table, nullptr,
                                                withOthers ? &others : nullptr, areas, &carried);
  }
  // The branch of the table that leads to node `to`.
  int Branch(const std::string& to) {
    for (int i = 0; i < table.count; ++i) {
      GEO_Pair end{};
      const RT_LinkItem& c = candidates[i];
      GUD_ShapeEndCoordinate(c, c.head.direction == 0 ? GUD_P3 : GUD_P0, &end);
      const GEO_Pair node = NodePosition(to);
      if (std::abs(end.longitude - node.longitude) < 40 && std::abs(end.latitude - node.latitude) < 40) return i;
    }
    ADD_FAILURE() << "no branch to " << to;
    return 0;
  }

  RT_LinkItem candidates[RT_NEXT_LINKS_MAX];
  RT_LinkItem secondArea[RT_NEXT_LINKS_MAX];
  RT_LinkItem next;
  GUD_BranchTable table{};
  GUD_BranchStoreEntry others{};
  bool withOthers = false;
  uint16_t carried = 0x1234;
};

TEST_F(NextLinkTest, TheBranchTableOfATJunctionAndACrossing) {
  // Route a -> b -> c -> h: the run a-b-c on the main road, then south on the one-way road.
  const RT_LinkItem ab = Link("a", "b"), bc = Link("b", "c"), ch = Link("c", "h");
  const RT_RouteLinkPair pair = Pair(ab, 1, &ch);

  // At b the route stays in its stored route link.
  EXPECT_EQ(Search(pair, ab, GUD_NEXT_ROUTE), GUD_NEXT_SAME);
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(next.head.linkId, bc.head.linkId);
  EXPECT_EQ(table.chosen, Branch("c"));
  EXPECT_EQ(table.continuing, Branch("c"));
  EXPECT_EQ(table.angle[table.comeFrom], GUD_NO_ANGLE);
  EXPECT_EQ(candidates[table.comeFrom].head.linkId, ab.head.linkId);
  EXPECT_NEAR(table.angle[Branch("c")], 0, 200);
  EXPECT_NEAR(table.angle[Branch("e")], 0x4000, 200);  // a right turn: incoming east, outgoing south
  EXPECT_NEAR(table.incomingAngle, kEast, 200);
  EXPECT_EQ(carried, static_cast<uint16_t>(table.incomingAngle));
  EXPECT_EQ(table.chosenLength, GUD_LinkLength(bc));
  // Link kind 4 is marked; its class column then tells the side of its entry (none here: 1).
  EXPECT_EQ(table.class4[Branch("e")], 1);
  EXPECT_EQ(table.roadClass[Branch("e")], 1);
  EXPECT_EQ(table.class4[Branch("c")], 0);
  EXPECT_EQ(table.roadClass[Branch("c")], KWW_LINK_KIND_ROAD);

  // At c it goes on in the next stored route link; the one-way road is closed northbound.
  EXPECT_EQ(Search(pair, bc, GUD_NEXT_ROUTE), GUD_NEXT_FOLLOWING);
  ASSERT_EQ(table.count, 4);
  EXPECT_EQ(next.head.linkId, ch.head.linkId);
  EXPECT_EQ(table.chosen, Branch("h"));
  EXPECT_EQ(table.continuing, GUD_NO_BRANCH);
  EXPECT_NEAR(table.angle[Branch("h")], 0x4000, 200);
  EXPECT_NEAR(table.angle[Branch("g")], -0x4000, 200);
  EXPECT_NEAR(table.angle[Branch("d")], 0, 200);
  const int g = Branch("g"), h = Branch("h"), d = Branch("d");
  EXPECT_EQ(table.restriction[g], 1);
  EXPECT_EQ(table.restriction[h], 0);
  EXPECT_EQ(table.restriction[d], 0);
  // Columns: the point entries' link kind, kind, direction, the shape reference's high half, 15 - block.
  EXPECT_EQ(table.roadClass[h], KWW_LINK_KIND_NATIONAL);
  EXPECT_EQ(table.roadClass[d], KWW_LINK_KIND_ROAD);
  EXPECT_EQ(table.kind[d], 1);
  EXPECT_EQ(table.direction[g], 1);
  EXPECT_EQ(table.direction[h], 0);
  EXPECT_EQ(table.kindWord[d], candidates[d].linkAttr);
  EXPECT_EQ(table.road[d], 15);
  for (int i = table.count; i < static_cast<int>(GUD_BRANCH_MAX); ++i) EXPECT_EQ(table.kindWord[i], 0) << i;

  // A pair the node does not continue: no route continuation.
  const RT_RouteLinkPair elsewhere = Pair(Link("d", "m"), 0, nullptr);
  EXPECT_EQ(Search(elsewhere, bc, GUD_NEXT_ROUTE), GUD_NEXT_NONE);
}

TEST_F(NextLinkTest, TheForkStraightOnAndAGivenNextLink) {
  const RT_LinkItem cd = Link("c", "d"), dm = Link("d", "m"), dk = Link("d", "k"), di = Link("d", "i");
  // Mode 2: every branch lies within 30 degrees; the ramp differs in kind (bits 12-15), so the
  // national road wins over d-m on its lower class column (link kind 2 below 3) although m lies
  // straight on.
  EXPECT_EQ(Search(RT_RouteLinkPair{}, cd, GUD_NEXT_STRAIGHT), GUD_NEXT_NO_CANDIDATE);
  ASSERT_EQ(table.count, 4);
  EXPECT_EQ(table.chosen, Branch("k"));
  EXPECT_EQ(next.head.linkId, dk.head.linkId);
  EXPECT_EQ(table.kind[Branch("i")], 2);
  EXPECT_LT(std::abs(table.angle[Branch("m")]), std::abs(table.angle[Branch("k")]));
  EXPECT_EQ(table.chosenLength, GUD_LinkLength(dk));

  // Mode 3: the caller's next link is found among the branches, or chosen index and result are 0.
  next = di;
  EXPECT_EQ(Search(RT_RouteLinkPair{}, cd, GUD_NEXT_GIVEN), GUD_NEXT_NO_CANDIDATE);
  EXPECT_EQ(table.chosen, Branch("i"));
  next = Link("b", "e");
  EXPECT_EQ(Search(RT_RouteLinkPair{}, cd, GUD_NEXT_GIVEN), GUD_NEXT_NONE);
  EXPECT_EQ(table.chosen, 0);

  // The other branches: neither the next link nor the current one.
  withOthers = true;
  next = dm;
  Search(Pair(cd, 0, &dm), cd, GUD_NEXT_ROUTE);
  ASSERT_EQ(others.count, 2u);
  for (uint32_t k = 0; k < others.count; ++k) {
    EXPECT_NE(others.items[k].head.linkId, dm.head.linkId);
    EXPECT_NE(others.items[k].head.linkId, cd.head.linkId);
  }
}

TEST_F(NextLinkTest, AShapeStartingWithTwoEqualPointsTakesTheDirectionToItsFarEnd) {
  const RT_LinkItem mt = Link("m", "t"), tu = Link("t", "u");
  ASSERT_EQ(GUD_PointXY(tu, GUD_P0), GUD_PointXY(tu, GUD_P1));
  uint32_t points[2];
  uint16_t word = 0;
  ASSERT_EQ(GUD_LinkEndSegment(tu, true, points, &word), 0u);
  EXPECT_EQ(points[1], GUD_PointXY(tu, GUD_P3));
  uint16_t toU = 0, fromM = 0;
  ASSERT_EQ(GUD_SegmentDirection(points, tu.head.parcel, &toU), 0u);
  ASSERT_EQ(GUD_LinkEndSegment(mt, false, points, &word), 0u);
  ASSERT_EQ(GUD_SegmentDirection(points, mt.head.parcel, &fromM), 0u);
  Search(RT_RouteLinkPair{}, mt, GUD_NEXT_STRAIGHT);
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.chosen, Branch("u"));
  EXPECT_EQ(table.angle[Branch("u")], GUD_AngleDiff(fromM, toU));
}

TEST_F(NextLinkTest, AZeroLengthSegmentWidensTheComparisonThroughTheAngleWindow) {
  const RT_LinkItem vw = Link("v", "w"), wy = Link("w", "y");
  ASSERT_EQ(GUD_PointXY(vw, GUD_P0), GUD_PointXY(vw, GUD_P3));
  uint32_t points[2];
  uint16_t word = 0, toY = 0, none = 0;
  ASSERT_EQ(GUD_LinkEndSegment(vw, false, points, &word), 0u);
  EXPECT_EQ(GUD_SegmentDirection(points, vw.head.parcel, &none), GUD_ERR_ZERO_SEGMENT);
  ASSERT_EQ(GUD_LinkEndSegment(wy, true, points, &word), 0u);
  ASSERT_EQ(GUD_SegmentDirection(points, wy.head.parcel, &toY), 0u);
  // Arriving over the zero-length link (the first of its section, so not looked through): no
  // incoming direction; the link back has no direction either, and the window turns it round.
  Search(RT_RouteLinkPair{}, vw, GUD_NEXT_STRAIGHT);
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.angle[table.comeFrom], GUD_NO_ANGLE);
  EXPECT_EQ(candidates[table.comeFrom].turnAngle, 0x8000);  // without the window 0 - 0x7FFF
  EXPECT_EQ(table.angle[Branch("y")], GUD_AngleDiff(0, toY));
}

TEST_F(NextLinkTest, AConnectorShorterThan2MetresIsLookedThrough) {
  const RT_LinkItem mp = Link("m", "p"), pq = Link("p", "q"), qr = Link("q", "r");
  ASSERT_LT(GUD_LinkLength(pq), GUD_CONNECTOR_METRES);
  uint16_t toR = 0;
  {
    uint32_t points[2];
    uint16_t word;
    ASSERT_EQ(GUD_LinkEndSegment(qr, true, points, &word), 0u);
    ASSERT_EQ(GUD_SegmentDirection(points, qr.head.parcel, &toR), 0u);
  }
  uint16_t fromM = 0;
  {
    uint32_t points[2];
    uint16_t word;
    ASSERT_EQ(GUD_LinkEndSegment(mp, false, points, &word), 0u);
    ASSERT_EQ(GUD_SegmentDirection(points, mp.head.parcel, &fromM), 0u);
  }
  // At p (three links): the connector's angle is that of the link beyond it, q-r, when there is a
  // second area to look through; without one the connector counts as straight on.
  Search(RT_RouteLinkPair{}, mp, GUD_NEXT_STRAIGHT);
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(table.angle[Branch("q")], GUD_AngleDiff(fromM, toR));
  EXPECT_NE(table.angle[Branch("q")], 0);
  Search(RT_RouteLinkPair{}, mp, GUD_NEXT_STRAIGHT, 1, false);
  EXPECT_EQ(table.angle[Branch("q")], 0);

  // At q, arriving over the connector (two links there): the incoming direction is that of the one
  // link leaving q; at a node of more links it is the angle carried from the node before.
  EXPECT_EQ(Search(Pair(pq, 0, &qr), pq, GUD_NEXT_ROUTE, 0), GUD_NEXT_FOLLOWING);
  EXPECT_EQ(static_cast<uint16_t>(table.incomingAngle), toR);
  EXPECT_EQ(carried, toR);
  EXPECT_EQ(table.angle[Branch("r")], 0);
  const RT_LinkItem qp = Link("q", "p");
  carried = 0x2000;
  Search(RT_RouteLinkPair{}, qp, GUD_NEXT_STRAIGHT, 0);
  EXPECT_EQ(table.count, 3);
  EXPECT_EQ(carried, 0x2000);
  // The first link of a section is never looked through.
  Search(Pair(pq, 0, &qr), pq, GUD_NEXT_ROUTE, 1);
  EXPECT_NE(carried, toR);
}

// Nine roads through one node: eighteen link ends, more than the walk returns and more than the
// branch store holds.
const char kStar[] = R"(
node x 139.0400000 35.0250000
node n0 139.0410967 35.0250000
node n1 139.0410306 35.0253081
node n2 139.0408401 35.0255791
node n3 139.0405484 35.0257802
node n4 139.0401904 35.0258872
node n5 139.0398096 35.0258872
node n6 139.0394516 35.0257802
node n7 139.0391599 35.0255791
node n8 139.0389694 35.0253081
node n9 139.0389033 35.0250000
node n10 139.0389694 35.0246919
node n11 139.0391599 35.0244209
node n12 139.0394516 35.0242198
node n13 139.0398096 35.0241128
node n14 139.0401904 35.0241128
node n15 139.0405484 35.0242198
node n16 139.0408401 35.0244209
node n17 139.0410306 35.0246919
road general : n0 x n9
road general : n1 x n10
road general : n2 x n11
road general : n3 x n12
road general : n4 x n13
road general : n5 x n14
road general : n6 x n15
road general : n7 x n16
road general : n8 x n17
)";

class CrowdedNodeTest : public NextLinkTest {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kStar));
  }
};

TEST_F(CrowdedNodeTest, TheOtherBranchesKeepAtMost14Items) {
  ErrorCapture errors;
  withOthers = true;
  const RT_LinkItem arriving = Link("n0", "x");
  Search(RT_RouteLinkPair{}, arriving, GUD_NEXT_STRAIGHT);
  ASSERT_EQ(table.count, RT_NEXT_LINKS_MAX);
  EXPECT_EQ(others.count, GUD_BRANCH_STORE_ITEMS);
  uint32_t copyable = 0;
  for (uint32_t i = 0; i < table.count; ++i) {
    if (candidates[i].head.linkId != next.head.linkId && candidates[i].head.linkId != arriving.head.linkId) ++copyable;
  }
  ASSERT_GT(copyable, GUD_BRANCH_STORE_ITEMS);
  ASSERT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_BRANCHES_DROPPED}));
  EXPECT_EQ(errors.errors[0].option, copyable - GUD_BRANCH_STORE_ITEMS);
  EXPECT_EQ(errors.errors[0].source, "GUD_GP_GetNextLinkAndAngle");
}

TEST_F(NextLinkTest, TheHolderReadsByRequestAndReleasesOnEveryPath) {
  const RT_LinkItem ab = Link("a", "b");
  GUD_LinkRequest request;
  request.parcel = ab.head.parcel;
  request.position = GUD_PointXY(ab, GUD_P0);
  struct Row {
    const char* name;
    uint32_t word;
    uint16_t linkWord;
    uint32_t status;
    PF_ParcelServer::Request::Kind read;
  };
  const Row rows[] = {
      {"plain, by position", GUD_READ_PLAIN, 0, 0, PF_ParcelServer::Request::kReadEx},
      {"whole record with its link section", GUD_READ_WHOLE, 0, 0, PF_ParcelServer::Request::kReadEx},
      {"sub-record 2, which the record lacks", GUD_READ_SUB_RECORD_2, 0, RT_ERR_NO_LINK_SECTION,
       PF_ParcelServer::Request::kReadEx},
      {"second accessor kind", GUD_READ_SECOND_KIND, 0, 0, PF_ParcelServer::Request::kReadEx},
      {"by link: row 1, column 0", GUD_READ_PLAIN, 0x4010, 0, PF_ParcelServer::Request::kRead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_->requests.clear();
    GUD_ParcelRecordHolder holder;
    request.word = row.word;
    request.linkWord = row.linkWord;
    KWI_BlockView data;
    const uint32_t status = holder.Read(request, &data);
    ASSERT_FALSE(server_->requests.empty());
    EXPECT_EQ(server_->requests.front().kind, row.read);
    if (row.read == PF_ParcelServer::Request::kRead) {
      EXPECT_EQ(server_->requests.front().a, 0);
      EXPECT_EQ(server_->requests.front().b, 1);
      continue;  // the fixture's parcel is not divided: what the read gives is the server's
    }
    EXPECT_EQ(status, row.status);
    if (status == 0) {
      EXPECT_FALSE(data.Empty());
    }
    EXPECT_TRUE(holder.Holds());
    holder.Release();
    EXPECT_FALSE(holder.Holds());
  }
  // A read the server fails answers the accessor's status; a position outside the data has no parcel.
  GUD_ParcelRecordHolder holder;
  KWI_BlockView data;
  request.word = GUD_READ_PLAIN;
  request.linkWord = 0;
  server_->FailReads(1, 0xF0580007u);
  EXPECT_EQ(holder.Read(request, &data), 0xF0580007u);
  request.parcel = {0, 0};
  request.position = KWI_PackXY(5000, 100);  // a parcel to the east of one outside the data
  EXPECT_EQ(holder.Read(request, &data), RT_ERR_CONVERT);
}

}  // namespace

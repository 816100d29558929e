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

namespace {

// Main grid, 25 m per character: a T-junction at b (spur b-e), a four-way crossing at c with the
// one-way road g-c-h (southbound only), and a fork at d into i (a ramp), m and k (a national road).
// A second grid, 1 m per character, holds the connector p-q; r and s are placed by coordinate.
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
road general : a b c d
road general : b e
road national oneway : g c h
road general ramp : d i
road general : d m
road national : d k
road general : m p
road minor : p q
road general : q r
road general : p s
)";

constexpr int16_t kEast = 0;

class NextLinkTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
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
  // Columns: road class, kind, direction, the shape reference's high half, 15 - block.
  EXPECT_EQ(table.roadClass[h], static_cast<uint16_t>(MapRoadKind::National));
  EXPECT_EQ(table.roadClass[d], static_cast<uint16_t>(MapRoadKind::General));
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

}  // namespace

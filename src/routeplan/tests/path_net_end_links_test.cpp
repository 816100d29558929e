// The region-data lookups of the search-end links on a network block written from a drawn map:
// the range that names a link's node, the link at the node in either direction, boundary nodes
// standing for their range, unusable nodes and the node limit, node positions; and the rectangle
// tests with their inclusive edges.
#include "routeplan/path_net_end_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapdata/kwi_view.h"
#include "maptext/maptext.h"
#include "mapwriter/kwi_netblock.h"

namespace {

const char* kLine = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
      |
      d
end
road national : a b c
road general : b d
)";

class NetEndLinks : public ::testing::Test {
 protected:
  // Links: 0 a-b, 1 b-c, 2 b-d; the range table names node b for links 1 and 2 and node a for 0.
  bool Build(std::map<std::string, uint16_t> nodeFlags = {}) {
    std::string error;
    if (!MapText_Parse(kLine, &map_, &error)) return false;
    KWW_NetBlockLayout layout;
    layout.nodeFlags = nodeFlags;
    std::vector<KWW_NetBlock> written;
    layout.ranges = {{KWW_NetLinkStartId(0), 1, Node("a")}, {KWW_NetLinkStartId(1), 64 + 1, Node("b")}};
    if (!KWW_BuildNetBlocks(map_, {layout}, &written, &error)) return false;
    // Node numbers come from the writer; the ranges must name them, so write twice.
    block_ = written[0];
    layout.ranges = {{KWW_NetLinkStartId(0), 1, Node("a")}, {KWW_NetLinkStartId(1), 64 + 1, Node("b")}};
    written.clear();
    if (!KWW_BuildNetBlocks(map_, {layout}, &written, &error)) return false;
    block_ = written[0];
    words_ = KWW_HostWords(block_.bytes);
    region_.block = KWI_BlockView(words_.data(), 2 * words_.size());
    return true;
  }
  uint16_t Node(const char* name) const {
    int n = map_.FindNode(name);
    return n < 0 || block_.nodeNumber.empty() ? 0 : static_cast<uint16_t>(block_.nodeNumber[static_cast<size_t>(n)]);
  }
  MapText map_;
  KWW_NetBlock block_;
  std::vector<uint16_t> words_;
  PATH_NetRegion region_;
};

TEST_F(NetEndLinks, TheRangeNamesTheNodeWhereTheLinkIsFound) {
  ASSERT_TRUE(Build());
  PATH_LocatedLink l;
  ASSERT_TRUE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(1), 1, PATH_EITHER_DIRECTION, 99, &l));
  EXPECT_EQ(l.node, Node("b"));
  EXPECT_EQ(l.farNode, Node("c"));
  EXPECT_EQ(l.rangeFirst, KWW_NetLinkStartId(1));
  EXPECT_EQ(l.rangeSpan, 1);
  EXPECT_GT(l.length, 0u);
  EXPECT_EQ(l.linkFlags & PATH_LL_RANGE_LEVEL, 0);
  EXPECT_EQ(l.linkCount, 3);
  // The last number of the range is inside it; the next is not.
  ASSERT_TRUE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(2) + 1, 0, PATH_EITHER_DIRECTION, 99, &l));
  EXPECT_EQ(l.farNode, Node("d"));
  EXPECT_FALSE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(2) + 2, 0, PATH_EITHER_DIRECTION, 99, &l));
  // A node index at the node limit fails.
  EXPECT_FALSE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(1), 1, PATH_EITHER_DIRECTION, Node("b"), &l));
}

TEST_F(NetEndLinks, ADirectionThatDoesNotMatchIsLookedUpFromTheFarNode) {
  ASSERT_TRUE(Build());
  PATH_LocatedLink either, at;
  ASSERT_TRUE(PATH_FindLinkAtNode(region_, KWW_NetLinkStartId(1), PATH_EITHER_DIRECTION, Node("b"), &either));
  uint8_t bit = (either.linkFlags & PATH_LL_DIRECTION) ? 1 : 0;
  EXPECT_FALSE(PATH_FindLinkAtNode(region_, KWW_NetLinkStartId(1), static_cast<uint8_t>(1 - bit), Node("b"), &at));
  ASSERT_TRUE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(1), 1, static_cast<uint8_t>(1 - bit), 99, &at));
  EXPECT_EQ(at.node, Node("c"));
  EXPECT_EQ(at.farNode, Node("b"));
  EXPECT_EQ(at.rangeFirst, either.rangeFirst);
}

TEST_F(NetEndLinks, BoundaryNodesStandForTheirRangeAndUnusableNodesFail) {
  ASSERT_TRUE(Build({{"b", 0x400}}));
  // Node a made unusable in the block (the writer never writes such a node).
  KWI_BlockView nodes = PATH_NetBlock_Table(region_.block, PATH_DIR_NODES);
  uint16_t header = 0;
  ASSERT_TRUE(nodes.Word(0, &header));
  size_t at = static_cast<size_t>(nodes.Base() - reinterpret_cast<const uint8_t*>(words_.data())) / 2 + header +
              3u * Node("a");
  words_[at] |= 0x8000;
  PATH_LocatedLink l;
  // A number of b's range that none of b's links holds.
  ASSERT_TRUE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(1) + 30, 0, PATH_EITHER_DIRECTION, 99, &l));
  EXPECT_EQ(l.linkFlags, PATH_LL_RANGE_LEVEL);
  EXPECT_EQ(l.nodeFlags & PATH_LN_BOUNDARY, PATH_LN_BOUNDARY);
  EXPECT_EQ(l.farNode, Node("b"));
  EXPECT_EQ(l.linkIndex, 0xFFFF);
  EXPECT_EQ(l.length, 0u);
  EXPECT_FALSE(PATH_LocateNetLink(region_, KWW_NetLinkStartId(0), 1, PATH_EITHER_DIRECTION, 99, &l));
  EXPECT_EQ(l.nodeFlags, PATH_LN_UNUSABLE);
}

TEST_F(NetEndLinks, NodePositions) {
  ASSERT_TRUE(Build());
  uint32_t pa[2], pb[2], la = 0, lb = 0;
  ASSERT_EQ(PATH_NodePosition(region_, Node("a"), pa, &la), 0);
  ASSERT_EQ(PATH_NodePosition(region_, Node("b"), pb, &lb), 0);
  EXPECT_EQ(la >> 16, lb >> 16) << "a and b lie on one row";
  EXPECT_NE(la & 0xFFFF, lb & 0xFFFF);
  EXPECT_EQ(pa[0] & 0xFF, 0u) << "byte 0 of the code stays 0";
  GEO_Pair ca{}, cb{};
  ASSERT_EQ(PATH_NodeCoordinate(region_, Node("a"), &ca), 0);
  ASSERT_EQ(PATH_NodeCoordinate(region_, Node("b"), &cb), 0);
  uint32_t metres = 0;
  ASSERT_EQ(GEO_Distance(ca, cb, &metres), 0);
  EXPECT_NEAR(metres, 400, 3) << "four grid columns of 100 m";
  uint32_t p[2], local;
  EXPECT_EQ(PATH_NodePosition(region_, 40, p, &local), PATH_ERR_NO_NODE_TABLE);
  EXPECT_EQ(PATH_NodePosition(PATH_NetRegion(), 0, p, &local), PATH_ERR_NO_NODE_POSITIONS);
}

TEST(NetEndLinkGeometry, RangesAndRectangles) {
  EXPECT_EQ(PATH_RangeCompare(99, 100, 5), -1);
  EXPECT_EQ(PATH_RangeCompare(100, 100, 5), 0);
  EXPECT_EQ(PATH_RangeCompare(105, 100, 5), 0) << "the range end is inclusive";
  EXPECT_EQ(PATH_RangeCompare(106, 100, 5), 1);
  EXPECT_EQ(PATH_RangeCompare(0xFFFFFFFF, 0xFFFFFFF0, 0xFFFF), 0) << "no wrap at the top";
  const int32_t box[4] = {0, 0, 10, 10};
  const int32_t in[2] = {10, 0}, out[2] = {11, 5};
  EXPECT_TRUE(PATH_PointInBox(in, box, 0, 0));
  EXPECT_FALSE(PATH_PointInBox(out, box, 0, 0));
  EXPECT_TRUE(PATH_PointInBox(out, box, 1, 0));
  // A cross of two rectangles holds no corner of the other: not an overlap.
  const int32_t wide[4] = {0, 4, 20, 6}, tall[4] = {9, 0, 11, 10}, inside[4] = {2, 2, 3, 3};
  EXPECT_EQ(PATH_ComparePointPairs(0, wide, tall), 0);
  EXPECT_EQ(PATH_ComparePointPairs(0, box, inside), 1);
  EXPECT_EQ(PATH_ComparePointPairs(0, inside, box), 1);
}

}  // namespace

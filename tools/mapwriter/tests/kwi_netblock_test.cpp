// The network block writer against bytes written by hand from the block's byte tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "mapwriter/kwi_netblock.h"

namespace {
std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Be24(uint32_t v) { return {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Dir(uint32_t offset, uint32_t size) { return Be32(offset) + Be16(size); }

const char* kPair = R"(
origin 139.5 35.5
spacing 100
grid
  a---b
end
road general oneway : a b
)";
}  // namespace

TEST(KwiNetBlockTest, TwoNodesMatchHandWrittenBytes) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kPair, &map, &error)) << error;
  std::vector<KWW_NetBlock> blocks;
  KWW_NetBlockLayout layout;
  layout.blockNo = 3;
  ASSERT_TRUE(KWW_BuildNetBlocks(map, {layout}, &blocks, &error)) << error;
  ASSERT_EQ(blocks.size(), 1u);

  // Positions in 1/8 arc-second and their cell of 4,096 units.
  const MapPoint& a = map.nodes[map.FindNode("a")].pos;
  const MapPoint& b = map.nodes[map.FindNode("b")].pos;
  uint32_t lat = static_cast<uint32_t>(a.lat / 32), lonA = static_cast<uint32_t>(a.lon / 32),
           lonB = static_cast<uint32_t>(b.lon / 32);
  uint32_t baseLat = lat / 4096 * 4096, baseLon = lonA / 4096 * 4096;
  ASSERT_EQ(lonB / 4096 * 4096, baseLon) << "both nodes in one cell";
  uint32_t metres = static_cast<uint32_t>(std::lround(MapPoint_DistanceMetres(a, b)));
  auto position = [&](uint32_t lon) {
    uint32_t fx = lon - baseLon, fy = lat - baseLat;
    return Be16((fx >> 4) & 0xFF) + Be16(((fx & 15) << 12) | fy);
  };

  std::string want = Be16(0) + Be16(0) + Be16(3) + Be16(0);
  // Directory: nodes at word 49 (8 words), links (8), attributes (9), shapes (15), link shapes (20);
  // the rest absent.
  want += Dir(49, 8) + Dir(57, 8) + Dir(65, 9);
  for (int e = 3; e < 7; ++e) want += Dir(0xFFFFFFFF, 0);
  want += Dir(74, 15) + Dir(0xFFFFFFFF, 0) + Dir(89, 20);
  for (int e = 10; e < 15; ++e) want += Dir(0xFFFFFFFF, 0);
  // Nodes: header length 2, count 2; one link each, lists at words 0 and 4.
  want += Be16(2) + Be16(2) + Be16(0) + Be16(0) + Be16(0) + Be16(0) + Be16(4) + Be16(0);
  // Links: far node, attribute record 0, east (90) or west (270) with no stored continuation, b seeing
  // the link against its stored sense; then each node's empty relation list.
  want += Be16(1) + Be16(0) + Be16(90 | (15 << 9)) + Be16(1);
  want += Be16(0) + Be16(0) + Be16(270 | (15 << 9) | 0x2000) + Be16(1);
  // Attributes: header 3 words, one record: identifiers 64 and +1, not paid for, general road (type
  // 5, grade 2) drivable in its stored sense only, the length in metres.
  want += Be16(3) + Be16(1) + Be16(0) + Be32(64) + Be16(1) + Be16(0) + Be16(0x8105) + Be16(metres);
  // Shapes: cell sizes, point table at word 8 (3 words), node positions at word 11.
  want += Be16(0) + Be24(4096) + Be24(4096) + Be16(0) + Be16(8) + Be16(3) + Be16(11);
  want += Be24(baseLat) + Be24(baseLon) + position(lonA) + position(lonB);
  // Link shapes: 16 bytes before the start; the index list at word 8 of the start, a non-zero word at
  // byte 12; one record at word 10: one offset (to b), as a (latitude, longitude) byte pair read byte
  // by byte in host order, halved until it fits a signed byte.
  uint32_t step = lonB - lonA, shift = 0;
  while ((step >> shift) > 127) ++shift;
  want += std::string(26, '\0') + Be16(8) + Be16(1) + Be16(0) + Be16(1) + Be16(10);
  want += Be16(1 | shift << 12) + Be16((step >> shift) << 8);
  EXPECT_EQ(blocks[0].bytes, want);
  EXPECT_EQ(blocks[0].nodeNumber[map.FindNode("b")], 1);
  EXPECT_EQ(blocks[0].recordLengths[2], 12);
}

TEST(KwiNetBlockTest, RefusesWhatTheFormatCannotHold) {
  std::string star = "origin 139.5 35.5\nnode hub 139.5 35.5\n";
  for (int i = 0; i < 16; ++i) {
    star += "node n" + std::to_string(i) + " " + std::to_string(139.5 + 0.001 * std::cos(i * 0.39)) + " " +
            std::to_string(35.5 + 0.001 * std::sin(i * 0.39)) + "\n";
    star += "road minor : hub n" + std::to_string(i) + "\n";
  }
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(star, &map, &error)) << error;
  std::vector<KWW_NetBlock> blocks;
  EXPECT_FALSE(KWW_BuildNetBlocks(map, {KWW_NetBlockLayout()}, &blocks, &error));
  EXPECT_NE(error.find("more than 15 links"), std::string::npos) << error;
  KWW_NetBlockLayout narrow;
  narrow.attrStride = 5;
  EXPECT_FALSE(KWW_BuildNetBlocks(map, {narrow}, &blocks, &error));
  // Node positions are reckoned in whole 1/8 arc-seconds of the parcel size.
  MapText pair;
  ASSERT_TRUE(MapText_Parse(kPair, &pair, &error)) << error;
  for (int32_t width : {0, 28800 + 16}) {
    KWW_NetBlockLayout odd;
    odd.parcelWidth = width;
    error.clear();
    EXPECT_FALSE(KWW_BuildNetBlocks(pair, {odd}, &blocks, &error)) << width;
    EXPECT_NE(error.find("parcel size"), std::string::npos) << error;
  }
}

// An entry range names its node in 10 bits: a block with ranges holds at most 1,024 nodes, and a
// box that cuts the same road in two gives blocks within it.
TEST(KwiNetBlockTest, ABlockWithEntryRangesHoldsAtMost1024Nodes) {
  std::string chain = "origin 139.5 35.5\n";
  for (int i = 0; i < 1025; ++i)
    chain += "node c" + std::to_string(i) + " " + std::to_string(139.5 + 0.0001 * i) + " 35.5\n";
  chain += "road minor :";
  for (int i = 0; i < 1025; ++i) chain += " c" + std::to_string(i);
  chain += "\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(chain, &map, &error)) << error;
  KWW_NetBlockLayout whole;
  whole.linkRanges = true;
  EXPECT_EQ(KWW_NetBlockNodeCount(map, {whole}), 1025u);
  std::vector<KWW_NetBlock> blocks;
  EXPECT_FALSE(KWW_BuildNetBlocks(map, {whole}, &blocks, &error));
  EXPECT_NE(error.find("1,024 nodes"), std::string::npos) << error;
  // Without ranges the same block is written; split at the middle node, both halves are.
  whole.linkRanges = false;
  EXPECT_TRUE(KWW_BuildNetBlocks(map, {whole}, &blocks, &error)) << error;
  MapPoint sw, ne;
  map.Bounds(&sw, &ne);
  const int32_t middle = map.nodes[static_cast<size_t>(map.FindNode("c512"))].pos.lon;
  KWW_NetBlockLayout west, east;
  west.linkRanges = east.linkRanges = west.box = east.box = true;
  west.southWest = {sw.lon, sw.lat - 100};
  west.northEast = {middle, ne.lat + 100};
  east.southWest = {middle, sw.lat - 100};
  east.northEast = {ne.lon + 1, ne.lat + 100};
  east.blockNo = 1;
  ASSERT_TRUE(KWW_BuildNetBlocks(map, {west, east}, &blocks, &error)) << error;
  EXPECT_EQ(blocks[0].mapNode.size() + blocks[1].mapNode.size(), 1025u);
  EXPECT_LE(blocks[0].mapNode.size(), KWW_NET_MAX_RANGED_NODES);
  EXPECT_LE(blocks[1].mapNode.size(), KWW_NET_MAX_RANGED_NODES);
}

// A link has one identifier per shape point: a winding road of 100 segments must not take the
// identifiers of the links after it (a route over the next link drew the winding one's far end).
TEST(KwiNetBlockTest, ALinkOfManySegmentsKeepsItsIdentifiersToItself) {
  std::string text = "origin 139.5 35.5\nspacing 100\ngrid\n  a---b---c\nend\nroad general : a";
  for (int k = 1; k < 100; ++k) text += " " + std::to_string(139.5 + 0.00002 * k) + "," + std::to_string(35.4999 - 0.00001 * (k % 2));
  text += " b\nroad general : b c\nroad general : a c\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  const std::vector<uint32_t> ids = KWW_NetLinkStartIds(map);
  ASSERT_EQ(ids.size(), 3u);
  const uint32_t segments[3] = {100, 1, 1};
  for (size_t l = 0; l < ids.size(); ++l) {
    EXPECT_EQ(ids[l] % 64, 0u) << l;
    if (l + 1 < ids.size()) {
      EXPECT_GT(ids[l + 1], ids[l] + segments[l]) << "link " << l << " runs into the next";
    }
    for (uint32_t k = 0; k <= segments[l]; ++k) EXPECT_EQ(KWW_NetLinkOfId(ids, ids[l] + k), l) << l << " " << k;
  }
  EXPECT_EQ(ids[0], KWW_NetLinkStartId(0));
  EXPECT_EQ(KWW_NetLinkOfId(ids, ids[0] - 1), SIZE_MAX);
}

// A toll gate at a node: each link that leaves it, in the sense that leaves it, is a marked expansion
// record standing for the gate's facility pair (its key, the toll gate attribute); the link that
// arrives there in its stored sense lists nothing, so that a route meets the gate once.
TEST(KwiNetBlockTest, ALinkLeavingATollGateExpandsIntoTheGatesFacilityPair) {
  MapText map;
  std::string error;
  ASSERT_TRUE(
      MapText_Parse("origin 139.5 35.5\nspacing 100\ngrid\n  a---b---c\nend\nroad general : a b\n"
                    "road general : b c\ntollgate @b\n",
                    &map, &error))
      << error;
  std::vector<KWW_NetBlock> blocks;
  ASSERT_TRUE(KWW_BuildNetBlocks(map, {KWW_NetBlockLayout{}}, &blocks, &error)) << error;
  const std::string& b = blocks.at(0).bytes;
  const size_t entry = 8 + 6 * 13;
  ASSERT_GE(b.size(), entry + 6);
  const uint32_t words = static_cast<uint8_t>(b[entry]) << 24 | static_cast<uint8_t>(b[entry + 1]) << 16 |
                         static_cast<uint8_t>(b[entry + 2]) << 8 | static_cast<uint8_t>(b[entry + 3]);
  // Attribute records: a-b first (met at a), then b-c. The gate's key is the first after the (absent)
  // junctions; the mark bit and the sub-entry count stand in the record's second word.
  const std::string pair = Be16(0) + Be16(4) + Be16(0x2000);
  const std::string expected = std::string(16, '\0') + Be32(6) + Be16(0) + Be16(1) + Be16(0) + Be16(2) +
                               Be16(0x8000) + Be16(0x8001) + pair +  // a-b against its sense, leaving b
                               Be16(0x0001) + Be16(0x8001) + pair;   // b-c along it, leaving b
  ASSERT_GE(b.size(), 2ull * words + expected.size());
  EXPECT_EQ(b.substr(2ull * words, expected.size()), expected);
}

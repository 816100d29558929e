// Relations, level correspondence, link matching, entry resolution, positions and octants, and the
// link label tables, over blocks the network block writer compiles.
#include <vector>

#include "net_fixture.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_net_relations.h"

namespace {

// The side road is listed first, so that b's slots on the upper level come in another order.
const char* kLevels = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---f
      |   |
      d---e
end
road general : b d
road national : a b c f
road general : d e
road expressway : c e
)";

// Selects the roads of an upper level. Nodes that touch only other kinds, such as d in the maps
// below, then have no counterpart there.
bool MainRoads(const MapRoad& r) { return r.kind == MapRoadKind::National || r.kind == MapRoadKind::Expressway; }

// Compiles one map into a lower block with all its roads and an upper block with the main roads
// only, and binds both. In the node lookups, the second argument of Ref picks the block: 0 for the
// lower one and 1 for the upper one.
class TwoLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KWW_NetBlockLayout low, high;
    low.blockNo = 1;
    high.level = 1;
    high.blockNo = 2;
    high.roads = MainRoads;
    // d lies on no road of the level above: flag 14 without an upper level.
    low.nodeFlags = {{"d", 0x4000}};
    // Three relations on the link from d to b, with kinds 1 to 3. The second names area 1, the
    // same as this block's number, while the third names area 99, so an area test lets one through
    // and stops the other.
    low.relations = {{"d", "b", 1, 42, 5, 0x1064},
                     {"d", "b", 2, 7, 3, 0, true, false, 1},
                     {"d", "b", 3, 9, 1, 0, true, true, 99}};
    ASSERT_TRUE(f.Build(kLevels, {low, high}));
    ASSERT_EQ(f.Bind(), 0);
    labels.Init(&f.net, &f.conditions, &f.sections);
    // The network finds the label tables through this pointer, so it is set after the tables are
    // initialised.
    f.net.labels = &labels;
  }
  NetFixture f;
  PATH_LinkLabelTable labels;
};

// A node is carried to the upper level through its correspondence index, and a link slot through
// the nibbles of the record. The results differ in form: MapNodeToLevel gives a bare node number,
// with 0x2000 for none, while MapNodeRefUp gives a full reference and a status.
TEST_F(TwoLevelTest, CorrespondenceToTheLevelAbove) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t b = f.Ref("b"), bUp = f.Ref("b", 1);
  EXPECT_EQ(PATH_Net_GetUpperLevelCount(n, b), 1u);
  EXPECT_EQ(PATH_Net_GetUpperLevelCount(n, f.Ref("d")), 0u);
  EXPECT_EQ(PATH_Net_MapNodeToLevel(n, b, 1), PATH_RefNode(bUp));
  EXPECT_EQ(PATH_Net_MapNodeToLevel(n, b, 0), 0x2000u);
  EXPECT_EQ(PATH_Net_MapNodeToLevel(n, f.Ref("d"), 1), 0x2000u) << "no higher level";
  uint32_t up = 0;
  EXPECT_EQ(PATH_Net_MapNodeRefUp(n, b, 1, &up), 0);
  EXPECT_EQ(up, bUp);
  EXPECT_EQ(PATH_Net_MapNodeRefUp(n, f.Ref("d"), 1, &up), PATH_NET_NO_HIGHER_NODE);

  // b holds b-d, a-b, b-c below; a-b, b-c above: the nibbles name the lower slots of the upper ones.
  uint32_t toA = f.SlotTo(b, "a"), toC = f.SlotTo(b, "c"), toD = f.SlotTo(b, "d");
  EXPECT_EQ(PATH_Net_CountUpperLinks(n, b), 2u);
  EXPECT_EQ(PATH_Net_GetLinkTop3(n, b, toD), 0u);
  // Starts at a value that is no slot here, so a call that succeeds without writing shows up.
  uint32_t out = 99;
  EXPECT_EQ(PATH_Net_MapSlotByNibbles(n, b, toA, &out), 0);
  EXPECT_EQ(out, f.SlotTo(bUp, "a"));
  EXPECT_EQ(PATH_Net_MapSlotByNibbles(n, b, toC, &out), 0);
  EXPECT_EQ(out, f.SlotTo(bUp, "c"));
  EXPECT_EQ(PATH_Net_MapSlotByNibbles(n, b, toD, &out), PATH_NET_NO_SLOT_CORR);
  // c has the same slot order on both levels: its record says so and the slot stands.
  uint32_t c = f.Ref("c");
  // Bit 0x400 of the record tells whether the slot order differs between the levels. While it is
  // clear the slot number is passed through unchanged.
  EXPECT_EQ(PATH_Net_GetCorrRecord(n, c, 1)[0] & 0x400, 0);
  EXPECT_EQ(PATH_Net_MapSlotByNibbles(n, c, 2, &out), 0);
  EXPECT_EQ(out, 2u);
  EXPECT_EQ(PATH_Net_GetCorrRecord(n, f.Ref("d"), 1), nullptr) << "no correspondence index";
  EXPECT_EQ(PATH_Net_MapSlotToUpper(n, b, toC, 0, PATH_RefNode(bUp), &out), 0);
  EXPECT_EQ(out, f.SlotTo(bUp, "c"));
}

TEST_F(TwoLevelTest, RelationRecordsAndTheirValues) {
  PATH_RoadNetwork* n = &f.net;
  // The variable is called a but refers to node d, the owner of the relations.
  uint32_t a = f.Ref("d");
  ASSERT_EQ(f.SlotTo(a, "b"), 0u);
  const uint16_t* r1 = PATH_Net_FindRelation(n, a, 0, 1);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1[1], 42);
  // The length word 0x1064 has exponent 1 and mantissa 0x064, so it decodes to 100 * 4 = 400.
  EXPECT_EQ(PATH_LinkLabelTable::DecodeLength(r1[2]), 0x064u << 2);
  EXPECT_EQ(PATH_Net_FindRelation(n, a, 0, 0), nullptr) << "the sorted list has passed kind 0";
  EXPECT_EQ(PATH_Net_FindRelation(n, a, 1, 1), nullptr) << "no slot 1";
  ASSERT_NE(PATH_Net_FindRelation(n, a, 0, 2), nullptr) << "its area word is the section's";
  EXPECT_EQ(PATH_Net_FindRelation(n, a, 0, 3), nullptr) << "a record of another area ends the lookup";
  uint32_t out = 0;
  // This lookup matches the key and the kind and returns the stored value: key 42 with kind 1
  // gives 5.
  EXPECT_EQ(PATH_Net_FindRelationValue(n, a, 0, 42, 1, &out), 0);
  EXPECT_EQ(out, 5u);
  EXPECT_EQ(PATH_Net_FindRelationValue(n, a, 0, 43, 1, &out), PATH_NET_NOT_MATCHED);
  EXPECT_EQ(PATH_Net_FindRelationValue(n, a, 0, 9, 3, &out), 0) << "no area test for values";
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(PATH_Net_FindRelationValue(n, f.Ref("b"), 0, 42, 1, &out), PATH_NET_NOT_MATCHED)
      << "only nodes with flag 14 and no upper level";
  // A record of length 0 ends the walk.
  uint16_t* list = const_cast<uint16_t*>(PATH_Net_GetRelationList(n, a));
  // The low three bits of this word are the record's length, which is the step to the next record;
  // a walk with a step of 0 would never move on. The edit changes the bound block itself, so it
  // comes after the other lookups.
  list[1] &= static_cast<uint16_t>(~7u);
  EXPECT_EQ(PATH_Net_FindRelation(n, a, 0, 1), nullptr);
  EXPECT_EQ(PATH_Net_FindRelationValue(n, a, 0, 42, 1, &out), PATH_NET_NOT_MATCHED);
}

// Building fills a table that leads from lower node numbers to upper ones. The first 72 bytes of
// the area are the descriptors, which must start as zero, while the rest is filled with 0xAB so
// that the results cannot come from memory that happened to be clear.
TEST_F(TwoLevelTest, LabelTablesLinkTheTopLevelToTheLevelAbove) {
  // Levels 1 and 2: the pair of the highest level but one with the section above it.
  PATH_SectionTable& t = PATH_SectionList::Table();
  // The blocks were compiled with the upper one at level 1, so the bound entries are raised by
  // hand to make the pair levels 1 and 2.
  t.entries[0].level = 1;
  t.entries[1].level = 2;
  t.maxLevel = 2;
  f.conditions.stageLimit = 2;
  std::vector<uint8_t> area(261556, 0xAB);
  std::vector<uint16_t> hash(PATH_LABEL_HASH_WORDS);
  std::fill(area.begin(), area.begin() + 72, 0);
  labels.AttachArea(area.data(), static_cast<uint32_t>(area.size()));
  ASSERT_EQ(labels.Build(hash.data()), 0);
  for (const char* name : {"a", "b", "c", "f", "e"}) {
    uint32_t low = f.Ref(name);
    EXPECT_TRUE(labels.HasUpper(low)) << name;
    EXPECT_EQ(labels.GetUpperNode(0, PATH_RefNode(low)), PATH_RefNode(f.Ref(name, 1))) << name;
    EXPECT_EQ(PATH_Net_MapNodeToLevel(&f.net, low, 1), PATH_RefNode(f.Ref(name, 1))) << name;
  }
  EXPECT_FALSE(labels.HasUpper(f.Ref("d")));
  EXPECT_EQ(f.conditions.flags & PATH_COND_TWINS, 0u);
  PATH_LabelDescriptor* d = labels.Descriptors();
  EXPECT_EQ(d[0].offset, PATH_LABEL_FIRST_TABLE);
  EXPECT_EQ(d[0].firstLevel, 1);
  EXPECT_EQ(d[0].secondBlockNo, 2);
  // A second build for the same sections keeps the table and builds nothing.
  uint16_t* table = PATH_LabelUpperTable(0);
  // d has no upper node, so a rebuild would not produce this value. Finding it again proves that
  // the second call reused the table.
  table[PATH_RefNode(f.Ref("d"))] = 0x1234;
  ASSERT_EQ(labels.Build(hash.data()), 0);
  EXPECT_EQ(PATH_LabelUpperTable(0)[PATH_RefNode(f.Ref("d"))], 0x1234);
}

TEST(LinkLabelTableTest, DecodeLengthAndSectionLookup) {
  // 0x3123 has exponent 3 and mantissa 0x123 = 291, and 291 * 4^3 = 18624.
  EXPECT_EQ(PATH_LinkLabelTable::DecodeLength(0x3123), 18624u);
  EXPECT_EQ(PATH_LinkLabelTable::DecodeLength(0x0FFF), 4095u);
  PATH_SectionList list;
  // The section table is static and shared between tests, so it is emptied before anything is
  // appended.
  PATH_SectionList::Clear();
  PATH_RegionData r;
  r.level = 1;
  r.recordIndex = 7;
  list.Append(r, 0);
  uint16_t out = 9;
  EXPECT_EQ(PATH_FindSectionById(list, 1, 7, &out, 1), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(PATH_FindSectionById(list, 1, 8, &out, 1), PATH_LABEL_NO_SECTION);
  // The same level and record are found when the last argument is 1 but not when it is 0.
  EXPECT_EQ(PATH_FindSectionById(list, 1, 7, &out, 0), PATH_LABEL_NO_SECTION);

  PATH_SearchConditions c;
  c.stageLimit = 2;
  PATH_RouteHeader rec{};
  // Bits 2 and 3 are set, and the lowest one names the exit slot. With four links that is slot 2;
  // with two links neither bit is in range, and the slot receives 0x200A.
  rec.exitMask = 0x0C;
  uint32_t slot = 0;
  EXPECT_EQ(PATH_Net_CheckLinkFlags(4, &rec, &slot, &c), 1);
  EXPECT_EQ(slot, 2u);
  EXPECT_EQ(PATH_Net_CheckLinkFlags(2, &rec, &slot, &c), 0) << "no slot of the mask below the count";
  EXPECT_EQ(slot, 0x200Au);
  // Flag 0x1000 alone turns the record away. Adding 0x40 lets it in until pass 1, and 0x2000 is
  // accepted in pass 1 but no longer in pass 2.
  rec.recordFlags = 0x1000;
  EXPECT_EQ(PATH_Net_CheckLinkFlags(4, &rec, &slot, &c), 0);
  rec.recordFlags = 0x1040;
  EXPECT_EQ(PATH_Net_CheckLinkFlags(4, &rec, &slot, &c), 1);
  c.pass = 1;
  EXPECT_EQ(PATH_Net_CheckLinkFlags(4, &rec, &slot, &c), 0);
  rec.recordFlags = 0x2000;
  EXPECT_EQ(PATH_Net_CheckLinkFlags(4, &rec, &slot, &c), 1);
  c.pass = 2;
  EXPECT_EQ(PATH_Net_CheckLinkFlags(4, &rec, &slot, &c), 0);
}

// Two overlapping blocks of one level around c and e, as a twin pair.
const char* kTown = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---f---g
      |   |
      d---e
end
road national : a b c f g
road general : b d
road general : d e
road expressway : c e
road minor : f g
)";

// Splits the town at c into a west and an east block of one level that both hold c and e, and
// appends them as a pair. Section 0 is west and section 1 is east.
class TwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KWW_NetBlockLayout west, east;
    NetFixture::SplitAt(kTown, "c", &west, &east);
    west.blockNo = 4;
    east.blockNo = 5;
    ASSERT_TRUE(f.Build(kTown, {west, east}));
    PATH_SectionList::Clear();
    ASSERT_EQ(f.sections.AppendPair(f.blocks[0]->data, f.blocks[1]->data), 1);
    ASSERT_EQ(f.BindAppended(&labels), 0);
  }
  NetFixture f;
  PATH_LinkLabelTable labels;
  // Short names for members of the fixture; f is declared above them and so exists when they are
  // bound.
  PATH_Coord* ends = f.endPoints;
  std::vector<uint16_t>& hash = f.hash;
};

// The twin tables work in both directions: a node that both blocks hold gives its number in the
// other block, and any other node gives 0xFFFF. The east block has four nodes, c, e, f and g, of
// which two match.
TEST_F(TwinTest, TwinTablesJoinTheNodesBothBlocksHold) {
  ASSERT_EQ(labels.Build(hash.data()), 0);
  EXPECT_NE(f.conditions.flags & PATH_COND_TWINS, 0u);
  for (const char* name : {"c", "e"}) {
    uint32_t w = f.Ref(name, 0), e = f.Ref(name, 1);
    EXPECT_EQ(PATH_Label_GetB(0, PATH_RefNode(w)), PATH_RefNode(e)) << name;
    EXPECT_EQ(PATH_Label_GetB(1, PATH_RefNode(e)), PATH_RefNode(w)) << name;
    EXPECT_TRUE(PATH_Label_IsSetB(f.sections, w)) << name;
  }
  for (const char* name : {"a", "b", "d"}) EXPECT_EQ(PATH_Label_GetB(0, PATH_RefNode(f.Ref(name, 0))), 0xFFFF) << name;
  EXPECT_EQ(PATH_Label_GetB(1, PATH_RefNode(f.Ref("g", 1))), 0xFFFF);
  EXPECT_EQ(labels.Descriptors()[0].matchCount, 2);
  EXPECT_EQ(labels.NodeCount(1), 4u);

  // Again: the tables are kept and the twin flag comes from the kept match count.
  f.conditions.flags = 0;
  PATH_LabelTwinTable(0)[PATH_RefNode(f.Ref("a", 0))] = 0x4321;
  ASSERT_EQ(labels.Build(hash.data()), 0);
  EXPECT_EQ(PATH_LabelTwinTable(0)[PATH_RefNode(f.Ref("a", 0))], 0x4321);
  EXPECT_NE(f.conditions.flags & PATH_COND_TWINS, 0u);
}

TEST_F(TwinTest, LinksSeenFromBothBlocksAndResolvedEntries) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t cW = f.Ref("c", 0), cE = f.Ref("c", 1);
  // 15 serves as a mark for no slot found. The loop looks for the link of western c that leaves
  // its block, which is the one to f.
  uint32_t out = 99, fromW = 15;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(n, cW); ++k)
    if (!PATH_Net_IsLinkInSection(n, cW, k)) fromW = k;
  ASSERT_NE(fromW, 15u);
  EXPECT_EQ(PATH_Net_MatchLinkPair(n, cE, cW, fromW, &out), 0);
  EXPECT_EQ(out, f.SlotTo(cE, "f"));
  EXPECT_EQ(PATH_Net_FindSameLink(n, cE, cW, fromW, &out), 0);
  EXPECT_EQ(out, f.SlotTo(cE, "f"));
  EXPECT_EQ(PATH_Net_MapSlotToTwin(n, cW, fromW, 0, PATH_RefNode(cE), &out), 0);
  EXPECT_EQ(out, f.SlotTo(cE, "f"));
  // a and c share no link, so there is nothing to match, although both are nodes of the same
  // block.
  EXPECT_EQ(PATH_Net_MatchLinkPair(n, f.Ref("a", 0), cW, fromW, &out), PATH_NET_NO_COMMON_LINK);
  EXPECT_EQ(PATH_Net_FindSameLink(n, cE, cW, 9, &out), PATH_NET_NOT_MATCHED);

  uint32_t section = 9, ref = 0;
  EXPECT_EQ(PATH_Net_FindNeighbourSection(n, cW, fromW, &section), 0);
  EXPECT_EQ(section, 1u);
  // f is not in the west block, so the far end is given as a reference into section 1. The far end
  // of a's link stays in section 0.
  EXPECT_EQ(PATH_Net_GetFarNodeRef(n, cW, fromW, &ref), 0);
  EXPECT_EQ(ref, f.Ref("f", 1));
  EXPECT_EQ(PATH_Net_GetFarNodeRef(n, f.Ref("a", 0), 0, &ref), 0);
  EXPECT_EQ(ref, f.Ref("b", 0));

  // Hand-built tree arrays: entry 33 reached a, whose entry block starts at 41; entry 41 is a's link
  // to b.
  std::vector<uint16_t> parent(64, 0), farNode(64, 0), flags(64, 0), keyMap(16, 0xFFFF);
  std::vector<uint8_t> labelBytes(16, 0);
  uint32_t a = PATH_RefNode(f.Ref("a", 0));
  // The slot is the distance from the start of the node's entry block: 41 - 41 = 0, the only link
  // of a. Its parent, entry 33, tells which node the block belongs to.
  keyMap[PATH_NodeKeyBase()[0] + a] = 41;
  farNode[33] = static_cast<uint16_t>(a);
  parent[41] = 33;
  std::vector<uint8_t> starts(sizeof(PATH_RouteHead) + 4 * sizeof(PATH_RouteHeader), 0);
  auto* list = reinterpret_cast<PATH_EndRecordList*>(starts.data());
  // With four start records, entries 0 to 3 are starts and have no parent link. Entry 3 takes its
  // slot from the exit mask instead, and 0x4 means slot 2.
  list->head.routeCount = 4;
  const_cast<PATH_RouteHeader*>(list->Record(3))->exitMask = 0x4;
  PATH_TreeArrays tree;
  tree.parent = parent.data();
  tree.farNode = farNode.data();
  tree.flags = flags.data();
  tree.entries = 64;
  tree.nodeKeyMap = keyMap.data();
  tree.labels = labelBytes.data();
  tree.keys = 16;
  tree.startRecords = list;
  uint32_t rb = f.Ref("b", 0);
  // The link is found from a's side, but the slot returned is the one at b that leads back to a.
  EXPECT_EQ(PATH_Net_ResolveRecordSlot(n, tree, rb, 41, &out), 0);
  EXPECT_EQ(out, f.SlotTo(rb, "a"));
  EXPECT_EQ(PATH_Net_ResolveRecordSlot(n, tree, rb, 3, &out), 0) << "a start entry takes its exit mask";
  EXPECT_EQ(out, 2u);
  const_cast<PATH_RouteHeader*>(list->Record(3))->recordFlags = 0x80;
  EXPECT_EQ(PATH_Net_ResolveRecordSlot(n, tree, rb, 3, &out), PATH_NET_NOT_MATCHED);

  int32_t slot = 0;
  uint32_t second = 9, r1 = 0, r2 = 0;
  EXPECT_EQ(PATH_Net_ResolveRecordLink(n, tree, 0, 41, &slot, &second, &r1, &r2), 0);
  EXPECT_EQ(r1, f.Ref("a", 0));
  EXPECT_EQ(slot, 0);
  // Moving the block start to 39 makes entry 41 slot 2, which is beyond a's single link, so the
  // call reports a range error.
  keyMap[PATH_NodeKeyBase()[0] + a] = 39;
  EXPECT_EQ(PATH_Net_ResolveRecordLink(n, tree, 0, 41, &slot, &second, &r1, &r2), PATH_NET_SLOT_RANGE);
}

TEST_F(TwinTest, PositionsAndOctantsAroundASectionEnd) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t c = f.Ref("c", 0);
  int32_t pos[2];
  ASSERT_EQ(PATH_Net_GetNodePosition(n, c, pos), 0);
  const MapPoint& p = f.map.nodes[f.map.FindNode("c")].pos;
  // Positions are held in steps of 32 map units, so the map's coordinates are rounded to that grid
  // before comparing.
  EXPECT_EQ(pos[0], p.lon / 32 * 32);
  EXPECT_EQ(pos[1], p.lat / 32 * 32);
  struct Case {
    int32_t dx, dy;
    uint32_t octant;
  } cases[] = {{-5, -5, 1}, {5, -5, 2}, {5, 5, 5}, {-5, 5, 6}, {-9, -5, 0}, {9, -5, 3}, {9, 5, 4}, {-9, 5, 7}, {0, 0, 5}};
  // The end point is placed so that (dx, dy) is the node's offset from it. A larger x offset gives
  // octant 0, 3, 4 or 7 and a tie goes to 1, 2, 5 or 6, while a zero offset counts as positive,
  // hence 5.
  for (const Case& k : cases) {
    ends[0] = {pos[0] - k.dx, pos[1] - k.dy};
    EXPECT_EQ(PATH_Net_ComputeOctant(n, c, 0), k.octant) << k.dx << " " << k.dy;
  }
  std::vector<uint8_t> labelBytes(16, 0);
  PATH_TreeArrays tree;
  tree.labels = labelBytes.data();
  tree.keys = 16;
  ends[0] = {pos[0] + 5, pos[1] + 5};
  EXPECT_EQ(PATH_Net_GetOctant(n, tree, c), 1u);
  // The label byte keeps the octant in its low bits, with 0x08 marking it as known.
  EXPECT_EQ(labelBytes[PATH_RefNode(c)], 0x08 | 1);
  // A fresh calculation would now see the offset (5, 5) and give 5, so the unchanged 1 must come
  // from the label byte.
  ends[0] = {pos[0] - 5, pos[1] - 5};
  EXPECT_EQ(PATH_Net_GetOctant(n, tree, c), 1u) << "remembered";
}

// Two links between the same pair of nodes: the neighbour's slot tells them apart.
TEST(SlotToNodeTest, TwoLinksToOneNeighbour) {
  NetFixture f;
  ASSERT_TRUE(f.Build(R"(
origin 139.5 35.5
spacing 100
grid
  x---y
end
road general : x y
road general : x 139.5020,35.5010 y
)"));
  ASSERT_EQ(f.Bind(), 0);
  uint32_t x = f.Ref("x"), y = f.Ref("y"), out = 9;
  // k is the slot at y. The slot found at x has to be the same physical link, which the shared
  // link end index confirms, even if the two nodes list the links in different orders.
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(PATH_Net_FindSlotToNode(&f.net, x, PATH_RefNode(y), k, &out), 0);
    EXPECT_EQ(PATH_Net_GetLinkEndIndex(&f.net, x, out, 0), PATH_Net_GetLinkEndIndex(&f.net, y, k, 0)) << k;
  }
  EXPECT_EQ(PATH_Net_FindSlotToNode(&f.net, x, PATH_RefNode(x), 0, &out), PATH_NET_NOT_MATCHED);
}

}  // namespace

namespace {
// The twin pair on the highest level but one, with the whole main-road network one level up: the
// twins join through the level above, and each takes the upper node numbers.
TEST(LinkLabelTableBuildTest, TwinsAndTheLevelAboveInOneBuild) {
  // The twins are sections 0 and 1 on level 1, and the main-road block is section 2 on level 2.
  // They are appended in that order, and the section numbers passed to node below rely on it.
  KWW_NetBlockLayout west, east, high;
  NetFixture::SplitAt(kTown, "c", &west, &east);
  west.level = east.level = 1;
  west.blockNo = 4;
  east.blockNo = 5;
  high.level = 2;
  high.blockNo = 9;
  high.roads = [](const MapRoad& r) { return r.kind == MapRoadKind::National || r.kind == MapRoadKind::Expressway; };
  NetFixture f;
  ASSERT_TRUE(f.Build(kTown, {west, east, high}));
  PATH_SectionList::Clear();
  ASSERT_EQ(f.sections.AppendPair(f.blocks[0]->data, f.blocks[1]->data), 1);
  f.sections.Append(f.blocks[2]->data, 0);
  PATH_LinkLabelTable labels;
  ASSERT_EQ(f.BindAppended(&labels), 0);
  std::vector<uint16_t>& hash = f.hash;
  ASSERT_EQ(labels.Build(hash.data()), 0);
  EXPECT_NE(f.conditions.flags & PATH_COND_TWINS, 0u);
  auto node = [&](const char* name, uint32_t s) { return PATH_RefNode(f.Ref(name, s)); };
  for (const char* twin : {"c", "e"}) {
    EXPECT_EQ(PATH_Label_GetB(1, node(twin, 1)), node(twin, 0)) << twin;
    EXPECT_EQ(PATH_Label_GetB(0, node(twin, 0)), node(twin, 1)) << twin;
  }
  // Both twins lead to the same upper node for c and e, while nodes held by only one of them are
  // checked from their own section.
  for (const char* name : {"a", "b", "c", "e"}) EXPECT_EQ(labels.GetUpperNode(0, node(name, 0)), node(name, 2)) << name;
  for (const char* name : {"c", "f", "g", "e"}) EXPECT_EQ(labels.GetUpperNode(1, node(name, 1)), node(name, 2)) << name;
  // d has only general roads, which the upper block leaves out.
  EXPECT_EQ(labels.GetUpperNode(0, node("d", 0)), 0xFFFF);
}

TEST(LinkLabelTableBuildTest, NoCommonLinksAndTooManyNodes) {
  // Two twin sections far apart share no link: tables of 0xFFFF only.
  NetFixture a;
  KWW_NetBlockLayout west, east;
  // Explicit boxes that meet at longitude 139.55 keep p-q in the west block and r-s in the east
  // one, with no node in common.
  west.box = east.box = true;
  west.southWest = {139 * kMapUnitsPerDegree, 35 * kMapUnitsPerDegree};
  west.northEast = {static_cast<int32_t>(139.55 * kMapUnitsPerDegree), 36 * kMapUnitsPerDegree};
  east.southWest = {static_cast<int32_t>(139.55 * kMapUnitsPerDegree), 35 * kMapUnitsPerDegree};
  east.northEast = {140 * kMapUnitsPerDegree, 36 * kMapUnitsPerDegree};
  east.blockNo = 1;
  ASSERT_TRUE(a.Build("node p 139.5 35.5\nnode q 139.501 35.5\nnode r 139.6 35.6\nnode s 139.601 35.6\n"
                      "road general : p q\nroad general : r s\n",
                      {west, east}));
  PATH_SectionList::Clear();
  a.sections.Append(a.blocks[0]->data, 0x8001);
  a.sections.Append(a.blocks[1]->data, 0x8002);
  PATH_LinkLabelTable labels;
  ASSERT_EQ(a.BindAppended(&labels), 0);
  // Set beforehand so that the check after the build shows the flag being taken away, not merely
  // never set.
  a.conditions.flags = PATH_COND_TWINS;
  std::vector<uint16_t>& hash = a.hash;
  ASSERT_EQ(labels.Build(hash.data()), 0);
  EXPECT_EQ(a.conditions.flags & PATH_COND_TWINS, 0u) << "cleared";
  EXPECT_EQ(PATH_Label_GetB(0, 0), 0xFFFF);
  EXPECT_EQ(PATH_Label_GetB(1, 1), 0xFFFF);

  // Five twin sections of 6,000 nodes each: six pairs whose first sections hold 36,000 nodes.
  NetFixture big;
  ASSERT_TRUE(big.Build(NetFixture::ChainMap(6000)));
  PATH_SectionList::Clear();
  // The same block is appended five times, which gives enough nodes without compiling five maps.
  for (int s = 0; s < 5; ++s) big.sections.Append(big.blocks[0]->data, 0x8001);
  PATH_LinkLabelTable bigLabels;
  ASSERT_EQ(big.BindAppended(&bigLabels), 0);
  std::vector<uint8_t>& area = big.area;
  // With the area filled with a nonzero pattern, the zeros expected in the first 72 bytes can only
  // have been written by the failing build.
  std::fill(area.begin(), area.end(), 0x5A);
  EXPECT_EQ(bigLabels.Build(hash.data()), PATH_LABEL_NO_ROOM);
  for (int i = 0; i < 72; ++i) ASSERT_EQ(area[i], 0) << "the descriptors are released";
}
}  // namespace

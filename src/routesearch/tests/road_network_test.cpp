// The road network accessor over blocks that the network block writer compiles from drawn maps.
#include <cmath>

#include "mapdata/kwi_packed.h"
#include "net_fixture.h"

namespace {

// 400 m between neighbouring nodes of a line. Every road is a toll road: usability and the junction
// class look at paid links alone.
const char* kTown = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---f---g---h
      |   |       |
      d---e       i
end
road national toll : a b c f g h
road general oneway toll : b d
road general toll : d e
road expressway toll : c e
road ferry toll : g i
noturn a b d
signal b
)";

// The accessor hands out const pointers into the compiled block. Casting the const away lets a
// test damage or edit that block in place, and the accessor reads the changed words on its next
// load.
uint16_t* Writable(const uint16_t* p) { return const_cast<uint16_t*>(p); }

// Each test gets its own freshly compiled and bound town, so words that one test overwrites cannot
// reach the next.
class RoadNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KWW_NetBlockLayout layout;
    // Node, link come from, link gone to, value, scale and whether the entry is in force. The
    // empty name in the second entry is stored as slot 15, which stands for no link. The third
    // entry is there to be ignored.
    layout.turnValues = {{"c", "e", "b", 200, 3, true}, {"c", "", "f", 7, 0, true}, {"f", "c", "g", 9, 0, false}};
    ASSERT_TRUE(f.Build(kTown, {layout}));
    ASSERT_EQ(f.Bind(), 0);
  }
  NetFixture f;
};

TEST_F(RoadNetworkTest, GettersReadTheFieldsTheWriterDeclared) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t b = f.Ref("b");
  ASSERT_EQ(PATH_Net_GetNodeLinkCount(n, b), 3u);
  // Slots are looked up by the neighbour's name, since their order in the record is the writer's
  // choice and not that of the drawing.
  uint32_t toA = f.SlotTo(b, "a"), toC = f.SlotTo(b, "c"), toD = f.SlotTo(b, "d");
  struct Case {
    const char* what;
    uint32_t got, want;
  } cases[] = {
      {"far node", PATH_Net_GetFarNode(n, b, toD), PATH_RefNode(f.Ref("d"))},
      {"direction west", PATH_Net_GetLinkField9(n, b, toA), 270},
      {"direction east", PATH_Net_GetLinkField9(n, b, toC), 90},
      {"direction south", PATH_Net_GetLinkField9(n, b, toD), 180},
      {"a-b is stored from a", PATH_Net_GetLinkFlag13(n, b, toA), 1},
      {"b-c is stored from b", PATH_Net_GetLinkFlag13(n, b, toC), 0},
      {"the road goes straight on", PATH_Net_GetStraightCode(n, b, toA), toC},
      {"and back", PATH_Net_GetStraightCode(n, b, toC), toA},
      {"a side road has no continuation", PATH_Net_GetStraightCode(n, b, toD), 15},
      {"national road", PATH_Net_GetLinkType4(n, b, toA), 2},
      {"general road", PATH_Net_GetLinkType4(n, b, toD), 5},
      {"road class of a plain link", PATH_Net_GetRoadClass(n, b, toA), 0},
      {"a toll road", PATH_Net_GetAttrFlag10(n, b, toA), 1},
      {"one signal at b", PATH_Net_GetAttrField0(n, b, toA), 1},
      {"no higher level", PATH_Net_GetLinkTop3(n, b, toA), 0},
      {"length in metres", PATH_Net_GetLinkLength(n, b, toA), 400},
      {"attribute index", PATH_Net_GetLinkNo15(n, b, toA), PATH_Net_GetLinkNo15(n, f.Ref("a"), 0)},
      {"link bits are masked, not shifted", PATH_Net_GetLinkBit13(n, b, toA) | PATH_Net_GetLinkBit15(n, b, toA), 0},
      {"one regulation", PATH_Net_GetRegulationCount(n, b), 1},
      {"3-word entries", static_cast<uint32_t>(PATH_Net_IsNodeFlag9(n, b)), 0},
      {"no upper level", PATH_Net_GetUpperLevelCount(n, b), 0},
      {"no correspondence", PATH_Net_GetCorrIndex(n, b), 0xFFFF},
      {"links of the record", PATH_Net_CountLinksOfNode(n, 0, PATH_RefNode(b)), 3},
      {"start identifier", PATH_Net_GetLinkEndIndex(n, b, toA, 0), KWW_NetLinkStartId(0)},
      {"end identifier", PATH_Net_GetLinkEndIndex(n, b, toA, 1), KWW_NetLinkStartId(0) + 1},
      {"side 2 reads as the start", PATH_Net_GetLinkEndIndex(n, b, toA, 2), KWW_NetLinkStartId(0)},
      {"slot 15 has no identifier", PATH_Net_GetLinkEndIndex(n, b, 15, 0), 0xFFFFFFFFu},
      {"own section", static_cast<uint32_t>(PATH_Net_IsLinkInSection(n, b, toA)), 1},
      {"a slot past the links", static_cast<uint32_t>(PATH_Net_IsValidLinkSlot(n, b, 3)), 0},
  };
  // The getters have all run by now, while the array was filled. EXPECT rather than ASSERT lets
  // one wrong getter be reported without hiding the others.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // The regulation word: a forbidding pair record, driven into the slot towards d out of the one from a.
  const uint16_t* lists = PATH_Net_GetNodeListsStart(n, b);
  ASSERT_NE(lists, nullptr);
  // The low byte is 0x80 | 127 = 0xFF. The high byte holds the slot driven into in its low four
  // bits and the slot come from in its high four bits: with d in slot 2 and a in slot 0 the word
  // would be 0x02FF.
  EXPECT_EQ(lists[0], 0x80 | 127 | ((toD | (toA << 4)) << 8));
  const uint16_t* relations = PATH_Net_GetRelationList(n, b);
  ASSERT_NE(relations, nullptr);
  EXPECT_EQ(relations[0], 1);
}

// A link is paid for on a toll road and on the expressways, whatever their toll flag; the others
// are free. With every link paid, the no-toll condition weighed every road alike and every ordinary
// road ran at the toll roads' fixed speed.
TEST(RoadNetworkPaidLinks, TollRoadsAndExpresswaysArePaidForTheRestIsFree) {
  NetFixture f;
  ASSERT_TRUE(f.Build(R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c---d---e---f
end
road national : a b
road general toll : b c
road expressway : c d
road urban_expressway : d e
road minor : e f
)"));
  ASSERT_EQ(f.Bind(), 0);
  struct Case {
    const char* from;
    const char* to;
    // Serves as the expected value twice: for the toll flag of the link and for its usability.
    int paid;
  } cases[] = {{"a", "b", 0}, {"b", "c", 1}, {"c", "d", 1}, {"d", "e", 1}, {"e", "f", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.to);
    const uint32_t r = f.Ref(c.from), k = f.SlotTo(r, c.to);
    EXPECT_EQ(PATH_Net_GetAttrFlag10(&f.net, r, k), static_cast<uint32_t>(c.paid));
    // Under the conditions the fixture sets, a link is usable just when it is paid for, so the two
    // free roads at the ends of the chain must be refused here.
    EXPECT_EQ(PATH_Net_IsLinkUsable(&f.net, r, k), c.paid);
  }
}

TEST_F(RoadNetworkTest, OneLinkSeenFromBothNodesAndPositionsAgreeWithTheShapeTable) {
  PATH_RoadNetwork* n = &f.net;
  for (const MapRoad& road : f.map.roads) {
    // Starts at 1 because each step takes the stretch between a shape node and the one before it.
    for (size_t i = 1; i < road.shape.size(); ++i) {
      const std::string& from = f.map.nodes[road.shape[i - 1].node].name;
      const std::string& to = f.map.nodes[road.shape[i].node].name;
      uint8_t a[6] = {}, b[6] = {};
      uint32_t ra = f.Ref(from), rb = f.Ref(to);
      // The six bytes identify the link itself and not the direction it is seen in, so a copy
      // taken from either end must match byte for byte.
      PATH_Net_CopyLinkEnds(n, a, ra, f.SlotTo(ra, to));
      PATH_Net_CopyLinkEnds(n, b, rb, f.SlotTo(rb, from));
      EXPECT_EQ(std::memcmp(a, b, 6), 0) << from << "-" << to;
    }
  }
  const uint8_t* cell = PATH_Net_GetCellSize(n, 0);
  ASSERT_NE(cell, nullptr);
  uint32_t cellFirst, cellSecond;
  // The cell size is packed as two 24-bit numbers, latitude extent first and longitude extent
  // second, the same order as in the shape points below.
  KWI_Unpack24Pair(cell, &cellFirst, &cellSecond);
  for (const MapNode& node : f.map.nodes) {
    uint32_t r = f.Ref(node.name);
    const uint8_t* pos = PATH_Net_GetNodePosRecord(n, 0, r);
    ASSERT_NE(pos, nullptr);
    // A node's position is stored relative to a shape point. Byte 1 of the position record is the
    // index of that point.
    const uint8_t* base = PATH_Net_GetShapePoint(n, 0, pos[1]);
    ASSERT_NE(base, nullptr) << node.name;
    uint32_t lat, lon;
    KWI_Unpack24Pair(base, &lat, &lon);
    uint16_t word;
    // The record is addressed by bytes, so the word is copied out instead of being read through a
    // uint16_t pointer that might not be aligned.
    std::memcpy(&word, pos + 2, 2);
    // Two 12-bit fractions are spread over byte 0 and the word. With pos[0] = 0x12 and word =
    // 0x3456, fx is 0x123 and fy is 0x456.
    uint32_t fx = (static_cast<uint32_t>(pos[0]) << 4) | (word >> 12), fy = word & 0xFFF;
    // The mask drops the top bit of the 24-bit base coordinate. The fraction counts 4096ths of the
    // cell, so fx = 2048 in a cell 1000 wide adds 500. The shift by 5 turns stored units of 32
    // back into map units.
    int32_t x = static_cast<int32_t>((lon & 0x7FFFFF) + ((fx * cellSecond) >> 12)) << 5;
    int32_t y = static_cast<int32_t>((lat & 0x7FFFFF) + ((fy * cellFirst) >> 12)) << 5;
    // The drawn position is rounded down to a multiple of 32 as well, because the block cannot
    // hold anything finer: 1000 becomes 992.
    EXPECT_EQ(x, node.pos.lon / 32 * 32) << node.name;
    EXPECT_EQ(y, node.pos.lat / 32 * 32) << node.name;
  }
  EXPECT_GE(PATH_Net_GetShapePointCount(n, f.Ref("a")), 1u);
}

TEST_F(RoadNetworkTest, TheCacheKeepsTheSixMostRecentNodes) {
  PATH_RoadNetwork* n = &f.net;
  const char* order[] = {"a", "b", "c", "d", "e", "f", "g"};
  int slots[7];
  // LookupNode returns the cache slot on success, so the array records where each of the seven
  // nodes was put. Seven is one more than the cache holds, which forces one replacement.
  for (int i = 0; i < 7; ++i) slots[i] = n->LookupNode(f.Ref(order[i]));
  // Each miss takes the slot after the cursor: a in 1, ... f in 0, and g replaces a.
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[5], 0);
  EXPECT_EQ(slots[6], 1);
  // Searches the key array directly. Asking LookupNode instead would load a node that is not there
  // and move the cursor, and so change what is being tested. A key is the node number and its
  // section.
  auto cached = [&](const char* name) {
    uint32_t r = f.Ref(name);
    for (int m = 0; m < PATH_NET_CACHE_SLOTS; ++m)
      if (n->keys[m][0] == PATH_RefNode(r) && n->keys[m][1] == 0) return m;
    return -1;
  };
  EXPECT_EQ(cached("a"), -1);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(cached(order[i]), slots[i]) << order[i];
  // A hit on c moves the cursor there, so the next miss replaces d, the slot after it.
  EXPECT_EQ(n->LookupNode(f.Ref("c")), slots[2]);
  // In numbers: a to g went to slots 1, 2, 3, 4, 5, 0 and 1. The hit on c leaves the cursor at 3,
  // so a goes to slot 4 and pushes out d, while e stays in 5.
  EXPECT_EQ(n->cursor, slots[2]);
  EXPECT_EQ(n->LookupNode(f.Ref("a")), slots[3]);
  EXPECT_EQ(cached("d"), -1);
  EXPECT_EQ(cached("e"), slots[4]);

  n->ResetCache();
  EXPECT_EQ(n->cursor, 0);
  EXPECT_EQ(cached("c"), -1);

  // Filled with 7 beforehand, so that the 0 expected for the section shows a real write.
  uint16_t out[2] = {7, 7};
  EXPECT_EQ(PATH_Net_MakeNodeRef(n, 0, PATH_RefNode(f.Ref("h")), out), 0);
  EXPECT_EQ(out[0], PATH_RefNode(f.Ref("h")));
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(PATH_Net_MakeNodeRef(n, 1, 0, out), PATH_NET_NO_SECTION);
  // The town has nine nodes, numbered 0 to 8, so 9 is the first number out of range.
  EXPECT_EQ(PATH_Net_MakeNodeRef(n, 0, 9, out), PATH_NET_NODE_RANGE);
  // A refused call leaves the output as it was: the node of h is still there from the successful
  // call.
  EXPECT_EQ(out[0], PATH_RefNode(f.Ref("h")));
}

TEST_F(RoadNetworkTest, RefusedAndDamagedNodesKeepFailing) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t e = f.Ref("e"), d = f.Ref("d"), g = f.Ref("g"), c = f.Ref("c");
  // The top bit of a node record's first word marks the node as not usable. The record itself
  // stays well formed, which is why this case gets a code different from the three damaged ones.
  Writable(PATH_Net_GetNodeRecord(n, 0, PATH_RefNode(e)))[0] |= 0x8000;
  // A link whose attribute index lies past the table.
  Writable(PATH_Net_GetLinkEntry(n, 0, d, 1))[1] = 0x7FFF;
  // A link count field of 15 asks for 16 links.
  Writable(PATH_Net_GetNodeRecord(n, 0, PATH_RefNode(g)))[0] |= 0x1E0;
  // A link list that starts past the table's end.
  Writable(PATH_Net_GetNodeRecord(n, 0, PATH_RefNode(c)))[0] |= 3;
  struct Case {
    const char* what;
    uint32_t ref;
    int code;
  } cases[] = {
      {"not usable", e, PATH_NET_NODE_REFUSED},
      {"attribute index out of range", d, PATH_NET_NODE_RANGE},
      {"sixteen links", g, PATH_NET_NODE_RANGE},
      {"link list outside the table", c, PATH_NET_NODE_RANGE},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(n->LookupNode(k.ref), k.code) << k.what;
    // The second lookup guards against a failed load leaving a key behind that would then be taken
    // for a valid hit.
    EXPECT_EQ(n->LookupNode(k.ref), k.code) << k.what << ", asked again";
    // The getters have no way to return an error code, so for a node that fails to load they
    // answer 0 or null. Callers depend on this instead of checking the lookup themselves.
    EXPECT_EQ(PATH_Net_GetNodeLinkCount(n, k.ref), 0u) << k.what;
    EXPECT_EQ(PATH_Net_GetFarNode(n, k.ref, 0), 0u) << k.what;
    EXPECT_EQ(PATH_Net_GetAttrRecord(n, k.ref, 0), nullptr) << k.what;
  }
  // The refused node stays in the cache with its key; the damaged ones leave their slot empty.
  int refused = 0, empty = 0;
  // Counts over all slots: e must be found once, and every other slot must hold the empty key
  // 0xFFFF, even though three more nodes were asked for.
  for (int m = 0; m < PATH_NET_CACHE_SLOTS; ++m) {
    if (n->keys[m][0] == PATH_RefNode(e)) ++refused;
    if (n->keys[m][0] == 0xFFFF) ++empty;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(empty, PATH_NET_CACHE_SLOTS - 1);
}

TEST_F(RoadNetworkTest, StraightContinuationOfRoadClassFive) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t c = f.Ref("c");
  // Rewrites one link of c. The low nine bits of link word 2 are the direction in degrees and the
  // four above them the stored straight code; 15 there means none is stored, which makes the
  // accessor work it out. Bits 4 to 6 of attribute word 4 are the road class, set to 5.
  auto set = [&](uint32_t k, uint32_t dir) {
    uint16_t* link = Writable(PATH_Net_GetLinkEntry(n, 0, c, k));
    link[2] = static_cast<uint16_t>((link[2] & ~0x1FFFu) | dir | (15u << 9));
    uint16_t* a = Writable(PATH_Net_GetAttrRecord(n, c, k));
    a[4] = static_cast<uint16_t>((a[4] & ~0x70u) | (5u << 4));
  };
  struct Case {
    const char* what;
    // Directions of slots 0 to 2, with slot 0 as the link come from. Straight on is its direction
    // plus 180: from 0 that is 180, so 200 deviates by 20 and 159 by 21. The limit of 20 is
    // included. From 10 it is 190, so 185 deviates by 5 and 100 by 90.
    uint32_t dirs[3];
    uint32_t want;
  } cases[] = {
      {"20 degrees beats 21", {0, 200, 159}, 1},
      {"21 and 25 degrees are not straight", {0, 201, 155}, 15},
      {"the first of two equal ones", {0, 160, 200}, 1},
      {"the deviation wraps over north", {10, 185, 100}, 1},
  };
  for (const Case& k : cases) {
    n->ResetCache();
    for (uint32_t s = 0; s < 3; ++s) set(s, k.dirs[s]);
    // GetAttrRecord inside set has loaded c again while it was being edited. Without this second
    // reset the call below could answer from a node loaded before the last words were written.
    n->ResetCache();
    EXPECT_EQ(PATH_Net_GetLinkCode(n, c, 0), k.want) << k.what;
  }
  // A stored code wins; a node of two links continues on its other link.
  EXPECT_EQ(PATH_Net_GetLinkCode(n, f.Ref("b"), f.SlotTo(f.Ref("b"), "a")), f.SlotTo(f.Ref("b"), "c"));
  // Node e has two links, to d in the west and to c in the north. They meet at a right angle.
  uint32_t e = f.Ref("e");
  uint16_t* link = Writable(PATH_Net_GetLinkEntry(n, 0, e, 1));
  link[2] |= 15u << 9;
  uint16_t* a = Writable(PATH_Net_GetAttrRecord(n, e, 1));
  a[4] = static_cast<uint16_t>((a[4] & ~0x70u) | (5u << 4));
  n->ResetCache();
  // The other link is taken although it is 90 degrees off the straight line, so the limit of 20
  // degrees does not apply to a node of two links.
  EXPECT_EQ(PATH_Net_GetLinkCode(n, e, 1), 0u);
  // Another road class does not look for a continuation.
  a[4] &= static_cast<uint16_t>(~0x70u);
  // The pointer a stays good across the reset, as it points into the block and not into the cache.
  n->ResetCache();
  EXPECT_EQ(PATH_Net_GetLinkCode(n, e, 1), 15u);
}

TEST_F(RoadNetworkTest, TurnValuesDirectionsUsabilityAndJunctions) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t c = f.Ref("c"), toB = f.SlotTo(c, "b"), toE = f.SlotTo(c, "e"), toF = f.SlotTo(c, "f");
  // The value is scaled by powers of four: 200 with scale 3 is 200 * 64 = 12800. The entry with
  // scale 0 further down reads back as plain 7.
  EXPECT_EQ(PATH_Net_GetTurnValue(n, c, toE, toB), 12800u);
  EXPECT_EQ(PATH_Net_GetTurnValue(n, c, 15, toB), 12800u) << "15 in the argument matches any slot";
  EXPECT_EQ(PATH_Net_GetTurnValue(n, c, toB, toF), 0u) << "15 in the entry matches only 15";
  EXPECT_EQ(PATH_Net_GetTurnValue(n, c, 15, toF), 7u);
  EXPECT_EQ(PATH_Net_GetTurnValue(n, f.Ref("f"), 0, 1), 0u) << "an entry not in force";

  // b-d is one-way from b: drivable from b in the search from the start, from d only backwards.
  uint32_t b = f.Ref("b"), d = f.Ref("d");
  // The last argument is the side of the search: 0 for the one from the start, which follows the
  // driving direction, and 1 for the backward one, which follows links against it.
  EXPECT_EQ(PATH_Net_GetDirFlag(n, b, f.SlotTo(b, "d"), 0), 1u);
  EXPECT_EQ(PATH_Net_GetDirFlag(n, b, f.SlotTo(b, "d"), 1), 0u);
  EXPECT_EQ(PATH_Net_GetDirFlag(n, d, f.SlotTo(d, "b"), 0), 0u);
  EXPECT_EQ(PATH_Net_GetDirFlag(n, d, f.SlotTo(d, "b"), 1), 1u);

  EXPECT_EQ(PATH_Net_IsLinkUsable(n, c, toB), 1);
  // The conditions are read at each call, so a changed flag takes effect without binding again.
  f.conditions.flags |= PATH_COND_TYPES_0_1;
  EXPECT_EQ(PATH_Net_IsLinkUsable(n, c, toB), 0) << "a national road under the types-0-and-1 rule";
  EXPECT_EQ(PATH_Net_IsLinkUsable(n, c, toE), 1) << "the expressway";
  // The links at b are national and general roads, and the rule refuses both kinds.
  EXPECT_EQ(PATH_Net_ClassifyJunction(n, b, 0), 0) << "nothing usable around b";
  // Has to be undone before the junction cases, which need the ordinary roads around d to be
  // usable.
  f.conditions.flags &= ~PATH_COND_TYPES_0_1;

  uint32_t i = f.Ref("i");
  struct Case {
    const char* what;
    // The slot k is the link the node was reached by, and it is left out of the search for a way
    // on. A number that is no slot of the node, such as 7 or 5 here, leaves nothing out. That is
    // how the single ferry link of i is a dead end with k = 0 but a way on with k = 5.
    uint32_t r, k;
    int want;
  } cases[] = {
      {"a drivable way on", d, f.SlotTo(d, "b"), 1},
      {"only a way that cannot be driven", d, f.SlotTo(d, "e"), 3},
      {"from no link, a drivable one found", d, 7, 2},
      {"a dead end", i, 0, 3},
      {"the way on is a ferry", i, 5, 4},
  };
  for (const Case& k : cases) EXPECT_EQ(PATH_Net_ClassifyJunction(n, k.r, k.k), k.want) << k.what;
  // With the search reversed, the one-way link b-d counts as drivable from d, so the junction that
  // gave 3 above now gives 1.
  f.conditions.reverse = 1;
  EXPECT_EQ(PATH_Net_ClassifyJunction(n, d, f.SlotTo(d, "e")), 1) << "backwards, b-d can be driven from d";
}

TEST_F(RoadNetworkTest, PackedLengthsAndAttributeRecords) {
  PATH_RoadNetwork* n = &f.net;
  uint32_t a = f.Ref("a");
  uint16_t* attr = Writable(PATH_Net_GetAttrRecord(n, a, 0));
  attr[5] = 0x7FFF;
  // The largest packed length: twelve bits of value and three of scale, in powers of four like the
  // turn values, so 4095 * 16384 = 67092480. The write shows without a cache reset, because the
  // length is read from the record itself.
  EXPECT_EQ(PATH_Net_GetLinkLength(n, a, 0), 67092480u);
  const uint16_t* p = nullptr;
  EXPECT_EQ(PATH_Net_GetAttrPtr(n, 0, PATH_Net_GetLinkNo15(n, a, 0), &p), 1);
  EXPECT_EQ(p, attr);
  // The number of link records is the first index past the table. The call returns 0 and also
  // clears the pointer, which still held the record from the call before.
  EXPECT_EQ(PATH_Net_GetAttrPtr(n, 0, f.blocks[0]->written.linkRecords, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PATH_Net_GetAttrSectionHeader(n, 0)[1], f.blocks[0]->written.linkRecords);
  EXPECT_EQ(PATH_Net_GetOptionalSection(n, 0), nullptr);
  EXPECT_EQ(PATH_Net_GetNodeLevel(n, a), 0u);
}

// Two blocks that overlap around c and e: the links that cross name the other block.
TEST(RoadNetworkBlocksTest, TwinSectionsShareIdentifiersAndWideEntriesNameTheOtherBlock) {
  NetFixture f;
  KWW_NetBlockLayout west, east;
  NetFixture::SplitAt(kTown, "c", &west, &east);
  // Block numbers that differ from the section indexes 0 and 1, so that a getter returning the one
  // for the other is caught.
  west.blockNo = 4;
  east.blockNo = 5;
  ASSERT_TRUE(f.Build(kTown, {west, east}));
  ASSERT_EQ(f.Bind(), 0);
  PATH_RoadNetwork* n = &f.net;
  // The key bases are running totals of the nodes per section. West holds a, b, c, d and e, east
  // holds c, e, f, g, h and i. The shared c and e count in both, which makes 11 for a map of nine
  // nodes.
  EXPECT_EQ(PATH_NodeKeyBase()[1], 5u);
  EXPECT_EQ(PATH_NodeKeyBase()[2], 5u + 6u);
  uint16_t tag[2];
  PATH_Net_GetSectionTag(n, tag, 1);
  EXPECT_EQ(tag[1], 5);

  uint32_t cWest = f.Ref("c", 0), cEast = f.Ref("c", 1);
  // In the east block the link from c to b leaves the block, so the entries of c are the wide ones
  // that have room for a neighbour's block number.
  EXPECT_EQ(PATH_Net_IsNodeFlag9(n, cEast), 1);
  // 15 is never a real slot, so it serves as the mark for not found. The link wanted is the only
  // one of c that leaves the block.
  uint32_t toB = 15;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(n, cEast); ++k)
    if (!PATH_Net_IsLinkInSection(n, cEast, k)) toB = k;
  ASSERT_NE(toB, 15u);
  EXPECT_EQ(PATH_Net_GetLinkNeighbourId(n, cEast, toB), 4u);
  // For a link that leaves the block, the far node is numbered in the neighbour's block, so it is
  // compared with b in section 0.
  EXPECT_EQ(PATH_Net_GetFarNode(n, cEast, toB), PATH_RefNode(f.Ref("b", 0)));
  // c-f seen from the west block (leaving it) and from the east block (inside it).
  uint32_t fWest = 15;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(n, cWest); ++k)
    if (!PATH_Net_IsLinkInSection(n, cWest, k)) fWest = k;
  ASSERT_NE(fWest, 15u);
  EXPECT_EQ(PATH_Net_GetLinkNeighbourId(n, cWest, fWest), 5u);
  uint8_t a[6], b[6];
  PATH_Net_CopyLinkEnds(n, a, cWest, fWest);
  PATH_Net_CopyLinkEnds(n, b, cEast, f.SlotTo(cEast, "f"));
  EXPECT_EQ(std::memcmp(a, b, 6), 0);
  // The expressway c-e lies in both blocks.
  PATH_Net_CopyLinkEnds(n, a, cWest, f.SlotTo(cWest, "e"));
  PATH_Net_CopyLinkEnds(n, b, cEast, f.SlotTo(cEast, "e"));
  EXPECT_EQ(std::memcmp(a, b, 6), 0);
}

TEST(RoadNetworkBindTest, NodeKeyCapacitiesOfBothSearchKinds) {
  struct Case {
    const char* what;
    bool oneSided;
    // Nodes in the first section, nodes in each further section, and the number of sections. The
    // sums are 4096 + 4096 = 8192 and 6000 * 5 = 30000, and the refused cases have one node more
    // in the first section.
    int first, others, sections;
    int code;
  } cases[] = {
      {"8,192 keys one-sided", true, 4096, 4096, 2, 0},
      {"8,193 keys one-sided", true, 4097, 4096, 2, PATH_NET_TOO_MANY_NODES},
      {"30,000 keys in both directions", false, 6000, 6000, 5, 0},
      {"30,001 keys in both directions", false, 6001, 6000, 5, PATH_NET_TOO_MANY_NODES},
  };
  for (const Case& k : cases) {
    NetFixture big, rest;
    ASSERT_TRUE(big.Build(NetFixture::ChainMap(k.first)));
    ASSERT_TRUE(rest.Build(NetFixture::ChainMap(k.others)));
    // The section list is cleared through a static call, so its contents are shared by all
    // fixtures. Whatever the builds above left there would add to the key count.
    PATH_SectionList::Clear();
    big.sections.Append(big.blocks[0]->data, 0);
    // The same compiled block is appended again for every further section. Keys are counted per
    // section, so repeats count in full and only two maps have to be built.
    for (int s = 1; s < k.sections; ++s) big.sections.Append(rest.blocks[0]->data, 0);
    big.conditions.sectionCount = big.sections.Count();
    big.conditions.oneSided = k.oneSided ? 1 : 0;
    big.net.Init(&big.conditions, nullptr, &big.sections, &big.flagMap, nullptr, nullptr);
    static const uint8_t kTime[8] = {};
    EXPECT_EQ(big.net.BindSections(kTime, 0, 0x2000), k.code) << k.what;
    // The total is filled in even when binding is refused: 6001 + 6000 * 4 = 30001.
    EXPECT_EQ(PATH_NodeKeyBase()[k.sections], static_cast<uint32_t>(k.first + k.others * (k.sections - 1))) << k.what;
  }
}

TEST(RoadNetworkBindTest, MissingTablesAndDamagedDirectories) {
  struct Case {
    const char* what;
    int entry;
    uint32_t offset;  // 0: keep
    uint16_t size;
    int code;
  } cases[] = {
      {"no node table", 0, 0, 0, 0x1801},
      {"no link table", 1, 0, 0, 0x1802},
      {"no attribute table", 2, 0, 0, 0x1803},
      {"no shape table", 7, 0, 0, 0x1804},
      {"node table offset none", 0, 0xFFFFFFFFu, 10, 0x2000},
      {"link table past the block", 1, 0x100000, 10, 0x2000},
      {"attribute table longer than the block", 2, 0, 0xFFFF, 0x2000},
  };
  for (const Case& k : cases) {
    NetFixture f;
    ASSERT_TRUE(f.Build(kTown));
    // The directory starts at word 4 of the block and has three words per table: offset high,
    // offset low and size. Entry 7, the shape table, therefore starts at word 25.
    uint16_t* dir = f.blocks[0]->words.data() + 4 + 3 * k.entry;
    if (k.offset) {
      // The high word comes first: 0x100000 is written as 0x0010 and 0x0000.
      dir[0] = static_cast<uint16_t>(k.offset >> 16);
      dir[1] = static_cast<uint16_t>(k.offset);
    }
    // Always overwritten, even where the offset is kept. A size of 0 means the table is missing,
    // and each of the four tables then has its own code; a table that lies outside the block gives
    // the general 0x2000.
    dir[2] = k.size;
    EXPECT_EQ(f.Bind(), k.code) << k.what;
  }
  NetFixture f;
  ASSERT_TRUE(f.Build(kTown));
  PATH_SectionList::Clear();
  f.conditions.sectionCount = 0;
  f.net.Init(&f.conditions, nullptr, &f.sections, &f.flagMap, nullptr, nullptr);
  static const uint8_t kTime[8] = {};
  EXPECT_EQ(f.net.BindSections(kTime, 0, 0x2000), 0x2000) << "no sections";
  PATH_RegionData none;
  // A section without data is different from no section at all: the list has an entry, but there
  // is no block behind it. Binding must refuse both.
  f.sections.Append(none, 0);
  EXPECT_EQ(f.net.BindSections(kTime, 0, 0x2000), 0x2000) << "no block";
  const uint8_t* blocks[5] = {};
  PATH_RoadNetwork_CollectBlocks(f.sections, blocks);
  EXPECT_EQ(blocks[0], nullptr);
}

}  // namespace

namespace {
// The sample map as one block: every node loads, every link reads alike from both of its nodes, and
// every node's position record gives back its position.
TEST(RoadNetworkSampleTest, EveryNodeOfTheSampleMapLoads) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  NetFixture f;
  // The fixture builds from map text, so the parsed file is written back out as text first.
  ASSERT_TRUE(f.Build(MapText_Write(map)));
  ASSERT_EQ(f.Bind(), 0);
  PATH_RoadNetwork* n = &f.net;
  const KWW_NetBlock& block = f.blocks[0]->written;
  size_t links = 0;
  for (size_t node = 0; node < block.mapNode.size(); ++node) {
    uint32_t r = PATH_NodeRef(0, static_cast<uint32_t>(node));
    // A successful lookup gives a cache slot, while a failed one gives a code, which is not below
    // the number of slots.
    ASSERT_LT(n->LookupNode(r), PATH_NET_CACHE_SLOTS) << node;
    for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(n, r); ++k) {
      uint32_t far = PATH_NodeRef(0, PATH_Net_GetFarNode(n, r, k));
      uint32_t id = PATH_Net_GetLinkEndIndex(n, r, k, 0);
      bool back = false;
      // All slots of the far node are searched, because two nodes may be joined by more than one
      // link. The match must lead back here, carry the same start identifier and have the opposite
      // stored-from flag, since a link is stored from just one of its ends.
      for (uint32_t j = 0; j < PATH_Net_GetNodeLinkCount(n, far); ++j)
        back = back || (PATH_Net_GetFarNode(n, far, j) == node && PATH_Net_GetLinkEndIndex(n, far, j, 0) == id &&
                        PATH_Net_GetLinkFlag13(n, far, j) != PATH_Net_GetLinkFlag13(n, r, k));
      EXPECT_TRUE(back) << "node " << node << " slot " << k;
      ++links;
    }
  }
  // Each link record is met twice, once from either end. The nine links of the town above would
  // give 18.
  EXPECT_EQ(links, 2u * block.linkRecords);
}
}  // namespace

// Link times, link costs and turn costs of the evaluators; the search work area's trees.
#include <cstring>
#include <vector>

#include "net_fixture.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_search_tree.h"

namespace {

// The base with slots the test fills itself.
class Slots : public PATH_LinkCost {
 public:
  // Both preparations do nothing, so the values a test puts into a slot survive until the cost is
  // computed. Set leaves flags and delays alone; tests write those directly.
  void PrepareNode() override {}
  void PrepareLink(int, int) override {}
  void Set(int slot, uint32_t length, uint16_t type, uint16_t grade, uint16_t roadClass = 1, uint16_t levelFigure = 1) {
    links[slot].length = length;
    links[slot].linkType = type;
    links[slot].gradeIndex = grade;
    links[slot].roadClass = roadClass;
    links[slot].levelFigure = levelFigure;
  }
};

// The evaluator points at this object's own params and setting, so a copied fixture would still
// refer to the original's. The tests build a new one per case where costs are cached in the slot
// or add to the parameters.
struct CostFixture {
  CostFixture() {
    c.params = &p;
    c.setting = &s;
  }
  uint32_t Cost(int slot = 0) {
    uint32_t out = 0;
    EXPECT_TRUE(c.GetCachedCost(slot, &out));
    return out;
  }
  PATH_CostParam p;
  PATH_SearchSetting s;
  Slots c;
};

TEST(LinkTimeTest, SpeedsGradesDelaysAndHours) {
  // 1,000 m at grade 2: 1,000,000 / speed tenths of a second.
  const uint32_t byType[16] = {531, 626, 1111, 1200, 1200, 1333, 1385, 1200, 1501, 1501, 1200, 1200, 1200, 1200, 1200, 0};
  for (uint16_t type = 0; type < 16; ++type) {
    CostFixture f;
    f.c.Set(0, 1000, type, 2);
    EXPECT_EQ(f.c.ComputeTime(0), byType[type]) << "type " << type;
  }
  // A flag of -1 sets none. Over the plain 531, two delays add 100 each, two short ones 50 each,
  // and hour 8 with flag 9 adds 600. The ferry runs at 833 even at grade 4: 833,000 / 833 = 1,000.
  // A length of 0 costs nothing.
  struct Case {
    const char* what;
    uint32_t length;
    uint16_t type, grade;
    int flag;
    uint16_t delays;
    uint32_t hour, want;
  } cases[] = {
      {"grade 0", 1000, 0, 0, -1, 0, 0, 1328},
      {"second value of the pair", 1000, 0, 2, 1, 0, 0, 510},
      {"fixed speed of a flagged ordinary road", 1000, 2, 2, 0, 0, 0, 750},
      {"two delays", 1000, 0, 2, -1, 2, 0, 731},
      {"two short delays", 1000, 0, 2, 10, 2, 0, 631},
      {"hour 8", 1000, 0, 2, 9, 0, 8, 1131},
      {"ferry of 833 m", 833, 10, 4, -1, 0, 0, 1000},
      {"no link", 0, 0, 2, -1, 0, 0, 0},
  };
  for (const Case& k : cases) {
    CostFixture f;
    f.c.Set(0, k.length, k.type, k.grade);
    if (k.flag >= 0) f.c.flags[0][k.flag] = 1;
    f.c.links[0].delayCount = k.delays;
    f.c.hour = k.hour;
    EXPECT_EQ(f.c.ComputeTime(0), k.want) << k.what;
  }
  CostFixture f;
  f.c.Set(0, 1000, 0, 2);
  uint32_t seconds = 0;
  EXPECT_TRUE(f.c.GetTimeSeconds(0, &seconds));
  EXPECT_EQ(seconds, 53u);
  // Slot 28 is out of range and is refused.
  EXPECT_FALSE(f.c.GetTimeSeconds(28, &seconds));
  f.c.turnTime = 1000;
  EXPECT_TRUE(f.c.GetTurnSeconds(&seconds));
  EXPECT_EQ(seconds, 90u) << "capped";
  f.c.turnTime = 444;
  f.c.GetTurnSeconds(&seconds);
  EXPECT_EQ(seconds, 44u) << "rounded half up from 44.4";
  f.c.turnTime = PATH_COST_UNSET;
  EXPECT_FALSE(f.c.GetTurnSeconds(&seconds));
  // Starts at 9 to show that a failed call still writes the output, setting it to 0.
  uint32_t v = 9;
  EXPECT_FALSE(f.c.GetTurnCostValue(&v));
  EXPECT_EQ(v, 0u);
}

TEST(LinkCostTest, TheDefaultWeightsOverRoadClassesAndSwitches) {
  // The multipliers act on the finished cost: 1,119 x 7 = 7,833 for road class 7, 943 x 6 = 5,658
  // for switch A and 694 x 6 = 4,164 for switch B.
  struct Case {
    const char* what;
    uint16_t type, roadClass;
    int flag0;
    uint32_t switchA, switchB, want;
  } cases[] = {
      // 1,000 m national road: W0 = W2 = W3 = 1,111, W1 = 1,200; (12 W3 + 10 W1 + 78 W0) / 100 = 1,119.
      {"road class 0 gets the length share and a fifth", 2, 0, 0, 0, 0, 1326},
      {"road class 7 times 7", 2, 7, 0, 0, 0, 7833},
      {"road class 1 unchanged", 2, 1, 0, 0, 0, 1119},
      {"a flagged ordinary road at the fixed speed", 2, 0, 1, 0, 0, 943},
      {"switch A: times 6", 2, 0, 1, 1, 0, 5658},
      // Link type 0: W3 x 80 %, W2 x 480 %.
      {"link type 0", 0, 0, 0, 0, 0, 694},
      {"switch B: times 6", 0, 0, 0, 0, 1, 4164},
  };
  for (const Case& k : cases) {
    CostFixture f;
    f.p.switchA = k.switchA;
    f.p.switchB = k.switchB;
    f.c.Set(0, 1000, k.type, 2, k.roadClass);
    f.c.flags[0][0] = static_cast<uint32_t>(k.flag0);
    EXPECT_EQ(f.Cost(), k.want) << k.what;
  }
}

TEST(LinkCostTest, TheRunningLengthOfLinkType0AndTheGradeFactor) {
  // With weight2 alone at 100 the cost is the time times the factor: 531 x 480 % = 2,548. After
  // 200 km the factor loses 12 and is 468 %, giving 2,485; the setting word brings it to 456 % and
  // 2,421. After 10,000 km the loss would be 625, so the floor of 100 % holds and the plain 531
  // remains.
  struct Case {
    const char* what;
    uint32_t length, runningBefore, settingWord, want;
  } cases[] = {
      {"1,000 m at 480 %", 1000, 0, 0, 2548},
      {"5,000 m early in a search at 480 %", 5000, 0, 0, 12744},
      {"15,000 m at 464 %", 15000, 0, 0, 36962},
      {"25,000 m at 450 %", 25000, 0, 0, 59742},
      {"past 100 km the factor falls by the sum / 16,000", 1000, 200000, 0, 2485},
      {"the setting word pulls it toward 450 %", 1000, 200000, 800000, 2421},
      {"at least 100 %", 1000, 10000000, 0, 531},
  };
  for (const Case& k : cases) {
    CostFixture f;
    f.p.weight0 = f.p.weight1 = f.p.weight3 = f.p.weight4 = 0;
    f.p.weight2 = 100;
    f.p.offsetValues[0] = k.runningBefore;
    f.s.settingWord = k.settingWord;
    f.c.Set(0, k.length, 0, 2);
    EXPECT_EQ(f.Cost(), k.want) << k.what;
    // Costing a link of type 0 has a side effect: its length is added to the running sum in the
    // parameters. The same link costed later in a search can therefore get a lower factor.
    EXPECT_EQ(f.p.offsetValues[0], k.runningBefore + k.length) << k.what;
  }
  // Only weight3 counts here. Grade 4 gives 510, which level figure 5 leaves alone and level
  // figure 0 raises to 510 x 120 % = 612.
  struct Grade {
    const char* what;
    uint16_t grade, levelFigure;
    uint32_t want;
  } grades[] = {
      {"a negative r raises W3", 0, 1, 6109},
      {"grade 4 lowers it, level figure 0 takes 120 %", 4, 0, 612},
      {"a level figure of 4 or more takes no final percentage", 4, 5, 510},
  };
  for (const Grade& k : grades) {
    CostFixture f;
    f.p.weight0 = f.p.weight1 = f.p.weight2 = f.p.weight4 = 0;
    f.p.weight3 = 100;
    f.c.Set(0, 1000, 2, k.grade, 1, k.levelFigure);
    EXPECT_EQ(f.Cost(), k.want) << k.what;
  }
}

TEST(LinkCostTest, ConditionFactors) {
  // Weight0 alone at 100 makes the plain cost 1,111. The penalty adds 600,000; road modes 1 and 2
  // take 130 % and 105 %; stage 2 multiplies by 8. For road class 3 the order shows: 1,111 x 120 %
  // = 1,333, x 8 = 10,664, + 1,200 = 11,864. The last 112 is what remains after 999, 90 % of
  // 1,111, is taken off.
  struct Case {
    const char* what;
    int flag;
    uint32_t stage;
    uint16_t roadMode;
    uint8_t optionC;
    uint16_t roadClass;
    uint32_t want;
  } cases[] = {
      {"condition penalty of stage 1", 5, 1, 0, 1, 1, 601111},
      {"no penalty without option C", 5, 1, 0, 0, 1, 1111},
      {"route type in road mode 1", 2, 0, 1, 0, 1, 1444},
      {"route type in road mode 2", 2, 0, 2, 0, 1, 1166},
      {"route type multiplier of stage 2", 2, 2, 0, 0, 1, 8888},
      {"road class 3 adds 1,200 after the multiplier", 2, 2, 0, 0, 3, 11864},
      {"halved", 6, 0, 0, 0, 1, 555},
      {"condition weight at stage 0", 7, 0, 0, 0, 1, 1000},
      {"condition factor of stage 2", 7, 2, 0, 0, 1, 112},
  };
  for (const Case& k : cases) {
    CostFixture f;
    f.p.weight1 = f.p.weight2 = f.p.weight3 = f.p.weight4 = 0;
    f.p.weight0 = 100;
    f.p.conditionFactors[1] = 90;
    f.s.roadMode = k.roadMode;
    f.s.optionC = k.optionC;
    f.c.stage = k.stage;
    f.c.Set(0, 1000, 2, 2, k.roadClass);
    f.c.flags[0][k.flag] = 1;
    EXPECT_EQ(f.Cost(), k.want) << k.what;
  }
  CostFixture f;
  f.p.weight1 = f.p.weight2 = f.p.weight3 = f.p.weight4 = 0;
  f.p.weight0 = 100;
  // The mode has to be set before the cost is read. At 833 m the ferry's plain time is 1,000, so
  // 330 cannot be mistaken for it.
  f.p.SetMode(0);
  f.c.Set(0, 833, 10, 2);
  EXPECT_EQ(f.Cost(), 330u) << "a ferry takes the mode's first value";
}

TEST(TurnCostTest, TransitionsBetweenLinkTypes) {
  CostFixture f;
  // The values are far enough apart for a sum to show its parts. Onto a ferry of class 0 costs
  // modeValueB and the last entry, 1,000 + 7; 160 is half of the 300 plus the 10.
  uint32_t T[5] = {10, 20, 300, 500, 7};
  std::memcpy(f.p.transition, T, sizeof T);
  f.p.modeValueB = 1000;
  // The arguments are the outgoing type, the incoming type, the outgoing road class, a value left
  // at 0 here, and the marks of the outgoing and the incoming link. Since the call takes them
  // directly, one fixture can serve all the cases.
  struct Case {
    const char* what;
    int32_t a, b;
    uint32_t c, d, e, f, want;
  } cases[] = {
      {"same type", 2, 2, 0, 0, 0, 0, 0},
      {"to a lower type", 2, 5, 0, 0, 0, 0, 0},
      {"to a higher type of class 0 from type 2", 5, 2, 0, 0, 0, 0, 7},
      {"only the incoming link marked", 2, 2, 0, 0, 0, 1, 10},
      {"only the outgoing link marked", 2, 2, 0, 0, 1, 0, 20},
      {"onto a ferry", 10, 2, 0, 0, 0, 0, 1007},
      {"onto a ferry, class unknown", 10, 2, 255, 0, 0, 0, 1000},
      {"off type 0, unmarked", 2, 0, 0, 0, 0, 0, 300},
      {"off type 0 onto type 1, marked: then step 6", 1, 0, 0, 0, 1, 0, 160},
      {"off type 0 onto type 2, marked", 2, 0, 0, 0, 1, 0, 223},
      {"off type 1, unmarked", 2, 1, 0, 0, 0, 0, 500},
      {"off type 1, marked", 3, 1, 0, 0, 1, 0, 363},
      {"onto type 0, unmarked", 0, 2, 0, 0, 0, 0, 300},
      {"onto type 0 from type 1, marked: the end", 0, 1, 0, 0, 0, 1, 150},
      {"onto type 0 from type 2, marked", 0, 2, 0, 0, 0, 1, 213},
      {"onto type 1, unmarked", 1, 3, 0, 0, 0, 0, 500},
      {"onto type 1, marked", 1, 3, 0, 0, 0, 1, 353},
      {"road class 5 takes no T4", 5, 2, 5, 0, 0, 0, 0},
      {"road class 3 neither", 5, 2, 3, 0, 0, 0, 0},
      {"from type 5 no T4", 6, 5, 0, 0, 0, 0, 0},
      {"from type 3", 4, 3, 0, 0, 0, 0, 7},
  };
  for (const Case& k : cases) EXPECT_EQ(f.c.GetTurnCost(k.a, k.b, k.c, k.d, k.e, k.f), k.want) << k.what;
}

TEST(TurnCostTest, TurnAnglesAndJunctionShapes) {
  CostFixture f;
  // One value per 15 degrees, chosen by angle / 15 rounded down. An angle of 170 falls in sector
  // 11, which is free; 0 and 359 are the sharpest turns. The loop tries each sector at its start
  // for type 8 and inside it for the general table.
  const uint32_t general[24] = {2400, 800, 300, 120, 100, 60, 30, 20, 15, 10, 5, 0,
                                5, 15, 25, 35, 60, 160, 180, 240, 480, 700, 1000, 2800};
  const uint32_t type8[24] = {3600, 1200, 840, 420, 250, 150, 132, 84, 56, 28, 14, 0,
                              0, 14, 28, 56, 100, 180, 190, 250, 420, 840, 1200, 3600};
  for (int s = 0; s < 24; ++s) {
    EXPECT_EQ(f.c.GetTurnAngleCost(s * 15 + 7, 5, 0, 0, 1, 100, 0, 0xFFFF), general[s]) << s;
    EXPECT_EQ(f.c.GetTurnAngleCost(s * 15, 8, 0, 0, 1, 100, 0, 0xFFFF), type8[s]) << s;
  }
  // Indexed by junction value. Entry 0 is only a filler, since the loop starts at 1 and value 0
  // has its own case below. At 170 degrees the angle itself costs nothing, so just the addition
  // and the fixed 50 of mode 1 remain.
  const uint32_t additions[15] = {0, 0, 0, 0, 0, 0, 4, 8, 12, 16, 20, 40, 60, 70, 80};
  for (uint32_t v = 1; v < 15; ++v) EXPECT_EQ(f.c.GetTurnAngleCost(170, 5, 0, 0, 1, 100, 1, v), additions[v] + 50) << v;
  // At 300 degrees the table gives 480, which mode 1 scales to 248. Junction value 11 adds 40 and
  // the mode 50, making 338; the short class-4 link leaves out those 90. A sharp turn is not
  // scaled: 2,400 + 50.
  struct Case {
    const char* what;
    int32_t angle;
    uint32_t fromType, fromGrade, toGrade, toClass, toLength, mode, fromValue, want;
  } cases[] = {
      {"straight on in mode 0 adds nothing", 170, 5, 0, 0, 1, 100, 0, 0xFFFF, 0},
      {"mode 1 without a junction value", 170, 5, 0, 0, 1, 100, 1, 0xFFFF, 100},
      {"mode 1, value 0, a sharp turn stays", 0, 5, 0, 0, 1, 100, 1, 0, 2450},
      {"mode 1 scales 480 to 248", 300, 5, 0, 0, 1, 100, 1, 11, 338},
      {"mode 1 onto a short class-4 link: no addition", 300, 5, 0, 0, 4, 10, 1, 11, 248},
      {"off a graded link onto an ungraded one", 170, 5, 1, 0, 1, 100, 0, 0xFFFF, 240},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(f.c.GetTurnAngleCost(k.angle, k.fromType, k.fromGrade, k.toGrade, k.toClass, k.toLength, k.mode, k.fromValue),
              k.want)
        << k.what;
  }

  EXPECT_EQ(PATH_LinkCost::ClassifyTurnLink(5, 2, 1), 2u);
  EXPECT_EQ(PATH_LinkCost::ClassifyTurnLink(5, 0, 3), 2u);
  EXPECT_EQ(PATH_LinkCost::ClassifyTurnLink(8, 0, 1), 0u);
  EXPECT_EQ(PATH_LinkCost::ClassifyTurnLink(5, 0, 1), 1u);
  // The borders belong to the upper range: 119 is still side 0, 120 is the first angle of side 2,
  // which takes in straight on, and 240 is the first of side 1.
  EXPECT_EQ(PATH_LinkCost::GetAngleSide(119), 0u);
  EXPECT_EQ(PATH_LinkCost::GetAngleSide(120), 2u);
  EXPECT_EQ(PATH_LinkCost::GetAngleSide(240), 1u);

  // Builds a link of type 5, 100 m long. A junction value of 0xFFFF means there is none.
  auto desc = [](int16_t angle, uint16_t grade, uint16_t roadClass = 1, uint16_t value = 0xFFFF) {
    PATH_TurnDesc d;
    d.linkType = 5;
    d.grade = grade;
    d.roadClass = roadClass;
    d.angle = angle;
    d.junctionValue = value;
    d.length = 100;
    return d;
  };
  PATH_TurnDesc from = desc(0, 0), to = desc(170, 0);
  EXPECT_EQ(f.c.GetJunctionTurnCost(0, &from, &to, 0, nullptr), 0u) << "no other links: the angle alone";
  PATH_TurnDesc unknown = desc(PATH_ANGLE_UNKNOWN, 0);
  EXPECT_EQ(f.c.GetJunctionTurnCost(0, &from, &unknown, 0, nullptr), 0u);
  // Straight on between a link on either side: row (0 x 3 + 2) x 2 + 1, side-2 column, 360.
  to = desc(180, 0);
  // The 180 degrees of the outgoing link lie in sector 12, which costs 5. The table value needs a
  // link on both sides: passing a count of 1 leaves the second one unread, and only the 5 remains.
  PATH_TurnDesc sides[2] = {desc(90, 3), desc(270, 0)};
  EXPECT_EQ(f.c.GetJunctionTurnCost(0, &from, &to, 2, sides), 5u + 360u);
  EXPECT_EQ(f.c.GetJunctionTurnCost(0, &from, &to, 1, sides), 5u) << "a link on one side only";
  // Off to side 0 past a straight road: the angle, row 1's side-0 value, and 25 for the third link.
  to = desc(60, 0);
  // An angle of 60 is sector 4 and costs 100. The link at 180 is the straight road, so the row is
  // (0 x 3 + 0) x 2 + 1 = 1.
  PATH_TurnDesc three[3] = {desc(180, 0), desc(90, 0), desc(200, 0)};
  EXPECT_EQ(f.c.GetJunctionTurnCost(0, &from, &to, 3, three), 100u + 24u + 25u);
  to = desc(60, 0, 1, 12);
  EXPECT_EQ(f.c.GetJunctionTurnCost(0, &from, &to, 3, three), 150u + 100u + 24u + 25u) << "a junction value of 12";
  // Side 1 without a straight road in mode 1: mirrored to 60 degrees, then the two-column table.
  to = desc(300, 0);
  // Mirroring 300 gives 360 - 300 = 60, which costs 100, and mode 1 without a junction value adds
  // another 100. The new angle is written into the caller's descriptor, so it has to be built anew
  // before it is used again.
  PATH_TurnDesc one[1] = {desc(90, 0)};
  EXPECT_EQ(f.c.GetJunctionTurnCost(1, &from, &to, 1, one), 200u + 12u);
  EXPECT_EQ(to.angle, 60);
}

// Roads through node m: the expressway w-m, the national road m-e and the general road m-s, all of
// them toll roads (an ordinary road that is paid for runs at the fixed speed).
const char* kCross = R"(
origin 139.5 35.5
spacing 100
grid
  w---m---e
      |
      s
end
road expressway toll : w m
road national toll : m e
road general toll : m s
)";

class NetLinkCostTest : public ::testing::Test {
 protected:
  // The evaluator is given the addresses of the fixture's members, so tests can change the
  // setting, parameters or conditions later without another Init. Bind needs a built network and
  // therefore follows Build.
  void SetUp() override {
    ASSERT_TRUE(f.Build(kCross));
    ASSERT_EQ(f.Bind(), 0);
    f.conditions.stage = 2;
    cost.Init(&f.net, &f.conditions, &f.sections, &setting, nullptr, &transition);
  }
  // Binds anew for each reading, so that the cost is worked out with the current setting and
  // parameters and not taken from an earlier evaluation of the same node.
  uint32_t LinkCost(uint32_t ref, uint32_t slot) {
    cost.Bind(ref, &params, 0);
    cost.PrepareNode();
    uint32_t out = 0;
    EXPECT_TRUE(cost.GetCachedCost(static_cast<int>(slot), &out));
    return out;
  }
  NetFixture f;
  PATH_SearchSetting setting;
  PATH_CostParam params;
  uint8_t transition = 0;
  PATH_NetLinkCost cost;
};

TEST_F(NetLinkCostTest, PreparedLinksAndTheTimeModel) {
  uint32_t m = f.Ref("m"), toW = f.SlotTo(m, "w"), toE = f.SlotTo(m, "e");
  cost.Bind(m, &params, 0);
  cost.PrepareNode();
  EXPECT_EQ(cost.links[toW].linkType, 0);
  EXPECT_EQ(cost.links[toE].linkType, 2);
  EXPECT_EQ(cost.links[toE].gradeIndex, 2);
  EXPECT_EQ(cost.links[toE].levelFigure, 1);
  EXPECT_EQ(cost.links[toE].length, f.net.Views(0) ? PATH_Net_GetLinkLength(&f.net, m, toE) : 0);
  EXPECT_EQ(cost.flags[toE][0], 1u) << "a toll road";
  EXPECT_EQ(cost.flags[toE][1], 0u) << "drivable both ways";
  EXPECT_EQ(cost.records[toE].n[1], 1u) << "attribute bits 11-12 are 0";
  EXPECT_EQ(cost.links[toW].direction, 1) << "w-m is stored from w";

  // Link word 2 bit 14 on a usable ordinary road makes it link type 1.
  uint16_t* entry = const_cast<uint16_t*>(PATH_Net_GetLinkEntry(&f.net, 0, m, toE));
  // Writes into the network's own data. The bit is taken back after the check, because the plain
  // cost of m-e measured next has to be that of a type 2 link.
  entry[2] |= 0x4000;
  cost.Bind(m, &params, 0);
  cost.PrepareLink(static_cast<int>(toE), 0);
  EXPECT_EQ(cost.records[toE].n[3], 1u);
  EXPECT_EQ(cost.links[toE].linkType, 1);
  entry[2] &= static_cast<uint16_t>(~0x4000);

  // The time model: offset -4 takes both road kinds to 600 % (+10 % for links whose bits 11-12 are 0).
  uint32_t plainW = LinkCost(m, toW), plainE = LinkCost(m, toE);
  setting.switchR = 1;
  params.offset = -4;
  EXPECT_EQ(LinkCost(m, toW), plainW * 610 / 100);
  EXPECT_EQ(params.offsetValues[1], 1u);
  EXPECT_EQ(LinkCost(m, toE), plainE * 600 / 100) << "a flagged ordinary road: 600 %";
  // Offset 8 at a section end (q 0): 160 %; half way between the ends (q 50): 4 %.
  params.offset = 8;
  int32_t pos[2];
  ASSERT_EQ(PATH_Net_GetNodePosition(&f.net, m, pos), 0);
  // The section starts at m itself, so q is 0, and the link to w gets 160 + 10 = 170 %. Moving the
  // start as far to one side as the end lies to the other puts m in the middle: 4 + 10 = 14 %.
  setting.sectionStart = {pos[0], pos[1]};
  setting.sectionEnd = {pos[0] + 92160, pos[1]};
  EXPECT_EQ(LinkCost(m, toW), plainW * 170 / 100);
  setting.sectionStart = {pos[0] - 92160, pos[1]};
  EXPECT_EQ(LinkCost(m, toW), plainW * 14 / 100);
}

TEST_F(NetLinkCostTest, TurnsAtANode) {
  uint32_t m = f.Ref("m"), toW = f.SlotTo(m, "w"), toE = f.SlotTo(m, "e"), toS = f.SlotTo(m, "s");
  cost.Bind(m, &params, 0);
  uint16_t* entry = const_cast<uint16_t*>(PATH_Net_GetLinkEntry(&f.net, 0, m, toW));
  uint16_t saved = entry[2];
  // The continuation slot is held in bits 9 to 12 of link word 2. Building from the saved word
  // keeps the other bits and stops one call's slot mixing with the previous one's.
  auto continueTo = [&](uint32_t slot) { entry[2] = static_cast<uint16_t>((saved & ~(15u << 9)) | (slot << 9)); };
  // Turning onto the incoming link's own continuation costs no penalty.
  continueTo(toS);
  cost.EvaluateTurn(m, toS, toW, 0);
  uint32_t base = cost.turnCost;
  // Its continuation is another link: 120 more (the classes differ).
  continueTo(toE);
  cost.EvaluateTurn(m, toS, toW, 0);
  EXPECT_EQ(cost.turnCost, base + 120);
  // A stored continuation that is no slot of the node: 48.
  continueTo(14);
  cost.EvaluateTurn(m, toS, toW, 0);
  EXPECT_EQ(cost.turnCost, base + 48);
  entry[2] = saved;
  // weight1 above 25 scales the node part.
  uint32_t t = cost.EvaluateTurn(m, toS, toW, 0);
  uint32_t node = cost.turnTime;
  EXPECT_EQ(cost.turnCost, t + node);
  params.weight1 = 75;
  // Only the part above 25 counts, as a percentage: 75 - 25 = 50, so half of the node part is
  // added. The returned transition part is not scaled.
  t = cost.EvaluateTurn(m, toS, toW, 0);
  EXPECT_EQ(cost.turnCost, t + node * 50 / 100);
  params.weight1 = 10;
  // The order flag swaps the roles; a pseudo-slot of unknown direction leaves only the class terms.
  cost.EvaluateTurn(m, toW, toS, 1);
  EXPECT_EQ(cost.turnTime, node);
  // Bit 15 marks the pseudo-slot and 511 in the low nine bits stands for an unknown direction, so
  // no angle can enter the cost.
  t = cost.EvaluateTurn(m, toS, 0x8000 | 511 | (2u << 10), 0);
  EXPECT_EQ(cost.turnTime, 12u) << "the outgoing general road has road class 0";
  // A slot past the node's links that is no pseudo-slot is not evaluated.
  cost.turnCost = PATH_COST_UNSET;
  // The cost is unset beforehand, so a rejected slot can be told from one that costs 0: the call
  // returns 0 and leaves the stored cost untouched.
  EXPECT_EQ(cost.EvaluateTurn(m, 7, toW, 0), 0u);
  EXPECT_EQ(cost.turnCost, PATH_COST_UNSET);
}

// A parcel-road label whose records the test sets.
class Label : public PATH_ParcelLabelSource {
 public:
  uint32_t StepLength() const override { return length; }
  // Both words are filled in even when the result is false. The uncached case therefore shows that
  // the evaluator goes by the result and not by the words.
  bool NodeRecord(uint16_t* flagWord, uint16_t* gradeWord) const override {
    *flagWord = flag;
    *gradeWord = grade;
    return cached;
  }
  uint16_t NodeKind() const override { return kind; }
  uint16_t PointWord() const override { return point; }
  uint16_t NodeFlags() const override { return nodeFlags; }
  uint16_t AttributeWord() const override { return attribute; }
  uint32_t length = 500;
  uint16_t flag = 0x5400, grade = 0x0080, kind = 2, point = 0, nodeFlags = 0x8, attribute = 0x100;
  bool cached = true;
};

TEST(ParcelCostTest, PreparedLinkOfALabel) {
  PATH_CostParam p;
  PATH_SearchSetting s;
  s.roadMode = 1;
  Label l;
  PATH_ParcelLinkCost c;
  c.setting = &s;
  // 0x0080 has 2 in bits 6-8, and bit 12 makes it 3. 0x2081 read against the direction uses the 1
  // in bits 0-2. 0x0100 has 4 in bits 6-8, which is out of range and falls back to grade 1, as
  // does the missing word 0xFFFF.
  struct Case {
    const char* what;
    uint16_t grade, point;
    int direction;
    uint16_t gradeIndex;
    uint32_t second;
  } cases[] = {
      {"grade from bits 6-8", 0x0080, 0, 0, 2, 0},
      {"the point's one-way bits select the second value", 0x0080, 0x2000, 0, 2, 1},
      {"against the direction with bit 13: bits 0-2", 0x2081, 0, 1, 1, 0},
      {"bit 12 adds one", 0x1080, 0x2000, 0, 3, 0},
      {"a grade of 4 or more", 0x0100, 0, 0, 1, 0},
      {"no grade word", 0xFFFF, 0x2000, 0, 1, 0},
  };
  for (const Case& k : cases) {
    l.grade = k.grade;
    l.point = k.point;
    c.Bind(&l, &p, 0);
    c.PrepareLink(0, k.direction);
    EXPECT_EQ(c.links[0].gradeIndex, k.gradeIndex) << k.what;
    EXPECT_EQ(c.flags[0][1], k.second) << k.what;
  }
  EXPECT_EQ(c.links[0].length, 500u);
  EXPECT_EQ(c.links[0].linkType, 5);
  EXPECT_EQ(c.links[0].levelFigure, 1);
  EXPECT_EQ(c.links[0].roadClass, 2);
  EXPECT_EQ(c.flags[0][10], 1u);
  EXPECT_EQ(c.flags[0][0], 1u);
  EXPECT_EQ(c.flags[0][11], 1u) << "road mode 1 with switch 0";
  EXPECT_EQ(c.nodeMode, 1u);
  // The last argument is the switch: with 1, flag 11 goes out even though road mode 1 is still
  // set.
  c.Bind(&l, &p, 1);
  c.PrepareNode();
  EXPECT_EQ(c.flags[0][11], 0u);
  l.cached = false;
  c.Bind(&l, &p, 0);
  c.PrepareNode();
  // The length comes from StepLength, not from the node record, so it survives; the link type
  // falls back to 0.
  EXPECT_EQ(c.links[0].length, 500u) << "an uncached record keeps the length";
  EXPECT_EQ(c.links[0].linkType, 0);
}

TEST(ParcelCostTest, PieceLengthsArctangentsAndUTurns) {
  // The longer side plus 53/128 of the shorter: 4 + (159 >> 7) = 5. The last two arguments scale
  // the axes in 256ths, so 512 doubles the 100 below.
  EXPECT_EQ(PATH_ParcelPieceLength(3, -4, 256, 256), 4u + ((3u * 53) >> 7));
  EXPECT_EQ(PATH_ParcelPieceLength(100, 0, 512, 256), 200u);
  // The results are whole degrees from an approximation, not exact arctangents: (100, 10) gives 7
  // where the true angle is 5.7, and (100, -100) gives -47. A zero vector gives 180.
  struct Case {
    int32_t dx, dy, want;
  } cases[] = {{100, 5, 2},   {100, 10, 7},     {-100, 5, 178}, {100, -100, -47}, {0, 0, 180},
               {0, 5, 90},    {0, -5, -90},     {1, 2000, 87},  {-100, -100, -133}, {100, 1142, 82}};
  for (const Case& k : cases) EXPECT_EQ(PATH_ParcelArctan(k.dx, k.dy), k.want) << k.dx << " " << k.dy;
  // Each result is a step of the table plus the default turn cost of 17: 8,000, 4,000, 2,000 and
  // 100 as the argument grows from 33 to 182.
  EXPECT_EQ(PATH_ParcelUTurnCost(33), 8017u);
  EXPECT_EQ(PATH_ParcelUTurnCost(40), 4017u);
  EXPECT_EQ(PATH_ParcelUTurnCost(100), 2017u);
  EXPECT_EQ(PATH_ParcelUTurnCost(182), 117u);
  EXPECT_EQ(PATH_PARCEL_TURN_DEFAULT, 17u);
  EXPECT_EQ(PATH_PARCEL_TURN_SHORT, 47u);
}

TEST(SearchTreeTest, LayoutsResetsAndMasks) {
  // The fill differs from both 0 and 0xFF, the two values a reset writes, so untouched bytes can
  // be recognised.
  std::vector<uint8_t> area(PATH_SEARCH_AREA_BYTES, 0x5A);
  PATH_SearchConditions c;
  c.stageLimit = 2;
  c.oneSided = 1;
  PATH_LayoutTrees(area.data(), 1);
  // The arrays follow one another without gaps: 8,192 two-byte keys lead from 240,176 to 256,560,
  // as many label bytes to 264,752, and 2,048 two-byte ring entries to 268,848. A scratch offset
  // of 0 means that the one-sided layout has none.
  PATH_SearchTree* t0 = PATH_Tree(area.data(), 0);
  EXPECT_EQ(t0->entryCapacity, 12000u);
  EXPECT_EQ(t0->keyCapacity, 8192u);
  EXPECT_EQ(t0->ringMask, 2047u);
  EXPECT_EQ(t0->nodeKeyMap, 240176u);
  EXPECT_EQ(t0->labels, 256560u);
  EXPECT_EQ(t0->ring, 264752u);
  EXPECT_EQ(t0->candidates, 268848u);
  EXPECT_EQ(t0->scratch, 0u);
  PATH_Coord start{0, 0}, end{0, 0};
  PATH_ResetTree(area.data(), t0, start, end, c);
  EXPECT_EQ(area[176], 0xFF);
  EXPECT_EQ(area[48176], 0);
  EXPECT_EQ(area[144176], 0xFF) << "second values";
  EXPECT_EQ(area[240176], 0xFF) << "node-key map";
  EXPECT_EQ(area[256560 + 8191], 0);
  EXPECT_EQ(area[PATH_ONE_SIDED_AREA_BYTES - 1], 0);
  // Samples every 997th byte behind the one-sided part; a reset that ran past its end over a
  // longer stretch would be caught.
  for (size_t i = PATH_ONE_SIDED_AREA_BYTES; i < area.size(); i += 997) ASSERT_EQ(area[i], 0x5A) << i;
  auto* table = reinterpret_cast<PATH_SearchCandidateTable*>(area.data() + t0->candidates);
  EXPECT_EQ(table->blocks[0].openMask, 0x70) << "the zero vector is class 5: bits 4, 5, 6";
  EXPECT_EQ(table->blocks[2].openMask, 0x70);
  EXPECT_EQ(table->blocks[4].openMask, 0x70);
  EXPECT_EQ(table->blocks[1].openMask, 0) << "a one-sided search has side 0 only";

  std::fill(area.begin(), area.end(), 0x5A);
  c.oneSided = 0;
  PATH_LayoutTrees(area.data(), 0);
  t0 = PATH_Tree(area.data(), 0);
  PATH_SearchTree* t1 = PATH_Tree(area.data(), 1);
  EXPECT_EQ(t1->side, 1u);
  EXPECT_EQ(t1->cost, 544272u);
  EXPECT_EQ(t1->nodeKeyMap, 1028368u);
  EXPECT_EQ(t1->labels, 1088368u);
  EXPECT_EQ(t1->scratch, 1118368u);
  EXPECT_EQ(t0->candidates, 1151088u);
  EXPECT_EQ(t1->startRecords, 2u);
  // The candidate table is shared by both sides and belongs to tree 0's reset. Tree 1 goes first
  // here so that the table's fill is still intact to check.
  PATH_ResetTree(area.data(), t1, start, end, c);
  EXPECT_EQ(area[1151088], 0x5A) << "resetting tree 1 leaves the candidate table";
  EXPECT_EQ(area[544272], 0xFF);
  PATH_ResetTree(area.data(), t0, start, end, c);
  table = reinterpret_cast<PATH_SearchCandidateTable*>(area.data() + t0->candidates);
  // Side 1 looks the opposite way, four classes on from 5: (5 + 4) mod 8 = 1.
  EXPECT_EQ(table->blocks[1].openMask, 0x07) << "side 1: class 1, bits 0, 1, 2";
  EXPECT_EQ(table->blocks[5].openMask, 0x07);
  EXPECT_EQ(area[1151088 + 1243], 0);

  // The classes are 45-degree sectors numbered round the circle. Each sample is twice as long on
  // one axis as on the other, which keeps it off the axes and diagonals where sectors meet.
  struct Class {
    PATH_Coord to;
    uint32_t cls;
  } classes[] = {{{-10, -5}, 0}, {{-5, -10}, 1}, {{5, -10}, 2}, {{10, -5}, 3},
                 {{10, 5}, 4},   {{5, 10}, 5},   {{-5, 10}, 6}, {{-10, 5}, 7}};
  for (const Class& k : classes) EXPECT_EQ(PATH_DirectionClass(PATH_Coord{0, 0}, k.to), k.cls);
  // Wipes the 1,244-byte table so that only this call's bits are seen. A mask opens the class and
  // its two neighbours, and the neighbours wrap round modulo 8.
  std::fill(area.begin() + 1151088, area.begin() + 1151088 + 1244, 0);
  PATH_SetDirectionMasks(area.data(), t0, PATH_Coord{0, 0}, PATH_Coord{-10, -5}, c);
  EXPECT_EQ(table->blocks[0].openMask, 0x83) << "class 0: bits 0, 1, 7";
  std::fill(area.begin() + 1151088, area.begin() + 1151088 + 1244, 0);
  PATH_SetDirectionMasks(area.data(), t0, PATH_Coord{0, 0}, PATH_Coord{-10, 5}, c);
  EXPECT_EQ(table->blocks[0].openMask, 0xC1) << "class 7: bits 6, 7, 0";

  PATH_SectionList list;
  // The list's contents are shared between its objects, so sections left by another test would
  // affect the limit.
  PATH_SectionList::Clear();
  PATH_RegionData r;
  list.Append(r, 0);
  c.routeCount = 1;
  EXPECT_EQ(PATH_GetMeetLimit(c, list), 20);
  c.routeCount = 2;
  c.stage = 1;
  EXPECT_EQ(PATH_GetMeetLimit(c, list), 32);
  c.stage = 2;
  EXPECT_EQ(PATH_GetMeetLimit(c, list), 32) << "every section appended alone";
  // The single section stays in the list; one pair beside it is enough to lower the limit at stage
  // 2 from 32 to 26, until the twins flag restores it.
  list.AppendPair(r, r);
  EXPECT_EQ(PATH_GetMeetLimit(c, list), 26);
  c.flags = PATH_COND_TWINS;
  EXPECT_EQ(PATH_GetMeetLimit(c, list), 32);
}

}  // namespace

// The guide-point judgement over nodes written as branch-table lines: the decision, the guide kind
// word and the flag word of each case; joining close nodes and divided carriageways; the direction
// code and the road information of a link.
#include <gtest/gtest.h>

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_point_create.h"
#include "guidance/tests/support/node_table.h"

namespace {

// The judgement with the branch class and the main-road setting given by the test, recording the
// decision it maps.
class TestJudge : public GUD_GP_Judge {
 public:
  uint16_t level = 4;
  bool mainRoad = false;
  uint16_t decision = 0;
  uint16_t GuidanceLevel() const override { return level; }
  bool MainRoadMode() const override { return mainRoad; }
  // Forwards to the base after recording, because the table also compares the kind and flag words
  // and these still need the base class's own mapping.
  void MapResult(uint16_t d) override {
    decision = d;
    GUD_GP_Judge::MapResult(d);
  }
};

struct Judged {
  uint16_t flags = 0;
  uint16_t kind = 0;
  int16_t merged = 0;
};

GUD_LinkRecord Link(uint32_t id) {
  GUD_LinkRecord r = {};
  r.item.head.linkId = id;
  return r;
}

// The node is passed by pointer because the judgement edits it: links are joined, appended or
// turned and the count is cut, so tests read it back afterwards. The judge also remembers the
// node, so for two nodes in a row the nextId of the first call has to be the linkId of the second.
Judged JudgeNode(TestJudge& judge, GUD_GP_CrossLinks* cross, uint32_t linkId = 1, uint32_t nextId = 2) {
  Judged j;
  const GUD_LinkRecord link = Link(linkId), next = Link(nextId);
  j.flags = judge.Judge(link, next, cross, &j.kind, &j.merged, 0xFFFF, 5, 0);
  return j;
}

// Bit 15 of flags marks a guide point: the right turn at a T-junction gives 0x8002, while the same
// turn under branch class 0 gives 0x0002 with decision 16.
struct Case {
  const char* what;
  const char* node;
  uint16_t level;
  bool mainRoad;
  uint16_t decision, kind, flags;
};

// Angles: 16384 = 90 degrees, 10923 = 60, 5461 = 30, 2730 = 15, 1000 = 5.5, 3000 = 16.5.
const Case kCases[] = {
    {"T-junction, right turn", "in, *16384, -16384", 4, false, 14, 14, 0x8002},
    {"three links, 60 degrees and one unit", "in, *10923, -16384", 4, false, 14, 14, 0x8002},
    {"two links, 60 degrees and one unit", "in, *10923", 4, false, 16, 14, 0x0002},
    {"straight on at a side road", "in, *0, 16384", 4, false, 16, 14, 0x0000},
    {"straight across a crossroads", "in, *0, 16384, -16384", 4, false, 16, 14, 0x0000},
    {"right at a crossroads", "in, 0, *16384, -16384", 4, false, 14, 14, 0x8002},
    {"highway merge", "in k3 c2 hw, *1000 k3 c2 hw, -27000 k3 c2 hw", 4, false, 4, 0, 0},
    {"merge into a more important road", "in k3 c5, *1000 k3 c2, -27000 k3 c2", 4, false, 5, 0, 0},
    {"into class 10", "in, *16384 c10, -16384", 4, false, 1, 10, 0x800F},
    {"marked link", "in, *16384 mark, -16384", 4, false, 2, 12, 0x800B},
    {"marked link from a highway", "in k1 hw, *3000 mark, -16384", 4, false, 3, 268, 0x800B},
    {"left off the road", "in, *-16384 k0, 16384 k0", 4, false, 10, 17, 0x8012},
    {"highway entrance", "in, *3000 k5 c2 hw, -3000", 4, false, 6, 16, 0x8009},
    {"highway entrance beside a straighter road", "in, *3000 k5 c2 hw, -1000", 4, false, 6, 16, 0x8004},
    {"highway entrance to the left", "in, *-3000 k5 c2 hw, 1000", 4, false, 6, 16, 0x8014},
    {"highway branch with the road on its left", "in k1 c1 hw, *3000 k5 c1 hw, -1000 k1 c1 hw", 4, false, 7, 275,
     0x8005},
    {"fork of one road", "in, *1000, -1000", 4, false, 14, 14, 0x8001},
    {"ramp off an ordinary road", "in, *3000 k5, -1000", 4, false, 9, 15, 0x8022},
    {"highway junction", "in k1 c1 hw, *3000 k3 c1 hw, -3000 k1 c1 hw", 4, false, 8, 270, 0x8042},
    {"ramp on along a highway ramp", "in k5 c2 hw, *2000 k5 c2 hw, -5000 k5 c2 hw", 4, false, 17, 270, 0x8002},
    {"U-turn across the median", "in ow1 d1 rc5, *30000 ow1 d0 rc5, -16384", 4, false, 18, 14, 0x8006},
    {"bear right beside a road further right", "in, *8000, 12000, -16384", 4, false, 14, 14, 0x8001},
    {"main road: two equal near links, the other at the same angle counts as left", "in, *1000, 1000", 4, true,
     14, 14, 0x8011},
    {"main road: the route keeps to the main link", "in, *0, 16384, -16384", 4, true, 16, 14, 0x0000},
    {"main road: T-junction", "in, *16384, -16384", 4, true, 14, 14, 0x8002},
    {"branch class 0: no guide point", "in, *16384, -16384", 0, false, 16, 14, 0x0002},
    {"branch class 1 asks only for marks", "in, *16384 mark, -16384", 1, false, 2, 12, 0x800B},
    {"branch class 1, T-junction", "in, *16384, -16384", 1, false, 16, 14, 0x0002},
    {"branch class 2, T-junction", "in, *16384, -16384", 2, false, 16, 14, 0x0002},
    {"branch class 2, highway entrance", "in, *3000 k5 c2 hw, -3000", 2, false, 6, 16, 0x8009},
};

TEST(GuidePointJudge, DecisionKindAndFlagWordsOfEachNode) {
  for (const Case& c : kCases) {
    // A new judge for each row, since every row uses links 1 and 2 and state kept from one row
    // could change the next.
    TestJudge judge;
    judge.level = c.level;
    judge.mainRoad = c.mainRoad;
    GUD_GP_CrossLinks cross = NodeTable(c.node);
    const Judged j = JudgeNode(judge, &cross);
    EXPECT_EQ(judge.decision, c.decision) << c.what;
    EXPECT_EQ(j.kind, c.kind) << c.what;
    EXPECT_EQ(j.flags, c.flags) << c.what;
    EXPECT_EQ(judge.PersistentState().lastResult, c.flags) << c.what;
  }
}

// Left codes are the right codes plus 16: 2731 gives 1 and -2731 gives 17. There are steps at 15
// and 120 degrees, so 2730 still gives 0 and 21846 gives 3. A half turn is split by sign, 32767
// giving 3 and -32768 giving 19.
TEST(GuidePointJudge, DirectionCodeBoundaries) {
  const struct {
    int16_t angle;
    uint16_t code;
  } rows[] = {{0, 0},       {2730, 0},    {2731, 1},    {-2731, 17},  {5461, 1},    {10923, 2},
              {21845, 2},   {21846, 3},   {-21846, 19}, {-32768, 19}, {32767, 3},   {-1, 16}};
  TestJudge judge;
  for (const auto& r : rows) {
    GUD_GP_CrossLinks cross = NodeTable("in, *0");
    cross.angle[1] = r.angle;
    EXPECT_EQ(judge.DirectionOf(cross), r.code) << r.angle;
  }
  // Between 30 and 60 degrees the code is "keep" only while another link lies further out.
  EXPECT_EQ(judge.DirectionOf(NodeTable("in, *8000, 9000")), 1);
  // 7000 is closer to straight on than the route's 8000, so nothing lies further out and the code
  // is the plain turn 2.
  EXPECT_EQ(judge.DirectionOf(NodeTable("in, *8000, 7000")), 2);
  EXPECT_EQ(judge.DirectionOf(NodeTable("in, *-8000, -9000")), 17);
}

// A full circle is 65536 units, so 182 is about one degree. Pairs sit on both sides of a step: 181
// gives 0 and 182 gives 1, 910 gives 5 and 911 gives 7. The size alone counts, as -910 gives the
// same 5 as 910.
TEST(GuidePointJudge, AnglePenaltyBands) {
  TestJudge judge;
  const int32_t angles[] = {0, 181, 182, 910, 911, 1820, 1821, 3641, 5462, 8192, 10923, -10923, -910};
  const uint32_t penalties[] = {0, 0, 1, 5, 7, 7, 8, 9, 10, 11, 15, 15, 5};
  for (size_t i = 0; i < sizeof angles / sizeof angles[0]; ++i) {
    EXPECT_EQ(judge.AnglePenalty(angles[i]), penalties[i]) << angles[i];
  }
}

TEST(GuidePointJudge, ANodeCloseBehindAnInnerLinkIsJudgedWithIt) {
  // The length belongs to the link leaving the first node; 46 m still joins and 47 m no longer
  // does.
  for (const uint32_t metres : {15u, 46u, 47u}) {
    TestJudge judge;
    GUD_GP_CrossLinks first = NodeTable("in, *0 inner, 16384", metres);
    JudgeNode(judge, &first, 1, 2);
    GUD_GP_CrossLinks second = NodeTable("in inner, *16384, -16384");
    const Judged j = JudgeNode(judge, &second, 2, 3);
    EXPECT_EQ(j.merged, metres <= 46 ? 1 : 0) << metres;
  }
  // The link record can forbid the join.
  TestJudge judge;
  // 20 m is well within the joining length, so only noJoin can keep these two nodes apart.
  GUD_GP_CrossLinks first = NodeTable("in, *0 inner, 16384", 20);
  JudgeNode(judge, &first, 1, 2);
  GUD_GP_CrossLinks second = NodeTable("in inner, *16384, -16384");
  GUD_LinkRecord link = Link(2);
  link.noJoin = 1;
  Judged j;
  // Called directly because JudgeNode builds its own link records and could not carry noJoin.
  judge.Judge(link, Link(3), &second, &j.kind, &j.merged, 0xFFFF, 5, 0);
  EXPECT_EQ(j.merged, 0);
}

TEST(GuidePointJudge, AJoinedNodeTakesTheSideRoadsOfTheGuidePointBeforeUpToSixteenLinks) {
  TestJudge judge;
  // A guide point (right turn) whose leaving link is inner and short, with many side roads.
  GUD_GP_CrossLinks first =
      NodeTable("in, *16384 inner, -16384, 1000, 2000, 3000, 4000, 5000, 6000, 7000, -1000, -2000", 20);
  // The carry-over checked below needs a first node that is a guide point, so bit 15 has to be set
  // before the rest means anything.
  ASSERT_NE(JudgeNode(judge, &first, 1, 2).flags & 0x8000, 0);
  GUD_GP_CrossLinks second = NodeTable("in inner, *0, 16384, -16384, 8000, -8000, 9000, -9000");
  const Judged j = JudgeNode(judge, &second, 2, 3);
  EXPECT_EQ(j.merged, 1);
  // The second node has 8 links of its own, which leaves 8 places for the first node's 10 side
  // roads. They are appended in order from index 8, and the last two, -1000 and -2000, no longer
  // fit.
  EXPECT_EQ(second.count, 16u);
  // The appended side roads keep their angles in the first node's frame (both base angles 0); those
  // near straight on at or right of the leaving link lie 5 degrees left of it after the right turn.
  EXPECT_EQ(second.angle[8], -16384);
  // 1000 and 5000, at indexes 9 and 13, both end up at -910, while 6000 and 7000 keep their
  // angles, so the limit falls between 5000 and 6000.
  EXPECT_EQ(second.angle[9], -910);
  EXPECT_EQ(second.angle[13], -910);
  EXPECT_EQ(second.angle[14], 6000);
  EXPECT_EQ(second.angle[15], 7000);
}

TEST(GuidePointJudge, MoreThanSixteenLinksAreReadAsSixteen) {
  TestJudge judge;
  GUD_GP_CrossLinks cross = NodeTable("in, *16384, -16384");
  // The count claims more links than the table line wrote; the limited value is stored back in the
  // node, so later readers of it stay within sixteen.
  cross.count = 40;
  JudgeNode(judge, &cross);
  EXPECT_EQ(cross.count, 16u);
}

TEST(GuidePointJudge, DividedCarriagewaysBecomeOneLinkAndTurnTheNextNode) {
  TestJudge judge;
  // The inbound carriageway 20 degrees right of the outbound one, which the route takes; 40 m to the
  // next node.
  GUD_GP_CrossLinks first = NodeTable("in, 10000 ow1 d1 rc5, *6359 ow1 d0 rc5, -16384", 40);
  JudgeNode(judge, &first, 1, 77);
  ASSERT_EQ(first.count, 3u);
  // The route was at index 2 and moves to 1, because the pair shrinks to one link in the first
  // one's place and the side road behind it moves up from 3 to 2.
  EXPECT_EQ(first.chosen, 1u);
  EXPECT_EQ(first.angle[1], 8179);  // the mean
  EXPECT_EQ(first.angle[2], -16384);
  // The next node, reached by link 77, is turned by the half difference.
  GUD_GP_CrossLinks second = NodeTable("in, *0, 16384");
  JudgeNode(judge, &second, 77, 78);
  // The carriageways are 10000 - 6359 = 3641 apart, and half of that is 1820. The route's own
  // carriageway lies left of the mean, so the turn is negative.
  EXPECT_EQ(second.incomingAngle, -1820);
  EXPECT_EQ(second.angle[1], -1820);
  EXPECT_EQ(second.angle[2], 16384 - 1820);
  // Index 0 holds a marker and not an angle, so it must be left out of the turning to stay
  // recognisable.
  EXPECT_EQ(second.angle[0], GUD_ANGLE_NOT_COMPARED);
  // A node reached by another link is not.
  TestJudge other;
  GUD_GP_CrossLinks a = NodeTable("in, 10000 ow1 d1 rc5, *6359 ow1 d0 rc5, -16384", 40);
  JudgeNode(other, &a, 1, 77);
  GUD_GP_CrossLinks b = NodeTable("in, *0, 16384");
  JudgeNode(other, &b, 90, 91);
  EXPECT_EQ(b.incomingAngle, 0);
}

TEST(GuidePointJudge, ResetForgetsTheNodeBefore) {
  TestJudge judge;
  GUD_GP_CrossLinks first = NodeTable("in, *0 inner, 16384", 20);
  JudgeNode(judge, &first, 1, 2);
  judge.Reset();
  EXPECT_EQ(judge.PersistentState().freshStart, 1);
  GUD_GP_CrossLinks second = NodeTable("in inner, *16384, -16384");
  EXPECT_EQ(JudgeNode(judge, &second, 2, 3).merged, 0);
}

TEST(GuidePointJudge, TheInstalledWorkResetClearsTheLiveJudgement) {
  GUD_InstallJudgement();
  EXPECT_NE(GUD_PC_GetLaneMaker(), nullptr);
  EXPECT_NE(GUD_GetJudgeServices(), nullptr);
  TestJudge judge;
  GUD_GP_CrossLinks first = NodeTable("in, *0 inner, 16384", 20);
  JudgeNode(judge, &first, 1, 2);
  // No judge is passed in, yet the reset has to reach the one living in this test; the 20 m inner
  // link would otherwise join the next node.
  GUD_GP_JudgeWorkReset();
  EXPECT_EQ(judge.PersistentState().freshStart, 1);
  GUD_GP_CrossLinks second = NodeTable("in inner, *16384, -16384");
  EXPECT_EQ(JudgeNode(judge, &second, 2, 3).merged, 0);
  // These settings are global and outlive the test, so they are cleared for tests that run later
  // in the same process. The checks above use EXPECT, so a failing one still lets control get
  // here.
  GUD_SetJudgeWorkReset(nullptr);
  GUD_PC_SetLaneMaker(nullptr);
  GUD_SetJudgeServices(nullptr);
  GUD_SetJudgeMaker(nullptr);
}

TEST(GuidePointJudge, SideOfComparesAnglesWithoutWrap) {
  EXPECT_EQ(GUD_GP_SideOf(100, 50), 2);
  EXPECT_EQ(GUD_GP_SideOf(50, 100), 18);
  EXPECT_EQ(GUD_GP_SideOf(-50, -100), 2);
  EXPECT_EQ(GUD_GP_SideOf(-100, -50), 18);
  // A wrapped 16-bit difference would be -60000 + 65536 = 5536 and put the first angle on the
  // right; compared plainly it is the smaller one and gives 18.
  EXPECT_EQ(GUD_GP_SideOf(-30000, 30000), 18);
  EXPECT_EQ(GUD_GP_SideOf(0, -5), 2);
}

TEST(GuidePointJudge, PassabilityFromTheOneWayCodeAndDirection) {
  // Rows are codes and columns are directions. Codes 1 and 2 trade places when the direction
  // changes, while 0 and 3 read the same both ways.
  const uint32_t expected[4][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
  for (uint16_t code = 0; code < 4; ++code) {
    for (uint32_t d = 0; d < 2; ++d) {
      EXPECT_EQ(GUD_GP_Passability(static_cast<uint16_t>(code << 13), d), expected[code][d]) << code << "/" << d;
    }
  }
}

TEST(GuidePointJudge, RoadInformationOfTheLinkSummary) {
  const struct {
    uint16_t head, attr;
    uint32_t answer;
    uint16_t kind;
  } rows[] = {{0x8000, 0x0800, 0, 0xAAAA}, {0xC000, 0x0800, 1, 0},      {0xC000, 0x4000, 1, 12},
              {0xC000, 0x8000, 1, 0},      {0xC000, 0x0000, 0, 0xAAAA}, {0xC000, 0x1000, 1, 1},
              {0xC000, 0x2000, 1, 1},      {0xC000, 0x0801, 1, 0}};
  for (const auto& r : rows) {
    GUD_LinkRecord link = {};
    link.item.segAttr[RT_SEG_HEAD] = r.head;
    link.item.segAttr[RT_SEG_FACILITY_ATTR] = r.attr;
    // The start values show which outputs are written: kind keeps 0xAAAA when the answer is 0,
    // while value is cleared to 0 either way.
    uint16_t kind = 0xAAAA, value = 0xBBBB, zero = 0xCCCC;
    uint8_t tag = 0xDD;
    EXPECT_EQ(GUD_GP_FetchLinkRoadInfo(link, 0, &kind, &value, &zero, &tag), r.answer) << std::hex << r.head << r.attr;
    EXPECT_EQ(kind, r.kind) << std::hex << r.head << " " << r.attr;
    EXPECT_EQ(value, 0);
  }
}

TEST(GuidePointJudge, MainRoadModeIsTheStoredJudgeOption) {
  GUD_ResetEngineState();
  // The base class itself, since TestJudge replaces MainRoadMode. It is built before the option is
  // set and then answers true, so the option is read at the call and not copied at construction.
  GUD_GP_Judge judge;
  EXPECT_FALSE(judge.MainRoadMode());
  GUD_State().judgeOption = 1;
  EXPECT_TRUE(judge.MainRoadMode());
  GUD_ResetEngineState();
}

}  // namespace

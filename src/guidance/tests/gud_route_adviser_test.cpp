// The route adviser over a look-ahead ring and adviser entries written as guide-point creation
// writes them: the windows and repeat guards of its states, the signal notices, the road name, the
// road-mode decisions, the route-advice offer and the advice road among the stored branches.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidance/tests/support/pass_doubles.h"
#include "guidance/tests/support/position_script.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_position.h"

namespace {

using Said = AdviserTrigDouble::Said;

class AdviserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.StartService();
    task_ = harness_.RouteTask();
    ASSERT_NE(task_, nullptr);
    adviser_ = task_->GetOwnRouteAdviser();
    ASSERT_NE(adviser_, nullptr);
    adviser_->SetTrig(&trig_);
    // On the route, with the road-mode decisions held back (the look-ahead pass is not asked for).
    GUD_State().routeMatchState = 1;
    adviser_->SetLatch(1);
    Ring({400, 400, 400, 400});
  }
  // A look-ahead ring of links of the given lengths (ids 1000, 1001, ...) with empty entries.
  void Ring(const std::vector<uint32_t>& metres, uint32_t start = 0) {
    std::vector<GUD_LinkRecord> records;
    for (size_t i = 0; i < metres.size(); ++i) {
      RingLinkDesc d;
      d.linkId = 1000 + static_cast<uint32_t>(i);
      d.metres = metres[i];
      records.push_back(MakeRingRecord(d));
      GUD_AdviserEntry& e = Entry(start + static_cast<uint32_t>(i));
      std::memset(&e, 0, sizeof e);
      e.linkLength = static_cast<uint16_t>(metres[i]);
    }
    LoadRing32(records, start);
  }
  static GUD_AdviserEntry& Entry(uint32_t i) { return *GUD_WorkMemory::AdviserEntry(i); }
  static GUD_LinkRecord& Link(uint32_t i) { return *GUD_WorkMemory::Ring32Record(i); }
  // The vehicle on the ring's first link, `remaining` metres before its end, having driven `step`.
  void Evaluate(uint32_t remaining, uint32_t step = 0, const std::function<void(PATH_PointRecord&)>& tweak = {}) {
    GUD_PositionRecord p;
    script_.On(Link(GUD_State().ring32Window >> 16).item, remaining, step, &p);
    if (tweak) tweak(p.point);
    adviser_->Evaluate(p);
  }
  std::vector<uint32_t> Events() {
    std::vector<uint32_t> ids;
    for (const GUD_Event& e : log_.Drain()) ids.push_back(e.id);
    return ids;
  }

  GuidanceHarness harness_;
  GUD_RouteTask* task_ = nullptr;
  GUD_GM_RouteAdviser* adviser_ = nullptr;
  AdviserTrigDouble trig_;
  PositionScript script_{600};  // 60 km/h
  EventLog log_;
};

TEST_F(AdviserTest, ACautionIsSpokenWithinItsWindowOnceFor900Metres) {
  Entry(0).flags = GUD_ADV_MERGE;
  struct Row {
    uint16_t selector;
    uint32_t distance, step;
    bool clear;  // a fresh look at the link
    std::vector<Said> said;
  } rows[] = {
      {0, 367, 0, true, {}},          // 600 / 9 + 300 = 366
      {0, 366, 0, true, {{112, 0}}},
      {0, 300, 500, false, {}},       // the same link within 900 m of driving
      {0, 250, 400, false, {}},       // 900 m
      {0, 200, 1, false, {{112, 0}}},  // beyond
      {1, 100, 0, true, {{124, 0}}},
      {2, 100, 0, true, {{123, 0}}},
  };
  for (const Row& row : rows) {
    Entry(0).mergeSide = row.selector;
    if (row.clear) adviser_->ClearAccumulators();
    trig_.said.clear();
    Evaluate(row.distance, row.step);
    EXPECT_EQ(trig_.said, row.said) << row.distance << " " << row.step;
  }
}

TEST_F(AdviserTest, SideFeaturesRampsPhrasesAndTheSharpTurnThatEndsTheLookAhead) {
  struct Row {
    const char* what;
    std::function<void()> set;
    uint32_t remaining;
    std::vector<Said> said;
  } rows[] = {
      {"side below 300 m", [] { Entry(0).flags = GUD_ADV_SIDE_A; }, 299, {}},
      {"side at 300 m", [] { Entry(0).flags = GUD_ADV_SIDE_A; }, 300, {{121, 0}}},
      {"side at 400 m", [] { Entry(0).flags = GUD_ADV_SIDE_B; }, 400, {{122, 0}}},
      {"side beyond 400 m", [] { Entry(0).flags = GUD_ADV_SIDE_B; }, 401, {}},
      {"both sides", [] { Entry(0).flags = GUD_ADV_SIDE_A | GUD_ADV_SIDE_B; }, 350, {}},
      // The ramp is the second link: 200 m to its start, 250 m to its end, the point 24 m before
      // that: 226 m = 600 / 9 + 160.
      {"ramp in reach", [] {
         Link(1).item.linkAttr = 0x2000;
         Entry(1).flags = GUD_ADV_OFFSET_VALID;
         Entry(1).pointOffset = -24;
       }, 200, {{113, 0}}},
      {"ramp point beyond", [] {
         Link(1).item.linkAttr = 0x2000;
         Entry(1).flags = GUD_ADV_OFFSET_VALID;
         Entry(1).pointOffset = -23;
       }, 200, {}},
      {"ramp start beyond", [] {
         Link(1).item.linkAttr = 0x2000;
         Entry(1).flags = GUD_ADV_OFFSET_VALID;
         Entry(1).pointOffset = -200;
       }, 227, {}},
      {"point phrase", [] { Entry(0).phraseNumber = 0x0105; }, 100, {{0x0105, 1}}},
      {"point phrase beyond 100 m", [] { Entry(0).phraseNumber = 0x0105; }, 101, {}},
      // A caution on the second link (150 m ahead) behind a turn of more than 60 degrees.
      {"behind a sharp turn", [] {
         Entry(0).turnAngle = 10923;
         Entry(1).flags = GUD_ADV_MERGE;
       }, 100, {}},
      {"behind a 60 degree turn", [] {
         Entry(0).turnAngle = -10922;
         Entry(1).flags = GUD_ADV_MERGE;
       }, 100, {{112, 0}}},
  };
  for (const Row& row : rows) {
    Ring({400, 50, 400, 400});
    row.set();
    adviser_->ClearAccumulators();
    trig_.said.clear();
    Evaluate(row.remaining);
    EXPECT_EQ(trig_.said, row.said) << row.what;
    if (std::string(row.what) == "point phrase") {
      EXPECT_EQ(Entry(0).said, 1);
    }
  }
  // Beside a guide point less than 1 km ahead a side feature is not spoken.
  Ring({400, 50, 400, 400});
  Entry(0).flags = GUD_ADV_SIDE_A;
  GUD_State().guidanceState = 1;
  trig_.distance = 999;
  adviser_->ClearAccumulators();
  trig_.said.clear();
  Evaluate(350);
  EXPECT_TRUE(trig_.said.empty());
}

TEST_F(AdviserTest, SignalsAreCollectedUpTo300MetresAndNoticedOnlyWhenTheyChange) {
  Ring({60, 60, 60, 60, 60, 60, 60, 60});
  for (uint32_t i = 0; i < 8; ++i) Entry(i).signalEntry[0] = static_cast<uint8_t>(i + 1);
  Entry(0).flags = GUD_ADV_DETAIL_NAME | GUD_ADV_DETAIL_LANES | GUD_ADV_DETAIL_SIGNS;
  Entry(0).roadName[0] = u'X';
  Evaluate(40);
  // 40, 100, 160, 220, 280 m: five signals, the sixth would be at 340 m.
  EXPECT_EQ(adviser_->Signals().count, 5);
  EXPECT_EQ(adviser_->Signals().distance, 40);
  const GDM_CrossingDisplay& c = adviser_->Crossing();
  EXPECT_EQ(c.body.count, 5u);
  EXPECT_EQ(c.body.signalPositions[4].longitude & 0xFF, 5);
  EXPECT_EQ(c.body.name[0], u'X');
  EXPECT_EQ(harness_.Gdm().CallsOf("SetSignalWord("), std::vector<std::string>{"SetSignalWord(15)"});
  EXPECT_EQ(Events(), (std::vector<uint32_t>{GUD_EV_ROAD_NAME_CHG, GUD_EV_SIGNAL_ON}));

  // Unchanged: no new notice; a reset of the look-ahead pass brings one.
  Evaluate(40);
  EXPECT_TRUE(Events().empty());
  GUD_BumpPassCrossResets();
  Evaluate(40);
  EXPECT_EQ(Events(), std::vector<uint32_t>{GUD_EV_SIGNAL_ON});

  // Beside a guide point within 1,000 m of the signal, its details stay with the guide point.
  harness_.Gdm().ClearCalls();
  trig_.guidePoint = true;
  trig_.distance = 900;
  Evaluate(30);
  EXPECT_EQ(harness_.Gdm().CallsOf("SetSignalWord("), std::vector<std::string>{"SetSignalWord(1)"});
  EXPECT_EQ(adviser_->Crossing().body.name[0], 0);

  // No signal left ahead: cleared once.
  for (uint32_t i = 0; i < 8; ++i) std::memset(Entry(i).signalEntry, 0, 8);
  Events();
  Evaluate(30);
  EXPECT_EQ(Events(), std::vector<uint32_t>{GUD_EV_ALL_SIGNAL_OFF});
  Evaluate(30);
  EXPECT_TRUE(Events().empty());
}

TEST_F(AdviserTest, LanesAreShownOnAFastRoadAndSpokenOncePerThreeKilometres) {
  Entry(0).laneBlocks[0][0] = 3;
  Entry(0).laneBlocks[1][5] = 0x80;
  auto fast = [](uint16_t roadClass) {
    return [roadClass](PATH_PointRecord& p) {
      PATH_PositionHighwayFlag(p) = 1;
      p.kindWord = static_cast<uint16_t>(roadClass << 4);
    };
  };
  struct Row {
    const char* what;
    uint32_t remaining, step;
    uint16_t roadClass;
    bool highway;
    bool shown;
    std::vector<Said> said;
  } rows[] = {
      {"100 m: too near", 100, 0, 2, true, false, {}},
      {"1,501 m: too far", 1501, 0, 2, true, false, {}},
      {"no road flag", 500, 0, 2, false, false, {}},
      {"road class 4", 500, 0, 4, true, false, {}},
      {"shown and spoken", 1500, 0, 1, true, true, {{114, 1}}},
      {"shown, not spoken again", 1000, 2999, 3, true, true, {}},
      {"spoken again beyond 3 km", 900, 2, 3, true, true, {{114, 1}}},
  };
  harness_.Gdm().ClearCalls();
  for (const Row& row : rows) {
    trig_.said.clear();
    auto slow = [&row](PATH_PointRecord& p) { p.kindWord = static_cast<uint16_t>(row.roadClass << 4); };
    Evaluate(row.remaining, row.step, row.highway ? std::function<void(PATH_PointRecord&)>(fast(row.roadClass))
                                                  : std::function<void(PATH_PointRecord&)>(slow));
    EXPECT_EQ(adviser_->Signals().laneFlag == 1, row.shown) << row.what;
    EXPECT_EQ((adviser_->SignalBits() & GUD_SIGNAL_LANE_FEATURE) != 0, row.shown) << row.what;
    EXPECT_EQ(trig_.said, row.said) << row.what;
    if (row.shown) {
      EXPECT_EQ(adviser_->Crossing().tailA[0], 3);
      EXPECT_EQ(adviser_->Crossing().tailB[5], 0x80);
    }
  }
  // Shown while it lasts: one notice.
  EXPECT_EQ(harness_.Gdm().CallsOf("SetSignalWord("), std::vector<std::string>{"SetSignalWord(16)"});
}

TEST_F(AdviserTest, TheNationalRoadNameIsSentInWideCharactersAndResentAfterThreeSeconds) {
  Link(0).item.head.start.flags = 2;  // road class 2
  Link(0).item.head.attrA = 246;
  Evaluate(300);
  const GDM_RoadName& sent = harness_.Gdm().lastRoadName;
  EXPECT_EQ(sent.code, GUD_ROAD_NAME_KIND);
  EXPECT_EQ(std::u16string(sent.text), u"国道246号線");
  EXPECT_EQ(Events(), (std::vector<uint32_t>{GUD_EV_ROAD_NAME_CHG, GUD_EV_ALL_SIGNAL_OFF}));
  harness_.clock.Advance(2999);
  Evaluate(290);
  EXPECT_TRUE(Events().empty());
  harness_.clock.Advance(1);
  Evaluate(280);
  EXPECT_EQ(Events(), std::vector<uint32_t>{GUD_EV_ROAD_NAME_CHG});

  // A name given in the entry: its length word is clamped to the 35-byte text.
  GUD_AdviserEntry& e = Entry(0);
  e.roadNameLength = 200;
  std::memset(e.roadNameText, 'A', sizeof e.roadNameText);
  std::memset(e.roadNameBlock, 'B', sizeof e.roadNameBlock);
  Evaluate(270);
  EXPECT_EQ(std::u16string(sent.text), std::u16string(35, u'A'));
  EXPECT_EQ(sent.text[36], static_cast<char16_t>(0x4242));

  // Not matched (road mode 0): no name.
  GUD_State().routeMatchState = 0;
  Evaluate(260);
  EXPECT_EQ(sent.code, 0u);
  EXPECT_EQ(adviser_->LastRoadName().number, 0xFFFF);
}

// The road being driven is named by its link name (the road-name block creation fills from it);
// without one, a national road (road class 2) by its number; any other value A, such as an
// expressway's junction word, names nothing. The block holds 35 bytes: a longer name ends at its
// last whole word, or without a space before the first character that would not fit whole.
TEST_F(AdviserTest, TheRoadIsNamedByItsLinkNameElseANationalRoadByItsNumber) {
  const std::u16string kana = u"アヴェニュ・ド・ラ・コート・ダジュル";  // three bytes a character
  struct Row {
    const char* what;
    std::u16string linkName;  // empty: the link has none
    uint16_t roadClass, valueA;
    std::u16string sent;  // empty: kind 0
  } rows[] = {
      {"a named street", u"Boulevard Albert 1er", 1, 0xFFFF, u"Boulevard Albert 1er"},
      {"a named national road: its name", u"Avenue de la Côte d'Azur", 2, 6007, u"Avenue de la Côte d'Azur"},
      {"an unnamed national road: its number", u"", 2, 6007, u"国道6007号線"},
      {"an unnamed national road without a number", u"", 2, 0xFFFF, u""},
      {"a motorway arriving at an exit on the right", u"", 1, 0x202, u""},
      {"a ramp arriving at a junction", u"", 5, 0x300, u""},
      {"an unnamed street with a number", u"", 1, 6098, u""},
      {"a long name", u"Avenue des Anciens Combattants de l'Afrique du Nord", 1, 0xFFFF,
       u"Avenue des Anciens Combattants de"},
      {"one word at the end", u"Avenue Maréchal de Lattre de Tassigny", 1, 0xFFFF, u"Avenue Maréchal de Lattre de"},
      {"a two-byte letter across the end", std::u16string(34, u'a') + u"é", 1, 0xFFFF, std::u16string(34, u'a')},
      {"kana", kana, 1, 0xFFFF, kana.substr(0, 11)},
  };
  uint32_t remaining = 390;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GUD_AdviserEntry& e = Entry(0);
    std::memset(e.linkName, 0, sizeof e.linkName);
    for (size_t i = 0; i < row.linkName.size(); ++i) e.linkName[i] = row.linkName[i];
    e.linkNameState = row.linkName.empty() ? 0 : 1;
    GUD_SetRoadNameBlock(&e);
    EXPECT_LE(e.roadNameLength, GUD_ADVISER_ROAD_TEXT_BYTES);
    Link(0).item.head.start.flags = row.roadClass;
    Link(0).item.head.attrA = row.valueA;
    harness_.clock.Advance(3000);
    Evaluate(remaining -= 10);
    const GDM_RoadName& sent = harness_.Gdm().lastRoadName;
    EXPECT_EQ(sent.code, row.sent.empty() ? 0u : GUD_ROAD_NAME_KIND);
    EXPECT_EQ(std::u16string(sent.text), row.sent);
    EXPECT_EQ(adviser_->LastRoadName().number, row.sent == u"国道6007号線" ? 6007 : 0xFFFF);
  }
}

TEST_F(AdviserTest, TheRoadModeDecidesWhenTheLookAheadPassRestartsOrRunsOn) {
  adviser_->ResetRoadMode();
  GUD_PositionRecord p;
  auto check = [&](int32_t s1, int32_t s2, uint32_t step, uint32_t remaining) {
    script_.On(Link(0).item, remaining, step, &p);
    return adviser_->RoadModeCheck(p, s1, s2, s1 == -1 && s2 == -2 ? -4 : -3);
  };
  GUD_State().aheadMatchState = 2;  // distances along the ring
  struct Row {
    const char* what;
    std::function<void()> before;
    int32_t s1, s2;
    uint32_t step, remaining;
    uint32_t result;
  } rows[] = {
      {"no mode yet", [] {}, -1, -2, 0, 100, 0},
      {"no pass has completed", [] { GUD_State().passCrossStatus = -1; }, 1, 2, 0, 100, 64},
      {"latched", [] {}, 1, 2, 0, 100, 0},
      {"last link 1,300 m ahead", [&] { adviser_->SetLatch(0); GUD_State().passCrossStatus = 2; }, 1, 2, 10, 100, 128},
      {"last link 2,000 m ahead", [&] {
         adviser_->SetLatch(0);
         Ring({400, 700, 700, 500});
         GUD_BumpPassCrossResets();  // the pass rewrote the ring
       }, 1, 2, 10, 100, 0},
      {"1 after 0 does not count", [] {}, 0, 2, 10, 100, 0},
      {"a counted change to 2", [] {}, 2, 2, 10, 100, 64},
      {"the pass finished the route", [&] {
         adviser_->SetLatch(0);
         GUD_State().passCrossStatus = 1;
       }, 2, 2, 10, 100, 0},
      {"more than 300 m on an ordinary road", [&] {
         GUD_State().passCrossStatus = 3;
         Link(3).item.linkAttr = 0x2000;
       }, 2, 2, 301, 100, 128},
  };
  for (const Row& row : rows) {
    row.before();
    EXPECT_EQ(check(row.s1, row.s2, row.step, row.remaining), row.result) << row.what;
  }
  EXPECT_EQ(adviser_->GetLatch(), 1u);
  adviser_->ResetRoadMode();
  EXPECT_EQ(adviser_->GetLatch(), 0u);
  EXPECT_EQ(adviser_->GetRoadMode(), -4);
}

TEST_F(AdviserTest, TheRouteAdviceIsOfferedOnceBeyondItsLimits) {
  GUD_GM_AdviserData& data = *task_->GetAdviserData();
  Ring({400, 400, 400, 400, 400, 400, 400, 400});
  Entry(5).flags = GUD_ADV_ADVICE_POINT;
  Entry(5).adviserWord = 0x0777;
  GUD_PositionRecord p;
  script_.On(Link(0).item, 100, 0, &p);
  struct Row {
    const char* what;
    uint32_t driven;
    int32_t guidePoint;
    bool roadFlag;
    uint32_t distance;
    uint32_t result;
    bool advised;
  } rows[] = {
      {"too little driven", 999, 0, false, 1500, 0, false},
      {"a guide point near", 1000, 999, false, 1500, 0, false},
      {"too far ahead", 1000, 0, false, 3001, 0, false},
      {"not yet at the limit", 1000, 0, false, 999, 1, false},
      {"road flag: too little driven", 2599, 0, true, 3000, 0, false},
      {"road flag: too far", 2600, 0, true, 6001, 0, false},
      {"road flag: a guide point within 2,599 m", 2600, 2599, true, 3000, 0, false},
      {"offered", 1000, 0, false, 1500, 0, true},
      {"once only: the look-ahead goes on", 1000, 0, false, 1500, 1, false},
  };
  for (const Row& row : rows) {
    data.SetEnabled(1);
    GUD_GM_RerouteControl::ResetDrivenDistance();
    GUD_GM_RerouteControl::AddDrivenDistance(row.driven);
    trig_.distance = row.guidePoint;
    PATH_PositionHighwayFlag(p.point) = row.roadFlag ? 1 : 0;
    harness_.Gdm().ClearCalls();
    Events();
    const uint32_t saves = harness_.guideInfoFile.saves;
    EXPECT_EQ(adviser_->Check(p, &Entry(5), row.distance, 37), row.result) << row.what;
    const bool advised = !harness_.Gdm().CallsOf("SetAdviserMessage(").empty();
    EXPECT_EQ(advised, row.advised) << row.what;
    if (!advised) continue;
    EXPECT_EQ(Events(), std::vector<uint32_t>{GUD_EV_ROUTE_CONDUCTOR});
    EXPECT_EQ(harness_.Gdm().CallsOf("SetRoutePosition(").size(), 1u);
    EXPECT_EQ(data.IsEnabled(), 0u);
    EXPECT_EQ(Entry(5).advisedMark, 1);
    EXPECT_EQ(data.GetAdviceIndex(), 5u);
    EXPECT_EQ(PATH_Le32(data.LastAdvice()), 1005u);
    EXPECT_EQ(PATH_Le16(data.LastAdvice() + 4), 0x0777);
    EXPECT_EQ(harness_.guideInfoFile.saves, saves + 1);
    // The record names the link and its end node.
    const std::vector<uint8_t>& r = harness_.Gdm().lastBlock;
    ASSERT_EQ(r.size(), GDM_ADVISER_MESSAGE_BYTES);
    EXPECT_EQ(PATH_Le32(r.data()), 1005u);
    EXPECT_EQ(PATH_Le16(r.data() + 16), 1);
  }
  // Disabled: nothing, and the look-ahead stops.
  data.SetEnabled(0);
  EXPECT_EQ(adviser_->Check(p, &Entry(5), 1500, 5), 0u);
}

TEST_F(AdviserTest, TheAdviceRoadIsFoundAmongTheStoredBranchesBesideTheVehicleLink) {
  GUD_GM_AdviserData& data = *task_->GetAdviserData();
  Ring({400, 400, 400, 400, 400, 400, 400, 400}, 4);
  RingLinkDesc branchDesc;
  branchDesc.linkId = 77;
  GUD_PositionRecord p;
  script_.On(MakeRingRecord(branchDesc).item, 50, 0, &p);
  struct Row {
    uint32_t index;
    uint16_t flag;
    uint32_t count;  // the stored count; more than 14 are never read
    uint8_t routeChanged;
    bool found;
  } rows[] = {
      {4, 0x10, 1, 0, true},    // at the vehicle's ring link
      {5, 0x10, 1, 0, true},    // the next
      {3, 0x10, 1, 0, true},    // the previous
      {6, 0x10, 1, 0, false},   // two ahead
      {4, 0x00, 1, 0, false},   // not an advice road
      {4, 0x10, 1, 1, false},   // the route is being replaced
      {4, 0x10, 500, 0, true},  // a damaged count is clamped
  };
  for (const Row& row : rows) {
    for (uint32_t i = 0; i < 32; ++i) GUD_WorkMemory::BranchStoreEntry(i)->count = 0;
    GUD_BranchStoreEntry& e = *GUD_WorkMemory::BranchStoreEntry(row.index);
    e.count = row.count;
    e.items[13] = MakeRingRecord(branchDesc).item;
    e.items[13].linkAttr = row.flag;
    if (row.count < 14) e.items[0] = e.items[13];
    p.point.linkTail[3] = row.routeChanged;
    data.FindAdviceRoad(p.point);
    EXPECT_EQ(data.GetAdviceRoad().found == 1, row.found) << row.index << " " << row.count;
    if (row.found) {
      EXPECT_EQ(data.GetAdviceRoad().branch.head.linkId, 77u);
      EXPECT_EQ(data.GetAdviceRoad().ringLink.item.head.linkId, Link(row.index).item.head.linkId);
    }
  }
}

}  // namespace

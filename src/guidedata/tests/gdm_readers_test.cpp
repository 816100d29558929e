// The readers that build ready-made records for the screens: guide point lists and displays, lane
// highlights, the crossing cache, signals, distances and times, and the toll fee text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/tests/support/gdm_test_support.h"
#include "platform/memory_plan.h"
#include "routeplan/pdm_if.h"

namespace {

// Stages guide points, crossings, times and fees through the setters and checks the records, codes
// and texts that the readers make of them. Most tests go through the fixture's Points helper,
// which stages a guide point list with its distances and publishes both, and then call a reader
// with the list id given here. The fixture keeps one target block, so a destination or via point
// set on it stays in force across later Points calls. Return conventions differ between readers: 0
// means success for GetGuidePointInfo, whereas GetSignals answers 1 when it has a list.
constexpr uint16_t kList = 21;
// Short form for the lane tables below; a lane expected to be highlighted is written as this flag
// combined with the highlight flag.
constexpr uint8_t R = GDM_LANE_ROUTE;

// Holds one started store per test. Tests that need a destination or via point set it on the
// target member before calling Points, because Points replaces the distances and then stages the
// whole block.
class GdmReaders : public ::testing::Test {
 protected:
  void SetUp() override { gdm = harness.Started(); }

  // Stages the guide points and their distances and publishes both, as after event 13.
  void Points(const std::vector<GDM_GuidePointEntry>& points, std::initializer_list<int32_t> distances = {},
              uint16_t listId = kList) {
    for (size_t i = 0; i < points.size(); ++i) gdm->SetGuidePointListEntry(static_cast<uint32_t>(i), points[i], listId);
    gdm->SetGuidePointCount(static_cast<uint16_t>(points.size()));
    target.Points(distances);
    // Two 16-bit words, low byte first: 0x1234 and 0x5678. A later test finds them again as road
    // kinds when there are no guide points.
    const uint8_t tag[4] = {0x34, 0x12, 0x78, 0x56};
    gdm->SetTargetBlock(tag, target, 0);
    // Must follow SetTargetBlock: the acknowledgement publishes the points and takes the staged
    // distances with them. GetTourWord is then called for its publication of kind 19, which brings
    // out the rest of the target block.
    gdm->AckGuidePointChange();
    gdm->GetTourWord();
  }
  // Returns the lanes of the guide point display after the reader has highlighted them. It asks
  // for kList, so Points must have run with its default id. The check is an EXPECT because gtest's
  // ASSERT macros need a function returning void.
  GDM_LaneRecord DisplayedLanes() {
    GDM_GuidePointDisplay display;
    EXPECT_EQ(gdm->GetGuidePointDisplay(kList, &display), 0u);
    return display.lanes;
  }
  // Turns the first lane bytes into a vector that gtest can compare and print. Lanes from n on are
  // not looked at, and n must not exceed the 16 lanes of a record.
  static std::vector<uint8_t> Bytes(const GDM_LaneRecord& lanes, size_t n) {
    return std::vector<uint8_t>(lanes.lanes, lanes.lanes + n);
  }

  GdmHarness harness;
  GDM_Proxy* gdm = nullptr;
  GdmTarget target;
};

// Facility 15 turns the codes of types 1 and 3 into 12 and those of 17 and 19 into 13, while types
// 6 and 12 keep 10 and 9. The last case sets bit 0x20 over type 2 and expects code 2, not 255.
TEST_F(GdmReaders, DisplayCodesFollowThePointTypeAndFacilityFifteenShiftsThem) {
  struct Case {
    uint16_t type, facility, code;
  };
  const Case cases[] = {{0, 0, 0},  {1, 0, 1},   {4, 0, 1},   {6, 0, 10},  {7, 0, 255}, {11, 0, 7},
                        {12, 0, 9}, {13, 0, 8},  {17, 0, 4},  {19, 0, 6},  {21, 0, 4},  {22, 0, 255},
                        {31, 0, 255}, {1, 15, 12}, {3, 15, 12}, {17, 15, 13}, {19, 15, 13}, {6, 15, 10},
                        {12, 15, 9}, {0x20 | 2, 0, 2}};
  for (const Case& c : cases) {
    Points({GdmGuidePoint().Type(c.type).Facility(c.facility).Name(u"x")});
    GDM_GuidePointInfo info;
    ASSERT_EQ(gdm->GetGuidePointInfo(kList, &info), 0u);
    EXPECT_EQ(info.entries[0].displayCode, c.code) << c.type << "/" << c.facility;
    // Starts at a value that no case expects, so an output the reader failed to write cannot pass.
    uint16_t plain = 0xFFFF;
    EXPECT_EQ(gdm->GetCurrentPointDisplayCode(&plain), 1u);
    EXPECT_EQ(plain, GDM_DisplayCode(c.type)) << "the current point's code is not adjusted";
  }
}

// An unnamed toll gate or ferry point receives a fixed name, whereas the third point is also a
// toll gate but has a name of its own and keeps it.
TEST_F(GdmReaders, GuidePointInfoNamesTollGatesAndFerriesAndDropsAPassedTollGate) {
  Points({GdmGuidePoint().Highway().Facility(GDM_FACILITY_TOLL_GATE).Road(1, 2),
          GdmGuidePoint().Facility(GDM_FACILITY_FERRY).Road(3, 4), GdmGuidePoint().Facility(GDM_FACILITY_TOLL_GATE).Name(u"本線"),
          GdmGuidePoint().Name(u"交差点")},
         {100, 900, 1500, 2000});
  GDM_GuidePointInfo info;
  ASSERT_EQ(gdm->GetGuidePointInfo(kList, &info), 0u);
  EXPECT_EQ(info.state, 1);
  ASSERT_EQ(info.count, 4u);
  EXPECT_EQ(GdmText(info.entries[0].name, 36), u"料金所");
  EXPECT_EQ(GdmText(info.entries[1].name, 36), u"フェリーターミナル");
  EXPECT_EQ(GdmText(info.entries[2].name, 36), u"本線");
  EXPECT_EQ(info.entries[3].distance, 2000);

  // This only stages the mark; GetGuidePointInfo publishes it by itself. The highway toll gate in
  // front is then dropped and the others move up with their data, so entry 0 takes the distance
  // 900 and road kind 3 of the ferry point.
  gdm->SetFirstPointPassed(1);
  ASSERT_EQ(gdm->GetGuidePointInfo(kList, &info), 0u);
  ASSERT_EQ(info.count, 3u);
  EXPECT_EQ(GdmText(info.entries[0].name, 36), u"フェリーターミナル");
  EXPECT_EQ(info.entries[0].distance, 900);
  EXPECT_EQ(info.entries[0].roadKind, 3);
}

// The state depends on the number of points and, for a single point, on its facility: none gives
// -2, one with facility 1 or 5 gives 0, one with facility 2 gives 1. The list id is compared only
// when there are points, which is why 999 passes in the first part and kList + 1 fails in the
// last.
TEST_F(GdmReaders, GuidePointInfoStatesForNoneOneAndAForeignList) {
  GDM_GuidePointInfo info;
  Points({});
  ASSERT_EQ(gdm->GetGuidePointInfo(999, &info), 0u) << "no id check without guide points";
  EXPECT_EQ(info.state, -2);
  EXPECT_EQ(info.entries[0].roadKind, 0x1234) << "the target tag's words";
  EXPECT_EQ(info.entries[0].roadSubKind, 0x5678);

  for (uint16_t facility : {1, 5}) {
    Points({GdmGuidePoint().Facility(facility)});
    ASSERT_EQ(gdm->GetGuidePointInfo(kList, &info), 0u);
    EXPECT_EQ(info.state, 0) << facility;
  }
  Points({GdmGuidePoint().Facility(2).SingleWords(7, 8)});
  ASSERT_EQ(gdm->GetGuidePointInfo(kList, &info), 0u);
  EXPECT_EQ(info.state, 1);
  // The extra words of a single point are delivered in entry 1, a slot that no second point
  // occupies.
  EXPECT_EQ(info.entries[1].roadKind, 7);
  EXPECT_EQ(info.entries[1].roadSubKind, 8);
  EXPECT_EQ(gdm->GetGuidePointInfo(kList + 1, &info), GDM_ERR_LIST_ID);
}

TEST_F(GdmReaders, LaneHighlightOfTheGuidePointDisplay) {
  // One highlight case: lanes and type belong to the first guide point, reference is the second
  // one, and d0 and d1 are their distances. The difference d1 - d0 decides whether all route lanes
  // light up.
  struct Case {
    const char* what;
    uint16_t firstType;
    GDM_GuidePointEntry reference;
    int32_t d0, d1;
    GDM_LaneRecord lanes;
    std::vector<uint8_t> expected;
  };
  const uint8_t H = GDM_LANE_HIGHLIGHT;
  // Its route lane is neither the first nor the last, so neither of the two edge rules applies and
  // the choice falls to the middle rule.
  const GDM_GuidePointEntry middle = GdmGuidePoint().Lanes(GdmLanes({0, R, 0}));
  // In the first case four lanes put the middle at index 2. Searching downwards, index 1 is off
  // the route and index 0 is on it, so lane 0 is highlighted although lanes 2 and 3 are route
  // lanes too. The types 22 and 6 are checked with a difference of 4900 m to show that they take
  // precedence over the 2150 m rule, which the difference of 2200 m in a later case does trigger.
  const Case cases[] = {
      {"middle side: the nearest route lane below the middle first", 0, middle, 100, 500, GdmLanes({R, 0, R, R}),
       {R | H, 0, R, R}},
      {"type 22: the first route lane only", 22, middle, 100, 5000, GdmLanes({R, R, R}), {R | H, R, R}},
      {"type 6: the last route lane only", 6, middle, 100, 5000, GdmLanes({R, R, R}), {R, R, R | H}},
      {"more than 2150 m between the points: every route lane", 0, middle, 100, 2300, GdmLanes({R, 0, R}),
       {R | H, 0, R | H}},
      {"a negative difference: every route lane", 0, middle, 900, 500, GdmLanes({R, R}), {R | H, R | H}},
      {"reference kind 1: the first", 0, GdmGuidePoint().PointKind(1), 100, 500, GdmLanes({0, R, R, R}),
       {0, R | H, R, R}},
      {"reference without lanes, type 3: the last", 0, GdmGuidePoint().Type(3), 100, 500, GdmLanes({R, R, 0}),
       {R, R | H, 0}},
      {"reference without lanes, type 18: the first", 0, GdmGuidePoint().Type(18), 100, 500, GdmLanes({R, R}),
       {R | H, R}},
      {"reference's first lane on the route: the first", 0, GdmGuidePoint().Lanes(GdmLanes({R, 0})), 100, 500,
       GdmLanes({R, R, R}), {R | H, R, R}},
      {"reference's last lane on the route: the last", 0, GdmGuidePoint().Lanes(GdmLanes({0, R})), 100, 500,
       GdmLanes({R, R, R}), {R, R, R | H}},
      {"no lanes at all", 6, middle, 100, 500, GdmLanesCounted(0, {R, R}), {R, R}},
      {"a count above 16 walks the 16 lanes", 6, middle, 100, 500,
       GdmLanesCounted(40, {R, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, R}),
       {R, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, R | H}},
  };
  for (const Case& c : cases) {
    // The lanes are staged again for every case, so a highlight from the case before cannot carry
    // over.
    Points({GdmGuidePoint().Type(c.firstType).Lanes(c.lanes), c.reference}, {c.d0, c.d1});
    const GDM_LaneRecord shown = DisplayedLanes();
    EXPECT_EQ(Bytes(shown, c.expected.size()), c.expected) << c.what;
  }
}

// The highlight is worked out once for a crossing and then reused, so that it does not jump
// between lanes while the driver approaches. Here the first guide point acts as the reference and
// its distance is the one compared with 2150 m.
TEST_F(GdmReaders, TheCrossingKeepsItsHighlightWhileItsPositionAndLanesStay) {
  const GDM_CrossingDisplay crossing = GdmCrossing().Signals({{10, 20}}).Lanes(GdmLanes({R, R, R})).Tails(1, 2);
  gdm->SetNextCrossingDisplay(crossing);
  Points({GdmGuidePoint().PointKind(1)}, {400});
  GDM_CrossingDisplay shown;
  ASSERT_EQ(gdm->GetNextCrossingDisplay(&shown), 0u);
  const uint8_t H = GDM_LANE_HIGHLIGHT;
  EXPECT_EQ(Bytes(shown.body.lanes, 3), (std::vector<uint8_t>{R | H, R, R}));
  EXPECT_EQ(shown.tailA[0], 1);
  EXPECT_EQ(shown.tailB[71], 2);

  // The reference point now asks for the last lane, but the crossing is the same one.
  Points({GdmGuidePoint().Type(3)}, {300});
  ASSERT_EQ(gdm->GetNextCrossingDisplay(&shown), 0u);
  EXPECT_EQ(Bytes(shown.body.lanes, 3), (std::vector<uint8_t>{R | H, R, R}));

  // A crossing with other lanes is highlighted afresh.
  gdm->SetNextCrossingDisplay(GdmCrossing().Signals({{10, 20}}).Lanes(GdmLanes({R, R, R, R})));
  ASSERT_EQ(gdm->GetNextCrossingDisplay(&shown), 0u);
  EXPECT_EQ(Bytes(shown.body.lanes, 4), (std::vector<uint8_t>{R, R, R, R | H}));

  // Farther than 2150 m every route lane stays highlighted.
  gdm->SetNextCrossingDisplay(GdmCrossing().Signals({{11, 21}}).Lanes(GdmLanes({R, 0, R})));
  Points({GdmGuidePoint().Type(3)}, {2151});
  ASSERT_EQ(gdm->GetNextCrossingDisplay(&shown), 0u);
  EXPECT_EQ(Bytes(shown.body.lanes, 3), (std::vector<uint8_t>{R | H, 0, R | H}));

  // The extra crossing has its own cache and no trailing texts.
  gdm->SetExtraCrossingDisplay(GdmCrossing().Signals({{12, 22}}).Lanes(GdmLanes({R, R})).Build().body);
  GDM_CrossingBody extra;
  ASSERT_EQ(gdm->GetExtraCrossingDisplay(&extra), 0u);
  EXPECT_EQ(extra.signalPositions[0].longitude, 12);
  EXPECT_EQ(Bytes(extra.lanes, 2), (std::vector<uint8_t>{R | H, R | H}));
}

// No route setting is available in this test, so the near code goes to the first signal even
// though the guide point lies at the second one. The near code is one above the far code in each
// case, and both fall by one step at ranges 3, 4 and 14.
TEST_F(GdmReaders, SignalCodesByRangeWithTheFirstSignalNear) {
  struct Case {
    uint32_t range, near, far;
  };
  gdm->SetNextCrossingDisplay(GdmCrossing().Signals({{1, 1}, {2, 2}, {3, 3}}));
  Points({GdmGuidePoint().At(2, 2)}, {300});
  for (const Case& c : {Case{0, 0x5000C, 0x5000B}, Case{1, 0x5000C, 0x5000B}, Case{3, 0x5000B, 0x5000A},
                        Case{4, 0x5000A, 0x50009}, Case{14, 0x50009, 0x50008}}) {
    GDM_SignalList list;
    ASSERT_EQ(gdm->GetSignals(&list, c.range), 1u);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.entries[0].code, c.near) << c.range;
    EXPECT_EQ(list.entries[1].code, c.far) << c.range;
    EXPECT_EQ(list.entries[2].longitude, 3);
  }
  GDM_SignalList list;
  // Callers must go by the return value: range 15 answers 0 while the count still says 3.
  EXPECT_EQ(gdm->GetSignals(&list, 15), 0u);
  EXPECT_EQ(list.count, 3u) << "the count stays written";
  gdm->SetNextCrossingDisplay(GdmCrossing());
  EXPECT_EQ(gdm->GetSignals(&list, 0), 0u);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(GdmReaders, WithARouteSettingTheSignalAtTheFirstGuidePointIsNearWithin1000m) {
  // The route plan service is brought up for this test and taken down in reverse order at the end:
  // stop, destroy, then the memory system.
  AL_MemorySystem_Start();
  PDM_If* pdm = PATH_ServiceTable.get();
  ASSERT_NE(pdm, nullptr);
  ASSERT_EQ(pdm->Init(), 0u);
  pdm->SetStgWord0(1);
  // Six signals are staged to reach the limit of five. The second lies at (2, 2), the position
  // given to the first guide point below.
  gdm->SetNextCrossingDisplay(GdmCrossing().Signals({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}));
  struct Case {
    int32_t distance;
    std::vector<uint32_t> codes;
  };
  // At 999 m the signal at the guide point, index 1, gets the near code. At 1000 m the rule no
  // longer applies and the near code returns to index 0, as without a route setting.
  for (const Case& c : {Case{999, {0x5000B, 0x5000C, 0x5000B, 0x5000B, 0x5000B}},
                        Case{1000, {0x5000C, 0x5000B, 0x5000B, 0x5000B, 0x5000B}}}) {
    Points({GdmGuidePoint().At(2, 2)}, {c.distance});
    GDM_SignalList list;
    ASSERT_EQ(gdm->GetSignals(&list, 0), 1u);
    ASSERT_EQ(list.count, 5u) << "at most five signals";
    std::vector<uint32_t> codes;
    for (uint32_t k = 0; k < list.count; ++k) codes.push_back(list.entries[k].code);
    EXPECT_EQ(codes, c.codes) << c.distance;
  }
  pdm->Stop();
  PATH_ServiceTable.destroy();
  AL_MemorySystem_Stop();
}

TEST_F(GdmReaders, TargetTimesComeFromTheViaTableInWholeMinutes) {
  // The third argument, 99, must not come back as minutes. While the via table is empty the
  // minutes read 0xFFFFFFFF, yet distance and heading are still filled in from this block.
  target.Destination(0, 12000, 99, 0x4000).Via(0, 3000, 99, 0x2000);
  Points({GdmGuidePoint()}, {500});
  uint32_t distance = 0, minutes = 0;
  uint16_t heading = 0;
  EXPECT_EQ(gdm->GetTargetInfo(0, &distance, &heading, &minutes), 2u) << "nothing set in the table";
  EXPECT_EQ(minutes, 0xFFFFFFFFu);
  EXPECT_EQ(distance, 12000u);
  EXPECT_EQ(heading, 0x4000);

  gdm->SetViaCount(1);
  // The second number of a pair is the alternative, used here because the first is negative. A
  // whole minute is added before dividing, so exactly 600 s gives 11 and 59 s gives (59 + 60) / 60
  // = 1.
  const GDM_TimePair destination = {600, 0}, via = {-1, 59};
  gdm->SetDestinationTime(&destination);
  gdm->SetViaTimes(0, &via, 1);
  EXPECT_EQ(gdm->GetTargetInfo(0, &distance, &heading, &minutes), 0u);
  EXPECT_EQ(minutes, 11u) << "(600 + 60) / 60";
  EXPECT_EQ(gdm->GetTargetInfo(1, &distance, &heading, &minutes), 0u);
  EXPECT_EQ(minutes, 1u) << "the alternative 59 s, rounded up a minute";
  EXPECT_EQ(distance, 3000u);

  // Blocked times have their own answer, 3, distinct from the 2 of an empty table. The block must
  // be lifted again, since the cases below expect 0.
  gdm->SetViaTimesBlocked(1);
  EXPECT_EQ(gdm->GetTargetInfo(0, &distance, &heading, &minutes), 3u);
  gdm->SetViaTimesBlocked(0);

  // The destination's distance is the guide point's when it is the first point, or the second of two.
  struct Case {
    std::vector<uint16_t> types;
    uint16_t which;
    uint32_t distance;
  };
  // The distances are 500 and 900 for the first two points. Types {1, 12, 1} make three points, so
  // the 12 in second place does not count and the destination's own 12000 is returned. For the via
  // point a second point of type 12 is accepted as well as one of type 13, both giving 900.
  for (const Case& c : {Case{{12}, 0, 500}, Case{{1, 12}, 0, 900}, Case{{1, 12, 1}, 0, 12000}, Case{{13}, 1, 500},
                        Case{{1, 13}, 1, 900}, Case{{1, 12}, 1, 900}, Case{{13}, 0, 12000}}) {
    std::vector<GDM_GuidePointEntry> points;
    for (uint16_t type : c.types) points.push_back(GdmGuidePoint().Type(type));
    Points(points, {500, 900, 1300});
    EXPECT_EQ(gdm->GetTargetInfo(c.which, &distance, &heading, &minutes), 0u);
    EXPECT_EQ(distance, c.distance) << c.types.size() << " points, which " << c.which;
  }
}

// Dropping the passed highway point shifts 10, 20, 30 to 20, 30 and clears the freed slot, and the
// returned count falls from 3 to 2.
TEST_F(GdmReaders, TargetBlockDropsAPassedHighwayPointButNeverCountsBelowZero) {
  target.Destination(0, 1, 2, 3);
  Points({GdmGuidePoint().Highway(), GdmGuidePoint(), GdmGuidePoint()}, {10, 20, 30});
  gdm->SetFirstPointPassed(1);
  GDM_TargetBlock block;
  EXPECT_EQ(gdm->GetTargetBlock(kList, &block), 2u);
  EXPECT_EQ(block.pointDistance[0], 20);
  EXPECT_EQ(block.pointDistance[1], 30);
  EXPECT_EQ(block.pointDistance[2], 0);
  EXPECT_EQ(block.destination.status, 2u) << "nothing in the via table";
  EXPECT_EQ(gdm->GetTargetBlock(kList, nullptr), 1u);
  EXPECT_EQ(gdm->GetTargetBlock(kList + 1, &block), GDM_ERR_LIST_ID);

  // No guide points left, the stale highway entry still in place.
  gdm->SetGuidePointCount(0);
  gdm->AckGuidePointChange();
  EXPECT_EQ(gdm->GetTargetBlock(kList, &block), 0u);
}

// Fees from 1 to 99999 are written without leading zeros, each digit as 0x82 followed by 0x4F plus
// the digit, so 5 becomes 0x82 0x54. Zero and anything from 100000 up give the fixed text for an
// unknown fee. The second word, 77, is delivered in both situations.
TEST_F(GdmReaders, TollFeeTextInFullWidthShiftJisDigits) {
  struct Case {
    uint32_t fee;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> unknown = {0x81, 0x96, 0x81, 0x96, 0x81, 0x96, 0x81, 0x96, 0x81, 0x96, 0x89, 0x7E};
  for (const Case& c : {Case{0, unknown}, Case{100000, unknown}, Case{0xFFFFFFFFu, unknown},
                        Case{1, {0x82, 0x50, 0x89, 0x7E}},
                        Case{1050, {0x82, 0x50, 0x82, 0x4F, 0x82, 0x54, 0x82, 0x4F, 0x89, 0x7E}},
                        Case{99999, {0x82, 0x58, 0x82, 0x58, 0x82, 0x58, 0x82, 0x58, 0x82, 0x58, 0x89, 0x7E}}}) {
    gdm->SetTollFee(c.fee, 77);
    char text[32] = {};
    uint16_t aux = 0;
    gdm->GetTollFeeText(text, sizeof text, &aux);
    EXPECT_EQ(aux, 77);
    EXPECT_EQ(std::vector<uint8_t>(text, text + std::strlen(text)), c.bytes) << c.fee;
  }
}

TEST_F(GdmReaders, TollFeeTextWritesOnlyWhatFitsWithItsTerminator) {
  gdm->SetTollFee(1050, 0);
  uint16_t aux = 0;
  char exact[11] = {};  // five characters of two bytes and the terminator
  gdm->GetTollFeeText(exact, sizeof exact, &aux);
  EXPECT_EQ(std::strlen(exact), 10u);
  // One byte short of the 11 needed. The text is written whole or not at all, so the x behind the
  // leading terminator must survive.
  char small[10];
  std::memset(small, 'x', sizeof small);
  small[0] = 0;
  gdm->GetTollFeeText(small, sizeof small, &aux);
  EXPECT_EQ(small[1], 'x') << "left as it was";
  char appended[16] = "AB";
  gdm->GetTollFeeText(appended, sizeof appended, &aux);
  EXPECT_EQ(std::strlen(appended), 12u) << "appended to the text already there";
  gdm->SetTollFee(0, 0);
  // Four bytes already present, twelve for the unknown fee and the terminator make 17, too many
  // for this buffer, so the old text stays.
  char tooSmall[12] = "keep";
  gdm->GetTollFeeText(tooSmall, sizeof tooSmall, &aux);
  EXPECT_STREQ(tooSmall, "keep");
  // There is nothing to compare here; the check is that the call returns from a null buffer.
  gdm->GetTollFeeText(nullptr, 10, &aux);
}

TEST_F(GdmReaders, TheDetailedListCarriesArrowsLanesAndSignsAndMarksThePublishedLanes) {
  gdm->SetPointListEnabled(1);
  GDM_GuidePointList list;
  // Arrows are staged before Points because the acknowledgement inside it publishes them together
  // with the guide points.
  gdm->SetArrowData(0, GdmArrow().Words(11, 12, 13, 14).Shape(0x5A).BufferWord(-3));
  gdm->SetArrowData(1, GdmArrow().Words(21, 22, 23, 24));
  gdm->SetArrowCount(2);
  Points({GdmGuidePoint().Highway().Name(u"ゲート"),
          GdmGuidePoint()
              .Name(u"とても長い交差点の名前です")
              .Type(17)
              .Lanes(GdmLanes({0, R, R}))
              .Signs(GdmSigns(4, 5, {u"東京", u"横浜", u"千葉方面行き"}))
              .Toll(800, 1)
              .At(7, 8)},
         {100, 600});
  gdm->GetGuidePointList(&list);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.entries[0].arrowWordA, 11);
  EXPECT_EQ(list.entries[0].arrowWordD, 14);
  EXPECT_EQ(list.entries[0].arrowShape[127], 0x5A);
  const GDM_GuidePointListEntry& second = list.entries[1];
  EXPECT_EQ(second.arrowWordB, 22);
  EXPECT_EQ(second.arrowWordC, 23);
  // The name field has ten units, and nine of the thirteen characters remain in it.
  EXPECT_EQ(GdmText(second.name, 10), u"とても長い交差点の");
  EXPECT_EQ(second.signCount, 3);
  EXPECT_EQ(second.signKind, 4);
  EXPECT_EQ(GdmText(second.signNames[2], 12), u"千葉方面行き");
  EXPECT_EQ(second.tollFee, 800u);
  EXPECT_EQ(second.displayCode, 4);
  EXPECT_EQ(second.position.latitude, 8);
  // The reader also marks the highlight in the published entry, so reading this list changes what
  // is stored there.
  EXPECT_EQ(Bytes(second.lanes, 3), (std::vector<uint8_t>{0, R, R | GDM_LANE_HIGHLIGHT}));
  // The lanes were highlighted on the published entry itself.
  EXPECT_EQ(Bytes(gdm->GetImplementation()->Display().Published().points[1].lanes, 3), Bytes(second.lanes, 3));

  // The value 2 counts as passed just like 1. The arrow data moves up with its point, so entry 0
  // now shows the 21 that belonged to the second point.
  gdm->SetFirstPointPassed(2);
  gdm->GetGuidePointList(&list);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.entries[0].arrowWordA, 21);

  gdm->SetPointListEnabled(0);
  gdm->GetGuidePointList(&list);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(GdmReaders, SignTextsOfTheFirstOneOrTwoPoints) {
  GDM_SignTexts signs;
  // The first point is a highway point and its sign text is left out, even without a passed mark,
  // so the second point's text takes the first place.
  Points({GdmGuidePoint().Highway().SignText(u"出口"), GdmGuidePoint().SignText(u"本線")}, {100, 500});
  ASSERT_EQ(gdm->GetGuidePointSigns(kList, &signs), 0u);
  EXPECT_EQ(signs.count, 1u);
  EXPECT_EQ(GdmText(signs.first, 36), u"本線");

  Points({GdmGuidePoint().SignText(u"左"), GdmGuidePoint().SignText(u"右")}, {100, 999});
  ASSERT_EQ(gdm->GetGuidePointSigns(kList, &signs), 0u);
  EXPECT_EQ(signs.count, 2u);
  EXPECT_EQ(GdmText(signs.second, 36), u"右");
  // As an unsigned number -1 becomes 0xFFFFFFFF, far beyond the 999 that was still near enough
  // above, so only the first text is returned.
  Points({GdmGuidePoint().SignText(u"左"), GdmGuidePoint().SignText(u"右")}, {100, -1});
  ASSERT_EQ(gdm->GetGuidePointSigns(kList, &signs), 0u);
  EXPECT_EQ(signs.count, 1u) << "a negative distance is far, taken as unsigned";
  EXPECT_EQ(gdm->GetGuidePointSigns(kList + 1, &signs), GDM_ERR_LIST_ID);
}

// Several readers here work on what is already published and do not publish by themselves, so the
// calls between the checks are part of the test and their order matters.
TEST_F(GdmReaders, PointReferencesPositionsAndMarks) {
  Points({GdmGuidePoint().Highway().Id(1).At(10, 11).Aux(5).Facility(GDM_FACILITY_TOLL_CHANGE).Toll(300, 2),
          GdmGuidePoint().Id(2).At(20, 21).Aux(6).Name(u"B")});
  GDM_Position at{};
  EXPECT_EQ(gdm->GetFirstPointRef(&at) >> 16, 1u);
  EXPECT_EQ(gdm->GetSecondPointRef(&at) >> 16, 2u);
  EXPECT_EQ(at.longitude, 20);
  EXPECT_EQ(gdm->GetFirstPointPosition(&at), 1u);
  EXPECT_EQ(at.longitude, 10);
  gdm->SetFirstPointPassed(1);
  EXPECT_EQ(gdm->GetFirstPointPosition(&at), 1u);
  EXPECT_EQ(at.longitude, 10) << "not yet published";
  // Called for its side effect: it publishes the fields that travel with any kind, the passed mark
  // among them.
  gdm->IsOnRoute();
  EXPECT_EQ(gdm->GetFirstPointPosition(&at), 1u);
  EXPECT_EQ(at.longitude, 20) << "the passed highway point gives way";
  uint16_t aux = 0;
  EXPECT_EQ(gdm->GetCurrentPointRef(&aux) >> 16, 1u);
  gdm->SetDispInfoFlag(1);
  // Publishes the display flag. The passed mark alone left GetCurrentPointRef at the first point;
  // with the flag also nonzero it moves on to the second.
  gdm->GetDispInfoFlag();
  EXPECT_EQ(gdm->GetCurrentPointRef(&aux) >> 16, 2u);
  EXPECT_EQ(aux, 6);
  uint32_t fee = 0;
  uint8_t flag = 0;
  EXPECT_EQ(gdm->GetTollFee(&fee, &flag), 1);
  EXPECT_EQ(fee, 300u);
  EXPECT_EQ(gdm->HasTollChange(), 1u);
  GDM_NamedPoints named;
  EXPECT_EQ(gdm->GetNamedPoints(&named), 0u);
  EXPECT_EQ(named.count, 1u);
  EXPECT_EQ(named.entries[0].position.latitude, 21);
  GDM_FacilityMark mark{};
  EXPECT_EQ(gdm->GetFacilityMark(&mark), 0u) << "the point list is off";
  gdm->SetPointListEnabled(1);
  EXPECT_EQ(gdm->GetFacilityMark(&mark), 1u);
  EXPECT_EQ(mark.mark, 0x50006u);
  // Zero is a distance like any other, as none was given to Points; having no next point is
  // reported as -1 below.
  EXPECT_EQ(gdm->GetNextPointDistance(), 0);
  Points({});
  EXPECT_EQ(gdm->GetNextPointDistance(), -1);
  EXPECT_EQ(gdm->GetSecondPointRef(&at), 0u);
  EXPECT_EQ(gdm->HasTollChange(), 0u);
}

// A negative word B makes GetLinkIndex report no link, whatever index is staged. GetLinkWords
// returns word B as its result and hands word A out through the pointer.
TEST_F(GdmReaders, LinkWordsIndexAndHighwayBoards) {
  gdm->SetLinkWordA(5);
  gdm->SetLinkWordB(-1);
  gdm->SetLinkIndex(9);
  uint32_t index = 0;
  uint16_t wordB = 0;
  EXPECT_EQ(gdm->GetLinkIndex(&index, &wordB), 0u) << "a negative word is none";
  gdm->SetLinkWordB(3);
  EXPECT_EQ(gdm->GetLinkIndex(&index, &wordB), 1u);
  EXPECT_EQ(index, 9u);
  uint16_t wordA = 0;
  EXPECT_EQ(gdm->GetLinkWords(&wordA, &wordB), 3);
  EXPECT_EQ(wordA, 5);

  GDM_HighwayBoards boards = {};
  boards.present = 2;
  boards.boards[1][0] = 0x77;
  gdm->SetHighwayBoards(reinterpret_cast<const uint8_t*>(&boards));
  uint8_t first[GDM_HIGHWAY_BOARD_BYTES] = {}, second[GDM_HIGHWAY_BOARD_BYTES] = {};
  EXPECT_EQ(gdm->GetHighwayBoards(first, second), 0u);
  boards.present = 1;
  // The record is set again after the change, because the earlier call staged it with present at
  // 2, for which the reader answers 0.
  gdm->SetHighwayBoards(reinterpret_cast<const uint8_t*>(&boards));
  EXPECT_EQ(gdm->GetHighwayBoards(first, second), 1u);
  EXPECT_EQ(second[0], 0x77);
}

}  // namespace

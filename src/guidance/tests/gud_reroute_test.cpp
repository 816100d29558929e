// Around the route: the reroute control's states on the fake clock and its notices, the route status
// and its link ahead, the reroute guide record, the passed route-point count and the first-announce
// repeat, on a drawn straight route.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"

namespace {

// 80 m per character: five links of 400 m and a last one of 560 m.
const char kMap[] = R"(
origin 139.0318 35.0300
spacing 80
grid
a----b----c----d----e----f------g
end
road general : a b c d e f g
)";

// Stands in for the guide window. The reroute control gets it from SetUp, and the first-announce
// test sets distance as input and reads repeats as the result. A distance of -1 applies until a
// test sets another.
class WindowDouble : public GUD_GM_GuideWindowIf {
 public:
  int32_t CurrentDistance() override { return distance; }
  void PassViaPoint() override { ++passes; }
  void RepeatCurrent() override { ++repeats; }
  int32_t distance = -1;
  int passes = 0;
  int repeats = 0;
};

// Reads a little-endian 16-bit value, so bytes 34 12 give 0x1234. There is no range check: at + 1
// must lie inside b.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Joins two words, low word first. The cast comes before the shift so that a high word of 0x8000
// or more is shifted as unsigned.
uint32_t Long(const std::vector<uint8_t>& b, size_t at) {
  return Word(b, at) | static_cast<uint32_t>(Word(b, at + 2)) << 16;
}

class RerouteTest : public RouteFixture {
 protected:
  // The order matters: the route needs the map, the ring needs the route, and On() reads a ring
  // record. The count check makes sure that each of the six route links has its ring record,
  // because the tests index records 0 to 5 directly.
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g"}));
    ASSERT_TRUE(FillRing());
    ASSERT_EQ(kLinks, GUD_State().routeRingWindow & 0xFFFF);
    arrive_ = std::make_unique<GUD_GM_ArriveTime>(Task());
    reroute_ = std::make_unique<GUD_GM_RerouteControl>(Task());
    reroute_->SetNeighbours(arrive_.get(), &window_);
    // Every test starts here, at the beginning of the first 400 m link, 2,560 m from the
    // destination.
    On(0, 400);
  }
  static constexpr uint32_t kLinks = 6;
  // The vehicle on ring link i, `remaining` metres before its end, the window starting there.
  void On(uint32_t i, uint32_t remaining) {
    // The window packs the start index in the high half and the number of links left in the low
    // half. Link 4 gives 0x00040002: start at 4, two links to go.
    GUD_State().routeRingWindow = (i << 16) | (kLinks - i);
    script_.On(GUD_WorkMemory::RouteRingRecord(i)->item, remaining, 10, &position_);
    PATH_PositionLinksPresent(position_.point) = 1;
  }
  // Reading also empties the queue, so each call returns only the ids raised since the previous
  // one. A test that calls it just to look loses those events for its next check.
  std::vector<uint32_t> Events() {
    std::vector<uint32_t> ids;
    for (const GUD_Event& e : GUD_State().events) ids.push_back(e.id);
    GUD_State().events.clear();
    return ids;
  }
  // Counts the calls recorded so far. Events() does not clear them, so expected values in a test
  // are running totals.
  size_t StatusesSent() { return Harness().Gdm().CallsOf("SetRoutePosition(").size(); }
  // The buffer starts as zeros on each call, so any 0xFF found in it was written by
  // MakeRouteStatus. The return value goes to last_ for the tests that check it.
  std::vector<uint8_t> Status(const PATH_PointRecord* p) {
    std::vector<uint8_t> b(GUD_ROUTE_STATUS_BYTES);
    last_ = reroute_->MakeRouteStatus(p, b.data());
    return b;
  }

  std::unique_ptr<GUD_GM_ArriveTime> arrive_;
  std::unique_ptr<GUD_GM_RerouteControl> reroute_;
  WindowDouble window_;
  PositionScript script_;
  GUD_PositionRecord position_;
  uint32_t last_ = 0;
};

TEST_F(RerouteTest, LeavingTheRouteIsToldOnceUntilARequestResetsTheState) {
  GUD_State().events.clear();
  GUD_State().routeMatchState = -1;
  reroute_->Update(position_.point);
  EXPECT_EQ(Events(), std::vector<uint32_t>{4});
  EXPECT_EQ(StatusesSent(), 1u);
  EXPECT_EQ(reroute_->GetState(), GUD_RR_REROUTING);
  // The match state is still -1 here. The rerouting state is what stops these three updates from
  // raising event 4 again.
  for (int k = 0; k < 3; ++k) reroute_->Update(position_.point);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(StatusesSent(), 1u);
  // The re-route-off byte keeps the control quiet.
  reroute_->SetState(GUD_RR_IDLE);
  // The state is idle again and the match state is still -1, which is the situation that raised
  // event 4 above, so the silence below comes from this byte.
  PATH_PositionRerouteOff(position_.point) = 1;
  reroute_->Update(position_.point);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(reroute_->GetState(), GUD_RR_IDLE);
}

TEST_F(RerouteTest, TheAdviceRoadTheVehicleLeftOntoIsLookedUpAndHandedOverWhenOffTheRoute) {
  GUD_GM_AdviserData& data = *Task()->GetAdviserData();
  // The look-ahead ring from the vehicle's link, with an advice road among the branches at its end.
  LoadRing32({*GUD_WorkMemory::RouteRingRecord(0), *GUD_WorkMemory::RouteRingRecord(1)});
  RingLinkDesc side;
  side.linkId = 4242;
  // Store entry 0 belongs to ring link 0. The branch is placed there so that the lookup finds it
  // beside the start of the look-ahead ring.
  GUD_BranchStoreEntry& store = *GUD_WorkMemory::BranchStoreEntry(0);
  store.count = 1;
  store.items[0] = MakeRingRecord(side).item;
  store.items[0].linkAttr = GUD_ADVICE_ROAD_FLAG;
  // The vehicle is put on the stored branch itself, not on a route link, so its link id 4242 is
  // the one to be found.
  script_.On(store.items[0], 100, 10, &position_);
  // Not matched: looked up, not handed over.
  GUD_State().routeMatchState = 0;
  reroute_->Update(position_.point);
  EXPECT_EQ(data.GetAdviceRoad().found, 1);
  EXPECT_EQ(data.GetAdviceRoad().branch.head.linkId, 4242u);
  EXPECT_TRUE(Harness().Gdm().CallsOf("SetHighwayBoards(").empty());
  // Off the route: handed over.
  reroute_->SetState(GUD_RR_IDLE);
  GUD_State().routeMatchState = -1;
  reroute_->Update(position_.point);
  // The list was empty after the first update, so this single call comes from the update made off
  // the route.
  EXPECT_EQ(Harness().Gdm().CallsOf("SetHighwayBoards(").size(), 1u);
}

TEST_F(RerouteTest, NotMatchedThenMatchedAgainGivesEvents3And5) {
  GUD_State().events.clear();
  GUD_State().routeMatchState = 0;
  reroute_->Update(position_.point);
  EXPECT_EQ(Events(), std::vector<uint32_t>{3});
  EXPECT_EQ(reroute_->GetState(), GUD_RR_WAIT_MATCH);
  reroute_->Update(position_.point);  // still waiting
  EXPECT_TRUE(Events().empty());
  GUD_State().routeMatchState = 1;
  reroute_->Update(position_.point);
  EXPECT_EQ(Events(), std::vector<uint32_t>{5});
  EXPECT_EQ(reroute_->GetState(), GUD_RR_IDLE);
  // A total for the whole test: the repeated update while waiting adds no status of its own.
  EXPECT_EQ(StatusesSent(), 2u);
}

// Each row sets its own state, so rows do not depend on each other. The failed state holds at
// exactly 30,000 ms and ends at 30,001, while a match state of 0 ends it after only 10 ms.
TEST_F(RerouteTest, TheStateTableOnTheFakeClock) {
  struct Row {
    const char* name;
    uint32_t state;
    uint32_t waitMs;
    int32_t match;
    bool mayAct;
    uint32_t after;
  } rows[] = {
      {"failed, within 30 s, off", GUD_RR_FAILED, 30000, -1, false, GUD_RR_FAILED},
      {"failed, after 30 s", GUD_RR_FAILED, 30001, -1, true, GUD_RR_IDLE},
      {"failed, matched again", GUD_RR_FAILED, 10, 0, true, GUD_RR_IDLE},
      {"rerouting", GUD_RR_REROUTING, 0, -1, false, GUD_RR_REROUTING},
      {"started, nothing marked", GUD_RR_STARTED, 0, -1, true, GUD_RR_IDLE},
      {"idle", GUD_RR_IDLE, 0, -1, true, GUD_RR_IDLE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    reroute_->SetState(r.state);
    // The clock moves after SetState, so the wait counts as time spent in that state.
    Harness().clock.Advance(r.waitMs);
    GUD_State().routeMatchState = r.match;
    EXPECT_EQ(reroute_->CheckState(position_.point), r.mayAct);
    EXPECT_EQ(reroute_->GetState(), r.after);
  }
  // Within 100 m of the destination the control never acts.
  On(kLinks - 1, 50);
  // Idle with match state -1 was allowed to act in the last row, so the refusal here is due to the
  // 50 m left.
  reroute_->SetState(GUD_RR_IDLE);
  EXPECT_FALSE(reroute_->CheckState(position_.point));
}

TEST_F(RerouteTest, TheRouteStatusAndItsLinkAhead) {
  GUD_State().passedRoutePoints = 1;
  GUD_State().currentRouteId = 0x01020304;
  // The driven distance is static and outlives a single control object, so it is cleared before
  // 1234 + 6 = 1240 is built up.
  GUD_GM_RerouteControl::ResetDrivenDistance();
  GUD_GM_RerouteControl::AddDrivenDistance(1234);
  GUD_GM_RerouteControl::AddDrivenDistance(6);
  const GUD_LinkRecord& current = *GUD_WorkMemory::RouteRingRecord(0);
  std::vector<uint8_t> s = Status(&position_.point);
  EXPECT_EQ(last_, 1u);
  EXPECT_EQ(Word(s, 0), 1);
  EXPECT_EQ(Word(s, 2), static_cast<uint16_t>(current.routeLinkIndex));
  EXPECT_EQ(Word(s, 4), current.item.head.linkId >> 16);  // high word first
  EXPECT_EQ(Word(s, 6), current.item.head.linkId & 0xFFFF);
  EXPECT_EQ(Word(s, 10), current.item.head.guideWord);
  // The route id is stored low word first, unlike the link id at offset 4.
  EXPECT_EQ(Long(s, 14), 0x01020304u);
  EXPECT_EQ(Long(s, 18), 1240u);

  // Distances run from the start of the row's link. From link 3 the sums are 400, 800 and 1,360 m,
  // so 1,000 m is passed only on the last link, index 5. From link 4 the route ends at 960 m and
  // no link is given.
  struct Row {
    const char* name;
    uint32_t link;
    uint8_t roadFlag;
    int ahead;  // ring index, -1 none
  } rows[] = {
      {"past 1,000 m", 0, 0, 3},       // 400, 800, 1200: the link after the third
      {"road flag, 2,600 m", 0, 1, 5}, // the route ends first: its last link
      {"560 m left", 5, 0, -1},
      {"960 m left", 4, 0, -1},
      {"1,360 m left", 3, 0, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    On(r.link, GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(r.link)->item));
    PATH_PositionHighwayFlag(position_.point) = r.roadFlag;
    s = Status(&position_.point);
    if (r.ahead < 0) {
      for (size_t k = 22; k < 40; ++k) EXPECT_EQ(s[k], 0xFF) << k;
      continue;
    }
    const GUD_LinkRecord& a = *GUD_WorkMemory::RouteRingRecord(static_cast<uint32_t>(r.ahead));
    EXPECT_EQ(std::memcmp(s.data() + 22, &a, 8), 0);
    // Direction 0 takes the end ref, any other direction the start ref.
    EXPECT_EQ(Long(s, 30), a.item.head.direction == 0 ? a.item.head.end.ref : a.item.head.start.ref);
    EXPECT_EQ(Word(s, 34), a.item.head.guideWord);
    EXPECT_EQ(Word(s, 38), static_cast<uint16_t>(a.routeLinkIndex));
  }
  // Off the ring.
  GUD_State().routeRingWindow = 0;
  s = Status(&position_.point);
  EXPECT_EQ(last_, 0u);
  EXPECT_EQ(Word(s, 2), 0xFFFF);
  EXPECT_EQ(Long(s, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Word(s, 10), 0);
  // The 1,240 m added above are not reported once the vehicle has no ring link.
  EXPECT_EQ(Long(s, 18), 0u);
  for (size_t k = 22; k < 40; ++k) EXPECT_EQ(s[k], 0xFF) << k;
}

TEST_F(RerouteTest, TheRerouteGuideRecord) {
  uint8_t g[GUD_REROUTE_GUIDE_BYTES];
  // An empty list: no guide point, no angle.
  GUD_State().guideInfoHeader.entryCount = 0;
  GUD_GM_MakeRerouteGuide(500, g);
  EXPECT_EQ(Word({g, g + 8}, 0), 0xFFFF);
  // The distance word stays 0 although 500 was passed in, because there is no guide point to
  // measure to.
  EXPECT_EQ(Word({g, g + 8}, 2), 0);
  EXPECT_EQ(Word({g, g + 8}, 4), 0);
  // One guide point kept: its number, the distance in tens, the angle and the continuity bit.
  GUD_State().guideInfoHeader.entryCount = 2;
  // The list begins at entry 3, so the entries filled below are 3 and 4, not 0 and 1.
  GUD_State().guideInfoHeader.firstIndex = 3;
  GUD_GuideInfoEntry* e = GUD_WorkMemory::GuideInfoEntry(3);
  e->guidePointKind = 0x0801;
  e->incomingAngle = 90;
  e->turnAngle = 30;
  // The guide point number is the high word of the item id, here 7.
  GUD_State().guidePoint0.itemId = 0x00070000;
  GUD_State().guidePointCount = 1;
  GUD_GM_MakeRerouteGuide(1234, g);
  std::vector<uint8_t> v(g, g + 8);
  EXPECT_EQ(Word(v, 0), 7);
  // 1234 / 10 is cut down to 123, not rounded.
  EXPECT_EQ(Word(v, 2), 123);
  // The angle is incoming minus turn: 90 - 30 = 60.
  EXPECT_EQ(Word(v, 4), 60);
  EXPECT_EQ(Word(v, 6), 1);
  // A kind-17 entry followed by a kind-18 one takes the second's angles.
  e->guidePointKind = 17;
  GUD_GuideInfoEntry* second = GUD_WorkMemory::GuideInfoEntry(4);
  second->guidePointKind = 18;
  second->incomingAngle = 10;
  second->turnAngle = 50;
  GUD_GM_MakeRerouteGuide(-1, g);
  v.assign(g, g + 8);
  // The guide point set above still has number 7, yet it is withheld here.
  EXPECT_EQ(Word(v, 0), 0xFFFF);  // a negative distance
  EXPECT_EQ(Word(v, 2), 0);
  // The angle is written even so, from the second entry: 10 - 50 = -40, stored as 0xFFD8. The
  // first entry would have given 60.
  EXPECT_EQ(Word(v, 4), static_cast<uint16_t>(-40));
  EXPECT_EQ(Word(v, 6), 0);
}

TEST_F(RerouteTest, ThePassedCountRisesAndALowerNumberIsToldAgain) {
  GUD_GM_DropControl drop(Task());
  GUD_State().events.clear();
  // Saves are compared with this starting value, so any posted during set-up do not matter.
  const uint32_t saves = GUD_State().guideInfoSavesPosted;
  // A repeated number changes nothing. A higher one raises the count and posts a save. A lower one
  // raises event 6 and posts a save, but the count stays at 2.
  struct Row {
    int16_t routePoint;
    int16_t count;
    size_t drops;  // events 6 so far
    uint32_t saves;
  } rows[] = {
      {1, 1, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 2}, {1, 2, 1, 3}, {-1, 2, 2, 4},  // signed: -1 is lower
  };
  size_t drops = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.routePoint);
    drop.UpdatePassed(r.routePoint, position_.point);
    EXPECT_EQ(drop.GetPassedCount(), r.count);
    // Events() empties the queue for each row, so the total is kept here to match the running
    // figures in the table.
    for (uint32_t id : Events()) drops += id == 6 ? 1 : 0;
    EXPECT_EQ(drops, r.drops);
    EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + r.saves);
  }
  EXPECT_EQ(Harness().Gdm().CallsOf("SetPassedViaCount(2").size(), 2u);
  // The save-suppress byte keeps the save back, not the count.
  PATH_PositionSaveSuppress(position_.point) = 1;
  drop.UpdatePassed(3, position_.point);
  EXPECT_EQ(drop.GetPassedCount(), 3);
  // Still the 4 saves of the last table row, although the count has gone up to 3.
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + 4);
}

TEST_F(RerouteTest, TheFirstAnnounceRepeatsOnceWhenTheGuidePointIsFar) {
  GUD_State().guideInfoHeader.entryCount = 1;
  GUD_State().guidePointCount = 1;
  // The kind sets the limit: 0x01 repeats at 1,300 m but not at 1,200, and 0x101 repeats at 2,600
  // m but not at 2,400. Off the route, 1,300 m is not enough to bring a repeat.
  struct Row {
    const char* name;
    int32_t distance;
    uint16_t kind;
    int32_t match;
    bool repeats;
  } rows[] = {
      {"far, on the route", 1300, 0x01, 1, true},
      {"not far enough", 1200, 0x01, 1, false},
      {"variant needs 2,500 m", 2400, 0x101, 1, false},
      {"variant beyond", 2600, 0x101, 1, true},
      {"off the route, far from the reference", 1300, 0x01, -1, false},
  };
  GUD_GM_FirstAnnounce first(Task());
  first.SetNeighbours(arrive_.get(), &window_);
  const GEO_Pair here = GUD_PositionView(position_.point).Position();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    arrive_->SetReference({here.longitude + 20000, here.latitude}, 0);
    window_.distance = r.distance;
    window_.repeats = 0;
    GUD_State().guidePoint0.guidePointKind = r.kind;
    GUD_State().routeMatchState = r.match;
    first.SetEnabled(1);
    // State 1 is armed. It must be set again for each row because the updates leave it at 2.
    first.SetState(1);
    first.Update(position_.point);
    // The second update shows that a spent announcement is not repeated: the count stays at 1, not
    // 2.
    first.Update(position_.point);
    EXPECT_EQ(window_.repeats, r.repeats ? 1 : 0);
    // The state reaches 2 even in rows without a repeat, so a guide point that is too near uses up
    // the chance as well.
    EXPECT_EQ(first.GetState(), 2);
  }
  // Not enabled: stays armed.
  first.SetEnabled(0);
  first.SetState(1);
  first.Update(position_.point);
  EXPECT_EQ(first.GetState(), 1);
}

}  // namespace

// The trigger control on a route through a map: the current guide point and its distance, the
// window of four, passing what lies behind, the via point and destination announcements and the
// repeat without a guide point.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_request.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidance/tests/support/voice_doubles.h"
#include "mapdata/kwi_parcel.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// 50 m per column: seven links of 100 m from a to h, then i 100 m south of h.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 50
grid
a-b-c-d-e-f-g-h
              |
              i
end
road general : a b c d e f g h
road general : h i
)";

class TrigControlTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    ASSERT_TRUE(FillRing());
    GUD_VoiceOutputManager::Instance()->Init();
    Harness().Store().current.point.valueA = 400;
    // The guidance task's own trigger control, so that the task's arrival time and route controls
    // (the real ones, installed by the task) see its window.
    control = Task()->GetOwnTrigControl();
    ASSERT_NE(control, nullptr);
    control->Reset();
    points.script = [](TrigPointDouble&, int32_t) { return 0; };  // the triggers stay silent here
  }
  void TearDown() override {
    if (control != nullptr) control->Reset();
    GUD_VoiceOutputManager::Release();
    RouteFixture::TearDown();
  }
  // Guide points at the ends of the ring links, in order, all of them in the list.
  void Points(const std::vector<std::pair<uint16_t, uint16_t>>& ringAndKind) {
    uint16_t g = 0;
    uint16_t previous = 0;
    for (const auto& [ring, kind] : ringAndKind) {
      WriteGuidePoint(g, kind, 0);
      GUD_GuideInfoEntry& e = *GUD_WorkMemory::GuideInfoEntry(g);
      const RT_LinkItem& link = GUD_WorkMemory::RouteRingRecord(ring)->item;
      e.ringIndex = ring;
      e.parcel = link.head.parcel;
      e.position = GUD_PointXY(link, GUD_P3);
      e.branchAttribute = -1;
      e.prevDistance = GUD_TP_TrigControl::LinkLengthBetween(previous, ring);
      previous = ring;
      ++g;
    }
    *GUD_GuideInfoView().ConsumerAddress() = {g, 0, 0};
  }
  // The vehicle `remaining` metres before the end of ring link `ring`, located, as the last request.
  GUD_PositionRecord& At(uint16_t ring, uint32_t remaining) {
    auto p = std::make_unique<GUD_PositionRecord>();
    script.On(GUD_WorkMemory::RouteRingRecord(ring)->item, remaining, 10, p.get());
    EXPECT_EQ(GUD_GP_Link::Locate(Task(), *p, GUD_LOCATE_ROUTE), 1);
    GUD_State().routeMatchState = 1;
    LastRequest(*p);
    positions.push_back(std::move(p));
    return *positions.back();
  }
  GUD_PositionRecord& Off(const GEO_Pair& where) {
    auto p = std::make_unique<GUD_PositionRecord>();
    script.NoLink(10, p.get());
    GUD_PositionWriter(p->point).SetPosition(where);
    GUD_State().routeMatchState = -1;
    LastRequest(*p);
    positions.push_back(std::move(p));
    return *positions.back();
  }
  void LastRequest(const GUD_PositionRecord& p) {
    GUD_RequestBody body;
    body.position.Assign(p);
    Task()->SetLastRequest(1, 0, body);
  }
  // Pops every event: the voice events' sentence numbers and the other ids.
  void Drain(std::vector<uint32_t>* spoken, std::vector<uint32_t>* others = nullptr) {
    GUD_Event e;
    while (GUD_PopEvent(&e)) {
      if (e.id == GUD_EV_VOICE) {
        spoken->push_back(e.p1);
      } else if (others != nullptr) {
        others->push_back(e.id);
      }
    }
  }
  uint16_t ListCount() { return GUD_GuideInfoView().ConsumerAddress()->count; }
  int32_t Length(uint16_t ring) { return static_cast<int32_t>(GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(ring)->item)); }
  // A point straight north of the route's last point, `metres` away (to the metre).
  GEO_Pair NorthOfEnd(uint32_t metres) {
    PDM_RouteAccessor route;
    EXPECT_EQ(route.Attach(-1), 1);
    GeoPoint end;
    route.GetPointPos(0, static_cast<uint16_t>(route.GetPointCount() - 1), &end);
    GEO_Pair p = {end.GetLongitude(), end.GetLatitude()};
    uint32_t d = 0;
    while (GEO_DistanceAndBearing({end.GetLongitude(), end.GetLatitude()}, p, &d, nullptr) == 0 && d < metres) ++p.latitude;
    return p;
  }

  // The passed route-point counts the drop control handed to the data manager.
  std::vector<std::string> PassedCounts() {
    std::vector<std::string> out;
    for (const std::string& c : Harness().Gdm().calls)
      if (c.rfind("SetPassedViaCount(", 0) == 0) out.push_back(c);
    return out;
  }

  VoiceServicesDouble services;
  TrigPoints points;
  PositionScript script;
  std::vector<std::unique_ptr<GUD_PositionRecord>> positions;
  GUD_TP_TrigControl* control = nullptr;
};

// The arrival time's reset of its prediction at the finish can only be seen on a double.
class TrigControlArrivalTest : public TrigControlTest {
 protected:
  ArriveTimeDouble arrive;
};

TEST_F(TrigControlTest, TheWindowHoldsFourPointsPublishedWithDistancesFromThePointBefore) {
  Points({{1, 20}, {2, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}});
  Harness().Gdm().ClearCalls();
  control->Update(At(0, 30));
  ASSERT_EQ(control->Count(), 4);
  EXPECT_EQ(control->WindowEntry(4), nullptr);
  EXPECT_EQ(control->WindowEntry(0)->GuideNumber(), 0);
  EXPECT_NEAR(control->CurrentDistance(), 130, 2) << "30 m to b, then the 100 m link to c";
  EXPECT_EQ(control->WindowEntry(1)->Distance(), Length(2));
  EXPECT_EQ(control->WindowEntry(2)->Distance(), Length(3) + Length(4));
  EXPECT_EQ(control->WindowEntry(3)->Distance(), Length(5));
  // The last publication: four arrow records and crossing items, then the counts, then event 13.
  std::vector<std::string> calls;
  for (const std::string& c : Harness().Gdm().calls)
    if (c.rfind("Set", 0) == 0) calls.push_back(c);
  std::vector<std::string> last(calls.end() - 10, calls.end());
  EXPECT_EQ(last, (std::vector<std::string>{"SetGuidePointListEntry(0,0)", "SetArrowData(0)",
                                            "SetGuidePointListEntry(1,0)", "SetArrowData(1)",
                                            "SetGuidePointListEntry(2,0)", "SetArrowData(2)",
                                            "SetGuidePointListEntry(3,0)", "SetArrowData(3)",
                                            "SetGuidePointCount(4)", "SetArrowCount(4)"}));
  EXPECT_EQ(Harness().Gdm().lastArrow.bytes[0], 3) << "the arrow record starts with its sequence";
  std::vector<uint32_t> spoken, events;
  Drain(&spoken, &events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), GUD_EV_GUIDE_POINT_CHG);
  int32_t next = 0;
  ASSERT_TRUE(Task()->GetArriveTime()->GetNext(&next));
  EXPECT_EQ(next, control->CurrentDistance()) << "the arrival time keeps the current distance";
  // Past the first point the window moves on and takes the fifth in.
  control->Update(At(2, 30));
  EXPECT_EQ(ListCount(), 5);
  ASSERT_EQ(control->Count(), 4);
  EXPECT_EQ(control->WindowEntry(0)->GuideNumber(), 1);
  EXPECT_EQ(control->WindowEntry(3)->GuideNumber(), 4);
}

TEST_F(TrigControlTest, APointJustBehindStaysCurrentWithinItsToleranceAndIsPassedBeyond) {
  const struct {
    const char* name;
    uint16_t kind;
    uint32_t remaining;  // on the link after the point's
    bool kept;
  } cases[] = {
      {"40 m behind: kept", 20, 60, true},
      {"60 m behind: passed", 20, 40, false},
      {"60 m behind with bit 8: kept", 0x114, 40, true},
      {"a via point just behind: announced and passed", 6, 90, false},
  };
  Harness().Gdm().ClearCalls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control->Reset();
    Points({{2, c.kind}, {5, 20}});
    std::vector<uint32_t> spoken, events;
    Drain(&spoken);
    control->Update(At(3, c.remaining));
    Drain(&spoken, &events);
    ASSERT_GE(control->Count(), 1);
    if (c.kept) {
      EXPECT_EQ(control->WindowEntry(0)->GuideNumber(), 0);
      EXPECT_NEAR(control->CurrentDistance(), -static_cast<int32_t>(100 - c.remaining), 2);
      EXPECT_EQ(ListCount(), 2);
    } else {
      EXPECT_EQ(control->WindowEntry(0)->GuideNumber(), 1);
      EXPECT_EQ(ListCount(), 1);
    }
    EXPECT_EQ(spoken, c.kind == 6 ? std::vector<uint32_t>{GUD_SENTENCE_VIA_POINT} : std::vector<uint32_t>{});
  }
  EXPECT_EQ(PassedCounts(), std::vector<std::string>{"SetPassedViaCount(0)"})
      << "the via point (route point 0 in its entry) was dropped, once";
}

// With the trigger points themselves: the via point's only late exact trigger is its last, so it
// holds back no other trigger; once the vehicle is behind the point it is passed and announced once.
TEST_F(TrigControlTest, AViaPointsLateExactTriggerHoldsNothingBackAndThePointIsPassed) {
  GUD_TP_SetTrigPointMaker(nullptr);
  control->Reset();
  Points({{2, 6}, {5, 20}});
  std::vector<uint32_t> spoken, events;
  Drain(&spoken);
  for (uint32_t remaining : {90u, 60u, 30u}) control->Update(At(2, remaining));
  ASSERT_GE(control->Count(), 1);
  EXPECT_EQ(control->WindowEntry(0)->GuideNumber(), 0);
  for (uint32_t remaining : {5u, 0u}) control->Update(At(2, remaining));
  control->Update(At(3, 90));
  Drain(&spoken, &events);
  ASSERT_GE(control->Count(), 1);
  EXPECT_EQ(control->WindowEntry(0)->GuideNumber(), 1);
  EXPECT_EQ(ListCount(), 1);
  EXPECT_EQ(std::count(spoken.begin(), spoken.end(), GUD_SENTENCE_VIA_POINT), 1);
}

TEST_F(TrigControlTest, TheDistanceAheadIsCorrectedByTheBranchAttributeForKindWordsOf6AndMore) {
  const struct {
    uint16_t kind;
    int16_t attribute;
    int32_t less;
  } cases[] = {{20, -1, 0}, {20, 0, 0}, {20, 1, 3}, {20, 2, 5}, {20, 3, 13}, {20, 4, 0},
               {5, 3, 0},   {0x2001, 3, 13}};  // flag bits count: 0x2001 is above 6
  for (const auto& c : cases) {
    Points({{2, c.kind}});
    GUD_WorkMemory::GuideInfoEntry(0)->branchAttribute = c.attribute;
    EXPECT_NEAR(control->DistanceAhead(0, At(1, 50)), 150 - c.less, 2) << c.kind << " " << c.attribute;
  }
  // The guide point's link behind the window start: 0.
  Points({{1, 20}});
  At(3, 50);
  EXPECT_EQ(control->DistanceAhead(0, *positions.back()), 0);
}

TEST_F(TrigControlArrivalTest, TheDestinationIsAnnouncedOnceWithin50MetresOffTheRoute) {
  Points({{7, 1}});
  std::vector<uint32_t> spoken;
  Drain(&spoken);
  // 51 m north of the end: nothing.
  control->Update(Off(NorthOfEnd(51)));
  Drain(&spoken);
  EXPECT_TRUE(spoken.empty());
  EXPECT_FALSE(control->IsFinished());
  control->Update(Off(NorthOfEnd(50)));
  Drain(&spoken);
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken[0], GUD_SENTENCE_DESTINATION);
  EXPECT_TRUE(control->IsFinished());
  EXPECT_EQ(arrive.resets, 1u);
  // Once finished, no more.
  spoken.clear();
  control->Update(Off(NorthOfEnd(10)));
  Drain(&spoken);
  EXPECT_TRUE(spoken.empty());
}

// Off the road (no matched link) within 100 m of the via point's route point: the points before it
// and the via point are passed, the via point announced.
TEST_F(TrigControlTest, AViaPointReachedOffTheRoadIsPassedWithThePointsBeforeIt) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "f", "g", "h", "i"}, {"e"}));
  ASSERT_TRUE(FillRing());
  Points({{1, 20}, {3, 6}, {6, 20}});
  GUD_WorkMemory::GuideInfoEntry(1)->sectionWord = 1;
  Harness().Gdm().ClearCalls();
  std::vector<uint32_t> spoken;
  GEO_Pair nearVia = NodePosition("e");
  nearVia.latitude += 700;  // some 80 m north of e
  control->Update(Off(nearVia));
  Drain(&spoken);
  EXPECT_EQ(ListCount(), 1);
  EXPECT_EQ(GUD_GuideInfoView().ConsumerAddress()->firstIndex, 2);
  EXPECT_EQ(PassedCounts(), std::vector<std::string>{"SetPassedViaCount(1)"});
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken[0], GUD_SENTENCE_VIA_POINT);
}

TEST_F(TrigControlTest, RepeatWithoutPointRestartAndABadVariant) {
  ErrorCapture errors;
  std::vector<uint32_t> spoken;
  control->RepeatCurrent();
  Drain(&spoken);
  EXPECT_EQ(spoken, std::vector<uint32_t>{GUD_SENTENCE_NO_POINT});
  Points({{1, 20}, {2, 20}, {3, 20}});
  control->Update(At(0, 50));
  ASSERT_EQ(control->Count(), 3);
  control->TollDisplayOn() = 1;
  std::vector<uint32_t> events;
  Drain(&spoken, &events);
  events.clear();
  control->Restart();
  EXPECT_EQ(control->Count(), 1);
  EXPECT_EQ(control->TollDisplayOn(), 0);
  Drain(&spoken, &events);
  EXPECT_EQ(events, std::vector<uint32_t>{GUD_EV_DISP_TOLL_INFO_OFF});
  // A variant other than 0 or 1 is reported; the item goes out without a sentence.
  EXPECT_TRUE(control->Announce(118, GUD_ANNOUNCE_DIRECT, 2));
  ASSERT_FALSE(errors.Codes().empty());
  EXPECT_EQ(errors.Codes()[0], GUD_ERR_TRIG_VARIANT);
}

}  // namespace

// The locator on a route through a map: the route is committed, made current and rebuilt to one
// link entry per map link, the ring holds its links, and the position script drives along it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_forecast.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_ui_requests.h"
#include "guidance/gud_gdm_link.h"
#include "guidedata/gdm_guidance_link.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/loc_position_if.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_service.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "routeplan/eta_calculator.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// 30 m per character: the main road a-b-c-d (120 m links), then m 330 m beyond d.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
a---b---c---d----------m
end
road general : a b c d
road general : d m
)";

// Fixture for driving tests on the map above. The tests commit a route with MakeRoute, load it
// into the ring with FillRing, and then feed scripted positions to the locator. The ring,
// partial-link list and engine state are shared storage rather than members, so SetUp puts the
// parts these tests depend on back to a known start.
class RouteDriveTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    // With no entries in the partial-link list, a record flagged as partial finds no whole link;
    // the last test relies on this.
    GUD_WorkMemory::PartialLinks()->count = 0;
    // Minus one is the match state that the task's Init also sets. The tests call Locate directly,
    // so they write this word themselves afterwards.
    GUD_State().routeMatchState = -1;
  }
  // Lists the links in the ring, reading records from index 0 rather than from the window's start.
  // Call it right after FillRing, before driving moves the start. The pointers refer to the ring
  // records themselves, so refilling the ring changes what they show.
  std::vector<const RT_LinkItem*> RingItems() {
    std::vector<const RT_LinkItem*> items;
    // The low 16 bits of the window word hold the number of links; the high 16 bits hold the start
    // index.
    for (uint32_t i = 0; i < (GUD_State().routeRingWindow & 0xFFFF); ++i) {
      items.push_back(&GUD_WorkMemory::RouteRingRecord(i)->item);
    }
    return items;
  }
  PositionScript script_;
};

// The stored slot and the current route describe the same path at different grain: the slot keeps
// a-b-c-d as one run plus d-m, giving 2 entries, while the current route has 3 + 1 = 4.
TEST_F(RouteDriveTest, TheCurrentRouteIsRebuiltToOneEntryPerMapLink) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}));
  uint8_t* slot = nullptr;
  ASSERT_EQ(PATH_Service::Get()->GetRouteSlot(0, &slot), 0u);
  PDM_RouteReader stored;
  ASSERT_EQ(stored.CreateCursor(slot), 1);
  EXPECT_EQ(stored.GetLinkCount(), 2);  // the main road's run and d-m
  PDM_RouteAccessor current;
  // Attaching with -1 selects the current route, not a numbered slot.
  ASSERT_EQ(current.Attach(-1), 1);
  ASSERT_EQ(current.GetLinkCount(), 4);
  const uint32_t ids[] = {100, 101, 102, 200};
  for (uint16_t k = 0; k < 4; ++k) {
    // A link id takes six bytes: the first four give the link number and the last two a 16-bit
    // word, which is 0 for these links.
    uint8_t id[6];
    current.GetLinkId(k, id);
    EXPECT_EQ(PATH_LinkRefFirst(id), ids[k]);
    EXPECT_EQ(PATH_Le16(id + 4), 0);
  }
  EXPECT_EQ(current.IsFirstLink(0), 1);
  // Made current once: guidance knows it by the current route word.
  EXPECT_TRUE(GUD_IsCurrentRoute(1));
  EXPECT_FALSE(GUD_IsCurrentRoute(2));
}

// Drives the whole route in 20 m steps and checks the locator's distance, which restarts at the
// via point. The link's start distance plus the offset on the link must match the distance covered
// in the current section.
TEST_F(RouteDriveTest, DrivingAlongTheRouteStaysOnItAndCountsTheDistance) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}, {"d"}));
  ASSERT_TRUE(FillRing());
  ASSERT_EQ(GUD_State().routeRingWindow & 0xFFFF, 4u);
  // The positions must come from the ring as it was filled, because the script takes its geometry
  // from these records.
  const auto positions = script_.Along(RingItems(), 20);
  ASSERT_GT(positions.size(), 20u);
  // The second section counts from the via point d.
  uint32_t viaAt = 0;
  // Adds up a-b, b-c and c-d, about 3 * 120 = 360 m. Using the stored lengths keeps map rounding
  // out of the comparison.
  for (uint32_t i = 0; i < 3; ++i) viaAt += GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(i)->item);
  for (size_t k = 0; k < positions.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(GUD_GP_Link::Locate(Task(), *positions[k], GUD_LOCATE_ROUTE), 1);
    // Locate is called without the task step around it, so the test records the match itself
    // before the next position.
    GUD_State().routeMatchState = 1;
    const uint32_t along = static_cast<uint32_t>(20 * k);
    // With the via point at 360 m, k = 10 expects 200 m, while k = 20 is 400 m along and expects
    // 400 - 360 = 40 m. A position exactly on the via point belongs to the second section and
    // expects 0.
    const uint32_t expected = along < viaAt ? along : along - viaAt;
    EXPECT_NEAR(GUD_GP_Link::GetLinkStartDistance() + GUD_GP_Link::GetLinkOffset(), expected, 2);
  }
  // The ring's start has moved to index 3, so d-m is the link being driven.
  EXPECT_EQ(GUD_State().routeRingWindow >> 16, 3u);
}

TEST_F(RouteDriveTest, TheScriptsRunningCounterBecomesTheStepInTheController) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c"}));
  ASSERT_TRUE(FillRing());
  // Makes the script write its running total into travelledDistance instead of the step. The
  // service then has to work out the difference between neighbouring positions.
  script_.stepAsFirstWord = false;
  const auto positions = script_.Along(RingItems(), 15);
  ASSERT_GT(positions.size(), 10u);
  // Confirms that the positions really carry the running total; otherwise the step checks below
  // would prove nothing.
  EXPECT_EQ(positions.back()->point.travelledDistance, script_.Counter());
  for (const auto& p : positions) GUD_GetService()->UpdatePosition(*p);
  std::vector<ExecutedRequest> runs;  // the position steps (the tick posts its own kinds between them)
  for (const ExecutedRequest& r : Harness().executions.runs) {
    // Keeping only the position steps lets index k in runs stand for position k; the size check
    // below guards that pairing.
    if (r.execution == "PositionUpdate") runs.push_back(r);
  }
  ASSERT_EQ(runs.size(), positions.size());
  EXPECT_EQ(runs[0].counterStep, 0u);  // the first position has no step
  for (size_t k = 1; k < runs.size(); ++k) EXPECT_EQ(runs[k].counterStep, 15u) << k;
}

// Where the locator puts the vehicle is where the travel-time walk of the forecast starts: the walk
// from there measures what is left of the route.
TEST_F(RouteDriveTest, TheVehiclesPlaceStartsTheTravelTimeWalkAtWhatIsLeftOfTheRoute) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}));
  ASSERT_TRUE(FillRing());
  // Three links of about 120 m and one of 330 m give roughly 690 m, from which each position's
  // remaining distance is derived.
  uint32_t total = 0;
  for (const RT_LinkItem* item : RingItems()) total += GUD_LinkLength(*item);
  const auto positions = script_.Along(RingItems(), 20);
  ASSERT_GT(positions.size(), 20u);
  PDM_RouteAccessor route;
  ASSERT_EQ(route.Attach(-1), 1);
  const int16_t speeds[6] = {30, 80, 80, 30, 80, 80};
  // The last position, at the far end of the drive, is left out.
  for (size_t k = 0; k + 1 < positions.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(GUD_GP_Link::Locate(Task(), *positions[k], GUD_LOCATE_ROUTE), 1);
    GUD_State().routeMatchState = 1;
    uint32_t words[3];
    // The three words describe the vehicle's place in the form the calculator takes as its start:
    // length used, link index and id. They depend on the Locate call just above, so the order
    // matters.
    GUD_GP_Link::RouteParams(*positions[k], words);
    ETA_PositionRef start;
    start.usedLength = words[0];
    start.linkIndex = words[1];
    start.id = words[2];
    // A default end reference sets no earlier stop, so the walk runs to the end of the route.
    const ETA_PositionRef end;
    ETA_CalculatorA calculator;
    uint8_t records[8 * ETA_RECORD_SIZE] = {};
    uint32_t count = 0;
    ASSERT_EQ(calculator.Calculate(&count, 1, sizeof records, records, &route, speeds, &start, &end), 0);
    // This must hold before the last record is read, since count - 1 would wrap around for a count
    // of zero.
    ASSERT_GE(count, 1u);
    const ETA_Event last = ETA_GetEvent(records + ETA_RECORD_SIZE * (count - 1));
    EXPECT_EQ(last.event, 1u);
    // The last event's distance is what remains from the vehicle to the route's end: at k = 10
    // about 690 - 200 = 490 m.
    EXPECT_NEAR(static_cast<double>(ETA_DecodeValue(last.distance)), static_cast<double>(total) - 20.0 * k, 2.0);
  }
  // Off the route: no place, and the forecast keeps the last one.
  GUD_PositionRecord nowhere;
  EXPECT_LT(GUD_GP_Link::Locate(Task(), nowhere, GUD_LOCATE_ROUTE), 1);
  uint32_t words[3];
  GUD_GP_Link::RouteParams(nowhere, words);
  EXPECT_EQ(words[2], 0xFFFFFFFFu);
}

// The position step hands the forecast its start at every position on the route.
TEST_F(RouteDriveTest, ThePositionStepGivesTheForecastTheVehiclesPlace) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}));
  ASSERT_TRUE(FillRing());
  const auto positions = script_.Along(RingItems(), 50);
  ASSERT_GT(positions.size(), 5u);
  // Swaps the harness's recording executions for the default ones, so that UpdatePosition runs the
  // position step itself. The recorder is put back at the end of the test.
  GUD_SetRequestExecutions(&GUD_GM_DefaultRequestExecutions());
  GUD_Service* service = GUD_GetService();
  uint32_t routeWord = 0;
  PATH_Service::Get()->GetCurrentRouteWord(&routeWord);
  // The service is given the current route's word before guidance is started on it.
  service->SetRouteId(routeWord);
  service->RequestGuideStart();
  GUD_VF_Main* forecast = Task()->GetForecast();
  ASSERT_NE(forecast, nullptr);
  // Starting guidance alone gives the forecast no start; that takes a position.
  EXPECT_FALSE(forecast->ParamsSet());
  // Positions lie 50 m apart, so index 1 is 50 m along, on a-b, and index 5 is 250 m along, on
  // c-d. The second check therefore needs the forecast's start to have moved to another link.
  for (size_t k : {size_t{1}, size_t{5}}) {
    SCOPED_TRACE(k);
    service->UpdatePosition(*positions[k]);
    ASSERT_EQ(GUD_GP_Link::GetRouteStatus(), 1);
    ASSERT_TRUE(forecast->ParamsSet());
    uint32_t expected[3], given[3];
    // Asked after the update, so the expected words come from the locator state that the position
    // step left behind.
    GUD_GP_Link::RouteParams(*positions[k], expected);
    forecast->GetRouteParams(given);
    EXPECT_EQ(std::vector<uint32_t>(given, given + 3), std::vector<uint32_t>(expected, expected + 3));
    EXPECT_EQ(given[2], GUD_PositionView(positions[k]->point).LinkId());
  }
  EXPECT_TRUE(forecast->Sent()) << "the first forecast was computed";
  GUD_SetRequestExecutions(&Harness().executions);
}

// The vehicle jumps from a-b straight to d-m, past the via point d. Every row answers 0 to the
// first position there; the second decides between rejoining (1) and off the route (-1), by the
// distance beyond d and the road class of the link into d.
TEST_F(RouteDriveTest, AVehicleFarBeyondAViaPointIsOffTheRouteAfterTheGrace) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}, {"d"}));
  struct Row {
    const char* name;
    // Counted back from m: on the 330 m link, 180 left means 150 m beyond d, and 280 left means 50
    // m.
    uint32_t remainingOnDm;  // where the vehicle reappears on d-m
    uint16_t viaRoadClass;   // of the link ending at the via point
    std::vector<int32_t> statuses;
  };
  const Row rows[] = {
      {"150 m beyond the via point", 180, 5, {0, -1}},
      {"50 m beyond: accepted", 280, 5, {0, 1}},
      {"road class 7 is never held off", 180, 7, {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh ring, because the row before has located on it and overwritten
    // the flags of the link at the via point.
    ASSERT_TRUE(FillRing());
    // Record 2 is c-d, the link that ends at the via point.
    GUD_LinkRecord* via = GUD_WorkMemory::RouteRingRecord(2);
    ASSERT_EQ(via->viaFlag, 1);
    // Replaces the whole flags byte, so nothing but the row's road class is left in it.
    via->item.head.start.flags = static_cast<uint8_t>(row.viaRoadClass);
    GUD_State().passedRoutePoints = 0;
    GUD_PositionRecord onFirst;
    // Places the vehicle on a-b with 60 m to go, so the route is matched before the jump.
    script_.On(GUD_WorkMemory::RouteRingRecord(0)->item, 60, 0, &onFirst);
    ASSERT_EQ(GUD_GP_Link::Locate(Task(), onFirst, GUD_LOCATE_ROUTE), 1);
    std::vector<int32_t> seen;
    for (uint32_t step : {10u, 30u}) {
      GUD_PositionRecord beyond;
      script_.On(GUD_WorkMemory::RouteRingRecord(3)->item, row.remainingOnDm, step, &beyond);
      seen.push_back(GUD_GP_Link::Locate(Task(), beyond, GUD_LOCATE_ROUTE));
    }
    EXPECT_EQ(seen, row.statuses);
  }
}

// The distance to a link ahead is the rest of the vehicle's own link plus the whole links between.
// With 70 m left on a-b and about 120 m of b-c, c-d starts about 190 m ahead.
TEST_F(RouteDriveTest, SearchRingGivesTheDistanceToALinkAheadAndItsEnds) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}));
  ASSERT_TRUE(FillRing());
  const GUD_LinkRecord& ab = *GUD_WorkMemory::RouteRingRecord(0);
  const GUD_LinkRecord& cd = *GUD_WorkMemory::RouteRingRecord(2);
  GUD_PositionRecord p;
  script_.On(ab.item, 70, 0, &p);
  // Starting from non-zero values shows that a refused search still writes 0 to the distance.
  uint32_t distance = 1, length = 1;
  GEO_Pair start{1, 1}, end{1, 1};
  // Only while the vehicle is on the route.
  GUD_GP_Link::ResetStatus();
  // c-d is in the ring here, so the refusal comes from the reset status and not from a missing
  // link.
  EXPECT_FALSE(GUD_GP_Link::SearchRing(p, cd.item.head.linkId, &distance, &length, &start, &end));
  EXPECT_EQ(distance, 0u);
  ASSERT_EQ(GUD_GP_Link::Locate(Task(), p, GUD_LOCATE_ROUTE), 1);
  ASSERT_TRUE(GUD_GP_Link::SearchRing(p, cd.item.head.linkId, &distance, &length, &start, &end));
  EXPECT_EQ(distance, 70 + GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(1)->item));
  EXPECT_EQ(length, GUD_LinkLength(cd.item));
  const GEO_Pair c = NodePosition("c"), d = NodePosition("d");
  // The road runs along a single grid row, so its nodes differ in longitude, and comparing that is
  // enough to tell c from d.
  EXPECT_EQ(start.longitude, c.longitude);
  EXPECT_EQ(end.longitude, d.longitude);
  // No link of this map has the id 999, so the search fails even with the vehicle on the route.
  EXPECT_FALSE(GUD_GP_Link::SearchRing(p, 999, &distance, &length, &start, &end));
}

// The display side reaches the same search through the data manager, naming the link by the two
// words of its records, high half first.
TEST_F(RouteDriveTest, TheDataManagersRingSearchIsTheLocatorsOwn) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}));
  ASSERT_TRUE(FillRing());
  const GUD_LinkRecord& ab = *GUD_WorkMemory::RouteRingRecord(0);
  const GUD_LinkRecord& cd = *GUD_WorkMemory::RouteRingRecord(2);
  GUD_PositionRecord p;
  script_.On(ab.item, 70, 0, &p);
  ASSERT_EQ(GUD_GP_Link::Locate(Task(), p, GUD_LOCATE_ROUTE), 1);
  LOC_PositionRecord asStored;
  asStored.point.Assign(p.point);
  // The guidance link is global to the data manager, so the one in place is kept and set again at
  // the end.
  GDM_GuidanceLink* const before = GDM_GetGuidanceLink();
  GDM_SetGuidanceLink(&GUD_GetDataManagerLink());
  const uint32_t id = cd.item.head.linkId;
  // The high 16-bit half comes first, with the low byte leading inside each half. For id 102
  // (0x66) the bytes are 0, 0, 0x66, 0.
  const uint8_t idBytes[4] = {static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24),
                              static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
  uint32_t distance = 0, length = 0;
  GDM_Position start{}, end{};
  EXPECT_EQ(GDM_GetInstance()->SearchRouteRing(&asStored, idBytes, &distance, &length, &start, &end), 1u);
  uint32_t wantDistance = 0, wantLength = 0;
  GEO_Pair wantStart{}, wantEnd{};
  // The expected values come from asking the locator directly with the same position and id, so
  // the test checks the hand-over, not the arithmetic.
  ASSERT_TRUE(GUD_GP_Link::SearchRing(p, id, &wantDistance, &wantLength, &wantStart, &wantEnd));
  EXPECT_EQ(distance, wantDistance);
  EXPECT_EQ(length, wantLength);
  EXPECT_EQ(start.longitude, wantStart.longitude);
  EXPECT_EQ(end.latitude, wantEnd.latitude);
  const uint8_t otherBytes[4] = {0xE7, 0x03, 0, 0};
  // An id that no ring link carries gives 0 through this path as well.
  EXPECT_EQ(GDM_GetInstance()->SearchRouteRing(&asStored, otherBytes, &distance, &length, &start, &end), 0u);
  GDM_SetGuidanceLink(before);
}

// A partial record normally needs its whole link to place the vehicle. With the partial-link list
// empty, the offset comes from the straight distance instead and one error is reported. The a-b
// link is straight, so both ways give about 120 - 60 = 60 m.
TEST_F(RouteDriveTest, WithoutItsWholeLinkAPartialRecordTakesTheStraightDistance) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c"}));
  ASSERT_TRUE(FillRing());
  // This is a copy, so setting the partial flag leaves the ring's own record as it was.
  GUD_LinkRecord partial = *GUD_WorkMemory::RouteRingRecord(0);
  partial.partialFlag = 1;
  GUD_PositionRecord p;
  script_.On(partial.item, 60, 0, &p);  // 60 m before b
  // The capture has to exist before the call whose error it collects.
  ErrorCapture errors;
  GUD_GP_Link::UpdateLinkOffset(partial, 60, GUD_PositionView(p.point).Position());
  EXPECT_NEAR(GUD_GP_Link::GetLinkOffset(), GUD_LinkLength(partial.item) - 60, 2);
  EXPECT_EQ(errors.Codes(), (std::vector<uint32_t>{GUD_ERR_NO_WHOLE_LINK}));
}

}  // namespace

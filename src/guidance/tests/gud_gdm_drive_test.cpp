// A drive as the guidance display controller sees it: the engine stages through its wrappers, queues
// event 13, and the controller acknowledges the change and calls the readers of the screens.
#include <gtest/gtest.h>

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_publish.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/tests/support/gdm_test_support.h"

namespace {

constexpr uint8_t R = GDM_LANE_ROUTE, H = GDM_LANE_HIGHLIGHT;

GUD_CrossingItem Item(uint16_t id, uint16_t turnKind, uint16_t pointKind, int32_t lon, int32_t lat) {
  GUD_CrossingItem item = {};
  item.itemId = static_cast<uint32_t>(id) << 16;
  item.turnKind = turnKind;
  item.guidePointKind = pointKind;
  item.longitude = lon;
  item.latitude = lat;
  return item;
}

class GdmDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    GUD_ResetEngineState();
    gdm = harness.Started();
    ASSERT_NE(gdm, nullptr);
    gdm->SetPointListEnabled(1);
    GUD_GM_SetRouteStatus(1);
    gdm->SetViaCount(2);
    const GDM_TimePair via[2] = {{1140, 0}, {-1, 2940}};
    const GDM_TimePair destination = {4200, 0};
    gdm->SetViaTimes(0, via, 2);
    gdm->SetDestinationTime(&destination);
  }
  void TearDown() override {
    GUD_ClearEvents();
    GUD_ResetEngineState();
  }
  // The engine's guide point step: the points, their arrows and distances, then event 13.
  void StagePoints(std::initializer_list<GUD_CrossingItem> items, std::initializer_list<int32_t> distances,
                   uint16_t listId) {
    GUD_GM_SetGuidePointCount(static_cast<uint16_t>(items.size()));
    uint32_t i = 0;
    for (const GUD_CrossingItem& item : items) {
      GUD_GM_SetGuidePoint(i, item, listId);
      GUD_GM_SetArrow(i, GdmArrow().Words(static_cast<uint16_t>(0x100 + i), 0, 0, 0));
      ++i;
    }
    GUD_GM_SetArrowCount(static_cast<uint16_t>(items.size()));
    GUD_GM_SetDistanceInfo(nullptr, GdmTarget().Points(distances).Destination(0, 15000, 0, 0).Via(0, 4000, 0, 0), 0);
    GUD_GM_QueueEvent(GUD_EV_GUIDE_POINT_CHG);
  }
  // The display controller: pops the event and publishes the new list.
  uint16_t AcknowledgeChange() {
    GUD_Event event = {};
    EXPECT_TRUE(GUD_PopEvent(&event));
    EXPECT_EQ(event.id, GUD_EV_GUIDE_POINT_CHG);
    gdm->AckGuidePointChange();
    return static_cast<uint16_t>(event.p1);
  }

  GdmHarness harness;
  GDM_Proxy* gdm = nullptr;
};

TEST_F(GdmDrive, TheScreensReadersFollowATollGateAViaPointAndTheDestination) {
  // A highway toll gate first, then the first via point and a junction.
  GUD_GM_SetCrossingInfo(GdmCrossing().Name(u"料金所前").Signals({{100, 100}, {150, 150}}).Lanes(GdmLanes({R, R, 0})));
  StagePoints({Item(1, 2, 0x8000 | GDM_FACILITY_TOLL_GATE, 100, 100), Item(2, GDM_POINT_VIA, 0, 200, 200),
               Item(3, 17, 0, 300, 300)},
              {400, 1200, 2500}, 5);
  // The toll fee of the gate is a guide point field the engine fills with the record; here the wrapper
  // leaves it zero.
  uint32_t fee = 1;
  uint8_t flag = 1;
  EXPECT_EQ(gdm->GetTollFee(&fee, &flag), 0);
  EXPECT_EQ(fee, 0u);

  const uint16_t list = AcknowledgeChange();
  EXPECT_EQ(list, 5);
  GDM_GuidePointInfo info;
  ASSERT_EQ(gdm->GetGuidePointInfo(list, &info), 0u);
  ASSERT_EQ(info.count, 3u);
  EXPECT_EQ(GdmText(info.entries[0].name, 36), u"料金所");
  EXPECT_EQ(info.entries[1].displayCode, 8) << "a via point";
  EXPECT_EQ(info.entries[2].distance, 2500);

  GDM_GuidePointList detailed;
  gdm->GetGuidePointList(&detailed);
  ASSERT_EQ(detailed.count, 3u);
  EXPECT_EQ(detailed.entries[2].arrowWordA, 0x102);

  GDM_CrossingDisplay crossing;
  ASSERT_EQ(gdm->GetNextCrossingDisplay(&crossing), 0u);
  EXPECT_EQ(GdmText(crossing.body.name, 36), u"料金所前");
  EXPECT_EQ(crossing.body.lanes.lanes[0], R);
  EXPECT_EQ(crossing.body.lanes.lanes[1], R | H) << "the gate has no lanes; its type 2 asks for the last route lane";
  GDM_SignalList signals;
  ASSERT_EQ(gdm->GetSignals(&signals, 2), 1u);
  EXPECT_EQ(signals.count, 2u);
  EXPECT_EQ(signals.entries[0].code, 0x5000Bu);

  uint32_t distance = 0, minutes = 0;
  uint16_t heading = 0;
  EXPECT_EQ(gdm->GetTargetInfo(1, &distance, &heading, &minutes), 0u);
  EXPECT_EQ(minutes, 20u) << "(1140 + 60) / 60 to the first via point";
  EXPECT_EQ(distance, 4000u) << "three points: the via block's own distance";

  // The gate is passed: the screens drop it.
  gdm->SetFirstPointPassed(1);
  ASSERT_EQ(gdm->GetGuidePointInfo(list, &info), 0u);
  ASSERT_EQ(info.count, 2u);
  EXPECT_EQ(info.entries[0].distance, 1200);
  GDM_TargetBlock block;
  EXPECT_EQ(gdm->GetTargetBlock(list, &block), 2u);
  EXPECT_EQ(block.pointDistance[0], 1200);

  // The via point is passed; the engine clears the gate flag and stages the rest of the route.
  GUD_GM_SetPassedCount(1);
  GUD_GM_SetTollDisplay(0);
  StagePoints({Item(4, GDM_POINT_DESTINATION, 0, 400, 400)}, {900}, 6);
  ASSERT_EQ(gdm->GetGuidePointInfo(5, &info), 0u);
  EXPECT_EQ(info.count, 2u) << "the screens keep the old list until the change is acknowledged";
  const uint16_t next = AcknowledgeChange();
  EXPECT_EQ(next, 6);
  ASSERT_EQ(gdm->GetGuidePointInfo(next, &info), 0u);
  EXPECT_EQ(info.count, 1u) << "the stale entries behind the count are not listed";
  EXPECT_EQ(gdm->GetTargetInfo(1, &distance, &heading, &minutes), 0u);
  EXPECT_EQ(minutes, 50u) << "the second via point's alternative time, (2940 + 60) / 60";
  EXPECT_EQ(gdm->GetTargetInfo(0, &distance, &heading, &minutes), 0u);
  EXPECT_EQ(distance, 900u) << "the destination is the first guide point";
  EXPECT_EQ(minutes, 71u);
  GDM_GuidePointDisplay display;
  EXPECT_EQ(gdm->GetGuidePointDisplay(next, &display), 0u);
}

}  // namespace

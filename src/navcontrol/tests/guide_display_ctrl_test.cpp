/*
 * Sends numbered engine events to the display controller and compares the listener calls they
 * cause and the fields they leave behind. The tests set what an event depends on beforehand: the
 * route settings in pdm_, the road kind of the stored position and the scripted data manager's
 * answers. Later runs in a test build on the state the earlier ones left, so their order matters.
 * The last test needs no controller and checks the text limits of sign records.
 */
#include "navcontrol/guide_display_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_records.h"
#include "guidance/gud_route_task.h"
#include "navcontrol/tests/guide_ctrl_fixture.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/wstdio.h"

namespace {

TEST_F(GuideDisplayCtrlTest, DisplayFlagsStartOff) {
  EXPECT_EQ(ctrl_->rangeDisplay, 0);
  EXPECT_EQ(ctrl_->enlargedView, 0);
  EXPECT_EQ(ctrl_->routeInfoDisplay, 0);
  EXPECT_EQ(ctrl_->guiding, 0);
  EXPECT_EQ(ctrl_->laneDisplayEnabled, 0);
  EXPECT_EQ(ctrl_->displayPriority, 0u);
  EXPECT_EQ(ctrl_->target->guidePoint, GUIDE_NO_POINT);
}

TEST_F(GuideDisplayCtrlTest, RerouteEventsGiveTheirTriples) {
  const struct {
    uint32_t id;
    const char* middle;
  } cases[] = {{3, "OnRouteEventA"}, {4, "OnRouteOut"}, {5, "OnRouteEventB"}};
  for (const auto& c : cases)
    EXPECT_EQ(Run({{c.id, 0, 0, 0}}), (Calls{"BeginRouteState", c.middle, "OnRouteReturn"})) << c.id;
}

TEST_F(GuideDisplayCtrlTest, VoiceEventsAndTheKind10Filter) {
  // On a road of kind 10, event 33 gets through here only when its last two values are 0xFFFFFFFF
  // and 23, and even then number 12 passes while 97 does not. The listener gets the third value as
  // signed, so 0xFFFFFFFF is recorded as -1.
  const struct {
    uint16_t roadKind;
    GUD_Event e;
    Calls want;
  } cases[] = {
      {1, {33, 12, 300, 5}, {"OnVoice(12,300,5)"}},
      {1, {33, 256, 300, 5}, {}},  // beyond the voice numbers
      {10, {33, 12, 300, 5}, {}},
      {10, {33, 12, 0xFFFFFFFFu, 23}, {"OnVoice(12,-1,23)"}},
      {10, {33, 97, 0xFFFFFFFFu, 23}, {}},
      {10, {33, 12, 0xFFFFFFFFu, 22}, {}},
  };
  for (const auto& c : cases) {
    SetRoadKind(c.roadKind);
    EXPECT_EQ(Run({c.e}), c.want) << c.roadKind << " p1 " << c.e.p1;
  }
  // The event would reach a listener on a kind-1 road, so OnEvent has to cope with the null
  // pointer here.
  ctrl_->listener = nullptr;
  SetRoadKind(1);
  EXPECT_TRUE(Run({{33, 12, 300, 5}}).empty());
}

TEST_F(GuideDisplayCtrlTest, RangeSwitchesAndTheirTraceLines) {
  TempDeviceRoot device;
  FILE* trace = _wfopen(u"\\trace.txt", u"w+b");
  ASSERT_NE(trace, nullptr);
  ctrl_->trace = trace;
  SetRoadKind(1);
  Run({{15, 3, 1, 0}});
  EXPECT_EQ(ctrl_->rangeDisplay, 1);
  EXPECT_EQ(ctrl_->enlargedView, 1);
  EXPECT_TRUE(HasRun(listener_.calls, {"SetEnlargedView(1)"}));
  // Closing flushes the lines before the file is read back. The pointer is cleared next because
  // the events below would otherwise write to a closed file.
  fclose(trace);
  ctrl_->trace = nullptr;
  const std::u16string want = u"-案内範囲表示をONに\r\n-拡大図表示をONに\r\n";
  const std::string bytes = device.Read("trace.txt");
  // The trace holds two bytes per character and no byte order mark, so the size must match
  // exactly. Checking it first also keeps memcmp inside both buffers.
  ASSERT_EQ(bytes.size(), want.size() * 2);
  EXPECT_EQ(0, std::memcmp(bytes.data(), want.data(), bytes.size()));

  // The range without an enlarged view, then no further guide point: both off.
  Run({{16, 0, 0, 0}});
  Run({{15, 3, 0, 0}});
  EXPECT_EQ(ctrl_->rangeDisplay, 1);
  EXPECT_EQ(ctrl_->enlargedView, 0);
  Run({{15, 3, 1, 0}});
  Run({{13, 0xFFFF, 0, 0}});
  EXPECT_EQ(ctrl_->rangeDisplay, 0);
  EXPECT_EQ(ctrl_->enlargedView, 0);
  EXPECT_TRUE(HasRun(listener_.calls, {"SetEnlargedView(0)", "CloseCrossView"}));

  // On a kind-10 road the range cannot open.
  SetRoadKind(10);
  Run({{15, 3, 1, 0}});
  EXPECT_EQ(ctrl_->rangeDisplay, 0);
  EXPECT_EQ(ctrl_->enlargedView, 0);
}

TEST_F(GuideDisplayCtrlTest, GuidanceStartAndFinish) {
  // The start event depends on word 0: with 1 it switches guiding, route info and lanes on, with 0
  // it leaves guiding off.
  pdm_->SetStgWord0(1);
  Calls start = Run({{1, 0, 0, 0}});
  EXPECT_TRUE(HasRun(start, {"OnGuideStateChange", "OnGuideStart"})) << Joined(start);
  EXPECT_TRUE(HasRun(start, {"HideLaneList"}));
  EXPECT_EQ(ctrl_->guiding, 1);
  EXPECT_EQ(ctrl_->routeInfoDisplay, 1);
  EXPECT_EQ(ctrl_->laneDisplayEnabled, 1);
  Calls finish = Run({{2, 0, 0, 0}});
  EXPECT_TRUE(HasRun(finish, {"OnGuideEnd", "OnGuideStateChange"})) << Joined(finish);
  EXPECT_EQ(ctrl_->guiding, 0);
  EXPECT_EQ(ctrl_->routeInfoDisplay, 0);

  // Without a route setting the start event switches nothing on.
  pdm_->SetStgWord0(0);
  Run({{1, 0, 0, 0}});
  EXPECT_EQ(ctrl_->guiding, 0);
}

TEST_F(GuideDisplayCtrlTest, PassedViaPointsCatchUpWithTheDataManager) {
  pdm_->SetStgWord0(1);
  pdm_->SetStgWord4(1);
  FillRoute(3);
  UIC_PT_DestListBase* list = ctrl_->route->GetDestList();
  // The list's marks and the route's own count are separate, so both are set. One of three via
  // points passed leaves two open; when the data manager then reports 3, event 6 has to mark the
  // other two.
  list->MarkPassed(0);
  ctrl_->route->SetPassedCount(1);
  ASSERT_EQ(list->GetCount(UIC_PT_COUNT_VIA_NOT_PASSED), 2);
  Run({{1, 0, 0, 0}});
  ASSERT_EQ(ctrl_->guiding, 1);
  Gdm().passedVias = 3;
  Run({{6, 0, 0, 0}});
  EXPECT_EQ(list->GetCount(UIC_PT_COUNT_VIA_NOT_PASSED), 0);
  EXPECT_EQ(ctrl_->route->GetPassedCount(), 3);

  // A count below the route's is taken as it is, and nothing more is marked.
  Gdm().passedVias = 2;
  Run({{6, 0, 0, 0}});
  EXPECT_EQ(ctrl_->route->GetPassedCount(), 2);
}

TEST_F(GuideDisplayCtrlTest, RouteStateEvent) {
  pdm_->SetStgWord0(1);
  pdm_->SetStgWord8(0);
  Gdm().onRoute = 1;
  EXPECT_TRUE(HasRun(Run({{12, 0, 0, 0}}), {"BeginRouteState", "SetOnRoute(1)", "OnRouteReturn"}));
  uint32_t word8 = 0;
  ASSERT_EQ(pdm_->GetStgWord8(&word8), 0u);
  EXPECT_EQ(word8, 1u);
  EXPECT_EQ(ctrl_->roadState->routeState, 1u);
  Gdm().onRoute = 0;
  EXPECT_TRUE(HasRun(Run({{12, 0, 0, 0}}), {"BeginRouteState", "SetOnRoute(0)", "OnRouteReturn"}));
  // Off the route is stored as 2, not 0, although the listener is told 0.
  EXPECT_EQ(ctrl_->roadState->routeState, 2u);
}

TEST_F(GuideDisplayCtrlTest, RoadNameGroup) {
  CopyWide(Gdm().roadName.text, u"国道1号");
  SetRoadKind(3);
  EXPECT_TRUE(HasRun(Run({{8, 0, 0, 0}}), {"ClearRoadMode", "SetRoadMode(1,\"国道1号\")", "ShowRoadMode"}));
  SetRoadKind(12);
  EXPECT_TRUE(HasRun(Run({{8, 0, 0, 0}}), {"SetRoadMode(0,\"国道1号\")"}));
}

TEST_F(GuideDisplayCtrlTest, GuidePointHeadingAndEstimatedTime) {
  pdm_->SetStgWord0(1);
  FillRoute(1);
  Gdm().pointInfo.count = 1;
  Gdm().targetDistance = 11000;
  // A heading is a 16-bit fraction of a full turn, clockwise from north, and the listener gets
  // degrees counter-clockwise from east. So 0x4000 is 90 degrees and gives 90 - 90 = 0, and 0xC000
  // is 270 and gives 90 - 270 = -180, passed as 180. In the last row 11 km at 55 km/h, the mean of
  // the two defaults, takes 12 minutes.
  const struct {
    uint16_t heading;
    uint32_t status, minutes;
    const char* want;
  } cases[] = {
      {0, 0, 7, "SetGuidePoint(0,90,11000,7)"},       // east of north: the engine's own time
      {0x4000, 0, 7, "SetGuidePoint(0,0,11000,7)"},
      {0xC000, 0, 7, "SetGuidePoint(0,180,11000,7)"},
      // A failed query: the time from the speeds; none were taken yet, so the defaults 80 and 30.
      {0x4000, 1, 7, "SetGuidePoint(0,0,11000,12)"},
  };
  for (const auto& c : cases) {
    Gdm().targetHeading = c.heading;
    Gdm().targetStatus = c.status;
    Gdm().targetMinutes = c.minutes;
    Calls calls = Run({{13, 5, 0, 0}});
    EXPECT_TRUE(HasRun(calls, {"ClearGuidePoint", c.want, "ShowGuidePoint"})) << Joined(calls);
  }
  EXPECT_GE(Gdm().acks, 4u);
}

TEST_F(GuideDisplayCtrlTest, SignalsLoadApplyAndTheDistanceCheck) {
  pdm_->SetStgWord0(1);
  Gdm().signals.count = 2;
  Gdm().signals.entries[0] = {9, 100, 200};
  Gdm().signals.entries[1] = {9, 300, 400};
  Calls calls = Run({{17, 1, 0, 0}});
  EXPECT_TRUE(HasRun(calls, {"ClearPointList", "AddPointItem(100,200)", "AddPointItem(300,400)", "ShowPointList"}))
      << Joined(calls);
  EXPECT_EQ(ctrl_->signals->active, 1);

  // A guide point 999 m ahead ends the distance check; the marks stay as loaded.
  ctrl_->target->guidePoint = 2;
  Gdm().pointInfo.count = 1;
  Gdm().pointInfo.entries[0].distance = 999;
  // The data manager's own list is emptied, so the two marks expected below can only come from the
  // earlier load.
  Gdm().signals.count = 0;
  calls = Run({{7, 2, 0, 0}});
  EXPECT_EQ(ctrl_->signals->active, 0);
  EXPECT_TRUE(HasRun(calls, {"ClearPointList", "AddPointItem(100,200)", "AddPointItem(300,400)", "ShowPointList"}));

  // An all-off event loads the (now empty) list.
  calls = Run({{18, 0, 0, 0}});
  EXPECT_TRUE(HasRun(calls, {"HidePointList"}));
  // A count beyond the list's five marks gives five.
  Gdm().signals.count = 9;
  calls = Run({{18, 0, 0, 0}});
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("AddPointItem", 0) == 0; }),
            5);
}

TEST_F(GuideDisplayCtrlTest, LoadRouteClearsEveryRingRecordAndTheListEntries) {
  ASSERT_TRUE(GUD_WorkMemory::Locate());
  GUD_RouteAreaView view;
  GUD_LinkRecord* ring = GUD_GetRouteLinkRing();
  ASSERT_NE(ring, nullptr);
  // Records 0 and 511 are the two ends of the ring, so a clearing loop that starts late or stops
  // early shows up.
  ring[0].partialFlag = 1;
  ring[511].partialFlag = 1;
  ring[511].item.head.linkId = 77;
  ctrl_->LoadRoute();
  EXPECT_EQ(ring[0].partialFlag, 0);
  EXPECT_EQ(ring[511].partialFlag, 0);
  EXPECT_EQ(ring[511].item.head.linkId, 0u);
  EXPECT_EQ(Gdm().listEntriesCleared, 4u);
}

TEST(GuideTexts, SignEntriesStayInsideTheirEntryAndRecord) {
  GDM_SignRecord rec;
  std::memset(&rec, 0x41, sizeof(rec));  // no terminator anywhere
  char16_t out[GUIDE_TEXT_CHARS];
  // Entries are 46 bytes apart in 136 bytes of text. Entry 2 starts at 92 and has 44 bytes, or 22
  // characters, left; entry 3 would start at 138, past the end, and gives an empty string. A
  // buffer of 5 takes 4 characters and the terminator.
  NC_SignEntryText(rec, 0, out, GUIDE_TEXT_CHARS);
  EXPECT_EQ(std::char_traits<char16_t>::length(out), 23u);  // 46 bytes
  NC_SignEntryText(rec, 2, out, GUIDE_TEXT_CHARS);
  EXPECT_EQ(std::char_traits<char16_t>::length(out), 22u);  // the record ends 2 bytes short
  NC_SignEntryText(rec, 3, out, GUIDE_TEXT_CHARS);
  EXPECT_EQ(out[0], 0);
  NC_SignEntryText(rec, 0, out, 5);
  EXPECT_EQ(std::char_traits<char16_t>::length(out), 4u);
}

}  // namespace

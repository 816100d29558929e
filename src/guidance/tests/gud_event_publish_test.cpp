// Events, the trace logger and the publishing wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_trace.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "platform/log.h"

namespace {

// The route task belongs to the harness and exists once the service has been started, so the
// pointer is fetched in SetUp. The harness is declared before the log and is therefore destroyed
// after it.
class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.StartService();
    task = harness.RouteTask();
  }
  GuidanceHarness harness;
  GUD_RouteTask* task = nullptr;
  EventLog log;
};

// Nine events go in and seven come out: ids 0 and 21 are dropped without a trace in the queue. The
// parameters are taken from the data manager while queueing, so the order in which the test sets
// its fields and queues the events matters.
TEST_F(EventTest, EventsAreQueuedInOrderWithTheirParameters) {
  RecordingGdm& gdm = harness.Gdm();
  gdm.dispInfoWord = 0x15;
  gdm.signalWord = 0x42;
  GUD_GM_QueueEvent(GUD_EV_GUIDE_POINT_CHG);  // no guide point: p1 0xFFFF
  // Set only after the first event, which therefore carries 0xFFFF; the later distance and display
  // events carry 3.
  gdm.nextGuidePoint = 3;
  GUD_GM_QueueEvent(0);
  GUD_GM_QueueEvent(21);
  GUD_GM_QueueEvent(GUD_EV_DIST_INFO_CHG);
  GUD_GM_QueueEvent(GUD_EV_DISP_INFO_ON);
  GUD_GM_QueueEvent(GUD_EV_SIGNAL_ON);
  // The running demo shows up as p1 = 1 of the next event, id 6.
  gdm.demoActive = true;
  GUD_GM_QueueEvent(GUD_EV_PASS_DROP);
  GUD_GM_QueueEvent(GUD_EV_UNDEF_EVENT);
  // The three arguments travel unchanged as p1 to p3 of event 33.
  GUD_GM_QueueVoiceEvent(120, 300, 23);
  const std::vector<GUD_Event> popped = log.Drain();
  // The loop below indexes the expected array by the number popped, so a wrong count has to stop
  // the test here.
  ASSERT_EQ(popped.size(), 7u);
  const GUD_Event expected[] = {{13, 0xFFFF, 0, 0}, {7, 3, 0, 0}, {15, 3, 0x15, 0}, {17, 0x42, 0, 0},
                                {6, 1, 0, 0},       {20, 0, 0, 0}, {33, 120, 300, 23}};
  for (size_t i = 0; i < popped.size(); ++i) {
    EXPECT_EQ(popped[i].id, expected[i].id) << i;
    EXPECT_EQ(popped[i].p1, expected[i].p1) << i;
    EXPECT_EQ(popped[i].p2, expected[i].p2) << i;
    EXPECT_EQ(popped[i].p3, expected[i].p3) << i;
  }
  GUD_GM_QueueEvent(GUD_EV_FINISH);
  GUD_ClearEvents();
  EXPECT_TRUE(log.Drain().empty());
}

// Tracing and queueing are separate: an id can be traced but not queued, as 25 is, or queued but
// not traced, as the unarmed distance event is.
TEST_F(EventTest, NotifyTracesTheEventTextAndTheArmedOnesOnce) {
  ErrorCapture capture(true);
  GUD_TraceLogger* logger = task->GetLogger();
  GUD_GM_NotifyEvent(task, GUD_EV_ROUTE_STS_CHG);
  GUD_GM_NotifyEvent(task, 25);               // traced as undefined, not queued
  GUD_GM_NotifyEvent(task, GUD_EV_DIST_INFO_CHG);  // not armed: queued, no text
  // The first 40 calls leave the trace unarmed and the 41st arms it. The calls queue no event
  // themselves, since the ids at the end come from the notifications alone.
  for (int i = 0; i < 41; ++i) GUD_GM_SetDistanceInfo(reinterpret_cast<const uint8_t*>("tag!"), {}, 0);
  GUD_GM_NotifyEvent(task, GUD_EV_DIST_INFO_CHG);  // armed by the 41st call
  // The notification before used up the arming, so this one is queued without text and
  // DIST_INFO_CHG stands only once in the line.
  GUD_GM_NotifyEvent(task, GUD_EV_DIST_INFO_CHG);  // disarmed again
  const std::string line = ToAscii(logger->Line()->Text());
  EXPECT_EQ(line,
            "GM <-ROUTE_STS_CHG <-UNDEF_EVENT DSDS : 0  DSTM : 0  DPDS : 0  DPTM : 0 <-DIST_INFO_CHG ");
  const std::vector<uint32_t> ids = {12, 7, 7, 7};
  // The drained events are not needed here; the call moves them into the log, whose ids are then
  // compared.
  log.Drain();
  EXPECT_EQ(log.Ids(), ids);
}

TEST_F(EventTest, HighwayTraceIsArmedByThe41stRouteDistance) {
  ErrorCapture capture(true);
  for (uint32_t i = 1; i <= 40; ++i) GUD_GM_SetRouteDistance(i);
  GUD_GM_NotifyEvent(task, GUD_EV_HWY_DAT_CHG);
  // Not even the logger's name is there: it is put in front together with the first text of a
  // line.
  EXPECT_EQ(ToAscii(task->GetLogger()->Line()->Text()), "");
  GUD_GM_SetRouteDistance(41);
  GUD_GM_NotifyEvent(task, GUD_EV_HWY_DAT_CHG);
  EXPECT_EQ(ToAscii(task->GetLogger()->Line()->Text()), "GM <-HWY_DAT_CHG ");
  EXPECT_EQ(GUD_GM_GetRouteDistance(), 41u);
  EXPECT_EQ(harness.Gdm().CallsOf("SetRouteDistance(").back(), "SetRouteDistance(41)");
}

TEST(TraceLogger, FitsFlushesAndDrops) {
  ErrorCapture capture(true);
  GUD_TraceLogger logger;
  // The results differ: 1 while the logger is not open, 0 for a null text on an open one.
  EXPECT_EQ(logger.Write(u"x"), 1);  // not open: nothing kept
  logger.Open(u"GM");
  EXPECT_EQ(logger.Write(nullptr), 0);
  // 193 is the longest text for this name: "GM " takes 3 characters and the closing blank 1, which
  // makes 197. With 194 the text does not fit even on an empty line.
  std::u16string fits(193, u'a');
  std::u16string tooLong(194, u'b');
  logger.Write(fits.c_str());
  EXPECT_EQ(logger.Line()->Length(), 3 + 193 + 1);
  // The next text does not fit behind it: the line goes out with " C" and the text starts anew.
  logger.Write(u"next");
  ASSERT_EQ(capture.traceLines.size(), 1u);
  EXPECT_NE(capture.traceLines[0].find(std::string(193, 'a') + "  C"), std::string::npos);
  EXPECT_EQ(ToAscii(logger.Line()->Text()), "GM next ");
  // A text that cannot fit even on a fresh line is dropped and leaves the line empty.
  logger.Write(tooLong.c_str());
  // The second line sent out is "GM next ", flushed to make room before the long text turned out
  // not to fit.
  EXPECT_EQ(capture.traceLines.size(), 2u);
  EXPECT_EQ(logger.Line()->Length(), 0);
  // With the category off a write keeps nothing, not even the name.
  LOG_SetCategoryOn(LOG_CAT_GUIDE, false);
  logger.Write(u"quiet");
  EXPECT_EQ(logger.Line()->Length(), 0);
}

// The limit of eight does not include the blank, so the longest name takes nine characters.
TEST(TraceLogger, NameKeepsAtMostEightCharactersAndItsBlank) {
  GUD_TraceLine line;
  line.SetName(u"ABCDEFGHIJKL");
  EXPECT_EQ(ToAscii(line.Name()), "ABCDEFGH ");
  line.SetName(u"GM");
  EXPECT_EQ(ToAscii(line.Name()), "GM ");
}

// The state is read when the line is written: 1 gives ON, -1 gives OFF and another value, here 7,
// gives ELSE. A call that comes too early writes nothing and does not move the interval, so 19999
// is refused and 20000 accepted, both counted from 10000.
TEST(TraceLogger, PositionStatusAtMostEveryTenSeconds) {
  GuidanceHarness harness;
  ErrorCapture capture(true);
  GUD_TraceLogger logger;
  logger.Open(u"GM");
  GUD_State().routeMatchState = 1;
  harness.clock.ticks = 10000;
  logger.WritePositionStatus();  // 10 s after tick 0
  EXPECT_EQ(ToAscii(logger.Line()->Text()), "GM ->POS_REN ON ");
  harness.clock.ticks = 19999;
  GUD_State().routeMatchState = -1;
  logger.WritePositionStatus();
  EXPECT_EQ(ToAscii(logger.Line()->Text()), "GM ->POS_REN ON ");
  harness.clock.ticks = 20000;
  logger.WritePositionStatus();
  EXPECT_EQ(ToAscii(logger.Line()->Text()), "GM ->POS_REN ON ->POS_REN OFF  ");
  // A tick count that went back restarts the interval from there.
  harness.clock.ticks = 5;
  // This call writes nothing but makes 5 the new start: 10004 is 9999 ticks later and still too
  // early, 10005 is exactly 10000 later.
  logger.WritePositionStatus();
  harness.clock.ticks = 10004;
  GUD_State().routeMatchState = 7;
  logger.WritePositionStatus();
  EXPECT_EQ(ToAscii(logger.Line()->Text()), "GM ->POS_REN ON ->POS_REN OFF  ");
  harness.clock.ticks = 10005;
  logger.WritePositionStatus();
  EXPECT_EQ(ToAscii(logger.Line()->Text()), "GM ->POS_REN ON ->POS_REN OFF  ->POS_REN ELSE ");
}

TEST_F(EventTest, WrappersForwardToTheirDataManagerOperations) {
  RecordingGdm& gdm = harness.Gdm();
  // Starting the service may already have recorded calls, and the whole list is compared below.
  gdm.ClearCalls();
  const uint8_t bytes[212] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  GUD_GM_SetRouteStatus(-1);
  GUD_GM_SetLinkWord(0xFFFE);
  GUD_GM_SetPositionStatus(-3);
  GUD_GM_SetTollDisplay(1);
  GUD_GM_SetInfoDisplay(1);
  GUD_GM_SetPassedCount(2);
  GUD_GM_SetGuidePointCount(3);
  GUD_GM_SetArrowCount(2);
  GUD_GM_SetGuidanceStarted(1);
  GUD_GM_SetDisplayMode(4);
  GUD_GM_SetDisplayInfoBits(0x11);
  GUD_GM_SetSignalInfo(9);
  GUD_GM_SetAdviserData(bytes);
  GUD_GM_SetArrivalInfo(bytes);
  GUD_GM_SetAdviceInfo(bytes);
  GUD_GM_SetRerouteInfo(bytes);
  GUD_GM_SetAdviserState(bytes);
  GUD_GM_SetGuideInfo(bytes);
  const std::vector<std::string> expected = {
      "SetRouteState(4294967295)", "SetLinkWordA(-2)", "SetPositionStatus(-3)", "SetDispInfoFlag(1)",
      "SetDispSubFlag(1)",         "SetPassedViaCount(2)", "SetGuidePointCount(3)", "SetArrowCount(2)",
      "SetGuideFlagA(1)",          "SetDispLevel(4)",  "SetDispInfoWord(17)",   "SetSignalWord(9)",
      "SetAdviserTag()",           "SetArrivalTag()",  "SetAdviserMessage()",   "SetRoutePosition()",
      "SetHighwayBoards()",        "SetRouteLinkPosition()"};
  // Comparing the complete list proves one data manager call per wrapper, in the same order. It
  // also pins the conversions: -1 arrives as the unsigned 4294967295 and 0xFFFE as the signed -2.
  EXPECT_EQ(gdm.calls, expected);
  // The last block handed over is the 104-byte route-link position, byte for byte.
  ASSERT_EQ(gdm.lastBlock.size(), 104u);
  EXPECT_EQ(gdm.lastBlock[9], 10);

  GDM_TargetBlock target = {};
  target.destination.distance = 1200;
  GUD_GM_SetDistanceInfo(bytes, target, -1);
  EXPECT_EQ(gdm.calls.back(), "SetTargetBlock(-1)");
  EXPECT_EQ(gdm.lastTarget.destination.distance, 1200u);
  GDM_RoadName name = {};
  name.code = 16;
  name.text[0] = u'R';
  GUD_GM_SetRoadName(name);
  EXPECT_EQ(gdm.calls.back(), "SetRoadName(16)");
  // The name is forwarded and also kept on the guidance side, where it can be read back.
  EXPECT_EQ(GUD_GM_GetKeptRoadName().text[0], u'R');
}

// Each entry is forwarded to the data manager, but only guide point 0 and arrows 0 to 3 are also
// kept here for reading back.
TEST_F(EventTest, GuidePointsAndArrowsKeepTheirCopies) {
  RecordingGdm& gdm = harness.Gdm();
  const GUD_CrossingItem* kept = nullptr;
  EXPECT_FALSE(GUD_GM_GetFirstGuidePoint(&kept));
  GUD_CrossingItem item = {};
  item.flagWord = 0x0100;
  item.itemId = 0x00070002;
  item.turnKind = 0x8003;
  item.linkKind = 2;
  // Negative on purpose: the entry holds the word unsigned, so -5 must arrive as 0xFFFB.
  item.linkLastWord = -5;
  item.nextLinkKind = 4;
  item.nextLinkLastWord = 6;
  item.guidePointKind = 0x800C;
  item.longitude = 123456;
  item.latitude = 654321;
  GUD_GM_SetGuidePoint(0, item, 9);
  EXPECT_EQ(gdm.calls.back(), "SetGuidePointListEntry(0,9)");
  const GDM_GuidePointEntry& entry = gdm.lastGuidePoint;
  EXPECT_EQ(entry.pointRef, 0x00070002u);
  EXPECT_EQ(entry.pointType, 0x8003);
  EXPECT_EQ(entry.roadKind, 2);
  EXPECT_EQ(entry.roadSubKind, 4);
  EXPECT_EQ(entry.singleWordA, 0xFFFB);
  EXPECT_EQ(entry.singleWordB, 6);
  EXPECT_EQ(entry.pointKind, 0x800C);
  EXPECT_EQ(entry.longitude, 123456);
  EXPECT_EQ(entry.latitude, 654321);
  GUD_CrossingItem other = item;
  other.itemId = 99;
  GUD_GM_SetGuidePoint(1, other, 9);  // only index 0 is kept
  GUD_GM_SetGuidePointCount(2);
  ASSERT_TRUE(GUD_GM_GetFirstGuidePoint(&kept));
  EXPECT_EQ(kept->itemId, 0x00070002u);
  // The count decides whether the kept point is handed out: with 0 the getter fails although the
  // point was set before.
  GUD_GM_SetGuidePointCount(0);
  EXPECT_FALSE(GUD_GM_GetFirstGuidePoint(&kept));

  // Five arrows are one more than are kept: the one at index 4 still reaches the data manager, but
  // asking for its copy gives null.
  for (uint32_t i = 0; i < 5; ++i) {
    GDM_ArrowEntry arrow = {};
    arrow.bytes[0] = static_cast<uint8_t>(0x10 + i);
    GUD_GM_SetArrow(i, arrow);
    EXPECT_EQ(gdm.calls.back(), "SetArrowData(" + std::to_string(i) + ")");
    EXPECT_EQ(gdm.lastArrow.bytes[0], 0x10 + i);
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(GUD_GM_GetKeptArrow(i)->bytes[0], 0x10 + i);
  EXPECT_EQ(GUD_GM_GetKeptArrow(4), nullptr);
}

}  // namespace

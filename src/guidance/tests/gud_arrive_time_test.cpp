// The figures of the way ahead on a drawn route: the remaining distance and minutes to the next via
// point and to the destination, the kept sums against the plain walk, the guide-point distances and
// their publication, the next distance kept off the route and the reference radii, and the current
// link's remaining length.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/position_script.h"
#include "guidance/tests/support/route_fixture.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// 30 m per character: a-b-c-d (120 m links), the ramp d-e (kind 2), then e-m.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
a---b---c---d------e----m
end
road general : a b c d
road general ramp : d e
road general : e m
)";

TEST(ArriveMinutes, KindSumsAtTheirSpeeds) {
  struct Row {
    uint64_t minor, major;
    uint16_t minorKmh, majorKmh;
    uint32_t minutes;
  } rows[] = {
      {40000, 3000, 80, 30, 36},  // 30 + 6
      {40000, 3000, 0, 30, 6},    // a speed of 0 adds nothing
      {40000, 3000, 80, 0, 30},
      {1333, 0, 80, 30, 0},       // whole minutes, rounded down
      {0, 0, 80, 30, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GUD_AT_Minutes(r.minor, r.major, {r.minorKmh, r.majorKmh}), r.minutes) << r.minor << " " << r.major;
  }
  // The speed setting is read by word: word 5 for kinds 0-1, word 3 for the others.
  GUD_SpeedSetting s;
  for (uint16_t k = 0; k < PATH_SPEED_COUNT; ++k) s.words[k] = static_cast<uint16_t>(10 * (k + 1));
  EXPECT_EQ(GUD_AT_Speeds::From(s).minorKmh, 60);
  EXPECT_EQ(GUD_AT_Speeds::From(s).majorKmh, 40);
}

// A window of coming guide points holding scripted distances.
class WindowDouble : public GUD_TP_TrigControl {
 public:
  explicit WindowDouble(GUD_RouteTask* task) : task_(task) {}
  void Set(const std::vector<int32_t>& distances) {
    entries.clear();
    for (size_t i = 0; i < distances.size(); ++i) {
      entries.push_back(std::make_unique<GUD_TP_TrigData>(task_, this, static_cast<uint16_t>(i)));
      entries.back()->SetDistance(distances[i]);
    }
  }
  GUD_TP_TrigData* WindowEntry(uint32_t i) override { return i < entries.size() ? entries[i].get() : nullptr; }
  void NotifyTourTimeEnd() override {}
  void MarkPassedEntries(uint32_t, uint16_t) override {}
  std::vector<std::unique_ptr<GUD_TP_TrigData>> entries;

 private:
  GUD_RouteTask* task_;
};

class ArriveTimeTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "m"}, {"d"}));
    ASSERT_TRUE(FillRing());
    ASSERT_EQ(RingCount(), 5u);
    window_ = std::make_unique<WindowDouble>(Task());
    Task()->SetTriggerControl(window_.get());
    arrive_ = std::make_unique<GUD_GM_ArriveTime>(Task());
    GUD_State().guidanceState = 1;
    GUD_State().routeMatchState = 1;
    GUD_State().passedRoutePoints = 0;
    GUD_SpeedSetting s;
    s.words[5] = 60;
    s.words[3] = 30;
    GUD_GetService()->SetSpeedSetting(s);
  }
  void TearDown() override {
    Task()->SetTriggerControl(nullptr);
    RouteFixture::TearDown();
  }
  static uint32_t RingCount() { return GUD_State().routeRingWindow & 0xFFFF; }
  static uint32_t LengthOf(uint32_t i) { return GUD_LinkLength(GUD_WorkMemory::RouteRingRecord(i)->item); }
  // The vehicle on ring link i, `remaining` metres before its end; the window starts there.
  void On(uint32_t i, uint32_t remaining) {
    GUD_State().routeRingWindow = (i << 16) | (5 - i);
    script_.On(GUD_WorkMemory::RouteRingRecord(i)->item, remaining, 10, &position_);
  }
  size_t Events(uint32_t id) {
    size_t n = 0;
    for (const GUD_Event& e : GUD_State().events) n += e.id == id ? 1 : 0;
    return n;
  }

  std::unique_ptr<WindowDouble> window_;
  std::unique_ptr<GUD_GM_ArriveTime> arrive_;
  PositionScript script_;
  GUD_PositionRecord position_;
  const GUD_AT_Speeds speeds_{60, 30};
};

TEST_F(ArriveTimeTest, TheViaFigureEndsAtTheViaPointAndTheDestinationFigureAtTheEnd) {
  On(1, 50);
  const uint32_t toVia = 50 + LengthOf(2);
  const uint32_t toEnd = toVia + LengthOf(3) + LengthOf(4);
  GUD_AT_Figure destination, via;
  ASSERT_EQ(arrive_->ComputeArrival(0, speeds_, position_.point, &destination, nullptr), 0u);
  ASSERT_EQ(arrive_->ComputeArrival(1, speeds_, position_.point, &via, nullptr), 0u);
  EXPECT_EQ(destination.distance, toEnd);
  EXPECT_EQ(via.distance, toVia);
  EXPECT_EQ(destination.minutes,
            GUD_AT_Minutes(toVia + LengthOf(4), LengthOf(3), speeds_));  // the ramp at the lower speed
  // The prediction fetched the passed route point's route-link block: its section's distance.
  {
    PDM_RouteAccessor route;
    uint32_t first = 0;
    ASSERT_EQ(route.Attach(-1), 1);
    ASSERT_EQ(route.GetSectionDistance(0, &first), 0);
    const GUD_GM_ArriveTime::PassedPointLink& block = arrive_->GetPassedPointLink();
    EXPECT_TRUE(block.valid);
    EXPECT_EQ(block.b[1], 0u);
    EXPECT_EQ(block.a[1], first);
    EXPECT_EQ(block.b[0], first);
  }
  // With the via point passed the via figure is the destination's.
  GUD_State().passedRoutePoints = 1;
  On(3, 30);
  ASSERT_EQ(arrive_->ComputeArrival(1, speeds_, position_.point, &via, nullptr), 0u);
  ASSERT_EQ(arrive_->ComputeArrival(0, speeds_, position_.point, &destination, nullptr), 0u);
  EXPECT_EQ(via.distance, destination.distance);
  EXPECT_EQ(via.minutes, destination.minutes);
  EXPECT_EQ(destination.distance, 30 + LengthOf(4));
}

TEST_F(ArriveTimeTest, KeptSumsEqualThePlainWalkAlongTheRoute) {
  for (uint32_t i = 0; i < 5; ++i) {
    for (uint32_t remaining : {LengthOf(i), LengthOf(i) / 2, 0u}) {
      for (uint16_t last : {2, 4}) {
        On(i, remaining);
        GUD_AT_Figure kept, walked;
        ASSERT_TRUE(arrive_->RemainingTime(position_.point, last, speeds_, &kept));
        ASSERT_TRUE(arrive_->RemainingTimeWalked(position_.point, last, speeds_, &walked));
        EXPECT_EQ(kept.distance, walked.distance) << i << " " << remaining << " " << last;
        EXPECT_EQ(kept.minutes, walked.minutes) << i << " " << remaining << " " << last;
      }
    }
  }
  // Off the ring there is no figure.
  GUD_State().routeRingWindow = 0;
  GUD_AT_Figure f;
  EXPECT_FALSE(arrive_->RemainingTime(position_.point, 4, speeds_, &f));
  EXPECT_EQ(arrive_->ComputeArrival(0, speeds_, position_.point, &f, nullptr), 1u);
  EXPECT_EQ(f.failed, 1u);
  EXPECT_EQ(f.distance, 0xFFFFFFFFu);
}

TEST_F(ArriveTimeTest, GuidePointDistancesAccumulateAndArePublishedOnlyWhenADistanceChanges) {
  On(0, 100);
  window_->Set({400, 250, 900});
  GUD_State().events.clear();
  arrive_->UpdateDistances(400, position_.point);
  const GDM_TargetBlock& sent = Harness().Gdm().lastTarget;
  EXPECT_EQ(sent.pointDistance[0], 400);
  EXPECT_EQ(sent.pointDistance[1], 650);
  EXPECT_EQ(sent.pointDistance[2], 1550);
  EXPECT_EQ(sent.pointDistance[3], 0);
  EXPECT_EQ(Events(7), 1u);
  // Same distances, other minutes: no notice.
  GUD_SpeedSetting slower;
  slower.words[5] = 5;
  slower.words[3] = 5;
  GUD_GetService()->SetSpeedSetting(slower);
  arrive_->UpdateDistances(400, position_.point);
  EXPECT_EQ(Events(7), 1u);
  // A nearer guide point is told.
  arrive_->UpdateDistances(390, position_.point);
  EXPECT_EQ(Events(7), 2u);
  EXPECT_EQ(Harness().Gdm().lastTarget.pointDistance[2], 1540);
}

TEST_F(ArriveTimeTest, TheNextDistancePostsOneSaveAfterEachClear) {
  const uint32_t before = GUD_State().guideInfoSavesPosted;
  arrive_->SetNext(300, 0);  // flag 0 keeps nothing
  EXPECT_FALSE(arrive_->HasNext());
  arrive_->SetNext(300, 1);
  arrive_->SetNext(200, 1);
  int32_t d = 0;
  EXPECT_TRUE(arrive_->GetNext(&d));
  EXPECT_EQ(d, 200);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, before + 1);
  arrive_->ClearNext();
  EXPECT_FALSE(arrive_->GetNext(&d));
  EXPECT_EQ(d, -1);
  arrive_->SetNext(100, 1);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, before + 2);
}

TEST_F(ArriveTimeTest, OffTheRouteTheKeptDistanceHoldsWithinTheReferenceRadius) {
  struct Row {
    uint32_t flag;
    double metresEast;
    bool kept;
  } rows[] = {{0, 90, true}, {0, 115, false}, {1, 900, true}, {1, 1150, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.metresEast);
    arrive_->Reset();
    On(0, 100);
    window_->Set({400});
    GUD_State().routeMatchState = -1;
    arrive_->SetNext(777, 1);
    const GEO_Pair here = GUD_PositionView(position_.point).Position();
    // Longitude units per metre at this latitude, measured with the host's own distance.
    uint32_t unit = 0;
    uint16_t bearing = 0;
    GEO_DistanceAndBearing(here, {here.longitude + 10000, here.latitude}, &unit, &bearing);
    const int32_t dx = static_cast<int32_t>(r.metresEast * 10000.0 / unit);
    arrive_->SetReference({here.longitude + dx, here.latitude}, r.flag);
    const uint32_t saves = GUD_State().guideInfoSavesPosted;
    arrive_->UpdateDistances(50, position_.point);
    GEO_Pair point;
    uint32_t flag = 0;
    EXPECT_EQ(arrive_->GetReference(&point, &flag) == 0, r.kept);
    EXPECT_EQ(Harness().Gdm().lastTarget.pointDistance[0], r.kept ? 777 : 50);
    EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + (r.kept ? 0 : 1));
  }
}

TEST_F(ArriveTimeTest, TheCurrentLinksRemainderIsItsLengthLessTheLinkOffset) {
  On(2, 40);
  PDM_RouteAccessor route;
  ASSERT_EQ(route.Attach(-1), 1);
  const uint32_t length = route.GetLinkLength(2);
  struct Row {
    int64_t offset;
    uint32_t remaining;
  } rows[] = {{30, length - 30}, {0, length}, {length + 50, 0}};
  for (const Row& r : rows) {
    GUD_GP_Link::SetLinkOffset(r.offset);
    GUD_GP_Link::SetLinkStartDistance(500);  // a section distance must not shorten the link
    arrive_->UpdateLink();
    EXPECT_EQ(arrive_->GetLinkBlock().remaining, r.remaining) << r.offset;
    EXPECT_EQ(arrive_->GetLinkBlock().linkIndex, 2);
  }
  // Leaving the route posts one save.
  const uint32_t saves = GUD_State().guideInfoSavesPosted;
  GUD_State().routeMatchState = -1;
  arrive_->UpdateLink();
  arrive_->UpdateLink();
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + 1);
}

}  // namespace

// The travel-time forecast: the scaled values and the walk's speeds, the once-a-minute compute on the
// fake clock, the start and finish kinds with a finish arriving during the computation, and the
// walk's entries handed to the guidance data manager as via points, destination and time list.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_forecast.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"

namespace {

TEST(ForecastValues, ScaledValuesAndWalkSpeeds) {
  struct Row {
    uint16_t code;
    int32_t value;
  } rows[] = {{0x2005, 20}, {(3 << 13) | 5, 320}, {0xFFFF, -1}, {0, 0}, {0x1FFF, 8191}, {(7 << 13) | 1, 16384}};
  for (const Row& r : rows) EXPECT_EQ(GUD_VF_DecodeScaled(r.code), r.value) << r.code;

  const uint16_t set[3] = {50, 60, 0};
  const uint16_t learnt[3] = {0, 40, 30};
  int16_t speeds[6];
  GUD_VF_WalkSpeeds(set, learnt, speeds);
  EXPECT_EQ(std::vector<int16_t>(speeds, speeds + 6), (std::vector<int16_t>{80, 60, 50, 30, 40, 80}));
}

// The forecast task with a scripted walk: it writes the given entries and may re-enter the task.
class ScriptedForecast : public GUD_VF_Main {
 public:
  using GUD_VF_Main::GUD_VF_Main;
  std::vector<ETA_Event> entries;
  std::function<void()> during;
  int walks = 0;
  ETA_PositionRef start;

 protected:
  int32_t Walk(uint32_t* count, uint8_t* records, PDM_RouteReader*, const int16_t*, const ETA_PositionRef* s,
               const DT_Fields*) override {
    ++walks;
    start = *s;
    if (during) during();
    uint32_t n = 0;
    for (const ETA_Event& e : entries) {
      if (n * ETA_RECORD_SIZE + ETA_RECORD_SIZE > GUD_VF_ENTRY_BYTES) break;
      ETA_PutEvent(records + ETA_RECORD_SIZE * n++, e);
    }
    *count = n;
    return 0;
  }
};

const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
a---b---c---d---e---m
end
road general : a b c d e m
)";

class ForecastTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e", "m"}, {"c", "e"}));
    forecast_.Init();
  }
  size_t Events(uint32_t id) {
    size_t n = 0;
    for (const GUD_Event& e : GUD_State().events) n += e.id == id ? 1 : 0;
    return n;
  }
  ScriptedForecast forecast_;
};

TEST_F(ForecastTest, AForecastAMinuteOnceStartedAndParameterised) {
  forecast_.StartForecast(1);
  EXPECT_EQ(forecast_.CommandState(), GUD_VF_IDLE);  // the set-up ran at once
  EXPECT_TRUE(forecast_.Enabled());
  forecast_.SetRouteParams(40, 1, 0xFFFFFFFFu);  // no position: ignored
  forecast_.Tick();
  EXPECT_EQ(forecast_.walks, 0);
  const uint32_t saves = GUD_State().guideInfoSavesPosted;
  forecast_.SetRouteParams(40, 1, 121);
  forecast_.SetRouteParams(30, 1, 121);
  EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + 1);  // the first time only
  struct Step {
    uint32_t advanceMs;
    int walks;
  } steps[] = {{0, 1}, {59000, 1}, {1000, 2}, {59999, 2}, {1, 3}};
  for (const Step& s : steps) {
    Harness().clock.Advance(s.advanceMs);
    forecast_.Tick();
    EXPECT_EQ(forecast_.walks, s.walks) << s.advanceMs;
  }
  EXPECT_EQ(forecast_.start.usedLength, 30u);
  EXPECT_EQ(forecast_.start.linkIndex, 1u);
  EXPECT_EQ(forecast_.start.id, 121u);
  EXPECT_EQ(Events(7), 3u);
}

TEST_F(ForecastTest, FinishKinds) {
  forecast_.StartForecast(2);
  forecast_.SetRouteParams(0, 0, 1);
  // Kind 3 during the computation waits for its end, then resets the display (event 18).
  forecast_.during = [this] {
    forecast_.FinishForecast(3);
    EXPECT_TRUE(forecast_.FinishDeferred());
  };
  forecast_.Tick();
  EXPECT_FALSE(forecast_.FinishDeferred());
  EXPECT_FALSE(forecast_.ParamsSet());
  EXPECT_FALSE(forecast_.Sent());
  EXPECT_EQ(Events(18), 1u);
  EXPECT_EQ(forecast_.CommandState(), GUD_VF_IDLE);
  EXPECT_EQ(forecast_.Kind(), 2u);
  // Kind 2 stops the forecast.
  forecast_.during = nullptr;
  forecast_.FinishForecast(2);
  EXPECT_EQ(forecast_.Kind(), 0u);
  EXPECT_FALSE(forecast_.Enabled());
  forecast_.SetRouteParams(0, 0, 1);
  Harness().clock.Advance(60000);
  forecast_.Tick();
  EXPECT_EQ(forecast_.walks, 1);
}

TEST_F(ForecastTest, EntriesGoToTheViaPointsTheDestinationAndAShortTimeList) {
  auto entry = [](uint16_t flags, uint16_t learned, uint16_t standard, uint16_t id) {
    ETA_Event e;
    e.event = flags;
    e.learned = learned;
    e.standard = standard;
    e.facilityKey = id;
    return e;
  };
  forecast_.entries = {entry(0x2, 100, 110, 0),         entry(0x4, 0xFFFF, 0x2005, 0), entry(0, 1, 1, 0),
                       entry(0x40, 1, 2, 11),           entry(0x40, 3, 4, 12),         entry(0x40, 5, 6, 13),
                       entry(0x40, 7, 8, 14),           entry(0x40, 9, 10, 15),        entry(0x40, 11, 12, 16),
                       entry(0x1, (3 << 13) | 5, 5, 0), entry(0x1 | 0x40, 0, 0, 17)};
  GDM_Proxy* gdm = GDM_GetInstance();
  ASSERT_NE(gdm, nullptr);
  gdm->GetImplementation()->Init();  // the via table behind the recording manager
  gdm->GetImplementation()->Start();
  forecast_.StartForecast(1);
  forecast_.SetRouteParams(0, 0, 1);
  forecast_.Tick();
  GDM_TimePair via[3];
  uint32_t n = 0;
  ASSERT_EQ(gdm->GetImplementation()->GetViaTimePairs(0, 3, via, &n), 0u);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(via[0].time, 100);
  EXPECT_EQ(via[0].alternative, 110);
  EXPECT_EQ(via[1].time, -1);
  EXPECT_EQ(via[1].alternative, 20);
  int32_t t = 0;
  ASSERT_EQ(gdm->GetDestinationTime(&t), 0u);
  EXPECT_EQ(t, 0);  // the last destination entry wins: 0 seconds
  // The time list keeps the first five.
  for (uint16_t id = 11; id <= 15; ++id) {
    EXPECT_EQ(gdm->GetArrivalTimeById(id, &t), 0u) << id;
  }
  EXPECT_NE(gdm->GetArrivalTimeById(16, &t), 0u);
  EXPECT_NE(gdm->GetArrivalTimeById(17, &t), 0u);
}

}  // namespace

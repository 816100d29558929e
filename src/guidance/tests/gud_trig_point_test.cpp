// The trigger point: its window around the trigger distance, the far, short-range, final and late
// variants, and the display notice with its once-flag and events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guidance/gud_event.h"
#include "guidance/gud_position.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"
#include "guidance/tests/support/voice_doubles.h"
#include "platform/geo.h"

namespace {

// Two links of 200 m.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 100
grid
a-b-c
end
road general : a b c
)";

constexpr uint16_t kGuide = 1;
// A kind word with none of its high bits set; tests add bits such as 0x0100 or 0x8000 to change
// how the guide point is treated.
constexpr uint16_t kJunction = 0x000B;

// Holds one guide point and its trigger data on a two-link route. Tests set the vehicle, build a
// trigger point with chosen flags, ask CheckFire about a distance, and read the outcome from the
// answer, the queued events and the control double.
class TrigPointTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
    ASSERT_TRUE(MakeRoute({"a", "b", "c"}));
    GUD_VoiceOutputManager::Instance()->Init();
    // The doubles answer 0 and so stay quiet; the points under test are real ones made by Point().
    points.script = [](TrigPointDouble&, int32_t) { return 0; };
    // The guide point is written before the trigger data is built for it, and the late-trigger
    // test repeats this order.
    WriteGuidePoint(kGuide, kJunction, 0);
    data = std::make_unique<GUD_TP_TrigData>(Task(), &control, kGuide);
    Vehicle(360, NodePosition("a"));
    Harness().Store().current.point.valueA = 360;  // the speed the announcements' lead is driven at
    // Events queued during setup would otherwise be counted by the first test that drains the
    // queue.
    GUD_ClearEvents();
  }
  void TearDown() override {
    // The trigger data was built on the fixture's task, so it goes before the base class takes its
    // environment down.
    data.reset();
    GUD_VoiceOutputManager::Release();
    RouteFixture::TearDown();
  }
  // The vehicle as the last request gives it: speed word (0.1 km/h) and position.
  void Vehicle(uint16_t speedWord, const GEO_Pair& at) {
    GUD_RequestBody body;
    GUD_PositionWriter writer(body.position.point);
    writer.SetSpeed(speedWord);
    writer.SetPosition(at);
    Task()->SetLastRequest(0, 0, body);
  }
  // Builds and initialises a trigger point from a zeroed record. Without codes it has nothing to
  // say and therefore no lead distance. It is given the current trigger data by raw pointer, so
  // replace that data only when no such point is still in use.
  std::unique_ptr<GUD_TP_TrigPoint> Point(uint32_t flags, int32_t distance, std::vector<uint32_t> codes = {}) {
    GUD_TP_TrigRecord record = {};
    record.flags = flags;
    record.distance = distance;
    record.codeCount = static_cast<uint16_t>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) record.codes[i] = codes[i];
    auto point = std::make_unique<GUD_TP_TrigPoint>(Task(), data.get(), record);
    point->Init();
    return point;
  }
  // The ids of the events queued since the last call, popping them.
  static std::vector<uint32_t> Events() {
    std::vector<uint32_t> out;
    GUD_Event event;
    while (GUD_PopEvent(&event)) out.push_back(event.id);
    return out;
  }
  // Display events can share the queue with speech, so the voice events are counted on their own.
  static size_t VoiceCount(const std::vector<uint32_t>& events) {
    size_t n = 0;
    for (uint32_t id : events) n += id == GUD_EV_VOICE ? 1 : 0;
    return n;
  }
  // A point `metres` north of `from`, to within a metre.
  static GEO_Pair North(const GEO_Pair& from, uint32_t metres) {
    GEO_Pair p = from;
    uint32_t d = 0;
    // Moves one latitude unit at a time until the whole-metre distance reaches the target; the
    // step limit ends the loop if it never does.
    for (int i = 0; i < 100000 && d < metres; ++i) {
      ++p.latitude;
      GEO_DistanceAndBearing(from, p, &d, nullptr);
    }
    return p;
  }

  TrigPoints points;
  TrigControlDouble control;
  std::unique_ptr<GUD_TP_TrigData> data;
};

TEST_F(TrigPointTest, FiresWithinTwoSecondsOfDrivingAroundItsDistance) {
  struct Row {
    const char* what;
    // In tenths of a km/h, cut first to whole km/h and then to whole m/s. So 399 gives 39 and then
    // 10, a window top of 320 m, and 321 is early; 432 gives 43 and then 11, a top of 322 m.
    uint16_t speedWord;
    uint32_t flags;
    int32_t distance;
    // 0 leaves the trigger waiting and 1 means it is dealt with, which includes a distance already
    // below the window. An answer of 1 alone does not prove that something was spoken or shown.
    int32_t answer;
  };
  // 36 km/h is 10 m/s: a window of 20 m either side of 300 m; without words there is no lead.
  const Row rows[] = {
      {"early", 360, 0, 321, 0},         {"window top", 360, 0, 320, 1},
      {"window bottom", 360, 0, 280, 1}, {"passed", 360, 0, 279, 1},
      {"exact early", 360, 0x2, 301, 0}, {"exact", 360, 0x2, 300, 1},
      {"exact late", 360, 0x2, 280, 1},  {"standstill early", 0, 0, 301, 0},
      {"standstill", 0, 0, 300, 1},      {"standstill passed", 0, 0, 299, 1},
      {"3.6 km/h is 1 m/s, no window", 36, 0, 301, 0},
      {"39.9 km/h counts as 39 km/h, 10 m/s", 399, 0, 321, 0},
      {"43.2 km/h is 11 m/s, truncated", 432, 0, 322, 1},
      {"43.2 km/h, early", 432, 0, 323, 0},
  };
  for (const Row& row : rows) {
    Vehicle(row.speedWord, NodePosition("a"));
    auto point = Point(row.flags, 300);
    EXPECT_EQ(point->CheckFire(row.distance), row.answer) << row.what;
  }
}

TEST_F(TrigPointTest, TheLeadDistanceMovesTheWindowUnlessExact) {
  auto plain = Point(0, 300, {9});
  // The lead is asked from the point instead of being written down, so the limits below follow the
  // length of the speech. At 10 m/s the window still reaches 20 m beyond the shifted distance.
  const uint32_t lead = plain->OwnLeadDistance();
  ASSERT_GT(lead, 0u);
  EXPECT_EQ(plain->CheckFire(static_cast<int32_t>(300 + lead + 21)), 0);
  EXPECT_EQ(plain->CheckFire(static_cast<int32_t>(300 + lead + 20)), 1);
  EXPECT_EQ(VoiceCount(Events()), 1u);

  // The exact flag ignores both the lead and the early half of the window: with the same code, 301
  // m waits and 300 m fires.
  auto exact = Point(0x2, 300, {9});
  EXPECT_EQ(exact->CheckFire(301), 0);
  EXPECT_EQ(exact->CheckFire(300), 1);
}

TEST_F(TrigPointTest, TheFarAnnouncementOnlyMarksTheOpeningTheFirstTime) {
  // With the opening not yet done, the first far trigger is used up silently and sets the mark.
  // The mark stays set for the rows below, which is why they can speak.
  control.OpeningDone() = 0;
  auto first = Point(0x40, 0, {9});
  EXPECT_EQ(first->CheckFire(3000), 1);
  EXPECT_EQ(control.OpeningDone(), 1);
  EXPECT_EQ(VoiceCount(Events()), 0u);

  struct Row {
    uint16_t kindWord;
    int32_t distance;
    size_t spoken;
  };
  // Speech needs a distance strictly above the limit, 1200 m normally and 2500 m with bit 0x0100.
  // At the limit itself the trigger is still consumed, without a voice event.
  const Row rows[] = {{kJunction, 1201, 1}, {kJunction, 1200, 0}, {0x0100 | kJunction, 2500, 0},
                      {0x0100 | kJunction, 2501, 1}};
  for (const Row& row : rows) {
    GUD_WorkMemory::GuideInfoEntry(kGuide)->guidePointKind = row.kindWord;
    auto later = Point(0x40, 0, {9});
    EXPECT_EQ(later->CheckFire(row.distance), 1);
    EXPECT_EQ(VoiceCount(Events()), row.spoken) << row.kindWord << " " << row.distance;
  }
}

TEST_F(TrigPointTest, AShortRangeTriggerWaitsWhileSideBranchesLieAhead) {
  GUD_ArrowItem* arrow = data->Arrow();
  ASSERT_NE(arrow, nullptr);
  // With a side branch ahead the trigger waits at 31 m, although the ordinary window around 20 m
  // would already be open from 40 m down. Setting the count back to 0 restores that window.
  arrow->sideBranchCountCopy = 1;
  auto point = Point(0x10, 20);
  EXPECT_EQ(point->CheckFire(31), 0);
  EXPECT_EQ(point->CheckFire(30), 1);
  arrow->sideBranchCountCopy = 0;
  EXPECT_EQ(Point(0x10, 20)->CheckFire(40), 1);  // within the window of 20 m +- 20 m
}

TEST_F(TrigPointTest, TheFinalTriggerFiresOnlyNearTheRouteEnd) {
  const GEO_Pair end = NodePosition("c");
  Vehicle(360, North(end, 60));
  auto point = Point(0x8, 50, {99});
  // The distance asked about stays inside the trigger's own window for both calls, so the
  // vehicle's position alone decides: 60 m from the route end is refused and 40 m accepted.
  const int32_t due = 50 + static_cast<int32_t>(point->OwnLeadDistance());
  EXPECT_EQ(point->CheckFire(due), 0);
  EXPECT_FALSE(control.IsFinished());

  // The same point can be asked again because the answer 0 left it waiting.
  Vehicle(360, North(end, 40));
  EXPECT_EQ(point->CheckFire(due), 1);
  EXPECT_TRUE(control.IsFinished());
  EXPECT_GE(VoiceCount(Events()), 1u);
}

TEST_F(TrigPointTest, LateTriggersSpeakOnlyWithRoomAndTheLateFlag) {
  // All rows use a trigger at 2000 m that has long been passed. The late flag 0x1 lets it still
  // speak if there is room before the next trigger; combined with the exact flag and no room, it
  // waits instead of being consumed.
  struct Row {
    const char* what;
    uint32_t flags;
    bool room;
    int32_t answer;
    size_t spoken;
  };
  const Row rows[] = {
      {"late, room", 0x1, true, 1, 1},
      {"late, no room", 0x1, false, 1, 0},
      {"not late", 0x0, true, 1, 0},
      {"late exact, no room, waits", 0x3, false, 0, 0},
  };
  for (const Row& row : rows) {
    // The next trigger, at 100 m, leaves room from 200 m on at a lead of a few seconds' speech.
    WriteGuidePoint(kGuide, kJunction, 0);
    data = std::make_unique<GUD_TP_TrigData>(Task(), &control, kGuide);
    const uint32_t position[2] = {0, 0};
    data->Build(position, 900);
    // Room is measured against a following trigger, so the built list needs at least two entries.
    ASSERT_GE(data->Count(), 2u);
    auto point = Point(row.flags, 2000, {9});
    // 1000 m is well above the 200 m from which there is room; -5 m is already behind the guide
    // point.
    const int32_t d = row.room ? 1000 : -5;
    // Discards whatever the rebuild queued, so that the count below covers this CheckFire alone.
    Events();
    EXPECT_EQ(point->CheckFire(d), row.answer) << row.what;
    EXPECT_EQ(VoiceCount(Events()), row.spoken) << row.what;
  }
}

TEST_F(TrigPointTest, TheNoticeSetsTheDisplayWordOnceAndRaisesItsEvents) {
  struct Row {
    uint32_t flags;
    uint16_t kindWord;
    uint32_t word;
    std::vector<std::string> infoFlags;
    std::vector<uint32_t> events;
  };
  // The flags from 0x10000 to 0x100000 appear in the display word shifted down by 16 bits, so the
  // second row gives 2 + 8 + 16 = 26. Flag 0x200000 depends on the kind word instead: it shows
  // word 1 for 0x8000 and nothing for 0xA000.
  const Row rows[] = {
      {0x10000, kJunction, 1, {"SetDispInfoFlag(1)"}, {GUD_EV_DISP_INFO_ON}},
      {0x20000 | 0x80000 | 0x100000, kJunction, 2 | 8 | 16, {}, {GUD_EV_DISP_INFO_ON}},
      {0x40000, kJunction, 4, {}, {GUD_EV_DISP_INFO_ON}},
      {0x200000, 0x8000 | kJunction, 1, {"SetDispInfoFlag(1)"}, {GUD_EV_GUIDE_POINT_CHG, GUD_EV_DISP_INFO_ON}},
      {0x200000, 0xA000 | kJunction, 0, {}, {}},
  };
  for (const Row& row : rows) {
    // The rows share one control, so its mark is cleared here; left set by the first row, it could
    // keep the fourth from setting the info flag.
    control.TollDisplayOn() = 0;
    RecordingGdm& gdm = Harness().Gdm();
    gdm.ClearCalls();
    Events();
    GUD_TP_DisplayNotice notice(&control, Task(), row.flags);
    notice.Fire(row.kindWord);
    // A word of 0 stands for no call at all, not for a call that passes 0.
    const std::vector<std::string> words =
        row.word == 0 ? std::vector<std::string>{} : std::vector<std::string>{"SetDispInfoWord(" + std::to_string(row.word) + ")"};
    EXPECT_EQ(gdm.CallsOf("SetDispInfoWord("), words) << std::hex << row.flags;
    EXPECT_EQ(gdm.CallsOf("SetDispInfoFlag("), row.infoFlags) << std::hex << row.flags;
    EXPECT_EQ(gdm.CallsOf("SetDispSubFlag(").size(), (row.flags & 0x40000) != 0 ? 1u : 0u);
    // The top three bits must be exactly 100 in binary: 0x800B masks to 0x8000 and counts, 0xA00B
    // masks to 0xA000 and does not.
    EXPECT_EQ(gdm.CallsOf("SetFirstPointPassed(").size(), (row.kindWord & 0xE000) == 0x8000 ? 1u : 0u);
    EXPECT_EQ(Events(), row.events) << std::hex << row.flags;

    // The once-flag keeps a second notice of the guide point from setting the flag again.
    gdm.ClearCalls();
    notice.Fire(row.kindWord);
    EXPECT_TRUE(gdm.CallsOf("SetDispInfoFlag(").empty());
  }
  // Flags within the low word show nothing.
  Harness().Gdm().ClearCalls();
  // The kind word 0x8000 would raise the guide point event together with 0x200000, so the silence
  // here comes from the flags.
  GUD_TP_DisplayNotice(&control, Task(), 0xFFFF).Fire(0x8000);
  EXPECT_TRUE(Harness().Gdm().calls.empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(TrigPointTest, TheNoticeFiresWithTheWindowOnlyBeforeTheGuidePoint) {
  Harness().Gdm().ClearCalls();
  // At 10 m/s the window around 10 m runs from 30 m to -10 m, so both 0 and 5 lie inside it and
  // the different outcome is due to the guide point being reached.
  EXPECT_EQ(Point(0x10000, 10)->CheckFire(0), 1);  // at the guide point: consumed, no display
  EXPECT_TRUE(Harness().Gdm().CallsOf("SetDispInfoWord(").empty());
  EXPECT_EQ(Point(0x10000, 10)->CheckFire(5), 1);
  EXPECT_EQ(Harness().Gdm().CallsOf("SetDispInfoWord("), std::vector<std::string>{"SetDispInfoWord(1)"});
}

}  // namespace

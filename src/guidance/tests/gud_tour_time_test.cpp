/*
 * Checks how a tour's start time is taken from the clock, kept, cleared and carried over as bytes.
 * The fixture feeds the route task a last position, a route match and a guidance state; Start
 * reads these and records the clock's time when they allow it. GetStart then hands the time out,
 * while GetState and SetState move it through a fixed byte block to another object. The service
 * has to be started before the route task is fetched, and Drive has to come before Start.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_request.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_tour_time.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "routeplan/path_position.h"

namespace {

class TourTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.StartService();
    task_ = harness_.RouteTask();
    ASSERT_NE(task_, nullptr);
    // SYSTEMTIME puts the day of the week before the day of the month, so 6 is the weekday and 19
    // the day.
    harness_.clock.time = {2026, 12, 6, 19, 16, 25, 42, 317};
  }
  // The guiding state, the route match and the last request's position.
  void Drive(uint16_t speed, uint8_t located = 1, uint8_t suppress = 0, int32_t match = 1, int16_t state = 1) {
    GUD_RequestBody body;
    body.position.point.valueA = speed;
    PATH_PositionLocated(body.position.point) = located;
    PATH_PositionSaveSuppress(body.position.point) = suppress;
    task_->SetLastRequest(0, 0, body);
    task_->SetRouteMatchState(match);
    task_->SetGuidanceState(state);
  }

  GuidanceHarness harness_;
  GUD_RouteTask* task_ = nullptr;
};

TEST_F(TourTimeTest, StartsOnlyWhenMovingOnTheRouteWhileGuiding) {
  // Each refusing row breaks a single condition, so a failure points at that condition. The
  // located byte has to be exactly 1; a 2 is refused as well.
  const struct {
    const char* what;
    uint16_t speed;
    uint8_t located, suppress;
    int32_t match;
    int16_t state;
    bool starts;
  } cases[] = {
      {"above 7 km/h", 71, 1, 0, 1, 1, true},   {"at 7 km/h", 70, 1, 0, 1, 1, false},
      {"not located", 200, 0, 0, 1, 1, false},  {"located byte 2", 200, 2, 0, 1, 1, false},
      {"saves suppressed", 200, 1, 1, 1, 1, false}, {"off the route", 200, 1, 0, 0, 1, false},
      {"not guiding", 200, 1, 0, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each row, because a tour that has started would keep its time.
    GUD_TourTime tour(task_);
    Drive(c.speed, c.located, c.suppress, c.match, c.state);
    // The save counter is global and carries on between rows, so the test compares against its
    // value just before Start.
    const uint32_t saves = GUD_State().guideInfoSavesPosted;
    tour.Start();
    SYSTEMTIME start{};
    EXPECT_EQ(tour.GetStart(&start), c.starts ? 1 : 0);
    EXPECT_EQ(start.wMilliseconds, c.starts ? 317 : 0);
    // Starting saves the guide info so that the start time outlives a restart.
    EXPECT_EQ(GUD_State().guideInfoSavesPosted, saves + (c.starts ? 1 : 0));
  }
}

TEST_F(TourTimeTest, KeepsTheFirstStartUntilCleared) {
  GUD_TourTime tour(task_);
  Drive(100);
  tour.Start();
  // The second Start at minute 50 must leave minute 25 in place; after Clear the same clock gives
  // 50.
  harness_.clock.time.wMinute = 50;
  tour.Start();
  SYSTEMTIME start{};
  ASSERT_EQ(tour.GetStart(&start), 1);
  EXPECT_EQ(start.wMinute, 25);
  tour.Clear();
  SYSTEMTIME untouched{};
  untouched.wYear = 1;
  EXPECT_EQ(tour.GetStart(&untouched), 0);
  EXPECT_EQ(untouched.wYear, 1);  // nothing copied out before the tour starts
  tour.Start();
  ASSERT_EQ(tour.GetStart(&start), 1);
  EXPECT_EQ(start.wMinute, 50);
}

TEST_F(TourTimeTest, StateIsTwentyLittleEndianBytesInTheHostsFieldOrder) {
  GUD_TourTime tour(task_);
  Drive(100);
  tour.Start();
  uint8_t state[GUD_TOUR_STATE_BYTES];
  // The filler makes a byte that GetState fails to write differ from the expected zeros.
  std::memset(state, 0xCC, sizeof state);
  tour.GetState(state);
  // The started mark comes first, then the eight SYSTEMTIME words, then two zero bytes: 2 + 16 + 2
  // = 20. The low byte leads, so 2026 (0x07EA) is EA 07 and 317 (0x013D) is 3D 01.
  const uint8_t expected[GUD_TOUR_STATE_BYTES] = {1, 0, 0xEA, 0x07, 12, 0, 6, 0, 19, 0,
                                                  16, 0, 25, 0, 42, 0, 0x3D, 0x01, 0, 0};
  EXPECT_EQ(std::memcmp(state, expected, sizeof state), 0);

  GUD_TourTime restored(task_);
  restored.SetState(state);
  SYSTEMTIME start{};
  ASSERT_EQ(restored.GetStart(&start), 1);
  EXPECT_EQ(start.wYear, 2026);
  EXPECT_EQ(start.wDayOfWeek, 6);
  EXPECT_EQ(start.wDay, 19);
  EXPECT_EQ(start.wMilliseconds, 317);
  // A restored tour does not start again.
  harness_.clock.time.wHour = 20;
  // The restored mark counts as started, so the hour stays 16 although the clock now says 20.
  restored.Start();
  restored.GetStart(&start);
  EXPECT_EQ(start.wHour, 16);

  uint8_t cleared[GUD_TOUR_STATE_BYTES];
  restored.Clear();
  restored.GetState(cleared);
  for (uint8_t b : cleared) EXPECT_EQ(b, 0);
}

TEST_F(TourTimeTest, TheGuidanceTaskKeepsOneTourTimeForTheArrivalSentence) {
  ASSERT_NE(task_->GetOwnTourTime(), nullptr);
  // Both getters give the same object, so a start made through one is visible through the other.
  EXPECT_EQ(task_->GetTourTime(), task_->GetOwnTourTime());
  Drive(100);
  task_->GetOwnTourTime()->Start();
  SYSTEMTIME start{};
  EXPECT_EQ(task_->GetTourTime()->GetStart(&start), 1);
}

}  // namespace

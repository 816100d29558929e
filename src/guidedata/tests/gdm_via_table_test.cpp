// The via-point arrival time table, reached through the manager's operations.
#include <gtest/gtest.h>

#include <vector>

#include "guidedata/gdm_interface.h"
#include "guidedata/tests/support/gdm_test_support.h"

namespace {

// Each case gets its own harness, built before SetUp and torn down after the case, so no via table
// carries over from one case to the next.
class GdmViaTable : public ::testing::Test {
 protected:
  void SetUp() override { gdm = harness.Started(); }
  void Passed(uint16_t count) { gdm->SetPassedViaCount(count); }
  // The count starts at 99 so that an empty result proves the call itself wrote 0, on failure too.
  // A query must yield at most eight times, the size of the local array.
  std::vector<int32_t> Arrivals(uint32_t start, uint32_t count, uint32_t* status) {
    int32_t times[8] = {};
    uint32_t n = 99;
    *status = gdm->GetArrivalTimes(start, count, times, &n);
    return std::vector<int32_t>(times, times + n);
  }
  GdmHarness harness;
  GDM_Proxy* gdm = nullptr;
};

TEST_F(GdmViaTable, BeforeAnySetterEveryQueryAnswersNothingSetAfterTheNullChecks) {
  GDM_TimePair pairs[2];
  int32_t time = 5;
  uint32_t n = 7, status = 0;
  // The null output is reported even though the table is still empty, so the argument check comes
  // before the nothing-set check. The count is 7 beforehand, so the 0 expected below was written
  // by the calls.
  EXPECT_EQ(gdm->GetViaTimePairs(0, 2, nullptr, &n), GDM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gdm->GetViaTimePairs(0, 2, pairs, &n), GDM_ERR_NOTHING_SET);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(Arrivals(0, 1, &status).empty());
  EXPECT_EQ(status, GDM_ERR_NOTHING_SET);
  EXPECT_EQ(gdm->GetArrivalTimes(0, 1, nullptr, &n), GDM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gdm->GetDestinationTime(nullptr), GDM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gdm->GetDestinationTime(&time), GDM_ERR_NOTHING_SET);
  EXPECT_EQ(gdm->GetArrivalTimeById(1, &time), GDM_ERR_NOTHING_SET);
  // The nothing-set answers leave the caller's time alone, unlike a blocked destination query,
  // which writes -1.
  EXPECT_EQ(time, 5);
}

TEST_F(GdmViaTable, SettersCopyWhatFitsAndRejectABadStart) {
  const GDM_TimePair pairs[4] = {{10, 0}, {20, 0}, {30, 0}, {40, 0}};
  gdm->SetViaCount(9);  // at most five
  // With the count held at five, only slots 3 and 4 remain from start 3: 10 and 20 are stored, 30
  // and 40 are dropped, and the call still succeeds.
  EXPECT_EQ(gdm->SetViaTimes(3, pairs, 4), 0u);
  GDM_TimePair out[6] = {};
  uint32_t n = 0;
  EXPECT_EQ(gdm->GetViaTimePairs(3, 6, out, &n), 0u);
  EXPECT_EQ(n, 3u) << "via 3 and 4, then the destination";
  EXPECT_EQ(out[0].time, 10);
  EXPECT_EQ(out[1].time, 20);
  // No destination was set in this case, so its pair reads -1 and not 0.
  EXPECT_EQ(out[2].time, -1);
  // Start 5 is the first index past the five slots.
  for (int32_t start : {5, -1, -100}) EXPECT_EQ(gdm->SetViaTimes(start, pairs, 1), GDM_ERR_BAD_ARGUMENT) << start;
  EXPECT_EQ(gdm->SetViaTimes(0, nullptr, 1), GDM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gdm->SetDestinationTime(nullptr), GDM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gdm->SetArrivalTimeList(1, nullptr, pairs, nullptr), GDM_ERR_BAD_ARGUMENT);
  gdm->SetViaCount(-1);
  EXPECT_EQ(gdm->GetViaTimePairs(4, 1, out, &n), 0u) << "a negative count changes nothing";
  EXPECT_EQ(out[0].time, 20);
}

TEST_F(GdmViaTable, ArrivalTimesSkipThePassedViaPoints) {
  // The second pair has no time of its own (-1), so its alternative 1200 is what the arrival query
  // returns. With both values -1, as for the destination, the answer is -1.
  const GDM_TimePair via[2] = {{100, 0}, {-1, 1200}};
  const GDM_TimePair destination = {-1, -1};
  gdm->SetViaCount(2);
  gdm->SetViaTimes(0, via, 2);
  gdm->SetDestinationTime(&destination);
  struct Case {
    uint16_t passed;
    uint32_t status;
    std::vector<int32_t> times;
  };
  // Index 0 means the first via point not yet passed, and the destination follows the last one.
  // With two via points, passing both leaves just the destination. A passed count of 3 exceeds the
  // via count and is refused.
  for (const Case& c : {Case{0, 0, {100, 1200, -1}}, Case{1, 0, {1200, -1}}, Case{2, 0, {-1}},
                        Case{3, GDM_ERR_BAD_ARGUMENT, {}}}) {
    Passed(c.passed);
    uint32_t status = 0;
    EXPECT_EQ(Arrivals(0, 3, &status), c.times) << c.passed;
    EXPECT_EQ(status, c.status) << c.passed;
  }
  Passed(0);
  uint32_t status = 0;
  EXPECT_EQ(Arrivals(1, 1, &status), std::vector<int32_t>{1200});
  // In 32 bits this start plus 3 wraps round to 2, so a range check on the sum alone would accept
  // it.
  EXPECT_TRUE(Arrivals(0xFFFFFFFFu, 3, &status).empty()) << "a start beyond the table reads nothing";

  // Blocking hides values in different ways: the list keeps its length and status 0 but holds -1
  // throughout, while the single destination query fails and writes -1.
  gdm->SetViaTimesBlocked(1);
  EXPECT_EQ(Arrivals(0, 3, &status), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(status, 0u);
  int32_t time = 0;
  EXPECT_EQ(gdm->GetDestinationTime(&time), GDM_ERR_BAD_ARGUMENT);
  EXPECT_EQ(time, -1);
  GDM_TimePair out[3];
  uint32_t n = 0;
  EXPECT_EQ(gdm->GetViaTimePairs(0, 3, out, &n), 0u) << "pairs are handed out as stored";
  EXPECT_EQ(out[1].alternative, 1200);
}

TEST_F(GdmViaTable, IdentifiedTimesAndTheResetAtStart) {
  GDM_TimeItem items[6] = {};
  GDM_TimePair pairs[6] = {};
  for (uint8_t k = 0; k < 6; ++k) {
    // The id is k + 1 and the time k * 100, so id 3 belongs to k = 2 and must answer 200. Id 6 is
    // the entry beyond the five that are kept.
    items[k].bytes[0] = static_cast<uint8_t>(k + 1);
    pairs[k] = {k * 100, 0};
  }
  uint32_t count = 0;
  EXPECT_EQ(gdm->SetArrivalTimeList(6, items, pairs, &count), 0u);
  EXPECT_EQ(count, 5u);
  int32_t time = 0;
  EXPECT_EQ(gdm->GetArrivalTimeById(3, &time), 0u);
  EXPECT_EQ(time, 200);
  EXPECT_EQ(gdm->GetArrivalTimeById(6, &time), GDM_ERR_BAD_ARGUMENT) << "the sixth was not kept";
  gdm->SetViaTimesBlocked(1);
  EXPECT_EQ(gdm->GetArrivalTimeById(3, &time), GDM_ERR_BAD_ARGUMENT);

  // A second Start on the running manager must drop both the stored list and the blocking set just
  // above.
  gdm->Start();
  EXPECT_EQ(gdm->GetArrivalTimeById(3, &time), GDM_ERR_NOTHING_SET);
  gdm->SetViaCount(1);
  const GDM_TimePair destination = {600, 0};
  gdm->SetDestinationTime(&destination);
  EXPECT_EQ(gdm->GetDestinationTime(&time), 0u) << "the reset cleared the blocking";
  gdm->ResetViaTimes();
  EXPECT_EQ(gdm->GetDestinationTime(&time), GDM_ERR_NOTHING_SET);
}

}  // namespace

// Continuous guide points: the continuity marks of two guide points by kinds, highway and
// distance, and the distance test alone.
#include <gtest/gtest.h>

#include "guidance/gud_cont_point.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/tests/support/guidance_doubles.h"

namespace {

// The highway bit lies above the kind in the same word, so kHighway | 14 is still a point of kind
// 14.
constexpr uint16_t kHighway = 0x100;

// The mark of the second point is that of the first shifted right by three bits, for example
// 0x4000 and 0x0800. Highway turns 99 m apart carry two marks at once: 0x6000 is 0x4000 with
// 0x2000. The distances come in pairs on both sides of a limit, so a changed comparison fails
// exactly one row.
TEST(ContinuousGuidePoint, MarksByTheFirstCaseThatHolds) {
  const struct {
    const char* what;
    uint16_t first, second;
    int32_t distance;
    // The longer reach of ordinary turns needs mode 1 at both points: at 900 m the modes 1 and 1
    // give marks, 1 and 0 give none.
    uint32_t firstMode, secondMode;
    uint16_t firstMark, secondMark;
  } rows[] = {
      {"highway turns 99 m apart", kHighway | 14, kHighway | 14, 99, 0, 0, 0x6000, 0x0C00},
      {"highway turns 100 m apart", kHighway | 14, kHighway | 14, 100, 0, 0, 0x4000, 0x0800},
      {"highway turns 999 m apart", kHighway | 14, kHighway | 14, 999, 0, 0, 0x4000, 0x0800},
      {"highway turns 1000 m apart", kHighway | 14, kHighway | 14, 1000, 0, 0, 0, 0},
      {"marked point then a turn at 349 m", 12, 16, 349, 0, 0, 0x8000, 0x1000},
      {"marked point then a turn at 350 m", 12, 16, 350, 0, 0, 0, 0},
      {"marked point then a highway turn at 349 m", 12, kHighway | 15, 349, 0, 0, 0x8000, 0x1000},
      {"ordinary turns at 349 m", 14, 14, 349, 0, 0, 0x4000, 0x0800},
      {"ordinary turns at 350 m", 14, 14, 350, 0, 0, 0, 0},
      {"ordinary turns at 900 m, first of mode 1, second 1", 14, 14, 900, 1, 1, 0x4000, 0x0800},
      {"ordinary turns at 900 m, first of mode 1 only", 14, 14, 900, 1, 0, 0, 0},
      {"highway point then a highway exit (kind 7) at 900 m", kHighway | 14, 7, 900, 0, 0, 0x2000, 0x0400},
      {"lesser kinds at 200 m", 10, 12, 200, 0, 0, 0x2000, 0x0400},
      {"kind 17 first", 17, 14, 10, 0, 0, 0, 0},
      {"kind 17 second", 14, kHighway | 17, 10, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    // The check writes its marks into the words it is given, so it works on copies and the row
    // keeps the bare kinds.
    uint16_t a = r.first, b = r.second;
    GUD_GP_CheckContPoint(&a, &b, r.distance, r.firstMode, r.secondMode);
    // The marks are added to the word: kind and highway bit must come back unchanged.
    EXPECT_EQ(a, r.first | r.firstMark) << r.what;
    EXPECT_EQ(b, r.second | r.secondMark) << r.what;
  }
}

TEST(ContinuousGuidePoint, TwoTurnsClearTheContinuationFlagAndANegativeDistanceIsReported) {
  GUD_ResetEngineState();
  ErrorCapture errors;
  // The flag is raised first so that clearing it can be seen.
  GUD_GuideInfoView().SetFlag(1);
  uint16_t a = 9, b = 14;
  GUD_GP_CheckContPoint(&a, &b, 50, 0, 0);
  EXPECT_EQ(GUD_GuideInfoView().GetFlag(), 1);  // kind 9 is no turn
  // Both words are set anew because the call before may have left marks in them.
  a = 10, b = 14;
  GUD_GP_CheckContPoint(&a, &b, -5, 0, 0);
  // The flag is cleared although the distance is refused, so the refusal stops the marks but not
  // the clearing.
  EXPECT_EQ(GUD_GuideInfoView().GetFlag(), 0);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 14);
  // One code for both calls also shows that the call with 50 m reported nothing.
  ASSERT_EQ(errors.Codes().size(), 1u);
  EXPECT_EQ(errors.Codes()[0], GUD_ERR_CONT_DISTANCE);
  GUD_ResetEngineState();
}

// Here the limits themselves still pass, 350 and 1000, while the marks above already end at 349
// and 999. A third argument of 1 gives an ordinary turn the highway limit.
TEST(ContinuousGuidePoint, DistanceTestAlone) {
  EXPECT_EQ(GUD_GP_IsContDistance(14, 350, 0), 1u);
  EXPECT_EQ(GUD_GP_IsContDistance(14, 351, 0), 0u);
  EXPECT_EQ(GUD_GP_IsContDistance(kHighway | 14, 1000, 0), 1u);
  EXPECT_EQ(GUD_GP_IsContDistance(kHighway | 14, 1001, 0), 0u);
  EXPECT_EQ(GUD_GP_IsContDistance(14, 1000, 1), 1u);
  EXPECT_EQ(GUD_GP_IsContDistance(14, 1001, 1), 0u);
}

}  // namespace

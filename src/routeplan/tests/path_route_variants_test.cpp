// The toll variants' offsets and choice, and the condition steps of the alternative-route search.
#include "routeplan/path_route_variants.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An empty ok list means that each listed variant succeeded. Variants beyond the end of tolls keep
// the defaults of PATH_VariantOutcome.
PATH_VariantOutcome Outcome(std::vector<int32_t> tolls, std::vector<bool> ok = {}) {
  PATH_VariantOutcome o;
  for (size_t i = 0; i < tolls.size(); ++i) {
    o.toll[i] = tolls[i];
    o.succeeded[i] = ok.empty() ? true : ok[i];
  }
  return o;
}

// The variants must run in ascending order, since each call takes the offset before it and shares
// the within byte. That byte starts as a junk value, so a result relying on its initial content
// would stand out.
std::vector<int16_t> Offsets(uint32_t limit, const PATH_VariantOutcome& o) {
  std::vector<int16_t> offsets;
  int16_t previous = 0;
  uint8_t within = 0xEE;
  for (int i = 0; i < PATH_VARIANT_COUNT; ++i) offsets.push_back(previous = PATH_NextVariantOffset(i, previous, limit, o, &within));
  return offsets;
}

TEST(RouteVariants, OffsetsHalveTowardsTheLimitAndTheBestFitIsChosen) {
  PATH_VariantOutcome o = Outcome({1200, 800, 950, 1000, 990, 900});
  // From 32 the steps are 16, 8, 4 and 2, up after a toll over the limit and down otherwise: 1200
  // gives 48, 800 gives 40, 950 gives 36. The toll of 1000 equals the limit and still counts as
  // within it, giving 34.
  std::vector<int16_t> offsets = Offsets(1000, o);
  EXPECT_EQ(offsets, (std::vector<int16_t>{32, 48, 40, 36, 34, -5}));
  // Variant 3 costs exactly the limit of 1000, closer than the 990 of variant 4.
  EXPECT_EQ(PATH_ChooseVariant(1000, o, offsets.data()), 3);
  // Variant 5's offset by the limit, and by whether an earlier toll was within it.
  struct {
    uint32_t limit;
    std::vector<int32_t> tolls;
    int16_t fifth;
  } cases[] = {
      {50, {10, 10, 10, 10, 10}, -1},
      {70, {100, 100, 100, 100, 100}, -1},
      {150, {100, 100, 100, 100, 100}, -2},
      {170, {500, 500, 500, 500, 500}, -2},
      {1000, {1200, 800, 1100, 1100, 1100}, -5},
      {1000, {1200, 1300, 1100, 1100, 1100}, -4},
  };
  for (const auto& c : cases) EXPECT_EQ(Offsets(c.limit, Outcome(c.tolls))[5], c.fifth) << c.limit;
  // A failed variant counts as a toll of -1: the offset goes down.
  EXPECT_EQ(Offsets(1000, Outcome({1200, 0}, {false, true}))[1], 16);
}

// A negative toll is unknown and loses to a known one, even to one over the limit such as 1500
// against 1000. Offsets only decide between equal tolls: at 120 each, variant 3 with offset 36
// beats variant 2 with 40.
TEST(RouteVariants, ChoiceOverTheLimitAndWithoutKnownTolls) {
  const int16_t offsets[6] = {32, 48, 40, 36, 34, -5};
  struct {
    const char* what;
    uint32_t limit;
    std::vector<int32_t> tolls;
    std::vector<bool> ok;
    int expect;
  } cases[] = {
      {"all over: the smallest overrun", 100, {300, 150, 120, 200, 400, 500}, {}, 2},
      {"equal overruns: the smaller offset", 100, {300, 150, 120, 120, 400, 500}, {}, 3},
      {"equal below: the smaller offset", 1000, {900, 900, 2000, 2000, 2000, 2000}, {}, 0},
      {"a failed variant is never chosen", 1000, {1200, 1000, 950, 900, 990, 1000},
       {true, false, true, true, true, false}, 4},
      {"no known toll: the last successful variant", 1000, {-1, -1, -1, -1, -1, -1},
       {true, true, true, false, false, false}, 2},
      {"nothing succeeded", 1000, {0, 0, 0, 0, 0, 0}, {false, false, false, false, false, false}, -1},
      {"unknown tolls beside a known one", 1000, {-1, -20, 1500, -1, -1, -1}, {}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(PATH_ChooseVariant(c.limit, Outcome(c.tolls, c.ok), offsets), c.expect) << c.what;
  // Equal offsets too: the higher-numbered variant, met first, stays.
  const int16_t same[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(PATH_ChooseVariant(1000, Outcome({900, 900, 900, 2000, 2000, 2000}), same), 2);
}

// Step 0 is the condition itself and step 1 flips bit 0x2000. Steps 2 and 3 put the two other
// kinds into the low bits, in ascending order, and keep the rest: 0x2402 gives 0x2400, then
// 0x2401.
TEST(RouteVariants, ConditionSteps) {
  struct {
    uint16_t condition;
    std::vector<uint16_t> steps;
  } cases[] = {
      {0x0001, {1, 0x2001, 0, 2}},
      {0x0000, {0, 0x2000, 1, 2}},
      {0x2402, {0x2402, 0x0402, 0x2400, 0x2401}},
      {0x0007, {0, 0x2000, 1, 2}},  // an undefined kind counts as kind 0
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> steps;
    for (int s = 0; s < PATH_ALT_STEP_COUNT; ++s) steps.push_back(PATH_StepCondition(c.condition, s));
    EXPECT_EQ(steps, c.steps) << c.condition;
  }
  // Only the sum is pinned, so the split between the entries may change.
  int total = 0;
  for (int16_t n : PATH_RouteBuildStepCount) total += n;
  EXPECT_EQ(total, 6);
}

}  // namespace

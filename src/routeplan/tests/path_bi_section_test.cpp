#include "routeplan/path_bi_section.h"

#include <gtest/gtest.h>

namespace {

TEST(BiSectionEnds, TimeValueOfAnEndRecord) {
  struct Case {
    const char* what;
    uint16_t side;
    uint32_t start, end, v;
    uint16_t time;
  } cases[] = {
      {"start side adds 9/50", 0, 100, 500, 500, 190},
      {"goal side subtracts 9/50", 1, 100, 500, 500, 410},
      {"rounded down", 0, 0, 0, 49, 8},
      {"reaching 65,535", 0, 65000, 0, 2973, 0xFFFF},
      {"just below", 0, 65000, 0, 2972, 65534},
      {"a subtraction below 0", 1, 0, 10, 100, 0xFFFF},
      {"down to 0 exactly", 1, 0, 18, 100, 0},
      {"no end value", 0, 100, 0xFFFF, 0, 0xFFFF},
      {"a large start value", 0, 0xFFFFFFF0u, 0, 0, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(PATH_EndTimeValue(c.side, c.start, c.end, c.v), c.time) << c.what;
}

}  // namespace

#include "routeplan/path_bi_section.h"

uint16_t PATH_EndTimeValue(uint16_t side, uint32_t startValue, uint32_t endValue, uint32_t v) {
  if (endValue == PATH_END_TIME_NONE) return PATH_END_TIME_NONE;
  const int64_t share = static_cast<int64_t>(v) * 9 / 50;
  const int64_t t = side == 0 ? static_cast<int64_t>(startValue) + share : static_cast<int64_t>(endValue) - share;
  return t < 0 || t >= PATH_END_TIME_NONE ? PATH_END_TIME_NONE : static_cast<uint16_t>(t);
}

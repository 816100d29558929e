#include "routeplan/path_route_variants.h"

const int16_t PATH_RouteBuildStepCount[PATH_ALT_STEP_COUNT] = {2, 2, 1, 1};
const uint16_t PATH_RouteBuildCondTable[3][PATH_ALT_STEP_COUNT] = {{0, 0, 1, 2}, {1, 1, 0, 2}, {2, 2, 0, 1}};

int16_t PATH_NextVariantOffset(int variant, int16_t previous, uint32_t tollLimit, const PATH_VariantOutcome& outcome,
                               uint8_t* withinLimit) {
  if (variant <= 0) {
    *withinLimit = 0;
    return 32;
  }
  if (variant >= 5) {
    if (tollLimit <= 70) return -1;
    if (tollLimit <= 170) return -2;
    return *withinLimit ? -5 : -4;
  }
  int32_t previousToll = outcome.succeeded[variant - 1] ? outcome.toll[variant - 1] : -1;
  int32_t limit = static_cast<int32_t>(tollLimit);  // compared signed, as the tolls are
  int16_t width = static_cast<int16_t>(1 << (5 - variant));
  if (previousToll >= 0 && previousToll <= limit) *withinLimit = 1;
  if (previousToll > limit && previousToll > 0) return static_cast<int16_t>(previous + width);
  return static_cast<int16_t>(previous - width);
}

int PATH_ChooseVariant(uint32_t tollLimit, const PATH_VariantOutcome& outcome,
                       const int16_t offsets[PATH_VARIANT_COUNT]) {
  int lastSucceeded = -1;
  for (int i = PATH_VARIANT_COUNT - 1; i >= 0; --i)
    if (outcome.succeeded[i]) {
      lastSucceeded = i;
      break;
    }
  if (lastSucceeded < 0) return -1;
  auto difference = [&](int i) { return static_cast<int32_t>(tollLimit - static_cast<uint32_t>(outcome.toll[i])); };
  auto known = [&](int i) { return outcome.succeeded[i] && outcome.toll[i] >= 0; };
  // Within the limit: the toll nearest below it; on a tie the smaller offset.
  int best = -1;
  for (int i = PATH_VARIANT_COUNT - 1; i >= 0; --i) {
    if (!known(i) || difference(i) < 0) continue;
    if (best < 0 || difference(i) < difference(best) ||
        (difference(i) == difference(best) && offsets[i] < offsets[best]))
      best = i;
  }
  if (best >= 0) return best;
  // All over the limit: the smallest overrun; on a tie the smaller offset.
  for (int i = PATH_VARIANT_COUNT - 1; i >= 0; --i) {
    if (!known(i)) continue;
    if (best < 0 || difference(i) > difference(best) ||
        (difference(i) == difference(best) && offsets[i] < offsets[best]))
      best = i;
  }
  if (best >= 0) return best;
  // No toll known: a variant whose search failed left nothing worth adopting in its slot.
  return lastSucceeded;
}

uint16_t PATH_StepCondition(uint16_t pointZeroCondition, int step) {
  uint16_t kind = pointZeroCondition & 0xF;
  if (kind > 2) kind = 0;
  uint16_t word = pointZeroCondition & 0xFFF0;
  if (step == 1) word ^= 0x2000;
  return static_cast<uint16_t>(word | PATH_RouteBuildCondTable[kind][step & 3]);
}

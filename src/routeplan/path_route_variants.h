// The choices of the route builders that depend on nothing but their inputs: the toll offset of each
// of the six toll variants and the variant whose toll best fits the request's toll limit, and the
// condition word of each condition step of the alternative-route search.
#pragma once

#include <cstdint>

constexpr int PATH_VARIANT_COUNT = 6;
constexpr int PATH_ALT_STEP_COUNT = 4;

// The number of routes each condition step of the alternative-route search asks for (6 in all).
extern const int16_t PATH_RouteBuildStepCount[PATH_ALT_STEP_COUNT];
// Condition kinds by the kind of point 0 (rows 0-2) and step.
extern const uint16_t PATH_RouteBuildCondTable[3][PATH_ALT_STEP_COUNT];

// The outcome of the variants searched so far: success and the summary toll of each.
struct PATH_VariantOutcome {
  bool succeeded[PATH_VARIANT_COUNT] = {};
  int32_t toll[PATH_VARIANT_COUNT] = {};
};

// The offset of variant i from the previous one: 32, then a halving search (a previous route over
// the limit raises the offset, any other outcome lowers it), and a negative offset for variant 5.
// withinLimit is reset by variant 0 and set once a previous toll lies within the limit.
int16_t PATH_NextVariantOffset(int variant, int16_t previous, uint32_t tollLimit, const PATH_VariantOutcome& outcome,
                               uint8_t* withinLimit);
// The variant to adopt, or -1 when none succeeded. Only successful variants are candidates; when
// none of them has a known toll the highest-numbered successful one is taken.
int PATH_ChooseVariant(uint32_t tollLimit, const PATH_VariantOutcome& outcome,
                       const int16_t offsets[PATH_VARIANT_COUNT]);
// The condition word of step s from point 0's condition word. Kinds above 2 are taken as kind 0.
uint16_t PATH_StepCondition(uint16_t pointZeroCondition, int step);

// The per-search conditions record: counts, direction, the flag word and the road-preference word that
// the searcher, the cost evaluators and route extraction test. Rebuilt at the start of every search
// from the search step; routeCondition and roadPrefs survive into later passes.
#pragma once

#include <cstdint>

class PATH_SearchStep;

struct PATH_SearchConditions {
  uint32_t sectionCount = 0;
  uint32_t pairCount = 0;
  int32_t routeCount = 0;
  uint32_t reverse = 0;   // 1: the search grows from the end side
  uint32_t oneSided = 0;
  int32_t pass = 0;
  int32_t stage = 0;
  uint32_t stageLimit = 0;
  uint32_t flags = 0;
  uint16_t routeCondition = 0;
  uint16_t roadPrefs = 0;
};

// Flag word bits.
constexpr uint32_t PATH_COND_EXIT_MASK = 0x2;
constexpr uint32_t PATH_COND_MODE_BIT2 = 0x4;
constexpr uint32_t PATH_COND_OUTPUT_HELD = 0x10;
constexpr uint32_t PATH_COND_DIRECT = 0x200;
constexpr uint32_t PATH_COND_ROAD_TYPE_RULE = 0x400;
constexpr uint32_t PATH_COND_TYPES_0_1 = 0x800;
constexpr uint32_t PATH_COND_RETRY = 0x1000;
constexpr uint32_t PATH_COND_MODE_BIT13 = 0x2000;
constexpr uint32_t PATH_COND_REPEATED = 0x4000;
constexpr uint32_t PATH_COND_TWINS = 0x8000;
constexpr uint32_t PATH_COND_NO_TIME = 0x200000;

// Builds the conditions of the step's next search from its mode word, section-end part, route-setting
// part and the section list. The search driver calls it first in every run.
void PATH_BuildConditions(const PATH_SearchStep& step, PATH_SearchConditions* conditions);

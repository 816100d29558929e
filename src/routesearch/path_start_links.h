// The start-side road marking: before a search from the start side, the road the start lies on is
// followed straight ahead and its links are marked in the level processor's flag bytes up to two
// distance limits, on the start's level, on the next level and on the paired section.
#pragma once

#include <cstdint>

struct PATH_SearchConditions;
struct PATH_SearchSetting;
struct PATH_EndRecordList;
struct PATH_RerouteState;
struct PATH_StartLinkInput;
class PATH_LinkLabelTable;
class PATH_SectionList;
class PATH_RoadNetwork;
class PATH_LevelProc;

struct PATH_StartWalk {
  uint16_t node = 0;
  uint16_t slot = 0;
  uint16_t record = 0;
  uint16_t firstLimit = 0;
  uint32_t secondLimit = 0;
};

constexpr uint32_t PATH_WALK_MAX_STEPS = 10000;

class PATH_StartLinkCollector {
 public:
  PATH_StartLinkCollector() = default;
  virtual ~PATH_StartLinkCollector() = default;

  int Collect(const PATH_EndRecordList* startList, const PATH_StartLinkInput& input);
  int Walk(uint32_t section, uint32_t record);
  void AddWalk(uint32_t from, uint32_t to, uint16_t node, uint16_t slot, uint32_t walked);
  bool IsPointOnContinuation(uint32_t node, uint32_t section, uint32_t record, const PATH_StartLinkInput& input);
  uint32_t GetFirstLimit() const;
  uint32_t GetSecondLimit() const;
  int16_t GetRemainingShare(uint32_t distance) const;

  PATH_StartWalk walks[5];
  const PATH_SearchSetting* setting = nullptr;
  PATH_RerouteState* reroute = nullptr;
  const PATH_SearchConditions* conditions = nullptr;
  PATH_LinkLabelTable* labels = nullptr;
  const PATH_SectionList* sections = nullptr;
  PATH_RoadNetwork* network = nullptr;
  PATH_LevelProc* levelProc = nullptr;
  const PATH_EndRecordList* startList = nullptr;  // the list of the walk being made
  uint32_t steps = 0;                             // links passed by the last walk
};

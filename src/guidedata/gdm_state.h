// The data manager's process-wide state in one object: the two singleton pointers, the maker of the
// proxy, the registered guidance side, the two lane-highlight caches and the learner's copy of the
// position record. In the program nothing resets it; tests reset it between cases.
#pragma once

#include "guidedata/gdm_interface.h"
#include "guidedata/gdm_records.h"
#include "routeplan/loc_position_if.h"

class GDM_GuidanceLink;

struct GDM_ManagerState {
  GDM_Proxy* proxy = nullptr;
  GDM_Impl* implementation = nullptr;
  GDM_Maker maker = nullptr;
  GDM_GuidanceLink* link = nullptr;
  GDM_CrossingBody nextCrossingCache = {};
  GDM_CrossingBody extraCrossingCache = {};
  LOC_PositionRecord learnerPosition;
};

GDM_ManagerState& GDM_State();
// Releases the manager and returns every part of the state to its start.
void GDM_ResetState();

// A search engine that answers every call with nothing done; a test double overrides the calls
// whose answers the test controls.
#pragma once

#include "routeplan/path_search_exec.h"

// Keeps no state, so every call gets the same answer whatever came before: the two Init calls
// return 1, and the other calls with a result return zero or null.
class SilentEngine : public PATH_SearchEngineIf {
 public:
  void* NewMember(Member) override { return nullptr; }
  // Frees nothing, which fits the null from NewMember; a double that allocates there must also
  // release the member, for instance by overriding this call.
  void DeleteMember(Member, void*) override {}
  uint8_t InitDriver(PATH_SearchStep*) override { return 1; }
  uint8_t InitParcelCtrl(PATH_SearchStep*) override { return 1; }
  void BindMember(Member, PATH_SearchStep*) override {}
  void GiveSearcher(PATH_SearchStep*) override {}
  PATH_RouteEngine* NewEngine(EngineKind) override { return nullptr; }
  void TakeSearchMemory(PATH_SearchStep*, void*) override {}
  // Leaves the uint16_t behind the pointer unwritten, so a caller reading it afterwards finds its
  // own earlier value.
  int32_t RunSearch(PATH_SearchStep*, uint32_t, uint16_t*) override { return 0; }
  void SetSearchLimits(PATH_SearchStep*, uint32_t, uint32_t, uint32_t) override {}
  void SetParcelCondition(PATH_SearchStep*, uint32_t) override {}
  void SetSectionValue(PATH_SearchStep*, uint32_t) override {}
  void SetEndWord(PATH_SearchStep*, uint32_t) override {}
  void ClearPointHistory(PATH_SearchStep*) override {}
  uint16_t CollectEndLinks(PATH_SearchStep*, const PATH_Coord&) override { return 0; }
  int32_t RunParcelSearch(PATH_SearchStep*, uint32_t[2]) override { return 0; }
};

// The route search engine as route planning reaches it: the engine's members made and bound to a
// search step, and the step operations that run a network or a parcel-road search.
#pragma once

#include "routeplan/path_end_links.h"
#include "routeplan/path_search_exec.h"
#include "routesearch/path_parcel_cache.h"

class PATH_LinkEntryBuilder;
class PATH_NetParcelFinder;

// The route calculation of an engine kind: A for several routes, B for one, C for a detour; null
// without memory (path_route_calc.h).
PATH_RouteEngine* PATH_NewRouteCalc(PATH_SearchEngineIf::EngineKind kind);

class PATH_Engine : public PATH_SearchEngineIf {
 public:
  void* NewMember(Member member) override;
  void DeleteMember(Member member, void* object) override;
  uint8_t InitDriver(PATH_SearchStep* step) override;
  uint8_t InitParcelCtrl(PATH_SearchStep* step) override;
  void BindMember(Member member, PATH_SearchStep* step) override;
  void GiveSearcher(PATH_SearchStep* step) override;
  PATH_RouteEngine* NewEngine(EngineKind kind) override;

  void TakeSearchMemory(PATH_SearchStep* step, void* memory) override;
  // The step's section-end part names the output; the route count goes to resultPosition and to
  // the part's routes-found word. sectionWord is route planning's own.
  int32_t RunSearch(PATH_SearchStep* step, uint32_t sectionWord, uint16_t* resultPosition) override;
  void SetSearchLimits(PATH_SearchStep* step, uint32_t condition, uint32_t distance, uint32_t offset) override;
  void SetParcelCondition(PATH_SearchStep* step, uint32_t condition) override;
  void SetSectionValue(PATH_SearchStep* step, uint32_t value) override;
  void SetEndWord(PATH_SearchStep* step, uint32_t word) override;
  void ClearPointHistory(PATH_SearchStep* step) override;
  int32_t RunParcelSearch(PATH_SearchStep* step, uint32_t out[2]) override;
  // The level-0 end links at the coordinate, kept in the engine (one search runs at a time).
  uint16_t CollectEndLinks(PATH_SearchStep* step, const PATH_Coord& at) override;
  const PATH_EndLinkTable& EndLinks() const { return endLinks_; }

  // Where the parcel-road search finds network parcel data: the map-data side installs it.
  void SetParcelSource(PATH_NetParcelFinder* finder, const PATH_ParcelArena& arena) {
    finder_ = finder;
    arena_ = arena;
  }
  // Who rebuilds the link of a network route where the search left its level: route planning
  // hands its builder over at start-up (the engine cannot reach route planning's records itself).
  void SetLinkEntries(PATH_LinkEntryBuilder* entries) { entries_ = entries; }
  PATH_NetParcelFinder* ParcelFinder() const { return finder_; }
  PATH_LinkEntryBuilder* LinkEntries() const { return entries_; }

 private:
  PATH_NetParcelFinder* finder_ = nullptr;
  PATH_LinkEntryBuilder* entries_ = nullptr;
  PATH_ParcelArena arena_;
  PATH_StartZoneRecord zone_;
  PATH_EndLinkTable endLinks_;
};

// The engine instance; PATH_InstallEngine points route planning's PATH_SearchEngine at it.
PATH_Engine* PATH_EngineInstance();
void PATH_InstallEngine();
// Route planning's start-up: the engine instance (unless an engine, a test's, is installed) with
// route planning's link entry builder and, unless one is set, its network parcel finder.
void PATH_InstallEngine(PATH_LinkEntryBuilder* entries, PATH_NetParcelFinder* parcels);

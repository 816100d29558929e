// What the route builders ask of their collaborators: the route pieces that search a section and
// assemble its results into section items, the route merge that writes section items into route
// slots, the route-point preparation and the section cost parameters, the detour comparison, and
// the route writer that completes a slot. The pieces, merge, preparation and comparison are made by
// the route parts installed in PATH_InstalledRouteParts; without them a builder cannot start.
#pragma once

#include <cstdint>

class PATH_CostParam;
class PATH_HeapRef;
class PATH_PointRecord;
class PATH_RouteStoreArea;
class PATH_RouteWriter;
class PATH_SearchStep;
class PATH_SectionRoute;
class PATH_TravelTimeContext;
struct PATH_SearchInput;
struct PATH_SearchRequest;
struct PATH_SearchResult;

constexpr uint32_t PATH_CANDIDATE_ROW = 7;  // one link-candidate index per route point

class PATH_RoutePiecesIf {
 public:
  virtual ~PATH_RoutePiecesIf() = default;
  // The items are the builder's; results go to items i .. itemCount - 1 only.
  virtual int32_t Bind(PATH_HeapRef* heap, PATH_SectionRoute* items, uint16_t itemCount, PATH_SearchStep* step,
                       uint8_t* abortFlag) = 0;
  // The search input the section search reads its per-point values from.
  virtual void SetSearchInput(const PATH_SearchInput* input) = 0;
  // Searches section i for `wanted` results, assembled into items i, i + 1, ...
  virtual int32_t Load(uint16_t section, uint16_t wanted) = 0;
  // Items assembled by the last load.
  virtual uint16_t AssembledCount() const = 0;
};

class PATH_RouteMergeIf {
 public:
  virtual ~PATH_RouteMergeIf() = default;
  virtual void SetStore(PATH_RouteStoreArea* store) = 0;
  // All n sections of one route into the slot.
  virtual int32_t MergeSections(PATH_SectionRoute* items, uint16_t slot, uint16_t sectionCount) = 0;
  // Items 0 .. count - 1 each as a route of its own, into slots first, first + 1, ...
  virtual int32_t WriteAlternatives(PATH_SectionRoute* items, uint16_t firstSlot, int16_t count,
                                    uint16_t* written) = 0;
  // The link-candidate index used at each route point of the slot's route.
  virtual const int16_t* CandidateRow(uint16_t slot) const = 0;
};

class PATH_RouteParts {
 public:
  virtual ~PATH_RouteParts() = default;
  virtual PATH_RoutePiecesIf* NewPieces() = 0;
  virtual PATH_RouteMergeIf* NewMerge() = 0;
  // Fills the route-point work area from the request: 0 or the preparation's code.
  virtual int32_t PreparePoints(PATH_SearchInput* input) = 0;
  // The cost parameters of a section from its condition word.
  virtual void SetCostFromPoint(PATH_CostParam* cost, uint16_t condition, const PATH_SearchRequest& request) = 0;
  // Compares route 0 of the work store with the current route and puts the detour figures into the
  // result; the time context gives the current route's remaining time.
  virtual int32_t CompareDetour(PATH_SearchInput* input, PATH_SearchResult* result, PATH_RouteStoreArea* store,
                                PATH_TravelTimeContext* time) = 0;
};
extern PATH_RouteParts* PATH_InstalledRouteParts;

// The route writer as the builders use it.
class PATH_RouteWriterPort {
 public:
  virtual ~PATH_RouteWriterPort() = default;
  virtual int32_t Bind(const PATH_SearchRequest* request, PATH_HeapRef* heap, PATH_RouteStoreArea* store,
                       PATH_TravelTimeContext* travelTime) = 0;
  virtual void SetCandidateIndexes(const int16_t* indexes) = 0;
  virtual void SetSectionCount(int16_t count) = 0;
  // Section k's evaluated times in seconds (learned, standard), summed into the route's times.
  virtual void SetSectionTimes(uint16_t k, uint32_t learnedSeconds, uint32_t standardSeconds) = 0;
  virtual int32_t WriteRoute(uint16_t slot) = 0;
  virtual int32_t WriteRouteFromSections(uint16_t slot, int16_t sectionCount) = 0;
  virtual int32_t SetVariantFlags(uint16_t slot, uint16_t routeCount, uint16_t value) = 0;
  virtual int32_t MarkStartLink(uint16_t slot, const PATH_PointRecord& vehicle) = 0;
};

// The port over a route writer of route planning's own.
class PATH_OwnRouteWriter : public PATH_RouteWriterPort {
 public:
  PATH_OwnRouteWriter();
  ~PATH_OwnRouteWriter() override;
  PATH_OwnRouteWriter(const PATH_OwnRouteWriter&) = delete;
  PATH_OwnRouteWriter& operator=(const PATH_OwnRouteWriter&) = delete;

  int32_t Bind(const PATH_SearchRequest* request, PATH_HeapRef* heap, PATH_RouteStoreArea* store,
               PATH_TravelTimeContext* travelTime) override;
  void SetCandidateIndexes(const int16_t* indexes) override;
  void SetSectionCount(int16_t count) override;
  void SetSectionTimes(uint16_t k, uint32_t learnedSeconds, uint32_t standardSeconds) override;
  // One section's times: the route has no section ends to pass.
  int32_t WriteRoute(uint16_t slot) override;
  int32_t WriteRouteFromSections(uint16_t slot, int16_t sectionCount) override;
  int32_t SetVariantFlags(uint16_t slot, uint16_t routeCount, uint16_t value) override;
  int32_t MarkStartLink(uint16_t slot, const PATH_PointRecord& vehicle) override;

 private:
  PATH_RouteWriter* writer_;
};

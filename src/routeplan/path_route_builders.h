// The route builders: one per request, turning it into stored routes in the slots of a work store.
// PATH_RouteBuildB writes one route through all sections, PATH_MultiRoute six toll variants of it and
// keeps the best fit, PATH_DetourRoute one route compared with the current one, PATH_RouteBuildA up to
// six alternatives of the first section. The route search engine's own engines derive from them.
#pragma once

#include <cstdint>
#include <memory>

#include "routeplan/path_request.h"
#include "routeplan/path_route_parts.h"
#include "routeplan/path_route_variants.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_search_records.h"
#include "routeplan/path_section_route.h"

constexpr int32_t PATH_ERR_NO_ROUTE_PARTS = 0x1009;  // no route parts installed: nothing to build with
constexpr int32_t PATH_ERR_NO_VARIANT = 0x1007;
constexpr int32_t PATH_ERR_ROUTE_COPY = 0x1902;
constexpr int32_t PATH_ERR_VIA_CHANGE = 0x2021;
constexpr int32_t PATH_ERR_SEARCH_ABORTED = 0x100;
constexpr uint16_t PATH_MAX_ROUTES = 6;
constexpr uint16_t PATH_MAX_SECTIONS = PATH_MAX_ROUTE_POINTS - 1;

// Copies every part of a search input, the vehicle record through its own copy.
void PATH_CopySearchInput(PATH_SearchInput* destination, const PATH_SearchInput& source);

// The route data container: what every builder shares.
class PATH_RouteData : public PATH_RouteEngine {
 public:
  ~PATH_RouteData() override;
  PATH_RouteData(const PATH_RouteData&) = delete;
  PATH_RouteData& operator=(const PATH_RouteData&) = delete;

  // Keeps the five values, binds every section item to the heap, gives the store to the route merge
  // and binds the route pieces: the first non-zero status.
  int32_t Init(PATH_HeapRef* heap, PATH_RouteStoreArea* store, PATH_SearchStep* step, uint8_t* abortFlag,
               PATH_TravelTimeContext* time) override;
  // The route-point work area from the request, then the point count.
  int32_t Prepare(PATH_SearchInput* input) override;
  // Routes written by the last search, never more than six.
  uint16_t RouteCount() const override;
  // n >= 2: n - 1 sections.
  virtual void SetPointCount(uint16_t n);
  virtual uint8_t GetFlag() const { return flag_; }

  // Straight-line metres between route points i and i + 1.
  uint32_t SectionDistance(uint16_t i) const;
  // 1 when a section that failed with the code may be searched again; side is the failing end
  // (0 the section's start, 1 its end).
  int IsHandledCode(int32_t code, uint16_t point, uint16_t* side) const;
  int CheckEndLinkRetry(uint16_t point, uint16_t* side) const;
  // Sets up the next link candidate of point i (i + 1 for side 1): 0, or non-zero when there is none.
  virtual int32_t SetupPointLink(uint16_t point, uint16_t side);

  // The route writer the builder completes its slots with (its own unless another is given).
  void UseWriter(PATH_RouteWriterPort* writer) { writer_ = writer != nullptr ? writer : &ownWriter_; }
  int16_t GetSectionCount() const { return sectionCount_; }
  PATH_SectionRoute* Items() { return items_; }
  uint16_t ItemCount() const { return itemCount_; }

 protected:
  PATH_RouteData(PATH_SectionRoute* items, uint16_t itemCount);
  uint16_t Condition(const PATH_SearchInput& input, uint16_t point) const {
    return input.request.GetCondition(point);
  }
  // Cost parameters from a condition word, handed to the search step.
  void SetCost(uint16_t condition, const PATH_SearchRequest& request);

  PATH_HeapRef* heap_ = nullptr;
  PATH_RouteStoreArea* store_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  uint8_t* abortFlag_ = nullptr;
  PATH_TravelTimeContext* time_ = nullptr;

  PATH_RouteParts* parts_;
  std::unique_ptr<PATH_RouteMergeIf> merge_;
  std::unique_ptr<PATH_RoutePiecesIf> pieces_;
  PATH_CostParam cost_;
  PATH_SearchInput* input_ = nullptr;
  int16_t routeCount_ = 0;
  int16_t sectionCount_ = 0;
  uint8_t flag_ = 0;
  uint8_t one_ = 1;
  PATH_OwnRouteWriter ownWriter_;
  PATH_RouteWriterPort* writer_ = &ownWriter_;

 private:
  PATH_SectionRoute* items_;
  uint16_t itemCount_;
};

// Up to six alternative routes for the first section, under four condition steps.
class PATH_RouteBuildA : public PATH_RouteData {
 public:
  PATH_RouteBuildA();
  ~PATH_RouteBuildA() override;
  int32_t Search(PATH_SearchInput* input, PATH_SearchResult* result) override;

  // The condition word of step s from point 0's.
  uint16_t StepCondition(int step) const;
  // Writes the found results of step s from slot RouteCount() on; found becomes the routes the
  // step stands for.
  int32_t Step(int step, uint16_t* found);
  // Fills slots first .. last with copies of routes 0, 1, 2, ...: 0 or 0x1902.
  int32_t FillMissingRoutes(uint16_t first, uint16_t last, uint16_t stepCount, uint16_t condition);

 private:
  void PrepareLevel(int step);

  PATH_SectionRoute sectionItems_[4];
  PATH_SearchInput copy_;
  uint16_t kind_ = 0;
  uint16_t condition_ = 0;
  uint32_t firstDistance_ = 0;
};

// One route through all sections of the request.
class PATH_RouteBuildB : public PATH_RouteData {
 public:
  PATH_RouteBuildB();
  ~PATH_RouteBuildB() override;
  int32_t Search(PATH_SearchInput* input, PATH_SearchResult* result) override;

  // Searches section i and takes it: 0, the search's code, or 0x2021 when a via point's section
  // starts on another candidate than the previous section ended on.
  virtual int32_t GetSection(uint16_t i, uint8_t** entry);
  virtual void PrepareSection(uint16_t i);
  // After section i failed with the code: true with the section to search next, or false to give up.
  bool HandleSectionError(int32_t code, uint16_t i, uint16_t* next);
  void ClearPassedPoints(uint16_t i);

  int16_t GetResearchIndex() const { return researchIndex_; }
  uint32_t GetPointDistance(uint16_t point) const { return point < PATH_MAX_ROUTE_POINTS ? pointDistance_[point] : 0; }
  const uint8_t* GetPointTime(uint16_t point) const { return point < PATH_MAX_ROUTE_POINTS ? pointTime_[point] : nullptr; }

 protected:
  void ResetSearch();
  void TakeSection(uint16_t i);

  int16_t slot_ = 0;
  int16_t researchIndex_ = 0;
  uint32_t sectionDistance_ = 0;
  uint8_t pointTime_[PATH_MAX_ROUTE_POINTS][8] = {};
  uint32_t pointDistance_[PATH_MAX_ROUTE_POINTS] = {};

 private:
  PATH_SectionRoute sectionItems_[PATH_MAX_SECTIONS];
};

// Six variants of one route under different toll offsets; the one whose toll best fits the
// request's toll limit becomes route 0.
class PATH_MultiRoute : public PATH_RouteBuildB {
 public:
  PATH_MultiRoute() = default;
  int32_t Search(PATH_SearchInput* input, PATH_SearchResult* result) override;
  void PrepareSection(uint16_t i) override;
  int16_t GetOffset() const { return offset_; }

 private:
  PATH_SearchInput copy_;
  int16_t offset_ = 0;
  uint8_t withinLimit_ = 0;
};

// One route, marked as a detour and compared with the current route.
class PATH_DetourRoute : public PATH_RouteBuildB {
 public:
  PATH_DetourRoute() = default;
  int32_t Search(PATH_SearchInput* input, PATH_SearchResult* result) override;
};

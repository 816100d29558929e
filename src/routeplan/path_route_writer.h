// The route writer: completes a route slot of a work store once the assembly has put the route's
// links, parcels, route points and facility entries into it: the point header, the toll list, the
// sections and boxes, the summary, the travel times, the highway entry/exit block and the status
// flags that tell the route variants apart. One writer serves one search.
#pragma once

#include <cstdint>

#include "platform/geo.h"

class PATH_HeapRef;
class PATH_PointRecord;
class PATH_RouteStoreArea;
class PATH_TravelTimeContext;
struct PATH_RequestPoint;
struct PATH_SearchRequest;

constexpr int32_t PATH_ERR_CANDIDATE_INDEX = 0x1701;
constexpr int32_t PATH_ERR_LINK_POSITION = 0x1404;
constexpr int32_t PATH_ERR_SLOT_AREAS = 0x1405;
constexpr int32_t PATH_ERR_NO_GUIDE_DATA = 0x1A01;
constexpr int32_t PATH_ERR_CURRENT_ROUTE_LOCK = 0x5001;

// Times not known, in seconds or minutes.
constexpr uint32_t PATH_TIME_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t PATH_WRITER_SECTIONS = 6;

class PATH_RouteWriter {
 public:
  PATH_RouteWriter() = default;
  virtual ~PATH_RouteWriter() = default;
  PATH_RouteWriter(const PATH_RouteWriter&) = delete;
  PATH_RouteWriter& operator=(const PATH_RouteWriter&) = delete;

  // Keeps the search's request, work heap, the work store being written and the travel-time
  // context; returns 0.
  int32_t Bind(const PATH_SearchRequest* request, PATH_HeapRef* heap, PATH_RouteStoreArea* storeArea,
               PATH_TravelTimeContext* travelTime);
  // The selected position candidate of each route point, one index per point; set before each
  // route. The array stays the caller's.
  void SetCandidateIndexes(const int16_t* indexes) { candidates_ = indexes; }
  // Sections whose evaluated times WriteRoute writes (the route builders use 1).
  void SetSectionCount(int16_t count) { sectionCount_ = count; }
  int16_t GetSectionCount() const { return sectionCount_; }
  // Seconds of section k (k < 6) for WriteRouteFromSections; others are ignored.
  void SetSectionTimes(uint32_t k, uint32_t learnedSeconds, uint32_t standardSeconds);

  // Point header, summary and sections, evaluated section times, highway block: the first non-zero
  // result is returned and the later steps are skipped. sectionEnds gives each section's link count
  // and is read only with more than one section; null is accepted with one.
  int32_t WriteRoute(uint16_t slot, const int16_t* sectionEnds);
  // As WriteRoute, with the section count stored and the given per-section times written.
  int32_t WriteRouteFromSections(uint16_t slot, int16_t sectionCount);

  // Status flags of a route variant: value is the route-condition word of the variant's search.
  int32_t SetVariantFlags(uint16_t slot, uint16_t routeCount, uint16_t value);
  // Marks the slot when the vehicle runs along the route's first link against the route.
  int32_t MarkStartLink(uint16_t slot, const PATH_PointRecord& vehicle);

  // The steps of a route write.
  int32_t WritePointHeader(uint16_t slot, uint32_t requestWord, const PATH_RequestPoint* points, uint16_t pointCount);
  int32_t WriteSummary(uint16_t slot, int16_t sectionCount, const uint16_t* speeds, uint32_t requestWord);
  int32_t WriteSectionTimes(uint16_t slot, const int16_t* sectionEnds, int16_t sectionCount);
  int32_t SumSectionTimes(uint16_t slot, int16_t sectionCount);
  // Coordinate of point i's selected position: 0, or 0x1701 for an index at or beyond the point's
  // positions.
  int32_t GetCandidatePos(const PATH_RequestPoint& point, uint16_t i, GeoPoint* out) const;

  // (seconds + 60) / 60, rounded down; unknown stays unknown.
  static uint32_t SecondsToMinutes(uint32_t seconds);

 private:
  const int16_t* candidates_ = nullptr;
  const PATH_SearchRequest* request_ = nullptr;
  int16_t sectionCount_ = 1;
  PATH_HeapRef* heap_ = nullptr;
  PATH_RouteStoreArea* storeArea_ = nullptr;
  PATH_TravelTimeContext* travelTime_ = nullptr;
  uint32_t sectionTimes_[PATH_WRITER_SECTIONS][2] = {};  // {learned, standard} seconds
};

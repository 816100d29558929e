// The route merge: section items written into a slot of the work store, all sections of one route
// one after the other, or each alternative result as a route of its own, with the row of link
// candidates used at each route point that the route writer reads when it commits the slot.
#pragma once

#include <cstdint>

#include "routeplan/path_route_parts.h"

class PATH_RouteStoreArea;
class PATH_SectionRoute;

constexpr int32_t PATH_ERR_MERGE_LINKS = 0x1601;  // more than 1,024 links or 7 route point entries
constexpr int32_t PATH_ERR_MERGE_PARCELS = 0x1602;
constexpr int32_t PATH_ERR_MERGE_FACILITIES = 0x1603;
constexpr int32_t PATH_ERR_MERGE_EMPTY = 0x1604;
constexpr int32_t PATH_ERR_NO_ALTERNATIVES = 0x110B;
constexpr int32_t PATH_ERR_SLOT_NO_LINKS = 0x160F;
constexpr uint32_t PATH_MERGE_SLOTS = 6;
constexpr uint32_t PATH_MAX_ROUTE_POINT_ENTRIES = 7;

// The guide-data header's four word offsets of a section route or route record (links, parcel
// entries, route point entries, facility entries).
void PATH_WriteGuideOffsets(uint8_t* guide);

// A section of one link whose decoded length is 0: it only carries its route points.
bool PATH_IsEmptySection(const uint8_t* guide);

class PATH_RouteMerge : public PATH_RouteMergeIf {
 public:
  PATH_RouteMerge() = default;
  ~PATH_RouteMerge() override = default;
  PATH_RouteMerge(const PATH_RouteMerge&) = delete;
  PATH_RouteMerge& operator=(const PATH_RouteMerge&) = delete;

  void SetStore(PATH_RouteStoreArea* store) override { store_ = store; }
  int32_t MergeSections(PATH_SectionRoute* items, uint16_t slot, uint16_t sectionCount) override;
  int32_t WriteAlternatives(PATH_SectionRoute* items, uint16_t firstSlot, int16_t count, uint16_t* written) override;
  // Null for a slot of 6 or above.
  const int16_t* CandidateRow(uint16_t slot) const override {
    return slot < PATH_MERGE_SLOTS ? rows_[slot] : nullptr;
  }

 private:
  int32_t Attach(uint16_t slot);
  int32_t AppendSection(const uint8_t* section, uint16_t k);
  int32_t CloseSlot();

  PATH_RouteStoreArea* store_ = nullptr;
  uint8_t* guide_ = nullptr;
  uint8_t* marks_ = nullptr;
  uint8_t* extras_ = nullptr;
  int16_t rows_[PATH_MERGE_SLOTS][PATH_CANDIDATE_ROW] = {};
};

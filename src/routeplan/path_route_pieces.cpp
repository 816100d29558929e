/*
 * Fills the builder's section items for one pair of neighbouring route points. Bind and
 * SetSearchInput come first; Load then runs SearchEnds, whose verdict lies in the shared
 * route-point area as the end state of point i. A settled state lets the parcel results go
 * straight into items, while other states lead on to the network search and the assembly of its
 * output. Both stages share the two result buffers, index 0 for the start side and 1 for the goal
 * side.
 */
#include "routeplan/path_route_pieces.h"

#include <cstddef>
#include <new>

#include "routeplan/path_bi_section.h"
#include "routeplan/path_parcel_section.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_route.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_route_records.h"

// The step must not be null, as its level processing is read here. Null items count as zero items,
// so Load finds no room and assembles nothing. The process-wide bindings are made last, so a
// failed initialisation leaves the earlier ones in place.
int32_t PATH_RoutePieces::Bind(PATH_HeapRef* heap, PATH_SectionRoute* items, uint16_t itemCount,
                               PATH_SearchStep* step, uint8_t* abortFlag) {
  heap_ = heap;
  items_ = items;
  itemCount_ = items != nullptr ? itemCount : 0;
  step_ = step;
  int32_t code = static_cast<int32_t>(search_.Init(heap, step, abortFlag));
  if (code != 0) return code;
  for (PATH_ResultBuffer& v : views_) {
    code = v.Init(heap);
    if (code != 0) return code;
  }
  PATH_BindSearchStep(step);
  PATH_BindLevelProc(step->levelProc);
  return 0;
}

// Side 0 is the start and other values mean the goal. An item out of range answers 0, which a
// caller can't tell from a real index 0.
uint16_t PATH_RoutePieces::GetCandidate(uint16_t item, uint16_t side) const {
  if (item >= itemCount_) return 0;
  return side == 0 ? items_[item].startCandidate : items_[item].goalCandidate;
}

uint16_t PATH_RoutePieces::GetDirection(uint16_t item, uint16_t side) const {
  if (item >= itemCount_) return 0;
  return side == 0 ? items_[item].startDirection : items_[item].goalDirection;
}

int32_t PATH_RoutePieces::SearchEnds(uint16_t i, uint16_t* found) {
  *found = 0;
  // Section i joins points i and i + 1, so with 7 points the last section accepted is 5.
  if (input_ == nullptr || heap_ == nullptr || i + 1u >= PATH_MAX_ROUTE_POINTS) return PATH_ERR_SECTION_INIT;
  PATH_RoutePointState* point = PATH_RoutePoint_GetRecord(i);
  // The settled state must come from this search alone: one left by an earlier run would make Load
  // skip the network search. The two flag states are kept.
  if (point->endState == PATH_END_STATE_SETTLED) point->endState = PATH_END_STATE_PLAIN;
  // The parcel section object lives on the work heap for this search only.
  void* memory = nullptr;
  if (!heap_->Alloc(&memory, sizeof(PATH_ParcelSection))) return PATH_ERR_SECTION_HEAP;
  auto* parcel = new (memory) PATH_ParcelSection();
  int32_t code = parcel->Init(heap_, step_, &views_[0], &views_[1]);
  if (code == 0) code = parcel->Run(i, *input_, found);
  // Placement new needs this explicit destructor call before the memory goes back. The failure
  // code is returned only further down so that both happen on failure too.
  parcel->~PATH_ParcelSection();
  heap_->Free(memory);
  if (point->endState == PATH_END_STATE_SETTLED) {
    // Settled without the network search: the result counts stand for the search ends.
    for (int k = 0; k < 3; ++k) point->ends[k] = point->results[k];
  }
  if (code != 0) return code;
  uint16_t count = 0;
  PATH_SearchEnd* ends = nullptr;
  // The region source reads the attribute from the end (the map data's regions from its place).
  auto entry = [](const PATH_SearchEnd* e) { return PATH_EndEntryAttribute(*e); };
  PATH_RoutePoint_GetCandLinks(0, i, &count, &ends);
  // The first end of the selected table speaks for the whole point; a point without ends gets the
  // "none" value.
  point->netAttribute = count != 0 && ends != nullptr ? entry(ends) : PATH_NO_NET_ATTRIBUTE;
  PATH_RoutePointState* next = PATH_RoutePoint_GetRecord(i + 1u);
  PATH_RoutePoint_GetCandLinks(1, i + 1u, &count, &ends);
  next->netAttribute = count != 0 && ends != nullptr ? entry(ends) : PATH_NO_NET_ATTRIBUTE;
  PATH_ComputeEndDistances(i);
  PATH_ComputeEndDistances(i + 1u);
  return 0;
}

int32_t PATH_RoutePieces::Load(uint16_t i, uint16_t wanted) {
  // Cleared first and raised after each finished item, so after a failure the count covers just
  // the items that were completed.
  assembled_ = 0;
  uint16_t found = 0;
  int32_t code = SearchEnds(i, &found);
  if (code != 0) return code;
  step_->planning.sectionWord = i;
  // Items past the builder's own are never written: further results are dropped.
  const uint16_t room = i < itemCount_ ? static_cast<uint16_t>(itemCount_ - i) : 0;
  if (PATH_RoutePoint_GetRecord(i)->endState == PATH_END_STATE_SETTLED) {
    // With 6 items and section 4 the room is 2, so 3 found results fill items 4 and 5. The wanted
    // count plays no part here.
    const uint16_t n = found < room ? found : room;
    for (uint16_t k = 0; k < n; ++k) {
      PATH_SectionRoute& item = items_[i + k];
      // Items i + k are alternatives of one section, hence each is reset with i and not with its
      // own index.
      code = item.Reset(i);
      if (code == 0) code = item.AssembleDirect(views_[0]);
      if (code != 0) return code;
      ++assembled_;
    }
    return 0;
  }
  PATH_ResultBuffer* views[2] = {&views_[0], &views_[1]};
  search_.SetSectionValues(input_, limitWord_, currentRoute_, views);
  code = static_cast<int32_t>(PATH_SearchSection(&search_, i));
  if (code != 0) return code;
  uint8_t* output = search_.Area(0);
  const uint16_t status = search_.GetStatus();
  // A found route gives as many results as the join delivered, never more than its output holds.
  uint16_t n = wanted;
  if (status == PATH_SectionSearch::kFound) {
    n = PATH_Le16(output + offsetof(PATH_RouteHead, routeCount));
    if (n > PATH_NET_ROUTES) n = PATH_NET_ROUTES;
  }
  if (n > room) n = room;
  uint8_t* const blocks[2] = {search_.Area(PATH_SECTION_JOIN_PARTS), search_.Area(PATH_SECTION_JOIN_PARTS + 1)};
  for (uint16_t k = 0; k < n; ++k) {
    PATH_SectionRoute& item = items_[i + k];
    code = item.Reset(i);
    if (code != 0) return code;
    // A found route has one slot per result. The other two outcomes build from slot 0, whatever k
    // is.
    if (status == PATH_SectionSearch::kFound) {
      code = item.AssembleChain(search_.GetStartEndCount(), search_.GetGoalEndCount(), PATH_NetRouteSlot(output, k),
                                blocks, views_[0], views_[1]);
    } else if (status == PATH_SectionSearch::kReported200B) {
      code = item.AssembleJoin(PATH_NetRouteSlot(output, 0), views_[0], views_[1]);
    } else {
      code = item.AssembleEnds(PATH_NetRouteSlot(output, 0), views_[0], views_[1]);
    }
    if (code != 0) return code;
    ++assembled_;
  }
  return 0;
}

// The route pieces: the search of one section, the parcel-level search around both ends first and
// then, unless the parcel search settled the section, the level-network search, with each result
// assembled into a section item of the builder's.
#pragma once

#include <cstdint>

#include "routeplan/path_bi_section.h"
#include "routeplan/path_route_parts.h"
#include "routesearch/path_section_result.h"


class PATH_RoutePieces : public PATH_RoutePiecesIf {
 public:
  PATH_RoutePieces() = default;
  ~PATH_RoutePieces() override = default;
  PATH_RoutePieces(const PATH_RoutePieces&) = delete;
  PATH_RoutePieces& operator=(const PATH_RoutePieces&) = delete;

  // 0, or the section search's or a result buffer's failure (0x1009, 0x1901).
  int32_t Bind(PATH_HeapRef* heap, PATH_SectionRoute* items, uint16_t itemCount, PATH_SearchStep* step,
               uint8_t* abortFlag) override;
  void SetSearchInput(const PATH_SearchInput* input) override { input_ = input; }
  void SetLimitWord(uint32_t limit) { limitWord_ = limit; }
  int32_t Load(uint16_t section, uint16_t wanted) override;
  uint16_t AssembledCount() const override { return assembled_; }

  // The candidate index and end direction bit of side 0 (start) or 1 (goal) of an item.
  uint16_t GetCandidate(uint16_t item, uint16_t side) const;
  uint16_t GetDirection(uint16_t item, uint16_t side) const;

  // The parcel-level search of section i: 0 or its failure; found: the result sections.
  int32_t SearchEnds(uint16_t section, uint16_t* found);
  PATH_ResultBuffer& View(int side) { return views_[side & 1]; }

 private:
  PATH_HeapRef* heap_ = nullptr;
  PATH_SectionRoute* items_ = nullptr;
  uint16_t itemCount_ = 0;
  PATH_SearchStep* step_ = nullptr;
  const PATH_SearchInput* input_ = nullptr;
  uint32_t limitWord_ = 0;
  uint32_t currentRoute_ = 0;  // no writer in this system
  uint16_t assembled_ = 0;
  PATH_SectionSearch search_;
  PATH_ResultBuffer views_[2];
};

// Network units as the search reads them: loaded units bound as search sections, the map links
// that a node's links name, and the node numbers of a unit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "routeplan/path_map_regions.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_sections.h"

class BoundUnits {
 public:
  void Bind(const std::vector<PATH_LoadedRegion>& regions) {
    PATH_SectionList::Clear();
    for (const PATH_LoadedRegion& r : regions) sections_.Append(r.data, 0);
    conditions_.sectionCount = sections_.Count();
    net_.Init(&conditions_, nullptr, &sections_, &flagMap_, nullptr, nullptr);
    net_.ResetCache();
    static const uint8_t kNoon[8] = {0x20, 0x26, 0x06, 0x15, 0x01, 0x12, 0x00, 0x00};
    ASSERT_EQ(net_.BindSections(kNoon, 0, 0x2000), 0);
  }
  // The map links that the links at node r name, by the map link a network identifier names.
  std::set<size_t> LinksAt(uint32_t r, const std::function<size_t(uint32_t)>& mapLinkOf) {
    std::set<size_t> out;
    for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(&net_, r); ++k)
      out.insert(mapLinkOf(PATH_Net_GetLinkEndIndex(&net_, r, k, 0)));
    return out;
  }
  PATH_RoadNetwork* Net() { return &net_; }

 private:
  PATH_SectionList sections_;
  PATH_SearchConditions conditions_;
  PATH_LevelFlagMap flagMap_;
  PATH_RoadNetwork net_;
};

// The node numbers of a loaded unit.
inline std::vector<uint32_t> NodesOf(const PATH_LoadedRegion& r) {
  PATH_NetBlockTables tables;
  uint16_t first = 0, count = 0;
  std::vector<uint32_t> out;
  if (PATH_NetBlock_LocateTables(r.data.record, &tables, &first, &count) != 0) return out;
  for (uint32_t n = 0; n < count; ++n) out.push_back(n);
  return out;
}

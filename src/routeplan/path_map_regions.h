// The network regions of the map data: a region is one network data unit of a level of the route
// network index, read through the map data service's network accessor.
#pragma once

#include <cstdint>

#include "routeplan/path_bi_section.h"

class KWI_NetIndex;

class PATH_MapNetworkRegions : public PATH_NetworkRegionsIf {
 public:
  // The index defaults to the network server's.
  explicit PATH_MapNetworkRegions(KWI_NetIndex* index = nullptr) : index_(index) {}
  ~PATH_MapNetworkRegions() override;

  // level: the index's level entry; attribute: the unit within it.
  bool LoadRegion(uint16_t kind, uint16_t level, uint16_t attribute, PATH_LoadedRegion* out) override;
  // The unit above named by the region record's count word; a region without a record has the
  // level above only when that level is one unit.
  bool LoadRegionUp(const PATH_LoadedRegion& below, PATH_LoadedRegion* out) override;
  void ReleaseRegion(PATH_LoadedRegion* region) override;
  // The unit of the lowest network level that holds the end's foot point. The units of a level are
  // its cells, numbered first-grid cell by second-grid cell as the management data numbers them;
  // the attribute the map data gives a link names its parcel's sub-parcel, not a unit. 0xFFFF when
  // the point lies outside the map data or no network level matches.
  uint16_t EntryAttribute(const PATH_LinkCandidate& end) override;

  // Units held now (every load holds one until released).
  int Held() const { return held_; }

 private:
  KWI_NetIndex* Index();
  int held_ = 0;
  KWI_NetIndex* index_;
};

// Installs the map data's regions unless regions (a test's) are installed already.
void PATH_InstallMapNetworkRegions();

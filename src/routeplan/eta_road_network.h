// The map data's road network for the travel-time calculator: the length of a map-data sub-link,
// found by its id among the link records of the route link's parcel and the parcels around it.
#pragma once

#include <cstdint>

#include "mapdata/kwi_parcel.h"
#include "routeplan/eta_calculator.h"

class ETA_MapRoadNetwork : public ETA_RoadNetwork {
 public:
  ETA_MapRoadNetwork() = default;
  ~ETA_MapRoadNetwork() override = default;
  ETA_MapRoadNetwork(const ETA_MapRoadNetwork&) = delete;
  ETA_MapRoadNetwork& operator=(const ETA_MapRoadNetwork&) = delete;

  void Near(uint16_t level, const uint8_t parcel[8]) override;
  // The metres of the record whose id range holds the id; 0 for a further id of the record measured
  // last (a record of several ids counts once in a walk); ETA_UNKNOWN when no parcel around the route
  // link holds it.
  uint32_t SubLinkLength(uint16_t level, uint32_t id) override;

 private:
  bool Measure(uint16_t level, const KWI_ParcelCode& code, uint32_t id, uint32_t* metres);

  KWI_ParcelCode near_;
  uint16_t nearLevel_ = 0;
  bool haveNear_ = false;
  bool haveLast_ = false;
  uint32_t lastFirst_ = 0, lastSpan_ = 0;
  uint16_t lastLevel_ = 0;
};

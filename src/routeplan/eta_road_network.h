// The map data's road network for the travel-time calculator: the length of a map-data sub-link,
// found by its id among the link records of the route link's parcel and the parcels around it, or,
// where that level's parcels hold no such record, on the levels below it.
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

  void Near(uint16_t level, const uint8_t parcel[8], uint32_t position) override;
  void Direction(bool down) override { down_ = down; }
  // The metres of the record whose id range holds the id; 0 for a further id of the record measured
  // last (a record of several ids counts once in a walk); ETA_UNKNOWN when it cannot be found. The
  // first record of a walk is looked for in the route link's parcel and the eight around it, then two
  // levels further down at a time around the route link's position (an upper level's parcels carry
  // no link records: its links name the ids of the level below); each
  // later one around the end of the record before it, so a walk follows its road from parcel to
  // parcel however far the route link reaches.
  uint32_t SubLinkLength(uint16_t level, uint32_t id) override;

  // The point a walk looks for the next record around: the end point moved a little further away
  // from the start point (parcel units, both in one parcel), an end on a parcel edge first moved
  // inwards.
  static void ExtendPoint(const int32_t start[2], int32_t end[2]);
  static void NudgeFromEdge(int32_t xy[2]);

 private:
  bool Measure(int32_t level, const KWI_ParcelCode& code, uint32_t id, uint32_t* metres);
  bool MeasureAround(uint32_t id, uint32_t* metres);
  // The record on the route link's level or, failing that, two levels lower at a time while the map
  // has such a level.
  bool FindLinkLevel(uint32_t id, uint32_t* metres);
  // The record in the parcels of one level around the route link's position: three rows and columns
  // of that level's parcels (on the route link's own level, its parcel and the eight around it).
  bool LocateLink(int32_t level, uint32_t id, uint32_t* metres);
  // How many parcels of the lower level lie side by side in one of the upper level; 0 when the map
  // has not both levels.
  static int32_t GetLevelRatio(int32_t upper, int32_t lower);

  KWI_ParcelCode near_;
  uint32_t nearPosition_ = 0;
  uint16_t nearLevel_ = 0;
  bool haveNear_ = false;
  bool haveLast_ = false;
  bool down_ = false;
  bool haveEnds_ = false;
  uint32_t lastFirst_ = 0, lastSpan_ = 0;
  // The level the last record was found on, and the level it was asked for (the route link's).
  int32_t lastLevel_ = 0;
  uint16_t lastAsked_ = 0;
  // The last record's parcel and its two ends in travel direction (parcel units).
  KWI_ParcelCode lastCode_;
  int32_t lastStart_[2] = {0, 0}, lastEnd_[2] = {0, 0};
};

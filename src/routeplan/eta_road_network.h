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
  // The metres of the sub-link the id names: a record holds one id per shape point, and id k names
  // the segment from point k to point k + 1 (stored order), which a parcel edge may cut into pieces
  // held by several records (each piece holds the segment's id); the pieces are summed. 0 for an id
  // that starts no segment (a link's last point); ETA_UNKNOWN when no record holds it. The first
  // sub-link of a walk is looked for in the route link's parcel and the eight around it, then two
  // levels further down at a time around the route link's position (an upper level's parcels carry
  // no link records: its links name the ids of the level below); each later one around the far end
  // of the sub-link before it, so a walk follows its road from parcel to parcel however far the
  // route link reaches.
  uint32_t SubLinkLength(uint16_t level, uint32_t id) override;

  // The point a walk looks for the next record around: the end point moved a little further away
  // from the start point (parcel units, both in one parcel), an end on a parcel edge first moved
  // inwards.
  static void ExtendPoint(const int32_t start[2], int32_t end[2]);
  static void NudgeFromEdge(int32_t xy[2]);

  // The pieces of one sub-link found so far (at most kMaxPieces: a segment crosses few parcels).
  static constexpr uint32_t kMaxPieces = 16;
  struct Piece {
    int32_t level = 0;
    KWI_ParcelCode code;
    uint32_t block = 0, record = 0;
    float metres = 0.0f;
    // Its ends in travel direction, in its parcel's units.
    int32_t nearEnd[2] = {0, 0}, farEnd[2] = {0, 0};
  };
  struct Pieces {
    Piece piece[kMaxPieces];
    uint32_t count = 0;
    bool held = false;  // some record holds the id, as a segment or as its last point
  };

 private:
  // Adds the pieces of the sub-link in one parcel; true when a record of it holds the id.
  bool Collect(int32_t level, const KWI_ParcelCode& code, uint32_t id, Pieces* found) const;
  // The same in the parcels of a window of half a parcel each way around a point of a parcel.
  bool CollectAround(int32_t level, const KWI_ParcelCode& code, const int32_t at[2], uint32_t id,
                     Pieces* found) const;
  // Follows the pieces across the parcel edges their ends lie on.
  void CollectAcrossEdges(uint32_t id, Pieces* found) const;
  // The sub-link on the route link's level or, failing that, two levels lower at a time while the
  // map has such a level.
  bool FindLinkLevel(uint32_t id, Pieces* found) const;
  // The sub-link in the parcels of one level around the route link's position: three rows and
  // columns of that level's parcels (on the route link's own level, its parcel and the eight around
  // it).
  bool LocateLink(int32_t level, uint32_t id, Pieces* found) const;
  // How many parcels of the lower level lie side by side in one of the upper level; 0 when the map
  // has not both levels.
  static int32_t GetLevelRatio(int32_t upper, int32_t lower);

  KWI_ParcelCode near_;
  uint32_t nearPosition_ = 0;
  uint16_t nearLevel_ = 0;
  bool haveNear_ = false;
  bool down_ = false;
  // The piece of the last sub-link measured that lies furthest on in travel direction: where the
  // walk looks for the next one.
  bool haveLast_ = false;
  Piece last_;
};

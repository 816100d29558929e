// The vehicle position record as the guidance engine reads it: one typed accessor over route
// planning's point record, so that every field guidance reads by name sits in one place.
//
//   first word         travelled distance; after the controller's odometer step the metres driven
//                      since the previous position
//   value A            speed in 0.1 km/h
//   value B            direction of travel on the matched link (0 stored order, 1 against it)
//   link part byte 0   1 when the record is usable (located)
//   link tail byte 1   re-route-off byte
//   link tail byte 2   save-suppress byte
//   link reference 0   the matched link: link id (two host words, high first), parcel code words,
//                      its ring word (the selector word of the link's parcel)
//   road words 0, 1    block number and record index of the matched link
//   road words 2, 3    from-node and to-node, in travel order
//   value D            metres left to the end of the matched link
//   value F            road class of the matched link, 0xFFFF without one
#pragma once

#include <cstdint>
#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/path_request.h"

constexpr uint32_t GUD_NO_LINK_ID = 0xFFFFFFFFu;
constexpr uint16_t GUD_NO_ROAD_CLASS = 0xFFFF;

class GUD_PositionView {
 public:
  explicit GUD_PositionView(const PATH_PointRecord& record) : record_(record) {}

  uint32_t TravelledDistance() const { return record_.travelledDistance; }
  uint16_t Speed() const { return record_.valueA; }
  uint32_t Direction() const { return record_.valueB; }
  uint16_t RemainingDistance() const { return record_.valueD; }
  uint16_t RoadClass() const { return record_.valueF; }
  GEO_Pair Position() const { return {record_.position.GetLongitude(), record_.position.GetLatitude()}; }

  uint16_t LinkIdHigh() const { return IdWord(0); }
  uint16_t LinkIdLow() const { return IdWord(1); }
  uint32_t LinkId() const { return (static_cast<uint32_t>(LinkIdHigh()) << 16) | LinkIdLow(); }
  KWI_ParcelCode Parcel() const { return {record_.linkRefs[0].a, record_.linkRefs[0].b}; }
  uint16_t Selector() const { return record_.linkRefs[0].word; }
  uint16_t Block() const { return record_.roadWords[0]; }
  uint16_t Record() const { return record_.roadWords[1]; }
  uint16_t FromNode() const { return record_.roadWords[2]; }
  uint16_t ToNode() const { return record_.roadWords[3]; }

  uint8_t Located() const { return record_.linkBytes[0]; }
  uint8_t RerouteOff() const { return record_.linkTail[1]; }
  uint8_t SaveSuppress() const { return record_.linkTail[2]; }

  // No matched link: the link id is all ones or the road class is missing.
  bool HasNoLink() const { return LinkId() == GUD_NO_LINK_ID || RoadClass() == GUD_NO_ROAD_CLASS; }

 private:
  uint16_t IdWord(int i) const {
    uint16_t w[3];
    std::memcpy(w, record_.linkRefs[0].linkId, sizeof w);
    return w[i];
  }
  const PATH_PointRecord& record_;
};

// The writes: the locator lowers value D; the position script and the position record's builder
// fill the rest.
class GUD_PositionWriter {
 public:
  explicit GUD_PositionWriter(PATH_PointRecord& record) : record_(record) {}

  void SetTravelledDistance(uint32_t v) { record_.travelledDistance = v; }
  void SetSpeed(uint16_t v) { record_.valueA = v; }
  void SetDirection(uint32_t v) { record_.valueB = v; }
  void SetRemainingDistance(uint16_t v) { record_.valueD = v; }
  void SetRoadClass(uint16_t v) { record_.valueF = v; }
  void SetPosition(const GEO_Pair& p) {
    record_.position.SetLongitude(p.longitude);
    record_.position.SetLatitude(p.latitude);
  }
  // Both link references name the link, as the record's builder writes them.
  void SetLink(uint32_t linkId, const KWI_ParcelCode& parcel, uint16_t selector) {
    const uint16_t w[3] = {static_cast<uint16_t>(linkId >> 16), static_cast<uint16_t>(linkId), 0};
    for (PATH_PointLinkRef& ref : record_.linkRefs) {
      std::memcpy(ref.linkId, w, sizeof w);
      ref.a = parcel.latWord;
      ref.b = parcel.lonWord;
      ref.word = selector;
    }
  }
  void SetRoad(uint16_t block, uint16_t recordIndex, uint16_t fromNode, uint16_t toNode) {
    record_.roadWords[0] = block;
    record_.roadWords[1] = recordIndex;
    record_.roadWords[2] = fromNode;
    record_.roadWords[3] = toNode;
  }
  void SetLocated(uint8_t v) { record_.linkBytes[0] = v; }
  void SetRerouteOff(uint8_t v) { record_.linkTail[1] = v; }
  void SetSaveSuppress(uint8_t v) { record_.linkTail[2] = v; }

 private:
  PATH_PointRecord& record_;
};

// The vehicle position record as the guidance engine reads it. The fields read by name are placed
// once, in route planning's position accessor (routeplan/path_position.h); this view only gathers
// them under the names the guidance code uses:
//   first word   travelled distance (after the controller's odometer step, the metres driven since
//                the previous position)
//   value A      speed in 0.1 km/h
//   value D      metres left to the end of the matched link (the locator may lower it)
//   the matched link's identity, direction (value B), nodes in travel order and value F (0xFFFF
//   without a link), the located byte, the re-route-off and save-suppress bytes: path_position.h
#pragma once

#include <cstdint>

#include "platform/geo.h"
#include "routeplan/path_position.h"
#include "routeplan/path_request.h"

constexpr uint32_t GUD_NO_LINK_ID = PATH_POSITION_NO_LINK;

class GUD_PositionView {
 public:
  explicit GUD_PositionView(const PATH_PointRecord& record)
      : record_(record), link_(PATH_GetPositionLink(record)) {}

  uint32_t TravelledDistance() const { return record_.travelledDistance; }
  uint16_t Speed() const { return record_.valueA; }
  uint16_t RemainingDistance() const { return record_.valueD; }
  GEO_Pair Position() const { return {record_.position.GetLongitude(), record_.position.GetLatitude()}; }

  const PATH_PositionLink& Link() const { return link_; }
  uint32_t LinkId() const { return link_.linkId; }
  uint32_t Direction() const { return link_.direction; }
  // The point index at which the link is entered in stored order.
  uint16_t StoredStart() const { return PATH_PositionStoredStart(link_); }

  uint8_t Located() const { return PATH_PositionLocated(record_); }
  uint8_t RerouteOff() const { return PATH_PositionRerouteOff(record_); }
  uint8_t SaveSuppress() const { return PATH_PositionSaveSuppress(record_); }
  // The byte after the save-suppress byte: 1 while the position belongs to a route being replaced.
  uint8_t RouteChanged() const { return record_.linkTail[3]; }

  // No matched link: the link id is all ones or value F is missing.
  bool HasNoLink() const { return link_.linkId == PATH_POSITION_NO_LINK || link_.linkKind == PATH_POSITION_NO_LINK_KIND; }

 private:
  const PATH_PointRecord& record_;
  PATH_PositionLink link_;
};

// The writes: the locator lowers value D; the position script fills the rest.
class GUD_PositionWriter {
 public:
  explicit GUD_PositionWriter(PATH_PointRecord& record) : record_(record) {}

  void SetTravelledDistance(uint32_t v) { record_.travelledDistance = v; }
  void SetSpeed(uint16_t v) { record_.valueA = v; }
  void SetRemainingDistance(uint16_t v) { record_.valueD = v; }
  void SetPosition(const GEO_Pair& p) {
    record_.position.SetLongitude(p.longitude);
    record_.position.SetLatitude(p.latitude);
  }
  void SetLink(const PATH_PositionLink& link) { PATH_SetPositionLink(&record_, link); }
  void SetLocated(uint8_t v) { PATH_PositionLocated(record_) = v; }
  void SetRerouteOff(uint8_t v) { PATH_PositionRerouteOff(record_) = v; }
  void SetSaveSuppress(uint8_t v) { PATH_PositionSaveSuppress(record_) = v; }

 private:
  PATH_PointRecord& record_;
};

// The vehicle position as a position record carries it: the fields that the readers of a position
// (the link shape queries here, guidance's locator) take by name, placed once. The navigation
// control layer fills them from the link item the vehicle was matched to: the first link reference
// holds the link id (high half first), the parcel code and the selector word; road words 1-4 hold
// the link's block number, record index and its two nodes in travel order.
#pragma once

#include <cstdint>

#include "mapdata/kwi_parcel.h"
#include "routeplan/path_request.h"

constexpr uint32_t PATH_POSITION_NO_LINK = 0xFFFFFFFFu;
constexpr uint16_t PATH_POSITION_NO_LINK_KIND = 0xFFFF;

struct PATH_PositionLink {
  uint32_t linkId = PATH_POSITION_NO_LINK;
  KWI_ParcelCode parcel;
  uint16_t selector = 0;
  uint16_t block = 0, record = 0;
  uint16_t fromNode = 0, toNode = 0;  // point indexes of the link record, in travel order
  uint32_t direction = 0;             // value B: 0 in stored order, 1 against it
  // From the matched link's attribute word: value F takes bits 12-15 (the link kind; 0xFFFF when the
  // position has no link), value G bits 0-2 (the road class).
  uint16_t linkKind = PATH_POSITION_NO_LINK_KIND;
  uint16_t roadClass = 0xFFFF;
};

PATH_PositionLink PATH_GetPositionLink(const PATH_PointRecord& record);
// Writes both link references, as the position's filler does.
void PATH_SetPositionLink(PATH_PointRecord* record, const PATH_PositionLink& link);

// The point index at which the link is entered in stored order: the from-node, or the to-node when
// the link is travelled against stored order.
inline uint16_t PATH_PositionStoredStart(const PATH_PositionLink& link) {
  return link.direction != 0 ? link.toNode : link.fromNode;
}

// The first byte of the link part: 1 when the record is usable (the vehicle was located).
inline uint8_t& PATH_PositionLocated(PATH_PointRecord& r) { return r.linkBytes[0]; }
inline uint8_t PATH_PositionLocated(const PATH_PointRecord& r) { return r.linkBytes[0]; }
// The second and third of the six bytes behind state byte C: while the re-route-off byte is 1 leaving
// the route starts no reroute; while the save-suppress byte is set guidance posts no guide-info save.
inline uint8_t& PATH_PositionRerouteOff(PATH_PointRecord& r) { return r.linkTail[1]; }
inline uint8_t PATH_PositionRerouteOff(const PATH_PointRecord& r) { return r.linkTail[1]; }
inline uint8_t& PATH_PositionSaveSuppress(PATH_PointRecord& r) { return r.linkTail[2]; }
inline uint8_t PATH_PositionSaveSuppress(const PATH_PointRecord& r) { return r.linkTail[2]; }
// Flag bytes of the link part: the matched link's highway bit, and byte 12.
inline uint8_t& PATH_PositionHighwayFlag(PATH_PointRecord& r) { return r.linkTail[0]; }
inline uint8_t PATH_PositionHighwayFlag(const PATH_PointRecord& r) { return r.linkTail[0]; }
inline uint8_t& PATH_PositionLinkByte12(PATH_PointRecord& r) { return r.linkTail[3]; }
inline uint8_t PATH_PositionLinkByte12(const PATH_PointRecord& r) { return r.linkTail[3]; }
// The byte behind the road part's values: 1 when the position's link references are present.
inline uint8_t& PATH_PositionLinksPresent(PATH_PointRecord& r) { return r.roadBytes[0]; }
inline uint8_t PATH_PositionLinksPresent(const PATH_PointRecord& r) { return r.roadBytes[0]; }

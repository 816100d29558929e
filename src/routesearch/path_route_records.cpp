/*
 * Turns a route index into a PATH_RouteSlot, a set of pointers into a buffer the caller passes in,
 * so nothing is copied or allocated. Candidate areas and end sets keep each array for all their
 * slots together, while network routes repeat one whole record per route. The index must lie below
 * the slot count of its layout.
 */
#include "routesearch/path_route_records.h"

#include "routeplan/path_bytes.h"

namespace {
// The per-array bases of a layout that keeps each array for all its slots together.
struct Bases {
  uint32_t headers, links, parcels, ids, marks, shapes;
  uint16_t linkCapacity, idCapacity;
};
// Each base is the one before plus that array for all 32 slots: 22 + 58 * 32 = 1878, then 1878 +
// 18 * 100 * 32 = 59478. A changed entry size or capacity moves the bases behind it.
constexpr Bases kCandidates = {22, 1878, 59478, 67670, 70742, 83542, 100, 16};
constexpr Bases kEndSet = {22, 486, 14886, 16934, 17702, 20902, 100, 16};

PATH_RouteSlot SlotOf(uint8_t* area, const Bases& b, uint32_t i) {
  PATH_RouteSlot s;
  s.index = i;
  s.linkCapacity = b.linkCapacity;
  s.parcelCapacity = 32;
  s.idCapacity = b.idCapacity;
  s.header = area + b.headers + PATH_ROUTE_HEADER_BYTES * i;
  s.links = area + b.links + PATH_LINK_ENTRY_BYTES * b.linkCapacity * i;
  s.parcels = area + b.parcels + PATH_PARCEL_REF_BYTES * 32 * i;
  s.ids = area + b.ids + PATH_ID_ENTRY_BYTES * b.idCapacity * i;
  s.marks = area + b.marks + PATH_LINK_MARK_BYTES * b.linkCapacity * i;
  s.shapes = area + b.shapes + PATH_SHAPE_RECORD_BYTES * b.linkCapacity * i;
  return s;
}
}  // namespace

void PATH_RouteSlot::PresetMarks() const {
  for (uint32_t i = 0; i < linkCapacity; ++i) {
    PATH_PutLe16(Mark(i), 0xFFFF);
    PATH_PutLe16(Mark(i) + 2, 0);
  }
}

PATH_RouteSlot PATH_CandidateSlot(uint8_t* area, uint32_t i) { return SlotOf(area, kCandidates, i); }
PATH_RouteSlot PATH_EndSetSlot(uint8_t* set, uint32_t i) { return SlotOf(set, kEndSet, i); }

PATH_RouteSlot PATH_NetRouteSlot(uint8_t* output, uint32_t i) {
  uint8_t* r = output + PATH_NET_ROUTE_BYTES * i;
  PATH_RouteSlot s;
  s.index = i;
  s.linkCapacity = 800;
  s.parcelCapacity = 32;
  s.idCapacity = 64;
  s.header = r + 22;
  s.links = r + 80;
  s.parcels = r + 14480;
  s.ids = r + 14736;
  s.marks = r + 15120;
  s.shapes = r + 18320;
  return s;
}

// The route records that route extraction hands to route planning, byte by byte little-endian: the
// candidate set of a one-sided search (32 slots), the network route records (6 x 32,720 bytes) and a
// stored end set (8 slots), each a head, route headers and per-route arrays of link entries, parcel
// references, id entries, link marks and link shape records.
#pragma once

#include <cstdint>

constexpr uint32_t PATH_LINK_ENTRY_BYTES = 18;
constexpr uint32_t PATH_PARCEL_REF_BYTES = 8;
constexpr uint32_t PATH_ID_ENTRY_BYTES = 6;
constexpr uint32_t PATH_LINK_MARK_BYTES = 4;
constexpr uint32_t PATH_SHAPE_RECORD_BYTES = 18;
constexpr uint32_t PATH_ROUTE_HEAD_BYTES = 22;
constexpr uint32_t PATH_ROUTE_HEADER_BYTES = 58;

constexpr uint32_t PATH_CANDIDATE_ROUTES_BYTES = 141142;
constexpr uint32_t PATH_CANDIDATE_SLOTS = 32;
constexpr uint32_t PATH_NET_ROUTE_BYTES = 32720;
constexpr uint32_t PATH_NET_ROUTES = 6;
constexpr uint32_t PATH_END_ROUTE_SET_BYTES = 35302;
constexpr uint32_t PATH_END_SET_SLOTS = 8;

// Route header fields (byte offsets in the 58-byte header).
constexpr uint32_t PATH_RH_BLOCK = 0;
constexpr uint32_t PATH_RH_LEVEL = 2;
constexpr uint32_t PATH_RH_COST = 4;
constexpr uint32_t PATH_RH_DISTANCE = 8;
constexpr uint32_t PATH_RH_SECOND_DISTANCE = 12;
constexpr uint32_t PATH_RH_ARRIVING = 16;
constexpr uint32_t PATH_RH_NODE = 20;
constexpr uint32_t PATH_RH_EXIT_MASK = 22;
constexpr uint32_t PATH_RH_LINK_COUNT = 24;
constexpr uint32_t PATH_RH_PARCEL_COUNT = 26;
constexpr uint32_t PATH_RH_ID_COUNT = 28;
constexpr uint32_t PATH_RH_FLAGS = 30;
constexpr uint32_t PATH_RH_END_PARCEL = 32;
constexpr uint32_t PATH_RH_END_POSITION = 40;
constexpr uint32_t PATH_RH_START_RECORD = 44;
constexpr uint32_t PATH_RH_GOAL_RECORD = 46;
constexpr uint32_t PATH_RH_FIRST_VALUE = 48;
constexpr uint32_t PATH_RH_START_LINK_END = 50;
constexpr uint32_t PATH_RH_GOAL_LINK_END = 54;

// Link entry fields (byte offsets in the 18-byte entry).
constexpr uint32_t PATH_LE_ID = 0;
constexpr uint32_t PATH_LE_TYPE = 6;
constexpr uint32_t PATH_LE_LENGTH = 8;
constexpr uint32_t PATH_LE_RANGE = 10;
constexpr uint32_t PATH_LE_FLAGS = 12;
constexpr uint32_t PATH_LE_X = 14;
constexpr uint32_t PATH_LE_Y = 16;
constexpr uint16_t PATH_LE_AGAINST = 0x0080;
constexpr uint16_t PATH_LE_NEW_PARCEL = 0x8000;
constexpr uint16_t PATH_LF_LEVEL_CHANGE = 0x10;
constexpr uint16_t PATH_LF_BIT13 = 0x20;
constexpr uint16_t PATH_LF_POINT_MARK = 0x1000;
constexpr uint16_t PATH_LF_INNER = 0x2000;
constexpr uint16_t PATH_LR_ID_LISTED = 0x4;

// The arrays of one route and their capacities.
struct PATH_RouteSlot {
  uint32_t index = 0;
  uint8_t* header = nullptr;
  uint8_t* links = nullptr;
  uint8_t* parcels = nullptr;
  uint8_t* ids = nullptr;
  uint8_t* marks = nullptr;
  uint8_t* shapes = nullptr;
  uint16_t linkCapacity = 0;
  uint16_t parcelCapacity = 0;
  uint16_t idCapacity = 0;

  uint8_t* Link(uint32_t i) const { return links + PATH_LINK_ENTRY_BYTES * i; }
  uint8_t* Mark(uint32_t i) const { return marks + PATH_LINK_MARK_BYTES * i; }
  uint8_t* Shape(uint32_t i) const { return shapes + PATH_SHAPE_RECORD_BYTES * i; }
  uint8_t* Id(uint32_t i) const { return ids + PATH_ID_ENTRY_BYTES * i; }
  uint8_t* Parcel(uint32_t i) const { return parcels + PATH_PARCEL_REF_BYTES * i; }
  // Sets every mark's first value to 0xFFFF and its second to 0.
  void PresetMarks() const;
};

PATH_RouteSlot PATH_CandidateSlot(uint8_t* area, uint32_t i);
PATH_RouteSlot PATH_NetRouteSlot(uint8_t* output, uint32_t i);
PATH_RouteSlot PATH_EndSetSlot(uint8_t* set, uint32_t i);

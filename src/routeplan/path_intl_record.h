// The re-route record: the history of how often, and in which situation, the driver has left the
// route. It travels with the current route (bytes 8-15 of the store header), is loaded at the start of
// every search, updated for a re-route and handed to the parcel search and the re-search set-up.
#pragma once

#include <cstdint>

class PATH_PointRecord;

constexpr uint32_t PATH_INTL_RECORD_SIZE = 8;
constexpr int32_t PATH_ERR_NO_CURRENT_ROUTE = 0x5001;

// Re-route classes.
constexpr uint8_t PATH_INTL_PLAIN = 0;
constexpr uint8_t PATH_INTL_HEADING_AGREES = 1;
constexpr uint8_t PATH_INTL_ALTERNATING = 2;
constexpr uint8_t PATH_INTL_REPEATED = 3;
constexpr uint8_t PATH_INTL_FREQUENT = 4;

// Status bits of the current route that make a re-route alternate.
constexpr uint32_t PATH_INTL_ROUTE_SECONDARY = 0x4000;
constexpr uint32_t PATH_INTL_ROUTE_ALTERNATE_BITS = 0x4000 | 0x2000 | 0x1000;

// The byte image of the record.
struct PATH_IntlRecord {
  static constexpr uint32_t kClass = 0;
  static constexpr uint32_t kCount = 1;
  static constexpr uint32_t kClass3Count = 2;
  static constexpr uint32_t kClass4Count = 3;
  static constexpr uint32_t kSameKeyCount = 4;
  static constexpr uint32_t kClass3Mark = 5;
  static constexpr uint32_t kKey = 6;  // u16 little-endian
  static constexpr uint16_t kNoKey = 255;
  static constexpr uint8_t kMaxCount = 20;

  uint8_t bytes[PATH_INTL_RECORD_SIZE];
};
static_assert(sizeof(PATH_IntlRecord) == PATH_INTL_RECORD_SIZE, "the re-route record is 8 bytes");

// The re-route situation as a re-route's search input carries it: the vehicle record and the two
// re-route areas (40 and 8 bytes).
struct PATH_IntlSituation {
  uint16_t heading = 0;      // vehicle heading, 65,536 per turn
  uint8_t stateC = 0;
  uint8_t secondFlag = 0;
  uint16_t positionKey = 0;
  uint16_t roadClass = 0;
  uint16_t linkIndex = 0xFFFF;  // the vehicle's link on the current route
  uint32_t distance = 0;        // metres
  uint16_t count = 0xFFFF;      // n; 0xFFFF unknown
  uint16_t further = 0;
  uint16_t roadHeading = 0;
  uint16_t roadFlag = 0;

  static PATH_IntlSituation From(const PATH_PointRecord& vehicle, const uint8_t* areaA, const uint8_t* areaB);
};

// The process-wide copy.
extern PATH_IntlRecord PATH_IntlCurrent;

// At every search request: 0, or 0x5001 when a re-route cannot read the current route.
int32_t PATH_IntlBeginSearch(uint32_t requestWord, const PATH_PointRecord& vehicle, uint8_t* areaA, uint8_t* areaB);
// routeStatus: the current route's status bits (0x4000, 0x2000, 0x1000).
void PATH_IntlUpdate(uint32_t requestWord, const PATH_IntlSituation& situation, uint32_t routeStatus);
// The class the rules give the situation against the record as it stands.
uint8_t PATH_IntlClassify(const PATH_IntlSituation& situation, uint32_t routeStatus);
// |a - b| on the circle of 65,536, taken as 65,535 - |a - b| beyond half a turn.
uint16_t PATH_IntlHeadingDifference(uint16_t a, uint16_t b);
uint8_t PATH_IntlGetClass();
void PATH_IntlReset();
void PATH_IntlLoad();
void PATH_IntlCopy(uint8_t out[PATH_INTL_RECORD_SIZE]);
void PATH_IntlClearMark();
void PATH_RerouteTrace_SetFlag();

// The current-position store front as route planning and guidance see it. The navigation control
// layer owns the store and implements the front.
#pragma once

#include <cstdint>

#include "routeplan/path_request.h"

// The store's record: the vehicle point record and two words behind it.
class LOC_PositionRecord {
 public:
  LOC_PositionRecord() = default;
  ~LOC_PositionRecord() = default;
  LOC_PositionRecord(const LOC_PositionRecord&) = delete;
  LOC_PositionRecord& operator=(const LOC_PositionRecord&) = delete;

  PATH_PointRecord point;
  uint32_t word = 0;
  uint8_t byte = 0xFF;
};

class LOC_PositionIf {
 public:
  virtual ~LOC_PositionIf() = default;
  // The store's first start operation, run when guidance starts.
  virtual void Start1() = 0;
  // Stores the record; a change is flagged when the record's change id differs from the last one
  // stored (an id of 0 forgets the last one). The flag argument is not used.
  virtual void SetPosition(const LOC_PositionRecord& record, uint32_t flag) = 0;
  // Copies the stored record (point, word and byte); the selector is not used.
  virtual void GetPosition(LOC_PositionRecord* record, uint32_t selector) = 0;
  // Copies the store's current vehicle position into the destination (PATH_PointRecord::Assign);
  // the mode is not used.
  virtual void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) = 0;
};

// The store's accessor table {get, release}: the store's owner fills it at start-up, and route
// planning and guidance reach the front through it. Both entries are null until then.
struct LOC_PositionAccess {
  LOC_PositionIf* (*get)() = nullptr;
  void (*release)() = nullptr;
};
void LOC_SetPositionAccess(const LOC_PositionAccess& access);
// The front through the table's first entry; null while the table is empty.
LOC_PositionIf* LOC_PositionInstanceViaTable();
void LOC_PositionDestroyViaTable();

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

class GeoPoint;
class LOC_PositionStore;
struct LOC_SensorData;

// The front's virtual operations keep the store's order: the first sixteen slots below (the
// destructor first) are the store's own, whatever a caller uses of them; the record operations that
// guidance names on its side follow them. The operations a caller may leave out do nothing here.
class LOC_PositionIf {
 public:
  virtual ~LOC_PositionIf() = default;
  // The store's first start operation, run when guidance starts.
  virtual void Start1() = 0;
  virtual void Start2() {}
  virtual void Stop() {}
  // Copies the store's current point.
  virtual void GetRecord(PATH_PointRecord* destination) { (void)destination; }
  // The same with a second argument that is not used: route planning's copy of the current
  // vehicle position (PATH_PointRecord::Assign).
  virtual void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) = 0;
  virtual void GetStatus(uint8_t status[8]) { (void)status; }
  virtual void GetSensorData(LOC_SensorData* data) { (void)data; }
  // The change identifier not yet taken (0 none), handed out once.
  virtual uint32_t TakeChange(uint32_t* change) {
    (void)change;
    return 0;
  }
  // Stores the point and tracks its change identifier as SetPosition does; the word is not used.
  virtual void SetRecord(const PATH_PointRecord& record) { (void)record; }
  virtual void SetRecord(const PATH_PointRecord& record, uint32_t word) {
    (void)record;
    (void)word;
  }
  virtual void SetStatus(const uint8_t status[8]) { (void)status; }
  virtual void SetSensorData(const LOC_SensorData& data) { (void)data; }
  virtual void SetLinkPoint(const uint32_t* word, const GeoPoint& position, const uint8_t link[6],
                            const uint16_t* value) {
    (void)word;
    (void)position;
    (void)link;
    (void)value;
  }
  // Copies the link point group out and answers its word.
  virtual uint32_t GetLinkPoint(GeoPoint* position, uint8_t link[6], uint16_t* value) {
    (void)position;
    (void)link;
    (void)value;
    return 0;
  }
  virtual LOC_PositionStore* GetStore() { return nullptr; }

  // Stores the record; a change is flagged when the record's change id differs from the last one
  // stored (an id of 0 forgets the last one). The flag argument is not used.
  virtual void SetPosition(const LOC_PositionRecord& record, uint32_t flag) = 0;
  // Copies the stored record (point, word and byte); the selector is not used.
  virtual void GetPosition(LOC_PositionRecord* record, uint32_t selector) = 0;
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

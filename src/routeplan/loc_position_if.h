// The current-position store front as route planning, guidance and the screens see it. The
// navigation control layer owns the store and implements the front (navcontrol/loc_position_store.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/geo.h"
#include "platform/root_object.h"
#include "routeplan/path_request.h"

// The store's record: the vehicle point record and two values behind it.
class LOC_PositionRecord {
 public:
  LOC_PositionRecord() = default;
  ~LOC_PositionRecord() = default;
  LOC_PositionRecord(const LOC_PositionRecord&) = delete;
  LOC_PositionRecord& operator=(const LOC_PositionRecord&) = delete;

  PATH_PointRecord point;
  uint32_t extraWord = 0;
  uint8_t extraByte = 0xFF;
};

// The sensor data block the location base keeps for the guidance engine: three parts, all zero but
// their coordinates, which start invalid. The store only keeps and copies it.
struct LOC_SensorEntry {
  uint32_t word = 0;
  GeoPoint position;  // starts invalid
  uint8_t bytes[5] = {};
};
struct LOC_SensorData {
  // Header.
  uint16_t headWord = 0;
  uint16_t headWords[5] = {};
  uint8_t headBytes[4] = {};
  GeoPoint headPosition;
  uint32_t headValue = 0;
  uint8_t headTail[5] = {};
  // Second part.
  uint8_t secondBytes[6] = {};
  uint8_t secondFlags[4] = {};
  GeoPoint secondPosition;
  // Third part.
  uint8_t thirdBytes[8] = {};
  uint8_t thirdPair[2] = {};
  uint16_t thirdWord = 0;
  uint32_t thirdValue = 0;
  LOC_SensorEntry entries[10];
  uint8_t tailA[3] = {};
  uint8_t tailB[9] = {};
  uint8_t tailC[2] = {};
  uint32_t tailValue = 0;

  // Field by field: GeoPoint has no copy assignment of its own.
  LOC_SensorData& Assign(const LOC_SensorData& other);
};

class LOC_PositionStore;

// The front the callers hold. Its virtual operations keep this order; the record operations of a
// front whose store could not be allocated change nothing and leave every output as it was.
class LOC_PositionIf : public RootObject {
 public:
  // The process-wide front, made with its store on first use (the front stays without a store
  // when the store cannot be allocated); null only when the front itself cannot be allocated.
  static LOC_PositionIf* Instance();
  // Deletes the front and the store and clears both.
  static void Destroy();
  // The same two calls through the accessor table.
  static LOC_PositionIf* InstanceViaTable();
  static void DestroyViaTable();

  ~LOC_PositionIf() override = default;
  virtual void Start1() = 0;
  virtual void Start2() = 0;
  virtual void Stop() = 0;
  // Copies the store's current point (PATH_PointRecord::Assign); the mode is not used.
  virtual void GetRecord(PATH_PointRecord* destination) = 0;
  virtual void GetRecord(PATH_PointRecord* destination, uint32_t mode) = 0;
  virtual void GetStatus(uint8_t status[8]) = 0;
  virtual void GetSensorData(LOC_SensorData* data) = 0;
  // The change identifier not yet taken (0 none), handed out once.
  virtual uint32_t TakeChange(uint32_t* change) = 0;
  // Stores the point and tracks its change identifier as SetPosition does; the word is not used.
  virtual void SetRecord(const PATH_PointRecord& record) = 0;
  virtual void SetRecord(const PATH_PointRecord& record, uint32_t word) = 0;
  virtual void SetStatus(const uint8_t status[8]) = 0;
  virtual void SetSensorData(const LOC_SensorData& data) = 0;
  virtual void SetLinkPoint(const uint32_t* word, const GeoPoint& position, const uint8_t link[6],
                            const uint16_t* value) = 0;
  // Copies the link point group out and answers its word.
  virtual uint32_t GetLinkPoint(GeoPoint* position, uint8_t link[6], uint16_t* value) = 0;
  virtual LOC_PositionStore* GetStore() = 0;

  // The whole record (point, extraWord, extraByte) out of and into the store; the third argument
  // of SetPosition is not used.
  void GetPosition(LOC_PositionRecord* record);
  void SetPosition(const LOC_PositionRecord& record, uint32_t unused = 0);

 protected:
  LOC_PositionIf() = default;
};

// The accessor table {get, release}.
struct LOC_PositionEntry {
  LOC_PositionIf* (*get)();
  void (*destroy)();
};
extern const LOC_PositionEntry LOC_PositionTable;

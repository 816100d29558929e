// The one current vehicle position record of the program, kept behind the front LOC_PositionIf
// (routeplan/loc_position_if.h). No lock: every user runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/geo.h"
#include "platform/root_object.h"
#include "routeplan/loc_position_if.h"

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

// The location base: the status value, the sensor data block and the link point group, which the
// guidance engine gives meaning to; the store only keeps and copies them.
class LOC_LocationBase : public RootObject {
 public:
  LOC_LocationBase();
  ~LOC_LocationBase() override = default;
  LOC_LocationBase(const LOC_LocationBase&) = delete;
  LOC_LocationBase& operator=(const LOC_LocationBase&) = delete;

  virtual void Start1() {}
  virtual void Start2() {}
  virtual void Stop() {}

  void GetStatus(uint8_t status[8]) const;
  void SetStatus(const uint8_t status[8]);
  void GetSensorData(LOC_SensorData* data) const { data->Assign(sensor_); }
  void SetSensorData(const LOC_SensorData& data) { sensor_.Assign(data); }
  void SetLinkPoint(const uint32_t* word, const GeoPoint& position, const uint8_t link[6],
                    const uint16_t* value);
  uint32_t GetLinkPoint(GeoPoint* position, uint8_t link[6], uint16_t* value) const;

 private:
  // The 8-byte status value: a byte, three bytes and a word.
  uint8_t statusByte_ = 0;
  uint8_t statusBytes_[3] = {};
  uint32_t statusWord_ = 0xFFFFFFFFu;
  LOC_SensorData sensor_;
  // The link point group.
  uint32_t linkWord_ = 3;
  GeoPoint linkPosition_;
  uint8_t linkId_[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint16_t linkValue_ = 0xFFFF;
};

class LOC_PositionStore : public LOC_LocationBase {
 public:
  LOC_PositionStore() = default;
  ~LOC_PositionStore() override = default;

  void GetPosition(LOC_PositionRecord* record) const;
  void SetPosition(const LOC_PositionRecord& record);
  void GetPoint(PATH_PointRecord* point) const { point->Assign(current_.point); }
  void SetPoint(const PATH_PointRecord& point);
  uint32_t TakeChange();

 private:
  void TrackChange(uint32_t id);

  LOC_PositionRecord current_;
  uint32_t pendingChange_ = 0;
  uint32_t lastChange_ = 0;
};

// The front's implementation of every operation of LOC_PositionIf; every one forwards to the store
// and does nothing without one.
class LOC_PositionFront final : public LOC_PositionIf {
 public:
  // The process-wide front, made with its store on first use (the front stays without a store
  // when the store cannot be allocated); null only when the front itself cannot be allocated.
  static LOC_PositionFront* Instance();
  // Deletes the front and the store and clears both.
  static void Destroy();
  // Fills route planning's accessor table with Instance and Destroy.
  static void InstallAccess();
  // The same two calls through the accessor table.
  static LOC_PositionIf* InstanceViaTable();
  static void DestroyViaTable();

  explicit LOC_PositionFront(LOC_PositionStore* store) : store_(store) {}
  ~LOC_PositionFront() override = default;
  LOC_PositionFront(const LOC_PositionFront&) = delete;
  LOC_PositionFront& operator=(const LOC_PositionFront&) = delete;

  void Start1() override;
  // The whole record (point, word, byte); the flag and the selector are not used.
  void SetPosition(const LOC_PositionRecord& record, uint32_t flag) override;
  void GetPosition(LOC_PositionRecord* record, uint32_t selector) override;
  // The point only (PATH_PointRecord::Assign); the mode is not used.
  void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) override;

  void Start2() override;
  void Stop() override;
  void GetRecord(PATH_PointRecord* destination) override;
  void GetStatus(uint8_t status[8]) override;
  void GetSensorData(LOC_SensorData* data) override;
  // The change identifier not yet taken (0 none), handed out once.
  uint32_t TakeChange(uint32_t* change) override;
  // Stores the point and tracks its change identifier as SetPosition does; the word is not used.
  void SetRecord(const PATH_PointRecord& record) override;
  void SetRecord(const PATH_PointRecord& record, uint32_t word) override;
  void SetStatus(const uint8_t status[8]) override;
  void SetSensorData(const LOC_SensorData& data) override;
  void SetLinkPoint(const uint32_t* word, const GeoPoint& position, const uint8_t link[6],
                    const uint16_t* value) override;
  // Copies the link point group out and answers its word.
  uint32_t GetLinkPoint(GeoPoint* position, uint8_t link[6], uint16_t* value) override;
  LOC_PositionStore* GetStore() override { return store_; }

 private:
  LOC_PositionStore* store_;
};

// The accessor table {get, release} of this store, as InstallAccess hands it to route planning.
extern const LOC_PositionAccess LOC_PositionTable;

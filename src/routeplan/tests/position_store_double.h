// A position store front for route planning's tests: it hands out the record the test puts in and
// remembers the mode it was asked with. The real store lives in the navigation control layer.
#pragma once

#include "routeplan/loc_position_if.h"

class PositionStoreDouble : public LOC_PositionIf {
 public:
  void Start1() override {}
  void Start2() override {}
  void Stop() override {}
  void GetRecord(PATH_PointRecord* destination) override { destination->Assign(record); }
  void GetRecord(PATH_PointRecord* destination, uint32_t mode) override {
    modeSeen = mode;
    destination->Assign(record);
  }
  void GetStatus(uint8_t*) override {}
  void GetSensorData(LOC_SensorData*) override {}
  uint32_t TakeChange(uint32_t* change) override { return *change = 0; }
  void SetRecord(const PATH_PointRecord& r) override { record.Assign(r); }
  void SetRecord(const PATH_PointRecord& r, uint32_t) override { record.Assign(r); }
  void SetStatus(const uint8_t*) override {}
  void SetSensorData(const LOC_SensorData&) override {}
  void SetLinkPoint(const uint32_t*, const GeoPoint&, const uint8_t*, const uint16_t*) override {}
  uint32_t GetLinkPoint(GeoPoint*, uint8_t*, uint16_t*) override { return 0; }
  LOC_PositionStore* GetStore() override { return nullptr; }

  PATH_PointRecord record;
  uint32_t modeSeen = 0;
};

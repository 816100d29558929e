// A position store front that hands out the record a test put into it.
#pragma once

#include <cstdint>

#include "routeplan/loc_position_if.h"

class FakePositionStore : public LOC_PositionIf {
 public:
  // Route planning only copies the current position.
  void Start1() override {}
  void SetPosition(const LOC_PositionRecord&, uint32_t) override {}
  void GetPosition(LOC_PositionRecord*, uint32_t) override {}
  void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) override {
    modeSeen = mode;
    destination->Assign(record);
  }
  PATH_PointRecord record;
  uint32_t modeSeen = 0;
};

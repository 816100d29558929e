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
  // Copies the store's current vehicle position into the destination (PATH_PointRecord::Assign);
  // the mode is not used.
  virtual void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) = 0;
};

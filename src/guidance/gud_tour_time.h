// The tour time: when the drive along the route began, for the driving time said at the
// destination. Its 20-byte state goes into the guide-info save area.
#pragma once

#include <cstdint>

#include "guidance/gud_voice_sentence.h"
#include "wincompat/wintypes.h"

class GUD_RouteTask;

constexpr uint32_t GUD_TOUR_STATE_BYTES = 20;
// The tour starts once the vehicle goes faster than this (0.1 km/h).
constexpr uint16_t GUD_TOUR_START_SPEED = 70;

class GUD_TourTime : public GUD_GM_TourTime {
 public:
  explicit GUD_TourTime(GUD_RouteTask* task) : task_(task) {}

  // Sets the start time the first time the vehicle is found moving on the route while guiding.
  void Start();
  void Clear();
  uint8_t GetStart(SYSTEMTIME* start) override;
  // The saved state, little-endian: started (u16), the local time's eight u16 fields in the host's
  // order (year, month, day of week, day, hour, minute, second, millisecond), two reserved bytes.
  void GetState(uint8_t out[GUD_TOUR_STATE_BYTES]) const;
  void SetState(const uint8_t in[GUD_TOUR_STATE_BYTES]);
  // The last request's position shows a located vehicle faster than the threshold, and saves are
  // not suppressed.
  bool IsMoving(uint16_t threshold) const;

 private:
  GUD_RouteTask* task_;
  uint16_t started_ = 0;
  SYSTEMTIME start_ = {};
};

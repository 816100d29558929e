// The expected travel times to the route's via points (at most five) and to the destination, as the
// guidance engine's arrival-time calculation gives them, and the screens' questions about them.
// Times are seconds; a pair's value is its time unless that is -1, then its alternative.
#pragma once

#include <cstdint>

#include "guidedata/gdm_records.h"

class GDM_Proxy;

constexpr uint32_t GDM_VIA_POINTS = 5;

class GDM_ViaPointTable {
 public:
  GDM_ViaPointTable() = default;
  GDM_ViaPointTable(const GDM_ViaPointTable&) = delete;
  GDM_ViaPointTable& operator=(const GDM_ViaPointTable&) = delete;
  virtual ~GDM_ViaPointTable() = default;

  // Also the reset that the manager's start runs.
  virtual void Reset();
  // Fetches the manager, whose passed via count the arrival times read.
  virtual void Start();
  virtual void Stop() {}

  void SetViaCount(int32_t count);
  void SetBlocked(uint32_t blocked) { blocked_ = blocked; }
  uint32_t SetViaTimes(int32_t start, const GDM_TimePair* pairs, uint32_t count);
  uint32_t SetDestinationTime(const GDM_TimePair* pair);
  uint32_t SetArrivalTimeList(uint32_t n, const GDM_TimeItem* items, const GDM_TimePair* pairs, uint32_t* count);
  uint32_t GetViaTimePairs(uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n) const;
  uint32_t GetArrivalTimes(uint32_t start, uint32_t count, int32_t* times, uint32_t* n) const;
  uint32_t GetDestinationTime(int32_t* time) const;
  uint32_t GetArrivalTimeById(uint16_t id, int32_t* time) const;

  static int32_t Value(const GDM_TimePair& pair) { return pair.time != -1 ? pair.time : pair.alternative; }

 private:
  struct IdTime {
    GDM_TimeItem item;
    GDM_TimePair pair;
  };
  static constexpr uint32_t kViaSet = 1, kDestinationSet = 2, kIdSet = 4;

  GDM_Proxy* gdm_ = nullptr;
  uint32_t viaCount_ = 0;
  uint32_t blocked_ = 0;
  uint32_t setFlags_ = 0;
  GDM_TimePair destination_ = {-1, -1};
  GDM_TimePair via_[GDM_VIA_POINTS] = {};
  IdTime idTimes_[GDM_VIA_POINTS] = {};
  uint32_t idCount_ = 0;
};

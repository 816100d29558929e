// Test support without a test framework (the benchmarks use it too): a simulated drive along a
// polyline of map coordinates, one fix per step of a fixed number of metres, in a flat projection
// (the sample spans a few kilometres).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "guidance/gud_clock.h"
#include "maptext/maptext.h"
#include "platform/geo.h"

inline double DriveMetres(const GEO_Pair& a, const GEO_Pair& b) {
  const double perLat = 6371000.0 * M_PI / 180.0 / kMapUnitsPerDegree;
  const double perLon = perLat * std::cos(a.latitude / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180.0);
  return std::hypot((b.longitude - a.longitude) * perLon, (b.latitude - a.latitude) * perLat);
}

// Fixes every `step` metres along a polyline; `carry` is how far into the line the first lies, and
// becomes how far into the next line the one after the last lies.
inline void DriveAlong(const std::vector<GEO_Pair>& line, double step, double* carry, std::vector<GEO_Pair>* out) {
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double length = DriveMetres(line[i], line[i + 1]);
    double at = *carry;
    for (; at < length; at += step) {
      const double f = at / length;
      out->push_back(GEO_Pair{
          static_cast<int32_t>(std::lround(line[i].longitude + f * (line[i + 1].longitude - line[i].longitude))),
          static_cast<int32_t>(std::lround(line[i].latitude + f * (line[i + 1].latitude - line[i].latitude)))});
    }
    *carry = at - length;
  }
}

// The guidance engine's clock during a drive: the tick count the drive advances (a second a fix)
// and a local time that follows it from 09:00 on a fixed day.
inline uint32_t& DriveTicks() {
  static uint32_t ticks = 0;
  return ticks;
}
inline const GUD_ClockSource* DriveClock() {
  static const GUD_ClockSource clock = {[] { return DriveTicks(); },
                                        [](SYSTEMTIME* t) {
                                          *t = SYSTEMTIME{};
                                          t->wYear = 2026;
                                          t->wMonth = 1;
                                          t->wDay = 17;
                                          t->wHour = static_cast<WORD>(9 + DriveTicks() / 3600000 % 12);
                                          t->wMinute = static_cast<WORD>(DriveTicks() / 60000 % 60);
                                          t->wSecond = static_cast<WORD>(DriveTicks() / 1000 % 60);
                                        }};
  return &clock;
}

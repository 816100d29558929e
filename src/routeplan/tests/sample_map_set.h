// Test support without a test framework (the benchmarks use it too): the sample's map text and the
// map data set the map writer makes of it, each made once. An unreadable map gives an empty set.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "mapwriter/kwi_mapset.h"
#include "mapwriter/kwi_netblock.h"

inline const MapText& SampleMap() {
  static MapText map = [] {
    MapText m;
    std::string error;
    MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &m, &error);
    return m;
  }();
  return map;
}

// The first link identifier of each of the sample's map links (KWW_MapLinks order).
inline const std::vector<uint32_t>& SampleStartIds() {
  static const std::vector<uint32_t> ids = KWW_NetLinkStartIds(SampleMap());
  return ids;
}

inline const KWW_DeviceSet& SampleDeviceSet() {
  static KWW_DeviceSet set = [] {
    KWW_DeviceSet s;
    std::string error;
    if (!KWW_BuildMapDataSet(SampleMap(), &s, &error)) s = KWW_DeviceSet();
    return s;
  }();
  return set;
}

// Metres from a point (1/256 arc-second) to a polyline of the map text, in a flat projection (the
// sample spans a few kilometres).
inline double SampleMetresToLine(int32_t lon, int32_t lat, const std::vector<MapPoint>& line) {
  const double perLat = 6371000.0 * M_PI / 180.0 / kMapUnitsPerDegree;
  const double perLon = perLat * std::cos(lat / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180.0);
  double best = std::numeric_limits<double>::max();
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const double ax = (line[i].lon - lon) * perLon, ay = (line[i].lat - lat) * perLat;
    const double bx = (line[i + 1].lon - lon) * perLon, by = (line[i + 1].lat - lat) * perLat;
    const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(-(ax * dx + ay * dy) / len, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
  }
  return best;
}

// Metres along a polyline from its point `first` to its point `last` (clamped to the line), in the
// same plane as SampleMetresToLine.
inline double SampleMetresAlong(const std::vector<MapPoint>& line, size_t first, size_t last) {
  double sum = 0;
  for (size_t i = first; i < last && i + 1 < line.size(); ++i) {
    const double perLat = 6371000.0 * M_PI / 180.0 / kMapUnitsPerDegree;
    const double perLon = perLat * std::cos(line[i].lat / static_cast<double>(kMapUnitsPerDegree) * M_PI / 180.0);
    sum += std::hypot((line[i + 1].lon - line[i].lon) * perLon, (line[i + 1].lat - line[i].lat) * perLat);
  }
  return sum;
}

// Test support without a test framework (the benchmarks use it too): the sample's map text and the
// map data set the map writer makes of it, each made once. An unreadable map gives an empty set.
#pragma once

#include <string>

#include "maptext/maptext.h"
#include "mapwriter/kwi_mapset.h"

inline const MapText& SampleMap() {
  static MapText map = [] {
    MapText m;
    std::string error;
    MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &m, &error);
    return m;
  }();
  return map;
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

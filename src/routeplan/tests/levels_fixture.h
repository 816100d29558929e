// The drawn map whose roads cross three level-0 units (tools/routecheck/fixtures/levels.map), as the
// network-level tests read it: its text, the map link a network identifier names, the middle of the
// road between two of its nodes, and the device written from it with a chosen number of levels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mapdata/kwi_netindex.h"
#include "mapwriter/kwi_linksection.h"
#include "maptext/maptext.h"
#include "routeplan/tests/sample_device.h"

inline const MapText& LevelsMap() {
  static MapText map = [] {
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/levels.map", &m, &error)) << error;
    return m;
  }();
  return map;
}

// The map link (KWW_MapLinks order) that a link identifier of the network names.
inline size_t LevelsMapLinkOf(uint32_t id) {
  static const std::vector<uint32_t> starts = KWW_NetLinkStartIds(LevelsMap());
  return KWW_NetLinkOfId(starts, id);
}

inline const std::vector<KWW_MapLink>& LevelsMapLinks() {
  static const std::vector<KWW_MapLink> links = KWW_MapLinks(LevelsMap());
  return links;
}

// The middle of the road between two neighbouring nodes, named by one letter each.
inline GEO_Pair LevelsBetween(char a, char b) {
  const MapText& map = LevelsMap();
  const MapPoint& p = map.nodes.at(static_cast<size_t>(map.FindNode(std::string(1, a)))).pos;
  const MapPoint& q = map.nodes.at(static_cast<size_t>(map.FindNode(std::string(1, b)))).pos;
  return GEO_Pair{(p.lon + q.lon) / 2, (p.lat + q.lat) / 2};
}

// The levels map written as a device with Levels network levels, served by the map data service.
template <int Levels>
class LevelsDeviceTest : public SampleDeviceTest {
 protected:
  const KWW_DeviceSet& DeviceSet() override {
    static KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      KWW_MapSetOptions options;
      options.networkLevels = Levels;
      EXPECT_TRUE(KWW_BuildMapDataSet(LevelsMap(), &s, &error, options)) << error;
      return s;
    }();
    return set;
  }
  KWI_NetIndex* Index() { return KWI_NetServer::Instance()->GetIndex(); }
};

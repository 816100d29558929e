// The drawn map whose roads cross three level-0 units (tools/routecheck/fixtures/levels.map), as the
// network-level tests read it: its text, the map link a network identifier names, the middle of the
// road between two of its nodes, and the device written from it with a chosen number of levels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mapdata/kwi_netindex.h"
#include "mapwriter/kwi_linksection.h"
#include "maptext/maptext.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"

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

// The middle of the road between two neighbouring nodes of a drawn map.
inline GEO_Pair MapMiddleBetween(const MapText& map, const std::string& a, const std::string& b) {
  const MapPoint& p = map.nodes.at(static_cast<size_t>(map.FindNode(a))).pos;
  const MapPoint& q = map.nodes.at(static_cast<size_t>(map.FindNode(b))).pos;
  return GEO_Pair{(p.lon + q.lon) / 2, (p.lat + q.lat) / 2};
}

// The middle of the road between two neighbouring nodes, named by one letter each.
inline GEO_Pair LevelsBetween(char a, char b) { return MapMiddleBetween(LevelsMap(), std::string(1, a), std::string(1, b)); }

// A drawn map written as a device with Levels network levels, served by the map data service.
template <const MapText& (*Map)(), int Levels>
class MapDeviceTest : public SampleDeviceTest {
 protected:
  const KWW_DeviceSet& DeviceSet() override {
    static KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      KWW_MapSetOptions options;
      options.networkLevels = Levels;
      EXPECT_TRUE(KWW_BuildMapDataSet(Map(), &s, &error, options)) << error;
      return s;
    }();
    return set;
  }
  KWI_NetIndex* Index() { return KWI_NetServer::Instance()->GetIndex(); }
};

// A drawn map so written, with route planning started on it as the route setup starts it.
template <const MapText& (*Map)(), int Levels>
class MapRouteTest : public MapDeviceTest<Map, Levels> {
 protected:
  void SetUp() override {
    MapDeviceTest<Map, Levels>::SetUp();
    ASSERT_TRUE(rig_.Start());
  }
  void TearDown() override {
    rig_.Stop();
    MapDeviceTest<Map, Levels>::TearDown();
  }

  SampleRouteRig rig_;
};

// The request searched and its first route committed as route 0, which `route` is then attached to.
inline ::testing::AssertionResult SearchAndCommit(SampleRouteRig& rig, PATH_SearchRequest* request,
                                                  PDM_RouteAccessor* route) {
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  if (const int32_t code = rig.control.Execute(request, 0, &result); code != 0)
    return ::testing::AssertionFailure() << "the search answers " << code;
  if (const int32_t code = rig.control.CommitRoute(0); code != 0)
    return ::testing::AssertionFailure() << "the commit answers " << code;
  if (route->Attach(0) != 1) return ::testing::AssertionFailure() << "route 0 cannot be read";
  return ::testing::AssertionSuccess();
}

// The levels map so written.
template <int Levels>
using LevelsDeviceTest = MapDeviceTest<LevelsMap, Levels>;

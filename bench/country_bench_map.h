// The synthetic country of the country benches: 4 x 4 grid squares with their settlements at three
// tenths of their streets a side (about 108,000 links), seed 1, read back as a map text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "mapsynth/mapsynth.h"
#include "maptext/maptext.h"

inline bool CountryBenchText(std::string* text, std::string* error) {
  MS_Options o;
  o.streetScale = 0.3;
  MS_Counts counts;
  return MS_WriteCountry(o, text, &counts, error);
}

inline bool CountryBenchMap(MapText* map, std::string* error) {
  std::string text;
  return CountryBenchText(&text, error) && MapText_Parse(text, map, error);
}

// Cells of about 2 km a side in which the benches count the map's nodes.
constexpr int32_t kCountryBenchCell = kMapUnitsPerDegree / 50;

inline std::map<std::pair<int32_t, int32_t>, size_t> CountryBenchNodesByCell(const MapText& map) {
  std::map<std::pair<int32_t, int32_t>, size_t> nodes;
  for (const MapNode& n : map.nodes) ++nodes[{n.pos.lon / kCountryBenchCell, n.pos.lat / kCountryBenchCell}];
  return nodes;
}

// The middle of the cell with the most nodes: the densest town ({0, 0} on a map without nodes).
inline MapPoint CountryBenchDensestTown(const MapText& map) {
  MapPoint town{0, 0};
  size_t most = 0;
  for (const auto& [cell, count] : CountryBenchNodesByCell(map)) {
    if (count <= most) continue;
    most = count;
    town = {cell.first * kCountryBenchCell + kCountryBenchCell / 2,
            cell.second * kCountryBenchCell + kCountryBenchCell / 2};
  }
  return town;
}

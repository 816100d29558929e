// The synthetic country of the country benches: 4 x 4 grid squares with their settlements at three
// tenths of their streets a side (about 108,000 links), seed 1, read back as a map text.
#pragma once

#include <string>

#include "mapsynth/mapsynth.h"
#include "maptext/maptext.h"

inline bool CountryBenchMap(MapText* map, std::string* error) {
  MS_Options o;
  o.streetScale = 0.3;
  std::string text;
  MS_Counts counts;
  return MS_WriteCountry(o, &text, &counts, error) && MapText_Parse(text, map, error);
}

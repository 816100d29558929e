// The sample's search sources, read once per test program: the map text, the country's addresses as
// the build converts them (ORVIK_SAMPLE_ADDRESSES), the genre table, the addresses laid over the map
// and the map's facilities placed in the grid. Shared by every test that searches the sample.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "searchdata/search_writer.h"

namespace sample_sources {

struct Sources {
  MapText map;
  search_writer::AddressText addresses;
  search_writer::GenreTable genres;
  search_writer::AddressOverlay overlay;
  std::vector<search_writer::GridFacility> facilities;
  std::string error;  // empty when every source was read
};

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline const Sources& TheSample() {
  namespace sw = search_writer;
  static const Sources* sample = [] {
    auto* s = new Sources;
    const std::string src = ORVIK_SOURCE_DIR;
    if (!MapText_ParseFile(src + "/assets/map/sample.map", &s->map, &s->error)) return s;
    if (!sw::ParseAddressText(ReadHostFile(ORVIK_SAMPLE_ADDRESSES), &s->addresses, &s->error)) return s;
    if (!sw::ParseGenreTable(ReadHostFile(src + "/assets/search/genres.txt"), &s->genres, &s->error)) return s;
    if (!s->overlay.Build(s->map, s->addresses, &s->error)) return s;
    sw::FacilitiesFromMap(s->map, s->genres, &s->overlay, &s->facilities, &s->error);
    return s;
  }();
  return *sample;
}

}  // namespace sample_sources

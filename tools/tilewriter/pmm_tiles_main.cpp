// pmm_tiles MAP FOLDER [LEVEL...]: writes the ".pmm" map tiles of a map source text into a host
// folder, at the given levels or at every level the engine draws.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: pmm_tiles MAP FOLDER [LEVEL...]\n");
    return 2;
  }
  MapText map;
  std::string error;
  if (!MapText_ParseFile(argv[1], &map, &error)) {
    fprintf(stderr, "pmm_tiles: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<int> levels;
  for (int i = 3; i < argc; ++i) {
    char* end = nullptr;
    const long v = strtol(argv[i], &end, 10);
    if (!end || *end || v < 1 || v > 13) {
      fprintf(stderr, "pmm_tiles: a level is 1..13, not %s\n", argv[i]);
      return 2;
    }
    levels.push_back(static_cast<int>(v));
  }
  if (levels.empty()) levels.assign(std::begin(kPmmSampleLevels), std::end(kPmmSampleLevels));
  std::vector<std::string> written;
  size_t tiles = 0;
  if (!PmmWriteMapTiles(map, levels, argv[2], &written, &tiles, &error)) {
    fprintf(stderr, "pmm_tiles: %s\n", error.c_str());
    return 1;
  }
  // The tiles around the data fall into many first-level squares: their count, not every name.
  fprintf(stderr, "pmm_tiles: %zu tiles in %zu files\n", tiles, written.size());
  return 0;
}

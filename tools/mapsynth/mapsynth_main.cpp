// mapsynth-write: the map text of a synthetic country.
//
//   mapsynth-write OUT [--squares EASTxNORTH] [--mesh CODE] [--cells N] [--streets SHARE] [--seed N]
//                      [--national bypass|through]
//
// Writes the text to OUT and prints what it holds. Exit 0, 2 on bad arguments, 3 when the text
// cannot be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "mapsynth/mapsynth.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: mapsynth-write OUT [--squares EASTxNORTH] [--mesh CODE] [--cells N] [--streets SHARE] [--seed N]\n"
               "                      [--national bypass|through]\n"
               "  --squares  the country's first-level grid squares (default 4x4)\n"
               "  --mesh     the square at its south-west corner (default 5339)\n"
               "  --cells    settlement cells along a square's side (default 8)\n"
               "  --streets  the share of each settlement kind's streets a side (0.05-1, default 1)\n"
               "  --seed     the seed (default 1)\n"
               "  --national the national roads at the settlements: on bypasses beside their middle streets that\n"
               "             meet the streets at the edges and the centre (default), or through them on the\n"
               "             middle streets\n");
  return 2;
}

bool Number(const char* text, long low, long high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return *end == '\0' || *end == 'x';
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return Usage();
  MS_Options o;
  // Through every town, the national roads of a full-size country name more nodes than the join
  // level's one unit may hold, and far requests find nowhere to climb to (see the README).
  o.bypasses = true;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    int seed = 0;
    if (a == "--squares") {
      const char* x = std::strchr(v, 'x');
      if (!x || !Number(v, 1, 16, &o.squaresEast) || !Number(x + 1, 1, 16, &o.squaresNorth)) return Usage();
    } else if (a == "--mesh") {
      if (!Number(v, 0, 9999, &o.southWestMesh)) return Usage();
    } else if (a == "--cells") {
      if (!Number(v, 1, 16, &o.cells)) return Usage();
    } else if (a == "--streets") {
      char* end = nullptr;
      o.streetScale = std::strtod(v, &end);
      if (end == v || *end != '\0') return Usage();
    } else if (a == "--national") {
      if (std::strcmp(v, "through") != 0 && std::strcmp(v, "bypass") != 0) return Usage();
      o.bypasses = std::strcmp(v, "bypass") == 0;
    } else if (a == "--seed") {
      if (!Number(v, 0, 2147483647, &seed)) return Usage();
      o.seed = static_cast<uint32_t>(seed);
    } else {
      return Usage();
    }
  }
  std::string text, error;
  MS_Counts c;
  if (!MS_WriteCountry(o, &text, &c, &error)) {
    std::fprintf(stderr, "mapsynth-write: %s\n", error.c_str());
    return 2;
  }
  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!f) {
    std::fprintf(stderr, "mapsynth-write: cannot write %s\n", argv[1]);
    return 3;
  }
  std::printf("%zu bytes: %zu nodes, %zu links on %zu roads; %zu cities, %zu towns, %zu villages; %zu interchanges, "
              "%zu turn bans, %zu lane forks, %zu facilities\n",
              text.size(), c.nodes, c.links, c.roads, c.cities, c.towns, c.villages, c.interchanges, c.turnBans,
              c.lanes, c.facilities);
  return 0;
}

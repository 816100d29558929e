// kwiwrite MAP.map OUTDIR: writes the KIWI map data set of the map's first-level grid square
// (ALLDATA.KWI and the separate level files) into OUTDIR, the map root of a device folder.
#include <cstdio>
#include <string>

#include "maptext/maptext.h"
#include "mapwriter/kwi_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kwiwrite MAP.map OUTDIR\n");
    return 2;
  }
  MapText map;
  std::string error;
  if (!MapText_ParseFile(argv[1], &map, &error)) {
    std::fprintf(stderr, "kwiwrite: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  int mesh = 0;
  if (!KWW_MeshOfMap(map, &mesh, &error)) {
    std::fprintf(stderr, "kwiwrite: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  KWW_Output out;
  if (!KWW_Build(KWW_GridSquareDataSet(mesh), &out, &error) || !KWW_WriteFiles(out, argv[2], &error)) {
    std::fprintf(stderr, "kwiwrite: %s\n", error.c_str());
    return 1;
  }
  std::printf("kwiwrite: grid square %04d, %zu files, %zu blocks into %s\n", mesh, out.files.size(),
              out.blocks.size(), argv[2]);
  return 0;
}

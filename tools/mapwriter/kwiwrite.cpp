// kwiwrite MAP.map OUTDIR: writes the KIWI map data set of the map's first-level grid square
// (ALLDATA.KWI and the separate level files) into OUTDIR, the map root of a device folder.
// kwiwrite --device MAP.map DEVICE: writes the complete map data set of the map (parcel data of its
// roads, route network, tables, extension data) under DEVICE's "Storage Card/kiwi/" and "00/MAP/".
#include <cstdio>
#include <string>

#include "maptext/maptext.h"
#include "mapwriter/kwi_mapset.h"
#include "mapwriter/kwi_writer.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--device") {
    MapText map;
    std::string error;
    KWW_DeviceSet set;
    if (!MapText_ParseFile(argv[2], &map, &error) || !KWW_BuildMapDataSet(map, &set, &error) ||
        !KWW_WriteDeviceFiles(set, argv[3], &error)) {
      std::fprintf(stderr, "kwiwrite: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    std::printf("kwiwrite: grid square %04d (%d x %d), %zu files, %zu parcel blocks, %zu road names%s into %s\n",
                set.meshCode, set.squaresEast, set.squaresNorth, set.files.size(), set.parcelBlocks, set.roadNames,
                set.mainRoadsOnly    ? ", the route network of the main roads"
                : set.thinnedStreets ? ", the route network without the minor streets"
                                     : "", argv[3]);
    std::printf("kwiwrite: route network units by level:");
    for (size_t units : set.netUnits) std::printf(" %zu", units);
    std::printf("\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: kwiwrite MAP.map OUTDIR | kwiwrite --device MAP.map DEVICE\n");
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

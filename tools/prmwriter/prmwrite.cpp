// prmwrite MAPTEXT FOLDER: writes the ".prm" road files of a map text into a host folder.
#include <cstdio>
#include <string>
#include <vector>

#include "prmwriter/prm_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prmwrite MAPTEXT FOLDER\n");
    return 2;
  }
  MapText map;
  std::string error;
  if (!MapText_ParseFile(argv[1], &map, &error)) {
    std::fprintf(stderr, "prmwrite: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<std::string> written;
  if (!WritePrmFolder(map, argv[2], &written, &error)) {
    std::fprintf(stderr, "prmwrite: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : written) std::printf("%s\n", w.c_str());
  return 0;
}

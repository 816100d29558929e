// reswrite OUT.dat ID=FILE.bmp...: the image resource file of the given bitmap files, each under its
// image id (from 1).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "reswriter/res_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: reswrite OUT.dat ID=FILE.bmp...\n");
    return 2;
  }
  std::map<uint32_t, std::string> bitmaps;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    char* end = nullptr;
    const unsigned long id = eq == std::string::npos ? 0 : std::strtoul(arg.c_str(), &end, 10);
    if (id == 0 || id > 0xFFFFFF || end != arg.c_str() + eq) {
      std::fprintf(stderr, "reswrite: %s: expected ID=FILE.bmp with an id from 1\n", argv[i]);
      return 2;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "reswrite: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    bitmaps[static_cast<uint32_t>(id)] = bytes.str();
  }
  std::string file, error;
  if (!RSW_ResourceFile(bitmaps, &file, &error)) {
    std::fprintf(stderr, "reswrite: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << file;
  if (!out.flush()) {
    std::fprintf(stderr, "reswrite: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
